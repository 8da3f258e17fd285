// Reading a shared index from its cache: steps inside cached pages take no
// lock and no system call, yet every change another user committed, and a
// half-written file left by a killed writer, is seen by the very next step.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "IndexTestUtil.h"
#include "platform/xbase/base/Error.h"
#include "platform/xbase/base/FileIO.h"
#include "platform/xbase/index/Nsx.h"

namespace {

using namespace xb;

TagSpec Tag(const std::string& name, int len) {
  TagSpec s;
  s.name = name;
  s.keyExpr = name;
  s.keyType = KeyType::Char;
  s.keyLength = len;
  return s;
}

std::string Key(std::uint32_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%07u", i * 10);
  return std::string(buf, 8);
}

// Counts the reads and locks of the files it opens; views of page 0 are
// the real ones.
class CountingFs : public ForwardingFileSystem {
 public:
  CountingFs() : ForwardingFileSystem(FileSystem::Default()) {}
  std::atomic<int> reads{0};
  std::atomic<int> locks{0};

 protected:
  class CountingFile : public ForwardingFile {
   public:
    CountingFile(std::unique_ptr<File> f, CountingFs& fs) : ForwardingFile(std::move(f)), fs_(fs) {}
    std::size_t ReadAt(std::uint64_t o, void* b, std::size_t n) override {
      ++fs_.reads;
      return ForwardingFile::ReadAt(o, b, n);
    }
    bool TryLockRange(std::uint64_t o, std::uint64_t l, RangeLock k) override {
      ++fs_.locks;
      return ForwardingFile::TryLockRange(o, l, k);
    }
    std::unique_ptr<FileView> MapHead(std::size_t length) override { return target().MapHead(length); }

   private:
    CountingFs& fs_;
  };
  std::unique_ptr<File> Wrap(std::unique_ptr<File> f) override { return std::make_unique<CountingFile>(std::move(f), *this); }
};

void MakeIndex(const std::string& path, std::uint32_t n) {
  auto ix = NsxIndex::Create(path, NsxIndex::Mode::Exclusive);
  KeyBuffer kb(8);
  for (std::uint32_t i = 1; i <= n; ++i) kb.Add(Key(i), i);
  ix->CreateTag(Tag("K", 8), kb);
}

TEST(NsxSharedRead, StepsThroughCachedPagesTakeNoLock) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "C.NSX";
  MakeIndex(path, 3000);
  CountingFs fs;
  NsxIndex::Options opt;
  opt.fs = &fs;
  for (const auto mode : {NsxIndex::Mode::Shared, NsxIndex::Mode::ReadOnly}) {
    auto ix = NsxIndex::Open(path, mode, opt);
    auto cur = ix->NewCursor(0);
    // The first walk loads the pages; the second finds them cached.
    for (int walk = 0; walk < 2; ++walk) {
      fs.reads = 0;
      fs.locks = 0;
      std::uint32_t n = 0;
      for (bool ok = cur->First(); ok; ok = cur->Next()) ASSERT_EQ(cur->RecNo(), ++n);
      ASSERT_EQ(n, 3000u);
      for (bool ok = cur->Last(); ok; ok = cur->Prev()) --n;
      ASSERT_EQ(n, 0u);
      ASSERT_EQ(cur->Seek(Key(1234)), SeekResult::Found);
      EXPECT_EQ(cur->RecNo(), 1234u);
      if (walk == 0) {
        // a lock (and unlock) per page read, not per step
        EXPECT_LT(fs.locks, 600) << "reads " << fs.reads;
      } else {
        EXPECT_EQ(fs.locks, 0);
        EXPECT_EQ(fs.reads, 0);
      }
    }
  }
}

// Another user's change between two steps of a cursor whose page is cached:
// the step sees it (the entry after the current one is new, or gone).
TEST(NsxSharedRead, ChangesOfOthersAreSeenByTheNextStep) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "O.NSX";
  MakeIndex(path, 2000);
  auto reader = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  auto writer = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  auto cur = reader->NewCursor(0);
  for (bool ok = cur->First(); ok; ok = cur->Next()) {
  }
  ASSERT_EQ(cur->Seek(Key(700)), SeekResult::Found);
  // a key between 700 and 701, by the other user
  ASSERT_TRUE(writer->Insert(0, "K0007005", 9001));
  ASSERT_TRUE(cur->Next());
  EXPECT_EQ(cur->Key(), "K0007005");
  EXPECT_EQ(cur->RecNo(), 9001u);
  // the next one goes
  ASSERT_TRUE(writer->Remove(0, Key(701), 701));
  ASSERT_TRUE(cur->Next());
  EXPECT_EQ(cur->RecNo(), 702u);
  // and its own entry: back lands on the one before
  ASSERT_TRUE(writer->Remove(0, Key(702), 702));
  ASSERT_TRUE(cur->Prev());
  EXPECT_EQ(cur->RecNo(), 9001u);
  // the same from another process
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
      _exit(ix->Insert(0, "K0007006", 9002) ? 0 : 1);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(cur->Next());
  EXPECT_EQ(cur->RecNo(), 9002u);
}

// A writer killed inside its update leaves the mark: a reader whose pages
// are all cached must not go on reading them as if nothing happened.
TEST(NsxSharedRead, AHalfWrittenFileIsSeenBetweenTwoCachedSteps) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "S.NSX";
  MakeIndex(path, 1000);
  auto reader = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  auto cur = reader->NewCursor(0);
  for (bool ok = cur->First(); ok; ok = cur->Next()) {
  }
  ASSERT_EQ(cur->Seek(Key(500)), SeekResult::Found);
  ASSERT_TRUE(cur->Next());
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
      NsxIndex::Update u(*ix);
      ix->Insert(0, "K0005015", 5000);
      _exit(0);  // killed before the update ends
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  try {
    cur->Next();
    ADD_FAILURE() << "stale index used";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrIndexStale);
  }
}

}  // namespace

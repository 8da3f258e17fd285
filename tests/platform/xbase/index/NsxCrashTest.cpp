// Other processes at the same time, and processes killed half-way: a
// half-written index is reported stale, never used.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "IndexTestUtil.h"
#include "platform/xbase/base/Error.h"
#include "platform/xbase/index/Nsx.h"

namespace {

using namespace xb;

// Writes index files from forked child processes and from several index objects, then checks in
// the parent what a fresh or still open index reports. Most tests first build a closed file with
// MakeIndex; later inserts, removals and lookups take their keys from the same Key numbering, so a
// record number is enough to find its entry again. Children that stand for a crash leave by _exit
// or SIGKILL while an Update may still be open, so its destructor never runs. The tests of shared
// use instead let their updates end and compare key counts, which can only take certain values if
// updates are seen whole.
TagSpec Tag(const std::string& name, int len) {
  TagSpec s;
  s.name = name;
  s.keyExpr = name;
  s.keyType = KeyType::Char;
  s.keyLength = len;
  return s;
}

// The product wraps at 32 bits before the remainder is taken, so neighbouring records get keys far
// apart: 1 gives K654435747 and 2 gives K013904219. Inserts in record order therefore land all
// over the tree. The remainder can repeat, so an entry is named by key and record number together.
std::string Key(std::uint32_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%09u", (i * 2654435761U) % 1000000007U);
  return std::string(buf, 10);
}

// Runs f in a child process; returns its wait status.
template <typename F>
int InChild(F&& f) {
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      f();
    } catch (...) {
      // An exception must not leave the child's branch, or the child would go on running the
      // parent's tests.
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Gives 0 when the open succeeds; the index is then closed again at once. Exceptions other than
// EngineError pass through to the test.
int OpenError(const std::string& path, NsxIndex::Mode mode) {
  try {
    NsxIndex::Open(path, mode);
  } catch (const EngineError& e) {
    return e.code();
  }
  return 0;
}

// Keys are added in record order, which is not key order. The index object is gone on return, so
// the exclusive use has ended before a test opens the file again.
void MakeIndex(const std::string& path, std::uint32_t n) {
  auto ix = NsxIndex::Create(path, NsxIndex::Mode::Exclusive);
  KeyBuffer kb(10);
  for (std::uint32_t i = 1; i <= n; ++i) kb.Add(Key(i), i);
  ix->CreateTag(Tag("K", 10), kb);
}

TEST(NsxCrash, ProcessKilledInsideAnUpdateLeavesTheIndexStale) {
  for (const auto mode : {NsxIndex::Mode::Shared, NsxIndex::Mode::Exclusive}) {
    ixtest::TempDir tmp;
    const std::string path = tmp / "S.NSX";
    MakeIndex(path, 1000);
    const int status = InChild([&] {
      auto ix = NsxIndex::Open(path, mode);
      // _exit runs no destructors, so u never ends the update, although the process itself leaves
      // in an orderly way.
      NsxIndex::Update u(*ix);
      for (std::uint32_t i = 1001; i <= 4000; ++i) ix->Insert(0, Key(i), i);
      _exit(0);  // killed before the update ends
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(OpenError(path, NsxIndex::Mode::Shared), kErrIndexStale);
    EXPECT_EQ(OpenError(path, NsxIndex::Mode::Exclusive), kErrIndexStale);
    EXPECT_EQ(OpenError(path, NsxIndex::Mode::ReadOnly), kErrIndexStale);
    // the cure: build it anew
    MakeIndex(path, 10);
    auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
    // Ten keys, not 1000 or more, show that the file was replaced and not merely unmarked.
    EXPECT_EQ(ix->KeyCount(0), 10u);
  }
}

TEST(NsxCrash, IndexOpenElsewhereSeesTheStaleMark) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "O.NSX";
  MakeIndex(path, 500);
  auto reader = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  // Uses the reader while the file is still sound, so the error below comes from an object that
  // has already worked with it.
  EXPECT_EQ(reader->KeyCount(0), 500u);
  InChild([&] {
    auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
    NsxIndex::Update u(*ix);
    ix->Insert(0, Key(501), 501);
    ix->Remove(0, Key(5), 5);
    _exit(0);
  });
  try {
    // The error may come from creating the cursor or from its first step; both stand inside the
    // try.
    auto cur = reader->NewCursor(0);
    cur->First();
    ADD_FAILURE() << "stale index used";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrIndexStale);
  }
}

TEST(NsxCrash, ProcessKilledWhileBuildingATag) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "B.NSX";
  MakeIndex(path, 100);
  const int status = InChild([&] {
    auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
    KeyBuffer kb(10);
    for (std::uint32_t i = 1; i <= 50000; ++i) kb.Add(Key(i), i);
    // The child ends at the first progress report of at least half, for example 25000 of 50000. No
    // Update is opened here, so CreateTag has to mark the file by itself.
    ix->CreateTag(Tag("BIG", 10), kb, [](std::uint64_t done, std::uint64_t total) {
      if (done * 2 >= total) _exit(0);
    });
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(OpenError(path, NsxIndex::Mode::Shared), kErrIndexStale);
}

// A writer killed at random moments: afterwards the index is either sound
// with exactly the updates that ended, or reported stale.
TEST(NsxCrash, RandomKillsNeverLeaveASilentlyBrokenIndex) {
  // The fixed seed repeats the delays, but where the kill hits still depends on scheduling.
  std::mt19937 rng(42);
  int stale = 0;
  int sound = 0;
  for (int round = 0; round < 12; ++round) {
    ixtest::TempDir tmp;
    const std::string path = tmp / "K.NSX";
    MakeIndex(path, 200);
    const pid_t pid = fork();
    if (pid == 0) {
      try {
        auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
        // This loop has no end: the child leaves only by the signal or by an exception.
        for (std::uint32_t batch = 0;; ++batch) {
          NsxIndex::Update u(*ix);
          for (std::uint32_t j = 0; j < 100; ++j) {
            const std::uint32_t i = 1000 + batch * 100 + j;
            ix->Insert(0, Key(i), i);
          }
          // Batch 0 has no predecessor and removes nothing. Each later batch removes the 50 even
          // entries of the one before, so three ended updates give 200 + 300 - 100 = 400 keys.
          for (std::uint32_t j = 0; j < 100 && batch > 0; ++j) {
            const std::uint32_t i = 1000 + (batch - 1) * 100 + j;
            if (j % 2 == 0) ix->Remove(0, Key(i), i);
          }
        }
      } catch (...) {
        _exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 40000));
    kill(pid, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so that it can neither write nor hold a lock when the
    // file is opened.
    waitpid(pid, &status, 0);
    try {
      auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
      EXPECT_EQ(ix->Verify(0), "");
      // each ended update added 100 and took 50 of the previous batch
      const std::uint64_t n = ix->KeyCount(0);
      EXPECT_EQ((n - 200) % 50, 0u) << n;
      ++sound;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), kErrIndexStale) << e.what();
      ++stale;
    }
  }
  // Only the sum is fixed, since timing decides how the rounds divide.
  EXPECT_EQ(stale + sound, 12);
}

TEST(NsxShared, ReadersSeeOnlyWholeUpdatesOfAnotherProcess) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "M.NSX";
  MakeIndex(path, 300);
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
      for (std::uint32_t batch = 0; batch < 60; ++batch) {
        NsxIndex::Update u(*ix);
        for (std::uint32_t j = 0; j < 40; ++j) {
          const std::uint32_t i = 1000 + batch * 40 + j;
          ix->Insert(0, Key(i), i);
        }
      }
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  std::uint64_t last = 0;
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t n = ix->KeyCount(0);
    // Each update adds 40 keys, so 340 or 380 are possible counts, while 317 would show an update
    // half done.
    EXPECT_EQ((n - 300) % 40, 0u);
    EXPECT_GE(n, last);
    last = n;
    if (i % 20 == 0) EXPECT_EQ(ix->Verify(0), "");
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ix->KeyCount(0), 300u + 60 * 40);
  EXPECT_EQ(ix->Verify(0), "");
  auto cur = ix->NewCursor(0);
  // Record 3360 is the first one of the last batch.
  EXPECT_EQ(cur->Seek(Key(1000 + 59 * 40)), SeekResult::Found);
}

TEST(NsxShared, TwoWritingProcessesLoseNoChange) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "W.NSX";
  MakeIndex(path, 100);
  auto writer = [&](std::uint32_t base) {
    const pid_t pid = fork();
    // Only the parent returns from the lambda; the child leaves by _exit on every path.
    if (pid != 0) return pid;
    try {
      auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
      for (std::uint32_t batch = 0; batch < 40; ++batch) {
        NsxIndex::Update u(*ix);
        for (std::uint32_t j = 0; j < 25; ++j) {
          const std::uint32_t i = base + batch * 25 + j;
          if (!ix->Insert(0, Key(i), i)) _exit(4);
        }
        // Runs in ten of the 40 batches, but only the first run finds the entry. The total below
        // therefore loses one key per writer: 100 - 2 + 2000 = 2098.
        if (batch % 4 == 0) ix->Remove(0, Key(base / 1000 - 1), base / 1000 - 1);  // records 9 and 19
      }
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  };
  // two children at the same time
  const pid_t a = writer(10000);
  const pid_t b = writer(20000);
  for (pid_t p : {a, b}) {
    int status = 0;
    waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  EXPECT_EQ(ix->KeyCount(0), 100u - 2 + 2 * 40 * 25);
  EXPECT_EQ(ix->Verify(0), "");
  for (std::uint32_t i = 10000; i < 11000; i += 37) EXPECT_TRUE(ix->Contains(0, Key(i), i));
  for (std::uint32_t i = 20000; i < 21000; i += 37) EXPECT_TRUE(ix->Contains(0, Key(i), i));
}

TEST(NsxShared, AWriterWaitsForTheLockAndGivesUpWithALockError) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "L.NSX";
  MakeIndex(path, 10);
  NsxIndex::Options opt;
  // A short wait keeps the two expected lock failures quick.
  opt.lockWaitMs = 100;
  auto a = NsxIndex::Open(path, NsxIndex::Mode::Shared, opt);
  auto b = NsxIndex::Open(path, NsxIndex::Mode::Shared, opt);
  {
    NsxIndex::Update u(*a);
    a->Insert(0, Key(11), 11);
    EXPECT_THROW(b->Insert(0, Key(12), 12), LockError);
    EXPECT_THROW(b->KeyCount(0), LockError);  // readers wait for a writer too
  }
  // Success here also shows that the refused insert left nothing behind.
  EXPECT_TRUE(b->Insert(0, Key(12), 12));
  EXPECT_EQ(b->KeyCount(0), 12u);
  EXPECT_EQ(a->KeyCount(0), 12u);
}

}  // namespace

namespace {

// The change counter of the file format has 16 bits. A reader whose cached
// pages date from before exactly 65536 updates of another index object (here
// on the same file: OFD locks make it another user) sees the same counter,
// the same file size and free list: it must still notice the change.
TEST(NsxShared, ReaderNoticesChangesAfterTheCounterWrapsAround) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "C.NSX";
  MakeIndex(path, 20);
  auto reader = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  auto writer = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  ASSERT_TRUE(reader->Contains(0, Key(1), 1));
  ASSERT_FALSE(reader->Contains(0, Key(500), 500));
  // 65536 single-entry updates that neither grow the file nor free a page
  int updates = 0;
  // Each insert or remove outside an Update counts as one update. The loop stops at 65534, and the
  // two calls after it make 65536.
  while (updates < 65536 - 2) {
    writer->Insert(0, Key(400), 400);
    writer->Remove(0, Key(400), 400);
    updates += 2;
  }
  writer->Insert(0, Key(500), 500);
  // One key came and one went, so the count stays 20 and cannot give the change away; only the two
  // lookups can.
  writer->Remove(0, Key(1), 1);
  EXPECT_FALSE(reader->Contains(0, Key(1), 1));
  EXPECT_TRUE(reader->Contains(0, Key(500), 500));
  EXPECT_EQ(reader->KeyCount(0), 20u);
  EXPECT_EQ(reader->Verify(0), "");
}

// A header that could not be read once (here a tag header that is damaged
// for a moment) is read again at the next call, and the pages cached before
// it are not used any more.
TEST(NsxShared, HeaderThatFailedToParseIsReadAgain) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "H.NSX";
  MakeIndex(path, 20);
  auto reader = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  ASSERT_FALSE(reader->Contains(0, Key(500), 500));
  {
    auto writer = NsxIndex::Open(path, NsxIndex::Mode::Shared);
    writer->Insert(0, Key(500), 500);
  }
  std::string bytes = ixtest::ReadBytes(path);
  // The offset is stored low byte first: bytes 0x00 and 0x04 would give 1024. The casts keep bytes
  // from 0x80 up from turning negative.
  const std::size_t header = static_cast<unsigned char>(bytes[14 + 12]) | static_cast<unsigned char>(bytes[14 + 13]) << 8;
  const auto put = [&](char c) {
    // Opening for both reading and writing keeps the content, and the stream closes on return, so
    // the byte is in the file before the reader's next call.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(header));
    f.put(c);
  };
  const char signature = bytes[header];
  put('X');
  EXPECT_THROW(reader->Contains(0, Key(500), 500), EngineError);
  put(signature);
  // The pages cached at the start lack this key, so finding it proves they were dropped.
  EXPECT_TRUE(reader->Contains(0, Key(500), 500));
  EXPECT_EQ(reader->KeyCount(0), 21u);
}

}  // namespace

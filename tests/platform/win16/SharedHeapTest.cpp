// The contract of GlobalMemory.h on the heap of a session.
#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Session.h"
#include "platform/win16/SessionCore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace win16;
namespace fs = std::filesystem;

// Each test joins the session "HEAP" inside its own temporary directory, which KELVO_SESSION_DIR
// names, so no block file left by one test can turn up in another.
class SharedHeap : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    ::setenv("KELVO_SESSION_DIR", dir_.c_str(), 1);
    // The variable has to be set before joining. When this assertion fails, googletest skips the
    // test body but still runs TearDown.
    ASSERT_TRUE(JoinSession("HEAP"));
  }
  void TearDown() override {
    // The session is left while its directory still exists, since tmp_ is destroyed only after
    // TearDown.
    LeaveSession();
    ::unsetenv("KELVO_SESSION_DIR");
  }
  testsupport::TempDir tmp_{"kelvo-heap"};  // removed with the fixture
  std::string dir_;
};

TEST_F(SharedHeap, ZeroFilledLockCountsAndFree) {
  for (uint16_t flags : {GMEM_FIXED, GMEM_MOVEABLE, GMEM_DDESHARE, uint16_t(GMEM_MOVEABLE | GMEM_ZEROINIT)}) {
    // A block of the same size is filled with 0xAB and freed first, so a recycled one that was not
    // cleared would fail the zero check below. Zeroes are expected even without GMEM_ZEROINIT.
    HGLOBAL d = GlobalAlloc(GMEM_MOVEABLE, 4096);
    std::memset(GlobalLock(d), 0xAB, 4096);
    GlobalUnlock(d);
    ASSERT_EQ(GlobalFree(d), 0);
    HGLOBAL h = GlobalAlloc(flags, 4096);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalSize(h), 4096u);
    // Of the allocation flags only GMEM_DDESHARE is reported back. The lock count in the same word
    // is still 0 here.
    EXPECT_EQ(GlobalFlags(h), flags & GMEM_DDESHARE);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2);
    // GlobalFree reports failure by returning the handle and success by returning 0. A lock count
    // of 2 makes it refuse.
    EXPECT_EQ(GlobalFree(h), h) << "locked";
    // The result tells whether the block is still locked: 2 to 1 gives true, 1 to 0 gives false. A
    // further unlock stays at 0 instead of wrapping, or the free below would be refused.
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalFree(h), 0);
  }
}

TEST_F(SharedHeap, InvalidHandlesAndLimits) {
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(freed), 0);
  // Zero, a handle already freed and one not allocated here must all fail alike, each call with
  // its own error value.
  for (HGLOBAL h : {HGLOBAL{0}, freed, HGLOBAL{0xFFFF}}) {
    EXPECT_EQ(GlobalLock(h), nullptr) << h;
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalReAlloc(h, 10, GMEM_MOVEABLE), 0);
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
  }
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, kMaxGlobalSize + 1), 0);
  // The limit is inclusive: kMaxGlobalSize bytes succeed, one more gives 0.
  HGLOBAL big = GlobalAlloc(GMEM_MOVEABLE, kMaxGlobalSize);
  ASSERT_NE(big, 0);
  auto* b = static_cast<uint8_t*>(GlobalLock(big));
  ASSERT_NE(b, nullptr);
  b[kMaxGlobalSize - 1] = 1;  // the last byte is there
  GlobalUnlock(big);
  EXPECT_EQ(GlobalFree(big), 0);
  // A block of zero bytes is still a real block, with a nonzero handle and a non-null address, and
  // it has to be freed like the others.
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, 0);
  EXPECT_EQ(GlobalSize(empty), 0u);
  EXPECT_NE(GlobalLock(empty), nullptr);
  GlobalUnlock(empty);
  EXPECT_EQ(GlobalFree(empty), 0);
  HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 1);
  // A program still holding the stale handle must not find itself looking at someone else's new
  // block straight away.
  EXPECT_NE(next, freed) << "not reused at once";
  GlobalFree(next);
}

TEST_F(SharedHeap, ReAllocInPlaceAndGrowing) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(h), "abcd", 4);
  GlobalUnlock(h);
  // Shrinking to 2 drops "cd", so growing back to 4 has to show "ab" and two zeroes, not the old
  // letters.
  ASSERT_EQ(GlobalReAlloc(h, 2, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalSize(h), 2u);
  ASSERT_EQ(GlobalReAlloc(h, 4, GMEM_MOVEABLE), h);  // within the old room: the tail was cleared
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(p, "ab\0\0", 4), 0);
  // The lock taken for p is still held, and 100000 bytes do not fit in the old room. The call
  // fails and leaves the block as it was.
  EXPECT_EQ(GlobalReAlloc(h, 100000, GMEM_MOVEABLE), 0) << "a locked block never moves";
  EXPECT_EQ(GlobalReAlloc(h, 3, GMEM_MOVEABLE), h) << "shrinking works in place";
  // This is the second lock, so two unlocks are needed before the block may move.
  EXPECT_EQ(GlobalLock(h), p);
  GlobalUnlock(h);
  GlobalUnlock(h);
  // The handle survives the move but the address need not, which is why p is fetched again below.
  ASSERT_EQ(GlobalReAlloc(h, 100000, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalSize(h), 100000u);
  p = static_cast<uint8_t*>(GlobalLock(h));
  EXPECT_EQ(p[0], 'a');
  EXPECT_EQ(p[1], 'b');
  for (uint32_t i = 2; i < 100000; ++i) ASSERT_EQ(p[i], 0) << i;
  GlobalUnlock(h);
  // With GMEM_MODIFY only the flags change and the size argument is ignored: 0 does not empty the
  // block.
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY | GMEM_DDESHARE), h);
  EXPECT_EQ(GlobalFlags(h), GMEM_DDESHARE);
  EXPECT_EQ(GlobalSize(h), 100000u);
  EXPECT_EQ(GlobalReAlloc(h, kMaxGlobalSize + 1, GMEM_MOVEABLE), 0);
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(SharedHeap, LeftoversThatAreNoBlocksAreSwept) {
  // A block file is named "g" plus the handle in four hex digits, so these three files pose as
  // handles 0x1234 to 0x1236.
  std::ofstream(dir_ + "/g1234") << "junk";                   // too short for a header
  std::ofstream(dir_ + "/g1235") << std::string(100, '\0');  // no header
  fs::create_symlink("/etc/hostname", dir_ + "/g1236");
  for (HGLOBAL h : {HGLOBAL{0x1234}, HGLOBAL{0x1235}, HGLOBAL{0x1236}}) {
    EXPECT_EQ(GlobalLock(h), nullptr) << h;
    EXPECT_EQ(GlobalSize(h), 0u) << h;
    EXPECT_EQ(GlobalFree(h), h) << h;
  }
  ReclaimSession();
  EXPECT_FALSE(fs::exists(dir_ + "/g1234"));
  EXPECT_FALSE(fs::exists(dir_ + "/g1235"));
  // fs::exists would follow the link, so the link itself is tested. Its target must survive the
  // sweep.
  EXPECT_FALSE(fs::is_symlink(dir_ + "/g1236"));
  EXPECT_TRUE(fs::exists("/etc/hostname"));
}

TEST_F(SharedHeap, ConcurrentUse) {
  std::vector<std::thread> threads;
  // Each thread appends only to its own inner vector and the outer one is never resized, so no
  // lock is needed.
  std::vector<std::vector<HGLOBAL>> kept(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &kept] {
      for (int i = 0; i < 200; ++i) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 32);
        auto* p = static_cast<uint8_t*>(GlobalLock(h));
        if (p == nullptr) continue;
        std::memset(p, t + 1, 32);
        GlobalUnlock(h);
        // Even rounds free and odd rounds keep, which mixes frees with allocations across threads
        // and leaves 100 of 200 blocks per thread.
        if (i % 2 == 0) GlobalFree(h); else kept[t].push_back(h);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<HGLOBAL> live;
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(kept[t].size(), 100u);
    for (HGLOBAL h : kept[t]) {
      EXPECT_TRUE(live.insert(h).second) << "handle given twice";
      auto* p = static_cast<uint8_t*>(GlobalLock(h));
      ASSERT_NE(p, nullptr);
      // Each thread filled its blocks with t + 1, so another value here would mean that two
      // threads had shared one block.
      EXPECT_EQ(p[31], t + 1);
      GlobalUnlock(h);
      GlobalFree(h);
    }
  }
}

// What another program does to a block file behind our back, done here on
// the file itself: a reader that peeked at the block before (and may keep
// its mapping) must see the block as it is now, never the old mapping.
class BlockBehindOurBack : public SharedHeap {
 protected:
  // Handle 0x1A2 gives "g01A2".
  std::string Path(HGLOBAL h) {
    char name[8];
    std::snprintf(name, sizeof name, "g%04X", h);
    return dir_ + "/" + name;
  }
  // Stores v with the lowest byte first, so 200 becomes C8 00 00 00. The tests use it to forge
  // header fields, such as the size at offset 4 and the owner's pid at offset 12.
  static void Put32(std::string& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  }
  std::string Read(HGLOBAL h) {
    std::ifstream in(Path(h), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A new file in the block's place, as a free and a new block of the same
  // handle leave it.
  void Replace(HGLOBAL h, const std::string& bytes) {
    const std::string tmp = dir_ + "/replacement";
    {
      std::ofstream out(tmp, std::ios::binary);
      out << bytes;
    }
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write);
    // The rename puts a different file under the same name in one step. A mapping made earlier
    // keeps showing the old file.
    fs::rename(tmp, Path(h));
  }
  // Unlike Replace, this keeps the same file and changes its length and bytes, so a check for a
  // new file alone would not notice it.
  void WriteInPlace(HGLOBAL h, const std::string& bytes) {
    int fd = ::open(Path(h).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  // Gives the first byte of the block, or nullopt when size bytes cannot be resolved. The byte is
  // copied out before ReleaseFarPointers, after which the span must not be used.
  static std::optional<char> Peek(HGLOBAL h, std::size_t size) {
    auto span = ResolveFarPointer(MakeFarPointer(h, 0), size);
    std::optional<char> first;
    if (span) first = static_cast<char>((*span)[0]);
    ReleaseFarPointers();
    return first;
  }
};

TEST_F(BlockBehindOurBack, PeeksSeeTheBlockAsItIsNow) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 100);
  ASSERT_NE(h, 0);
  std::memset(GlobalLock(h), 'A', 100);
  GlobalUnlock(h);
  // Repeated peeks give the reader the chance to keep a mapping, which the changes below must then
  // outdate.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Peek(h, 100), 'A');

  std::string file = Read(h);
  // A header of 64 bytes precedes the 100 bytes of data.
  ASSERT_EQ(file.size(), 164u);
  file.replace(64, 100, std::string(100, 'B'));
  Replace(h, file);
  EXPECT_EQ(Peek(h, 100), 'B') << "replaced by a new block of the same handle";

  // Resizing fills only the 100 new bytes at the end; the next line overwrites the old ones.
  file.resize(64 + 200, 'C');
  file.replace(64, 100, std::string(100, 'C'));
  Put32(file, 4, 200);
  WriteInPlace(h, file);
  EXPECT_EQ(GlobalSize(h), 200u) << "grown in place";
  EXPECT_EQ(Peek(h, 200), 'C');

  // Only the size field shrinks while the file keeps its 264 bytes, so refusing 100 bytes has to
  // rest on the header, not on the file's length.
  Put32(file, 4, 50);
  WriteInPlace(h, file);
  EXPECT_EQ(GlobalSize(h), 50u) << "shrunk";
  EXPECT_EQ(Peek(h, 100), std::nullopt);
  EXPECT_EQ(Peek(h, 50), 'C');

  ASSERT_TRUE(fs::remove(Path(h)));
  EXPECT_EQ(Peek(h, 1), std::nullopt) << "freed";
  EXPECT_EQ(GlobalSize(h), 0u);
}

TEST_F(BlockBehindOurBack, ABlockWhoseOwnerEndedIsReclaimedEvenWhenPeekedBefore) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 10);
  ASSERT_NE(h, 0);
  std::memset(GlobalLock(h), 'A', 10);
  GlobalUnlock(h);
  EXPECT_EQ(Peek(h, 10), 'A');

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  // Once the child is reaped, its pid no longer names even a zombie.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  std::string file = Read(h);
  Put32(file, 12, static_cast<uint32_t>(child));  // handed over to a program that has ended
  Put32(file, 16, 1);
  WriteInPlace(h, file);
  // The peek itself finds the owner gone and removes the file, without a call to ReclaimSession.
  EXPECT_EQ(Peek(h, 10), std::nullopt);
  EXPECT_FALSE(fs::exists(Path(h)));
}

TEST_F(BlockBehindOurBack, APeersBlockPeekedAgainIsReadAfresh) {
  // Handed over to a program that runs (a child waiting for its pipe to
  // close): read into a copy of ours when peeked at, never mapped.
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    ::close(pipefd[1]);
    // The read blocks until the parent closes the write end, then returns 0 and ends the loop. The
    // child closed its own copy of that end first, or it would never see the end of input.
    while (::read(pipefd[0], &c, 1) < 0) {
    }
    ::_exit(0);
  }
  ::close(pipefd[0]);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 100);
  ASSERT_NE(h, 0);
  std::memset(GlobalLock(h), 'A', 100);
  GlobalUnlock(h);
  std::string file = Read(h);
  Put32(file, 12, static_cast<uint32_t>(child));
  Put32(file, 16, 0);
  WriteInPlace(h, file);
  EXPECT_EQ(Peek(h, 100), 'A');

  // Filled through the far pointer: written back, seen by the next peek.
  auto span = ResolveFarPointer(MakeFarPointer(h, 0), 100);
  ASSERT_NE(span, std::nullopt);
  (*span)[0] = 'W';
  // The bytes written through the span reach the file by this call; byte 64 is the first one after
  // the header.
  ReleaseFarPointers();
  EXPECT_EQ(Read(h)[64], 'W');
  EXPECT_EQ(Peek(h, 100), 'W');

  file = Read(h);
  file[64] = 'B';
  WriteInPlace(h, file);
  EXPECT_EQ(Peek(h, 100), 'B') << "changed in place by its owner";
  file[64] = 'C';
  Replace(h, file);
  EXPECT_EQ(Peek(h, 100), 'C') << "replaced by a new block of the same handle";
  file.resize(64 + 200, 'D');
  // Resizing leaves the old bytes alone, so the first data byte, the only one Peek returns, is set
  // by hand.
  file[64] = 'D';
  Put32(file, 4, 200);
  WriteInPlace(h, file);
  EXPECT_EQ(GlobalSize(h), 200u) << "grown in place";
  EXPECT_EQ(Peek(h, 200), 'D');
  Put32(file, 4, 50);
  WriteInPlace(h, file);
  EXPECT_EQ(Peek(h, 100), std::nullopt) << "shrunk";
  EXPECT_EQ(Peek(h, 50), 'D');
  EXPECT_EQ(GlobalOwner(h), child) << "peeking took nothing over";

  ::close(pipefd[1]);
  // The write end has to be closed before this wait, or the child would never exit.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_EQ(Peek(h, 10), std::nullopt) << "its owner has ended";
  EXPECT_FALSE(fs::exists(Path(h)));
}

// A peer asked about again and again is answered from what was learnt
// before, but its end, a wrong start time and a zombie still count.
TEST(PeerLiveness, EndsAndStartTimesAreSeenAlsoWhenAskedBefore) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    ::close(pipefd[1]);
    while (::read(pipefd[0], &c, 1) < 0) {
    }
    ::_exit(0);
  }
  ::close(pipefd[0]);
  // A start time of 0 accepts whatever process has the pid, while the 1 tried below does not match
  // the child.
  const win16::detail::ProcessId any{child, 0};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(win16::detail::IsAlive(any));
  EXPECT_FALSE(win16::detail::IsAlive({child, 1})) << "another process of that pid";
  // The refusal just given for a wrong start time must not spoil the answer for the right one.
  EXPECT_TRUE(win16::detail::IsAlive(any));
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  // Not reaped yet: a zombie has ended.
  bool ended = false;
  // Waits up to 500 times 10 ms, about five seconds, for the kill to take effect. The child is not
  // reaped until afterwards, so the loop can succeed only if a zombie counts as ended.
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = !win16::detail::IsAlive(any);
    if (!ended) ::usleep(10000);
  }
  EXPECT_TRUE(ended);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(win16::detail::IsAlive(any));
  ::close(pipefd[1]);
  EXPECT_TRUE(win16::detail::IsAlive(win16::detail::SelfProcess()));
}

}  // namespace

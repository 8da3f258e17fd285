/*
 * Pins down the 16-bit global memory calls: an allocation gives a nonzero handle, a lock turns it
 * into a pointer and raises a count, and a locked block can be neither freed nor moved. The free
 * functions reach whichever heap SetGlobalHeap installed last, and the process's own after a null.
 * Success is told in different ways: GlobalAlloc and GlobalReAlloc return 0 on failure, while
 * GlobalFree returns 0 on success and the handle itself on failure.
 */
#include "platform/win16/GlobalMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace win16;

// Every test runs on a heap of its own, through the free functions.
class GlobalMemory : public ::testing::Test {
 protected:
  void SetUp() override { SetGlobalHeap(MakeLocalGlobalHeap()); }
  void TearDown() override { SetGlobalHeap(nullptr); }
};

TEST_F(GlobalMemory, FlagValuesAreWindows) {
  EXPECT_EQ(GMEM_MOVEABLE, 0x0002);
  EXPECT_EQ(GMEM_ZEROINIT, 0x0040);
  EXPECT_EQ(GMEM_DDESHARE, 0x2000);
}

TEST_F(GlobalMemory, EveryBlockIsZeroFilledWhateverTheFlags) {
  // The cast is needed since | yields an int, and the braced list must have one element type.
  for (uint16_t flags : {GMEM_FIXED, GMEM_MOVEABLE, GMEM_DDESHARE, uint16_t(GMEM_MOVEABLE | GMEM_ZEROINIT)}) {
    // Dirty a block first, so that reused memory would show.
    HGLOBAL d = GlobalAlloc(GMEM_MOVEABLE, 4096);
    std::memset(GlobalLock(d), 0xAB, 4096);
    GlobalUnlock(d);
    ASSERT_EQ(GlobalFree(d), 0);

    HGLOBAL h = GlobalAlloc(flags, 4096);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalSize(h), 4096u);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << "flags " << flags << " offset " << i;
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), 0);
  }
}

TEST_F(GlobalMemory, LockCountAndUnlockResult) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 608);
  // The low byte carries the lock count and the share flag lies above it, so an unlocked shared
  // block reads as the flag alone.
  EXPECT_EQ(GlobalFlags(h), GMEM_DDESHARE);  // lock count 0
  void* p1 = GlobalLock(h);
  void* p2 = GlobalLock(h);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2);
  EXPECT_TRUE(GlobalUnlock(h));   // still locked
  EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
  EXPECT_FALSE(GlobalUnlock(h));  // was not locked
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0);

  // The count goes on past 255; the flags byte stays at 255 until it is below.
  for (int i = 0; i < 300; ++i) GlobalLock(h);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 255);
  // 300 locks less 299 unlocks leave 1. Had the count itself stopped at 255, the 255th unlock
  // would already have returned false.
  for (int i = 0; i < 299; ++i) EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(GlobalMemory, LockedBlockCannotBeFreed) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  auto* p = static_cast<char*>(GlobalLock(h));
  std::strcpy(p, "still here");
  EXPECT_EQ(GlobalFree(h), h);
  EXPECT_STREQ(p, "still here");
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(GlobalMemory, InvalidHandles) {
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(freed), 0);
  // Null, a stale handle and one this new heap has not given out must behave alike; freed stays
  // stale because nothing is allocated after it.
  for (HGLOBAL h : {HGLOBAL{0}, freed, HGLOBAL{0xFFFF}}) {
    EXPECT_EQ(GlobalLock(h), nullptr) << h;
    EXPECT_FALSE(GlobalUnlock(h)) << h;
    EXPECT_EQ(GlobalSize(h), 0u) << h;
    EXPECT_EQ(GlobalReAlloc(h, 10, GMEM_MOVEABLE), 0) << h;
    EXPECT_EQ(GlobalFree(h), h) << h;
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE) << h;
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0) << "an unlock loop over it ends at once";
  }
}

TEST_F(GlobalMemory, SizeLimits) {
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, kMaxGlobalSize + 1), 0);
  HGLOBAL big = GlobalAlloc(GMEM_MOVEABLE, kMaxGlobalSize);
  EXPECT_NE(big, 0);
  EXPECT_EQ(GlobalFree(big), 0);

  // A block of size 0 is a real block: its handle and pointer are not null, so callers can tell it
  // from a failure.
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, 0);
  EXPECT_EQ(GlobalSize(empty), 0u);
  EXPECT_NE(GlobalLock(empty), nullptr);
  GlobalUnlock(empty);
  EXPECT_EQ(GlobalFree(empty), 0);
}

TEST_F(GlobalMemory, FreedHandleIsNotReusedAtOnce) {
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(a), 0);
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_NE(a, b);
  EXPECT_EQ(GlobalLock(a), nullptr);
  GlobalFree(b);
}

TEST_F(GlobalMemory, AllHandlesInUse) {
  std::vector<HGLOBAL> all;
  for (;;) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1);
    if (h == 0) break;
    all.push_back(h);
    // Stops the loop should the heap give more handles than 16 bits can name; 0 means failure,
    // which leaves 1 to 0xFFFF.
    ASSERT_LE(all.size(), 0xFFFFu);
  }
  EXPECT_EQ(all.size(), 0xFFFFu);
  EXPECT_EQ(std::set<HGLOBAL>(all.begin(), all.end()).size(), all.size());
  ASSERT_EQ(GlobalFree(all[100]), 0);
  // One handle is free, so the allocator has to come back to it. This also makes all[100] live
  // again for the loop that frees the lot.
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), all[100]);
  for (HGLOBAL h : all) GlobalFree(h);
}

TEST_F(GlobalMemory, ReAllocKeepsContentsAndZeroesTheRest) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(h), "abcd", 4);
  GlobalUnlock(h);

  // Cutting to 2 drops c and d; growing again must show zeros there and not the old letters.
  ASSERT_EQ(GlobalReAlloc(h, 2, GMEM_MOVEABLE), h);  // shrink
  EXPECT_EQ(GlobalSize(h), 2u);
  ASSERT_EQ(GlobalReAlloc(h, 100000, GMEM_MOVEABLE), h);  // grow
  EXPECT_EQ(GlobalSize(h), 100000u);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  EXPECT_EQ(p[0], 'a');
  EXPECT_EQ(p[1], 'b');
  for (uint32_t i = 2; i < 100000; ++i) ASSERT_EQ(p[i], 0) << "offset " << i;
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_F(GlobalMemory, LockedBlockNeverMoves) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 64);
  void* p = GlobalLock(h);
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE), 0);  // would move
  EXPECT_EQ(GlobalSize(h), 64u);
  EXPECT_EQ(GlobalReAlloc(h, 32, GMEM_MOVEABLE), h);  // in place
  EXPECT_EQ(GlobalLock(h), p);
  // Two unlocks for the two locks above; the block may move once the count is 0.
  GlobalUnlock(h);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalReAlloc(h, kMaxGlobalSize + 1, GMEM_MOVEABLE), 0);
  GlobalFree(h);
}

TEST_F(GlobalMemory, ModifyChangesOnlyTheShareFlag) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 10);
  // With GMEM_MODIFY the size is ignored: 0 is passed and the block stays at 10 bytes. Leaving the
  // share bit out clears it.
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY | GMEM_DDESHARE), h);
  EXPECT_EQ(GlobalSize(h), 10u);
  EXPECT_EQ(GlobalFlags(h), GMEM_DDESHARE);
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY), h);
  EXPECT_EQ(GlobalFlags(h), 0);
  GlobalFree(h);
}

TEST_F(GlobalMemory, FreeFunctionsUseTheInstalledHeap) {
  auto mine = MakeLocalGlobalHeap();
  SetGlobalHeap(mine);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 5);
  EXPECT_EQ(mine->Size(h), 5u);
  // mine keeps the heap alive after it is taken out, so the block can still be freed on it
  // directly.
  SetGlobalHeap(nullptr);  // the process's own heap does not know it
  EXPECT_NE(CurrentGlobalHeap(), mine);
  EXPECT_EQ(mine->Free(h), 0);
}

TEST_F(GlobalMemory, ConcurrentUse) {
  std::vector<std::thread> threads;
  std::vector<std::vector<HGLOBAL>> seen(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < 2000; ++i) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 32);
        auto* p = static_cast<uint8_t*>(GlobalLock(h));
        std::memset(p, t + 1, 32);
        GlobalLock(h);
        GlobalUnlock(h);
        GlobalUnlock(h);
        if (i % 2 == 0) {
          GlobalFree(h);
        } else {
          seen[t].push_back(h);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<HGLOBAL> live;
  for (int t = 0; t < 4; ++t) {
    for (HGLOBAL h : seen[t]) {
      // The kept handles, 1000 per thread, were all live when the threads ended, so they must
      // differ even though this loop frees them one by one.
      EXPECT_TRUE(live.insert(h).second) << "handle given twice";
      auto* p = static_cast<uint8_t*>(GlobalLock(h));
      EXPECT_EQ(p[31], t + 1);
      GlobalUnlock(h);
      GlobalFree(h);
    }
  }
}

}  // namespace

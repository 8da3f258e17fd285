// The task list and far pointers on the in-process bus and heap.
#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Process.h"
#include "platform/win16/Tasks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace win16;

// Gives each test its own local bus and heap, so windows, tasks and blocks do not carry over
// between tests.
class InProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageBus(MakeLocalMessageBus());
    SetGlobalHeap(MakeLocalGlobalHeap());
  }
  void TearDown() override {
    // Resolved far pointers hold locks on heap blocks, so they are released while that heap is
    // still installed.
    ReleaseFarPointers();
    SetMessageBus(nullptr);
    SetGlobalHeap(nullptr);
  }
  static HWND Quiet(const std::string& caption, const std::string& module) {
    return RegisterWindow(caption, module, [](HWND, uint16_t, WPARAM, LPARAM) { return 0; });
  }
};

std::vector<std::string> Modules() {
  std::vector<std::string> out;
  TASKENTRY te;
  // TaskNext continues from the entry the previous call filled in, so the same te goes through the
  // whole walk.
  for (bool ok = TaskFirst(te); ok; ok = TaskNext(te)) out.push_back(te.szModule);
  return out;
}

TEST_F(InProcess, EachModuleIsATask) {
  TASKENTRY te;
  EXPECT_FALSE(TaskFirst(te));
  HWND a1 = Quiet("a1", "A");
  HWND b1 = Quiet("b1", "QUELM");
  HWND a2 = Quiet("a2", "A");
  // Three windows give two tasks, because a1 and a2 share module A. The order is that of first
  // registration.
  EXPECT_EQ(Modules(), (std::vector<std::string>{"A", "QUELM"}));

  ASSERT_TRUE(TaskFirst(te));
  std::vector<HWND> seen;
  EXPECT_TRUE(EnumTaskWindows(te.hTask, [&](HWND h, LPARAM l) {
    EXPECT_EQ(l, 42);
    seen.push_back(h);
    return true;
  }, 42));
  // b1 was registered between these two but belongs to another module, so the walk skips it.
  EXPECT_EQ(seen, (std::vector<HWND>{a1, a2}));
  EXPECT_EQ(GetModuleUsage(te.hInst), 1);

  // The walk stops when the callback says so.
  seen.clear();
  EnumTaskWindows(te.hTask, [&](HWND h, LPARAM) {
    seen.push_back(h);
    return false;
  }, 0);
  EXPECT_EQ(seen.size(), 1u);

  DestroyWindow(a1);
  DestroyWindow(a2);
  EXPECT_EQ(Modules(), (std::vector<std::string>{"QUELM"}));
  // te still holds the handles of module A. With its last window destroyed the task is gone, so
  // the old handle enumerates nothing and its usage is 0.
  EXPECT_FALSE(EnumTaskWindows(te.hTask, [](HWND, LPARAM) { return true; }, 0));
  EXPECT_EQ(GetModuleUsage(te.hInst), 0);
  EXPECT_FALSE(EnumTaskWindows(0, [](HWND, LPARAM) { return true; }, 0));
  DestroyWindow(b1);
}

TEST_F(InProcess, FarPointersResolveWithBoundsChecks) {
  HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, 64);
  // Freed at once, to supply a handle that was valid but no longer names a block.
  HGLOBAL freed = GlobalAlloc(GMEM_DDESHARE, 8);
  GlobalFree(freed);
  // Lays out a Pascal string and a C string back to back: length byte 5 at offset 10, ABCDE at 11
  // to 15, xyz at 16 to 18 and its NUL at 19.
  std::memcpy(static_cast<uint8_t*>(GlobalLock(h)) + 10, "\x05" "ABCDE" "xyz\0", 10);
  GlobalUnlock(h);

  struct Case {
    uint32_t lparam;
    std::size_t size;
    bool resolves;
  };
  // A range resolves when offset plus size stays within the 64 bytes: 35 + 29 = 64 fits, 36 + 29 =
  // 65 does not. An empty range may start right at the end, at 64, but not beyond it.
  const Case cases[] = {
      {0, 1, false},
      {1, 1, false},  // offset 1 without a selector
      {0xFFFFFFFFu, 1, false},
      {MakeFarPointer(freed, 0), 1, false},
      {MakeFarPointer(h, 0), 64, true},
      {MakeFarPointer(h, 0), 65, false},
      {MakeFarPointer(h, 35), 29, true},
      {MakeFarPointer(h, 36), 29, false},
      {MakeFarPointer(h, 64), 0, true},
      {MakeFarPointer(h, 65), 0, false},
      {MakeFarPointer(h, 0xFFFF), 1, false},
  };
  for (const Case& c : cases) {
    auto span = ResolveFarPointer(c.lparam, c.size);
    EXPECT_EQ(span.has_value(), c.resolves) << std::hex << c.lparam << " " << c.size;
    if (span) EXPECT_EQ(span->size(), c.size);
  }

  EXPECT_EQ(ResolveFarPascalString(MakeFarPointer(h, 10), 8), "ABCDE");
  EXPECT_EQ(ResolveFarPascalString(MakeFarPointer(h, 10), 3), "ABC") << "length clamped to the capacity";
  // Offset 64 is the end of the block, so there is not even a length byte to read.
  EXPECT_EQ(ResolveFarPascalString(MakeFarPointer(h, 64), 8), std::nullopt);
  EXPECT_EQ(ResolveFarCString(MakeFarPointer(h, 16), 10), "xyz");
  EXPECT_EQ(ResolveFarCString(MakeFarPointer(h, 16), 2), std::nullopt) << "no terminator within the limit";
  EXPECT_EQ(ResolveFarCString(MakeFarPointer(freed, 0), 10), std::nullopt);

  // A length byte that claims more than the block holds.
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  // The text would need bytes 61 to 260 of a 64-byte block. The capacity of 255 passed below does
  // not clamp 200, so the block's end has to stop it.
  p[60] = 200;
  GlobalUnlock(h);
  EXPECT_EQ(ResolveFarPascalString(MakeFarPointer(h, 60), 255), std::nullopt);
  // And a C string that runs to the end of the block.
  std::memset(static_cast<uint8_t*>(GlobalLock(h)) + 40, 'x', 24);
  GlobalUnlock(h);
  // Bytes 40 to 63 are now all x, which also overwrites the length byte at 60. The search has to
  // end at the block's end, not at the limit of 1000.
  EXPECT_EQ(ResolveFarCString(MakeFarPointer(h, 40), 1000), std::nullopt);

  ReleaseFarPointers();
  // Resolving leaves a block locked until the release, so the count must be back at 0 before the
  // block is freed.
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0) << "the pins are gone";
  EXPECT_EQ(GlobalFree(h), 0);
}

// A far pointer resolved inside a handler stays pinned while the handler runs and is released on
// return, with no call to ReleaseFarPointers here. Both delivery paths are tried: sent directly,
// and posted then pumped.
TEST_F(InProcess, HandlersRunInAFarPointerScope) {
  HGLOBAL h = GlobalAlloc(GMEM_DDESHARE, 16);
  int resolved = 0;
  HWND w = RegisterWindow("svc", "QUELM", [&](HWND, uint16_t, WPARAM, LPARAM l) -> LRESULT {
    if (auto r = ResolveFarPointer(static_cast<uint32_t>(l), 16)) {
      ++resolved;
      (*r)[0] = 'X';
      // The single lock is the one taken by resolving, as the handler never calls GlobalLock
      // itself.
      EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1);
    }
    return 0;
  });
  SendMessage(w, WM_USER, 0, static_cast<LPARAM>(MakeFarPointer(h, 0)));
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0) << "released when the handler returned";
  PostMessage(w, WM_USER, 0, static_cast<LPARAM>(MakeFarPointer(h, 0)));
  ProcessMessages();
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0);
  EXPECT_EQ(resolved, 2);
  EXPECT_EQ(static_cast<char*>(GlobalLock(h))[0], 'X');
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(InProcess, SenderOfInProcessMessagesIsThisProgram) {
  std::vector<int> senders;
  HWND w = RegisterWindow("x", "T", [&](HWND, uint16_t, WPARAM, LPARAM) -> LRESULT {
    senders.push_back(CurrentMessageSender());
    return 0;
  });
  // Outside a handler there is no current message, so the sender reads 0, both before and after
  // delivery.
  EXPECT_EQ(CurrentMessageSender(), 0);
  SendMessage(w, WM_USER, 0, 0);
  PostMessage(w, WM_USER, 0, 0);
  ProcessMessages();
  EXPECT_EQ(senders, (std::vector<int>{::getpid(), ::getpid()}));
  EXPECT_EQ(CurrentMessageSender(), 0);
}

TEST_F(InProcess, TrySendAndWaitOnTheLocalBus) {
  HWND w = RegisterWindow("x", "T", [](HWND, uint16_t, WPARAM wp, LPARAM) -> LRESULT { return wp; });
  EXPECT_EQ(TrySendMessage(w, WM_USER, 5, 0), 5);
  // No window has this handle. The empty optional keeps a failed delivery apart from a handler
  // that answered 0.
  EXPECT_EQ(TrySendMessage(0x7777, WM_USER, 5, 0), std::nullopt);
  // The local bus has no descriptor to poll, which it reports as -1.
  EXPECT_EQ(MessageEventFd(), -1);
  EXPECT_FALSE(WaitMessage(0));
  PostMessage(w, WM_USER, 1, 0);
  // Waiting reports the posted message without consuming it: ProcessMessages still handles one
  // afterwards, and the next wait finds nothing.
  EXPECT_TRUE(WaitMessage(0));
  EXPECT_EQ(ProcessMessages(), 1u);
  EXPECT_FALSE(WaitMessage(10));
}

}  // namespace

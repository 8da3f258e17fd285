/*
 * Tests the window registry and the message bus behind it: RegisterWindow ties a handler to a
 * handle, SendMessage runs that handler before it returns, and PostMessage queues until
 * ProcessPostedMessages delivers on the calling thread. Handlers write what they receive into logs
 * or counters, which the tests compare with what was posted and with the pump's count. Destroying
 * a window has to take its queued messages with it, also when that happens inside a handler or
 * while another thread is posting.
 */
#include "platform/win16/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace win16;

struct Msg {
  HWND hwnd;
  uint16_t msg;
  WPARAM wParam;
  LPARAM lParam;
  // Lets a whole log be compared with one expected list, order included.
  bool operator==(const Msg&) const = default;
};

class Messages : public ::testing::Test {
 protected:
  void SetUp() override { SetMessageBus(MakeLocalMessageBus()); }
  void TearDown() override { SetMessageBus(nullptr); }

  // A window that records what reaches it and answers 'result'.
  HWND Recorder(std::vector<Msg>& log, LRESULT result = 0) {
    // The handler holds log by reference, so the log has to outlive the window's last message.
    return RegisterWindow("Rec", "TEST", [&log, result](HWND h, uint16_t m, WPARAM w, LPARAM l) {
      log.push_back({h, m, w, l});
      return result;
    });
  }
};

TEST_F(Messages, ConstantsAreWindows) {
  EXPECT_EQ(WM_KEYDOWN, 0x0100);
  EXPECT_EQ(WM_KEYUP, 0x0101);
  EXPECT_EQ(WM_USER, 0x0400);
}

TEST_F(Messages, RegistryKeepsCaptionAndModule) {
  HWND a = RegisterWindow("KELVO Stammdaten – Größen", "QUELM", [](HWND, uint16_t, WPARAM, LPARAM) { return 0; });
  HWND b = RegisterWindow("", "", [](HWND, uint16_t, WPARAM, LPARAM) { return 0; });
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_TRUE(IsWindow(a));
  EXPECT_EQ(GetWindowText(a), "KELVO Stammdaten – Größen");
  EXPECT_EQ(GetWindowModuleName(a), "QUELM");
  EXPECT_TRUE(SetWindowText(a, "neu"));
  EXPECT_EQ(GetWindowText(a), "neu");

  EXPECT_TRUE(DestroyWindow(a));
  EXPECT_FALSE(DestroyWindow(a));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(GetWindowText(a), "");
  EXPECT_FALSE(SetWindowText(a, "x"));
  EXPECT_FALSE(IsWindow(0));
  EXPECT_EQ(RegisterWindow("no handler", "TEST", nullptr), 0);
}

TEST_F(Messages, HandlesAreNotReusedAtOnce) {
  auto h = [](HWND, uint16_t, WPARAM, LPARAM) { return 0; };
  HWND a = RegisterWindow("a", "T", h);
  DestroyWindow(a);
  HWND b = RegisterWindow("b", "T", h);
  EXPECT_NE(a, b);
}

TEST_F(Messages, SendCallsAtOnceAndReturnsTheResult) {
  std::vector<Msg> log;
  HWND w = Recorder(log, 4711);
  EXPECT_EQ(SendMessage(w, WM_USER + 1, 0xFFFF, -1), 4711);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], (Msg{w, WM_USER + 1, 0xFFFF, -1}));

  DestroyWindow(w);
  // 0 is also a possible answer from a handler, so the unchanged log is what proves that nothing
  // ran.
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(Messages, PostedMessagesArriveInOrderOnlyWhenPumped) {
  std::vector<Msg> log;
  HWND a = Recorder(log);
  // Both windows share one log, which makes the order across windows visible and not just within
  // each.
  HWND b = Recorder(log);
  EXPECT_TRUE(PostMessage(a, 3025, 1, 3035));
  EXPECT_TRUE(PostMessage(b, 3025, 2, 3035));
  EXPECT_TRUE(PostMessage(a, 3025, 0, 3035));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ProcessPostedMessages(), 3u);
  EXPECT_EQ(log, (std::vector<Msg>{{a, 3025, 1, 3035}, {b, 3025, 2, 3035}, {a, 3025, 0, 3035}}));
  EXPECT_EQ(ProcessPostedMessages(), 0u);
}

TEST_F(Messages, PostToADeadWindowFails) {
  std::vector<Msg> log;
  HWND a = Recorder(log);
  DestroyWindow(a);
  EXPECT_FALSE(PostMessage(a, WM_USER, 0, 0));
  EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
  EXPECT_EQ(ProcessPostedMessages(), 0u);
}

TEST_F(Messages, DestroyDropsQueuedMessages) {
  std::vector<Msg> log;
  HWND a = Recorder(log);
  HWND b = Recorder(log);
  PostMessage(a, WM_USER, 1, 0);
  PostMessage(b, WM_USER, 2, 0);
  DestroyWindow(a);
  EXPECT_EQ(ProcessPostedMessages(), 1u);
  EXPECT_EQ(log, (std::vector<Msg>{{b, WM_USER, 2, 0}}));
}

TEST_F(Messages, WindowDestroyedByAnEarlierMessageGetsNoMore) {
  std::vector<Msg> log;
  HWND victim = Recorder(log);
  HWND killer = RegisterWindow("k", "T", [&](HWND, uint16_t, WPARAM, LPARAM) {
    DestroyWindow(victim);
    return 0;
  });
  PostMessage(killer, WM_CLOSE, 0, 0);
  PostMessage(victim, WM_USER, 0, 0);
  // The victim's message was already queued when the killer ran; it is dropped undelivered, and
  // the count leaves it out.
  EXPECT_EQ(ProcessPostedMessages(), 1u);
  EXPECT_TRUE(log.empty());
}

TEST_F(Messages, SelfPostingHandlerDoesNotHangThePump) {
  int calls = 0;
  HWND self = 0;
  self = RegisterWindow("loop", "T", [&](HWND h, uint16_t m, WPARAM w, LPARAM l) {
    ++calls;
    PostMessage(h, m, static_cast<WPARAM>(w + 1), l);
    return 0;
  });
  PostMessage(self, WM_USER, 0, 0);
  // One call delivers what was queued when it began; the message posted by the handler waits for
  // the next call. A pump that ran until empty would never return here.
  EXPECT_EQ(ProcessPostedMessages(), 1u);
  EXPECT_EQ(ProcessPostedMessages(), 1u);
  EXPECT_EQ(calls, 2);
}

TEST_F(Messages, NestedPumpKeepsTheOrder) {
  std::vector<WPARAM> order;
  HWND w = RegisterWindow("nested", "T", [&](HWND, uint16_t, WPARAM wp, LPARAM) {
    order.push_back(wp);
    if (wp == 1) ProcessPostedMessages();  // a modal loop inside a handler
    return 0;
  });
  for (WPARAM i = 1; i <= 4; ++i) PostMessage(w, WM_USER, i, 0);
  // Were the outer pump to set aside all four messages first, the nested call would find none and
  // the outer count would be 4.
  EXPECT_EQ(ProcessPostedMessages(), 1u);  // the nested call delivered 2 to 4
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3, 4}));
}

TEST_F(Messages, HandlerMaySendAndRegister) {
  std::vector<Msg> log;
  HWND inner = Recorder(log, 7);
  // The handler registers, sends and destroys while a send is under way, so a bus holding a plain
  // mutex during the call would deadlock. The answer is 7 + 1.
  HWND outer = RegisterWindow("outer", "T", [&](HWND, uint16_t, WPARAM, LPARAM) {
    HWND extra = RegisterWindow("extra", "T", [](HWND, uint16_t, WPARAM, LPARAM) { return 1; });
    LRESULT r = SendMessage(inner, WM_USER, 0, 0) + SendMessage(extra, WM_USER, 0, 0);
    DestroyWindow(extra);
    return r;
  });
  EXPECT_EQ(SendMessage(outer, WM_USER, 0, 0), 8);
}

TEST_F(Messages, WindowObjectUnregistersItself) {
  HWND h;
  {
    Window w("obj", "T", [](HWND, uint16_t, WPARAM, LPARAM) { return 5; });
    h = w.Handle();
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 5);
  }
  EXPECT_FALSE(IsWindow(h));

  // Destroyed on the bus it was registered with, even after a switch.
  auto first = CurrentMessageBus();
  {
    Window w("obj", "T", [](HWND, uint16_t, WPARAM, LPARAM) { return 5; });
    h = w.Handle();
    SetMessageBus(MakeLocalMessageBus());
  }
  // first keeps the old bus alive past the switch and is asked directly, as the free IsWindow
  // would ask the new one.
  EXPECT_FALSE(first->IsWindow(h));
}

TEST_F(Messages, PostsFromOtherThreadsKeepTheirOrder) {
  std::vector<std::pair<WPARAM, LPARAM>> got;
  HWND w = RegisterWindow("mt", "T", [&](HWND, uint16_t, WPARAM t, LPARAM i) {
    got.emplace_back(t, i);
    return 0;
  });
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  for (WPARAM t = 0; t < 4; ++t) {
    threads.emplace_back([w, t] {
      for (LPARAM i = 0; i < kPerThread; ++i) ASSERT_TRUE(PostMessage(w, WM_USER, t, i));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ProcessPostedMessages(), 4u * kPerThread);
  // Threads may interleave freely; what must hold is that the numbers of one thread come as 0, 1,
  // 2 and so on. next holds the number due for each.
  LPARAM next[4] = {0, 0, 0, 0};
  for (auto [t, i] : got) {
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
}

TEST_F(Messages, PostingWhileTheWindowIsDestroyed) {
  std::atomic<int> delivered{0};
  HWND w = RegisterWindow("gone", "T", [&](HWND, uint16_t, WPARAM, LPARAM) {
    ++delivered;
    return 0;
  });
  std::atomic<bool> refused{false};
  std::thread poster([&] {
    for (int i = 0; i < 100000 && !refused; ++i) {
      if (!PostMessage(w, WM_USER, 0, i)) refused = true;
    }
  });
  // Pumps until a first delivery, so that posting has begun before the window is destroyed.
  while (ProcessPostedMessages() == 0 && !refused) {
  }
  DestroyWindow(w);
  poster.join();
  const int before = delivered;
  // After the join no post can still come in, so a message found here would be one that outlived
  // its window.
  EXPECT_EQ(ProcessPostedMessages(), 0u);
  EXPECT_EQ(delivered, before);
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
}

}  // namespace

/*
 * Checks that waiting for a program keeps the form disabled while messages go on being processed,
 * and that the form is enabled again even when a message handler throws. Recorder supplies hooks
 * that write their calls into one event list, so the tests can compare the order of calls. A start
 * that fails must return its code without touching the form.
 */
#include "core/helpers/RunAndWait.h"

#include "platform/win16/Messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace kelvo;

struct Recorder {
  std::vector<std::string> events;
  int pumps = 0;
  RunAndWaitHooks Hooks() {
    RunAndWaitHooks h;
    h.processMessages = [this] {
      ++pumps;
      // The number of pumps depends on timing, so a run of them becomes one entry; the counter
      // keeps the true number.
      if (events.empty() || events.back() != "pump") events.push_back("pump");
    };
    h.setFormEnabled = [this](bool on) { events.push_back(on ? "enable" : "disable"); };
    h.focusForm = [this] { events.push_back("focus"); };
    h.pollInterval = std::chrono::milliseconds(1);
    return h;
  }
};

TEST(RunAndWait, DisablesTheFormUntilTheProgramEnds) {
  Recorder r;
  EXPECT_EQ(RunAndWait({"sleep", "0.2"}, r.Hooks()), 0);
  // The second pump follows focus, so messages are processed once more after the form is enabled.
  EXPECT_EQ(r.events, (std::vector<std::string>{"disable", "pump", "enable", "focus", "pump"}));
  EXPECT_GE(r.pumps, 3) << "the loop kept processing messages while waiting";
}

TEST(RunAndWait, FailedStartReturnsTheCodeAndLeavesTheForm) {
  Recorder r;
  EXPECT_EQ(RunAndWait({"/kelvo/no/such/dir/QAV97"}, r.Hooks()), 3);
  EXPECT_EQ(RunAndWait({"kelvo-no-such-program", "RA", "R0000001"}, r.Hooks()), 2);
  EXPECT_EQ(RunAndWait({}, r.Hooks()), 2);
  EXPECT_TRUE(r.events.empty());
}

TEST(RunAndWait, WithoutHooksItPumpsThePostedMessages) {
  win16::SetMessageBus(win16::MakeLocalMessageBus());
  int got = 0;
  win16::Window w("Ziel", "QUELM", [&](win16::HWND, uint16_t, win16::WPARAM, win16::LPARAM) {
    ++got;
    return 0;
  });
  ASSERT_TRUE(win16::PostMessage(w.Handle(), win16::WM_USER, 0, 0));
  EXPECT_EQ(RunAndWait({"/bin/true"}, RunAndWaitHooks{}), 0);
  EXPECT_EQ(got, 1);
  win16::SetMessageBus(nullptr);
}

TEST(RunAndWait, ThrowingHandlerLeavesTheFormEnabled) {
  Recorder r;
  RunAndWaitHooks h = r.Hooks();
  h.processMessages = [] { throw std::runtime_error("Fehler im Handler"); };
  EXPECT_THROW(RunAndWait({"sleep", "0.1"}, h), std::runtime_error);
  EXPECT_EQ(r.events, (std::vector<std::string>{"disable", "enable"}));
}

}  // namespace

// QUELM as a real program in a private session, driven from this test as a
// second program of the suite would drive it.
#include "components/textserver/TextServer.h"
#include "platform/suitelink/SuiteLink.h"
#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Process.h"
#include "platform/win16/Session.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Msg = std::tuple<win16::HWND, uint16_t, win16::WPARAM, win16::LPARAM>;

class QuelmEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    ASSERT_EQ(::mkdir((root_ + "/session").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root_ + "/prog").c_str(), 0700), 0);
    fs::create_symlink(MELDROS_EXE, root_ + "/prog/MELDROS");
    ::setenv("KELVO_SESSION_DIR", (root_ + "/session").c_str(), 1);
    ::setenv("KELVO_PROGDIR", (root_ + "/prog").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string error;
    ASSERT_TRUE(win16::JoinSession("CLIENT", &error)) << error;
    auto record = [this](win16::HWND h, uint16_t m, win16::WPARAM w, win16::LPARAM l) -> win16::LRESULT {
      got_.emplace_back(h, m, w, l);
      return 0;
    };
    a_ = std::make_unique<win16::Window>("Kunde A", "CLIENT", record);
    b_ = std::make_unique<win16::Window>("Kunde B", "CLIENT", record);
  }

  void TearDown() override {
    // Whatever still runs of the programs this test started ends now.
    for (const win16::TaskInfo& t : win16::CurrentMessageBus()->Tasks())
      if (t.pid != ::getpid() && t.pid > 0) ::kill(t.pid, SIGKILL);
    a_.reset();
    b_.reset();
    win16::LeaveSession();
    ::unsetenv("KELVO_SESSION_DIR");
    ::unsetenv("KELVO_PROGDIR");
  }

  // Pumps until pred holds or ms milliseconds have passed.
  bool WaitFor(const std::function<bool()>& pred, int ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      win16::WaitMessage(20);
      win16::ProcessMessages();
    }
    return true;
  }

  win16::HWND Start(const char* exe) {
    instance_ = win16::StartProgram({exe}, win16::SW_HIDE);
    EXPECT_GT(instance_, 32);
    win16::HWND w = 0;
    EXPECT_TRUE(WaitFor([&] {
      suitelink::FindOrStartMasterData(w, false);
      return w != 0;
    }));
    return w;
  }

  bool Runs() { return win16::GetModuleUsage(instance_) > 0; }
  bool ModuleRuns(const char* module) {
    for (const win16::TaskInfo& t : win16::CurrentMessageBus()->Tasks())
      if (::strcasecmp(t.module.c_str(), module) == 0) return true;
    return false;
  }
  bool Got(const Msg& m) {
    for (const Msg& g : got_)
      if (g == m) return true;
    return false;
  }

  testsupport::TempDir tmp_{"quelm_e2e"};  // removed with the fixture
  std::string root_;
  std::unique_ptr<win16::Window> a_, b_;
  std::vector<Msg> got_;
  win16::HINSTANCE instance_ = 0;
};

TEST_F(QuelmEndToEnd, FoundByModuleAndCaptionStartsTheTextServerAndEndsOnShutdown) {
  win16::HWND q = Start(QUELM_EXE);
  ASSERT_NE(q, 0);
  EXPECT_EQ(win16::GetWindowModuleName(q), "QUELM");
  EXPECT_NE(win16::GetWindowText(q).find("Stammdaten"), std::string::npos);
  EXPECT_TRUE(WaitFor([&] { return ModuleRuns("MELDROS"); }));
  ASSERT_TRUE(win16::PostMessage(q, 3024, 0, 0));
  EXPECT_TRUE(WaitFor([&] { return !Runs(); }));
  // Told of the end, the text-control server goes too.
  EXPECT_TRUE(WaitFor([&] { return !ModuleRuns("MELDROS"); }));
}

TEST_F(QuelmEndToEnd, AnEndSignalStillRunsTheExitProcedures) {
  win16::HWND q = Start(QUELM_EXE);
  ASSERT_NE(q, 0);
  EXPECT_TRUE(WaitFor([&] { return ModuleRuns("MELDROS"); }));
  int pid = 0;
  for (const win16::TaskInfo& t : win16::CurrentMessageBus()->Tasks())
    if (t.module == "QUELM") pid = t.pid;
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return !Runs(); }));
  EXPECT_TRUE(WaitFor([&] { return !ModuleRuns("MELDROS"); }));
}

TEST_F(QuelmEndToEnd, FormRequestsWithoutTheirFormGetTheZeroReplyAndSentRequestsTheirResult) {
  win16::HWND q = Start(QUELM_EXE);
  ASSERT_NE(q, 0);
  const win16::HWND a = a_->Handle();
  // (3035, 3037 - 3039, 3044 - 3048 and 3051 have their forms: they open and
  // answer when they hide.)
  for (uint16_t n : {3050, 3110}) ASSERT_TRUE(win16::PostMessage(q, n, a, 0));
  EXPECT_TRUE(WaitFor([&] { return got_.size() >= 2; }));
  for (uint16_t n : {3050, 3110}) EXPECT_TRUE(Got({a, 3025, 0, n})) << n;

  // A sent request with its record behind a far pointer.
  win16::HGLOBAL rec = win16::GlobalAlloc(win16::GMEM_DDESHARE, 608);
  auto r = win16::TrySendMessage(q, 3075, 0, static_cast<win16::LPARAM>(win16::MakeFarPointer(rec, 0)), 30000);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 0);  // no data service yet: nothing found
  win16::GlobalFree(rec);

  // (A program without a window asking for a position now gets the form;
  // the hand-over file of an unserved choice: DispatchTest.)
  win16::PostMessage(q, 3024, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !Runs(); }));
}

TEST_F(QuelmEndToEnd, GarbageParametersNeverCrashTheService) {
  win16::HWND q = Start(QUELM_EXE);
  ASSERT_NE(q, 0);
  std::mt19937 rng(20261227);
  win16::HGLOBAL mine = win16::GlobalAlloc(win16::GMEM_DDESHARE, 50);
  for (uint16_t n = 3026; n <= 3120; ++n) {
    if (n == 3106) continue;  // frees the block in its LParam, whoever owns it
    // The account form is modal and stays open until a user closes it (and
    // 3024 is refused meanwhile); its parameters are covered by its tests.
    if (n == 3054 || n == 3064) continue;
    // So is the supplier form.
    if (n == 3056) continue;
    for (int i = 0; i < 6; ++i) {
      const uint32_t l = i == 0 ? 1u : i == 1 ? 0xFFFFFFFFu : i == 2 ? win16::MakeFarPointer(mine, 45) : rng();
      const auto w = static_cast<win16::WPARAM>(i < 3 ? 0 : rng() & 0xFFFF);
      if (n >= 3075 && n <= 3096)
        win16::TrySendMessage(q, n, w, static_cast<win16::LPARAM>(l), 5000);
      else
        win16::PostMessage(q, n, w, static_cast<win16::LPARAM>(l));
    }
  }
  auto alive = win16::TrySendMessage(q, 3083, 0, 0, 30000);
  ASSERT_TRUE(alive.has_value());
  EXPECT_TRUE(Runs());
  EXPECT_EQ(win16::GlobalSize(mine), 50u);
  // A form request among the garbage may have left its form showing, which
  // rightly refuses 3024: the end signal ends the program in any case.
  int pid = 0;
  for (const win16::TaskInfo& t : win16::CurrentMessageBus()->Tasks())
    if (t.module == "QUELM") pid = t.pid;
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return !Runs(); }));
}

TEST_F(QuelmEndToEnd, ShutdownIsRefusedWhileAFormShowsAndAnotherCallerTakesTheFormOver) {
  win16::HWND q = Start(STUBFORMS_EXE);
  ASSERT_NE(q, 0);
  const win16::HWND a = a_->Handle(), b = b_->Handle();
  auto showing = [&] { return win16::TrySendMessage(q, 3075, 0, 0, 30000); };
  EXPECT_EQ(showing().value_or(-1), 2);
  // The forms' boxes, dialogs and printers are the Qt ones from the start.
  EXPECT_EQ(win16::TrySendMessage(q, 3076, 0, 0, 30000).value_or(-1), 1);
  win16::PostMessage(q, 3035, a, 0);
  EXPECT_TRUE(WaitFor([&] { return showing().value_or(-1) == 1; }));

  win16::PostMessage(q, 3024, 0, 0);
  EXPECT_EQ(showing().value_or(-1), 1);  // answered after the 3024: still running
  EXPECT_TRUE(Runs());

  win16::PostMessage(q, 3035, b, 0);
  EXPECT_TRUE(WaitFor([&] { return Got({a, 3025, 0, 0x00010000}); }));

  win16::PostMessage(q, 3115, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return Got({b, 3025, 0, 3035}); }));
  EXPECT_FALSE(Got({a, 3025, 0, 3035}));
  win16::PostMessage(q, 3024, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !Runs(); }));
}

// QUELM's own end: its usage, and a second one in the same session.
struct Ended {
  int rc = -1;
  std::string out;  // stdout and stderr
};
Ended RunToEnd(std::vector<std::string> args, char** envp = environ) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Ended e;
  int fds[2];
  if (pipe(fds) != 0) return e;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) e.out.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    e.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(fds[0]);
  return e;
}

TEST_F(QuelmEndToEnd, HelpPrintsTheUsageAndEndsWithoutJoiningTheSession) {
  for (const char* option : {"--help", "-h", "/?"}) {
    const Ended e = RunToEnd({QUELM_EXE, option});
    EXPECT_EQ(e.rc, 0) << option;
    EXPECT_NE(e.out.find("Aufruf: QUELM [/M] [NAME.INI]"), std::string::npos) << e.out;
  }
  EXPECT_FALSE(ModuleRuns("QUELM"));
  EXPECT_FALSE(ModuleRuns("MELDROS"));
}

TEST_F(QuelmEndToEnd, WithoutAScreenItSaysSoAndHowToStartItHidden) {
  // This process's environment without the screen variables.
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
        entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
      kept.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : kept) envp.push_back(e.data());
  envp.push_back(nullptr);
  const Ended e = RunToEnd({QUELM_EXE, "/M"}, envp.data());
  EXPECT_EQ(e.rc, 1);
  EXPECT_NE(e.out.find("kein Bildschirm"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("QT_QPA_PLATFORM=offscreen QUELM"), std::string::npos) << e.out;
  EXPECT_FALSE(ModuleRuns("QUELM"));
}

TEST_F(QuelmEndToEnd, ASecondQuelmInTheSessionSaysSoAndEnds) {
  win16::HWND q = Start(QUELM_EXE);
  ASSERT_NE(q, 0);
  const Ended second = RunToEnd({QUELM_EXE, "/M"});
  EXPECT_EQ(second.rc, 1);
  EXPECT_NE(second.out.find("QUELM läuft schon in dieser Sitzung"), std::string::npos) << second.out;
  // The first one still serves, and it is the only one.
  int quelms = 0;
  for (const win16::TaskInfo& t : win16::CurrentMessageBus()->Tasks()) quelms += t.module == "QUELM";
  EXPECT_EQ(quelms, 1);
  EXPECT_TRUE(win16::TrySendMessage(q, 3083, 0, 0, 30000).has_value());
  win16::PostMessage(q, 3024, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !Runs(); }));
  EXPECT_TRUE(WaitFor([&] { return !ModuleRuns("MELDROS"); }));
}

TEST_F(QuelmEndToEnd, OfTwoQuelmsStartedAtOnceExactlyOneStays) {
  pid_t pids[2] = {0, 0};
  for (pid_t& p : pids) {
    char* argv[] = {const_cast<char*>(QUELM_EXE), nullptr};
    ASSERT_EQ(posix_spawn(&p, QUELM_EXE, nullptr, nullptr, argv, environ), 0);
  }
  // One ends by itself with 1; the other serves until it is told to end.
  int ended = -1, status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ended < 0 && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 2 && ended < 0; ++i)
      if (waitpid(pids[i], &status, WNOHANG) == pids[i]) ended = i;
    if (ended < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(ended, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  win16::HWND q = 0;
  EXPECT_TRUE(WaitFor([&] {
    suitelink::FindOrStartMasterData(q, false);
    return q != 0;
  }));
  win16::PostMessage(q, 3024, 0, 0);
  const pid_t other = pids[1 - ended];
  EXPECT_TRUE(WaitFor([&] { return waitpid(other, &status, WNOHANG) == other; }));
  EXPECT_TRUE(WaitFor([&] { return !ModuleRuns("MELDROS"); }));
}

}  // namespace

/*
 * Checks that windows are found by caption and owning module, and that exit procedures and the
 * start of the text server act on what is found. Each test opens windows of its own, which note in
 * a shared list the handles that got a watched message. The search result, the message box text or
 * that list is then compared with what the windows present should lead to.
 */
#include "Fixture.h"

#include "components/textserver/TextServer.h"
#include "core/service/ExitProcs.h"
#include "core/service/SuiteLink.h"
#include "platform/suitelink/SuiteLink.h"

namespace {

class LinkTest : public svctest::ServiceFixture {
 protected:
  // The window answers 0 to everything and logs its handle only for message WATCH. The handle
  // stays good as long as windows_ owns the window.
  win16::HWND Add(const char* caption, const char* module, uint16_t watch) {
    windows_.push_back(std::make_unique<win16::Window>(
        caption, module, [this, watch](win16::HWND h, uint16_t m, win16::WPARAM, win16::LPARAM) {
          if (m == watch) hits_.push_back(h);
          return win16::LRESULT{0};
        }));
    return windows_.back()->Handle();
  }
  std::vector<std::unique_ptr<win16::Window>> windows_;
  std::vector<win16::HWND> hits_;
};

TEST_F(LinkTest, FindsTheFirstStammdatenWindowOfTheQuelmTask) {
  // Starts at 1 so that the 0 expected below proves the search wrote its result.
  win16::HWND w = 1;
  suitelink::FindOrStartMasterData(w, false);
  EXPECT_EQ(w, 0);
  // The right caption under the wrong module, then the right module without the word in its
  // caption: neither may match.
  Add("Stammdaten", "OTHER", 3024);
  Add("tarvo Hilfe", "quelm", 3024);
  win16::HWND target = Add("tarvo Stammdaten", "quelm", 3024);
  Add("Stammdaten 2", "QUELM", 3024);
  suitelink::FindOrStartMasterData(w, false);
  EXPECT_EQ(w, target);
}

TEST_F(LinkTest, ExitProceduresPostShutdownAndEndTheServerLastInstalledFirst) {
  win16::HWND quelm = Add("tarvo Stammdaten", "QUELM", 3024);
  // One character more than the server's caption, so it must get nothing.
  Add("KELVO-TX-Server2", "MELDROS", 6773);
  win16::HWND server = Add("KELVO-TX-Server", "MELDROS", 6773);
  std::vector<int> order;
  kelvo::AddExitProc([&] { order.push_back(1); });
  kelvo::AddExitProc([] { kelvo::NotifyTextServerOnExit(0); });
  kelvo::InitSuiteLinkUnit();
  kelvo::AddExitProc([&] {
    order.push_back(2);
    throw std::runtime_error("egal");
  });
  kelvo::RunExitProcs();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  Received();
  EXPECT_EQ(hits_, (std::vector<win16::HWND>{quelm, server}));
  kelvo::RunExitProcs();  // each runs once
  EXPECT_EQ(order.size(), 2u);
}

// The first parameter ending in .ini, in either case, is passed on; a bare name gets the program
// directory in front.
TEST_F(LinkTest, TextServerCommandLine) {
  struct Case {
    std::vector<std::string> params;
    std::vector<std::string> tail;
  } cases[] = {
      {{"/M", "D:\\KELVO\\TARVO.INI"}, {"D:\\KELVO\\TARVO.INI"}},
      {{"tarvo.ini"}, {prog_ + "/tarvo.ini"}},
      {{"/M"}, {}},
      {{}, {}},
      {{"x.txt", "/srv/k/A.INI", "b.ini"}, {"/srv/k/A.INI"}},
  };
  for (const Case& c : cases) {
    kelvo::SetProgramParams(c.params);
    std::vector<std::string> want{prog_ + "/MELDROS"};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(kelvo::TextServerCommandLine(), want);
  }
}

TEST_F(LinkTest, AServerThatRunsIsNotStartedAgainAndAMissingOneIsReported) {
  std::vector<std::string> boxes;
  kelvo::SetTextServerMessageBox([&](const std::string& cap, const std::string& text) { boxes.push_back(cap + "|" + text); });
  Add("KELVO-TX-Server", "MELDROS", 6773);
  EXPECT_TRUE(kelvo::TextServerRunning());
  kelvo::StartTextServer();
  EXPECT_TRUE(boxes.empty());
  windows_.clear();
  EXPECT_FALSE(kelvo::TextServerRunning());
  // No MELDROS in the program directory: the box shows the command line,
  // whose program name is always followed by a blank.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, prog_ + "/MELDROS "},
      {{"/M", "kunde.ini"}, prog_ + "/MELDROS " + prog_ + "/kunde.ini"},
      {{"D:\\KELVO\\TARVO.INI"}, prog_ + "/MELDROS D:\\KELVO\\TARVO.INI"},
  };
  for (const auto& [params, line] : cases) {
    boxes.clear();
    kelvo::SetProgramParams(params);
    kelvo::StartTextServer();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "TX - Init|" + line + "\r\nkonnte nicht gestartet werden!\r\n\r\nFehlercode = 2");
  }
  // The box function refers to the local list, so it must go before the test returns.
  kelvo::SetTextServerMessageBox(nullptr);
}

}  // namespace

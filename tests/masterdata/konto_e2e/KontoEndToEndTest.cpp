// The account form the way a user works with it: a real QUELM on a virtual
// display, this test as the program that asks for the form, the keyboard
// typing into the real window.
#include "tests/support/E2e.h"

#include "core/records/Records.h"
#include "platform/charset/Charset.h"
#include "platform/xbase/Engine.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// The KONTO table below the data directory (its names as kelvosetup made them).
std::string KontoFile(const std::string& dataDir) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dataDir, ec))
    if (::strcasecmp(e.path().filename().c_str(), "KONTO.DBF") == 0) return e.path().string();
  return {};
}

// The description of the account ID/NR, read through the engine as another
// program reads it; nothing when there is none.
std::optional<std::string> Account(const std::string& file, const char* id, const char* nr) {
  try {
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(file);
    for (uint32_t r = 1; r <= w.RecCount(); ++r) {
      w.GoTo(r);
      if (w.Deleted()) continue;
      std::string n = w.GetString(w.F("NR"));
      while (!n.empty() && n.back() == ' ') n.pop_back();
      if (w.GetString(w.F("ID")) == id && n == nr) {
        std::string bez = charset::AnsiToUtf8(w.GetString(w.F("BEZ")));
        while (!bez.empty() && bez.back() == ' ') bez.pop_back();
        return bez;
      }
    }
  } catch (...) {
  }
  return std::nullopt;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 3054: Neu, number, description, Sichern; "als Standard setzen"; Zurück.
// The caller gets 3025 (0, 3054), the account is in KONTO and the standard
// account in the main INI.
TEST(KontoEndToEnd, NewAccountTypedIntoTheRealWindow) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string konto = KontoFile(e.DataDir());
  ASSERT_FALSE(konto.empty());
  ASSERT_FALSE(Account(konto, "0", "8555"));

  ASSERT_TRUE(e.PostPString(3054, e.MainIni())) << e.Error();
  const auto win = e.WaitWindow("^tarvo - Konten$");
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Key(*win, "alt+n")) << e.Error();
  ASSERT_TRUE(e.Type(*win, "8555")) << e.Error();
  ASSERT_TRUE(e.Key(*win, "Tab")) << e.Error();
  ASSERT_TRUE(e.Type(*win, "Erlöse Wartung")) << e.Error();
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/konto-e2e-new.png"));
  ASSERT_TRUE(e.Key(*win, "alt+s")) << e.Error();
  ASSERT_TRUE(e.WaitUntil([&] { return Account(konto, "0", "8555") == "Erlöse Wartung"; }, "the new account in KONTO"))
      << e.Error();

  // After the save the grid has the focus, on the new account; Shift+Tab
  // reaches "als Standard setzen".
  ASSERT_TRUE(e.Key(*win, "shift+Tab space")) << e.Error();
  ASSERT_TRUE(e.WaitUntil([&] { return ReadFile(e.MainIni()).find("StdErl\xF6sKonto=8555\r\n") != std::string::npos; },
                          "StdErlösKonto=8555 in the main INI"))
      << e.Error() << "\n" << ReadFile(e.MainIni());
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/konto-e2e-standard.png"));

  EXPECT_TRUE(e.Replies().empty()) << "no reply before the form closes";
  ASSERT_TRUE(e.Key(*win, "Escape")) << e.Error();
  const auto reply = e.WaitReply(3054);
  ASSERT_TRUE(reply) << e.Error();
  EXPECT_EQ(reply->WParam, 0);
  EXPECT_TRUE(reply->Block.empty());
  EXPECT_TRUE(e.WaitWindowGone("^tarvo - Konten$")) << e.Error();
  EXPECT_TRUE(e.QuelmRuns());
  const std::string err = e.QuelmStderr();
  EXPECT_EQ(err.find("Kontenformular"), std::string::npos) << err;
}

// 3064 with the key "2" + number: the cost accounts, positioned on that
// number; the answer carries 3064.
TEST(KontoEndToEnd, SeekKeyOfRequest3064) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  kelvo::TFormRequest r;
  r.SeekKey = "23400";
  r.IniName = e.MainIni();
  r.Caption = "Kostenkonto wählen";
  const auto bytes = r.ToBytes();
  ASSERT_TRUE(e.Post(3064, std::vector<uint8_t>(bytes.begin(), bytes.end()))) << e.Error();
  const auto win = e.WaitWindow("^Kostenkonto wählen$");
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/konto-e2e-3064.png"));
  ASSERT_TRUE(e.Key(*win, "Escape")) << e.Error();
  const auto reply = e.WaitReply(3064);
  ASSERT_TRUE(reply) << e.Error();
  EXPECT_EQ(reply->WParam, 0);
}

}  // namespace

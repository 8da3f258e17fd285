// The Jumbo form the way the suite's programs use it: a real QUELM on a
// virtual display, this test as the program that asks for a Jumbo.
#include "tests/support/E2e.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/records/Records.h"
#include "platform/charset/Charset.h"
#include "platform/xbase/Engine.h"

namespace {

namespace fs = std::filesystem;

std::string TableFile(const std::string& dataDir, const char* name) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dataDir, ec))
    if (::strcasecmp(e.path().filename().c_str(), name) == 0) return e.path().string();
  return {};
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The article numbers of the Jumbo's positions in POSNR order, read through
// the engine as another program reads them.
std::vector<std::string> Positions(const std::string& file, const std::string& nr) {
  std::vector<std::pair<double, std::string>> rows;
  xb::WorkArea w(std::make_shared<xb::Environment>());
  w.Open(file);
  for (uint32_t r = 1; r <= w.RecCount(); ++r) {
    w.GoTo(r);
    if (w.Deleted() || w.GetString(w.F("ID")) == "J" || Trim(w.GetString(w.F("JUMBONR"))) != nr) continue;
    rows.emplace_back(w.GetNumber(w.F("POSNR")), Trim(w.GetString(w.F("ARTNR"))));
  }
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> out;
  for (auto& [n, a] : rows) out.push_back(a);
  return out;
}

// 3039 with the Jumbo HK11-500-600 and position blocks: Enter hands it
// over; the caller gets the header ('J'), one block per position in POSNR
// order ('m' / 'l'), then 3025 (0, 3039) from the hide.
TEST(JumboEndToEnd, AJumboWithItsPositionsReachesTheCaller) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string file = TableFile(e.DataDir(), "JUMBO.DBF");
  ASSERT_FALSE(file.empty());
  const std::vector<std::string> positions = Positions(file, "HK11-500-600");
  ASSERT_FALSE(positions.empty());

  kelvo::TFormRequest r;
  r.SeekKey = "HK11-500-600";
  r.FormMode = 2;
  r.IniName = e.MainIni();
  auto bytes = r.ToBytes();
  ASSERT_TRUE(e.Post(3039, {bytes.begin(), bytes.end()})) << e.Error();
  const auto win = e.WaitWindow("^tarvo - Jumbostamm$");
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/jumbo-e2e.png"));
  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();

  auto header = e.WaitReply(3039);
  ASSERT_TRUE(header) << e.Error();
  kelvo::TPosUebernahme h;
  ASSERT_TRUE(h.Read(header->Block.data(), header->Block.size()));
  EXPECT_EQ(h.ID, 'J');
  EXPECT_EQ(h.MATNR, "HK11-500-600");
  for (const std::string& art : positions) {
    auto p = e.WaitReply(3039);
    ASSERT_TRUE(p) << e.Error();
    kelvo::TPosUebernahme b;
    ASSERT_TRUE(b.Read(p->Block.data(), p->Block.size())) << art;
    EXPECT_TRUE(b.ID == 'm' || b.ID == 'l') << art;
    EXPECT_EQ(b.MATNR, art);
  }
  auto closed = e.WaitReply(3039);
  ASSERT_TRUE(closed) << e.Error();
  EXPECT_EQ(closed->WParam, 0);
}

}  // namespace

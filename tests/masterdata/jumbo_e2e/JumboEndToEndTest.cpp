// The Jumbo form the way the suite's programs use it: a real QUELM on a
// virtual display, this test as the program that asks for a Jumbo.
#include "tests/support/E2e.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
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

// The quantity of the Jumbo's last position (highest POSNR).
double LastQuantity(const std::string& file, const std::string& nr) {
  double pos = -1, menge = 0;
  xb::WorkArea w(std::make_shared<xb::Environment>());
  w.Open(file);
  for (uint32_t r = 1; r <= w.RecCount(); ++r) {
    w.GoTo(r);
    if (w.Deleted() || w.GetString(w.F("ID")) == "J" || Trim(w.GetString(w.F("JUMBONR"))) != nr) continue;
    if (w.GetNumber(w.F("POSNR")) > pos) {
      pos = w.GetNumber(w.F("POSNR"));
      menge = w.GetNumber(w.F("MENGE"));
    }
  }
  return menge;
}

// The Jumbo with the fewest positions (at least three): its outline leaves
// room below the last line.
std::string SmallJumbo(const std::string& file) {
  std::map<std::string, int> count;
  xb::WorkArea w(std::make_shared<xb::Environment>());
  w.Open(file);
  for (uint32_t r = 1; r <= w.RecCount(); ++r) {
    w.GoTo(r);
    if (w.Deleted() || w.GetString(w.F("ID")) == "J") continue;
    ++count[Trim(w.GetString(w.F("JUMBONR")))];
  }
  std::string best;
  for (const auto& [nr, n] : count)
    if (n >= 3 && (best.empty() || n < count[best])) best = nr;
  return best;
}

// The visible top-level windows of the display, the root left out.
std::vector<std::string> VisibleWindows(testsupport::E2e& e) {
  std::string root, out;
  e.Run({"xdotool", "search", "--maxdepth", "0", "--name", ""}, &root, 5000);
  e.Run({"xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""}, &out, 5000);
  std::vector<std::string> ids;
  std::stringstream in(out);
  for (std::string id; std::getline(in, id);)
    if (!id.empty() && id + "\n" != root) ids.push_back(id);
  return ids;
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

// The form opens as the only window of the display, and the keyboard works
// its outline: Ctrl+End and Ctrl+Up select the last position but one, the
// popup (right button below the lines, where no line is hit) offers
// "Position löschen" for it, the box's Ja deletes just that position, and
// Enter hands over the header with the positions left.
TEST(JumboEndToEnd, KeysWorkTheOutlineOfTheOnlyWindow) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string file = TableFile(e.DataDir(), "JUMBO.DBF");
  ASSERT_FALSE(file.empty());
  const std::string nr = SmallJumbo(file);
  ASSERT_FALSE(nr.empty());
  const std::vector<std::string> before = Positions(file, nr);
  ASSERT_GE(before.size(), 3u);
  ASSERT_LE(before.size(), 5u) << "the outline must leave room below its lines";

  kelvo::TFormRequest r;
  r.SeekKey = nr;
  r.FormMode = 2;
  r.IniName = e.MainIni();
  auto bytes = r.ToBytes();
  ASSERT_TRUE(e.Post(3039, {bytes.begin(), bytes.end()})) << e.Error();
  const auto win = e.WaitWindow("^tarvo - Jumbostamm$");
  ASSERT_TRUE(win) << e.Error();
  // Nothing else shows up with the form (a window that never paints and
  // takes the keys away from it).
  ASSERT_TRUE(e.WaitUntil([&] { return e.WindowTitle(*win).has_value(); }, "the form's title"));
  EXPECT_EQ(VisibleWindows(e), std::vector<std::string>{*win});

  ASSERT_TRUE(e.Key(*win, "ctrl+End ctrl+Up")) << e.Error();
  // The right button below the last line (the outline's lower part) opens
  // the popup for the position the keys selected.
  std::string out;
  ASSERT_EQ(e.Run({"xdotool", "mousemove", "--window", *win, "300", "538", "click", "3", "mousemove", "0", "0"}, &out), 0);
  std::string menu;
  ASSERT_TRUE(e.WaitUntil(
      [&] {
        for (const std::string& id : VisibleWindows(e))
          if (id != *win) menu = id;
        return !menu.empty();
      },
      "the outline's popup"));
  // Up from no entry goes to the last one: "Position löschen".
  ASSERT_EQ(e.Run({"xdotool", "key", "--delay", "40", "Up", "Return"}, &out), 0);
  std::string box;
  ASSERT_TRUE(e.WaitUntil(
      [&] {
        box.clear();
        for (const std::string& id : VisibleWindows(e))
          if (id != *win && id != menu) box = id;
        return !box.empty();
      },
      "the question whether to delete the position"));
  ASSERT_TRUE(e.Key(box, "Return")) << e.Error();  // Ja

  std::vector<std::string> expected = before;
  expected.erase(expected.end() - 2);
  ASSERT_TRUE(e.WaitUntil([&] { return Positions(file, nr) == expected; }, "the position deleted"))
      << "deleted " << before[before.size() - 2];

  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
  auto header = e.WaitReply(3039);
  ASSERT_TRUE(header) << e.Error();
  kelvo::TPosUebernahme h;
  ASSERT_TRUE(h.Read(header->Block.data(), header->Block.size()));
  EXPECT_EQ(h.ID, 'J');
  EXPECT_EQ(h.MATNR, nr);
  for (const std::string& art : expected) {
    auto p = e.WaitReply(3039);
    ASSERT_TRUE(p) << e.Error();
    kelvo::TPosUebernahme b;
    ASSERT_TRUE(b.Read(p->Block.data(), p->Block.size())) << art;
    EXPECT_EQ(b.MATNR, art);
  }
  auto closed = e.WaitReply(3039);
  ASSERT_TRUE(closed) << e.Error();
  EXPECT_EQ(closed->WParam, 0);
}

// A Jumbo composed in the real window: the popup's "Material anhängen"
// opens the material form in QUELM itself, Enter there takes the material
// with the quantity typed into the quantity box, the new position is
// appended; closing the material form gives the Jumbo form back, and Enter
// hands over the Jumbo with the new position last.
TEST(JumboEndToEnd, AMaterialPickedInTheRealWindowIsAppended) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  const std::string file = TableFile(e.DataDir(), "JUMBO.DBF");
  ASSERT_FALSE(file.empty());
  const std::string nr = SmallJumbo(file);
  ASSERT_FALSE(nr.empty());
  const std::vector<std::string> before = Positions(file, nr);
  ASSERT_GE(before.size(), 3u);
  ASSERT_LE(before.size(), 5u) << "the outline must leave room below its lines";

  kelvo::TFormRequest r;
  r.SeekKey = nr;
  r.FormMode = 2;
  r.IniName = e.MainIni();
  auto bytes = r.ToBytes();
  ASSERT_TRUE(e.Post(3039, {bytes.begin(), bytes.end()})) << e.Error();
  const auto win = e.WaitWindow("^tarvo - Jumbostamm$");
  ASSERT_TRUE(win) << e.Error();
  ASSERT_TRUE(e.Key(*win, "ctrl+Home")) << e.Error();  // the header line: append
  std::string out;
  ASSERT_EQ(e.Run({"xdotool", "mousemove", "--window", *win, "300", "538", "click", "3", "mousemove", "0", "0"}, &out), 0);
  ASSERT_TRUE(e.WaitUntil([&] { return VisibleWindows(e).size() == 2; }, "the outline's popup"));
  ASSERT_EQ(e.Run({"xdotool", "key", "--delay", "40", "Down", "Return"}, &out), 0);  // "Material anhängen"
  const auto mat = e.WaitWindow("^Material.*bernahme in Jumbo " + nr);
  ASSERT_TRUE(mat) << e.Error();
  ASSERT_TRUE(e.Key(*mat, "Return")) << e.Error();
  std::string box;
  ASSERT_TRUE(e.WaitUntil(
      [&] {
        box.clear();
        for (const std::string& id : VisibleWindows(e))
          if (id != *win && id != *mat) box = id;
        return !box.empty();
      },
      "the quantity box"));
  ASSERT_TRUE(e.Key(box, "ctrl+a") && e.Type(box, "2") && e.Key(box, "Return")) << e.Error();
  std::vector<std::string> now;
  ASSERT_TRUE(e.WaitUntil(
      [&] {
        now = Positions(file, nr);
        return now.size() == before.size() + 1;
      },
      "the new position"));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin()));
  EXPECT_EQ(LastQuantity(file, nr), 2.0);
  ASSERT_TRUE(e.Key(*mat, "Escape")) << e.Error();
  ASSERT_TRUE(e.WaitWindowGone("^Material.*bernahme in Jumbo ")) << e.Error();

  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
  auto header = e.WaitReply(3039);
  ASSERT_TRUE(header) << e.Error();
  for (const std::string& art : now) {
    auto p = e.WaitReply(3039);
    ASSERT_TRUE(p) << e.Error();
    kelvo::TPosUebernahme b;
    ASSERT_TRUE(b.Read(p->Block.data(), p->Block.size())) << art;
    EXPECT_EQ(b.MATNR, art);
  }
  auto closed = e.WaitReply(3039);
  ASSERT_TRUE(closed) << e.Error();
  EXPECT_EQ(closed->WParam, 0);
}

}  // namespace

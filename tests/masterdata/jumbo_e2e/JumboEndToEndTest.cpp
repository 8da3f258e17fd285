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

#include <QColor>
#include <QImage>

#include <optional>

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

// The IDs of the Jumbo's positions in POSNR order ("M", "L").
std::vector<std::string> PositionIds(const std::string& file, const std::string& nr) {
  std::vector<std::pair<double, std::string>> rows;
  xb::WorkArea w(std::make_shared<xb::Environment>());
  w.Open(file);
  for (uint32_t r = 1; r <= w.RecCount(); ++r) {
    w.GoTo(r);
    if (w.Deleted() || w.GetString(w.F("ID")) == "J" || Trim(w.GetString(w.F("JUMBONR"))) != nr) continue;
    rows.emplace_back(w.GetNumber(w.F("POSNR")), Trim(w.GetString(w.F("ID"))));
  }
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> out;
  for (auto& [n, id] : rows) out.push_back(id);
  return out;
}

// A band of rows with many pixels of the selection colour: a selected line
// of the grid or of the outline (window pixels). The selection colour is the
// saturated colour that covers most of the image (the grid's current row is
// always selected).
struct Band {
  int top = 0, bottom = 0, left = 0, right = 0;
  int Height() const { return bottom - top + 1; }
};

std::vector<Band> SelectionBands(const QImage& img) {
  std::map<QRgb, int> count;
  auto saturated = [](QRgb p) {
    const QColor c(p);
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) >= 60;
  };
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (saturated(img.pixel(x, y))) ++count[img.pixel(x, y)];
  if (count.empty()) return {};
  const QRgb sel = std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  std::vector<Band> bands;
  std::optional<Band> open;
  auto close = [&] {
    if (open && open->Height() >= 6) bands.push_back(*open);
    open.reset();
  };
  for (int y = 0; y < img.height(); ++y) {
    int n = 0, left = img.width(), right = -1;
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixel(x, y) != sel) continue;
      ++n;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (n < 40) {
      close();
      continue;
    }
    if (!open) open = Band{y, y, left, right};
    open->bottom = y;
    open->left = std::min(open->left, left);
    open->right = std::max(open->right, right);
  }
  close();
  return bands;
}

// The bands of IMG that B has not (at the same top).
std::vector<Band> NewBands(const std::vector<Band>& img, const std::vector<Band>& other) {
  std::vector<Band> out;
  for (const Band& b : img)
    if (std::none_of(other.begin(), other.end(), [&](const Band& o) { return o.top == b.top; })) out.push_back(b);
  return out;
}

// Where the outline's lines are in the window: the selection band of its
// first line (Ctrl+Home) and of its second (Ctrl+Down), each waited for as
// the one band that changed. Line k then lies at first.top + (k - 1) * h.
struct OutlineGeometry {
  Band first;
  int itemHeight = 0;
  int X() const { return first.left + 20; }
  int Y(int item) const { return first.top + (item - 1) * itemHeight + itemHeight / 2; }
};

std::optional<OutlineGeometry> FindOutline(testsupport::E2e& e, const std::string& win) {
  const std::string png = e.Root() + "/outline.png";
  auto bands = [&] {
    QImage img;
    if (e.Screenshot(win, png)) img.load(QString::fromStdString(png));
    return SelectionBands(img);
  };
  if (!e.Key(win, "ctrl+End")) return std::nullopt;
  std::vector<Band> last;
  if (!e.WaitUntil([&] { return !(last = bands()).empty(); }, "a selected line")) return std::nullopt;
  if (!e.Key(win, "ctrl+Home")) return std::nullopt;
  std::vector<Band> home;
  if (!e.WaitUntil([&] { return NewBands(home = bands(), last).size() == 1; }, "the header line selected"))
    return std::nullopt;
  if (!e.Key(win, "ctrl+Down")) return std::nullopt;
  std::vector<Band> second;
  if (!e.WaitUntil([&] { return NewBands(second = bands(), home).size() == 1; }, "the first position selected"))
    return std::nullopt;
  OutlineGeometry g;
  g.first = NewBands(home, second)[0];
  g.itemHeight = NewBands(second, home)[0].top - g.first.top;
  if (g.itemHeight < 10 || g.itemHeight > 40) {
    std::string why = "outline lines of a sensible height, not " + std::to_string(g.itemHeight) + " from";
    for (const auto* list : {&home, &second})
      for (const Band& b : *list)
        why += " " + std::to_string(b.top) + "-" + std::to_string(b.bottom) + "/" + std::to_string(b.left) + "-" +
               std::to_string(b.right);
    e.WaitUntil([] { return false; }, why, 1);
    return std::nullopt;
  }
  return g;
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

// A window shown besides the KNOWN ones (a popup, a box, a hint), waited for;
// FOUND is its id.
bool WaitOtherWindow(testsupport::E2e& e, const std::vector<std::string>& known, const std::string& what,
                     std::string* found) {
  return e.WaitUntil(
      [&] {
        found->clear();
        for (const std::string& id : VisibleWindows(e))
          if (std::find(known.begin(), known.end(), id) == known.end()) *found = id;
        return !found->empty();
      },
      what);
}

// The small Jumbo the composing tests work on (SmallJumbo), with at most
// MOST positions so that the outline leaves room below its lines.
struct SmallJumboCase {
  std::string file, nr;
  std::vector<std::string> before;
};

void FindSmallJumbo(testsupport::E2e& e, std::size_t most, const char* room, SmallJumboCase* j) {
  j->file = TableFile(e.DataDir(), "JUMBO.DBF");
  ASSERT_FALSE(j->file.empty());
  j->nr = SmallJumbo(j->file);
  ASSERT_FALSE(j->nr.empty());
  j->before = Positions(j->file, j->nr);
  ASSERT_GE(j->before.size(), 3u);
  ASSERT_LE(j->before.size(), most) << room;
}

// 3039 for the Jumbo SEEK as a program posts it; WIN is the form's window.
void OpenJumboForm(testsupport::E2e& e, const std::string& seek, std::optional<std::string>* win) {
  kelvo::TFormRequest r;
  r.SeekKey = seek;
  r.FormMode = 2;
  r.IniName = e.MainIni();
  auto bytes = r.ToBytes();
  ASSERT_TRUE(e.Post(3039, {bytes.begin(), bytes.end()})) << e.Error();
  *win = e.WaitWindow("^tarvo - Jumbostamm$");
  ASSERT_TRUE(*win) << e.Error();
}

// The outline's geometry, the pointer moved away first (no hint in the way).
void MeasureOutline(testsupport::E2e& e, const std::string& win, std::optional<OutlineGeometry>* outline) {
  std::string out;
  ASSERT_EQ(e.Run({"xdotool", "mousemove", "0", "0"}, &out), 0);
  *outline = FindOutline(e, win);
  ASSERT_TRUE(*outline) << e.Error();
}

// The outline's popup opened below its LINES lines with the header line
// selected (so that it appends), its entry DOWNS steps below the top taken
// ("Material anhängen" 1, "Leistung anhängen" 2); the picker window TITLE.
std::optional<std::string> PickFromPopup(testsupport::E2e& e, const std::string& win, const OutlineGeometry& outline,
                                         std::size_t lines, int downs, const std::string& title) {
  if (!e.Key(win, "ctrl+Home")) return std::nullopt;
  const std::string below = std::to_string(outline.Y(static_cast<int>(lines) + 3));
  std::string out;
  if (e.Run({"xdotool", "mousemove", "--window", win, std::to_string(outline.X()), below, "click", "3", "mousemove",
             "0", "0"},
            &out) != 0)
    return std::nullopt;
  if (!e.WaitUntil([&] { return VisibleWindows(e).size() == 2; }, "the outline's popup")) return std::nullopt;
  std::vector<std::string> keys = {"xdotool", "key", "--delay", "40"};
  for (int i = 0; i < downs; ++i) keys.push_back("Down");
  keys.push_back("Return");
  if (e.Run(keys, &out) != 0) return std::nullopt;
  return e.WaitWindow(title);
}

// Enter in the PICKER over the form WIN, then QUANTITY into the quantity box.
void EnterQuantity(testsupport::E2e& e, const std::string& win, const std::string& picker,
                   const std::string& quantity) {
  ASSERT_TRUE(e.Key(picker, "Return")) << e.Error();
  std::string box;
  ASSERT_TRUE(WaitOtherWindow(e, {win, picker}, "the quantity box", &box));
  ASSERT_TRUE(e.Key(box, "ctrl+a") && e.Type(box, quantity) && e.Key(box, "Return")) << e.Error();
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

  std::optional<std::string> win;
  ASSERT_NO_FATAL_FAILURE(OpenJumboForm(e, "HK11-500-600", &win));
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
  SmallJumboCase j;
  ASSERT_NO_FATAL_FAILURE(FindSmallJumbo(e, 5, "the outline must leave room below its lines", &j));
  const std::string& file = j.file;
  const std::string& nr = j.nr;
  const std::vector<std::string>& before = j.before;
  std::optional<std::string> win;
  ASSERT_NO_FATAL_FAILURE(OpenJumboForm(e, nr, &win));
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
  ASSERT_TRUE(WaitOtherWindow(e, {*win}, "the outline's popup", &menu));
  // Up from no entry goes to the last one: "Position löschen".
  ASSERT_EQ(e.Run({"xdotool", "key", "--delay", "40", "Up", "Return"}, &out), 0);
  std::string box;
  ASSERT_TRUE(WaitOtherWindow(e, {*win, menu}, "the question whether to delete the position", &box));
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
  SmallJumboCase j;
  ASSERT_NO_FATAL_FAILURE(FindSmallJumbo(e, 5, "the outline must leave room below its lines", &j));
  const std::string& file = j.file;
  const std::string& nr = j.nr;
  const std::vector<std::string>& before = j.before;
  std::optional<std::string> win;
  ASSERT_NO_FATAL_FAILURE(OpenJumboForm(e, nr, &win));
  ASSERT_TRUE(e.Key(*win, "ctrl+Home")) << e.Error();  // the header line: append
  std::string out;
  ASSERT_EQ(e.Run({"xdotool", "mousemove", "--window", *win, "300", "538", "click", "3", "mousemove", "0", "0"}, &out), 0);
  ASSERT_TRUE(e.WaitUntil([&] { return VisibleWindows(e).size() == 2; }, "the outline's popup"));
  ASSERT_EQ(e.Run({"xdotool", "key", "--delay", "40", "Down", "Return"}, &out), 0);  // "Material anhängen"
  const auto mat = e.WaitWindow("^Material.*bernahme in Jumbo " + nr);
  ASSERT_TRUE(mat) << e.Error();
  ASSERT_NO_FATAL_FAILURE(EnterQuantity(e, *win, *mat, "2"));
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

// A service composed in the real window and moved by the mouse: the
// popup's "Leistung anhängen" opens the service form in QUELM itself, Enter
// there takes its first service with the quantity typed into the box, the
// new position is appended as a service; the mouse drags it (left button
// down on its line, moved onto the first position, released) to the top,
// and the stored order is the one shown: the service first, the others in
// their order behind it. Enter hands the Jumbo over in that order.
TEST(JumboEndToEnd, AServicePickedInTheRealWindowIsAppendedAndDraggedToTheTop) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  SmallJumboCase j;
  ASSERT_NO_FATAL_FAILURE(FindSmallJumbo(e, 5, "the outline must leave room below its lines", &j));
  const std::string& file = j.file;
  const std::string& nr = j.nr;
  const std::vector<std::string>& before = j.before;
  std::optional<std::string> win;
  ASSERT_NO_FATAL_FAILURE(OpenJumboForm(e, nr, &win));
  std::optional<OutlineGeometry> outline;
  ASSERT_NO_FATAL_FAILURE(MeasureOutline(e, *win, &outline));

  const auto lst = PickFromPopup(e, *win, *outline, before.size(), 2, "^Leistungs.*bernahme in Jumbo " + nr);
  ASSERT_TRUE(lst) << e.Error();
  ASSERT_NO_FATAL_FAILURE(EnterQuantity(e, *win, *lst, "3"));
  std::vector<std::string> now;
  ASSERT_TRUE(e.WaitUntil(
      [&] {
        now = Positions(file, nr);
        return now.size() == before.size() + 1;
      },
      "the new position"));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin()));
  EXPECT_EQ(PositionIds(file, nr).back(), "L") << "a service";
  EXPECT_EQ(LastQuantity(file, nr), 3.0);
  ASSERT_TRUE(e.Key(*lst, "Escape")) << e.Error();
  ASSERT_TRUE(e.WaitWindowGone("^Leistungs.*bernahme in Jumbo ")) << e.Error();

  // The new last line dragged onto the first position.
  std::string out;
  const int last = static_cast<int>(now.size()) + 1;
  const std::string x = std::to_string(outline->X());
  ASSERT_EQ(e.Run({"xdotool", "mousemove", "--window", *win, x, std::to_string(outline->Y(last)), "mousedown", "1",
                   "mousemove", "--window", *win, x, std::to_string(outline->Y(last) - outline->itemHeight),
                   "mousemove", "--window", *win, x, std::to_string(outline->Y(2)), "mouseup", "1", "mousemove", "0",
                   "0"},
                  &out),
            0);
  std::vector<std::string> moved = {now.back()};
  moved.insert(moved.end(), now.begin(), now.end() - 1);
  ASSERT_TRUE(e.WaitUntil([&] { return Positions(file, nr) == moved; }, "the service stored first"));
  EXPECT_EQ(PositionIds(file, nr).front(), "L");
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/jumbo-e2e-dragged.png"));

  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
  auto header = e.WaitReply(3039);
  ASSERT_TRUE(header) << e.Error();
  std::string ids;
  for (const std::string& art : moved) {
    auto p = e.WaitReply(3039);
    ASSERT_TRUE(p) << e.Error();
    kelvo::TPosUebernahme b;
    ASSERT_TRUE(b.Read(p->Block.data(), p->Block.size())) << art;
    EXPECT_EQ(b.MATNR, art);
    ids += b.ID;
  }
  EXPECT_EQ(ids.front(), 'l');
  auto closed = e.WaitReply(3039);
  ASSERT_TRUE(closed) << e.Error();
  EXPECT_EQ(closed->WParam, 0);
}

// The window that shows up over the form when the pointer rests on the
// outline is the outline's hint: a small window of its own with the two
// lines of text, painted (its own image holds dark text on a light ground;
// a screenshot of the whole screen under the virtual display shows such
// save-under windows black), and it takes no keys: Ctrl+Down still selects
// the next line.
TEST(JumboEndToEnd, TheWindowOverTheOutlineIsItsPaintedHint) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  std::optional<std::string> win;
  ASSERT_NO_FATAL_FAILURE(OpenJumboForm(e, "HK11-500-600", &win));
  std::optional<OutlineGeometry> outline;
  ASSERT_NO_FATAL_FAILURE(MeasureOutline(e, *win, &outline));
  ASSERT_TRUE(e.Key(*win, "ctrl+Home")) << e.Error();
  std::string out;
  // The pointer comes to rest on the outline, below its lines.
  ASSERT_EQ(e.Run({"xdotool", "mousemove", "--window", *win, std::to_string(outline->X() + 100),
                   std::to_string(outline->Y(9))},
                  &out),
            0);
  std::string hint;
  ASSERT_TRUE(WaitOtherWindow(e, {*win}, "the hint", &hint));
  const std::string png = e.Root() + "/hint.png";
  QImage img;
  int dark = 0, light = 0;
  ASSERT_TRUE(e.WaitUntil(
      [&] {
        dark = light = 0;
        if (!e.Screenshot(hint, png) || !img.load(QString::fromStdString(png))) return false;
        for (int y = 0; y < img.height(); ++y)
          for (int x = 0; x < img.width(); ++x) {
            const int v = qGray(img.pixel(x, y));
            dark += v < 80;
            light += v > 200;
          }
        return light > img.width() * img.height() / 2 && dark > 100;
      },
      "the hint painted with its text"))
      << dark << " dark, " << light << " light pixels";
  EXPECT_LT(img.width(), 600);
  EXPECT_LT(img.height(), 80) << "two lines";
  ASSERT_TRUE(e.Screenshot(hint, testsupport::E2e::ScreenshotDir() + "/jumbo-e2e-hint.png"));
  // The screen's screenshot shows it as the user sees it, not as a black box.
  {
    std::string geo;
    ASSERT_EQ(e.Run({"xdotool", "getwindowgeometry", "--shell", hint}, &geo), 0);
    int x = 0, y = 0;
    std::stringstream g(geo);
    for (std::string line; std::getline(g, line);) {
      if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
      if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    }
    const std::string screen = e.Root() + "/screen.png";
    ASSERT_TRUE(e.Screenshot("", screen));
    QImage all(QString::fromStdString(screen));
    ASSERT_FALSE(all.isNull());
    int same = 0;
    for (int yy = 0; yy < img.height(); ++yy)
      for (int xx = 0; xx < img.width(); ++xx) same += all.pixel(x + xx, y + yy) == img.pixel(xx, yy);
    EXPECT_GT(same, img.width() * img.height() * 9 / 10) << "the hint in the screen's screenshot";
    all.save(QString::fromStdString(testsupport::E2e::ScreenshotDir() + "/jumbo-e2e-hint-screen.png"));
  }
  // The keys still reach the form.
  ASSERT_TRUE(e.Key(*win, "ctrl+Down")) << e.Error();
  const std::string shot = e.Root() + "/after.png";
  ASSERT_TRUE(e.WaitUntil(
      [&] {
        QImage s;
        if (!e.Screenshot(*win, shot) || !s.load(QString::fromStdString(shot))) return false;
        const std::vector<Band> bands = SelectionBands(s);
        return std::any_of(bands.begin(), bands.end(),
                           [&](const Band& b) { return std::abs(b.top - (outline->first.top + outline->itemHeight)) <= 1; });
      },
      "the first position selected by Ctrl+Down"));
}

// The whole way of a Jumbo through the real program: two materials chosen
// one after the other in the material form (quantities 2 and 1), a service
// in the service form (quantity 3), all appended in that order; the service
// dragged to the top; the stored order is the outline's, and Enter hands
// the Jumbo over with its positions in that order (header 'J', the service
// 'l' first, the old positions, the two materials 'm' last).
TEST(JumboEndToEnd, ComposedFromTwoMaterialsAndAServiceReorderedAndPicked) {
  testsupport::E2e e;
  if (!e.Available()) GTEST_SKIP() << e.Missing();
  ASSERT_TRUE(e.Start()) << e.Error();
  SmallJumboCase j;
  ASSERT_NO_FATAL_FAILURE(FindSmallJumbo(e, 4, "the outline must leave room below its lines for three more", &j));
  const std::string& file = j.file;
  const std::string& nr = j.nr;
  const std::vector<std::string>& before = j.before;
  std::optional<std::string> win;
  ASSERT_NO_FATAL_FAILURE(OpenJumboForm(e, nr, &win));
  std::optional<OutlineGeometry> outline;
  ASSERT_NO_FATAL_FAILURE(MeasureOutline(e, *win, &outline));
  const std::string x = std::to_string(outline->X());
  std::string out;

  auto pick = [&](int downs, const std::string& title) {
    return PickFromPopup(e, *win, *outline, Positions(file, nr).size(), downs, title);
  };
  // Enter in the picker, then QUANTITY into the quantity box; waits for the
  // stored position.
  auto take = [&](const std::string& picker, const std::string& quantity, std::size_t count) {
    if (!e.Key(picker, "Return")) return false;
    std::string box;
    if (!WaitOtherWindow(e, {*win, picker}, "the quantity box", &box)) return false;
    if (!(e.Key(box, "ctrl+a") && e.Type(box, quantity) && e.Key(box, "Return"))) return false;
    return e.WaitUntil([&] { return Positions(file, nr).size() == count; }, "the new position");
  };

  const auto mat = pick(1, "^Material.*bernahme in Jumbo " + nr);
  ASSERT_TRUE(mat) << e.Error();
  ASSERT_TRUE(take(*mat, "2", before.size() + 1)) << e.Error();
  ASSERT_TRUE(e.Key(*mat, "Down")) << e.Error();  // the next material
  ASSERT_TRUE(take(*mat, "1", before.size() + 2)) << e.Error();
  ASSERT_TRUE(e.Key(*mat, "Escape")) << e.Error();
  ASSERT_TRUE(e.WaitWindowGone("^Material.*bernahme in Jumbo ")) << e.Error();
  const auto lst = pick(2, "^Leistungs.*bernahme in Jumbo " + nr);
  ASSERT_TRUE(lst) << e.Error();
  ASSERT_TRUE(take(*lst, "3", before.size() + 3)) << e.Error();
  ASSERT_TRUE(e.Key(*lst, "Escape")) << e.Error();
  ASSERT_TRUE(e.WaitWindowGone("^Leistungs.*bernahme in Jumbo ")) << e.Error();

  const std::vector<std::string> composed = Positions(file, nr);
  ASSERT_TRUE(std::equal(before.begin(), before.end(), composed.begin()));
  std::vector<std::string> ids = PositionIds(file, nr);
  ASSERT_EQ(std::vector<std::string>(ids.end() - 3, ids.end()), (std::vector<std::string>{"M", "M", "L"}));
  EXPECT_NE(composed[before.size()], composed[before.size() + 1]) << "two different materials";

  // The service dragged onto the first position.
  const int last = static_cast<int>(composed.size()) + 1;
  ASSERT_EQ(e.Run({"xdotool", "mousemove", "--window", *win, x, std::to_string(outline->Y(last)), "mousedown", "1",
                   "mousemove", "--window", *win, x, std::to_string(outline->Y(last) - outline->itemHeight),
                   "mousemove", "--window", *win, x, std::to_string(outline->Y(2)), "mouseup", "1", "mousemove", "0",
                   "0"},
                  &out),
            0);
  std::vector<std::string> moved = {composed.back()};
  moved.insert(moved.end(), composed.begin(), composed.end() - 1);
  ASSERT_TRUE(e.WaitUntil([&] { return Positions(file, nr) == moved; }, "the service stored first"));
  ASSERT_TRUE(e.Screenshot(*win, testsupport::E2e::ScreenshotDir() + "/jumbo-e2e-composed.png"));

  ASSERT_TRUE(e.Key(*win, "Return")) << e.Error();
  auto header = e.WaitReply(3039);
  ASSERT_TRUE(header) << e.Error();
  kelvo::TPosUebernahme h;
  ASSERT_TRUE(h.Read(header->Block.data(), header->Block.size()));
  EXPECT_EQ(h.ID, 'J');
  EXPECT_EQ(h.MATNR, nr);
  std::string got;
  for (const std::string& art : moved) {
    auto p = e.WaitReply(3039);
    ASSERT_TRUE(p) << e.Error();
    kelvo::TPosUebernahme b;
    ASSERT_TRUE(b.Read(p->Block.data(), p->Block.size())) << art;
    EXPECT_EQ(b.MATNR, art);
    got += b.ID;
  }
  EXPECT_EQ(got.front(), 'l');
  EXPECT_EQ(got.substr(got.size() - 2), "mm");
  auto closed = e.WaitReply(3039);
  ASSERT_TRUE(closed) << e.Error();
  EXPECT_EQ(closed->WParam, 0);
}

}  // namespace

// The outline control offscreen: keys, mouse, drawing styles, and the
// screenshots of each style (outline-*.png under the build tree).
#include <QDir>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/controls/Mokoutln.h"
#include "platform/win16/Input.h"
#include "tests/components/controls/grid/QtTestEnv.h"

using ctl::TMOKOutline;
using ctl::TOutlineStyle;

namespace {

// Jumbo-like content: two positions with parts, one without.
void FillJumbo(TMOKOutline& o) {
  // Numbers after filling: 4711 is 1 with 2 to 5 below it, 4712 is 6, 4713 is 7 and its part 8.
  // Collapsed as built, the content has three rows: 1, 6 and 7.
  o.BeginUpdate();
  const int32_t a = o.Add(0, "Jumbo 4711 Badezimmer");
  const int32_t a1 = o.AddChild(a, "Waschtisch 60 cm");
  o.AddChild(a1, "Montage");
  o.AddChild(a1, "Siphon");
  o.AddChild(a, "Spiegelschrank");
  o.Add(0, "Jumbo 4712 Küche");
  const int32_t c = o.Add(0, "Jumbo 4713 Heizung");
  o.AddChild(c, "Thermostat");
  o.EndUpdate();
}

// Middle of the row in viewport coordinates; it holds only while the view is not scrolled
// vertically.
QPoint RowPoint(TMOKOutline& o, int row) { return QPoint(30, row * o.ItemHeight() + o.ItemHeight() / 2); }

std::string ShotDir() {
  const std::string dir = std::string(KELVO_BINARY_DIR) + "/screenshots";
  QDir().mkpath(QString::fromStdString(dir));
  return dir;
}

}  // namespace

TEST(OutlineWidget, RowHeightFollowsTheFont) {
  TMOKOutline o;
  QFont f = o.font();
  f.setPointSize(12);
  o.setFont(f);
  // Points to pixels: at 96 dpi 12 pt make 16 pixels, and a row is 16 * 1.2 = 19.2, so 19, high.
  const int F = static_cast<int>(std::lround(12.0 * o.logicalDpiY() / 72.0));
  EXPECT_EQ(o.FontSize(), F);
  EXPECT_EQ(o.ItemHeight(), static_cast<int>(std::lround(F * 1.2)));
  o.SetItemHeight(40);  // no lasting effect in the standard style
  EXPECT_EQ(o.ItemHeight(), static_cast<int>(std::lround(F * 1.2)));
  o.SetStyle(ctl::TOutlineType::otOwnerDraw);
  o.SetItemHeight(21);
  EXPECT_EQ(o.ItemHeight(), 21);
  // Owner draw turns the rule round: 21 / 1.2 = 17.5, rounded to 18.
  EXPECT_EQ(o.FontSize(), 18);
}

TEST(OutlineWidget, KeysMoveAndExpand) {
  TMOKOutline o;
  o.resize(300, 200);
  FillJumbo(o);
  std::vector<int32_t> changes;
  o.OnChange = [&](ctl::TMOKCustomOutline&, int32_t i) { changes.push_back(i); };
  o.SetSelectedItem(1);
  // Items 2 to 5 have no row yet, so Down goes from item 1 to item 6.
  QTest::keyClick(&o, Qt::Key_Down);  // the base moves the row, then the node there is selected
  EXPECT_EQ(o.SelectedItem(), 6);
  EXPECT_EQ(changes.back(), 6);
  QTest::keyClick(&o, Qt::Key_Up);
  QTest::keyClick(&o, Qt::Key_Return);  // expands Jumbo 4711
  EXPECT_TRUE(o.Items(1).Expanded());
  EXPECT_EQ(o.RowCount(), 5);
  QTest::keyClick(&o, Qt::Key_Right);
  EXPECT_EQ(o.SelectedItem(), 2);
  QTest::keyClick(&o, Qt::Key_Plus);
  EXPECT_TRUE(o.Items(2).Expanded());
  QTest::keyClick(&o, Qt::Key_End);
  EXPECT_EQ(o.SelectedItem(), 7);
  QTest::keyClick(&o, Qt::Key_Home);
  EXPECT_EQ(o.SelectedItem(), 1);
  QTest::keyClick(&o, Qt::Key_Down, Qt::ControlModifier);  // next sibling
  EXPECT_EQ(o.SelectedItem(), 6);
  // Item 6 has no children, so the eight rows can only come from opening the whole tree.
  QTest::keyClick(&o, Qt::Key_Asterisk, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(o.RowCount(), 8);
  int beeps = 0;
  auto old = win16::SetMessageBeepHook([&](unsigned) { ++beeps; });
  QTest::keyClick(&o, Qt::Key_Left);
  // The hook holds beeps by reference and has to be gone before the test returns.
  win16::SetMessageBeepHook(old);
  EXPECT_EQ(beeps, 1);
}

TEST(OutlineWidget, MousePressMovesClickSelects) {
  TMOKOutline o;
  o.resize(300, 200);
  FillJumbo(o);
  o.Items(1).Expand();
  o.show();
  std::vector<std::string> log;
  o.OnChange = [&](ctl::TMOKCustomOutline&, int32_t i) { log.push_back("change " + std::to_string(i)); };
  o.OnClick = [&](ctl::TMOKCustomOutline&) { log.push_back("click"); };
  o.OnDblClick = [&](ctl::TMOKCustomOutline&) { log.push_back("dblclick"); };
  // The press only moves the row, here to item 5; the release then reports the selection and after
  // it the click.
  QTest::mousePress(o.viewport(), Qt::LeftButton, {}, RowPoint(o, 2));
  EXPECT_TRUE(log.empty());  // the press alone: no OnChange
  EXPECT_EQ(o.Tree().Current()->Text(), "Spiegelschrank");
  QTest::mouseRelease(o.viewport(), Qt::LeftButton, {}, RowPoint(o, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"change 5", "click"}));
  // a double click toggles only with AllowCollapse
  log.clear();
  QTest::mouseDClick(o.viewport(), Qt::LeftButton, {}, RowPoint(o, 0));
  EXPECT_TRUE(o.Items(1).Expanded());
  // A simulated double click also sends presses and releases, so the log holds more than this
  // entry and is searched.
  EXPECT_NE(std::find(log.begin(), log.end(), "dblclick"), log.end());
  o.AllowCollapse = true;
  QTest::mouseDClick(o.viewport(), Qt::LeftButton, {}, RowPoint(o, 0));
  EXPECT_FALSE(o.Items(1).Expanded());
  // while SuppressMouseUp the release does nothing
  log.clear();
  o.SuppressMouseUp = true;
  QTest::mousePress(o.viewport(), Qt::LeftButton, {}, RowPoint(o, 1));
  QTest::mouseRelease(o.viewport(), Qt::LeftButton, {}, RowPoint(o, 1));
  EXPECT_TRUE(log.empty());
  // GetItem: the node on the row, 0 below the last row, -1 when empty
  EXPECT_EQ(o.GetItem(10, RowPoint(o, 1).y()), 6);
  // Item 1 was collapsed above, so three rows are left and row 7 lies below the last.
  EXPECT_EQ(o.GetItem(10, RowPoint(o, 7).y()), 0);
  o.Clear();
  EXPECT_EQ(o.GetItem(10, 5), -1);
}

TEST(OutlineWidget, ColumnWidthIsTheWidestVisibleItem) {
  TMOKOutline o;
  o.resize(120, 100);
  FillJumbo(o);
  const int H = o.ItemHeight();
  // Half the row height the font leaves over: rows of 19 with a font of 16 give 1 by integer
  // division.
  const int P = (H - o.FontSize()) / 2;
  const QFontMetrics fm(o.font());
  const int top = fm.horizontalAdvance("Jumbo 4711 Badezimmer") + 1 +
                  ctl::TOutlineTree::ItemIndent(TOutlineStyle::osTreePictureText, 1, H, P, true);
  EXPECT_EQ(o.ColumnWidthNow(), top);
  o.Items(1).Expand();
  o.Items(2).Expand();
  // A short text deep down can outgrow a long one at the top through its indent, so the larger of
  // the two counts.
  const int deep = fm.horizontalAdvance("Siphon") + 1 +
                   ctl::TOutlineTree::ItemIndent(TOutlineStyle::osTreePictureText, 3, H, P, true);
  EXPECT_EQ(o.ColumnWidthNow(), std::max(top, deep));
  // With a vertical bar alone nothing can scroll sideways, so the column takes the width of the
  // viewport.
  o.SetScrollBars(ctl::TScrollStyle::ssVertical);
  EXPECT_EQ(o.ColumnWidthNow(), o.viewport()->width());
}

TEST(OutlineWidget, DrawsEachStyle) {
  struct Style {
    TOutlineStyle style;
    const char* name;
  };
  const Style styles[] = {
      {TOutlineStyle::osText, "text"},
      {TOutlineStyle::osPlusMinusText, "plusminus"},
      {TOutlineStyle::osPictureText, "picture"},
      {TOutlineStyle::osPlusMinusPictureText, "plusminuspicture"},
      {TOutlineStyle::osTreeText, "tree"},
      {TOutlineStyle::osTreePictureText, "treepicture"},
  };
  const std::string dir = ShotDir();
  for (const Style& s : styles) {
    SCOPED_TRACE(s.name);
    TMOKOutline o;
    o.resize(260, 180);
    o.SetOutlineStyle(s.style);
    FillJumbo(o);
    o.FullExpand();
    // Needs FullExpand first: a hidden item would hand the selection to its visible ancestor.
    o.SetSelectedItem(3);
    o.show();
    o.setFocus();
    QImage img = o.grab().toImage();
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(QString::fromStdString(dir + "/outline-" + s.name + ".png")));
    // the selected row (Montage, row 2) carries the highlight colour
    const QColor hl = o.palette().color(QPalette::Highlight);
    // The grabbed image includes the frame, whereas rows start inside it; hence frameWidth. The
    // whole line is scanned, so one matching pixel is enough, wherever the style puts the
    // highlight.
    const int y = 2 * o.ItemHeight() + o.ItemHeight() / 2 + o.frameWidth();
    bool found = false;
    for (int x = 0; x < img.width() && !found; ++x) found = img.pixelColor(x, y) == hl;
    EXPECT_TRUE(found);
    // a row of another node is not highlighted
    found = false;
    const int y0 = o.ItemHeight() / 2 + o.frameWidth();
    for (int x = 0; x < img.width() && !found; ++x) found = img.pixelColor(x, y0) == hl;
    EXPECT_FALSE(found);
  }
}

TEST(OutlineWidget, OwnerDrawCallsTheHandler) {
  TMOKOutline o;
  o.resize(200, 120);
  o.SetStyle(ctl::TOutlineType::otOwnerDraw);
  o.SetItemHeight(21);
  FillJumbo(o);
  o.SetSelectedItem(6);
  std::vector<std::pair<int, unsigned>> drawn;
  o.OnDrawItem = [&](ctl::TMOKCustomOutline&, int row, const QRect& r, unsigned st, QPainter& p) {
    drawn.emplace_back(row, st);
    EXPECT_EQ(r.height(), 21);
  };
  o.show();
  o.grab();
  // ASSERT, since drawn is indexed next. Exactly three calls mean one paint per row and none for
  // the empty space below: 3 * 21 = 63 of 120 pixels.
  ASSERT_EQ(drawn.size(), 3u);
  // Tested as a bit, as the selected row may carry further flags; row 0, not selected, must have
  // none.
  EXPECT_EQ(drawn[1].second & ctl::odSelected, ctl::odSelected);
  EXPECT_EQ(drawn[0].second, 0u);
}

TEST(OutlineWidget, HundredThousandNodesInOneUpdate) {
  TMOKOutline o;
  o.BeginUpdate();
  for (int i = 0; i < 1000; ++i) {
    const int32_t top = o.Add(0, "Projekt " + std::to_string(i));
    for (int k = 0; k < 99; ++k) o.AddChild(top, "Dokument");
  }
  o.EndUpdate();
  EXPECT_EQ(o.ItemCount(), 100000);
  // Each project takes 100 numbers, itself and 99 children: 999 * 100 + 1 = 99901. With everything
  // collapsed only projects have rows, so it stands on row 999.
  EXPECT_EQ(o.Items(99901).Text(), "Projekt 999");
  o.SetSelectedItem(99901);
  EXPECT_EQ(o.Row(), 999);
}

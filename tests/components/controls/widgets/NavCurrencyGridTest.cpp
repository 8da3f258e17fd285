// The navigator on a real table, the currency button with its label, and
// the string grid's per-cell alignment (offscreen).
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "QtTestEnv.h"
#include "components/controls/Cbutton.h"
#include "components/controls/Mok_edit.h"
#include "components/controls/MyNav.h"
#include "components/controls/Stgrext.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/components/controls/logic/ControlsTestUtil.h"

namespace {

using ctl::TNavigateBtn;

// The German settings are a member, so they hold from the fixture's construction until the test is
// over; the expected currency and number texts rely on such a scope.
struct NavTest : ::testing::Test {
  rtl::FormatSettingsScope settings{rtl::TFormatSettings::German()};
};

// Reads the enabled state of the six buttons into an array indexed by the enum's value, so a whole
// state can be compared at once. An expected value of {} means all six are disabled.
std::array<bool, 6> States(ctl::TDBMyNavigator& n) {
  std::array<bool, 6> s{};
  for (int i = 0; i < 6; ++i) s[i] = n.Button(static_cast<TNavigateBtn>(i))->isEnabled();
  return s;
}

TEST_F(NavTest, StatesFollowThePosition) {
  ctltest::MatTable mat(30);
  ctl::TDBMyNavigator nav;
  nav.SetDataSource(&mat.source);
  EXPECT_EQ(States(nav), (std::array<bool, 6>{}));  // closed
  mat.table.Open();
  // Opening puts the table on record 1 of 30: the three backward buttons stay off and the three
  // forward ones come on. On the last record the pattern is mirrored, and between the two all six
  // are on.
  EXPECT_EQ(States(nav), (std::array<bool, 6>{false, false, false, true, true, true}));
  std::vector<TNavigateBtn> clicked;
  nav.OnClick = [&](TNavigateBtn b) { clicked.push_back(b); };
  nav.Button(TNavigateBtn::nbFF)->click();  // 50 records on a table of 30: the last one
  EXPECT_EQ(mat.table.FieldByName("NR").AsString(), "M0030");
  EXPECT_EQ(States(nav), (std::array<bool, 6>{true, true, true, false, false, false}));
  nav.Button(TNavigateBtn::nbPrior)->click();
  EXPECT_EQ(mat.table.FieldByName("NR").AsString(), "M0029");
  EXPECT_EQ(States(nav), (std::array<bool, 6>{true, true, true, true, true, true}));
  // Jump is the step of the fast buttons. From record 29 a step of 10 back gives 29 - 10 = 19,
  // hence M0019.
  nav.Jump = 10;
  nav.Button(TNavigateBtn::nbRW)->click();
  EXPECT_EQ(mat.table.FieldByName("NR").AsString(), "M0019");
  nav.Button(TNavigateBtn::nbFirst)->click();
  EXPECT_EQ(mat.table.FieldByName("NR").AsString(), "M0001");
  // FF, Prior, RW and First were clicked, and each click was reported once through OnClick. The
  // order is kept, so the first entry is FF.
  ASSERT_EQ(clicked.size(), 4u);
  EXPECT_EQ(clicked[0], TNavigateBtn::nbFF);
  // Disabling the navigator takes all buttons with it, although the table is still open and has
  // records ahead.
  nav.setEnabled(false);
  EXPECT_EQ(States(nav), (std::array<bool, 6>{}));
}

TEST_F(NavTest, EmptyTableDisablesAll) {
  ctltest::MatTable mat(0);
  ctl::TDBMyNavigator nav;
  nav.SetDataSource(&mat.source);
  mat.table.Open();
  EXPECT_EQ(States(nav), (std::array<bool, 6>{}));
}

// Needs no table: hints and geometry do not depend on a data source.
TEST_F(NavTest, HintsAndLayout) {
  ctl::TDBMyNavigator nav;
  EXPECT_EQ(nav.Button(TNavigateBtn::nbFirst)->toolTip(), QStringLiteral("zum ersten Datensatz"));
  EXPECT_EQ(nav.Button(TNavigateBtn::nbFF)->toolTip(), QStringLiteral("Eine Seite vorwärts"));
  // Hints are matched to buttons by position. The empty first entry falls back to "Erster
  // Datensatz", which differs from the hint shown before SetHints was called; RW takes the given
  // text, and a button past the end of the list gets an empty hint.
  nav.SetHints({"", "Zurück"});
  EXPECT_EQ(nav.Button(TNavigateBtn::nbFirst)->toolTip(), QStringLiteral("Erster Datensatz"));
  EXPECT_EQ(nav.Button(TNavigateBtn::nbRW)->toolTip(), QStringLiteral("Zurück"));
  EXPECT_EQ(nav.Button(TNavigateBtn::nbLast)->toolTip(), QString());
  // The height is chosen to divide evenly: 241 is 4 * 60 + 1, so four visible buttons are 60
  // pixels apart. With RW hidden, Prior is the second one and starts at 60.
  nav.resize(21, 241);
  ctl::TButtonSet four = ctl::AllNavButtons();
  four.reset(1);
  four.reset(4);
  nav.SetVisibleButtons(four);
  EXPECT_FALSE(nav.Button(TNavigateBtn::nbRW)->isVisibleTo(&nav));
  EXPECT_EQ(nav.Button(TNavigateBtn::nbPrior)->geometry().top(), 60);
}

// On record 1 the backward buttons are disabled, yet the mark starts on First and needs five steps
// to reach Last. So the mark passes over disabled buttons too, and it stops at both ends. Space
// then works like a click on the marked button.
TEST_F(NavTest, KeysMoveTheFocusMarkAndSpaceClicks) {
  ctltest::MatTable mat(5);
  mat.table.Open();
  ctl::TDBMyNavigator nav;
  nav.SetDataSource(&mat.source);
  nav.show();
  nav.setFocus();
  QTest::keyClick(&nav, Qt::Key_Left);  // no wrap-around
  EXPECT_EQ(nav.FocusedButton(), TNavigateBtn::nbFirst);
  for (int i = 0; i < 5; ++i) QTest::keyClick(&nav, Qt::Key_Right);
  EXPECT_EQ(nav.FocusedButton(), TNavigateBtn::nbLast);
  QTest::keyClick(&nav, Qt::Key_Right);
  EXPECT_EQ(nav.FocusedButton(), TNavigateBtn::nbLast);
  QTest::keyClick(&nav, Qt::Key_Space);
  EXPECT_EQ(mat.table.FieldByName("NR").AsString(), "M0005");
}

TEST_F(NavTest, HoldingNextRepeats) {
  ctltest::MatTable mat(200);
  mat.table.Open();
  ctl::TDBMyNavigator nav;
  nav.SetDataSource(&mat.source);
  nav.show();
  QWidget* next = nav.Button(TNavigateBtn::nbNext);
  // Turns the record number into an int, "M0003" into 3, so that progress can be compared and not
  // just matched.
  auto current = [&] { return std::stoi(mat.table.FieldByName("NR").AsString().substr(1)); };
  QElapsedTimer held;
  held.start();
  QTest::mousePress(next, Qt::LeftButton);
  QTest::qWait(150);
  // The check is made only if less than 350 ms have really passed. On a slow machine the 150 ms
  // wait could run past the first repeat at 400 ms, and the test would fail without cause.
  if (held.elapsed() < 350)  // under heavy load the wait itself may take longer
    EXPECT_EQ(mat.table.FieldByName("NR").AsString(), "M0001") << "no repeat before 400 ms";
  // Repeats from 400 ms on, every 50 ms; under load the timer fires later,
  // so wait for two of them rather than for a time.
  while (current() < 3 && held.elapsed() < 30000) QTest::qWait(10);
  // The loop above also ends after 30 seconds, so reaching record 3 has to be asserted separately.
  ASSERT_GE(current(), 3) << "held: the button repeats";
  // How many repeats have happened by now depends on the load, so the position is read just before
  // the release and the extra step is measured against it.
  const int beforeRelease = current();
  QTest::mouseRelease(next, Qt::LeftButton);
  const int reached = current();
  EXPECT_EQ(reached, beforeRelease + 1) << "a click on release";
  // 120 ms is longer than two repeat intervals of 50 ms, so a timer still running would show up as
  // a moved record.
  QTest::qWait(120);
  EXPECT_EQ(current(), reached) << "released: no more repeats";
}

// ---- currency

TEST_F(NavTest, CurrencyButtonSwitchesLabelsStayNational) {
  // ProgramCurrency() hands out one shared object, so both strings are saved here and put back at
  // the end. Otherwise later tests would start with this test's currency.
  ctl::TProgramCurrency& pc = ctl::ProgramCurrency();
  const std::string nat = pc.National(), cur = pc.Current();
  pc.SetNational("DM");
  pc.SetCurrent("DM");
  ctl::TCurrencyButton b;
  // With this switched on, a click on the button also sets the program's current currency, which
  // the checks on pc.Current() follow from "DM" to "EUR" and back.
  b.SetSetCurrencyString(true);
  int changes = 0, right = 0;
  b.OnChange = [&] { ++changes; };
  b.OnRightClick = [&] { ++right; };
  EXPECT_EQ(b.size(), QSize(40, 27));
  b.SetSingleBorder(true);
  // The border adds one pixel on each side: 40 x 27 becomes 42 x 29.
  EXPECT_EQ(b.size(), QSize(42, 29));
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_TRUE(b.IsEuro());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(pc.Current(), "EUR");
  ctl::TCurrencyLabel label;  // created while EUR is shown elsewhere
  EXPECT_EQ(label.text(), QStringLiteral("DM"));
  // The label changes only through its own IsEURO setting; the program's current currency is still
  // "EUR" when the label goes back to "DM".
  label.SetIsEURO(true);
  EXPECT_EQ(label.text(), QStringLiteral("EUR"));
  label.SetIsEURO(false);
  EXPECT_EQ(label.text(), QStringLiteral("DM"));
  // A right click reports through its own handler. The left click after it switches back from EUR,
  // so the right click has not switched anything.
  QTest::mouseClick(&b, Qt::RightButton);
  EXPECT_EQ(right, 1);
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_FALSE(b.IsEuro());
  EXPECT_EQ(pc.Current(), "DM");
  pc.SetNational(nat);
  pc.SetCurrent(cur);
}

// ---- string grid

TEST(StringGrid, TextPositions) {
  // Cell from 10 to 110, text 30 wide, margin 2. Left: 10 + 2 = 12. Right: 110 - 30 - 2 = 78.
  // Centred: 10 + (100 - 30) / 2 = 45.
  EXPECT_EQ(ctl::CellTextX(ctl::TCellAlignment::taLeftJustify, 10, 110, 30), 12);
  EXPECT_EQ(ctl::CellTextX(ctl::TCellAlignment::taRightJustify, 10, 110, 30), 78);
  EXPECT_EQ(ctl::CellTextX(ctl::TCellAlignment::taCenter, 10, 110, 30), 45);
}

// The leftmost column of dark pixels in a cell.
int FirstInk(const QImage& img, const QRect& cell) {
  // Goes column by column, so the first hit is the leftmost. The two outer pixel rows at the top
  // and at the bottom are left out. The result is relative to the cell, not to the image.
  for (int x = cell.left(); x <= cell.right(); ++x)
    for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y)
      if (qGray(img.pixel(x, y)) < 128) return x - cell.left();
  // Offsets start at 0, so -1 cannot be mistaken for a column.
  return -1;
}

TEST(StringGrid, HandlerAlignsOneColumnAndColoursOneRow) {
  ctl::TStringgridExt g;
  g.setColumnCount(2);
  g.setRowCount(3);
  g.resize(300, 150);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) g.SetCells(c, r, QStringLiteral("12"));
  g.setColumnWidth(0, 120);
  g.setColumnWidth(1, 120);
  // The handler gets font, colour and alignment by reference and changes just what it wants to
  // differ. Column 0 and rows 0 and 1 keep the values they came in with.
  g.OnGetDrawValues = [](ctl::TStringgridExt&, int col, int row, QFont&, QColor& color, ctl::TCellAlignment& a) {
    if (col == 1) a = ctl::TCellAlignment::taRightJustify;
    if (row == 2) color = Qt::red;
  };
  g.show();
  // The viewport is grabbed, not the whole grid, because visualRect() gives viewport coordinates.
  // A grab with headers or frame would shift every cell.
  const QImage img = g.viewport()->grab().toImage();
  // Mind the order of arguments: the model's index takes the row first, SetCells and the handler
  // take the column first.
  const QRect left = g.visualRect(g.model()->index(0, 0));
  const QRect right = g.visualRect(g.model()->index(0, 1));
  EXPECT_LT(FirstInk(img, left), 10);
  EXPECT_GT(FirstInk(img, right), 80);
  // row 2 is red, row 0 is not
  auto redInk = [&](const QRect& cell) {
    for (int x = cell.left(); x <= cell.right(); ++x)
      for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y) {
        // The limits leave room for antialiased edges: a pixel counts as red if red dominates
        // clearly, not just if it is pure red.
        const QColor c = img.pixelColor(x, y);
        if (c.red() > 150 && c.green() < 100 && c.blue() < 100) return true;
      }
    return false;
  };
  EXPECT_TRUE(redInk(g.visualRect(g.model()->index(2, 0))));
  EXPECT_FALSE(redInk(left));
}

}  // namespace

// The date edits' typing filter, part selection and parsing, and the
// calendar pop-up's arithmetic, cells, hit test and placement.
#include "components/controls/logic/DateEditCore.h"

#include <gtest/gtest.h>

#include "platform/rtl/FormatSettings.h"

namespace {

using ctl::TCalKey;
using ctl::TCalPopModel;
using ctl::TDateKeyAction;

// The tests call the date functions and the calendar model directly, without a window. The typing
// filter only judges a key against text and caret, and parsing turns the finished text into a
// date, with 0 for none. The calendar model keeps the date, derives its cells from it, and answers
// each key or mouse call with what the window must do: redraw, hand the date over or hide. The
// fixed clock supplies the year for a short date and the day for an empty calendar, so the results
// do not depend on when the tests run.
struct DateTest : ::testing::Test {
  rtl::FormatSettingsScope settings{rtl::TFormatSettings::German()};
  rtl::FixedClockScope clock{rtl::EncodeDate(2026, 12, 27)};
};

TEST_F(DateTest, TypingFilter) {
  const auto A = TDateKeyAction::Accept, D = TDateKeyAction::Discard, B = TDateKeyAction::Beep,
             T = TDateKeyAction::TogglePopup;
  // Discard swallows a key that would break the day, month and year layout, while Beep marks a key
  // that has no meaning in a date. The caret matters as much as the text: "12" refuses a third
  // digit at its end but takes it when both digits are selected.
  struct Case {
    const char* text;
    int selStart, selLength;
    char key;
    TDateKeyAction action;
  } cases[] = {
      {"", 0, 0, '1', A},
      {"1", 1, 0, '2', A},
      {"12", 2, 0, '3', D},          // a third digit before any separator
      {"", 0, 0, '.', D},            // a separator first
      {"1", 1, 0, '.', A},
      {"1.", 2, 0, '.', D},          // right behind the first
      {"1.2.", 4, 0, '.', D},        // a third one
      {"1.2", 3, 0, '.', A},
      {"01.02", 5, 0, '.', A},
      {"01.02.", 0, 0, '1', D},      // the day part is full
      {"1.", 2, 0, '2', A},
      {"1.12", 4, 0, '3', D},        // the month part is full
      {"1.123.", 4, 0, '3', D},      // the month between the separators is full
      {"1.2.2005", 8, 0, '1', D},    // the year part is full
      {"1.2.200", 7, 0, '5', A},
      {"12", 0, 2, '3', A},          // a selection is overwritten
      {"1.2.05", 6, 0, '\b', A},
      {"1.2.05", 6, 0, '\r', T},
      {"1.2.05", 6, 0, 'k', T},
      {"1.2.05", 6, 0, 'K', T},
      {"1.2.05", 6, 0, 'x', B},
      {"1.2.05", 6, 0, '/', B},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ctl::DateKeyPress(c.text, c.selStart, c.selLength, c.key), c.action)
        << c.text << " @" << c.selStart << " '" << c.key << "'";
}

TEST_F(DateTest, PartAtCaret) {
  // A caret right behind a separator still belongs to the part before it. In "01.02.2005" caret 3
  // gives the day, 4 the month, 6 still the month and 7 the year.
  struct Case {
    const char* text;
    int caret;
    int start, length;
  } cases[] = {
      {"01.02.2005", 0, 0, 2}, {"01.02.2005", 3, 0, 2},  {"01.02.2005", 4, 3, 2},
      {"01.02.2005", 6, 3, 2}, {"01.02.2005", 7, 6, 4},  {"01.02", 4, 3, 2},
      {"0102", 2, 0, 4},  // no separator: the whole text
  };
  for (const auto& c : cases) {
    const ctl::TTextRange r = ctl::DatePartAt(c.text, c.caret);
    EXPECT_EQ(r.start, c.start) << c.text << " @" << c.caret;
    EXPECT_EQ(r.length, c.length) << c.text << " @" << c.caret;
  }
}

TEST_F(DateTest, ParseWithCentury) {
  EXPECT_EQ(ctl::ParseDateOrZero("1.2.05"), rtl::EncodeDate(2005, 2, 1));
  EXPECT_EQ(ctl::ParseDateOrZero("1.2.50"), rtl::EncodeDate(1950, 2, 1));
  EXPECT_EQ(ctl::ParseDateOrZero("1.2.1905"), rtl::EncodeDate(1905, 2, 1));
  // The missing year comes from the fixed clock.
  EXPECT_EQ(ctl::ParseDateOrZero("1.2"), rtl::EncodeDate(2026, 2, 1));
  // Impossible dates and empty text both give 0, so a caller cannot tell them apart by the result.
  EXPECT_EQ(ctl::ParseDateOrZero("31.2.05"), 0);
  EXPECT_EQ(ctl::ParseDateOrZero(""), 0);
  EXPECT_EQ(ctl::DateText(rtl::EncodeDate(2005, 2, 1)), "01.02.2005");
  EXPECT_EQ(ctl::DateText(0), "");
}

TEST_F(DateTest, CellsOfAMonth) {
  TCalPopModel m;
  m.SetDate(rtl::EncodeDate(2005, 1, 15));  // 1 January 2005 is a Saturday
  // Cells count from 1 with Monday first. A month starting on a Saturday leaves five cells empty,
  // so a day sits at its number plus 5: the 1st in cell 6, the 15th in 20, the 31st in 36.
  EXPECT_EQ(m.CellText(5), "");
  EXPECT_EQ(m.CellText(6), "1");
  EXPECT_EQ(m.CellText(36), "31");
  EXPECT_EQ(m.CellText(37), "");
  EXPECT_EQ(m.SelectedCell(), 20);
  EXPECT_EQ(m.Title(), "15. Januar 2005");
  m.SetDate(rtl::EncodeDate(2024, 2, 10));  // leap year, the 1st a Thursday
  EXPECT_EQ(m.CellText(4), "1");
  EXPECT_EQ(m.CellText(32), "29");
  EXPECT_EQ(m.CellText(33), "");
  m.SetDate(0);
  // An empty date opens the calendar on the clock's current day.
  EXPECT_EQ(m.Date(), rtl::EncodeDate(2026, 12, 27));
}

TEST_F(DateTest, KeysMoveTheDate) {
  // Paging moves by a month's length in days, not to the same day number: 31 January plus 31 days
  // is 3 March. Home goes a year forward and End a year back, and both keep day and month across a
  // leap day.
  struct Case {
    int y, m, d;
    TCalKey key;
    int y2, m2, d2;
    // Paging asks for a full redraw even when the month stays the same, as from 31 to 3 March; the
    // arrow keys do so only in the row that changes month.
    bool fullRedraw;
  } cases[] = {
      {2005, 1, 31, TCalKey::Down, 2005, 2, 7, true},
      {2005, 1, 15, TCalKey::Right, 2005, 1, 16, false},
      {2005, 1, 15, TCalKey::Left, 2005, 1, 14, false},
      {2005, 1, 15, TCalKey::Up, 2005, 1, 8, false},
      {2005, 1, 31, TCalKey::PageDown, 2005, 3, 3, true},
      {2005, 3, 31, TCalKey::PageUp, 2005, 3, 3, true},  // back by February's 28 days
      {2005, 1, 15, TCalKey::PageUp, 2004, 12, 15, true},
      {2023, 3, 15, TCalKey::Home, 2024, 3, 15, true},
      {2024, 2, 15, TCalKey::Home, 2025, 2, 15, true},
      {2024, 3, 15, TCalKey::End, 2023, 3, 15, true},
      {2025, 2, 15, TCalKey::End, 2024, 2, 15, true},
  };
  for (const auto& c : cases) {
    TCalPopModel m;
    m.SetDate(rtl::EncodeDate(c.y, c.m, c.d));
    const auto r = m.Key(c.key);
    EXPECT_EQ(m.Date(), rtl::EncodeDate(c.y2, c.m2, c.d2)) << c.d << "." << c.m << "." << c.y;
    EXPECT_EQ(r.fullRedraw, c.fullRedraw) << c.d << "." << c.m << "." << c.y;
    EXPECT_GE(r.handOvers, 1);
    EXPECT_FALSE(r.hide);
  }
}

TEST_F(DateTest, RightRedrawsOnlyTwoCells) {
  TCalPopModel m;
  m.SetDate(rtl::EncodeDate(2005, 1, 15));
  const int before = m.SelectedCell();
  EXPECT_FALSE(m.Key(TCalKey::Right).fullRedraw);
  // The old cell has to be remembered, since a partial redraw must clear its marking as well as
  // draw the new one.
  EXPECT_EQ(m.PreviousCell(), before);
  EXPECT_EQ(m.SelectedCell(), before + 1);
}

TEST_F(DateTest, WithoutNotifyOnlyEnterHandsOver) {
  TCalPopModel m;
  // With notification off, moving changes only the model's date. Enter is then the key that
  // delivers it, while Escape closes without delivering.
  m.NotifyChanges = false;
  m.SetDate(rtl::EncodeDate(2005, 1, 15));
  EXPECT_EQ(m.Key(TCalKey::Down).handOvers, 0);
  EXPECT_EQ(m.Key(TCalKey::Home).handOvers, 0);
  const auto enter = m.Key(TCalKey::Enter);
  EXPECT_EQ(enter.handOvers, 1);
  EXPECT_TRUE(enter.hide);
  const auto esc = m.Key(TCalKey::Escape);
  EXPECT_EQ(esc.handOvers, 0);
  EXPECT_TRUE(esc.hide);
}

TEST_F(DateTest, MouseOnTheGrid) {
  TCalPopModel m(10, 13);
  m.SetDate(rtl::EncodeDate(2005, 1, 15));
  EXPECT_EQ(m.Width(), 218);
  EXPECT_EQ(m.Height(), 108);
  // Taking the points from `CellRect` ties the hit test to the same layout that is used for
  // drawing.
  const ctl::TRect c20 = m.CellRect(20);
  EXPECT_EQ(m.CellAt(c20.left + 5, c20.top + 5), 20);
  // 0 means no cell, which works because cells count from 1.
  EXPECT_EQ(m.CellAt(4, m.DayGrid().top + 5), 0);  // the border is not inside
  EXPECT_EQ(m.CellAt(100, 5), 0);                  // the title
  // a press on a day moves there and drags; moving follows; release hands over
  const ctl::TRect c22 = m.CellRect(22);
  // Cell 22 less the five empty cells is 17 January; cell 30 below is the 25th by the same sum.
  auto r = m.MouseDown(c22.left + 2, c22.top + 2, false, false);
  EXPECT_TRUE(m.Dragging());
  EXPECT_EQ(m.Date(), rtl::EncodeDate(2005, 1, 17));
  const ctl::TRect c30 = m.CellRect(30);
  r = m.MouseMove(c30.left + 2, c30.top + 2);
  EXPECT_EQ(m.Date(), rtl::EncodeDate(2005, 1, 25));
  r = m.MouseUp();
  EXPECT_FALSE(m.Dragging());
  EXPECT_EQ(r.handOvers, 1);
  // an empty cell stops the drag at once
  const ctl::TRect c2 = m.CellRect(2);
  // Cell 2 lies before the 1st, so the press leaves 25 January in place, and the paging below
  // starts from there.
  m.MouseDown(c2.left + 2, c2.top + 2, false, false);
  EXPECT_FALSE(m.Dragging());
  // the arrows page; with Ctrl a year
  m.MouseDown(m.RightArrow().left + 1, 5, false, false);
  EXPECT_EQ(m.Date(), rtl::EncodeDate(2005, 2, 25));
  m.MouseDown(m.LeftArrow().left + 1, 5, false, true);
  EXPECT_EQ(m.Date(), rtl::EncodeDate(2004, 2, 25));
  // The third argument alone makes a press close the pop-up, even inside the grid.
  EXPECT_TRUE(m.MouseDown(50, 50, true, false).hide);
  const auto dbl = m.DoubleClick(c30.left + 2, c30.top + 2);
  EXPECT_TRUE(dbl.hide);
  EXPECT_EQ(dbl.handOvers, 1);
}

TEST_F(DateTest, Placement) {
  const ctl::TRect edit{100, 200, 200, 221};
  ctl::TRect r = ctl::PlaceCalPop(edit, 218, 108, 1024, 768);
  // The pop-up normally sits one pixel right of the edit's left edge and one below its bottom: 100
  // and 221 give 101 and 222.
  EXPECT_EQ(r.left, 101);
  EXPECT_EQ(r.top, 222);
  // Here it would reach 901 + 218 = 1119 across and 722 + 108 = 830 down, beyond 1024 and 768, so
  // both directions are corrected independently.
  r = ctl::PlaceCalPop({900, 700, 1000, 721}, 218, 108, 1024, 768);
  EXPECT_EQ(r.left, 1024 - 218 - 1);  // the right edge
  EXPECT_EQ(r.top, 700 - 108);        // above the edit at the bottom edge
}

}  // namespace

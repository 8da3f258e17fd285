// Navigator layout and states, the percent page, the currency switch and
// the Euro field.
#include <gtest/gtest.h>

#include "components/controls/logic/CalcCore.h"
#include "components/controls/logic/Currency.h"
#include "components/controls/logic/NavigatorCore.h"
#include "platform/rtl/FormatSettings.h"

namespace {

using ctl::TNavigateBtn;

// Checks the logic behind the controls through plain calls and compares it with numbers worked out
// by hand. The navigator and calculator tests pass values to free functions and read back the
// result, so they need no set-up. The currency tests share a fixture: a TCurrencyButtonCore is
// built on its TProgramCurrency, and a press on the button must show up in the core, in that
// object and in rtl::FormatSettings().
TEST(Navigator, LayoutOfAllSix) {
  const auto l = ctl::LayoutNavigator(ctl::AllNavButtons(), 25, 241, false);
  EXPECT_EQ(l.width, 25);
  EXPECT_EQ(l.height, 241);  // 6 x 40 + 1
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(l.buttons[i].top, i * 40);
    EXPECT_EQ(l.buttons[i].height, 41);  // neighbours overlap by one pixel
  }
}

TEST(Navigator, HiddenPageButtonsShareTheHeight) {
  ctl::TButtonSet four = ctl::AllNavButtons();
  four.reset(static_cast<int>(TNavigateBtn::nbRW));
  four.reset(static_cast<int>(TNavigateBtn::nbFF));
  const auto l = ctl::LayoutNavigator(four, 21, 241, false);
  // Two hidden buttons leave four to share the height: (241 - 1) / 4 = 60 each.
  EXPECT_EQ(l.height, 4 * 60 + 1);
  EXPECT_FALSE(l.buttons[1].visible);
  // A hidden button still has an entry, placed just below the control at 242, so indexes stay the
  // same for the visible ones.
  EXPECT_EQ(l.buttons[1].top, l.height + 1);
  // Two visible buttons stand above this one, hence 2 x 60.
  EXPECT_EQ(l.buttons[3].top, 120);
}

TEST(Navigator, MinimumSizeAndRemainderWhenAligned) {
  auto l = ctl::LayoutNavigator(ctl::AllNavButtons(), 5, 10, false);
  EXPECT_EQ(l.width, 20);
  // 5 x 10 is raised to the minimum: 20 wide and a step of 17 per button, 103 in all.
  EXPECT_EQ(l.height, 6 * 17 + 1);
  // aligned: the height stays and the remainder goes to single buttons
  l = ctl::LayoutNavigator(ctl::AllNavButtons(), 20, 245, true);
  EXPECT_EQ(l.height, 245);
  int extra = 0;
  for (const auto& b : l.buttons) extra += b.height - 41;
  // (245 - 1) / 6 is 40 with 4 left over; those 4 pixels must turn up in the button heights.
  EXPECT_EQ(extra, 4);
  EXPECT_EQ(l.buttons[5].top + l.buttons[5].height, 245);
}

// The states are in button order: bof switches off the first three, eof the last three, and a
// disabled control or inactive data set all six.
TEST(Navigator, States) {
  struct Case {
    bool enabled, active, bof, eof;
    std::array<bool, 6> states;
  } cases[] = {
      {true, true, true, false, {false, false, false, true, true, true}},   // first record
      {true, true, false, true, {true, true, true, false, false, false}},   // last record
      {true, true, false, false, {true, true, true, true, true, true}},
      {true, true, true, true, {false, false, false, false, false, false}},  // empty data set
      {false, true, false, false, {false, false, false, false, false, false}},
      {true, false, false, false, {false, false, false, false, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(ctl::NavButtonStates(c.enabled, c.active, c.bof, c.eof), c.states);
}

TEST(Navigator, Hints) {
  const auto h = ctl::DefaultNavHints();
  ASSERT_EQ(h.size(), 6u);
  EXPECT_EQ(h[0], "zum ersten Datensatz");
  EXPECT_EQ(h[4], "Eine Seite vorwärts");
  EXPECT_STREQ(ctl::NavGlyphName(TNavigateBtn::nbFF), "nav_FF");
}

// Netto takes the percentage out of the base: 200 / 1.16. At -100 percent that divisor would be
// zero, so the error flag is set and the base comes back unchanged. A negative result, as with
// Minus 150, is no error.
TEST(Calculator, Percentages) {
  struct Case {
    ctl::TProzentArt art;
    double base, p, result;
    bool error;
  } cases[] = {
      {ctl::TProzentArt::Davon, 200, 16, 32, false},
      {ctl::TProzentArt::Plus, 200, 16, 232, false},
      {ctl::TProzentArt::Minus, 200, 16, 168, false},
      {ctl::TProzentArt::Netto, 200, 16, 200 / 1.16, false},
      {ctl::TProzentArt::Netto, 200, -100, 200, true},
      {ctl::TProzentArt::Minus, 200, 150, -100, false},
  };
  for (const auto& c : cases) {
    const auto r = ctl::CalcProzent(c.art, c.base, c.p);
    EXPECT_NEAR(r.value, c.result, 1e-9);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(Calculator, Input) {
  // The comma is the decimal sign and x multiplies: 12.5 x 4 = 50.
  auto r = ctl::EvaluateCalcInput("12,5x4");
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.value, 50);
  // An operator without a right operand is invalid and must bring a message.
  r = ctl::EvaluateCalcInput("12,5x");
  EXPECT_FALSE(r.valid);
  EXPECT_FALSE(r.message.empty());
}

// gtest builds a new fixture for each test, so a currency object switched to EUR in one test does
// not reach the next.
struct CurrencyTest : ::testing::Test {
  rtl::FormatSettingsScope settings{rtl::TFormatSettings::German()};
  ctl::TProgramCurrency currency;
};

TEST_F(CurrencyTest, ButtonSwitchesAndRewritesTheCurrency) {
  ctl::TCurrencyButtonCore b(currency);
  EXPECT_EQ(b.CurStr(), "DM");
  EXPECT_EQ(b.UpBitmap(), "DM_Up");
  b.SetCurrencyString = true;
  EXPECT_TRUE(b.LeftPress());
  EXPECT_TRUE(b.IsEuro());
  EXPECT_EQ(b.UpBitmap(), "EURO_Up");
  EXPECT_EQ(b.DownBitmap(), "EURO_Down");
  EXPECT_EQ(currency.Current(), "EUR");
  EXPECT_EQ(rtl::FormatSettings().CurrencyString, "EUR");
  EXPECT_FALSE(b.RightPress());  // not while the left press is pending
  b.Release();
  EXPECT_TRUE(b.RightPress());
  b.LeftPress();
  EXPECT_FALSE(b.IsEuro());
  EXPECT_EQ(currency.Current(), "DM");
}

TEST_F(CurrencyTest, CurStrAndBitmaps) {
  ctl::TCurrencyButtonCore b(currency);
  b.SetCurStr("FF");
  EXPECT_EQ(b.UpBitmap(), "");
  // Lower case is accepted and finds the ATS bitmap; FF above has none and gives an empty name.
  b.SetCurStr("ats");
  EXPECT_EQ(b.UpBitmap(), "ATS_Up");
  // The trailing dot is dropped, but the mixed case stays.
  b.SetCurStr("SFr.");
  EXPECT_EQ(b.CurStr(), "SFr");
  EXPECT_EQ(b.UpBitmap(), "SFr_Up");
  // in the euro state CurStr changes neither bitmaps nor the currency
  b.SetCurrencyString = true;
  b.SetIsEuro(true);
  b.SetCurStr("DM");
  EXPECT_EQ(b.UpBitmap(), "EURO_Up");
  EXPECT_EQ(currency.Current(), "EUR");
  EXPECT_EQ(ctl::TCurrencyButtonCore::Width(true), 42);
  EXPECT_EQ(ctl::TCurrencyButtonCore::Height(false), 27);
}

TEST_F(CurrencyTest, LabelsShowTheNationalCurrencyWhateverAButtonSwitched) {
  ctl::TCurrencyButtonCore b(currency);
  b.SetCurrencyString = true;
  b.SetIsEuro(true);  // one form switched to EUR
  // The caption follows the flag passed in, not Current(), which is EUR by now.
  EXPECT_EQ(ctl::CurrencyLabelCaption(false, currency), "DM");
  EXPECT_EQ(ctl::CurrencyLabelCaption(true, currency), "EUR");
}

}  // namespace

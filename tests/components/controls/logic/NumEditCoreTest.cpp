// The numeric edit's formatting and live rebuild, and the document-number
// edit's key rules, with German number settings.
#include "components/controls/logic/DokNrCore.h"
#include "components/controls/logic/NumEditCore.h"

#include <gtest/gtest.h>

#include "platform/rtl/FormatSettings.h"

namespace {

using ctl::TEditOp;
using ctl::TEditState;
using ctl::TNumEditCore;
using ctl::TNumEditDecimals;

struct NumEditTest : ::testing::Test {
  rtl::FormatSettingsScope settings{rtl::TFormatSettings::German()};
};

TEST_F(NumEditTest, SetValueTexts) {
  struct Case {
    TNumEditDecimals dec;
    bool focused;
    int maxSetDec;
    double value;
    const char* text;
  } cases[] = {
      {TNumEditDecimals::edLikeInput, true, 3, 1234.5, "1 234,5"},
      {TNumEditDecimals::edLikeInput, false, 3, 1234.56789, "1 234,568"},
      {TNumEditDecimals::edLikeInput, false, 3, 100, "100"},
      {TNumEditDecimals::edLikeInput, false, 3, 0, "0"},
      {TNumEditDecimals::edLikeInput, true, 3, 0.123456789, "0,123456789"},
      {TNumEditDecimals::edLikeInput, false, 0, 100, "100"},
      {TNumEditDecimals::edLikeInput, false, 0, 99.6, "100"},
      {TNumEditDecimals::edTwo, false, 3, -5, "- 5,00"},
      {TNumEditDecimals::edInteger, false, 3, 1234567, "1 234 567"},
      {TNumEditDecimals::edThree, true, 3, 2.5, "2,500"},
      {TNumEditDecimals::edLikeInput, true, 3, -1234567.25, "- 1 234 567,25"},
  };
  for (const Case& c : cases) {
    TNumEditCore e;
    e.SetMaxSetDec(c.maxSetDec);
    e.SetFocused(c.focused);
    e.SetDecimals(c.dec);
    EXPECT_TRUE(e.SetValue(c.value));
    EXPECT_EQ(e.Text(), c.text) << c.value;
    EXPECT_EQ(e.CurrentValue(), c.value);
  }
}

TEST_F(NumEditTest, MaxSetDecOutsideRangeIgnored) {
  TNumEditCore e;
  e.SetMaxSetDec(12);
  EXPECT_EQ(e.MaxSetDec(), 3);
  e.SetMaxSetDec(-1);
  EXPECT_EQ(e.MaxSetDec(), 3);
}

TEST_F(NumEditTest, NegativeValueRefusedWithoutMinus) {
  TNumEditCore e;
  e.SetValue(12);
  e.SetMinusEnabled(false);
  EXPECT_FALSE(e.SetValue(-5));
  EXPECT_EQ(e.Text(), "12");
  EXPECT_EQ(e.CurrentValue(), 12);
}

TEST_F(NumEditTest, MinusDisabledDropsShownSign) {
  TNumEditCore e;
  e.SetDecimals(TNumEditDecimals::edTwo);
  e.SetValue(-5);
  EXPECT_TRUE(e.SetMinusEnabled(false));
  EXPECT_EQ(e.Text(), "5,00");
  EXPECT_EQ(e.CurrentValue(), 5);
}

TEST_F(NumEditTest, TextSetterFailureShowsStars) {
  TNumEditCore e;
  e.SetSelfDisable(true);
  e.SetText("12a");
  EXPECT_EQ(e.Text(), "*****");
  EXPECT_EQ(e.CurrentValue(), 0);
  EXPECT_FALSE(e.Enabled());
  e.SetText("1 234,5");
  EXPECT_EQ(e.CurrentValue(), 1234.5);
  EXPECT_TRUE(e.Enabled());
}

// One step of typing: the text and selection before, the key, and what the
// edit shows after.
struct Step {
  TNumEditDecimals dec;
  bool minus;
  const char* before;
  int selStart, selLength;
  TEditOp op;
  const char* ch;
  const char* after;  // nullptr: discarded; "=" restored
  int caret;
  double value;
};

TEST_F(NumEditTest, LiveRebuild) {
  const auto L = TNumEditDecimals::edLikeInput;
  const auto T = TNumEditDecimals::edTwo;
  const auto I = TNumEditDecimals::edInteger;
  const Step steps[] = {
      // fixed decimals fill from the right
      {T, true, "0,00", 4, 0, TEditOp::Char, "1", "0,01", 4, 0.01},
      {T, true, "0,01", 4, 0, TEditOp::Char, "2", "0,12", 4, 0.12},
      {T, true, "0,12", 4, 0, TEditOp::Char, "3", "1,23", 4, 1.23},
      {T, true, "1,23", 4, 0, TEditOp::Backspace, "", "0,12", 4, 0.12},
      // the separator counts only in edLikeInput; "." and "," both type it
      {T, true, "1,23", 4, 0, TEditOp::Char, ",", nullptr, 4, 0},
      {L, true, "12", 2, 0, TEditOp::Char, ".", "12,", 3, 12},
      {L, true, "12,5", 4, 0, TEditOp::Char, ",", "12,5", 4, 12.5},  // a second one is ignored
      {L, true, "", 0, 0, TEditOp::Char, ",", "0,", 2, 0},
      // leading zeros vanish, grouping follows
      {L, true, "0", 1, 0, TEditOp::Char, "5", "5", 1, 5},
      {L, true, "123", 3, 0, TEditOp::Char, "4", "1 234", 5, 1234},
      {L, true, "1 234", 5, 0, TEditOp::Char, "5", "12 345", 6, 12345},
      {I, true, "123 456 789", 11, 0, TEditOp::Char, "0", "1 234 567 890", 13, 1234567890},
      {I, true, "1 234 567 890", 13, 0, TEditOp::Char, "1", "12 345 678 901", 14, 12345678901.0},
      {I, true, "123 456 789 012", 15, 0, TEditOp::Char, "3", "1234 567 890 123", 16, 1234567890123.0},
      // the minus toggles the sign wherever it is typed
      {L, true, "1 234", 5, 0, TEditOp::Char, "-", "- 1 234", 7, -1234},
      {L, true, "- 1 234", 3, 0, TEditOp::Char, "-", "1 234", 1, 1234},
      {L, false, "1 234", 5, 0, TEditOp::Char, "-", nullptr, 5, 0},
      {L, true, "", 0, 0, TEditOp::Char, "-", "- ", 2, 0},
      // Backspace behind a group blank takes the digit with it
      {L, true, "12 345", 3, 0, TEditOp::Backspace, "", "1 345", 2, 1345},
      // Backspace behind the separator of fixed decimals takes the digit too
      {T, true, "12,34", 3, 0, TEditOp::Backspace, "", "1,34", 2, 1.34},
      // a typed digit replaces the selection
      {L, true, "1 234", 0, 5, TEditOp::Char, "7", "7", 1, 7},
      // letters are dropped before the edit sees them
      {L, true, "12", 2, 0, TEditOp::Char, "a", nullptr, 2, 0},
      // pasted text: numbers are taken, anything else restores
      {L, true, "", 0, 0, TEditOp::Paste, "1234,5", "1 234,5", 7, 1234.5},
      {L, true, "12", 2, 0, TEditOp::Paste, "3a", "=", 2, 0},
      {L, true, "12", 2, 0, TEditOp::Paste, "1.5", "=", 2, 0},
      {L, true, "12", 1, 0, TEditOp::Paste, "ä", "=", 1, 0},
      {L, false, "12", 2, 0, TEditOp::Paste, "-3", "=", 2, 0},
      // Delete and Cut keep text and value in step
      {L, true, "1 234", 2, 0, TEditOp::Delete, "", "134", 0, 134},
      {L, true, "1 234", 2, 3, TEditOp::Cut, "", "1", 1, 1},
      {L, true, "1 234", 2, 0, TEditOp::Cut, "", nullptr, 2, 0},
  };
  for (const Step& s : steps) {
    TNumEditCore e;
    e.SetFocused(true);
    e.SetDecimals(s.dec);
    e.SetMinusEnabled(s.minus);
    e.SetText(s.before);
    const double before = e.CurrentValue();
    const auto out = e.Edit({s.before, s.selStart, s.selLength}, s.op, s.ch);
    const std::string label = std::string(s.before) + " + '" + s.ch + "'";
    if (s.after == nullptr) {
      EXPECT_TRUE(out.discarded) << label;
      EXPECT_EQ(out.state.text, s.before) << label;
      continue;
    }
    if (std::string(s.after) == "=") {
      EXPECT_TRUE(out.restored) << label;
      EXPECT_EQ(out.state.text, s.before) << label;
      EXPECT_EQ(out.state.selStart, s.selStart) << label;
      EXPECT_EQ(e.CurrentValue(), before) << label;
      continue;
    }
    EXPECT_FALSE(out.discarded || out.restored) << label;
    EXPECT_EQ(out.state.text, s.after) << label;
    EXPECT_EQ(out.state.selStart, s.caret) << label;
    EXPECT_DOUBLE_EQ(e.CurrentValue(), s.value) << label;
    EXPECT_EQ(out.valueChanged, s.value != before) << label;
    EXPECT_EQ(e.Text(), out.state.text) << label;
  }
}

TEST_F(NumEditTest, KillFocusDropsTrailingSeparator) {
  TNumEditCore e;
  e.SetFocused(true);
  e.Edit({"12", 2, 0}, TEditOp::Char, ",");
  EXPECT_EQ(e.Text(), "12,");
  EXPECT_TRUE(e.KillFocus());
  EXPECT_EQ(e.Text(), "12");
  EXPECT_FALSE(e.KillFocus());
}

TEST_F(NumEditTest, DataAwareVariantLetsBlankThrough) {
  TNumEditCore plain, db(true);
  EXPECT_FALSE(plain.Allowed(' '));
  EXPECT_TRUE(db.Allowed(' '));
  auto out = db.Edit({"12", 2, 0}, TEditOp::Char, " ");
  EXPECT_EQ(out.state.text, "12");
}

// ---- document numbers

struct DokCase {
  const char* mask;
  const char* text;
  int caret;
  char key;
  ctl::TDokNrKey::Action action;
  const char* after;  // text after an applied key
  int caretAfter;
};

TEST(DokNrEdit, KeyRules) {
  using A = ctl::TDokNrKey;
  const DokCase cases[] = {
      // Backspace: only the letter may go
      {"nnnnnb/jj", "12345A/98", 6, '\b', A::Applied, "12345/98", 5},
      {"nnnnnb/jj", "12345A/98", 3, '\b', A::Explain, nullptr, 0},
      {"nnnnnb/jj", "12345/98", 5, '\b', A::Explain, nullptr, 0},
      // digits overwrite
      {"nnnnnb/jj", "12345A/98", 0, '7', A::Applied, "72345A/98", 1},
      {"nnnnnb/jj", "12345A/98", 2, 'x', A::Refused, nullptr, 0},
      // every digit in both year places: 2026 can be typed
      {"nnnnnb/jj", "12345A/98", 7, '2', A::Applied, "12345A/28", 8},
      {"nnnnnb/jj", "12345A/28", 8, '6', A::Applied, "12345A/26", 9},
      {"nnnnnb/jj", "12345A/98", 7, '5', A::Applied, "12345A/58", 8},
      {"nnnnnb/jjjj", "12345A/1998", 7, '2', A::Applied, "12345A/2998", 8},
      {"nnnnnb/jjjj", "12345A/2998", 8, '0', A::Applied, "12345A/2098", 9},
      // the letter: upper-cased, overwritten or inserted
      {"nnnnnb/jj", "12345A/98", 5, 'b', A::Applied, "12345B/98", 6},
      {"nnnnnb/jj", "12345/98", 5, 'c', A::Applied, "12345C/98", 6},
      {"nnnnnb/jj", "12345/98", 5, '/', A::Applied, "12345/98", 6},  // steps over the separator
      {"nnnnnb/jj", "12345A/98", 5, '/', A::Applied, "12345A/98", 7},  // steps over letter and separator
      {"nnnnnb/jj", "12345/98", 6, '9', A::Applied, "12345/98", 7},    // letter missing: shifted
      // literals only by themselves; nothing behind the mask
      {"nnnnnb/jj", "12345A/98", 6, '/', A::Applied, "12345A/98", 7},
      {"nnnnnb/jj", "12345A/98", 6, '-', A::Refused, nullptr, 0},
      {"nnnnnb/jj", "12345A/98", 9, '1', A::Refused, nullptr, 0},
      // months 01..12 only
      {"nnnn/mm/jj", "1234/05/26", 5, '1', A::Applied, "1234/10/26", 6},  // 15 would not fit
      {"nnnn/mm/jj", "1234/02/26", 5, '1', A::Applied, "1234/12/26", 6},
      {"nnnn/mm/jj", "1234/10/26", 6, '3', A::Refused, nullptr, 0},        // month 13 refused
      {"nnnn/mm/jj", "1234/10/26", 6, '2', A::Applied, "1234/12/26", 7},
      {"nnnn/mm/jj", "1234/10/26", 5, '2', A::Refused, nullptr, 0},
      {"nnnn/mm/jj", "1234/10/26", 5, '0', A::Applied, "1234/01/26", 6},  // 00 would not fit
      {"nnnn/mm/jj", "1234/01/26", 6, '0', A::Refused, nullptr, 0},        // month 00 refused
      {"nnnn/mm/jj", "1234/01/26", 6, '9', A::Applied, "1234/09/26", 7},
      // Enter and Escape go silently
      {"nnnnnb/jj", "12345A/98", 2, '\r', A::Ignored, nullptr, 0},
      {"nnnnnb/jj", "12345A/98", 2, '\x1b', A::Ignored, nullptr, 0},
  };
  for (const DokCase& c : cases) {
    const ctl::TDokNrKey r = ctl::DokNrKeyPress(c.mask, c.text, c.caret, c.key);
    const std::string label = std::string(c.mask) + " " + c.text + " @" + std::to_string(c.caret) + " '" + c.key + "'";
    EXPECT_EQ(r.action, c.action) << label;
    if (c.action == A::Applied) {
      EXPECT_EQ(r.text, c.after) << label;
      EXPECT_EQ(r.caret, c.caretAfter) << label;
    }
  }
}

}  // namespace

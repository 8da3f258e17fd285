/*
 * Checks small helpers for memo texts, flags, global memory, key messages and dates. Each group is
 * cut off from its surroundings: the memory and message tests install a local heap or bus before
 * each test and take it away afterwards, and the date tests fix the format settings and the clock.
 * Results therefore depend neither on the machine's locale nor on today's date.
 */
#include "core/helpers/DateCentury.h"
#include "core/helpers/Helpers.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace kelvo;

// A CR becomes a blank, a pilcrow and a blank, an LF is dropped, and the result ends at 255
// characters. The limit may fall inside the separator: after 254 letters only its first blank
// fits, after 252 all three characters do, and the "b" is lost.
TEST(MemoToLine, Cases) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"eine Zeile", "eine Zeile"},
      {"a\r\nb", "a ¶ b"},
      {"a\rb", "a ¶ b"},
      {"a\nb", "ab"},
      {"\n\n", ""},
      {"x\r\n", "x ¶ "},
      {"\r\n\r\n", " ¶  ¶ "},
      {"Größe\r\nÜbermaß", "Größe ¶ Übermaß"},
      {"Tab\tbleibt", "Tab\tbleibt"},
      {std::string(300, 'a'), std::string(255, 'a')},
      {std::string(254, 'a') + "\r\nb", std::string(254, 'a') + " "},
      {std::string(253, 'a') + "\r\nb", std::string(253, 'a') + " ¶"},
      {std::string(252, 'a') + "\r\nb", std::string(252, 'a') + " ¶ "},
  };
  for (const auto& c : cases) EXPECT_EQ(MemoToLine(c.in), c.want) << c.in;
}

// Each "ä" takes two bytes, so the result is 510 bytes long.
TEST(MemoToLine, LimitCountsCharactersNotBytes) {
  std::string in;
  for (int i = 0; i < 300; ++i) in += "ä";
  std::string want;
  for (int i = 0; i < 255; ++i) want += "ä";
  EXPECT_EQ(MemoToLine(in), want);
}

// An invalid byte counts as one character and must not swallow its neighbour: the CR after the
// lone C3 is still recognised. A valid four-byte sequence also counts as one, which gives 1020
// bytes for 255 emoji.
TEST(MemoToLine, BytesThatAreNoUtf8AreKeptOneCharacterEach) {
  EXPECT_EQ(MemoToLine("\xC3\r\nx"), "\xC3 ¶ x");  // cut sequence before CR LF
  EXPECT_EQ(MemoToLine("a\x80" "b"), "a\x80" "b");   // stray continuation byte
  std::string stray(300, '\x80');
  EXPECT_EQ(MemoToLine(stray), std::string(255, '\x80'));
  std::string emoji;
  for (int i = 0; i < 256; ++i) emoji += "\U0001F600";
  EXPECT_EQ(MemoToLine(emoji).size(), 255u * 4);
}

// Only the blank itself is stripped. A tab or LF at the end stops the trimming, so the blank
// before it stays too.
TEST(TrimRight, OnlyBlanks) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},       {"   ", ""},         {"abc  ", "abc"},    {"a b ", "a b"},
      {" x", " x"},   {"abc\t", "abc\t"},  {"abc \n", "abc \n"}, {"Müller ", "Müller"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimRight(c.in), c.want) << '"' << c.in << '"';
}

TEST(BoolChar, BothWays) {
  EXPECT_EQ(BoolToChar(true), 'T');
  EXPECT_EQ(BoolToChar(false), 'F');
  const std::string yes = "1JTYjty";
  // Runs through all 256 byte values, including those that are negative where char is signed.
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    EXPECT_EQ(CharToBool(ch), yes.find(ch) != std::string::npos && c != 0) << "char " << c;
  }
  for (char no : {'N', 'F', ' ', 'n', 'f', '0', 'X'}) EXPECT_FALSE(CharToBool(no)) << no;
  EXPECT_TRUE(CharToBool(BoolToChar(true)));
  EXPECT_FALSE(CharToBool(BoolToChar(false)));
}

TEST(MinLongint, Cases) {
  static_assert(MinLongint(1, 2) == 1);
  // The extremes rule out a comparison by subtraction, which would overflow.
  EXPECT_EQ(MinLongint(INT32_MIN, INT32_MAX), INT32_MIN);
  EXPECT_EQ(MinLongint(INT32_MAX, INT32_MIN), INT32_MIN);
  EXPECT_EQ(MinLongint(-1, 0), -1);
  EXPECT_EQ(MinLongint(5, 5), 5);
}

// Each test gets a fresh heap, so handles and lock counts do not carry over.
class WithOwnHeap : public ::testing::Test {
 protected:
  void SetUp() override { win16::SetGlobalHeap(win16::MakeLocalGlobalHeap()); }
  void TearDown() override { win16::SetGlobalHeap(nullptr); }
};

TEST_F(WithOwnHeap, FreeGlobalUnlocksAndFrees) {
  // The caller does not say how often the block is locked, so FreeGlobal has to undo any number of
  // locks. 300 is more than a one-byte lock count can hold.
  for (int locks : {0, 1, 3, 300}) {
    win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_DDESHARE, 337);
    for (int i = 0; i < locks; ++i) win16::GlobalLock(h);
    FreeGlobal(h);
    EXPECT_EQ(win16::GlobalSize(h), 0u) << locks << " locks";
    EXPECT_EQ(win16::GlobalFlags(h), win16::GMEM_INVALID_HANDLE);
  }
  // Zero and an unknown handle must be tolerated without effect.
  FreeGlobal(0);
  FreeGlobal(0x7777);  // never allocated
}

class WithOwnBus : public ::testing::Test {
 protected:
  void SetUp() override { win16::SetMessageBus(win16::MakeLocalMessageBus()); }
  void TearDown() override { win16::SetMessageBus(nullptr); }
};

TEST_F(WithOwnBus, SendKeyIsKeyDownThenKeyUp) {
  struct Msg {
    uint16_t msg;
    win16::WPARAM w;
    win16::LPARAM l;
  };
  std::vector<Msg> log;
  win16::HWND h = win16::RegisterWindow("Eingabe", "QUELM", [&](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
    log.push_back({m, w, l});
    return 0;
  });
  SendKey(h, win16::VK_DELETE);
  ASSERT_EQ(log.size(), 2u);  // synchronous: no pump needed
  EXPECT_EQ(log[0].msg, win16::WM_KEYDOWN);
  EXPECT_EQ(log[0].w, win16::VK_DELETE);
  EXPECT_EQ(log[0].l, 1);
  EXPECT_EQ(log[1].msg, win16::WM_KEYUP);
  EXPECT_EQ(log[1].w, win16::VK_DELETE);
  // In a key-up message the low word is the repeat count 1, bit 30 says that the key was down
  // before and bit 31 that it is being released. The cast avoids comparing a signed value.
  EXPECT_EQ(static_cast<uint32_t>(log[1].l), 0xC0000001u);
  SendKey(0, win16::VK_LEFT);  // no window: nothing happens
  // Nothing was left in the queue either, so the keys are sent and not posted.
  EXPECT_EQ(win16::ProcessPostedMessages(), 0u);
}

// Dates are checked as year, month, day.
struct Ymd {
  int y, m, d;
  bool operator==(const Ymd&) const = default;
};
Ymd ToYmd(rtl::TDateTime t) {
  Ymd r{};
  rtl::DecodeDate(t, r.y, r.m, r.d);
  return r;
}

class Century : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  // Noon on 15 June 2026. The case without a year depends on this clock.
  rtl::FixedClockScope clock_{rtl::EncodeDate(2026, 6, 15) + 0.5};
};

// Years 00 to 49 belong to 2000 and 50 to 99 to 1900: "49" gives 2049, "50" gives 1950, and a
// single "5" gives 2005. A year written with four digits is left alone, even 1930 or 1899.
TEST_F(Century, TwoDigitYearsStandFor1950To2049) {
  struct Case {
    const char* text;
    Ymd want;
  };
  const Case cases[] = {
      {"01.01.1930", {1930, 1, 1}},  // written out: stays
      {"01.01.30", {2030, 1, 1}},
      {"01.01.49", {2049, 1, 1}},
      {"01.01.50", {1950, 1, 1}},
      {"01.01.97", {1997, 1, 1}},
      {"31.12.99", {1999, 12, 31}},
      {"01.01.00", {2000, 1, 1}},
      {"1.1.5", {2005, 1, 1}},
      {"01.01.1900", {1900, 1, 1}},
      {"01.01.1949", {1949, 1, 1}},
      {"01.01.1899", {1899, 1, 1}},
      {"01.01.2049", {2049, 1, 1}},
      {"29.02.00", {2000, 2, 29}},  // 1900 was no leap year, 2000 was
      {"29.02.2000", {2000, 2, 29}},
      {"29.02.04", {2004, 2, 29}},
      {" 3 . 4 . 30 ", {2030, 4, 3}},
      {"15.06", {2026, 6, 15}},  // day and month: the current year
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToYmd(StrToDateCentury(c.text)), c.want) << c.text;
  }
}

TEST_F(Century, NotADate) {
  // "29.02.01" means 2001, which is no leap year, and the written-out 1900 is not moved to 2000 to
  // make the day valid.
  for (const char* text : {"", "abc", "31.04.30", "32.01.30", "29.02.01", "29.02.1900", "01.13.97", "1.2.3.4"}) {
    try {
      StrToDateCentury(text);
      ADD_FAILURE() << "no error for '" << text << "'";
    } catch (const rtl::EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + text + "'"), std::string::npos)
          << "the message names the text as typed: " << e.what();
    }
  }
}

TEST_F(Century, FollowsTheDateOrderOfTheSettings) {
  // With the year in front, the short year is the first number and no longer the last: "30/01/02"
  // is 2 January 2030.
  rtl::FormatSettings().ShortDateFormat = "yyyy/mm/dd";
  rtl::FormatSettings().DateSeparator = '/';
  EXPECT_EQ(ToYmd(StrToDateCentury("30/01/02")), (Ymd{2030, 1, 2}));
  EXPECT_EQ(ToYmd(StrToDateCentury("00/02/29")), (Ymd{2000, 2, 29}));
  EXPECT_EQ(ToYmd(StrToDateCentury("1930/01/02")), (Ymd{1930, 1, 2}));
}

}  // namespace

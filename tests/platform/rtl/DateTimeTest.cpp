/*
 * Checks calendar arithmetic, clock access and date text, with a TDateTime as a count of days
 * whose fraction is the time of day. The tests without a fixture cover encoding, decoding,
 * weekdays and Julian numbers, and pin no settings. Those on the fixture parse and format text,
 * which depends on two pieces of shared state: the format settings and the clock that supplies a
 * missing year. Scope guards set both for the length of one test, so a test may edit the settings
 * freely.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace {

using namespace rtl;

// Pins the German settings and a clock at 15.06.2026 10:30, so text without a year resolves to
// 2026 on whatever day the tests run. Edits a test makes to FormatSettings() end with pin_.
class GermanDates : public ::testing::Test {
 protected:
  FormatSettingsScope pin_{TFormatSettings::German()};
  FixedClockScope clock_{EncodeDate(2026, 6, 15) + EncodeTime(10, 30, 0, 0)};
};

TEST(DateTime, EncodeDateCountsDaysFrom30Dec1899) {
  struct Case {
    int y, m, d;
    double want;
  } cases[] = {{1899, 12, 30, 0},      {1899, 12, 31, 1},      {1900, 1, 1, 2},    {1899, 12, 29, -1},
               {1900, 3, 1, 61},       {1999, 12, 31, 36525},  {2000, 1, 1, 36526}, {2000, 3, 1, 36586},
               {1, 1, 1, -693593},     {9999, 12, 31, 2958465}, {1582, 10, 15, -115858}};
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.want) << c.d << "." << c.m << "." << c.y;
    int y, m, d;
    DecodeDate(c.want, y, m, d);
    // Folds the three parts into one number, 31.12.1999 becoming 19991231, so one comparison
    // covers them and a failure shows the whole date.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.want;
  }
}

TEST(DateTime, EncodeDateRejectsDatesThatDoNotExist) {
  struct Case {
    int y, m, d;
  } bad[] = {{2001, 2, 29}, {1900, 2, 29}, {2000, 13, 1}, {2000, 0, 1}, {2000, 4, 31},
             {2000, 1, 0},  {0, 1, 1},     {10000, 1, 1}, {2000, 1, 32}};
  for (const Case& c : bad) {
    EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError) << c.d << "." << c.m << "." << c.y;
    // 123 is a marker: a failed try must leave the output untouched.
    TDateTime r = 123;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, r));
    EXPECT_EQ(r, 123);
  }
  EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
}

TEST(DateTime, DecodeDateRoundTripsEveryYear) {
  // The range runs from 01.01.0001 to 31.12.9999. A step of 53 days lands in each year at least
  // six times, on shifting days, without visiting all 3.6 million.
  for (long day = -693593; day <= 2958465; day += 53) {
    int y, m, d;
    DecodeDate(day, y, m, d);
    ASSERT_EQ(EncodeDate(y, m, d), day) << day;
  }
}

TEST(DateTime, LeapYearsMonthsAndWeekdays) {
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
  // Weekdays run from 1 for Sunday to 7 for Saturday and must stay in that range for negative days
  // too, where % in C++ can give a negative remainder.
  EXPECT_EQ(DayOfWeek(0), 7) << "30.12.1899 was a Saturday";
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 27)), 1) << "Sunday";
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 3, 5) + 0.9), 5) << "Thursday, time ignored";
  EXPECT_EQ(DayOfWeek(-1), 6) << "Friday before the epoch";
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2) << "01.01.0001 was a Monday";
}

TEST(DateTime, TimeOfDay) {
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  int h, mi, s, ms;
  DecodeTime(EncodeTime(23, 59, 59, 999), h, mi, s, ms);
  EXPECT_EQ((std::to_string(h) + ":" + std::to_string(mi) + ":" + std::to_string(s) + "." + std::to_string(ms)),
            "23:59:59.999");
  DecodeTime(36526.75, h, mi, s, ms);
  EXPECT_EQ(h, 18);
  EXPECT_EQ(mi, 0);

  // A time a hair before midnight rounds to 0:00 of the next day, in both.
  TDateTime almost = 36526.0 + (1.0 - 1e-10);
  // 1e-10 of a day is about 8.6 microseconds, under half a millisecond, so the time rounds up to
  // 0:00. DecodeDate has to carry the same rounding into 02.01.2000, or the two results together
  // would name a moment a day too early.
  int y, m, d;
  DecodeDate(almost, y, m, d);
  DecodeTime(almost, h, mi, s, ms);
  EXPECT_EQ(d, 2);
  EXPECT_EQ(h + mi + s + ms, 0);

  // Before the epoch the fraction is still a positive time of day.
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, mi, s, ms);
  // -1.25 is day -1, 29.12.1899, plus a quarter day taken without its sign, so 6:00 of that day
  // and not 18:00 of the day before.
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
}

TEST(DateTime, JulianDayNumbers) {
  EXPECT_EQ(DateTimeToJulian(0), 2415019);
  EXPECT_EQ(DateTimeToJulian(EncodeDate(2000, 1, 1)), 2451545);
  EXPECT_EQ(DateTimeToJulian(EncodeDate(2000, 1, 1) + 0.75), 2451545) << "time dropped";
  EXPECT_EQ(DateTimeToJulian(EncodeDate(1970, 1, 1)), 2440588);
  EXPECT_EQ(JulianToDateTime(2451545), EncodeDate(2000, 1, 1));
  // The first and last numbers are 01.01.0001 and 31.12.9999; the two counts differ by 2415019.
  for (long jd : {1721426L, 2299161L, 2415019L, 2460000L, 5373484L})
    EXPECT_EQ(DateTimeToJulian(JulianToDateTime(jd)), jd);
}

TEST(DateTime, ClockHook) {
  {
    FixedClockScope fixed(EncodeDate(2001, 2, 3) + 0.5);
    EXPECT_EQ(Now(), EncodeDate(2001, 2, 3) + 0.5);
    EXPECT_EQ(Date(), EncodeDate(2001, 2, 3));
    {
      FixedClockScope inner(10.0);
      EXPECT_EQ(Now(), 10.0);
    }
    EXPECT_EQ(Now(), EncodeDate(2001, 2, 3) + 0.5) << "nested guard restores the outer clock";
  }
  TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1)) << "system clock again";
  EXPECT_LT(now, EncodeDate(2200, 1, 1));
}

TEST_F(GermanDates, StrToDateReadsDayMonthYear) {
  // A year of 0 marks text that must be rejected. Years below 100 have 1900 added, so 03 and 0030
  // give 1903 and 1930; a missing year comes from the pinned clock.
  struct Case {
    const char* text;
    int y, m, d;
  } cases[] = {
      {"01.02.2003", 2003, 2, 1},   {"1.2.2003", 2003, 2, 1},   {"1.2.03", 1903, 2, 1},
      {"1.1.99", 1999, 1, 1},       {"1.1.0", 1900, 1, 1},      {"01.01.0030", 1930, 1, 1},
      {"31.12.1930", 1930, 12, 31}, {" 1 . 2 . 2003 ", 2003, 2, 1}, {"1.2", 2026, 2, 1},
      {"29.02", 0, 0, 0},  // 2026 is no leap year
      {"15.6", 2026, 6, 15},        {"29.02.2000", 2000, 2, 29},
  };
  for (const Case& c : cases) {
    TDateTime r = -1;
    bool ok = TryStrToDate(c.text, r);
    if (c.y == 0) {
      EXPECT_FALSE(ok) << c.text;
      continue;
    }
    ASSERT_TRUE(ok) << c.text;
    EXPECT_EQ(r, EncodeDate(c.y, c.m, c.d)) << c.text;
    EXPECT_EQ(StrToDate(c.text), r) << c.text;
  }
}

TEST_F(GermanDates, StrToDateRejects) {
  // 29.02.00 fails because 00 means 1900, which has no 29 February, and 01/02/2003 because the
  // separator in force is a point.
  for (const char* text : {"", " ", "31.02.2003", "29.02.00", "0.1.2000", "1.0.2000", "1.2.", "1..2003",
                           "1.2.2003x", "12345.1.2", "1.2.12345", "01/02/2003", "1", "a.b.c", "1.2.3.4",
                           "-1.2.2003", "1.2.10000"}) {
    TDateTime r = 42;
    EXPECT_FALSE(TryStrToDate(text, r)) << text;
    EXPECT_EQ(r, 42);
    EXPECT_THROW(StrToDate(text), EConvertError) << text;
  }
  try {
    StrToDate("31.02.2003");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'31.02.2003' ist kein gültiges Datum");
  }
}

TEST_F(GermanDates, StrToDateFollowsTheShortDateFormat) {
  // The order of d, m and y in ShortDateFormat decides which part is which; 31/12/2003 then has
  // month 31 and is refused, not swapped.
  FormatSettings().ShortDateFormat = "mm/dd/yyyy";
  FormatSettings().DateSeparator = '/';
  EXPECT_EQ(StrToDate("02/01/2003"), EncodeDate(2003, 2, 1));
  EXPECT_EQ(StrToDate("12/31"), EncodeDate(2026, 12, 31));
  EXPECT_THROW(StrToDate("31/12/2003"), EConvertError);
  FormatSettings().ShortDateFormat = "yyyy-mm-dd";
  FormatSettings().DateSeparator = '-';
  EXPECT_EQ(StrToDate("2003-02-01"), EncodeDate(2003, 2, 1));
  EXPECT_EQ(StrToDate("02-01"), EncodeDate(2026, 2, 1)) << "month and day";
  EXPECT_EQ(StrToDate("98-02-01"), EncodeDate(1998, 2, 1));
}

TEST_F(GermanDates, FormatDateTimeSpecifiers) {
  const TDateTime t = EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 45);  // a Thursday
  // m means minutes after an hour, even across a separator or quoted text, and the month
  // otherwise: hh.mm gives 14.07 but mm hh gives 03 14. A slash prints DateSeparator, and letters
  // without a meaning pass through.
  struct Case {
    const char* pattern;
    const char* want;
  } cases[] = {
      {"d.m.yy", "5.3.26"},
      {"dd.mm.yyyy", "05.03.2026"},
      {"d. mmmm yyyy", "5. März 2026"},
      {"ddd, dd. mmm", "Do, 05. Mär"},
      {"dddd", "Donnerstag"},
      {"DD.MM.YYYY", "05.03.2026"},
      {"yyyy/mm/dd", "2026.03.05"},
      {"hh:nn:ss", "14:07:09"},
      {"h:n:s", "14:7:9"},
      {"hh:mm", "14:07"},
      {"h:m", "14:7"},
      {"hh.mm", "14.07"},
      {"hh' Uhr 'mm", "14 Uhr 07"},
      {"mm hh", "03 14"},
      {"zzz", "045"},
      {"z", "45"},
      {"hh:nn am/pm", "02:07 pm"},
      {"h AM/PM", "2 PM"},
      {"h a/p", "2 p"},
      {"h ampm", "2 PM"},
      {"'Heute ist' dddd", "Heute ist Donnerstag"},
      {"\"Monat\" mmmm", "Monat März"},
      {"c", "05.03.2026 14:07:09"},
      {"ddddd", "05.03.2026"},
      {"dddddd", "Donnerstag, 5. März 2026"},
      {"t", "14:07"},
      {"tt", "14:07:09"},
      {"y", "26"},
      {"yyy", "2026"},
      {"x-q", "x-q"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t), c.want) << c.pattern;
}

TEST_F(GermanDates, FormatDateTimeEdges) {
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2026, 3, 5)), "05.03.2026") << "no time part";
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeDate(2026, 3, 5)), "12 am") << "midnight";
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeDate(2026, 3, 5) + 0.5), "12 pm") << "noon";
  EXPECT_EQ(FormatDateTime("yy", EncodeDate(2005, 1, 1)), "05");
  EXPECT_EQ(FormatDateTime("yyyy", EncodeDate(800, 1, 1)), "0800");
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy", 0), "30.12.1899");
  EXPECT_EQ(FormatDateTime("dddd d. mmmm", EncodeDate(2026, 12, 27)), "Sonntag 27. Dezember");
  for (int m = 1; m <= 12; ++m) {
    TDateTime d = EncodeDate(2026, m, 1);
    EXPECT_EQ(FormatDateTime("mmmm", d), FormatSettings().LongMonthNames[static_cast<size_t>(m - 1)]);
    EXPECT_EQ(FormatDateTime("mmm", d), FormatSettings().ShortMonthNames[static_cast<size_t>(m - 1)]);
  }
  EXPECT_EQ(DateToStr(EncodeDate(1999, 12, 31)), "31.12.1999");
  // The colon in a pattern stands for TimeSeparator, so the output follows this edit.
  FormatSettings().TimeSeparator = '.';
  EXPECT_EQ(FormatDateTime("hh:nn", EncodeTime(9, 5, 0, 0)), "09.05");
}

TEST_F(GermanDates, DateToStrAndStrToDateRoundTrip) {
  // The bounds are doubles holding whole days, which long takes exactly. The 37-day step shifts
  // the day of the month from one check to the next.
  for (long day = EncodeDate(1900, 1, 1); day <= EncodeDate(2100, 1, 1); day += 37)
    ASSERT_EQ(StrToDate(DateToStr(day)), day) << DateToStr(day);
}

}  // namespace

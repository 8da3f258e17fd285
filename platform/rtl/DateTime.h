#pragma once
// Dates and times (TDateTime), read and written with the program-wide settings (ShortDateFormat, DateSeparator,
// TimeSeparator, the German month and day names).
//
// TDateTime is the number of days since 30.12.1899; the fraction is the time
// of day. Before 30.12.1899 the integer part counts backwards and the
// fraction is still added as a positive time (-1.25 is 29.12.1899 06:00).
// Years 1 to 9999 of the Gregorian calendar.
#include <string>
#include <string_view>

namespace rtl {

using TDateTime = double;

// The date of year/month/day; raises EConvertError for a date that does not
// exist (31.04., 29.02. of a common year, year 0 or above 9999).
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);

// Year, month (1..12) and day of the date part.
void DecodeDate(TDateTime date, int& year, int& month, int& day);

// The time hour:min:sec.msec as a fraction of a day; raises EConvertError
// outside 0..23, 0..59, 0..59, 0..999.
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);

// The time part, rounded to the millisecond (a time that rounds up to
// midnight is 0:00 of the next day, here and in DecodeDate alike).
void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec);

// Local date and time now, and today's date (Now() without the time).
// Both go through the clock hook below.
TDateTime Now();
TDateTime Date();

// Replaces the clock behind Now() and Date(); nullptr restores the system
// clock. Returns the clock in force before. For tests: set it before the
// code under test runs and restore it afterwards (see FixedClockScope).
using ClockFunction = TDateTime (*)();
ClockFunction SetClock(ClockFunction clock);

// Fixes Now() at `now` for the life of the guard.
class FixedClockScope {
 public:
  explicit FixedClockScope(TDateTime now);
  ~FixedClockScope();
  FixedClockScope(const FixedClockScope&) = delete;
  FixedClockScope& operator=(const FixedClockScope&) = delete;

 private:
  ClockFunction previous_;
  TDateTime previousFixed_;
};

bool IsLeapYear(int year);
// 28..31; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime date);

// The xBase engine keeps dates as Julian day numbers (30.12.1899 is
// 2415019). The time part is dropped.
long DateTimeToJulian(TDateTime date);
TDateTime JulianToDateTime(long julianDay);

// Reads a date: two or three numbers separated by DateSeparator (blanks
// around them allowed), in the order of ShortDateFormat (d, m, y, whichever
// comes first); a year below 100 is 1900 + year; day and month alone take
// the current year (of Now()). Raises EConvertError "'<text>' ist kein
// gültiges Datum". The century rule of the forms lives above this layer.
TDateTime StrToDate(std::string_view text);
bool TryStrToDate(std::string_view text, TDateTime& result);

// FormatDateTime(ShortDateFormat, date).
std::string DateToStr(TDateTime date);

// Writes a date/time by a pattern. Specifiers (any case):
//   c       ShortDateFormat, then " " and LongTimeFormat unless the time is 0
//   d dd    day, dd with a leading zero;  ddd dddd  short / long day name
//   ddddd   ShortDateFormat;  dddddd  LongDateFormat
//   m mm    month (minutes right after an h/hh specifier); mmm mmmm  names
//   yy yyyy two- / four-digit year
//   h hh n nn s ss z zzz  hour, minute, second, millisecond
//   t tt    ShortTimeFormat / LongTimeFormat
//   am/pm a/p ampm  12-hour clock with "am"/"pm", "a"/"p" (case as written)
//           or TimeAMString/TimePMString
//   /       DateSeparator;  :  TimeSeparator
//   '...' "..."  literal text; any other character is copied.
std::string FormatDateTime(std::string_view pattern, TDateTime dateTime);

}  // namespace rtl

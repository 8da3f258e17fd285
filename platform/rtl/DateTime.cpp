/*
 * Converts between TDateTime values and calendar or clock parts, reads dates from text and writes
 * them by pattern. Decoding, weekday and Julian number go through Split, so they agree on the day
 * a value belongs to; the raising encoders wrap TryEncodeDate and TryEncodeTime. FormatDateTime
 * decodes once into a Parts record and hands it to the recursive FormatInto. The clock hook and
 * the fixed time are the mutable state kept here, both atomics, while separators, names and
 * patterns come from FormatSettings().
 */
#include "platform/rtl/DateTime.h"

#include <atomic>
#include <cmath>
#include <ctime>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Rounding.h"

namespace rtl {

namespace {

constexpr long long kMsPerDay = 86400000;
// 01.01.1970 as a TDateTime day: the days from 30.12.1899 to it.
constexpr long long kUnixEpochDay = 25569;
constexpr long kJulianOfZero = 2415019;
// 01.01.0001 and 31.12.9999.
constexpr long long kMinDay = -693593;
constexpr long long kMaxDay = 2958465;

// Days since 01.01.1970 of a Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, int m, int d) {
  // Years are counted from March, so the leap day falls at the end and January and February belong
  // to the year before. 01.01.1970 becomes day 306 of year 1969, and 4 * 146097 + 135080 - 719468
  // = 0.
  y -= m <= 2;
  // Integer division truncates toward zero; the shift by 399 makes it round down for negative
  // years, which keeps yoe within 0..399.
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same 400-year eras of 146097 days and years starting in
// March.
void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. For z = 0 above, doe is 135080 and (135080 -
  // 92 + 3 - 0) / 365 gives 369, hence year 4 * 400 + 369 = 1969 counted from March.
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the calendar year they were taken from.
  year = static_cast<int>(y + (month <= 2));
}

struct DayAndTime {
  bool valid = false;
  long long day = 0;  // days since 30.12.1899
  long long ms = 0;   // milliseconds into that day
};

// One split for DecodeDate and DecodeTime, so that a time rounding up to
// midnight moves both to the next day.
DayAndTime Split(TDateTime dt) {
  DayAndTime r;
  // Refuses NaN, infinities and huge values before the cast to an integer, where they would be
  // undefined. The extra day on each side admits times on the border days: -693593.5 is noon of
  // 01.01.0001.
  if (!std::isfinite(dt) || dt < kMinDay - 1 || dt > kMaxDay + 1) return r;
  double whole = std::trunc(dt);
  r.day = static_cast<long long>(whole);
  // The fraction counts forward even for negative values: -1.25 gives day -1 and 0.25 * 86400000 =
  // 21600000 ms, which is 06:00.
  r.ms = static_cast<long long>(std::llround(std::fabs(dt - whole) * kMsPerDay));
  if (r.ms >= kMsPerDay) {
    r.ms -= kMsPerDay;
    ++r.day;
  }
  // Checked after the carry, because a time just before midnight on 31.12.9999 can round into a
  // day beyond the range.
  r.valid = r.day >= kMinDay && r.day <= kMaxDay;
  return r;
}

TDateTime SystemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  TDateTime d = 0;
  TDateTime t = 0;
  TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, d);
  // A leap second arrives as tm_sec 60, which TryEncodeTime would refuse, leaving t at 0 and so
  // reporting midnight; it is held at 59 instead.
  TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec,
                static_cast<int>(ts.tv_nsec / 1000000), t);
  return d + t;
}

// Null means the system clock.
std::atomic<ClockFunction> g_clock{nullptr};
std::atomic<double> g_fixedNow{0.0};

// ClockFunction is a plain function pointer and can carry no state, so the time to report has to
// sit in g_fixedNow.
TDateTime FixedNow() { return g_fixedNow.load(); }

[[noreturn]] void NotADate(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' ist kein gültiges Datum");
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // The month is known to be 1..12 here, so the table index stays within 0..11.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Leaves result untouched when it returns false; SystemNow relies on its zero start values in that
// case.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  result = static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r = 0;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Ungültiges Argument für Datumskodierung");
  return r;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
  DayAndTime s = Split(date);
  // 0/0/0 marks a value that cannot be decoded. No real date has month 0, and FormatInto tests for
  // it.
  if (!s.valid) {
    year = month = day = 0;
    return;
  }
  CivilFromDays(s.day - kUnixEpochDay, year, month, day);
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
    return false;
  // The division is done in double, and the result stays below 1: 06:00 is 21600000 / 86400000 =
  // 0.25.
  result = static_cast<double>(((hour * 60LL + min) * 60 + sec) * 1000 + msec) / kMsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r = 0;
  if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError("Ungültiges Argument für Zeitkodierung");
  return r;
}

void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec) {
  DayAndTime s = Split(time);
  // An undecodable value reads as 0:00:00.000.
  long long ms = s.valid ? s.ms : 0;
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  sec = static_cast<int>(ms % 60);
  ms /= 60;
  min = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

TDateTime Now() {
  // Loaded once, so that the null test and the call see the same pointer even if SetClock runs in
  // between.
  ClockFunction c = g_clock.load();
  return c ? c() : SystemNow();
}

TDateTime Date() { return std::trunc(Now()); }

ClockFunction SetClock(ClockFunction clock) { return g_clock.exchange(clock); }

FixedClockScope::FixedClockScope(TDateTime now) : previousFixed_(g_fixedNow.load()) {
  // The value is stored before the clock is installed, so FixedNow never reports an older value
  // through this scope. Nested scopes must end in reverse order, since each one puts back what it
  // found.
  g_fixedNow.store(now);
  previous_ = SetClock(&FixedNow);
}

FixedClockScope::~FixedClockScope() {
  SetClock(previous_);
  g_fixedNow.store(previousFixed_);
}

int DayOfWeek(TDateTime date) {
  DayAndTime s = Split(date);
  long long d = s.day;
  // d % 7 is negative for days before 30.12.1899, so 7 is added before the second modulo. Day 0
  // gives 13 % 7 + 1 = 7, day 1 gives 14 % 7 + 1 = 1 (Sunday).
  return static_cast<int>(((d % 7) + 7 + 6) % 7) + 1;  // 30.12.1899 was a Saturday
}

// Takes the day from Split, so a time that rounds up to midnight counts as the next day, as in
// DecodeDate.
long DateTimeToJulian(TDateTime date) { return static_cast<long>(Split(date).day) + kJulianOfZero; }

TDateTime JulianToDateTime(long julianDay) { return static_cast<double>(julianDay - kJulianOfZero); }

// ---- Reading dates -----------------------------------------------------------

bool TryStrToDate(std::string_view text, TDateTime& result) {
  const TFormatSettings& fs = FormatSettings();
  // The read position shared by the three lambdas below; each moves it past what it accepts.
  size_t i = 0;
  auto blanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  auto number = [&](int& n) {
    blanks();
    size_t start = i;
    n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (i - start >= 4) return false;  // at most four digits
      n = n * 10 + (text[i] - '0');
      ++i;
    }
    return i > start;
  };
  auto separator = [&] {
    blanks();
    if (i < text.size() && text[i] == fs.DateSeparator) {
      ++i;
      return true;
    }
    return false;
  };
  int n1 = 0, n2 = 0, n3 = 0;
  if (!number(n1) || !separator() || !number(n2)) return false;
  // A second separator commits to a third number, so "1.2." is refused rather than read as day and
  // month.
  bool three = separator();
  if (three && !number(n3)) return false;
  blanks();
  // Anything left over after the last number and its blanks makes the whole text invalid.
  if (i != text.size()) return false;

  // The order of day, month and year follows the short date format.
  char order = 'd';
  for (char c : fs.ShortDateFormat) {
    // Setting bit 0x20 turns an upper-case ASCII letter into lower case, so "DD.MM.YYYY" gives the
    // same order as "dd.mm.yyyy".
    char u = static_cast<char>(c | 0x20);
    if (u == 'd' || u == 'm' || u == 'y') {
      order = u;
      break;
    }
  }
  int y = 0, m = 0, d = 0;
  if (three) {
    switch (order) {
      case 'm': m = n1; d = n2; y = n3; break;
      case 'y': y = n1; m = n2; d = n3; break;
      default: d = n1; m = n2; y = n3; break;
    }
    // Applies to the number, not to how it was typed: 99 and 0099 both become 1999, and 0 becomes
    // 1900.
    if (y < 100) y += 1900;
  } else {
    int cm = 0, cd = 0;
    // Goes through Date(), so a replaced clock also decides the year. 29.02. without a year is
    // therefore valid only while the current year is a leap year.
    DecodeDate(Date(), y, cm, cd);
    if (order == 'd') {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  }
  // Ranges have not been checked so far; 31.02. and month 13 are refused here.
  return TryEncodeDate(y, m, d, result);
}

TDateTime StrToDate(std::string_view text) {
  TDateTime r = 0;
  if (!TryStrToDate(text, r)) NotADate(text);
  return r;
}

std::string DateToStr(TDateTime date) { return FormatDateTime(FormatSettings().ShortDateFormat, date); }

// ---- Writing dates -----------------------------------------------------------

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Only s is lowered, so `what` must be given in lower case. i must not exceed s.size(), or the
// unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view s, size_t i, std::string_view what) {
  if (s.size() - i < what.size()) return false;
  for (size_t k = 0; k < what.size(); ++k)
    if (Lower(s[i + k]) != what[k]) return false;
  return true;
}

// Looks through the whole pattern in advance, because an hour specifier is usually written before
// the am/pm marker that changes its meaning. Quoted text is skipped.
bool UsesTwelveHours(std::string_view p) {
  char quote = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (Lower(c) == 'a' &&
               (StartsWithNoCase(p, i, "am/pm") || StartsWithNoCase(p, i, "a/p") || StartsWithNoCase(p, i, "ampm"))) {
      return true;
    }
  }
  return false;
}

// Pads with zeros up to width and never shortens: 7 with width 2 is "07", 123 stays "123", and
// width 0 means no padding.
void AppendNumber(std::string& out, long long v, int width) {
  std::string d = std::to_string(v);
  if (static_cast<int>(d.size()) < width) out.append(static_cast<size_t>(width) - d.size(), '0');
  out += d;
}

struct Parts {
  int year, month, day, hour, min, sec, msec, dow;
  bool hasTime;
};

// Appends t to out by pattern p. c, ddddd, dddddd and t expand a pattern from the settings by
// recursion; depth stops this after two levels, so a setting that contains such a specifier itself
// cannot recurse for ever.
void FormatInto(std::string& out, std::string_view p, const Parts& t, int depth) {
  const TFormatSettings& fs = FormatSettings();
  // Decided per pattern: an am/pm inside LongTimeFormat does not switch the hours of the pattern
  // that includes it.
  const bool twelve = UsesTwelveHours(p);
  char last = 0;  // last specifier letter, for "m" after "h"
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    char u = Lower(c);
    if (c == '\'' || c == '"') {
      size_t end = p.find(c, i + 1);
      // An unclosed quote takes the rest of the pattern as literal text.
      if (end == std::string_view::npos) end = p.size();
      out.append(p.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (c == '/') {
      out.push_back(fs.DateSeparator);
      ++i;
      continue;
    }
    if (c == ':') {
      out.push_back(fs.TimeSeparator);
      ++i;
      continue;
    }
    if (u < 'a' || u > 'z') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (u == 'a') {
      bool pm = t.hour >= 12;
      if (StartsWithNoCase(p, i, "am/pm")) {
        out.append(p.substr(pm ? i + 3 : i, 2));
        i += 5;
      } else if (StartsWithNoCase(p, i, "a/p")) {
        out.push_back(p[pm ? i + 2 : i]);
        i += 3;
      } else if (StartsWithNoCase(p, i, "ampm")) {
        out += pm ? fs.TimePMString : fs.TimeAMString;
        i += 4;
      } else {
        out.push_back(c);
        ++i;
      }
      last = 'a';
      continue;
    }
    size_t count = 1;
    while (i + count < p.size() && Lower(p[i + count]) == u) ++count;
    i += count;
    // Separators and quoted text leave `last` alone, so in "hh:mm" the mm still follows h and
    // means minutes. After that `last` is 'n', and a further m is a month again.
    if (u == 'm' && last == 'h') u = 'n';
    last = u;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    switch (u) {
      case 'c':
        if (depth < 2) {
          FormatInto(out, fs.ShortDateFormat, t, depth + 1);
          if (t.hasTime) {
            out.push_back(' ');
            FormatInto(out, fs.LongTimeFormat, t, depth + 1);
          }
        }
        break;
      case 'd':
        if (count <= 2)
          AppendNumber(out, t.day, static_cast<int>(count));
        else if (count == 3)
          out += fs.ShortDayNames[static_cast<size_t>(t.dow - 1)];
        else if (count == 4)
          out += fs.LongDayNames[static_cast<size_t>(t.dow - 1)];
        else if (depth < 2)
          FormatInto(out, count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, t, depth + 1);
        break;
      case 'm':
        // Month 0 comes from an undecodable date; without this test the name lookup would use
        // index -1.
        if (t.month < 1) break;
        if (count <= 2)
          AppendNumber(out, t.month, static_cast<int>(count));
        else if (count == 3)
          out += fs.ShortMonthNames[static_cast<size_t>(t.month - 1)];
        else
          out += fs.LongMonthNames[static_cast<size_t>(t.month - 1)];
        break;
      case 'y':
        if (count <= 2)
          AppendNumber(out, t.year % 100, 2);
        else
          AppendNumber(out, t.year, 4);
        break;
      case 'h': AppendNumber(out, twelve ? hour12 : t.hour, count >= 2 ? 2 : 0); break;
      case 'n': AppendNumber(out, t.min, count >= 2 ? 2 : 0); break;
      case 's': AppendNumber(out, t.sec, count >= 2 ? 2 : 0); break;
      case 'z': AppendNumber(out, t.msec, count >= 3 ? 3 : 0); break;
      case 't':
        if (depth < 2) FormatInto(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, t, depth + 1);
        break;
      default:
        // i already stands behind the run, so stepping back by count copies the unknown letters in
        // their original case.
        out.append(p.substr(i - count, count));
        break;
    }
  }
}

}  // namespace

std::string FormatDateTime(std::string_view pattern, TDateTime dateTime) {
  Parts t{};
  DecodeDate(dateTime, t.year, t.month, t.day);
  DecodeTime(dateTime, t.hour, t.min, t.sec, t.msec);
  t.dow = DayOfWeek(dateTime);
  // Judged on the decoded milliseconds, so a fraction that rounds to 0 ms counts as no time for
  // the c specifier.
  t.hasTime = t.hour != 0 || t.min != 0 || t.sec != 0 || t.msec != 0;
  std::string out;
  FormatInto(out, pattern, t, 0);
  return out;
}

}  // namespace rtl

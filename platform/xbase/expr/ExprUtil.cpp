// Schema, dates, literals and number formatting of the expression language.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/charset/Charset.h"
#include "platform/xbase/expr/Expr.h"
#include "platform/xbase/expr/ExprInternal.h"

namespace xb {

// Keeps the field layout of a record and converts between stored text and the values that
// expressions work with. Add places a field at the current end of the record and leaves the
// bookkeeping to AddAt, so the layout depends on the order of calls. Date text becomes a day
// number through JulianFromDtos and JulianFromYmd and returns through YmdFromJulian, with day
// number 0 and eight blanks both standing for no date. RoundHalfAway reads back what FormatFixed
// prints, so rounded values and printed ones follow the same decimal digits.
int RecordSchema::Add(std::string name, char type, int len, int dec) {
  FieldRef f;
  f.name = std::move(name);
  f.type = type;
  f.len = len;
  f.dec = dec;
  f.offset = recordLength_;
  return AddAt(f);
}

int RecordSchema::AddAt(const FieldRef& field) {
  fields_.push_back(field);
  // The offset is taken as given, so fields may overlap or leave gaps. The record length only
  // grows, to the furthest field end seen.
  if (field.offset + field.len > recordLength_) recordLength_ = field.offset + field.len;
  return static_cast<int>(fields_.size()) - 1;
}

int RecordSchema::FindField(std::string_view name) const {
  // Linear search in order of insertion: with duplicate names the first one wins.
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (charset::SameTextAnsi(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

unsigned char UpperChar(unsigned char c) { return expr_detail::Upper(c); }
unsigned char LowerChar(unsigned char c) { return expr_detail::Lower(c); }

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, since it indexes the table unchecked; JulianFromYmd tests the month first.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// One piece of a quoted literal: the longest prefix of s that one of the
// three delimiters can enclose.
std::string QuotePiece(std::string_view s, size_t& used) {
  static const char kOpen[] = {'"', '\'', '['};
  static const char kClose[] = {'"', '\'', ']'};
  size_t best = 0;
  int bestKind = 0;
  for (int k = 0; k < 3; ++k) {
    size_t n = s.find(kClose[k]);
    if (n == std::string_view::npos) n = s.size();
    // The delimiter whose closing character comes latest wins, and a tie keeps the earlier kind.
    // For a"b'c the closers are found at 1, 3 and not at all, so brackets enclose all five bytes.
    if (n > best) {
      best = n;
      bestKind = k;
    }
  }
  // At least 1 for non-empty input, because the first byte can equal only one of the three
  // closers. The loop in QuoteString relies on this to end.
  used = best;
  std::string out;
  out.reserve(best + 2);
  out += kOpen[bestKind];
  out.append(s.substr(0, best));
  out += kClose[bestKind];
  return out;
}

// Joins pieces as a balanced sum, so that even a long text of alternating
// delimiters stays far below the nesting limit.
std::string JoinBalanced(const std::vector<std::string>& parts, size_t from, size_t to) {
  if (to - from == 1) return parts[from];
  size_t mid = from + (to - from) / 2;
  std::string left = JoinBalanced(parts, from, mid);
  std::string right = JoinBalanced(parts, mid, to);
  // Only a half that is itself a sum needs parentheses: three pieces give p0+(p1+p2).
  if (mid - from > 1) left = "(" + left + ")";
  if (to - mid > 1) right = "(" + right + ")";
  return left + "+" + right;
}

}  // namespace

std::int32_t JulianFromYmd(int year, int month, int day) {
  // An impossible date such as 29 February 2023 gives 0, not a neighbouring day.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return 0;
  // Counts the year from March, so that the leap day falls at its end. For 1 January 2000: a = 1,
  // y = 6799, m = 10, and the result is 2451545.
  int a = (14 - month) / 12;
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void YmdFromJulian(std::int32_t julian, int& year, int& month, int& day) {
  if (julian <= 0) {
    year = month = day = 0;
    return;
  }
  // Inverse of JulianFromYmd: b counts centuries, d the years within one, e the days since 1
  // March. 2451545 gives b = 67, d = 99, e = 306, m = 10, hence 1 January 2000.
  std::int64_t a = static_cast<std::int64_t>(julian) + 32044;
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t d = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * d / 4;
  std::int64_t m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

std::int32_t JulianFromDtos(std::string_view text) {
  if (text.size() != 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    unsigned char c = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
    if (c < '0' || c > '9') return 0;
    v[i] = c - '0';
  }
  return JulianFromYmd(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

void DtosFromJulian(std::int32_t julian, char* out) {
  int y, m, d;
  YmdFromJulian(julian, y, m, d);
  // Exactly eight bytes are written in either case, with no terminating zero.
  if (julian <= 0 || y < 1 || y > 9999) {
    std::memset(out, ' ', 8);
    return;
  }
  // digit by digit: keys of date tags are made of this, one per record
  const int parts[3][2] = {{y, 4}, {m, 2}, {d, 2}};
  char* p = out;
  for (const auto& [value, digits] : parts) {
    int v = value;
    for (int i = digits - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += digits;
  }
}

std::string DtosFromJulian(std::int32_t julian) {
  std::string s(8, ' ');
  DtosFromJulian(julian, s.data());
  return s;
}

std::string QuoteString(std::string_view bytes) {
  if (bytes.empty()) return "\"\"";
  std::vector<std::string> parts;
  while (!bytes.empty()) {
    size_t used = 0;
    parts.push_back(QuotePiece(bytes, used));
    bytes.remove_prefix(used);
  }
  return JoinBalanced(parts, 0, parts.size());
}

namespace expr_detail {

std::string FormatFixed(double x, int dec) {
  if (!std::isfinite(x)) return {};
  if (dec < 0) dec = 0;
  if (dec > 15) dec = 15;
  bool neg = x < 0;
  double a = std::fabs(x);
  std::string digs;
  int exp10 = 0;
  if (a != 0) {
    char buf[48];
    // Fifteen significant digits hide the binary error: 1.005 is stored slightly low but prints as
    // 1.00500000000000e+00, so two decimals give 1.01.
    std::snprintf(buf, sizeof buf, "%.14e", a);  // d.dddddddddddddde+XX
    digs.push_back(buf[0]);
    digs.append(buf + 2, 14);
    exp10 = std::atoi(buf + 17);
  } else {
    digs = "0";
  }
  // digs[i] has the place value 10^(exp10 - i); keep the places down to 10^-dec.
  int keep = exp10 + dec + 1;
  // The first digit lies more than one place below the last one kept, so it cannot round up: 0.001
  // without decimals is 0.
  if (keep < 0) {
    digs = "0";
    exp10 = 0;
  } else if (keep < static_cast<int>(digs.size())) {
    bool up = digs[static_cast<size_t>(keep)] >= '5';
    digs.resize(static_cast<size_t>(keep));
    if (up) {
      // Carries through trailing nines. 9.99 with one decimal keeps 99, which becomes 100 with
      // exp10 raised to 1, giving 10.0. With keep = 0 the loop is skipped and 0.5 becomes 1.
      int i = keep - 1;
      while (i >= 0 && digs[static_cast<size_t>(i)] == '9') digs[static_cast<size_t>(i--)] = '0';
      if (i >= 0) {
        ++digs[static_cast<size_t>(i)];
      } else {
        digs.insert(digs.begin(), '1');
        ++exp10;
      }
    }
    if (digs.empty()) {
      digs = "0";
      exp10 = 0;
    }
  } else {
    // Places beyond the fifteen digits are filled with zeros.
    digs.append(static_cast<size_t>(keep) - digs.size(), '0');
  }
  std::string intPart, frac;
  if (exp10 >= 0) {
    intPart = digs.substr(0, static_cast<size_t>(exp10) + 1);
    if (intPart.size() < static_cast<size_t>(exp10) + 1) intPart.append(static_cast<size_t>(exp10) + 1 - intPart.size(), '0');
    frac = digs.size() > intPart.size() ? digs.substr(intPart.size()) : std::string();
  } else {
    intPart = "0";
    // Restores the zeros after the point: 0.05 has exp10 = -2, so one zero goes before the 5.
    frac = std::string(static_cast<size_t>(-exp10 - 1), '0') + digs;
  }
  if (frac.size() < static_cast<size_t>(dec)) frac.append(static_cast<size_t>(dec) - frac.size(), '0');
  frac.resize(static_cast<size_t>(dec));
  bool zero = intPart.find_first_not_of('0') == std::string::npos && frac.find_first_not_of('0') == std::string::npos;
  std::string out;
  // A value that rounds to zero loses its sign: -0.004 with two decimals is 0.00.
  if (neg && !zero) out += '-';
  out += intPart;
  if (dec > 0) {
    out += '.';
    out += frac;
  }
  return out;
}

double RoundHalfAway(double x, int dec) {
  if (!std::isfinite(x)) return x;
  if (dec > 15) dec = 15;
  if (dec < -300) return 0;
  double scale = 1;
  if (dec < 0) {
    // Negative dec rounds left of the point: 1250 with -2 becomes 12.5, then 13, then 1300.
    scale = std::pow(10.0, -dec);
    if (!std::isfinite(scale)) return 0;
    x /= scale;
    dec = 0;
  }
  std::string s = FormatFixed(x, dec);
  double r = 0;
  std::from_chars(s.data(), s.data() + s.size(), r);
  return r * scale;
}

double SnapDecimals(double x, int dec) {
  static const double kPow[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (!std::isfinite(x) || dec < 0 || dec > 15) return x;
  double s = x * kPow[dec];
  // Near 2^52 doubles have no fraction left to round, so larger values pass unchanged. Below that,
  // 0.1 + 0.2 with one decimal snaps to 0.3.
  if (std::fabs(s) > 4e15) return x;
  return std::round(s) / kPow[dec];
}

double ParseNumber(std::string_view t, int& decimals) {
  decimals = 0;
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    neg = t[i] == '-';
    ++i;
    while (i < t.size() && t[i] == ' ') ++i;
  }
  size_t start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  size_t intEnd = i;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    // Counts the digits written, trailing zeros included: 12.50 reports 2.
    decimals = static_cast<int>(i - intEnd - 1);
  }
  // No digit at all, as in a blank field or a lone point, reads as 0. Text after the number is
  // ignored.
  if (i == start || (i == start + 1 && t[start] == '.')) {
    decimals = 0;
    return 0;
  }
  double v = 0;
  auto r = std::from_chars(t.data() + start, t.data() + i, v, std::chars_format::fixed);
  if (r.ec != std::errc() || !std::isfinite(v)) return 0;
  return neg ? -v : v;
}

double DecodeNumericField(const char* p, int len) {
  int dec;
  // The point in the text decides the value; the count of decimals is dropped. The bytes need no
  // terminator, but len must not be negative.
  return ParseNumber(std::string_view(p, static_cast<size_t>(len)), dec);
}

int ClampInt(double x) {
  // Converting NaN or an out-of-range double to int is undefined in C++, so these cases are
  // settled first. The rest truncates toward zero: -2.7 gives -2.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(x);
}

}  // namespace expr_detail
}  // namespace xb

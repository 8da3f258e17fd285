/*
 * Converts numbers to text and back by way of a decimal form. For output, FloatToDecimal turns a
 * double into rounded digits, an exponent and flags, and the text builders lay out those digits,
 * so they never round for themselves. FormatFloat first parses its pattern into sections, picks
 * one by sign and by whether the value rounds to zero, and renders it. For input, a scanner checks
 * the grammar and rebuilds the number in C notation for strtod_l. Separators and currency layout
 * are read from the shared FormatSettings() at each call; the Val overloads do not use them.
 */
#include "platform/rtl/Numbers.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FloatDecimal.h"
#include "platform/rtl/FormatSettings.h"

namespace rtl {

namespace detail {

namespace {

// Rounds the digit string to its first n digits (n >= 0), half up.
void RoundDigits(FloatRec& r, int n) {
  // The digits already end at or before the wanted place. Nothing is padded here, because DigitAt
  // supplies the missing zeros.
  if (n >= static_cast<int>(r.digits.size())) return;
  // The first digit lies more than one place below the last one kept, so it cannot round up:
  // 0.0006 to two decimals has exponent -3, n is -1, and the result is zero.
  if (n < 0) {
    r.digits.clear();
    return;
  }
  // Read this digit before the resize drops it. With n = 0 the first digit decides: 0.006 to two
  // decimals keeps no digit, but the '6' carries into a new '1' and gives 0.01.
  bool up = r.digits[static_cast<size_t>(n)] >= '5';
  r.digits.resize(static_cast<size_t>(n));
  if (up) {
    int i = n - 1;
    while (i >= 0 && r.digits[static_cast<size_t>(i)] == '9') {
      r.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++r.digits[static_cast<size_t>(i)];
    } else {
      // The carry ran through all kept digits, so the number gains a place: 9.996 to two decimals
      // goes from "999" to "1000" with exponent 2, which is 10 once the zeros are stripped.
      r.digits.insert(r.digits.begin(), '1');
      ++r.exponent;
    }
  }
  while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
}

}  // namespace

FloatRec FloatToDecimal(double value, int precision, int decimals) {
  FloatRec r;
  r.negative = std::signbit(value);
  if (std::isnan(value)) {
    r.nan = true;
    return r;
  }
  if (std::isinf(value)) {
    r.inf = true;
    return r;
  }
  // Zero is the form without digits. Clearing the sign here keeps -0.0 from printing as "-0".
  if (value == 0.0) {
    r.negative = false;
    return r;
  }
  // FloatToStrF lets up to 18 digits through, but only 15 are produced here; the rest come out as
  // zeros through DigitAt.
  int p = std::clamp(precision, 1, 15);
  char buf[64];
  // "%.14e" rounds correctly from the exact binary value to the 15 digits a
  // double holds; any further rounding works on those decimal digits, so a
  // 5 that the user sees rounds up (12.5 to two digits is 13).
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  const char* s = buf;
  // Taking nothing but digits makes the decimal mark irrelevant, which snprintf writes according
  // to the process locale.
  for (; *s && *s != 'e'; ++s)
    if (*s >= '0' && *s <= '9') r.digits.push_back(*s);
  // One is added because the point moves from behind the first digit to in front of it:
  // "1.2345e+03" gives 4.
  r.exponent = (*s == 'e' ? std::atoi(s + 1) : 0) + 1;
  while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
  RoundDigits(r, p);
  // Exponent plus decimals is the number of digits to keep: 1234.5678 with two decimals keeps 4 +
  // 2 = 6 digits.
  if (decimals != kNoDecimals) RoundDigits(r, r.exponent + decimals);
  // Everything was rounded away, so the record gets the same form as a true zero. The callers take
  // the sign from here, after rounding, which is why -0.001 with two decimals prints without a
  // minus.
  if (r.digits.empty()) {
    r.exponent = 0;
    r.negative = false;
  }
  return r;
}

// Expects bare integer digits, without sign or fraction, since it counts places from the end of
// the string. A separator of '\0' switches grouping off.
std::string GroupThousands(const std::string& digits, char sep) {
  if (sep == '\0' || digits.size() <= 3) return digits;
  std::string out;
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[i]);
    // Digits still to come after this one. For "1234567" it is 6 after the '1' and 3 after the
    // '4', so separators follow those two; the test for zero keeps one off the end.
    size_t left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out.push_back(sep);
  }
  return out;
}

}  // namespace detail

using detail::FloatRec;
using detail::FloatToDecimal;
using detail::GroupThousands;
using detail::kNoDecimals;

namespace {

std::string SpecialText(const FloatRec& r) {
  if (r.nan) return "NAN";
  return r.negative ? "-INF" : "INF";
}

// Digit i of the decimal form (0 = first significant), '0' beyond it.
char DigitAt(const FloatRec& r, int i) {
  // Trailing zeros are not stored, so 1200 is "12" with exponent 4 and its last two digits come
  // from here. Negative positions are the zeros behind the point: 0.05 reads positions -1 and 0 as
  // "05".
  if (i < 0 || i >= static_cast<int>(r.digits.size())) return '0';
  return r.digits[static_cast<size_t>(i)];
}

// minDigits only pads and never cuts: 3 with two digits and a forced sign gives "+03", while 120
// stays "+120".
std::string ExponentText(int e, bool alwaysSign, int minDigits) {
  std::string out;
  if (e < 0)
    out.push_back('-');
  else if (alwaysSign)
    out.push_back('+');
  std::string d = std::to_string(e < 0 ? -e : e);
  minDigits = std::clamp(minDigits, 0, 4);
  if (static_cast<int>(d.size()) < minDigits) out.append(static_cast<size_t>(minDigits) - d.size(), '0');
  return out + d;
}

// ffGeneral of an already rounded decimal form (no sign).
std::string GeneralText(const FloatRec& r, int precision, int expDigits, char sep) {
  if (r.IsZero()) return "0";
  int n = static_cast<int>(r.digits.size());
  std::string out;
  // Fixed notation from 1E-4 on, exponent notation below.
  if (r.exponent > precision || r.exponent < -3) {
    // The first digit stands before the separator, so the printed exponent is one less than the
    // stored one: 1E20 is "1" with exponent 21.
    out.push_back(r.digits[0]);
    if (n > 1) {
      out.push_back(sep);
      out.append(r.digits, 1, std::string::npos);
    }
    out.push_back('E');
    out += ExponentText(r.exponent - 1, false, expDigits);
    return out;
  }
  // Below 1, the negated exponent is the number of zeros after the separator: 0.0015 is "15" with
  // exponent -2 and becomes "0,0015".
  if (r.exponent <= 0) {
    out = "0";
    out.push_back(sep);
    out.append(static_cast<size_t>(-r.exponent), '0');
    out += r.digits;
    return out;
  }
  for (int i = 0; i < r.exponent; ++i) out.push_back(DigitAt(r, i));
  if (n > r.exponent) {
    out.push_back(sep);
    out.append(r.digits, static_cast<size_t>(r.exponent), std::string::npos);
  }
  return out;
}

// Always writes `precision` digits, padded with zeros: 1234.5 with precision 6 and two exponent
// digits gives "1,23450E+03". Zero has no first digit to read, hence the tests for it.
std::string ExponentFormText(const FloatRec& r, int precision, int expDigits, char sep) {
  std::string out;
  out.push_back(r.IsZero() ? '0' : r.digits[0]);
  if (precision > 1) {
    out.push_back(sep);
    for (int i = 1; i < precision; ++i) out.push_back(DigitAt(r, i));
  }
  out.push_back('E');
  out += ExponentText(r.IsZero() ? 0 : r.exponent - 1, true, expDigits);
  return out;
}

// Fixed notation of a decimal form rounded to `decimals` (no sign).
std::string FixedText(const FloatRec& r, int decimals, bool group, const TFormatSettings& fs) {
  std::string whole;
  if (r.exponent <= 0)
    whole = "0";
  else
    for (int i = 0; i < r.exponent; ++i) whole.push_back(DigitAt(r, i));
  // Group before the decimals are appended, or GroupThousands would count them as integer places.
  if (group) whole = GroupThousands(whole, fs.ThousandSeparator);
  if (decimals > 0) {
    whole.push_back(fs.DecimalSeparator);
    for (int i = 0; i < decimals; ++i) whole.push_back(DigitAt(r, r.exponent + i));
  }
  return whole;
}

// `number` must come without a sign; the minus or the parentheses are part of the negative layout.
// With the default codes, -1234.5 to two decimals becomes "-1 234,50 DM" when the thousands
// separator is a blank.
std::string CurrencyText(const std::string& number, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 0: return c + number;
      case 1: return number + c;
      case 2: return c + " " + number;
      default: return number + " " + c;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0: return "(" + c + number + ")";
    case 1: return "-" + c + number;
    case 2: return c + "-" + number;
    case 3: return c + number + "-";
    case 4: return "(" + number + c + ")";
    case 5: return "-" + number + c;
    case 6: return number + "-" + c;
    case 7: return number + c + "-";
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    case 10: return number + " " + c + "-";
    case 11: return c + " " + number + "-";
    case 12: return c + " -" + number;
    case 13: return number + "- " + c;
    case 14: return "(" + c + " " + number + ")";
    // Code 15, and also any value outside the known range.
    default: return "(" + number + " " + c + ")";
  }
}

}  // namespace

std::string FloatToStr(double value) { return FloatToStrF(value, ffGeneral, 15, 0); }

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  const TFormatSettings& fs = FormatSettings();
  precision = std::clamp(precision, 1, 18);
  switch (format) {
    case ffGeneral: {
      FloatRec r = FloatToDecimal(value, precision, kNoDecimals);
      if (r.nan || r.inf) return SpecialText(r);
      std::string text = GeneralText(r, precision, digits, fs.DecimalSeparator);
      return r.negative ? "-" + text : text;
    }
    case ffExponent: {
      FloatRec r = FloatToDecimal(value, precision, kNoDecimals);
      if (r.nan || r.inf) return SpecialText(r);
      std::string text = ExponentFormText(r, precision, digits, fs.DecimalSeparator);
      return r.negative ? "-" + text : text;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      digits = std::clamp(digits, 0, 18);
      FloatRec r = FloatToDecimal(value, precision, digits);
      if (r.nan || r.inf) return SpecialText(r);
      std::string text;
      // More integer digits than the precision can vouch for. The value is converted again without
      // the decimals limit: 123456 at precision 5 has exponent 6 and gives "1,2346E5". A currency
      // amount still gets its symbol afterwards.
      if (r.exponent > precision)
        text = GeneralText(FloatToDecimal(value, precision, kNoDecimals), precision, 0,
                           fs.DecimalSeparator);
      else
        text = FixedText(r, digits, format != ffFixed, fs);
      if (format == ffCurrency) return CurrencyText(text, r.negative, fs);
      return r.negative ? "-" + text : text;
    }
  }
  return std::string();
}

// ---- FormatFloat -----------------------------------------------------------

namespace {

struct PatternToken {
  enum Kind { Literal, IntDigit, DecPoint, FracDigit, Exponent } kind;
  std::string text;  // Literal: the text; digits: "0" or "#"; Exponent: "E" or "e"
  bool expSign = false;  // Exponent: "+" form
  int expDigits = 0;
};

// One parsed pattern section. The counts are gathered while parsing because rendering must know
// the number of placeholders before it writes the first digit.
struct Section {
  std::vector<PatternToken> tokens;
  int intCount = 0;    // integer placeholders
  int intMin = 0;      // integer digits always shown
  int fracCount = 0;   // fraction placeholders
  int fracMin = 0;     // fraction digits always shown
  bool group = false;
  bool scientific = false;
  bool HasDigits() const { return intCount + fracCount > 0; }
};

// Cuts at semicolons outside quotes and leaves the quotes in place for ParseSection. There is
// always at least one part, and after the third a further ';' stays in the text.
std::vector<std::string> SplitSections(std::string_view p) {
  std::vector<std::string> out(1);
  char quote = 0;
  for (char c : p) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      if (out.size() < 3) {
        out.emplace_back();
        continue;
      }
    }
    out.back().push_back(c);
  }
  return out;
}

Section ParseSection(const std::string& s) {
  Section sec;
  bool inFraction = false;
  // Index of the leftmost '0' among the integer placeholders; from there on, digits are shown even
  // when they are zero.
  int firstZero = -1;
  size_t i = 0;
  auto literal = [&](std::string text) {
    if (!sec.tokens.empty() && sec.tokens.back().kind == PatternToken::Literal)
      sec.tokens.back().text += text;
    else
      sec.tokens.push_back({PatternToken::Literal, std::move(text)});
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      size_t end = s.find(c, i + 1);
      // An unclosed quote takes the rest of the section as text.
      if (end == std::string::npos) end = s.size();
      literal(s.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (sec.scientific) {  // everything after the exponent is text
      literal(std::string(1, c));
      ++i;
      continue;
    }
    if (c == '0' || c == '#') {
      if (inFraction) {
        ++sec.fracCount;
        // The last '0' wins, so a '#' before it is shown too: "0.0#0#" has a minimum of 3 decimals
        // out of 4.
        if (c == '0') sec.fracMin = sec.fracCount;
        sec.tokens.push_back({PatternToken::FracDigit, std::string(1, c)});
      } else {
        if (c == '0' && firstZero < 0) firstZero = sec.intCount;
        ++sec.intCount;
        sec.tokens.push_back({PatternToken::IntDigit, std::string(1, c)});
      }
      ++i;
      continue;
    }
    if (c == '.') {
      if (!inFraction) {
        inFraction = true;
        sec.tokens.push_back({PatternToken::DecPoint, ""});
      }
      ++i;
      continue;
    }
    if (c == ',') {
      if (!inFraction) sec.group = true;
      ++i;
      continue;
    }
    // Without a following sign the letter is plain text, so a unit such as "EUR" can stand
    // unquoted. "0.00E+00" yields a signed exponent of at least two digits.
    if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      PatternToken t{PatternToken::Exponent, std::string(1, c)};
      t.expSign = s[i + 1] == '+';
      i += 2;
      while (i < s.size() && s[i] == '0') {
        ++t.expDigits;
        ++i;
      }
      sec.tokens.push_back(t);
      sec.scientific = true;
      continue;
    }
    literal(std::string(1, c));
    ++i;
  }
  // "#,##0" has its first '0' at index 3 of 4, so one digit is always shown; "0###" always shows
  // four.
  sec.intMin = firstZero < 0 ? 0 : sec.intCount - firstZero;
  return sec;
}

// Writes |value| into the section's pattern; `sign` goes in front.
std::string RenderSection(const Section& sec, double value, bool sign, const TFormatSettings& fs) {
  std::string intDigits;
  std::string fracDigits;
  int shownExp = 0;
  if (sec.scientific) {
    int precision = std::max(1, sec.intCount + sec.fracCount);
    FloatRec r = FloatToDecimal(value, precision, kNoDecimals);
    for (int i = 0; i < sec.intCount; ++i) intDigits.push_back(DigitAt(r, i));
    for (int i = 0; i < sec.fracCount; ++i) fracDigits.push_back(DigitAt(r, sec.intCount + i));
    // The integer placeholders take the first intCount digits and the exponent makes up for the
    // rest: 1234.5 gives "1,23E+03" with "0.00E+00", but "12,3E+2" with "00.0E+0".
    shownExp = r.IsZero() ? 0 : r.exponent - sec.intCount;
  } else {
    FloatRec r = FloatToDecimal(value, 15, sec.fracCount);
    for (int i = 0; i < r.exponent; ++i) intDigits.push_back(DigitAt(r, i));
    for (int i = 0; i < sec.fracCount; ++i) fracDigits.push_back(DigitAt(r, r.exponent + i));
  }
  // Zero ends up with no integer digits at all, so "#" prints nothing for it, while the padding
  // below restores the zeros a '0' asks for: 7 in "000" becomes "007".
  size_t lead = intDigits.find_first_not_of('0');
  intDigits.erase(0, lead == std::string::npos ? intDigits.size() : lead);
  if (static_cast<int>(intDigits.size()) < sec.intMin)
    intDigits.insert(0, static_cast<size_t>(sec.intMin) - intDigits.size(), '0');
  while (static_cast<int>(fracDigits.size()) > sec.fracMin && fracDigits.back() == '0')
    fracDigits.pop_back();

  std::string out;
  // The minus precedes the whole section, including literal text at its start.
  if (sign) out.push_back('-');
  const int len = static_cast<int>(intDigits.size());
  int next = 0;  // next integer digit to write
  auto emitDigit = [&](int i) {
    out.push_back(intDigits[static_cast<size_t>(i)]);
    // Padding zeros are grouped like other digits: 7 in "0,000" gives "0 007" with a blank
    // separator.
    int left = len - 1 - i;
    if (sec.group && !sec.scientific && left > 0 && left % 3 == 0 && fs.ThousandSeparator)
      out.push_back(fs.ThousandSeparator);
  };
  int intSeen = 0;
  int fracSeen = 0;
  for (const PatternToken& t : sec.tokens) {
    switch (t.kind) {
      case PatternToken::Literal:
        out += t.text;
        break;
      case PatternToken::IntDigit: {
        // Placeholder k (from the left) stands for the digit at position
        // intCount-1-k from the right; the first one takes any surplus.
        int posFromRight = sec.intCount - 1 - intSeen;
        // With "#,##0" and 1234567 the first placeholder has upto = 7 - 3 = 4 and writes four
        // digits, the others one each. With 5, upto stays at or below zero until the last
        // placeholder, which writes the 5.
        int upto = len - posFromRight;  // write digits [next, upto)
        while (next < upto) emitDigit(next++);
        ++intSeen;
        break;
      }
      case PatternToken::DecPoint:
        while (next < len) emitDigit(next++);  // a pattern without integer placeholders
        // Optional decimals may all have been stripped: 3 in "0.##" prints as "3", without a
        // dangling separator.
        if (!fracDigits.empty()) out.push_back(fs.DecimalSeparator);
        break;
      case PatternToken::FracDigit:
        if (fracSeen < static_cast<int>(fracDigits.size())) out.push_back(fracDigits[static_cast<size_t>(fracSeen)]);
        ++fracSeen;
        break;
      case PatternToken::Exponent:
        out += t.text;
        out += ExponentText(shownExp, t.expSign, t.expDigits);
        break;
    }
  }
  return out;
}

// A scientific pattern scales the value, so only an exact zero counts. Otherwise the section's own
// decimals decide: 0.004 is zero for "0.00" but not for "0.000".
bool RoundsToZero(const Section& sec, double value) {
  if (sec.scientific) return value == 0.0;
  return FloatToDecimal(value, 15, sec.fracCount).IsZero();
}

}  // namespace

std::string FormatFloat(std::string_view pattern, double value) {
  if (pattern.empty()) return FloatToStr(value);
  if (std::isnan(value) || std::isinf(value)) return FloatToStr(value);
  // Beyond 18 integer digits the pattern gives way to the general format.
  if (std::fabs(value) >= 1e18) return FloatToStr(value);
  const TFormatSettings& fs = FormatSettings();
  std::vector<std::string> parts = SplitSections(pattern);
  Section positive = ParseSection(parts[0]);
  bool negative = value < 0;
  double magnitude = std::fabs(value);
  const Section* chosen = &positive;
  // Declared out here because `chosen` may point to it until the final rendering.
  Section negSection;
  Section zeroSection;
  bool ownNegative = false;
  if (negative && parts.size() >= 2 && !parts[1].empty()) {
    negSection = ParseSection(parts[1]);
    chosen = &negSection;
    // The section's own text now marks the negative value, so no minus is added: -5 with
    // "0.00;(0.00)" gives "(5,00)".
    ownNegative = true;
  }
  // A value that rounds to zero is zero: the zero section, or the first one
  // without a sign (never "-0,00").
  if (RoundsToZero(positive, magnitude) || (ownNegative && RoundsToZero(negSection, magnitude))) {
    if (parts.size() >= 3 && !parts[2].empty()) {
      zeroSection = ParseSection(parts[2]);
      return RenderSection(zeroSection, 0.0, false, fs);
    }
    // Pass 0.0 and not the magnitude, since the first section may have more decimals than the
    // negative one: -0.3 with "0.00;(0)" rounds to zero in the second and prints "0,00".
    return RenderSection(positive, 0.0, false, fs);
  }
  // A section of pure text shows no number, so it gets no minus either.
  bool sign = negative && !ownNegative && chosen->HasDigits();
  return RenderSection(*chosen, magnitude, sign, fs);
}

// ---- Reading ---------------------------------------------------------------

namespace {

locale_t CLocale() {
  // Created once at first use and kept for the life of the process.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

namespace {

struct FloatScan {
  bool ok = false;  // a complete number was read
  size_t end = 0;   // first character not read (or where the number broke off)
  std::string c;    // the number in C notation
};

// [sign] digits [point digits] [E [sign] digits], at least one mantissa digit.
FloatScan ScanFloat(std::string_view text, size_t i, size_t n, char point) {
  // Copying only the characters of this grammar keeps out forms strtod would accept, such as
  // "inf", "nan" and hexadecimal.
  FloatScan r;
  if (i < n && (text[i] == '+' || text[i] == '-')) r.c.push_back(text[i++]);
  int mantissaDigits = 0;
  bool seenPoint = false;
  for (; i < n; ++i) {
    char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      r.c.push_back(ch);
      ++mantissaDigits;
    } else if (ch == point && !seenPoint) {
      r.c.push_back('.');
      seenPoint = true;
    } else {
      break;
    }
  }
  // Set before the digit check, so that Val can report a position on failure as well. A second
  // point simply ends the scan: "1.2.3" stops at index 3, and Val returns 4.
  r.end = i;
  if (mantissaDigits == 0) return r;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    r.c.push_back('e');
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) r.c.push_back(text[i++]);
    int expDigits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++expDigits) r.c.push_back(text[i]);
    r.end = i;
    // An 'E' without digits breaks the number off: "1E" ends at index 2, and Val returns 3.
    if (expDigits == 0) return r;
  }
  r.ok = true;
  return r;
}

// strtod in the C locale, whatever locale the process runs in. False on
// overflow; an underflow gives 0.
bool ConvertC(const std::string& c, double& value) {
  // strtod sets errno on a range error but does not clear it on success, so an old value would be
  // misread below.
  errno = 0;
  char* end = nullptr;
  double v = strtod_l(c.c_str(), &end, CLocale());
  if (end != c.c_str() + c.size()) return false;
  if (std::isinf(v) || std::isnan(v)) return false;
  // ERANGE is also reported for underflow; results below 1 in magnitude are therefore accepted.
  if (errno == ERANGE && v != 0.0 && std::fabs(v) >= 1.0) return false;
  value = v;
  return true;
}

// The integer grammar of Val: returns 0 or the 1-based position of the
// character that does not fit.
int ScanInt(std::string_view text, int& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool neg = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  int base = 10;
  if (i < n && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // No digits follow the blanks, sign or prefix. The position is one past the end: 1 for an empty
  // text, 2 for "$".
  if (i == n) return static_cast<int>(i) + 1;
  uint64_t acc = 0;
  for (; i < n; ++i) {
    char ch = text[i];
    int d;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f')
      d = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    else
      return static_cast<int>(i) + 1;
    acc = acc * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Checked after each digit, so the 64-bit accumulator cannot overflow however long the text
    // is.
    if (acc > 0xFFFFFFFFull) return static_cast<int>(i) + 1;
  }
  int64_t v;
  if (base == 16 && !neg) {
    // "$FFFFFFFF" is -1, as a 32-bit Val reads it.
    v = static_cast<int32_t>(static_cast<uint32_t>(acc));
  } else {
    v = neg ? -static_cast<int64_t>(acc) : static_cast<int64_t>(acc);
    // The range is tested after the sign is applied, so -2147483648 passes while 2147483648 is
    // refused. No single character is at fault, so the position is that of the last one.
    if (v < INT32_MIN || v > INT32_MAX) return static_cast<int>(n);
  }
  value = static_cast<int>(v);
  return 0;
}

}  // namespace

bool TextToFloat(std::string_view text, double& value) {
  size_t i = 0;
  size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  FloatScan scan = ScanFloat(text, i, n, FormatSettings().DecimalSeparator);
  // The scan must reach the end of the trimmed text. With a decimal comma "1.234,5" stops at the
  // point and is refused.
  if (!scan.ok || scan.end != n) return false;
  return ConvertC(scan.c, value);
}

int Val(std::string_view text, double& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  FloatScan scan = ScanFloat(text, i, n, '.');
  value = 0.0;
  if (!scan.ok || scan.end != n) return static_cast<int>(scan.end) + 1;
  if (!ConvertC(scan.c, value)) {
    value = 0.0;
    // The grammar was right but the value is too large; the last character is reported.
    return static_cast<int>(n);
  }
  return 0;
}

int Val(std::string_view text, int& value) {
  int v = 0;
  int code = ScanInt(text, v);
  // ScanInt leaves its output alone on failure, so the zero is set here.
  value = code == 0 ? v : 0;
  return code;
}

double StrToFloat(std::string_view text) {
  double v = 0.0;
  if (!TextToFloat(text, v)) throw EConvertError(Quoted(text) + " ist kein gültiger Gleitkommawert");
  return v;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

bool TryStrToInt(std::string_view text, int& value) {
  int v = 0;
  // Working on a local leaves the caller's `value` unchanged when the text is refused. Trailing
  // blanks are refused too, unlike in TextToFloat.
  if (ScanInt(text, v) != 0) return false;
  value = v;
  return true;
}

int StrToInt(std::string_view text) {
  int v = 0;
  if (!TryStrToInt(text, v)) throw EConvertError(Quoted(text) + " ist kein gültiger Integerwert");
  return v;
}

int StrToIntDef(std::string_view text, int fallback) {
  int v = 0;
  return TryStrToInt(text, v) ? v : fallback;
}

}  // namespace rtl

// Date texts of the environment's SET DATE format.
#include <cstdio>

#include "platform/xbase/Engine.h"

namespace xb {
namespace {

// Field order and separator of a format: 'd', 'm', 'y' in text order.
struct Layout {
  char order[3];
  char sep;
};

Layout LayoutOf(DateFormat f) {
  switch (f) {
    case DateFormat::American: return {{'m', 'd', 'y'}, '/'};
    case DateFormat::Ansi: return {{'y', 'm', 'd'}, '.'};
    case DateFormat::British: return {{'d', 'm', 'y'}, '/'};
    case DateFormat::French: return {{'d', 'm', 'y'}, '/'};
    case DateFormat::German: return {{'d', 'm', 'y'}, '.'};
    case DateFormat::Italian: return {{'d', 'm', 'y'}, '-'};
    case DateFormat::Japan: return {{'y', 'm', 'd'}, '/'};
    case DateFormat::USA: return {{'m', 'd', 'y'}, '-'};
  }
  // A value outside the named formats falls back to the American layout.
  return {{'m', 'd', 'y'}, '/'};
}

}  // namespace

std::string Environment::FormatDate(std::int32_t julian) const {
  const Layout l = LayoutOf(dateFormat_);
  const std::size_t len = century_ ? 10 : 8;
  // Zero and negative day numbers count as the empty date and give blanks as wide as a real date,
  // 10 with century and 8 without. ParseDate turns such blanks back into 0.
  if (julian <= 0) return std::string(len, ' ');
  int y = 0, m = 0, d = 0;
  YmdFromJulian(julian, y, m, d);
  std::string out;
  char buf[8];
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out += l.sep;
    switch (l.order[i]) {
      case 'd': std::snprintf(buf, sizeof buf, "%02d", d); break;
      case 'm': std::snprintf(buf, sizeof buf, "%02d", m); break;
      default:
        // The remainder holds the year to its fixed width: 1999 gives "1999" with century and "99"
        // without.
        if (century_)
          std::snprintf(buf, sizeof buf, "%04d", y % 10000);
        else
          std::snprintf(buf, sizeof buf, "%02d", y % 100);
    }
    out += buf;
  }
  return out;
}

std::int32_t Environment::ParseDate(std::string_view text) const {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return 0;
  // An all-separator text is the empty date as the edits show it ("  .  .    ").
  bool onlySeparators = true;
  for (char c : text)
    if (c != ' ' && c != '.' && c != '/' && c != '-') onlySeparators = false;
  if (onlySeparators) return 0;

  const Layout l = LayoutOf(dateFormat_);
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int idx = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // A fifth digit in one field sets idx to 3, the mark for bad input, so "31121999" is refused
      // below. The break also keeps idx from running past the arrays.
      if (digits[idx] >= 4) idx = 3;
      if (idx > 2) break;
      parts[idx] = parts[idx] * 10 + (c - '0');
      ++digits[idx];
    } else if (c == l.sep || c == '.' || c == '/' || c == '-') {
      // A third separator, as in "1.2.1999.", is refused too. The format decides the field order
      // only; each of the three separators is accepted under every format.
      if (++idx > 2) break;
    } else if (c != ' ') {
      idx = 3;
      break;
    }
  }
  if (idx > 2 || digits[0] == 0 || digits[1] == 0 || digits[2] == 0)
    throw EngineError(kErrArgument, "Ungültiges Datum: " + std::string(text));
  int y = 0, m = 0, d = 0;
  for (int i = 0; i < 3; ++i) {
    switch (l.order[i]) {
      case 'd': d = parts[i]; break;
      case 'm': m = parts[i]; break;
      default:
        y = parts[i];
        // The digit count decides, not the value: "99" becomes 1999 and "5" becomes 1905, while
        // "0099" stays the year 99.
        if (digits[i] <= 2) y += 1900;
    }
  }
  const std::int32_t j = JulianFromYmd(y, m, d);
  // Returning this 0 would make an impossible date look like an empty one to the caller.
  if (j == 0) throw EngineError(kErrArgument, "Ungültiges Datum: " + std::string(text));
  return j;
}

}  // namespace xb

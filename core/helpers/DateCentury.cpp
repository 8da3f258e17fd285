#include "core/helpers/DateCentury.h"

#include "platform/rtl/FormatSettings.h"

#include <cctype>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Position (0..2) of the year among the three numbers of a date, from the
// order of d, m and y in ShortDateFormat.
int YearPosition() {
  const std::string& fmt = rtl::FormatSettings().ShortDateFormat;
  int pos = 0;
  bool seen[3] = {false, false, false};  // d, m, y
  for (char ch : fmt) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    int k = c == 'd' ? 0 : c == 'm' ? 1 : c == 'y' ? 2 : -1;
    if (k < 0 || seen[k]) continue;
    seen[k] = true;
    if (k == 2) return pos;
    ++pos;
  }
  return 2;
}

// The text with a one- or two-digit year below 50 written out as 20yy; false
// when the text has no such year.
bool WithCenturyYear(std::string_view text, std::string& out) {
  const char sep = rtl::FormatSettings().DateSeparator;
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == sep) {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  if (parts.size() != 3) return false;
  std::string& year = parts[static_cast<std::size_t>(YearPosition())];
  std::size_t b = year.find_first_not_of(' ');
  std::size_t e = year.find_last_not_of(' ');
  if (b == std::string::npos) return false;
  std::string digits = year.substr(b, e - b + 1);
  if (digits.empty() || digits.size() > 2) return false;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  int yy = std::stoi(digits);
  if (yy >= 50) return false;
  year = std::to_string(2000 + yy);
  out = parts[0] + sep + parts[1] + sep + parts[2];
  return true;
}

}  // namespace

rtl::TDateTime StrToDateCentury(std::string_view text) {
  rtl::TDateTime date;
  if (!rtl::TryStrToDate(text, date)) {
    // "29.02.00" fails as 1900, which was no leap year, yet means 2000.
    std::string fixed;
    if (WithCenturyYear(text, fixed) && rtl::TryStrToDate(fixed, date)) return date;
    return rtl::StrToDate(text);  // raises the conversion error for the text as typed
  }
  int y, m, d;
  rtl::DecodeDate(date, y, m, d);
  if (y < 1950 && text.find(std::to_string(y)) == std::string_view::npos) return rtl::EncodeDate(y + 100, m, d);
  return date;
}

}  // namespace kelvo

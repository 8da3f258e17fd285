/*
 * Turns INI texts into booleans and numbers, and numbers back into texts. IniReadFloat fetches a
 * key's text and hands it to ParseIniFloat, while IniWriteFloat stores what IniFloatText makes, so
 * these two text functions decide which values survive a round trip. Nothing is kept between
 * calls; the only outside state is the program-wide decimal separator, which affects writing but
 * not reading.
 */
#include "core/options/KeIni.h"

#include <charconv>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"

namespace kelvo {

bool IniReadBool(std::string_view section, std::string_view key, bool def, const ini::IniFile& ini) {
  std::string v = ini.ReadString(section, key, def ? "T" : "F");
  return !v.empty() && std::string_view("1JTYjty").find(v[0]) != std::string_view::npos;
}

std::optional<double> ParseIniFloat(std::string_view text) {
  std::string intPart, fracPart;
  bool negative = false, separator = false, taken = false;
  for (char c : text) {
    if (c == ' ') continue;
    if (c >= '0' && c <= '9') {
      (separator ? fracPart : intPart) += c;
    } else if ((c == ',' || c == '.') && !separator) {
      separator = true;
    } else if (c == '-' && !taken) {
      negative = true;
    } else {
      return std::nullopt;
    }
    taken = true;
  }
  // A lone "-" or "," is no number, but one side may be empty: ",5" becomes "0.5" and "5," becomes
  // "5.0". The rebuilt text has "." because from_chars takes no other separator.
  if (intPart.empty() && fracPart.empty()) return std::nullopt;
  std::string number = (intPart.empty() ? "0" : intPart) + "." + (fracPart.empty() ? "0" : fracPart);
  double v = 0;
  auto r = std::from_chars(number.data(), number.data() + number.size(), v);
  if (r.ec != std::errc()) return std::nullopt;
  return negative ? -v : v;
}

double IniReadFloat(std::string_view section, std::string_view key, double def, const ini::IniFile& ini) {
  std::string v = ini.ReadString(section, key, "");
  if (v.empty()) return def;
  return ParseIniFloat(v).value_or(def);
}

std::string IniFloatText(double value) {
  char current = rtl::FormatSettings().DecimalSeparator;
  char sep = current == ',' || current == '.' ? current : ',';
  // ffFixed never groups, so the only separator in its text is the decimal one.
  // Precision 18 as "%.*n": with less, a value of 16 or more integer digits
  // would come out in exponent form, which the reader takes for no number.
  std::string s = rtl::FloatToStrF(value, rtl::ffFixed, 18, 9);
  if (current != sep)
    for (auto& c : s)
      if (c == current) c = sep;
  // Zeros are cut only behind a separator, so a text like "100" would keep its own: "16,500000000"
  // becomes "16,5" and "16,000000000" becomes "16".
  if (s.find(sep) != std::string::npos && s.find('E') == std::string::npos) {
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.size() > 1 && s.back() == sep) s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

void IniWriteFloat(std::string_view section, std::string_view key, double value, ini::IniFile& ini) {
  ini.WriteString(section, key, IniFloatText(value));
}

}  // namespace kelvo

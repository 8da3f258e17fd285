#pragma once
// Program-wide number and date settings, read by every conversion of this
// library (Format, FloatToStr, StrToFloat, StrToDate, FormatDateTime ...).
//
// There is one mutable instance. The separators come from the user's locale
// at first use; the date formats and names are German whatever the locale,
// because the stored texts and the forms expect them. The data forms set
// ThousandSeparator to a blank when they are created.
//
// Threads: read from any thread; change it only from the main thread while no
// other thread converts (the settings are not guarded).
#include <array>
#include <string>

namespace rtl {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongDateFormat = "dddd, d. mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  // Currency symbol (the currency button keeps it at most 7 characters).
  std::string CurrencyString = "DM";
  // Placement of the symbol, as in the Windows settings:
  // 0 "DM1", 1 "1DM", 2 "DM 1", 3 "1 DM".
  int CurrencyFormat = 3;
  // Negative amounts, Windows codes 0..15 (8 is "-1 DM").
  int NegCurrFormat = 8;
  int CurrencyDecimals = 2;
  // [0] is January; [0] of the day names is Sunday. UTF-8.
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 7> LongDayNames;
  std::array<std::string, 7> ShortDayNames;

  TFormatSettings();

  // The settings of a German Windows as the data forms leave them: decimal
  // comma, blank thousands separator, "dd.mm.yyyy", "DM". Tests pin these.
  static TFormatSettings German();
  // The separators of the C locale ('.' and ','), German dates and names.
  static TFormatSettings Neutral();
};

// The program-wide instance. Its separators are taken from the user's locale
// (LC_ALL / LC_NUMERIC / LANG) the first time it is used.
TFormatSettings& FormatSettings();

// Decimal and thousands separator of a named locale ("" = the user's locale
// from the environment). Returns false when the locale is not installed; a
// separator that is not a single byte falls back to '.' (decimal) and to
// '.' or ',' (thousands, whichever differs from the decimal one).
bool LocaleSeparators(const char* localeName, char& decimal, char& thousand);

// Pins the program-wide settings for the life of the guard and restores the
// previous ones afterwards (tests, and code that formats for a file format).
class FormatSettingsScope {
 public:
  FormatSettingsScope();  // keeps the current settings, restores them later
  explicit FormatSettingsScope(const TFormatSettings& pinned);
  ~FormatSettingsScope();
  FormatSettingsScope(const FormatSettingsScope&) = delete;
  FormatSettingsScope& operator=(const FormatSettingsScope&) = delete;

 private:
  TFormatSettings saved_;
};

}  // namespace rtl

/*
 * Supplies the program-wide format settings, with German month and day names and separators from
 * the user's locale. FormatSettings() builds the one shared object on its first call, and
 * FormatSettingsScope saves it and writes it back at the end of a scope.
 */
#include "platform/rtl/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace rtl {

namespace {

const std::array<std::string, 12> kLongMonths = {
    "Januar", "Februar", "März",     "April",   "Mai",      "Juni",
    "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
const std::array<std::string, 12> kShortMonths = {
    "Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
// Starts with Sunday to match DayOfWeek, whose 1..7 is used minus 1 as the index.
const std::array<std::string, 7> kLongDays = {
    "Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
const std::array<std::string, 7> kShortDays = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};

TFormatSettings FromUserLocale() {
  TFormatSettings s;
  char decimal = '.';
  char thousand = ',';
  // If the locale cannot be loaded, the separators set by the constructor remain.
  if (LocaleSeparators("", decimal, thousand)) {
    s.DecimalSeparator = decimal;
    s.ThousandSeparator = thousand;
  }
  return s;
}

}  // namespace

TFormatSettings::TFormatSettings()
    : LongMonthNames(kLongMonths),
      ShortMonthNames(kShortMonths),
      LongDayNames(kLongDays),
      ShortDayNames(kShortDays) {}

TFormatSettings TFormatSettings::German() {
  TFormatSettings s;
  s.DecimalSeparator = ',';
  s.ThousandSeparator = ' ';
  return s;
}

TFormatSettings TFormatSettings::Neutral() { return TFormatSettings(); }

bool LocaleSeparators(const char* localeName, char& decimal, char& thousand) {
  // A locale object of our own: the process locale (which Qt may have set)
  // stays untouched, and every conversion of this library is independent of it.
  locale_t loc = newlocale(LC_NUMERIC_MASK, localeName ? localeName : "", locale_t(0));
  if (loc == locale_t(0)) return false;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  const char* group = nl_langinfo_l(THOUSEP, loc);
  // The settings hold one char per separator, so a longer text, such as a UTF-8 no-break space,
  // falls back.
  decimal = (radix && std::strlen(radix) == 1) ? radix[0] : '.';
  // The two separators must differ. With ',' as decimal and a multi-byte group separator, thousand
  // becomes '.'.
  if (group && std::strlen(group) == 1 && group[0] != decimal)
    thousand = group[0];
  else
    thousand = decimal == '.' ? ',' : '.';
  // Freed only now, because radix and group may point into the locale object.
  freelocale(loc);
  return true;
}

TFormatSettings& FormatSettings() {
  // The locale is read once; later changes to the environment have no effect.
  static TFormatSettings settings = FromUserLocale();
  return settings;
}

FormatSettingsScope::FormatSettingsScope() : saved_(FormatSettings()) {}

FormatSettingsScope::FormatSettingsScope(const TFormatSettings& pinned)
    : saved_(FormatSettings()) {
  FormatSettings() = pinned;
}

FormatSettingsScope::~FormatSettingsScope() { FormatSettings() = saved_; }

}  // namespace rtl

#pragma once
// The suite's INI file classes and the typed readers and writers every form
// uses on them.
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini/IniFile.h"

namespace kelvo {

// The main INI ("tarvo.INI") and the per-user state INI ("taTEMP.INI"): the
// INI file class with nothing added.
class TKeIniFile : public ini::IniFile {
 public:
  using ini::IniFile::IniFile;
};

class TKeCtrlIniFile : public ini::IniFile {
 public:
  using ini::IniFile::IniFile;
};

// The main INI that the options object and the merge fields read; set by the
// form that creates the options (not owned; nullptr while there is none).
inline TKeIniFile* ProgramMainIni = nullptr;

// True when the first character of the value is one of "1JTYjty"; an empty
// value is False; a missing key gives def.
bool IniReadBool(std::string_view section, std::string_view key, bool def, const ini::IniFile& ini);

// The number of an INI text as IniReadFloat takes it, or nullopt where
// IniReadFloat gives the default: digits, one "," or "." as the decimal
// separator, a "-" only as the first character taken, blanks skipped; any
// other character (also a second separator) or no digit at all is no number.
std::optional<double> ParseIniFloat(std::string_view text);

// The value of the key as a number (ParseIniFloat); def when the key is
// missing, empty or no number.
double IniReadFloat(std::string_view section, std::string_view key, double def, const ini::IniFile& ini);

// The text IniWriteFloat writes: at most nine decimals without trailing zeros,
// the program's decimal separator ("," or "."; any other becomes ","), and no
// thousands separator whatever the program-wide settings hold at that moment,
// so that ParseIniFloat reads it back unchanged (values of at most 15
// significant digits and 18 integer digits).
std::string IniFloatText(double value);

// Writes IniFloatText(value) as the key's value. Throws ini::IniError when the
// file cannot be written.
void IniWriteFloat(std::string_view section, std::string_view key, double value, ini::IniFile& ini);

}  // namespace kelvo

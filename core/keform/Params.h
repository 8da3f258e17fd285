#pragma once
// The program's command-line parameters (ParamStr(1) .. ParamStr(ParamCount)),
// set once by the main block. Only "/M" and the first "*.INI" parameter have
// a meaning; every other parameter is ignored.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// argv[1 ..]; replaces what was set before (tests set their own).
void SetProgramParams(std::vector<std::string> params);
std::vector<std::string> ProgramParams();

// True when name ends in ".INI" in any case.
bool HasIniExtension(std::string_view name);

// The first parameter that ends in ".INI" in any case, as given.
std::optional<std::string> FirstIniParam();

// True when a parameter equals "/M" in any case.
bool TestModeParam();

// A DOS name as the program resolves names of its own files: unchanged when
// its second character is ":" (a drive path) or it is a Linux path starting
// with "/"; else the program directory, "/" and the name.
std::string BesideProgram(std::string_view name);

}  // namespace kelvo

// Any bytes as an INI file: every read must work, and one write must change
// the value it writes and no other value the readers see.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/charset/Charset.h"
#include "platform/ini/IniFile.h"
#include "tests/support/TempDir.h"

namespace {

const std::string& Dir() {
  static const testsupport::TempDir dir("fuzz_ini");  // removed at exit
  return dir.path();
}

using Snapshot = std::map<std::pair<std::string, std::string>, std::string>;

Snapshot Take(const ini::IniFile& f, std::string& firstSection) {
  Snapshot s;
  firstSection.clear();
  for (const auto& section : f.ReadSections()) {
    if (firstSection.empty()) firstSection = section;
    for (const auto& kv : f.ReadSectionValues(section)) {
      s[{section, kv.first}] = kv.second;
      if (f.ReadString(section, kv.first, "\x01") != kv.second) abort();
    }
    f.ReadSection(section);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = Dir() + "/FUZZ.INI";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ini::IniFile f(path);
  std::string section;
  Snapshot before = Take(f, section);
  bool usable = section.find_first_not_of(" \t") != std::string::npos;
  if (!usable) section = "Fuzz";
  try {
    f.WriteString(section, "FuzzKey", "wert");
  } catch (const std::invalid_argument&) {
    // A name no write may use (e.g. blanks only); write a section of our own.
    section = "Fuzz";
    f.WriteString(section, "FuzzKey", "wert");
  }
  if (f.ReadString(section, "fuzzkey", "") != "wert") abort();
  std::string ignored;
  Snapshot after = Take(f, ignored);
  for (const auto& [key, value] : before) {
    if (charset::SameTextUtf8(key.first, section) && charset::SameTextUtf8(key.second, "FuzzKey")) continue;
    auto it = after.find(key);
    if (it == after.end() || it->second != value) abort();
  }
  return 0;
}

#pragma once
// The registry of table descriptors: the structure of every table of the
// system. Callers pass a descriptor to the table opener; the descriptors have
// no lookup by name. The position tables of the documents share the structure
// of kOBJECT; their callers copy it and set Path (or Name) on the copy.
#include <cstdint>
#include <string_view>

namespace kelvo {

struct TFieldDesc {
  const char* Name;  // created with exactly these letters in this case
  char FieldType;    // 'C', 'N', 'D', 'L', 'M'
  std::uint8_t Width;
  std::uint8_t DecimalPlaces;
};

struct TTagDesc {
  const char* Name;
  const char* KeyExpr;
  bool Unique;
  const char* Condition;  // "" = unconditional
};

struct TTableDesc {
  const char* Name;        // data file Name + ".DBF", full text Name + ".TS1"
  const char* IniKey;      // key in [Konstanten] naming the directory
  const char* DefaultDir;  // default of that key, below the base directory
  const char* Path = nullptr;  // explicit full file name, nullptr in the registry
  std::uint8_t TableType;  // 6 = DBF with one .NSX and .SMT; 4 = DBF with .NTX
  std::uint8_t FieldCount;
  std::uint8_t TagCount = 0;
  const TFieldDesc* Fields;
  const TTagDesc* Tags = nullptr;  // tag 1 (Tags[0]) is selected after opening
  bool HasMemo;
  bool HasFullText;
};

extern const TTableDesc kOBJECT, kARLIST, kADRESSEN, kADR_INFO, kTERMIN, kFLOSKEL, kLIEFERER, kMATERIAL,
    kLEISTUNG, kGEWERK, kJUMBO, kLAGER, kLAORT, kBESTELL, kDOKUMENT, kKONTO;

// Every descriptor, in registry order (for tools and tests; the program's
// callers name their descriptor directly).
inline constexpr const TTableDesc* kAllTables[] = {&kOBJECT, &kARLIST,  &kADRESSEN, &kADR_INFO, &kTERMIN, &kFLOSKEL,
                                                  &kLIEFERER, &kMATERIAL, &kLEISTUNG, &kGEWERK, &kJUMBO,  &kLAGER,
                                                  &kLAORT,  &kBESTELL, &kDOKUMENT, &kKONTO};
inline constexpr int kTableCount = static_cast<int>(sizeof kAllTables / sizeof kAllTables[0]);

}  // namespace kelvo

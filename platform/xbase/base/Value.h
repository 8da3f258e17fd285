#pragma once
// The value of an xBase expression and of a field.
//
// Character values hold the table's bytes (Windows-1252), never UTF-8: keys,
// comparisons and UPPER work on the stored bytes. Conversion to UTF-8 happens
// in the data-set layer above the engine.
#include <cstdint>
#include <string>

namespace xb {

enum class ValueType : std::uint8_t { Nil, Char, Numeric, Date, Logical };

struct Value {
  ValueType type = ValueType::Nil;
  std::string str;        // Char (also memo contents)
  double num = 0.0;       // Numeric
  std::int32_t date = 0;  // Date: Julian day number; 0 = empty date
  bool log = false;       // Logical
  // Numeric values remember the width and decimals of the field or
  // expression they came from, so that STR() and keys can use them.
  std::int16_t width = 0;
  std::int16_t decimals = 0;

  static Value Char(std::string s) {
    Value v;
    v.type = ValueType::Char;
    v.str = std::move(s);
    return v;
  }
  static Value Num(double d, int w = 0, int dec = 0) {
    Value v;
    v.type = ValueType::Numeric;
    v.num = d;
    v.width = static_cast<std::int16_t>(w);
    v.decimals = static_cast<std::int16_t>(dec);
    return v;
  }
  static Value DateJ(std::int32_t julian) {
    Value v;
    v.type = ValueType::Date;
    v.date = julian;
    return v;
  }
  static Value Bool(bool b) {
    Value v;
    v.type = ValueType::Logical;
    v.log = b;
    return v;
  }
};

}  // namespace xb

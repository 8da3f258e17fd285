#pragma once
// Internal: the decimal form of a double shared by the float conversions.
#include <string>

namespace rtl::detail {

// value = 0.d1d2d3... x 10^exponent, digits without trailing zeros; an empty
// digit string is zero (exponent 0).
struct FloatRec {
  bool negative = false;
  bool nan = false;
  bool inf = false;
  int exponent = 0;
  std::string digits;

  bool IsZero() const { return !nan && !inf && digits.empty(); }
};

constexpr int kNoDecimals = 9999;

// Rounds |value| to `precision` significant digits (at most 15), then, unless
// `decimals` is kNoDecimals, to that many digits after the decimal point
// (half away from zero on the decimal digits).
FloatRec FloatToDecimal(double value, int precision, int decimals);

// Inserts `sep` between groups of three digits counted from the right
// (no separator for '\0').
std::string GroupThousands(const std::string& digits, char sep);

}  // namespace rtl::detail

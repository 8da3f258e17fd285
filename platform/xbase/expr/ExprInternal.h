#pragma once
// Helpers shared by the compiler and the evaluator of the expression
// language; not part of the engine's interface.
#include <cstdint>
#include <string>
#include <string_view>

namespace xb::expr_detail {

// The decimal text of x with exactly dec decimals (0..15), rounded half away
// from zero at the 15 significant digits a double holds, so that 2.675 gives
// "2.68" and not the "2.67" of its binary value. No sign for zero. Empty for
// infinities and NaN.
std::string FormatFixed(double x, int dec);

// x rounded half away from zero to dec decimals (dec may be negative:
// ROUND(1250, -2) = 1300).
double RoundHalfAway(double x, int dec);

// x snapped to dec decimals (0..15): for sums and products of values that
// carry dec decimals, whose exact result has no more digits.
double SnapDecimals(double x, int dec);

// Leading number of a text as VAL() reads it: blanks, sign, digits, point,
// digits. decimals receives the number of digits after the point.
double ParseNumber(std::string_view text, int& decimals);

// A numeric field: blank-padded decimal text, blanks or garbage = 0.
double DecodeNumericField(const char* p, int len);

// Clamps a double to an int without undefined behaviour (NaN -> 0).
int ClampInt(double x);

// Byte of the engine's case mapping.
constexpr unsigned char Upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c == 0xE4 || c == 0xF6 || c == 0xFC) return static_cast<unsigned char>(c - 32);
  return c;
}
constexpr unsigned char Lower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c == 0xC4 || c == 0xD6 || c == 0xDC) return static_cast<unsigned char>(c + 32);
  return c;
}

}  // namespace xb::expr_detail

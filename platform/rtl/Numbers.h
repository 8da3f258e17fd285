#pragma once
// Number <-> text conversions with the program-wide settings
// (FormatSettings(): DecimalSeparator, ThousandSeparator, Currency...).
//
// Floats carry at most 15 significant decimal digits: every conversion first
// rounds the value to 15 significant digits (what a double holds reliably),
// then to the digits asked for, half away from zero on that decimal form. So
// 2.675 with two decimals is "2,68", as the user typed it, not the binary
// neighbour's "2,67". A result that rounds to zero never carries a minus sign.
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// FloatToStrF(v, ffGeneral, 15, 0): the shortest of fixed and scientific
// notation, no trailing zeros ("1234,5", "1E20", "1,5E-7", "0,0001", "1E-5").
std::string FloatToStr(double value);

// FloatToStrF: precision: significant digits (1..18; digits beyond
// the 15th are zeros). digits by format:
//   ffGeneral  - minimum exponent digits (0..4); fixed notation while the
//                value has at most `precision` integer digits and is >= 1E-4
//                (not from 1E-5). The exponent
//                has a sign only when negative ("1E20", "1,5E-7").
//   ffExponent - "d,dddE+ddd": precision digits in all, exponent with sign
//                and at least `digits` (0..4) digits.
//   ffFixed    - `digits` decimals (0..18), no grouping.
//   ffNumber   - as ffFixed, integer part grouped by ThousandSeparator.
//   ffCurrency - as ffNumber, with CurrencyString placed by CurrencyFormat /
//                NegCurrFormat.
// ffFixed/ffNumber/ffCurrency switch to scientific notation when the value
// has more than `precision` integer digits. NaN and infinities give "NAN",
// "INF" and "-INF".
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);

// FormatFloat: up to three sections separated by ';' (positive;
// negative;zero): the negative section is written without a minus sign, the
// zero section is used when the value rounds to zero with the positive
// section's decimals; an empty or missing section falls back to the first.
// In a section: '0' digit or zero, '#' digit or nothing, the first '.' the
// decimal separator (shown only when decimals follow), any ',' in the integer
// part groups by ThousandSeparator, "E+"/"E-"/"e+"/"e-" followed by '0's a
// scientific exponent with that many digits at least ("E-" shows a sign only
// for negative exponents), '...' and "..." literal text; every other
// character is copied. Integer digits beyond the placeholders go to the first
// one. An empty pattern, and a value of 1E18 or more, give FloatToStr(value).
std::string FormatFloat(std::string_view pattern, double value);

// Reads a float written with DecimalSeparator: blanks around it, an optional
// sign, digits with at most one decimal separator (at least one digit), an
// optional exponent "E"/"e" [sign] digits. No thousands separators.
// On failure (also on overflow) returns false and leaves `value` unchanged.
bool TextToFloat(std::string_view text, double& value);

// As TextToFloat; raises EConvertError "'<text>' ist kein gültiger
// Gleitkommawert" on failure.
double StrToFloat(std::string_view text);

// Val, for files written by other programs: the number always with
// a decimal point, whatever the settings. Leading blanks, [sign] digits
// [. digits] [E [sign] digits]; nothing may follow. Returns 0 and sets
// `value`, or returns the 1-based position of the first character that does
// not fit (one past the end for a number that breaks off) and sets 0.
int Val(std::string_view text, double& value);
// The same for a 32-bit integer, in the grammar of StrToInt.
int Val(std::string_view text, int& value);

// Decimal text of an integer ("-12").
std::string IntToStr(int64_t value);

// Reads a 32-bit integer as Val does: leading blanks, optional
// sign, decimal digits or hexadecimal after "$" or "0x"; nothing may follow.
// Raises EConvertError "'<text>' ist kein gültiger Integerwert" on failure
// or overflow.
int StrToInt(std::string_view text);

// As StrToInt; `fallback` instead of the exception.
int StrToIntDef(std::string_view text, int fallback);

// Non-throwing form of StrToInt.
bool TryStrToInt(std::string_view text, int& value);

}  // namespace rtl

#pragma once
// Integer parts and rounding of floats, independent of the FPU rounding mode.
#include <cstdint>

namespace rtl {

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2), whatever
// the FPU rounding mode. Raises EInvalidOp for NaN, infinities and values
// outside the 64-bit range.
int64_t Round(double x);

// The integer part toward zero as an integer; EInvalidOp as for Round.
int64_t Trunc(double x);

// The integer part toward zero as a float (Int(-1.7) = -1.0); never raises.
double Int(double x);

// x - Int(x); keeps the sign of x (Frac(-1.25) = -0.25).
double Frac(double x);

}  // namespace rtl

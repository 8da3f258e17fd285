#include "platform/rtl/Rounding.h"

#include <cmath>

#include "platform/rtl/Exceptions.h"

namespace rtl {

namespace {

// 2^63: the first double that no longer fits a signed 64-bit integer.
constexpr double kTwo63 = 9223372036854775808.0;

int64_t CheckedInteger(double whole) {
  if (!(whole >= -kTwo63 && whole < kTwo63)) throw EInvalidOp();
  return static_cast<int64_t>(whole);
}

}  // namespace

int64_t Round(double x) {
  if (!std::isfinite(x)) throw EInvalidOp();
  // Done by hand so that a changed FPU mode (a library that sets it) cannot
  // change money rounding. x - floor(x) is exact for every finite double.
  double lower = std::floor(x);
  double diff = x - lower;
  double r;
  if (diff < 0.5)
    r = lower;
  else if (diff > 0.5)
    r = lower + 1.0;
  else
    r = std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
  return CheckedInteger(r);
}

int64_t Trunc(double x) {
  if (!std::isfinite(x)) throw EInvalidOp();
  return CheckedInteger(std::trunc(x));
}

double Int(double x) { return std::trunc(x); }

double Frac(double x) {
  if (std::isinf(x)) return 0.0;
  return x - std::trunc(x);
}

}  // namespace rtl

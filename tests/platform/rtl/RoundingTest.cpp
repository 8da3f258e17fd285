/*
 * Pins down Round, Trunc, Int and Frac on doubles: ties, negative values, range limits and the
 * exceptions raised. The tests are independent of each other, except that one changes the
 * floating-point rounding mode of the running thread and has to put it back.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Rounding.h"

namespace {

using namespace rtl;

// The large and near-half rows defeat a floor(x + 0.5) shortcut: in double, 0.49999999999999994 +
// 0.5 is already 1.0, and 4503599627370497 + 0.5 becomes 4503599627370498.
TEST(Rounding, RoundTiesToEven) {
  struct Case {
    double x;
    int64_t want;
  } cases[] = {{0.5, 0},   {1.5, 2},         {2.5, 2},           {3.5, 4},       {-0.5, 0},
               {-1.5, -2}, {-2.5, -2},       {2.4999, 2},        {2.5000001, 3}, {-2.5000001, -3},
               {0.0, 0},   {-0.0, 0},        {1e15 + 0.5, 1000000000000000}, {4503599627370497.0, 4503599627370497},
               {0.49999999999999994, 0},     {-7.7, -8}};
  for (const Case& c : cases) EXPECT_EQ(Round(c.x), c.want) << c.x;
}

TEST(Rounding, RoundIgnoresTheFpuRoundingMode) {
  int old = std::fegetround();
  std::fesetround(FE_UPWARD);
  EXPECT_EQ(Round(2.5), 2);
  EXPECT_EQ(Round(2.4), 2);
  std::fesetround(FE_DOWNWARD);
  EXPECT_EQ(Round(3.5), 4);
  EXPECT_EQ(Round(-2.6), -3);
  // The checks above are EXPECT, not ASSERT, so a failed one still reaches this restore; otherwise
  // later tests would run rounding downward.
  std::fesetround(old);
}

TEST(Rounding, TruncIntFrac) {
  EXPECT_EQ(Trunc(1.7), 1);
  EXPECT_EQ(Trunc(-1.7), -1);
  EXPECT_EQ(Int(-1.7), -1.0);
  EXPECT_EQ(Int(2.999), 2.0);
  EXPECT_DOUBLE_EQ(Frac(1.75), 0.75);
  EXPECT_DOUBLE_EQ(Frac(-1.25), -0.25);
  EXPECT_EQ(Frac(3.0), 0.0);
  EXPECT_EQ(Int(1e300), 1e300) << "Int never raises";
}

TEST(Rounding, OutOfRangeRaisesInvalidOp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double x : {nan, inf, -inf, 1e19, -1e19, 9223372036854775808.0}) {
    EXPECT_THROW(Round(x), EInvalidOp) << x;
    EXPECT_THROW(Trunc(x), EMathError) << x;
  }
  // The range is lopsided: -2^63 fits exactly, while +2^63, the last value in the loop, is one
  // past INT64_MAX.
  EXPECT_EQ(Trunc(-9223372036854775808.0), INT64_MIN);
  try {
    Round(nan);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Ungültige Gleitkommaoperation");
  }
  EXPECT_STREQ(EZeroDivide().what(), "Gleitkommadivision durch Null");
}

}  // namespace

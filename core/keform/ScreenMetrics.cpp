/*
 * Keeps the two screen resolutions and scales integers by a ratio, rounding the result.
 */
#include "core/keform/ScreenMetrics.h"

namespace kelvo {

int16_t ScreenPixelsPerInchX = 96;
int16_t ScreenPixelsPerInchY = 96;

void InitScreenMetrics(int pixelsPerInchX, int pixelsPerInchY) {
  ScreenPixelsPerInchX = static_cast<int16_t>(pixelsPerInchX >= 1 && pixelsPerInchX < 32768 ? pixelsPerInchX : 96);
  ScreenPixelsPerInchY = static_cast<int16_t>(pixelsPerInchY >= 1 && pixelsPerInchY < 32768 ? pixelsPerInchY : 96);
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  // Division truncates toward zero: -5 / 2 gives -2 with remainder -1, and since twice the
  // remainder reaches 2, the step below makes it -3.
  int64_t q = p / c;
  const int64_t r = p % c;
  // halves away from zero
  if (r != 0 && 2 * (r < 0 ? -r : r) >= (c < 0 ? -static_cast<int64_t>(c) : c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
  return static_cast<int32_t>(q);
}

}  // namespace kelvo

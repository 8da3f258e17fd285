#pragma once
// Pixels per logical inch of the display, read once at start. The base form
// stores window sizes at 96 pixels per inch with these, so that a placement
// saved on one screen fits another.
#include <cstdint>

namespace kelvo {

// 96 until InitScreenMetrics has run (headless tests, tools).
extern int16_t ScreenPixelsPerInchX;
extern int16_t ScreenPixelsPerInchY;

// Takes the display's values (the GUI reads them from the primary screen).
// Values below 1 keep 96, so that MulDiv never divides by zero.
void InitScreenMetrics(int pixelsPerInchX, int pixelsPerInchY);

// a * b / c rounded to the nearest integer (halves away from zero), computed
// in 64 bits; -1 when c is 0, as Windows' MulDiv answers.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

}  // namespace kelvo

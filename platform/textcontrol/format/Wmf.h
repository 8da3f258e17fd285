#pragma once
// Windows metafiles (WMF), read into a display list without Qt: the text
// control draws the list (RenderWmf in platform/textcontrol/Picture.cpp).
// Covers what pictures in long texts use: lines, polygons, rectangles, text,
// ellipses and embedded device-independent bitmaps, with pens, brushes and fonts
// from the object table; other records are skipped by their size.
//
// The reader takes an explicit length and checks every record against it
// (metafiles come from other programs); a damaged file is refused.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace txf {

struct WmfPoint {
  int16_t x = 0, y = 0;
};

struct WmfOp {
  enum Kind : uint8_t { Polyline, Polygon, Rectangle, Ellipse, Text, Bitmap };
  Kind kind = Polyline;
  std::vector<WmfPoint> points;  // Polyline, Polygon; Rectangle/Ellipse/Bitmap: two corners
  // Pen (no pen: penStyle 5), brush (no fill: brushStyle 1), COLORREF values.
  uint16_t penStyle = 0;
  int16_t penWidth = 1;
  uint32_t penColor = 0;
  uint16_t brushStyle = 1;
  uint32_t brushColor = 0xFFFFFF;
  // Text: Windows-1252, at points[0], with the font's height (logical units)
  std::string text;
  int16_t fontHeight = 12;
  uint16_t fontWeight = 400;
  bool fontItalic = false;
  std::string fontFace;
  uint32_t textColor = 0;
  // Bitmap: the DIB (BITMAPINFO and bits)
  std::string dib;
};

struct WmfPicture {
  // The window the drawing uses (logical units); width/height never 0.
  int32_t left = 0, top = 0, width = 1, height = 1;
  // Logical units per inch of a placeable metafile, else 0 (then 1440).
  uint16_t unitsPerInch = 0;
  std::vector<WmfOp> ops;
};

inline constexpr std::size_t kMaxWmfOps = 200000;

// True when BYTES start like a metafile (placeable key, or a standard
// header of type 1 or 2 with header size 9).
bool LooksLikeWmf(std::span<const uint8_t> bytes);
// Reads the metafile; false for a damaged or foreign file.
bool ReadWmf(std::span<const uint8_t> bytes, WmfPicture& out);

}  // namespace txf

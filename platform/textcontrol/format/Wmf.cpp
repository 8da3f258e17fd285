#include "platform/textcontrol/format/Wmf.h"

#include <algorithm>
#include <limits>

namespace txf {

namespace {

struct In {
  std::span<const uint8_t> b;
  bool ok = true;
  uint16_t U16(std::size_t at) {
    if (at + 2 > b.size()) {
      ok = false;
      return 0;
    }
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
  }
  int16_t I16(std::size_t at) { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(std::size_t at) { return U16(at) | (static_cast<uint32_t>(U16(at + 2)) << 16); }
};

struct Object {
  enum Kind { None, Pen, Brush, Font, Other };
  explicit Object(Kind k = None) : kind(k) {}
  Kind kind;
  uint16_t style = 0;
  int16_t width = 1;
  uint32_t color = 0;
  int16_t height = 12;
  uint16_t weight = 400;
  bool italic = false;
  std::string face;
};

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;

}  // namespace

bool LooksLikeWmf(std::span<const uint8_t> bytes) {
  In in{bytes};
  if (bytes.size() >= 4 && in.U32(0) == kPlaceableKey) return true;
  return bytes.size() >= 18 && (in.U16(0) == 1 || in.U16(0) == 2) && in.U16(2) == 9;
}

bool ReadWmf(std::span<const uint8_t> bytes, WmfPicture& out) {
  In in{bytes};
  WmfPicture pic;
  std::size_t pos = 0;
  bool haveBounds = false;
  if (bytes.size() >= 22 && in.U32(0) == kPlaceableKey) {
    int16_t l = in.I16(6), t = in.I16(8), r = in.I16(10), bt = in.I16(12);
    pic.unitsPerInch = in.U16(14);
    pic.left = std::min(l, r);
    pic.top = std::min(t, bt);
    pic.width = std::abs(r - l);
    pic.height = std::abs(bt - t);
    haveBounds = pic.width > 0 && pic.height > 0;
    pos = 22;
  }
  if (bytes.size() < pos + 18) return false;
  uint16_t type = in.U16(pos), headerWords = in.U16(pos + 2);
  if ((type != 1 && type != 2) || headerWords != 9) return false;
  uint16_t nObjects = std::min<uint16_t>(in.U16(pos + 10), 1024);
  pos += 18;

  std::vector<Object> table(nObjects);
  // The device context's defaults: black pen, white brush, system font.
  Object pen(Object::Pen), brush(Object::Brush), font(Object::Font);
  brush.color = 0xFFFFFF;
  uint32_t textColor = 0;
  WmfPoint cur;
  bool haveOrg = false, haveExt = false;
  int32_t orgX = 0, orgY = 0, extX = 0, extY = 0;

  auto op = [&](WmfOp::Kind k) {
    WmfOp o;
    o.kind = k;
    o.penStyle = pen.style;
    o.penWidth = pen.width;
    o.penColor = pen.color;
    o.brushStyle = brush.style;
    o.brushColor = brush.color;
    o.fontHeight = font.height;
    o.fontWeight = font.weight;
    o.fontItalic = font.italic;
    o.fontFace = font.face;
    o.textColor = textColor;
    return o;
  };
  auto push = [&](WmfOp o) {
    if (pic.ops.size() >= kMaxWmfOps) return false;
    pic.ops.push_back(std::move(o));
    return true;
  };
  auto create = [&](Object o) {
    for (auto& slot : table)
      if (slot.kind == Object::None) {
        slot = std::move(o);
        return;
      }
  };

  while (pos + 6 <= bytes.size()) {
    uint32_t words = in.U32(pos);
    uint16_t fn = in.U16(pos + 4);
    if (words < 3 || words > (bytes.size() - pos) / 2) return false;
    std::size_t p = pos + 6;             // parameters
    std::size_t end = pos + words * 2;   // end of this record
    auto need = [&](std::size_t n) { return p + n <= end; };
    if (fn == 0) break;  // end of file
    switch (fn) {
      case 0x020B:  // SetWindowOrg(y, x)
        if (!need(4)) return false;
        orgY = in.I16(p);
        orgX = in.I16(p + 2);
        haveOrg = true;
        break;
      case 0x020C:  // SetWindowExt(y, x)
        if (!need(4)) return false;
        extY = in.I16(p);
        extX = in.I16(p + 2);
        haveExt = true;
        break;
      case 0x02FA: {  // CreatePenIndirect
        if (!need(10)) return false;
        Object o(Object::Pen);
        o.style = in.U16(p) & 0x0F;
        o.width = std::max<int16_t>(1, in.I16(p + 2));
        o.color = in.U32(p + 6) & 0xFFFFFF;
        create(o);
        break;
      }
      case 0x02FC: {  // CreateBrushIndirect
        if (!need(8)) return false;
        Object o(Object::Brush);
        o.style = in.U16(p);
        o.color = in.U32(p + 2) & 0xFFFFFF;
        create(o);
        break;
      }
      case 0x02FB: {  // CreateFontIndirect
        if (!need(18)) return false;
        Object o(Object::Font);
        o.height = in.I16(p);
        o.weight = in.U16(p + 8);
        o.italic = bytes[p + 10] != 0;
        for (std::size_t i = p + 18; i < end && i < p + 18 + 32 && bytes[i]; ++i) o.face += static_cast<char>(bytes[i]);
        create(o);
        break;
      }
      case 0x00F7:  // CreatePalette
      case 0x01F9:  // CreatePatternBrush
      case 0x0142:  // DibCreatePatternBrush
      case 0x06FF:  // CreateRegion
        create(Object(Object::Other));
        break;
      case 0x012D: {  // SelectObject
        if (!need(2)) return false;
        uint16_t i = in.U16(p);
        if (i < table.size()) {
          const Object& o = table[i];
          if (o.kind == Object::Pen) pen = o;
          if (o.kind == Object::Brush) brush = o;
          if (o.kind == Object::Font) font = o;
        }
        break;
      }
      case 0x01F0: {  // DeleteObject
        if (!need(2)) return false;
        uint16_t i = in.U16(p);
        if (i < table.size()) table[i] = Object();
        break;
      }
      case 0x0209:  // SetTextColor
        if (!need(4)) return false;
        textColor = in.U32(p) & 0xFFFFFF;
        break;
      case 0x0214:  // MoveTo(y, x)
        if (!need(4)) return false;
        cur = {in.I16(p + 2), in.I16(p)};
        break;
      case 0x0213: {  // LineTo(y, x)
        if (!need(4)) return false;
        WmfOp o = op(WmfOp::Polyline);
        WmfPoint to{in.I16(p + 2), in.I16(p)};
        o.points = {cur, to};
        cur = to;
        if (!push(std::move(o))) return false;
        break;
      }
      case 0x041B:    // Rectangle(bottom, right, top, left)
      case 0x0418: {  // Ellipse
        if (!need(8)) return false;
        WmfOp o = op(fn == 0x041B ? WmfOp::Rectangle : WmfOp::Ellipse);
        o.points = {{in.I16(p + 6), in.I16(p + 4)}, {in.I16(p + 2), in.I16(p)}};
        if (!push(std::move(o))) return false;
        break;
      }
      case 0x0324:    // Polygon(count, points)
      case 0x0325: {  // Polyline
        if (!need(2)) return false;
        uint16_t n = in.U16(p);
        if (!need(2 + 4u * n)) return false;
        WmfOp o = op(fn == 0x0324 ? WmfOp::Polygon : WmfOp::Polyline);
        for (uint16_t i = 0; i < n; ++i) o.points.push_back({in.I16(p + 2 + 4 * i), in.I16(p + 4 + 4 * i)});
        if (!push(std::move(o))) return false;
        break;
      }
      case 0x0538: {  // PolyPolygon(count, counts[], points)
        if (!need(2)) return false;
        uint16_t polys = in.U16(p);
        if (!need(2 + 2u * polys)) return false;
        std::size_t at = p + 2 + 2u * polys;
        for (uint16_t k = 0; k < polys; ++k) {
          uint16_t n = in.U16(p + 2 + 2 * k);
          if (at + 4u * n > end) return false;
          WmfOp o = op(WmfOp::Polygon);
          for (uint16_t i = 0; i < n; ++i) o.points.push_back({in.I16(at + 4 * i), in.I16(at + 2 + 4 * i)});
          at += 4u * n;
          if (!push(std::move(o))) return false;
        }
        break;
      }
      case 0x0521: {  // TextOut(count, string, y, x)
        if (!need(2)) return false;
        uint16_t n = in.U16(p);
        std::size_t padded = (n + 1u) & ~1u;
        if (!need(2 + padded + 4)) return false;
        WmfOp o = op(WmfOp::Text);
        o.text.assign(reinterpret_cast<const char*>(bytes.data() + p + 2), n);
        o.points = {{in.I16(p + 2 + padded + 2), in.I16(p + 2 + padded)}};
        if (!push(std::move(o))) return false;
        break;
      }
      case 0x0A32: {  // ExtTextOut(y, x, count, options, [rect], string)
        if (!need(8)) return false;
        uint16_t n = in.U16(p + 4), opts = in.U16(p + 6);
        std::size_t s = p + 8 + ((opts & 0x0006) ? 8 : 0);
        if (s + n > end) return false;
        WmfOp o = op(WmfOp::Text);
        o.text.assign(reinterpret_cast<const char*>(bytes.data() + s), n);
        o.points = {{in.I16(p + 2), in.I16(p)}};
        if (!push(std::move(o))) return false;
        break;
      }
      case 0x0F43:    // StretchDIB
      case 0x0B41:    // DIBStretchBlt
      case 0x0940: {  // DIBBitBlt
        // destination rectangle and the DIB after the fixed parameters
        std::size_t fixed = fn == 0x0F43 ? 22 : fn == 0x0B41 ? 20 : 16;
        // Without a bitmap the blit fills with the brush's pattern: not
        // drawn, but no damage either.
        if (!need(fixed + 40)) break;
        int16_t dh, dw, dy, dx;
        if (fn == 0x0940) {
          dh = in.I16(p + 8), dw = in.I16(p + 10), dy = in.I16(p + 12), dx = in.I16(p + 14);
        } else {
          std::size_t d = p + fixed - 8;
          dh = in.I16(d), dw = in.I16(d + 2), dy = in.I16(d + 4), dx = in.I16(d + 6);
        }
        WmfOp o = op(WmfOp::Bitmap);
        o.points = {{dx, dy}, {static_cast<int16_t>(dx + dw), static_cast<int16_t>(dy + dh)}};
        o.dib.assign(reinterpret_cast<const char*>(bytes.data() + p + fixed), end - (p + fixed));
        if (!push(std::move(o))) return false;
        break;
      }
      default:
        break;
    }
    if (!in.ok) return false;
    pos = end;
  }
  if (!haveBounds) {
    if (haveExt && extX != 0 && extY != 0) {
      pic.left = std::min(orgX, orgX + extX);
      pic.top = std::min(orgY, orgY + extY);
      pic.width = std::abs(extX);
      pic.height = std::abs(extY);
    } else {
      // the bounds of what is drawn
      int32_t minX = std::numeric_limits<int32_t>::max(), minY = minX, maxX = std::numeric_limits<int32_t>::min(),
              maxY = maxX;
      for (const auto& o : pic.ops)
        for (const auto& pt : o.points) {
          minX = std::min<int32_t>(minX, pt.x), maxX = std::max<int32_t>(maxX, pt.x);
          minY = std::min<int32_t>(minY, pt.y), maxY = std::max<int32_t>(maxY, pt.y);
        }
      if (minX > maxX) return false;  // nothing drawn
      pic.left = minX;
      pic.top = minY;
      pic.width = std::max(1, maxX - minX);
      pic.height = std::max(1, maxY - minY);
    }
    (void)haveOrg;
  }
  if (pic.width <= 0 || pic.height <= 0) return false;
  out = std::move(pic);
  return true;
}

}  // namespace txf

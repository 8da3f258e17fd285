/*
 * Turns the bytes of a Windows metafile into a list of drawing operations, without drawing
 * anything itself. ReadWmf makes one Reader for one pass: Header takes the bounds and the size of
 * the object table, then Run walks the records and offers each to StateRecord, DrawRecord and
 * BitmapRecord in turn. State records change the selected pen, brush, font, text colour and
 * position; drawing records copy that state into their operation, so the records must be taken in
 * file order. Numbers are read through In, whose ok flag stays false after a read past the data.
 * The caller's picture is assigned only when the whole reading has succeeded.
 */
#include "platform/textcontrol/format/Wmf.h"

#include <algorithm>
#include <limits>

namespace txf {

namespace {

// A read out of range gives 0 and clears ok, and nothing sets it again. A handler can therefore
// read several values in a row while Run tests the flag once per record. The limit here is the end
// of the data, not of the record; that is what Need checks.
struct In {
  std::span<const uint8_t> b;
  bool ok = true;
  // Little-endian at any byte offset: the bytes D7 CD give 0xCDD7.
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

// An entry of the object table, or a copy of one that is selected. None marks a free slot; Other
// holds a place for objects that are created but not drawn with.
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

// A quick look at the start only: data that passes can still be refused by ReadWmf. The size tests
// stand before the reads so that a short span is never read past its end.
bool LooksLikeWmf(std::span<const uint8_t> bytes) {
  In in{bytes};
  if (bytes.size() >= 4 && in.U32(0) == kPlaceableKey) return true;
  return bytes.size() >= 18 && (in.U16(0) == 1 || in.U16(0) == 2) && in.U16(2) == 9;
}

namespace {

// What a record handler made of a record.
enum class Rec { Done, NotMine, Damaged };

// One reading of a metafile: the device context that the records change
// (object table, selected pen, brush and font, text colour, current
// position, window) and the picture they draw.
class Reader {
 public:
  // Both members refer to the caller's bytes, which must outlive the Reader.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes), in_{bytes} {}

  bool Run(WmfPicture& out) {
    if (!Header()) return false;
    // The walk also ends when fewer than the 6 bytes of a record head remain, so an end record is
    // not required.
    while (pos_ + 6 <= bytes_.size()) {
      uint32_t words = in_.U32(pos_);
      uint16_t fn = in_.U16(pos_ + 4);
      // The size counts 16-bit words and includes the 3 words of size and function. A smaller one
      // would let pos_ stand still or point into the head. Comparing with half of the remaining
      // bytes keeps words * 2 from overflowing: with 100 bytes left, 50 words are the most.
      if (words < 3 || words > (bytes_.size() - pos_) / 2) return false;
      p_ = pos_ + 6;            // parameters
      end_ = pos_ + words * 2;  // end of this record
      if (fn == 0) break;       // end of file
      Rec r = StateRecord(fn);
      if (r == Rec::NotMine) r = DrawRecord(fn);
      if (r == Rec::NotMine) r = BitmapRecord(fn);
      // A function that none of the three handlers knows is still NotMine here, which is no
      // damage: the record is passed over by its size.
      if (r == Rec::Damaged || !in_.ok) return false;
      pos_ = end_;
    }
    // A placeable header with a non-empty rectangle wins over the window that the records set.
    if (!haveBounds_ && !Bounds()) return false;
    if (pic_.width <= 0 || pic_.height <= 0) return false;
    out = std::move(pic_);
    return true;
  }

 private:
  // ---- header ---------------------------------------------------------------
  // The placeable header (bounds and units per inch), when there is one, and
  // the standard header with the size of the object table.
  bool Header() {
    // The placeable header takes 22 bytes and the standard header follows it; without the key the
    // standard header stands at byte 0.
    if (bytes_.size() >= 22 && in_.U32(0) == kPlaceableKey) {
      int16_t l = in_.I16(6), t = in_.I16(8), r = in_.I16(10), bt = in_.I16(12);
      pic_.unitsPerInch = in_.U16(14);
      // The corners may come in either order: left 500 and right 100 give left 100 and width 400.
      // An empty rectangle leaves haveBounds_ false, and Bounds finds the size later.
      pic_.left = std::min(l, r);
      pic_.top = std::min(t, bt);
      pic_.width = std::abs(r - l);
      pic_.height = std::abs(bt - t);
      haveBounds_ = pic_.width > 0 && pic_.height > 0;
      pos_ = 22;
    }
    if (bytes_.size() < pos_ + 18) return false;
    uint16_t type = in_.U16(pos_), headerWords = in_.U16(pos_ + 2);
    if ((type != 1 && type != 2) || headerWords != 9) return false;
    // The table gets its full size here and does not grow afterwards. The cap limits what a large
    // count in the header can allocate.
    table_.resize(std::min<uint16_t>(in_.U16(pos_ + 10), 1024));
    pos_ += 18;
    // The device context's defaults: black pen, white brush, system font.
    brush_.color = 0xFFFFFF;
    return true;
  }

  // True when the record has at least N bytes of parameters. A record of 5 words has 10 - 6 = 4,
  // so Need(4) holds and Need(8) fails. It must come before the reads, which would otherwise take
  // bytes of the next record.
  bool Need(std::size_t n) const { return p_ + n <= end_; }

  // ---- objects and the device context -----------------------------------
  void Create(Object o) {
    // A new object goes into the lowest free slot. The select and delete records name objects by
    // this index, so the rule must match the one the file was written for. With a full table the
    // object is dropped.
    for (auto& slot : table_)
      if (slot.kind == Object::None) {
        slot = std::move(o);
        return;
      }
  }

  // The parameters stand in the reverse order of the drawing call's arguments, which is why y
  // comes before x throughout.
  Rec StateRecord(uint16_t fn) {
    const std::size_t p = p_;
    switch (fn) {
      case 0x020B:  // SetWindowOrg(y, x)
        if (!Need(4)) return Rec::Damaged;
        orgY_ = in_.I16(p);
        orgX_ = in_.I16(p + 2);
        return Rec::Done;
      case 0x020C:  // SetWindowExt(y, x)
        if (!Need(4)) return Rec::Damaged;
        extY_ = in_.I16(p);
        extX_ = in_.I16(p + 2);
        haveExt_ = true;
        return Rec::Done;
      case 0x02FA: {  // CreatePenIndirect
        if (!Need(10)) return Rec::Damaged;
        Object o(Object::Pen);
        // Only the low four bits are the line style; the higher ones describe ends and joins.
        // 0x0205 becomes 5, no pen.
        o.style = in_.U16(p) & 0x0F;
        // The width is stored as a point of which only x counts; 0 is raised to 1.
        o.width = std::max<int16_t>(1, in_.I16(p + 2));
        o.color = in_.U32(p + 6) & 0xFFFFFF;
        Create(o);
        return Rec::Done;
      }
      case 0x02FC: {  // CreateBrushIndirect
        if (!Need(8)) return Rec::Damaged;
        Object o(Object::Brush);
        o.style = in_.U16(p);
        o.color = in_.U32(p + 2) & 0xFFFFFF;
        Create(o);
        return Rec::Done;
      }
      case 0x02FB: {  // CreateFontIndirect
        if (!Need(18)) return Rec::Damaged;
        Object o(Object::Font);
        o.height = in_.I16(p);
        o.weight = in_.U16(p + 8);
        o.italic = bytes_[p + 10] != 0;
        // The face name follows 18 fixed bytes and ends at a zero byte, after 32 bytes or at the
        // end of the record, whichever comes first.
        for (std::size_t i = p + 18; i < end_ && i < p + 18 + 32 && bytes_[i]; ++i) o.face += static_cast<char>(bytes_[i]);
        Create(o);
        return Rec::Done;
      }
      case 0x00F7:  // CreatePalette
      case 0x01F9:  // CreatePatternBrush
      case 0x0142:  // DibCreatePatternBrush
      case 0x06FF:  // CreateRegion
        // These are not drawn with, yet they must take a slot: without it a pen created after a
        // palette would land at index 0 instead of 1, and later selects would pick the wrong
        // object.
        Create(Object(Object::Other));
        return Rec::Done;
      case 0x012D: {  // SelectObject
        if (!Need(2)) return Rec::Damaged;
        uint16_t i = in_.U16(p);
        if (i < table_.size()) {
          const Object& o = table_[i];
          // Selecting copies the object, so deleting it from the table later leaves the selected
          // one as it is. A free slot or an Other changes nothing.
          if (o.kind == Object::Pen) pen_ = o;
          if (o.kind == Object::Brush) brush_ = o;
          if (o.kind == Object::Font) font_ = o;
        }
        return Rec::Done;
      }
      case 0x01F0: {  // DeleteObject
        if (!Need(2)) return Rec::Damaged;
        uint16_t i = in_.U16(p);
        // An empty Object has kind None, which makes the slot free for the next Create.
        if (i < table_.size()) table_[i] = Object();
        return Rec::Done;
      }
      case 0x0209:  // SetTextColor
        if (!Need(4)) return Rec::Damaged;
        textColor_ = in_.U32(p) & 0xFFFFFF;
        return Rec::Done;
      case 0x0214:  // MoveTo(y, x)
        if (!Need(4)) return Rec::Damaged;
        cur_ = {in_.I16(p + 2), in_.I16(p)};
        return Rec::Done;
      default:
        return Rec::NotMine;
    }
  }

  // ---- drawing --------------------------------------------------------------
  // An operation drawn with the selected pen, brush, font and text colour.
  WmfOp Op(WmfOp::Kind k) const {
    // The operation carries its own copy of the state, so a later select cannot change what was
    // drawn before.
    WmfOp o;
    o.kind = k;
    o.penStyle = pen_.style;
    o.penWidth = pen_.width;
    o.penColor = pen_.color;
    o.brushStyle = brush_.style;
    o.brushColor = brush_.color;
    o.fontHeight = font_.height;
    o.fontWeight = font_.weight;
    o.fontItalic = font_.italic;
    o.fontFace = font_.face;
    o.textColor = textColor_;
    return o;
  }

  // False when the picture holds kMaxWmfOps operations already.
  bool Push(WmfOp o) {
    if (pic_.ops.size() >= kMaxWmfOps) return false;
    pic_.ops.push_back(std::move(o));
    return true;
  }

  // Going over the limit counts as damage and makes Run refuse the whole file.
  Rec Pushed(WmfOp o) { return Push(std::move(o)) ? Rec::Done : Rec::Damaged; }

  Rec DrawRecord(uint16_t fn) {
    const std::size_t p = p_;
    switch (fn) {
      case 0x0213: {  // LineTo(y, x)
        if (!Need(4)) return Rec::Damaged;
        WmfOp o = Op(WmfOp::Polyline);
        WmfPoint to{in_.I16(p + 2), in_.I16(p)};
        // Each LineTo becomes a polyline of two points and moves the current position, so a MoveTo
        // and two LineTo records give two operations that meet at a point.
        o.points = {cur_, to};
        cur_ = to;
        return Pushed(std::move(o));
      }
      case 0x041B:    // Rectangle(bottom, right, top, left)
      case 0x0418: {  // Ellipse
        if (!Need(8)) return Rec::Damaged;
        WmfOp o = Op(fn == 0x041B ? WmfOp::Rectangle : WmfOp::Ellipse);
        // Stored as bottom, right, top, left: the first corner is read from the end of the
        // parameters.
        o.points = {{in_.I16(p + 6), in_.I16(p + 4)}, {in_.I16(p + 2), in_.I16(p)}};
        return Pushed(std::move(o));
      }
      case 0x0324:    // Polygon(count, points)
      case 0x0325: {  // Polyline
        if (!Need(2)) return Rec::Damaged;
        uint16_t n = in_.U16(p);
        // The count is checked against the record before a point is read: 3 points need 2 + 12 =
        // 14 bytes.
        if (!Need(2 + 4u * n)) return Rec::Damaged;
        WmfOp o = Op(fn == 0x0324 ? WmfOp::Polygon : WmfOp::Polyline);
        for (uint16_t i = 0; i < n; ++i) o.points.push_back({in_.I16(p + 2 + 4 * i), in_.I16(p + 4 + 4 * i)});
        return Pushed(std::move(o));
      }
      case 0x0538: {  // PolyPolygon(count, counts[], points)
        if (!Need(2)) return Rec::Damaged;
        uint16_t polys = in_.U16(p);
        if (!Need(2 + 2u * polys)) return Rec::Damaged;
        // The counts of all polygons come first, then their points in one run; AT moves through
        // that run from polygon to polygon.
        std::size_t at = p + 2 + 2u * polys;
        for (uint16_t k = 0; k < polys; ++k) {
          uint16_t n = in_.U16(p + 2 + 2 * k);
          // Polygons pushed earlier do not matter when this fails, since Run then gives up the
          // whole picture.
          if (at + 4u * n > end_) return Rec::Damaged;
          WmfOp o = Op(WmfOp::Polygon);
          for (uint16_t i = 0; i < n; ++i) o.points.push_back({in_.I16(at + 4 * i), in_.I16(at + 2 + 4 * i)});
          at += 4u * n;
          if (!Push(std::move(o))) return Rec::Damaged;
        }
        return Rec::Done;
      }
      case 0x0521: {  // TextOut(count, string, y, x)
        if (!Need(2)) return Rec::Damaged;
        uint16_t n = in_.U16(p);
        // The string is filled up to an even length and y and x follow it: 5 characters take 6
        // bytes, and only 5 go into the text.
        std::size_t padded = (n + 1u) & ~1u;
        if (!Need(2 + padded + 4)) return Rec::Damaged;
        WmfOp o = Op(WmfOp::Text);
        o.text.assign(reinterpret_cast<const char*>(bytes_.data() + p + 2), n);
        o.points = {{in_.I16(p + 2 + padded + 2), in_.I16(p + 2 + padded)}};
        return Pushed(std::move(o));
      }
      case 0x0A32: {  // ExtTextOut(y, x, count, options, [rect], string)
        if (!Need(8)) return Rec::Damaged;
        uint16_t n = in_.U16(p + 4), opts = in_.U16(p + 6);
        // Option bits 2 (opaque) and 4 (clipped) put a rectangle of 8 bytes before the string. It
        // is skipped, and so is whatever follows the string.
        std::size_t s = p + 8 + ((opts & 0x0006) ? 8 : 0);
        if (s + n > end_) return Rec::Damaged;
        WmfOp o = Op(WmfOp::Text);
        o.text.assign(reinterpret_cast<const char*>(bytes_.data() + s), n);
        o.points = {{in_.I16(p + 2), in_.I16(p)}};
        return Pushed(std::move(o));
      }
      default:
        return Rec::NotMine;
    }
  }

  // ---- bitmaps ----------------------------------------------------------------
  Rec BitmapRecord(uint16_t fn) {
    const std::size_t p = p_;
    switch (fn) {
      case 0x0F43:    // StretchDIB
      case 0x0B41:    // DIBStretchBlt
      case 0x0940: {  // DIBBitBlt
        // destination rectangle and the DIB after the fixed parameters
        std::size_t fixed = fn == 0x0F43 ? 22 : fn == 0x0B41 ? 20 : 16;
        // Without a bitmap the blit fills with the brush's pattern: not
        // drawn, but no damage either.
        if (!Need(fixed + 40)) return Rec::Done;
        int16_t dh, dw, dy, dx;
        if (fn == 0x0940) {
          dh = in_.I16(p + 8), dw = in_.I16(p + 10), dy = in_.I16(p + 12), dx = in_.I16(p + 14);
        } else {
          // The destination is the last four words of the fixed part: bytes 14 to 21 for
          // StretchDIB, bytes 12 to 19 for DIBStretchBlt.
          std::size_t d = p + fixed - 8;
          dh = in_.I16(d), dw = in_.I16(d + 2), dy = in_.I16(d + 4), dx = in_.I16(d + 6);
        }
        WmfOp o = Op(WmfOp::Bitmap);
        o.points = {{dx, dy}, {static_cast<int16_t>(dx + dw), static_cast<int16_t>(dy + dh)}};
        // The bitmap is the rest of the record, at least the 40 bytes of its header. Its contents
        // are not examined here.
        o.dib.assign(reinterpret_cast<const char*>(bytes_.data() + p + fixed), end_ - (p + fixed));
        return Pushed(std::move(o));
      }
      default:
        return Rec::NotMine;
    }
  }

  // ---- bounds -----------------------------------------------------------------
  // Without a placeable header: the window the records set, else the bounds
  // of what is drawn. False when nothing is drawn.
  bool Bounds() {
    if (haveExt_ && extX_ != 0 && extY_ != 0) {
      // A negative extent means an axis running the other way: origin 1000 and extent -1000 give
      // top 0 and height 1000.
      pic_.left = std::min(orgX_, orgX_ + extX_);
      pic_.top = std::min(orgY_, orgY_ + extY_);
      pic_.width = std::abs(extX_);
      pic_.height = std::abs(extY_);
      return true;
    }
    int32_t minX = std::numeric_limits<int32_t>::max(), minY = minX, maxX = std::numeric_limits<int32_t>::min(),
            maxY = maxX;
    for (const auto& o : pic_.ops)
      for (const auto& pt : o.points) {
        minX = std::min<int32_t>(minX, pt.x), maxX = std::max<int32_t>(maxX, pt.x);
        minY = std::min<int32_t>(minY, pt.y), maxY = std::max<int32_t>(maxY, pt.y);
      }
    // The limits start crossed over, so they are still crossed when no operation had a point.
    if (minX > maxX) return false;
    pic_.left = minX;
    pic_.top = minY;
    // A single vertical line has no width; 1 keeps the promise that the sides are never 0.
    pic_.width = std::max(1, maxX - minX);
    pic_.height = std::max(1, maxY - minY);
    return true;
  }

  std::span<const uint8_t> bytes_;
  In in_;
  WmfPicture pic_;
  std::size_t pos_ = 0;  // start of the current record
  std::size_t p_ = 0;    // its parameters
  std::size_t end_ = 0;  // its end
  bool haveBounds_ = false;
  std::vector<Object> table_;
  Object pen_{Object::Pen}, brush_{Object::Brush}, font_{Object::Font};
  uint32_t textColor_ = 0;
  // Starts at 0, 0, which is where a LineTo without a MoveTo before it begins.
  WmfPoint cur_;
  bool haveExt_ = false;
  int32_t orgX_ = 0, orgY_ = 0, extX_ = 0, extY_ = 0;
};

}  // namespace

// OUT is left as it was when the reading fails.
bool ReadWmf(std::span<const uint8_t> bytes, WmfPicture& out) { return Reader(bytes).Run(out); }

}  // namespace txf

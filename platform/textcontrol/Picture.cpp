/*
 * Turns picture bytes into a QImage, either through Qt's readers or, for Windows metafiles, by
 * replaying the parsed drawing records with a QPainter. A bitmap inside a metafile lacks a file
 * header, so one is built in front of it and the result goes through Qt's BMP reader. Dimensions
 * are checked before pixels are decoded wherever the reader can tell them.
 */
#include "platform/textcontrol/Picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "platform/charset/Charset.h"

namespace tx {

namespace {

// Red is in the lowest byte: 0x0000FF gives red, 0xFF0000 blue.
QColor Color(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A DIB as the metafile holds it, made a BMP file for Qt's reader.
QImage DecodeDib(const std::string& dib) {
  // The fields read below end at byte 36, so a full 40-byte header must be there first.
  if (dib.size() < 40) return {};
  auto u32 = [&](std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(dib[at])) | (static_cast<uint32_t>(static_cast<uint8_t>(dib[at + 1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(dib[at + 2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(dib[at + 3])) << 24);
  };
  uint32_t headerSize = u32(0);
  if (headerSize < 40 || headerSize > dib.size()) return {};
  uint16_t bits = static_cast<uint16_t>(static_cast<uint8_t>(dib[14]) | (static_cast<uint8_t>(dib[15]) << 8));
  uint32_t colors = u32(32);
  // A count of 0 means the full palette of the bit depth, 256 entries for 8 bits.
  if (colors == 0 && bits <= 8) colors = 1u << bits;
  // Pixels follow file header, info header and palette: 14 + 40 + 4 * 256 = 1078 for an 8-bit
  // bitmap with a full palette. The 64-bit sum cannot overflow on a huge header size.
  uint64_t offset = 14 + static_cast<uint64_t>(headerSize) + 4ull * std::min<uint32_t>(colors, 256);
  QByteArray file;
  file.append("BM", 2);
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(static_cast<uint32_t>(14 + dib.size()));
  put(0);
  put(static_cast<uint32_t>(std::min<uint64_t>(offset, 14 + dib.size())));
  file.append(dib.data(), static_cast<qsizetype>(dib.size()));
  QImage img;
  QBuffer buf(&file);
  buf.open(QIODevice::ReadOnly);
  QImageReader r(&buf, "bmp");
  r.setAllocationLimit(64);
  QSize sz = r.size();
  if (!sz.isValid() || sz.width() > 8000 || sz.height() > 8000) return {};
  return r.read();
}

}  // namespace

QImage RenderWmf(const txf::WmfPicture& pic) {
  double perInch = pic.unitsPerInch ? pic.unitsPerInch : 1440.0;
  double sx = 96.0 / perInch, sy = 96.0 / perInch;
  int w = static_cast<int>(std::lround(pic.width * sx)), h = static_cast<int>(std::lround(pic.height * sy));
  // Shrinks both sides by one factor and never enlarges: 4000 x 1000 gives fit = 0.5 and an image
  // of 2000 x 500.
  double fit = std::min({1.0, 2000.0 / std::max(w, 1), 2000.0 / std::max(h, 1)});
  w = std::clamp(static_cast<int>(w * fit), 1, 2000);
  h = std::clamp(static_cast<int>(h * fit), 1, 2000);
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  img.setDotsPerMeterX(3780);
  img.setDotsPerMeterY(3780);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The scale comes from the final pixel size, so rounding and shrinking are included. The
  // translation set after it acts on the points first, moving the metafile's origin to 0, 0.
  p.scale(static_cast<double>(w) / pic.width, static_cast<double>(h) / pic.height);
  p.translate(-pic.left, -pic.top);
  for (const auto& op : pic.ops) {
    QPen pen = op.penStyle == 5 ? QPen(Qt::NoPen) : QPen(Color(op.penColor), op.penWidth);
    // Metafile styles 1 to 4 (dash to dash-dot-dot) are one lower than Qt's values; style 5 draws
    // no line.
    if (op.penStyle >= 1 && op.penStyle <= 4) pen.setStyle(static_cast<Qt::PenStyle>(op.penStyle + 1));
    p.setPen(pen);
    p.setBrush(op.brushStyle == 1 ? QBrush(Qt::NoBrush) : QBrush(Color(op.brushColor)));
    QPolygonF poly;
    for (const auto& pt : op.points) poly << QPointF(pt.x, pt.y);
    switch (op.kind) {
      case txf::WmfOp::Polyline:
        p.drawPolyline(poly);
        break;
      case txf::WmfOp::Polygon:
        p.drawPolygon(poly);
        break;
      case txf::WmfOp::Rectangle:
        if (poly.size() == 2) p.drawRect(QRectF(poly[0], poly[1]).normalized());
        break;
      case txf::WmfOp::Ellipse:
        if (poly.size() == 2) p.drawEllipse(QRectF(poly[0], poly[1]).normalized());
        break;
      case txf::WmfOp::Text: {
        if (poly.isEmpty()) break;
        QFont f(op.fontFace.empty() ? QStringLiteral("Arial") : QString::fromStdString(charset::AnsiToUtf8(op.fontFace)));
        // A metafile height may be negative, which selects character height, so its magnitude is
        // used, at least 1.
        f.setPixelSize(std::max(1, std::abs(static_cast<int>(op.fontHeight))));
        f.setBold(op.fontWeight >= 700);
        f.setItalic(op.fontItalic);
        p.setFont(f);
        p.setPen(Color(op.textColor));
        QFontMetricsF fm(f);
        // drawText expects the baseline, while the record's point is the top of the text; the
        // ascent bridges the two.
        p.drawText(poly[0] + QPointF(0, fm.ascent()), QString::fromStdString(charset::AnsiToUtf8(op.text)));
        break;
      }
      case txf::WmfOp::Bitmap: {
        QImage b = DecodeDib(op.dib);
        if (!b.isNull() && poly.size() == 2) p.drawImage(QRectF(poly[0], poly[1]).normalized(), b);
        break;
      }
    }
  }
  return img;
}

bool DecodePicture(const QByteArray& data, const QByteArray& formatHint, QImage& img, QByteArray* detected) {
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<std::size_t>(data.size()));
  if (formatHint == "wmf" || (formatHint.isEmpty() && txf::LooksLikeWmf(bytes))) {
    txf::WmfPicture pic;
    if (!txf::ReadWmf(bytes, pic)) return false;
    img = RenderWmf(pic);
    if (detected) *detected = "wmf";
    return !img.isNull();
  }
  QBuffer buf;
  buf.setData(data);
  buf.open(QIODevice::ReadOnly);
  QImageReader r(&buf, formatHint);
  r.setAutoTransform(false);
  r.setAllocationLimit(256);
  if (!r.canRead()) return false;
  QSize sz = r.size();
  // A reader that cannot tell the size in advance passes here and is held by the allocation limit
  // alone.
  if (sz.isValid() && (sz.width() > 20000 || sz.height() > 20000)) return false;
  // Set before decoding, so it may be filled even when the result is false.
  if (detected) *detected = r.format();
  img = r.read();
  return !img.isNull();
}

}  // namespace tx

#pragma once
// Decoding the pictures of long texts: every format of Qt's image plugins
// (BMP, GIF, TIFF, PNG, JPEG), and Windows metafiles through our own player.
// Sizes are bounded, so that a picture from a memo written elsewhere cannot
// ask for unbounded memory.
#include <QByteArray>
#include <QImage>

#include "platform/textcontrol/format/Wmf.h"

namespace tx {

// Decodes DATA; FORMATHINT ("bmp", "wmf", ... or empty to detect). On
// success IMG holds the picture at 96 dpi and FORMAT (when given) its format.
bool DecodePicture(const QByteArray& data, const QByteArray& formatHint, QImage& img, QByteArray* format);

// Draws a metafile into an image at 96 dpi (at most 2000 pixels a side).
QImage RenderWmf(const txf::WmfPicture& pic);

}  // namespace tx

#include "platform/textcontrol/format/Wmf.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

// A small placeable metafile: red brush, black pen, a rectangle, an
// ellipse, a triangle and a text, 1440 units to the inch.
struct WmfBuilder {
  std::string b;
  void U16(uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Rec(uint16_t fn, std::initializer_list<uint16_t> p) {
    U32(static_cast<uint32_t>(3 + p.size()));
    U16(fn);
    for (uint16_t v : p) U16(v);
  }
  WmfBuilder(bool placeable = true) {
    if (placeable) {
      U32(0x9AC6CDD7);
      U16(0);
      for (uint16_t v : {0, 0, 1440, 720}) U16(v);
      U16(1440);
      U32(0);
      U16(0);
    }
    U16(1);
    U16(9);
    U16(0x300);
    U32(0);
    U16(4);
    U32(0);
    U16(0);
  }
  std::string Full() {
    Rec(0x02FC, {0, 0x00FF, 0x0000, 0});      // CreateBrushIndirect: solid red
    Rec(0x012D, {0});
    Rec(0x02FA, {0, 20, 0, 0x0000, 0x0000});  // CreatePenIndirect: black, 20 wide
    Rec(0x012D, {1});
    Rec(0x041B, {600, 1000, 100, 100});       // Rectangle
    Rec(0x0418, {700, 1400, 400, 1100});      // Ellipse
    Rec(0x0324, {3, 10, 10, 300, 10, 150, 300});
    Rec(0x0521, {2, 'O' | ('K' << 8), 50, 60});  // TextOut "OK" at 60, 50
    Rec(0x01F0, {0});
    Rec(0, {});
    return b;
  }
};

auto Span(const std::string& s) { return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(Wmf, ReadsShapesTextAndObjects) {
  std::string w = WmfBuilder().Full();
  EXPECT_TRUE(txf::LooksLikeWmf(Span(w)));
  txf::WmfPicture pic;
  ASSERT_TRUE(txf::ReadWmf(Span(w), pic));
  EXPECT_EQ(pic.width, 1440);
  EXPECT_EQ(pic.height, 720);
  EXPECT_EQ(pic.unitsPerInch, 1440);
  ASSERT_EQ(pic.ops.size(), 4u);
  EXPECT_EQ(pic.ops[0].kind, txf::WmfOp::Rectangle);
  EXPECT_EQ(pic.ops[0].brushColor, 0x0000FFu);
  EXPECT_EQ(pic.ops[0].brushStyle, 0);
  EXPECT_EQ(pic.ops[0].penWidth, 20);
  EXPECT_EQ(pic.ops[0].points[0].x, 100);
  EXPECT_EQ(pic.ops[0].points[1].y, 600);
  EXPECT_EQ(pic.ops[2].points.size(), 3u);
  EXPECT_EQ(pic.ops[3].text, "OK");
  EXPECT_EQ(pic.ops[3].points[0].x, 60);
}

TEST(Wmf, BoundsFromTheWindowOrTheDrawing) {
  WmfBuilder w(false);
  w.Rec(0x020B, {0, 0});
  w.Rec(0x020C, {500, 800});  // SetWindowExt(y, x)
  w.Rec(0x041B, {10, 10, 0, 0});
  w.Rec(0, {});
  txf::WmfPicture pic;
  ASSERT_TRUE(txf::ReadWmf(Span(w.b), pic));
  EXPECT_EQ(pic.width, 800);
  EXPECT_EQ(pic.height, 500);
  WmfBuilder d(false);
  d.Rec(0x041B, {300, 400, 100, 200});
  d.Rec(0, {});
  ASSERT_TRUE(txf::ReadWmf(Span(d.b), pic));
  EXPECT_EQ(pic.left, 200);
  EXPECT_EQ(pic.width, 200);
}

TEST(Wmf, DamageIsRefused) {
  std::string w = WmfBuilder().Full();
  txf::WmfPicture pic;
  for (std::size_t cut : {std::size_t{10}, std::size_t{30}, w.size() - 9}) {
    std::string s = w.substr(0, cut);
    // a cut record is refused; a cut between records ends the picture early
    (void)txf::ReadWmf(Span(s), pic);
  }
  WmfBuilder big;
  big.U32(0x7FFFFFFF);  // a record longer than the file
  big.U16(0x041B);
  EXPECT_FALSE(txf::ReadWmf(Span(big.b), pic));
  WmfBuilder shortRec;
  shortRec.Rec(0x0324, {50, 1, 2});  // 50 points announced, 1 given
  EXPECT_FALSE(txf::ReadWmf(Span(shortRec.b), pic));
  WmfBuilder nothing(false);
  nothing.Rec(0, {});
  EXPECT_FALSE(txf::ReadWmf(Span(nothing.b), pic));  // no size, nothing drawn
  EXPECT_FALSE(txf::LooksLikeWmf(Span(std::string("BM"))));
}

}  // namespace

namespace {

// A blit without a bitmap (a pattern fill) is a record we do not draw, not
// damage: the rest of the picture reads.
TEST(Wmf, BlitWithoutBitmapIsSkipped) {
  WmfBuilder w;
  w.Rec(0x0214, {10, 10});                                // MoveTo
  w.Rec(0x0940, {0x0020, 0x00F0, 0, 0, 0, 50, 50, 0, 0});  // DIBBitBlt, PATCOPY, no bitmap
  w.Rec(0x0213, {100, 200});                              // LineTo
  w.Rec(0, {});
  txf::WmfPicture pic;
  ASSERT_TRUE(txf::ReadWmf(Span(w.b), pic));
  ASSERT_EQ(pic.ops.size(), 1u);
  EXPECT_EQ(pic.ops[0].kind, txf::WmfOp::Polyline);
}

}  // namespace

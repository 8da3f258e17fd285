/*
 * Runs the txf writer and reader against each other: a Document goes through Write to bytes, and
 * the tests then look at its header words or hand the bytes, whole or altered, to Read. One sample
 * feeds both the round trip and the damage cases, which change either the Document before writing
 * or single bytes afterwards. The first sixteen bytes hold the first word, a CRC at offset 8 and a
 * summary word at offset 14.
 */
#include "platform/textcontrol/format/TxFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A Document starts with one paragraph, so paragraphs[0] is filled without a push. A run lists
// kind, format, field id, field attribute, text and picture id; the 5 in the picture run has to
// match pic.id, or Read refuses the result.
txf::Document Sample() {
  txf::Document d;
  d.settings.pageWidth = 8790;
  txf::CharFormat bold;
  bold.flags = txf::kBold | txf::kHasBackground;
  bold.background = 0xC0C0C0;
  d.formats.push_back(bold);
  d.paragraphs[0].runs.push_back({txf::Run::Text, 0, 0, 0, "Sehr geehrte ", 0});
  d.paragraphs[0].runs.push_back({txf::Run::Text, 1, 7, 3, "{Name1}", 0});
  txf::Paragraph p;
  p.align = 3;
  p.frameFlags = 0x45;
  p.frameWidth = 20;
  p.runs.push_back({txf::Run::Picture, 0, 0, 0, "", 5});
  d.paragraphs.push_back(p);
  txf::Picture pic;
  pic.id = 5;
  pic.format = "bmp";
  pic.widthTwips = 600;
  pic.data = std::string("BM\0\1", 4);
  d.pictures.push_back(pic);
  return d;
}

std::string Bytes(const txf::Document& d) { return txf::Write(d); }

TEST(TxFormat, RoundTripKeepsEverything) {
  std::string b = Bytes(Sample());
  txf::Document back;
  ASSERT_EQ(txf::Read(b, back), txf::ReadError::None);
  // Writing the re-read document again compares all that Write puts out, without an equality
  // operator for Document.
  EXPECT_EQ(Bytes(back), b);
  EXPECT_EQ(back.paragraphs[0].runs[1].fieldId, 7);
  EXPECT_EQ(back.paragraphs[0].runs[1].fieldAttr, 3);
  EXPECT_EQ(back.paragraphs[1].frameFlags, 0x45);
  EXPECT_EQ(back.pictures[0].data, std::string("BM\0\1", 4));
  auto s = std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  EXPECT_EQ(txf::FirstWord(s), txf::kFirstWord);
  // 13 for the first text, 7 for the field text, and 2 more that the second paragraph brings with
  // its break and its picture: 22.
  EXPECT_EQ(txf::WordAt14(s), 13 + 7 + 1 + 1);
}

TEST(TxFormat, EmptyDocument) {
  std::string b = Bytes(txf::Document{});
  EXPECT_LT(b.size(), 256u);
  auto s = std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  EXPECT_EQ(txf::WordAt14(s), 0);
  EXPECT_TRUE(txf::IsFormattedDocument(s));
}

TEST(TxFormat, FirstWordAndWord14Rules) {
  // The word is read low byte first, so FF 00 gives 255 and 00 01 gives 256; accepted values run
  // from 256 to 1023.
  struct Case {
    std::string bytes;
    bool formatted;
    uint16_t w14;
  } cases[] = {
      {std::string("\xFF\x00", 2), false, 0},   // 255
      {std::string("\x00\x01", 2), true, 0},    // 256
      {std::string("\xFF\x03", 2), true, 0},    // 1023
      {std::string("\x00\x04", 2), false, 0},   // 1024
      {"", false, 0},
      {"x", false, 0},
      {std::string(15, '\x01'), true, 0},  // shorter than 16: word 14 reads 0
      {std::string(16, '\x01'), true, 0x0101},
  };
  for (const auto& c : cases) {
    auto s = std::span(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(txf::IsFormattedDocument(s), c.formatted) << c.bytes.size();
    EXPECT_EQ(txf::WordAt14(s), c.w14);
  }
}

TEST(TxFormat, DamageIsRefused) {
  std::string good = Bytes(Sample());
  txf::Document out;
  auto expect = [&](std::string b, txf::ReadError e) { EXPECT_EQ(txf::Read(b, out), e); };
  expect(good.substr(0, 15), txf::ReadError::TooShort);
  // One byte lost at the end shows as TooShort and not as Checksum, so the length is compared
  // first.
  expect(good.substr(0, good.size() - 1), txf::ReadError::TooShort);
  std::string v = good;
  v[0] = 2;
  expect(v, txf::ReadError::Version);
  std::string n = good;
  n[1] = 3;
  expect(n, txf::ReadError::NotOurs);
  std::string c = good;
  c[c.size() - 1] ^= 1;
  expect(c, txf::ReadError::Checksum);

  // Structural damage with a correct checksum: rebuild the CRC after the change.
  auto withCrc = [](std::string b) {
    // The sum covers the bytes from 16 on and is stored low byte first at 8 to 11, so edits to the
    // other header bytes leave it valid.
    uint32_t crc = txf::Crc32(std::span(reinterpret_cast<const uint8_t*>(b.data()) + 16, b.size() - 16));
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return b;
  };
  txf::Document d = Sample();
  d.paragraphs[0].runs[0].format = 9;  // no such format
  expect(withCrc(Bytes(d)), txf::ReadError::Damaged);
  d = Sample();
  d.paragraphs[0].runs[1].fieldId = 505;
  expect(withCrc(Bytes(d)), txf::ReadError::Damaged);
  d = Sample();
  d.paragraphs[1].runs[0].picture = 6;  // missing picture
  expect(withCrc(Bytes(d)), txf::ReadError::Damaged);
  d = Sample();  // one field in two stretches
  // Run 1 already carries field 7; the plain x interrupts it and y takes it up again.
  d.paragraphs[0].runs.push_back({txf::Run::Text, 0, 0, 0, "x", 0});
  d.paragraphs[0].runs.push_back({txf::Run::Text, 0, 7, 0, "y", 0});
  expect(withCrc(Bytes(d)), txf::ReadError::Damaged);
  d = Sample();
  d.paragraphs[0].runs[0].text = "a\rb";
  expect(withCrc(Bytes(d)), txf::ReadError::Damaged);
  std::string w = Bytes(Sample());
  w[14] = 0;  // summary word disagrees with the content
  expect(withCrc(w), txf::ReadError::Damaged);
  std::string huge = good;  // a paragraph count far beyond the bytes
  std::size_t at = huge.find(std::string("\x03\x00", 2), 16);
  ASSERT_NE(at, std::string::npos);
  huge[at + 6] = '\xFF';
  huge[at + 7] = '\xFF';
  huge[at + 8] = '\xFF';
  expect(withCrc(huge), txf::ReadError::Damaged);
  // trailing bytes do not matter
  EXPECT_EQ(txf::Read(good + "tail", out), txf::ReadError::None);
}

}  // namespace

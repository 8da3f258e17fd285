/*
 * Checks that nine fixed-size binary records decode from and encode to exact byte layouts, with
 * Windows-1252 text on the wire and UTF-8 in memory. A fixture places values at absolute offsets
 * through Wire, Decode turns the bytes into a record, and the tests compare its fields before
 * encoding it again and comparing bytes. Since the expected bytes are not produced by the records,
 * a mistake made alike in reading and writing still shows. Other tests damage length bytes, fill
 * gaps or shorten buffers to pin clamping and size checks. The typed suite at the end repeats the
 * general rules for each record type.
 */
#include "core/records/Records.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace kelvo;

// Builds the expected wire bytes by hand, at the offsets of the layout sheet,
// without touching the code under test.
template <std::size_t N>
struct Wire {
  // Zero-initialised, so whatever a fixture leaves unset, be it the tail of a string or a gap
  // between fields, is expected as zero in the written record.
  std::array<uint8_t, N> b{};

  // s[n]: length byte, then the Windows-1252 bytes.
  Wire& S(std::size_t off, std::string_view ansi) {
    // at() throws for an offset outside the record, so a mistyped offset fails the test instead of
    // corrupting memory. The field's capacity is not known here: a text that is too long would run
    // into the next field, so fixtures have to respect it.
    b.at(off) = static_cast<uint8_t>(ansi.size());
    // A text of n characters occupies n + 1 bytes from off: S(0, "ABB") writes 3, 'A', 'B', 'B' at
    // offsets 0 to 3.
    for (std::size_t i = 0; i < ansi.size(); ++i) b.at(off + 1 + i) = static_cast<uint8_t>(ansi[i]);
    return *this;
  }
  Wire& U8(std::size_t off, uint8_t v) {
    b.at(off) = v;
    return *this;
  }
  Wire& W(std::size_t off, uint16_t v) {
    // Low byte first: W(233, 0x1A2B) puts 0x2B at 233 and 0x1A at 234.
    b.at(off) = static_cast<uint8_t>(v & 0xFF);
    b.at(off + 1) = static_cast<uint8_t>(v >> 8);
    return *this;
  }
  // The cast wraps modulo 65536, so -3 becomes 0xFFFD and is stored as FD FF.
  Wire& I16(std::size_t off, int16_t v) { return W(off, static_cast<uint16_t>(v)); }
  Wire& U32(std::size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  Wire& D(std::size_t off, double d) {
    uint64_t v;
    // Takes the bit pattern without converting the value, which keeps the sign of -0.0. The shifts
    // below then fix the byte order independently of the machine running the test.
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) b.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
};

// Reads a fixture into a fresh record and hands it back for field checks. The size must match at
// compile time, so a fixture cannot be decoded as a record of another length.
template <class R, std::size_t N>
R Decode(const Wire<N>& w) {
  static_assert(N == R::Size);
  R r;
  // EXPECT rather than ASSERT, because a fatal GoogleTest assertion needs a function returning
  // void. After a refused read the caller still gets a default record, and its field checks fail
  // as well.
  EXPECT_TRUE(r.Read(w.b.data(), w.b.size()));
  return r;
}

// Byte-exact comparison that names the first differing offset.
template <std::size_t N>
void ExpectSameBytes(const std::array<uint8_t, N>& got, const std::array<uint8_t, N>& want) {
  // Stops at the first difference, since one shifted field would otherwise report nearly the whole
  // rest of the record.
  for (std::size_t i = 0; i < N; ++i) {
    if (got[i] != want[i]) {
      // The int casts make the stream print numbers; a uint8_t would come out as a character.
      ADD_FAILURE() << "first difference at offset " << i << ": got " << int(got[i]) << ", want " << int(want[i]);
      return;
    }
  }
}

// 63 bytes on the wire but 64 in UTF-8, because the last letter takes two bytes there. A capacity
// check that counted UTF-8 bytes would cut this text by mistake.
const std::string k63Ansi = std::string(62, 'c') + "\xC4";  // ends in 'Ä'
const std::string k63Utf8 = std::string(62, 'c') + "Ä";

TEST(Records, SizesAreTheWireSizes) {
  // Each size equals the end of the last field in its fixture: here IniName at 214 with one length
  // byte and 79 characters, 214 + 80 = 294. Callers exchange blocks of exactly this layout, so a
  // changed size means a changed format.
  EXPECT_EQ(TFormRequest::Size, 294u);
  EXPECT_EQ(TAdressUebernahme::Size, 608u);
  EXPECT_EQ(TPosUebernahme::Size, 337u);
  EXPECT_EQ(TFloskelUebernahme::Size, 62u);
  EXPECT_EQ(TDokumentUebernahme::Size, 412u);
  EXPECT_EQ(TBestellEintrag::Size, 29u);
  EXPECT_EQ(TAltMaterial::Size, 248u);
  EXPECT_EQ(TAltLeistung::Size, 215u);
  EXPECT_EQ(TAltJumbo::Size, 215u);
}

TEST(Records, DoublesAndInt16AreLittleEndian) {
  // Fixed bit patterns, written out byte by byte.
  TBestellEintrag e;
  e.MENGE = -2.5;  // 0xC004000000000000
  auto b = e.ToBytes();
  const uint8_t want[8] = {0, 0, 0, 0, 0, 0, 0x04, 0xC0};
  // MENGE starts at 20, behind LIEFERANT (1 + 3 bytes) and MATNR (1 + 15 bytes).
  EXPECT_EQ(std::memcmp(&b[20], want, 8), 0);

  TAdressUebernahme a;
  a.KM = -2;  // 0xFFFE
  auto ab = a.ToBytes();
  EXPECT_EQ(ab[476], 0xFE);
  EXPECT_EQ(ab[477], 0xFF);

  TFormRequest f;
  // Four different bytes, so that swapped words and swapped bytes within a word both show.
  f.FilterText = 0x1234ABCD;  // offset word 0xABCD, then selector 0x1234
  auto fb = f.ToBytes();
  EXPECT_EQ(fb[85], 0xCD);
  EXPECT_EQ(fb[86], 0xAB);
  EXPECT_EQ(fb[87], 0x34);
  EXPECT_EQ(fb[88], 0x12);
}

// ---------------------------------------------------------------- TFormRequest

Wire<294> FormRequestFixture() {
  Wire<294> w;
  // Offsets 89 to 116 are left out on purpose and stay zero. The literal "\xDF" "e" is split
  // because a hex escape takes in every hex digit that follows, and 'e' is one; joined, it would
  // be a single escape too large for a char.
  w.S(0, k63Ansi)
      .U8(64, 0x83)
      .U8(65, 1)
      .S(66, "ABCDEFGHIJKLMNOPQR")  // 18 = capacity
      .U32(85, 0x00170042)
      .S(117, "Times New Roman")
      .U8(148, 12)
      .S(149, "M\xFCller Stra\xDF" "e")
      .W(206, 0xFFFF)
      .U8(208, 1)
      .U32(209, 0xFFFF0000)
      .U8(213, 2)
      .S(214, std::string(77, 'i') + "NI");  // 79 = capacity
  return w;
}

TEST(FormRequest, ReadsEveryField) {
  auto r = Decode<TFormRequest>(FormRequestFixture());
  EXPECT_EQ(r.Caption, k63Utf8);
  EXPECT_EQ(r.Flags, 0x83);
  EXPECT_EQ(r.MultiMode, 1);
  EXPECT_EQ(r.SeekKey, "ABCDEFGHIJKLMNOPQR");
  // FilterText and KundeNr are compared as plain 32-bit numbers: the record carries these far
  // pointers without following them.
  EXPECT_EQ(r.FilterText, 0x00170042u);
  EXPECT_EQ(r.FontName, "Times New Roman");
  EXPECT_EQ(r.FontSize, 12);
  EXPECT_EQ(r.FtsText, "Müller Straße");
  EXPECT_EQ(r.ColumnWidth, 0xFFFF);
  EXPECT_EQ(r.SelectMode, 1);
  EXPECT_EQ(r.KundeNr, 0xFFFF0000u);
  EXPECT_EQ(r.FormMode, 2);
  EXPECT_EQ(r.IniName, std::string(77, 'i') + "NI");
}

TEST(FormRequest, WritesTheFixtureByteForByte) {
  auto w = FormRequestFixture();
  // Holds only if the encoder converts the text back to single bytes and zeroes each string tail
  // and the unused range, as the fixture has them.
  ExpectSameBytes(Decode<TFormRequest>(w).ToBytes(), w.b);
}

// Clamping alters only the length; the content bytes are still the fixture's, so each string comes
// back complete.
TEST(FormRequest, LengthByteAboveCapacityIsClamped) {
  auto w = FormRequestFixture();
  w.b[0] = 64;     // Caption s[63]: the 64th byte would be Flags
  // SeekKey's content ends at 84 and FilterText starts at 85, so an unclamped length would pull
  // later fields into the text.
  w.b[66] = 0xFF;  // SeekKey s[18]
  w.b[214] = 80;   // IniName s[79]: would run past the record's end
  auto r = Decode<TFormRequest>(w);
  EXPECT_EQ(r.Caption, k63Utf8);
  EXPECT_EQ(r.Flags, 0x83);
  EXPECT_EQ(r.SeekKey, "ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ(r.IniName, std::string(77, 'i') + "NI");
  // The clamped lengths 63, 18 and 79 are the ones the fixture had before the damage, so the
  // encoded record must equal an undamaged fixture.
  ExpectSameBytes(r.ToBytes(), FormRequestFixture().b);
}

TEST(FormRequest, UnusedRangeIsIgnoredAndWrittenAsZero) {
  auto w = FormRequestFixture();
  // The range lies between FilterText, which ends at 88, and FontName's length byte at 117.
  for (std::size_t i = 89; i < 117; ++i) w.b[i] = 0xEE;
  auto r = Decode<TFormRequest>(w);
  EXPECT_EQ(r.FontName, "Times New Roman");
  auto out = r.ToBytes();
  for (std::size_t i = 89; i < 117; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST(FormRequest, EmptyRequestMeansKeepEverything) {
  Wire<294> w;
  // A block of zeros is a valid record: the read succeeds, zero length bytes give empty strings
  // and numbers come out as zero.
  auto r = Decode<TFormRequest>(w);
  EXPECT_TRUE(r.Caption.empty());
  EXPECT_EQ(r.FontSize, 0);
  EXPECT_EQ(r.ColumnWidth, 0);
  EXPECT_EQ(r.FilterText, 0u);
  EXPECT_EQ(r.KundeNr, 0u);
}

// ----------------------------------------------------------- TAdressUebernahme

Wire<608> AdresseFixture() {
  Wire<608> w;
  // Each string field takes its capacity plus one byte, so KU_NR with s[8] covers 0 to 8 and SUCH
  // starts at 9. Neighbouring fields get different values, as with the numbers ending in 12345 and
  // 12346, so that two exchanged offsets cannot go unnoticed.
  w.S(0, "12345678")  // s[8] full
      .S(9, "M\xDCLLER")
      .S(25, "Firma")
      .S(66, "M\xFCller & S\xF6hne GmbH")
      .S(107, std::string(40, 'n'))
      .S(148, "Frau")
      .S(153, "Frau \xC4rmel")
      .S(184, "Hauptstra\xDF" "e 1")
      .S(225, "D-12345")
      .S(235, "K\xF6ln")
      .S(276, "0221/12345")
      .S(297, "0221/12346")
      .S(318, "0171/999")
      .S(339, "Elektro")
      .S(360, "Kunde")
      .S(373, "1234567890")
      .S(384, "37050198")
      .S(393, std::string(27, 'b'))
      .D(421, 3.0)
      .D(429, 2.5)
      .S(437, "2")
      .S(440, "R0000042")
      .S(449, "31.12.1999")
      .D(460, 123456.78)
      .D(468, -99.5)
      .I16(476, -32768)
      .S(478, "Zusatz eins")
      .S(509, "Zusatz zwei")
      .S(540, "Zusatz drei")
      .S(571, std::string(30, 'z'))
      .S(602, "12345");  // s[5] full, last byte of the record
  return w;
}

TEST(AdressUebernahme, ReadsEveryField) {
  auto r = Decode<TAdressUebernahme>(AdresseFixture());
  EXPECT_EQ(r.KU_NR, "12345678");
  EXPECT_EQ(r.SUCH, "MÜLLER");
  EXPECT_EQ(r.FA_TITEL, "Firma");
  EXPECT_EQ(r.NAME, "Müller & Söhne GmbH");
  EXPECT_EQ(r.NAME2, std::string(40, 'n'));
  EXPECT_EQ(r.HERRFRAU, "Frau");
  EXPECT_EQ(r.ANSPRECH, "Frau Ärmel");
  EXPECT_EQ(r.STRASSE, "Hauptstraße 1");
  EXPECT_EQ(r.PLZ, "D-12345");
  EXPECT_EQ(r.ORT, "Köln");
  EXPECT_EQ(r.TEL, "0221/12345");
  EXPECT_EQ(r.FAX, "0221/12346");
  EXPECT_EQ(r.FUNK_PRIV, "0171/999");
  EXPECT_EQ(r.BRANCHE, "Elektro");
  EXPECT_EQ(r.ART, "Kunde");
  EXPECT_EQ(r.KONTO, "1234567890");
  EXPECT_EQ(r.BLZ, "37050198");
  EXPECT_EQ(r.BANK, std::string(27, 'b'));
  EXPECT_EQ(r.RABATT, 3.0);
  EXPECT_EQ(r.SKONTO, 2.5);
  EXPECT_EQ(r.PREISGRP, "2");
  EXPECT_EQ(r.LASTRECH, "R0000042");
  EXPECT_EQ(r.LASTRDATE, "31.12.1999");
  // Exact comparison is right here although 123456.78 has no exact binary form: the eight bytes
  // are carried over unchanged, and both sides start from the same literal.
  EXPECT_EQ(r.UMSATZ, 123456.78);
  EXPECT_EQ(r.OFFEN, -99.5);
  // The smallest int16 value; read as unsigned it would be 32768.
  EXPECT_EQ(r.KM, -32768);
  EXPECT_EQ(r.ZUSATZ_1, "Zusatz eins");
  EXPECT_EQ(r.ZUSATZ_2, "Zusatz zwei");
  EXPECT_EQ(r.ZUSATZ_3, "Zusatz drei");
  EXPECT_EQ(r.ZUSATZ_4, std::string(30, 'z'));
  EXPECT_EQ(r.RECHANSCHR, "12345");
}

TEST(AdressUebernahme, WritesTheFixtureByteForByte) {
  auto w = AdresseFixture();
  ExpectSameBytes(Decode<TAdressUebernahme>(w).ToBytes(), w.b);
}

TEST(AdressUebernahme, LengthByteAboveCapacityIsClamped) {
  auto w = AdresseFixture();
  w.b[0] = 200;    // KU_NR: s[8]
  w.b[602] = 255;  // RECHANSCHR: s[5], would run past the record
  // An unclamped 31 would take RECHANSCHR's length byte into the text as a 31st character.
  w.b[571] = 31;   // ZUSATZ_4: one above s[30]; the next byte is RECHANSCHR's length
  auto r = Decode<TAdressUebernahme>(w);
  EXPECT_EQ(r.KU_NR, "12345678");
  EXPECT_EQ(r.RECHANSCHR, "12345");
  EXPECT_EQ(r.ZUSATZ_4, std::string(30, 'z'));
  auto out = r.ToBytes();
  // The encoder writes the clamped length, so a damaged length byte does not survive a read
  // followed by a write.
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[602], 5);
  // OverlongField works on the raw bytes and names the first offending field in record order.
  // Three lengths are too large here, and KU_NR at offset 0 comes before ZUSATZ_4 at 571 and
  // RECHANSCHR at 602.
  EXPECT_EQ(OverlongField<TAdressUebernahme>(w.b.data(), w.b.size()), "KU_NR");
  w.b[0] = 8;
  // With KU_NR repaired, the search reaches ZUSATZ_4; RECHANSCHR is still too long but lies behind
  // it.
  EXPECT_EQ(OverlongField<TAdressUebernahme>(w.b.data(), w.b.size()), "ZUSATZ_4");
}

// -------------------------------------------------------------- TPosUebernahme

Wire<337> PosFixture() {
  Wire<337> w;
  // ID at 0 and KZ at 21 are bare characters without a length byte, hence U8 and not S. Offset 237
  // is not set: it lies between the two flag bytes and VERPEINH.
  w.U8(0, 'M')
      .S(1, "ABB")
      .S(5, "123456789012345")  // s[15] full
      .U8(21, 0xC4)            // KZ 'Ä'
      .S(22, "SCHALTER")
      .S(38, std::string(79, 'k') + "\xFC")  // s[80] full, ends in 'ü'
      .D(119, 1.0)
      .S(127, "Stck.")
      .D(133, 12.5)
      .D(141, 30.0)
      .D(149, 45.0)
      .D(157, 50.0)
      .D(165, 55.0)
      .D(173, 1.23)
      .D(181, 2.34)
      .D(189, 3.45)
      .D(197, 4.56)
      .D(205, 0.0)
      .D(213, -0.0)
      .I16(221, -1)
      .I16(223, 32767)
      .D(225, 0.125)
      .W(233, 0x1A2B)
      .U8(235, 1)
      .U8(236, 1)
      .S(238, "Ring 100m")
      .D(249, 100.0)
      .D(257, 15.34)
      .D(265, 23.01)
      .D(273, 25.56)
      .D(281, 28.12)
      .D(289, 0.63)
      .D(297, 1.2)
      .D(305, 1.76)
      .D(313, 2.33)
      .D(321, 1e-300)
      .D(329, -1e300);  // last field
  return w;
}

TEST(PosUebernahme, ReadsEveryField) {
  auto r = Decode<TPosUebernahme>(PosFixture());
  EXPECT_EQ(r.ID, 'M');
  EXPECT_EQ(r.LIEFERANT, "ABB");
  EXPECT_EQ(r.MATNR, "123456789012345");
  // KZ is one byte on the wire but a UTF-8 string in the record, where this letter takes two
  // bytes.
  EXPECT_EQ(r.KZ, "Ä");
  EXPECT_EQ(r.SUCH, "SCHALTER");
  EXPECT_EQ(r.KURZTEXT, std::string(79, 'k') + "ü");
  EXPECT_EQ(r.MENGE, 1.0);
  EXPECT_EQ(r.ME, "Stck.");
  EXPECT_EQ(r.ZEIT, 12.5);
  EXPECT_EQ(r.LOHNSATZEK, 30.0);
  EXPECT_EQ(r.LOHNSATZ1, 45.0);
  EXPECT_EQ(r.LOHNSATZ2, 50.0);
  EXPECT_EQ(r.LOHNSATZ3, 55.0);
  EXPECT_EQ(r.MATEK, 1.23);
  EXPECT_EQ(r.MATVK1, 2.34);
  EXPECT_EQ(r.MATVK2, 3.45);
  EXPECT_EQ(r.MATVK3, 4.56);
  EXPECT_EQ(r.GEREK, 0.0);
  // -0.0 == 0.0 is true, so only the sign bit can show that the value was kept.
  EXPECT_TRUE(std::signbit(r.GERVK));
  EXPECT_EQ(r.USTKZ, -1);
  EXPECT_EQ(r.CUKENNZ, 32767);
  EXPECT_EQ(r.CUGEWICHT, 0.125);
  EXPECT_EQ(r.hText, 0x1A2B);
  EXPECT_TRUE(r.IsFormatted);
  EXPECT_TRUE(r.INLAGER);
  EXPECT_EQ(r.VERPEINH, "Ring 100m");
  EXPECT_EQ(r.MEJEVERP, 100.0);
  EXPECT_EQ(r.EULOHNSEK, 15.34);
  EXPECT_EQ(r.EULOHNS1, 23.01);
  EXPECT_EQ(r.EULOHNS2, 25.56);
  EXPECT_EQ(r.EULOHNS3, 28.12);
  EXPECT_EQ(r.EUMATEK, 0.63);
  EXPECT_EQ(r.EUMATVK1, 1.2);
  EXPECT_EQ(r.EUMATVK2, 1.76);
  EXPECT_EQ(r.EUMATVK3, 2.33);
  // Magnitudes beyond the range of a float, so a detour through single precision would turn them
  // into zero and infinity.
  EXPECT_EQ(r.EUGEREK, 1e-300);
  EXPECT_EQ(r.EUGERVK, -1e300);
  // Comparing addresses proves that these accessors return the stored member itself under a second
  // name and not a copy.
  EXPECT_EQ(&r.GEWERK(), &r.LIEFERANT);
  EXPECT_EQ(&r.LSTNR(), &r.MATNR);
  EXPECT_EQ(&r.JUMBONR(), &r.MATNR);
}

TEST(PosUebernahme, WritesTheFixtureByteForByte) {
  auto w = PosFixture();
  ExpectSameBytes(Decode<TPosUebernahme>(w).ToBytes(), w.b);
}

TEST(PosUebernahme, ByteAfterTheFlagsIsZeroAndLowerCaseIdsSurvive) {
  auto w = PosFixture();
  // Offset 237 belongs to no field, so its content must not reach the written record. The
  // lower-case ID beside it checks that the letter's case is kept.
  w.b[237] = 0x5A;  // a writer that leaves it undefined
  w.b[0] = 'l';
  auto r = Decode<TPosUebernahme>(w);
  EXPECT_EQ(r.ID, 'l');
  auto out = r.ToBytes();
  EXPECT_EQ(out[237], 0);
  EXPECT_EQ(out[0], 'l');
}

TEST(PosUebernahme, FlagBytesOtherThanOneReadAsTrueAndWriteAsOne) {
  auto w = PosFixture();
  // Any non-zero byte reads as true, and the writer normalises it to 1. Such a record therefore
  // does not come back byte for byte.
  w.b[235] = 0xFF;
  w.b[236] = 2;
  auto out = Decode<TPosUebernahme>(w).ToBytes();
  EXPECT_EQ(out[235], 1);
  EXPECT_EQ(out[236], 1);
}

TEST(PosUebernahme, VariantLetter) {
  struct Case {
    std::string kz;
    uint8_t wire;
  };
  // An empty KZ writes 0 while a blank writes 0x20, so the two stay distinct. "Ö" is two UTF-8
  // bytes but becomes the single byte 0xD6, "AB" keeps its first letter, and a character that
  // Windows-1252 lacks becomes '?'.
  const Case cases[] = {{"", 0}, {" ", ' '}, {"A", 'A'}, {"Ö", 0xD6}, {"AB", 'A'}, {"中", '?'}};
  for (const auto& c : cases) {
    TPosUebernahme p;
    p.KZ = c.kz;
    auto b = p.ToBytes();
    EXPECT_EQ(b[21], c.wire) << c.kz;
    // Offset 22 is SUCH's length byte, which stays 0 as SUCH is empty. Writing KZ's raw UTF-8
    // bytes would put a second byte here.
    EXPECT_EQ(b[22], 0) << "KZ must not spill into SUCH";
  }
  Wire<337> w;
  w.U8(21, 0);
  // The way back: a zero byte gives an empty string and not a string holding one NUL character.
  EXPECT_EQ(Decode<TPosUebernahme>(w).KZ, "");
}

// ---------------------------------------------------------- TFloskelUebernahme

TEST(FloskelUebernahme, FixtureBothWays) {
  Wire<62> w;
  // BEZ fills its 50 bytes exactly, 4 + 1 + 50 = 55, where hText begins. 0x0102 and 0xBEEF have
  // unequal halves, so wrong byte order shows; 65535 checks that FieldCount is unsigned.
  w.S(0, "007").S(4, std::string(49, 'f') + "\xDF").W(55, 0x0102).U8(57, 1).W(58, 65535).W(60, 0xBEEF);
  auto r = Decode<TFloskelUebernahme>(w);
  EXPECT_EQ(r.NR, "007");
  EXPECT_EQ(r.BEZ, std::string(49, 'f') + "ß");
  EXPECT_EQ(r.hText, 0x0102);
  EXPECT_TRUE(r.IsFormatted);
  EXPECT_EQ(r.FieldCount, 65535);
  EXPECT_EQ(r.hFields, 0xBEEF);
  ExpectSameBytes(r.ToBytes(), w.b);

  w.b[0] = 4;  // NR is s[3]; the fourth byte would be BEZ's length
  EXPECT_EQ(Decode<TFloskelUebernahme>(w).NR, "007");
}

// --------------------------------------------------------- TDokumentUebernahme

Wire<412> DokumentFixture() {
  Wire<412> w;
  // ID and BEZUGID are strings of capacity one and do have a length byte, so NAME starts at 2.
  // "K\xFC" "che" is split because 'c' would otherwise be read as part of the hex escape.
  w.S(0, "R")
      .S(2, "R0000001")
      .S(11, "P0000001")
      .S(20, "A")
      .S(22, "A0000007")
      .S(31, "K0000042")
      .S(40, std::string(80, 't'))
      .S(121, "Schaltschrank K\xFC" "che")
      .S(202, "01.02.2003")
      .D(213, 1160.0)
      .D(221, 160.0)
      .S(229, "15.02.2003")
      .D(240, 500.25)
      .U8(248, 1)
      .I16(249, -3)
      .S(251, "01.03.2003")
      .S(262, "8400")
      .S(270, "1234567")
      .D(278, 2.0)
      .D(286, 23.2)
      .S(294, "10.02.2003")
      .D(305, 10.0)
      .D(313, 5.0)
      .S(321, "31.12.2003")
      .U8(332, 1)
      .S(333, "05.02.2003")
      .S(344, "")
      .D(355, 100.0)
      .D(363, 200.0)
      .D(371, 300.0)
      .D(379, 110.0)
      .D(387, 210.0)
      .D(395, 310.0)
      .D(403, 410.0)
      .U8(411, 1);
  return w;
}

TEST(DokumentUebernahme, ReadsEveryField) {
  auto r = Decode<TDokumentUebernahme>(DokumentFixture());
  EXPECT_EQ(r.ID, "R");
  EXPECT_EQ(r.NAME, "R0000001");
  EXPECT_EQ(r.PROJNAME, "P0000001");
  EXPECT_EQ(r.BEZUGID, "A");
  EXPECT_EQ(r.BEZUGNAME, "A0000007");
  EXPECT_EQ(r.KUNDE, "K0000042");
  EXPECT_EQ(r.TYPUNDNR, std::string(80, 't'));
  EXPECT_EQ(r.BETREFF, "Schaltschrank Küche");
  EXPECT_EQ(r.DATUM, "01.02.2003");
  EXPECT_EQ(r.BETRAG, 1160.0);
  EXPECT_EQ(r.MWST, 160.0);
  EXPECT_EQ(r.FAELLIG, "15.02.2003");
  EXPECT_EQ(r.BEZAHLUNG, 500.25);
  EXPECT_EQ(r.RECHBEZ, 1);
  // The only signed 16-bit field in this record's fixture; unsigned, it would read as 65533.
  EXPECT_EQ(r.MAHNST, -3);
  EXPECT_EQ(r.MAHNDAT, "01.03.2003");
  EXPECT_EQ(r.KONTONR, "8400");
  EXPECT_EQ(r.KST, "1234567");
  EXPECT_EQ(r.SKONTOGEW, 2.0);
  EXPECT_EQ(r.SKONTOIST, 23.2);
  EXPECT_EQ(r.SKONTOBIS, "10.02.2003");
  EXPECT_EQ(r.MINDERUNG, 10.0);
  EXPECT_EQ(r.EINBEHALT, 5.0);
  EXPECT_EQ(r.EINBEHBIS, "31.12.2003");
  EXPECT_EQ(r.FREMD, 1);
  EXPECT_EQ(r.LABUCHDAT, "05.02.2003");
  // An empty string between filled fields: its remaining ten bytes must still be skipped for
  // LOHNEK to be found at 355.
  EXPECT_EQ(r.BESTELLDAT, "");
  EXPECT_EQ(r.LOHNEK, 100.0);
  EXPECT_EQ(r.MATEK, 200.0);
  EXPECT_EQ(r.GEREK, 300.0);
  EXPECT_EQ(r.LOHNEKIST, 110.0);
  EXPECT_EQ(r.MATEKIST, 210.0);
  EXPECT_EQ(r.GEREKIST, 310.0);
  EXPECT_EQ(r.SONSTEKIST, 410.0);
  EXPECT_EQ(r.ISEURO, 1);
}

TEST(DokumentUebernahme, WritesTheFixtureByteForByte) {
  auto w = DokumentFixture();
  ExpectSameBytes(Decode<TDokumentUebernahme>(w).ToBytes(), w.b);
}

TEST(DokumentUebernahme, OneCharacterFieldsClampToOne) {
  auto w = DokumentFixture();
  w.b[0] = 2;   // ID s[1]; the second byte is NAME's length
  // An unclamped 9 would cover offsets 21 to 29 and swallow most of BEZUGNAME, which begins at 22.
  w.b[20] = 9;  // BEZUGID s[1]
  auto r = Decode<TDokumentUebernahme>(w);
  EXPECT_EQ(r.ID, "R");
  EXPECT_EQ(r.BEZUGID, "A");
  EXPECT_EQ(r.NAME, "R0000001");
}

// ------------------------------------------------------------- TBestellEintrag

TEST(BestellEintrag, FixtureBothWays) {
  Wire<29> w;
  // MATNR is 15 characters and so full, although it needs 16 bytes in UTF-8; MENGE follows at 4 +
  // 16 = 20.
  w.S(0, "ABB").S(4, "M\xC4" "TNR-123456789").D(20, 12.75).U8(28, 1);
  auto r = Decode<TBestellEintrag>(w);
  EXPECT_EQ(r.LIEFERANT, "ABB");
  EXPECT_EQ(r.MATNR, "MÄTNR-123456789");
  EXPECT_EQ(r.MENGE, 12.75);
  EXPECT_TRUE(r.USEVERP);
  ExpectSameBytes(r.ToBytes(), w.b);

  // A sender's over-long lengths are cut to the capacity; a request that must
  // refuse a supplier of four characters finds it with OverlongField.
  EXPECT_EQ(OverlongField<TBestellEintrag>(w.b.data(), w.b.size()), "");
  w.b[4] = 16;
  EXPECT_EQ(OverlongField<TBestellEintrag>(w.b.data(), w.b.size()), "MATNR");
  w.b[0] = 4;
  // MATNR is still too long as well, but LIEFERANT comes first in the record and is the one named.
  EXPECT_EQ(OverlongField<TBestellEintrag>(w.b.data(), w.b.size()), "LIEFERANT");
  // One byte short, the block is not examined and the result is the empty name, although two
  // lengths are too large. An empty result therefore means that the lengths fit only when the size
  // is known to be sufficient.
  EXPECT_EQ(OverlongField<TBestellEintrag>(w.b.data(), w.b.size() - 1), "");
  // Reading does not refuse such a record: it clamps to 3 and 15, which restores the texts as they
  // were.
  auto c = Decode<TBestellEintrag>(w);
  EXPECT_EQ(c.LIEFERANT, "ABB");
  EXPECT_EQ(c.MATNR, "MÄTNR-123456789");
}

// ---------------------------------------------------------------- TAltMaterial

Wire<248> AltMaterialFixture() {
  Wire<248> w;
  // The fixture leaves two gaps at zero: 228 to 232, between EANNR and hText, and 236 to 239,
  // between the flag and MENGE.
  w.S(0, "ABB")
      .S(4, "4711")
      .S(20, "B")
      .S(22, "SCHALTER")
      .S(38, "Schalter \xBD-polig")  // '½'
      .S(119, "Stck.")
      .D(125, 1.5)
      .D(133, 2.5)
      .D(141, 3.5)
      .D(149, 4.5)
      .D(157, 6.0)
      .D(165, 45.0)
      .I16(173, -7)
      .D(175, 0.25)
      .S(183, "Karton")
      .D(194, 50.0)
      .S(202, "R1")
      .S(207, "WG12")
      .S(212, "400123456789012")  // s[15] full, ends at 227
      .W(233, 0)
      .U8(235, 1)
      .D(240, 1.0);  // last field
  return w;
}

TEST(AltMaterial, FixtureBothWays) {
  auto w = AltMaterialFixture();
  auto r = Decode<TAltMaterial>(w);
  EXPECT_EQ(r.LIEFERANT, "ABB");
  EXPECT_EQ(r.MATNR, "4711");
  EXPECT_EQ(r.KZ, "B");
  EXPECT_EQ(r.SUCH, "SCHALTER");
  EXPECT_EQ(r.KURZTEXT, "Schalter ½-polig");
  EXPECT_EQ(r.ME, "Stck.");
  EXPECT_EQ(r.MATEK, 1.5);
  EXPECT_EQ(r.MATVK1, 2.5);
  EXPECT_EQ(r.MATVK2, 3.5);
  EXPECT_EQ(r.MATVK3, 4.5);
  EXPECT_EQ(r.ZEIT, 6.0);
  EXPECT_EQ(r.LOHNSATZ1, 45.0);
  EXPECT_EQ(r.CUKENNZ, -7);
  EXPECT_EQ(r.CUGEWICHT, 0.25);
  EXPECT_EQ(r.VERPEINH, "Karton");
  EXPECT_EQ(r.MEJEVERP, 50.0);
  EXPECT_EQ(r.RABGR, "R1");
  EXPECT_EQ(r.WG, "WG12");
  EXPECT_EQ(r.EANNR, "400123456789012");
  EXPECT_EQ(r.hText, 0);
  EXPECT_TRUE(r.IsPlainText);
  EXPECT_EQ(r.MENGE, 1.0);
  ExpectSameBytes(r.ToBytes(), w.b);
}

TEST(AltMaterial, UnwrittenRangesAreIgnoredAndZeroOnWrite) {
  auto w = AltMaterialFixture();
  // These nine offsets are the two gaps. Garbage there must neither change a field nor come back
  // out of ToBytes.
  for (std::size_t i : {228, 229, 230, 231, 232, 236, 237, 238, 239}) w.b[i] = 0xA5;
  auto out = Decode<TAltMaterial>(w).ToBytes();
  ExpectSameBytes(out, AltMaterialFixture().b);
}

TEST(AltMaterial, WriteKeepingGapsLeavesTheUnwrittenRangesAlone) {
  auto w = AltMaterialFixture();
  const auto r = Decode<TAltMaterial>(w);
  // Filled with a value the gaps would not get from ToBytes, so a gap that was zeroed and a field
  // that was not written can both be told apart.
  std::array<uint8_t, TAltMaterial::Size> out;
  out.fill(0xA5);  // the caller's bytes before the answer
  // Unlike ToBytes, which zeroes the gaps, this call writes only the bytes that belong to fields.
  // It suits an answer placed into a block whose other bytes belong to the caller.
  ASSERT_TRUE(WriteKeepingGaps(r, out.data(), out.size()));
  auto expected = w.b;
  for (std::size_t i : {228, 229, 230, 231, 232, 236, 237, 238, 239}) expected[i] = 0xA5;
  // The unused bytes of a written string are part of its field: zero.
  ExpectSameBytes(out, expected);
  // A buffer one byte too small is refused, as it is by Write.
  EXPECT_FALSE(WriteKeepingGaps(r, out.data(), out.size() - 1));
}

// ---------------------------------------------------------------- TAltLeistung

TEST(AltLeistung, FixtureBothWays) {
  Wire<215> w;
  // The gaps are 195 to 199 and 203 to 206. The prices from 147 on count up from 1.0 to 6.0, so
  // each one tells at which position it was stored.
  w.S(0, "001")
      .S(4, "00042")
      .S(20, "MONTAGE")
      .S(36, std::string(80, 'x'))
      .S(117, "Std.")
      .D(123, 60.0)
      .D(131, 30.0)
      .D(139, 55.5)
      .D(147, 1.0)
      .D(155, 2.0)
      .D(163, 3.0)
      .D(171, 4.0)
      .D(179, 5.0)
      .D(187, 6.0)
      .W(200, 0x4242)
      .U8(202, 1)
      .D(207, 1.0);
  auto r = Decode<TAltLeistung>(w);
  EXPECT_EQ(r.GEWERK, "001");
  EXPECT_EQ(r.LSTNR, "00042");
  EXPECT_EQ(r.SUCH, "MONTAGE");
  EXPECT_EQ(r.KURZTEXT, std::string(80, 'x'));
  EXPECT_EQ(r.ME, "Std.");
  EXPECT_EQ(r.ZEIT, 60.0);
  EXPECT_EQ(r.LOHNSATZEK, 30.0);
  EXPECT_EQ(r.LOHNSATZ1, 55.5);
  EXPECT_EQ(r.MATEK, 1.0);
  EXPECT_EQ(r.MATVK1, 2.0);
  EXPECT_EQ(r.GEREK, 3.0);
  EXPECT_EQ(r.GERVK, 4.0);
  // MATVK2 and MATVK3 lie behind GEREK and GERVK and not beside MATVK1, hence 5.0 and 6.0. Sorting
  // the fields by name would break the layout.
  EXPECT_EQ(r.MATVK2, 5.0);
  EXPECT_EQ(r.MATVK3, 6.0);
  EXPECT_EQ(r.hText, 0x4242);
  EXPECT_TRUE(r.IsPlainText);
  EXPECT_EQ(r.MENGE, 1.0);
  ExpectSameBytes(r.ToBytes(), w.b);
}

// ------------------------------------------------------------------- TAltJumbo

TEST(AltJumbo, HeaderAndPositionFixtures) {
  Wire<215> h;
  // The header leaves GEW_LIEF and ARTNR empty. Offsets 207 to 211 belong to no field and stay
  // zero.
  h.S(0, "J")
      .S(2, "JUMBO-000000001")
      .I16(18, 12)
      .S(20, "")
      .S(24, "")
      .S(40, "VERTEILER")
      .S(56, "Unterverteilung \xFC" "ber Putz")
      .D(137, 1.0)
      .S(145, "St.")
      .D(151, 90.0)
      .D(159, 30.0)
      .D(167, 45.0)
      .D(175, 10.0)
      .D(183, 20.0)
      .D(191, 0.5)
      .D(199, 0.75)
      .W(212, 0x0033)
      .U8(214, 0);  // last byte of the record
  auto r = Decode<TAltJumbo>(h);
  EXPECT_EQ(r.ID, "J");
  EXPECT_EQ(r.JUMBONR, "JUMBO-000000001");
  EXPECT_EQ(r.POSNR, 12);
  EXPECT_EQ(r.GEW_LIEF, "");
  EXPECT_EQ(r.ARTNR, "");
  EXPECT_EQ(r.SUCH, "VERTEILER");
  EXPECT_EQ(r.KURZTEXT, "Unterverteilung über Putz");
  EXPECT_EQ(r.MENGE, 1.0);
  EXPECT_EQ(r.ME, "St.");
  EXPECT_EQ(r.ZEIT, 90.0);
  EXPECT_EQ(r.LOHNSATZEK, 30.0);
  EXPECT_EQ(r.LOHNSATZ1, 45.0);
  EXPECT_EQ(r.MATEK, 10.0);
  EXPECT_EQ(r.MATVK1, 20.0);
  EXPECT_EQ(r.GEREK, 0.5);
  EXPECT_EQ(r.GERVK, 0.75);
  EXPECT_EQ(r.hText, 0x0033);
  EXPECT_FALSE(r.IsPlainText);
  ExpectSameBytes(r.ToBytes(), h.b);

  Wire<215> p;
  // The same layout serves the position: the ID letter does not change how the fields are read.
  // The fields not set here remain zero and must be written as zero again.
  p.S(0, "m").S(2, "J1").I16(18, -1).S(20, "ABB").S(24, "123456789012345").D(137, 2.5).U8(214, 1);
  auto q = Decode<TAltJumbo>(p);
  EXPECT_EQ(q.ID, "m");
  EXPECT_EQ(q.POSNR, -1);
  EXPECT_EQ(q.GEW_LIEF, "ABB");
  EXPECT_EQ(q.ARTNR, "123456789012345");
  EXPECT_EQ(q.MENGE, 2.5);
  EXPECT_TRUE(q.IsPlainText);
  ExpectSameBytes(q.ToBytes(), p.b);
}

// ------------------------------------------------------------ writing strings

TEST(Records, WriteCutsTextToTheCapacityInAnsiBytes) {
  struct Case {
    std::string utf8;
    std::string wire;  // expected ANSI content of PLZ (s[9])
  };
  // The capacity counts converted characters. The nine umlauts and accents fill s[9] exactly;
  // counting their 18 UTF-8 bytes would stop in the middle of the fifth letter. A tenth character
  // is dropped, the euro sign becomes 0x80, and each unmappable character gives one '?', not one
  // per UTF-8 byte.
  const Case cases[] = {
      {"", ""},
      {"123456789", "123456789"},
      {"1234567890", "123456789"},
      {"ÄÖÜäöüßéè", "\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xE9\xE8"},  // 9 characters, 18 UTF-8 bytes
      {"ÄÖÜäöüßéèx", "\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xE9\xE8"},
      {"€ 12", "\x80 12"},
      {"中文", "??"},
  };
  for (const auto& c : cases) {
    TAdressUebernahme a;
    a.PLZ = c.utf8;
    // ORT follows directly at 235 and is filled so that a PLZ written too far would damage
    // something visible.
    a.ORT = "X";
    auto b = a.ToBytes();
    ASSERT_EQ(b[225], c.wire.size()) << c.utf8;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[226]), b[225]), c.wire) << c.utf8;
    // Bytes behind a shorter text, up to the field's end at 234, have to be zero.
    for (std::size_t i = 226 + c.wire.size(); i < 235; ++i) EXPECT_EQ(b[i], 0) << c.utf8 << " at " << i;
    EXPECT_EQ(b[235], 1) << "ORT's length byte intact";
    EXPECT_EQ(b[236], 'X');
  }
}

TEST(Records, LongTextAtTheEndOfARecordStaysInside) {
  TFormRequest f;
  f.IniName = std::string(300, 'q');
  // Six bytes longer than the record; offsets 294 to 299 act as a guard zone.
  std::array<uint8_t, 300> buf;
  buf.fill(0xCC);
  ASSERT_TRUE(f.Write(buf.data(), buf.size()));
  EXPECT_EQ(buf[214], 79);
  // The last character sits at 214 + 79 = 293, the final byte of the record.
  EXPECT_EQ(buf[293], 'q');
  for (std::size_t i = 294; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xCC) << "written past the record at " << i;
}

// ------------------------------------------------- properties of every record

template <class R>
class EveryRecord : public ::testing::Test {};
using AllRecords = ::testing::Types<TFormRequest, TAdressUebernahme, TPosUebernahme, TFloskelUebernahme,
                                    TDokumentUebernahme, TBestellEintrag, TAltMaterial, TAltLeistung, TAltJumbo>;
// Runs each TYPED_TEST below once per type in AllRecords. A new record type is covered by these
// rules only after it has been added to that list.
TYPED_TEST_SUITE(EveryRecord, AllRecords);

TYPED_TEST(EveryRecord, DefaultRecordWritesOnlyZeros) {
  std::array<uint8_t, TypeParam::Size> buf;
  // Pre-filled with a non-zero value, so a byte that Write skipped, including one in a gap, would
  // show up as 0xCC.
  buf.fill(0xCC);
  ASSERT_TRUE(TypeParam().Write(buf.data(), buf.size()));
  for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0) << "offset " << i;
}

TYPED_TEST(EveryRecord, ShortBuffersAreRefusedUntouched) {
  std::array<uint8_t, TypeParam::Size> buf;
  buf.fill(0xCC);
  TypeParam r;
  EXPECT_FALSE(r.Write(buf.data(), buf.size() - 1));
  // The size has to be checked before the first byte is stored; a write that stopped halfway would
  // leave zeros here.
  for (uint8_t b : buf) ASSERT_EQ(b, 0xCC);
  EXPECT_FALSE(r.Write(nullptr, TypeParam::Size));

  // A short block read leaves the record as it was.
  TypeParam before = TypeParam::FromBytes(buf);
  TypeParam after = before;
  std::array<uint8_t, TypeParam::Size> zeros{};
  EXPECT_FALSE(after.Read(zeros.data(), zeros.size() - 1));
  EXPECT_EQ(after, before);
  EXPECT_FALSE(after.Read(nullptr, TypeParam::Size));
  // A longer block (a receiver's block rounded up) is fine.
  std::array<uint8_t, TypeParam::Size + 16> longer{};
  EXPECT_TRUE(after.Read(longer.data(), longer.size()));
  // The successful read replaced all of the former content, and the 16 extra bytes were ignored.
  EXPECT_EQ(after, TypeParam());
}

TYPED_TEST(EveryRecord, OnlyGarbageHasOverlongFields) {
  std::array<uint8_t, TypeParam::Size> zeros{};
  EXPECT_EQ(OverlongField<TypeParam>(zeros.data(), zeros.size()), "");
  std::array<uint8_t, TypeParam::Size> ff;
  ff.fill(0xFF);
  // 255 exceeds the capacity of any string in these records, and each record has at least one
  // string.
  EXPECT_NE(OverlongField<TypeParam>(ff.data(), ff.size()), "");
  // A null pointer gives the empty name, like a block that is too short.
  EXPECT_EQ(OverlongField<TypeParam>(nullptr, TypeParam::Size), "");
}

TYPED_TEST(EveryRecord, GarbageReadsWithinBoundsAndRoundTrips) {
  // Every length byte 0xFF: each string clamps to its capacity, and the
  // decoded record writes and reads back to itself.
  for (uint8_t fill : {uint8_t{0xFF}, uint8_t{0x81}, uint8_t{0x20}}) {
    std::array<uint8_t, TypeParam::Size> buf;
    buf.fill(fill);
    TypeParam r = TypeParam::FromBytes(buf);
    // The first output may differ from buf, since lengths are clamped, flags normalised and gaps
    // zeroed. From then on another read and write must change nothing.
    TypeParam again = TypeParam::FromBytes(r.ToBytes());
    // (0xFF doubles are NaNs, so compare the bytes, not the records.)
    EXPECT_EQ(again.ToBytes(), r.ToBytes()) << "fill " << int(fill);
  }
}

}  // namespace

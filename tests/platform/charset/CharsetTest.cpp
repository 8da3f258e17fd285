/*
 * Checks the conversions between UTF-8, Windows-1252 and code page 850, along with case mapping
 * and comparison without case. The upper half of each code page is compared byte by byte with
 * iconv and sent through UTF-8 and back, so a byte may not be lost even where iconv has no
 * mapping. Characters without a counterpart become a question mark, while malformed UTF-8 passes
 * through unchanged. Comparison without case is held to one rule: it must agree with comparing the
 * upper-cased texts.
 */
#include "platform/charset/Charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// glibc's iconv is an independent reference for both code pages.
std::string Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // A UTF-8 character takes at most four bytes, so four per input byte is always enough room.
  std::string out(in.size() * 4 + 4, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // iconv fails on a byte the code page does not define; the marker lets the caller tell that from
  // a real result.
  if (r == static_cast<size_t>(-1)) return "<error>";
  // iconv counts ol down as it writes, so the size less the remainder is the length of the result.
  out.resize(out.size() - ol);
  return out;
}

TEST(Charset, EveryOemByteMatchesIconv) {
  for (int c = 0x80; c < 0x100; ++c) {
    std::string b(1, static_cast<char>(c));
    EXPECT_EQ(charset::OemToUtf8(b), Iconv("UTF-8", "CP850", b)) << "byte " << c;
    EXPECT_EQ(charset::Utf8ToOem(charset::OemToUtf8(b)), b) << "byte " << c;
  }
}

TEST(Charset, EveryDefinedAnsiByteMatchesIconvAndAllRoundTrip) {
  for (int c = 0x80; c < 0x100; ++c) {
    std::string b(1, static_cast<char>(c));
    std::string ref = Iconv("UTF-8", "CP1252", b);
    // Windows-1252 leaves a few bytes undefined, 0x81 for example. There is no reference for them,
    // so only the round trip below is checked.
    if (ref != "<error>") {
      EXPECT_EQ(charset::AnsiToUtf8(b), ref) << "byte " << c;
    }
    EXPECT_EQ(charset::Utf8ToAnsi(charset::AnsiToUtf8(b)), b) << "byte " << c;
  }
}

TEST(Charset, UnmappableAndInvalidInput) {
  // One question mark stands for the whole character, not for each of its three UTF-8 bytes.
  EXPECT_EQ(charset::Utf8ToAnsi("a\u4e2db"), "a?b");
  // 0xE4 would open a three-byte sequence, but "r" cannot continue it, so the text is not UTF-8.
  EXPECT_EQ(charset::Utf8ToAnsi(std::string("\xE4rger")), std::string("\xE4rger"));  // raw ANSI kept
  EXPECT_EQ(charset::Utf8ToAnsi("\xE2\x82"), "\xE2\x82");                           // cut sequence
  EXPECT_EQ(charset::Utf8ToOem("\u20AC"), "?");                                      // no euro in 850
}

TEST(Charset, GermanTextBetweenCodePages) {
  const std::string utf8 = "Größe Übermaß Ärger";
  std::string ansi = charset::Utf8ToAnsi(utf8);
  std::string oem = charset::Utf8ToOem(utf8);
  // The literals are split because a hex escape takes in every hex digit that follows: "\xDF" with
  // "e" behind it would be read as one number.
  EXPECT_EQ(ansi, "Gr\xF6\xDF" "e \xDC" "berma\xDF \xC4rger");
  EXPECT_EQ(charset::OemToAnsi(oem), ansi);
  EXPECT_EQ(charset::AnsiToOem(ansi), oem);
}

TEST(Charset, CaseMapping) {
  struct Case {
    const char* in;
    const char* upper;
  } cases[] = {
      {"stderlöskonto", "STDERLÖSKONTO"}, {"straße", "STRAßE"}, {"é à ÿ š", "É À Ÿ Š"},
      {"µ÷", "µ÷"}, {"abc123", "ABC123"}, {"日本", "日本"},
  };
  // "ß" stays as it is and does not become "SS", so "straße" and "STRASSE" count as different
  // below.
  for (const auto& c : cases) EXPECT_EQ(charset::Utf8Upper(c.in), c.upper) << c.in;
  EXPECT_EQ(charset::Utf8Lower("ÄÖÜ ŸŽ"), "äöü ÿž");
  EXPECT_TRUE(charset::SameTextUtf8("StdErlösKonto", "STDERLÖSKONTO"));
  EXPECT_FALSE(charset::SameTextUtf8("StdErlösKonto", "STDERLOSKONTO"));
  EXPECT_TRUE(charset::SameTextAnsi("\xE4x", "\xC4X"));
}

// Equality without case: the ASCII byte-by-byte path and the full mapping
// must agree with comparing the upper-cased texts, at every boundary between
// an ASCII prefix and the rest.
TEST(Charset, SameTextUtf8AgreesWithUpperCasedComparison) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"NAME", "name", true},
      {"NAME", "NAMEN", false},
      {"NAMEN", "NAME", false},
      {"name1", "NAME2", false},
      {"a_b-1", "A_B-1", true},
      {"[", "{", false},  // 0x5B and 0x7B differ by 32 but are no letters
      {"@", "`", false},
      {"Erlös", "ERLÖS", true},
      {"Erlös", "ERLOS", false},
      {"Erlös", "ERLÖSE", false},
      {"ö", "Ö", true},
      {"xö", "Xö", true},
      {"öx", "ÖX", true},
      {"ÖX", "ÖY", false},
      {"straße", "STRASSE", false},
      {"straße", "STRAßE", true},
      {"ÿ", "Ÿ", true},
      {"日本", "日本", true},
      {"a日", "A日", true},
      {"a\xC3", "A\xC3", true},  // invalid UTF-8 compares as it stands
      {"a\xC3", "A\xC4", false},
      {"A\xE4", "a\xC4", false},  // bytes are not Windows-1252 here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(charset::SameTextUtf8(c.a, c.b), c.same) << c.a << " / " << c.b;
    // The swapped call makes sure the result does not depend on which text comes first.
    EXPECT_EQ(charset::SameTextUtf8(c.b, c.a), c.same) << c.b << " / " << c.a;
    EXPECT_EQ(charset::Utf8Upper(c.a) == charset::Utf8Upper(c.b), c.same) << c.a << " / " << c.b;
  }
  // Every pair of bytes as one-character texts.
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y) {
      const std::string a(1, static_cast<char>(x)), b(1, static_cast<char>(y));
      // Covers all 65536 pairs. Bytes from 0x80 up are malformed UTF-8 on their own, so they equal
      // only themselves.
      ASSERT_EQ(charset::SameTextUtf8(a, b), charset::Utf8Upper(a) == charset::Utf8Upper(b)) << x << " " << y;
    }
}

}  // namespace

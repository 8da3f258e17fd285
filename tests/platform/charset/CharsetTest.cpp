#include "platform/charset/Charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// glibc's iconv is an independent reference for both code pages.
std::string Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(in.size() * 4 + 4, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "<error>";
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
    if (ref != "<error>") {
      EXPECT_EQ(charset::AnsiToUtf8(b), ref) << "byte " << c;
    }
    EXPECT_EQ(charset::Utf8ToAnsi(charset::AnsiToUtf8(b)), b) << "byte " << c;
  }
}

TEST(Charset, UnmappableAndInvalidInput) {
  EXPECT_EQ(charset::Utf8ToAnsi("a\u4e2db"), "a?b");
  EXPECT_EQ(charset::Utf8ToAnsi(std::string("\xE4rger")), std::string("\xE4rger"));  // raw ANSI kept
  EXPECT_EQ(charset::Utf8ToAnsi("\xE2\x82"), "\xE2\x82");                           // cut sequence
  EXPECT_EQ(charset::Utf8ToOem("\u20AC"), "?");                                      // no euro in 850
}

TEST(Charset, GermanTextBetweenCodePages) {
  const std::string utf8 = "Größe Übermaß Ärger";
  std::string ansi = charset::Utf8ToAnsi(utf8);
  std::string oem = charset::Utf8ToOem(utf8);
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
  for (const auto& c : cases) EXPECT_EQ(charset::Utf8Upper(c.in), c.upper) << c.in;
  EXPECT_EQ(charset::Utf8Lower("ÄÖÜ ŸŽ"), "äöü ÿž");
  EXPECT_TRUE(charset::SameTextUtf8("StdErlösKonto", "STDERLÖSKONTO"));
  EXPECT_FALSE(charset::SameTextUtf8("StdErlösKonto", "STDERLOSKONTO"));
  EXPECT_TRUE(charset::SameTextAnsi("\xE4x", "\xC4X"));
}

}  // namespace

/*
 * Converts text between UTF-8 and two 8-bit character sets, ANSI and OEM, and changes or compares
 * case in it. Unicode code points are the pivot: each 8-bit set has a table for the bytes that
 * differ, and the UTF-8 side goes through DecodeUtf8 and AppendUtf8. Conversions between the two
 * 8-bit sets and case changes use byte tables that T() builds once, on first use. A conversion
 * writes '?' for a character the target set lacks, while bytes that are not valid UTF-8 pass
 * through unchanged.
 */
#include "platform/charset/Charset.h"

#include <algorithm>
#include <array>

namespace charset {
namespace {

// Covers bytes 0x80 to 0x9F, indexed by byte minus 0x80: byte 0x80 gives 0x20AC. Some entries
// equal their own byte, such as 0x81, so these survive a round trip through UTF-8.
constexpr char16_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Indexed by byte minus 0x80, so byte 0x84 reads entry 4, which is 0x00E4.
constexpr char16_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Reverse lookup by linear search: 0xE4 is found at index 4 and gives 0x84. A result of -1 means
// the set has no such character.
int UnicodeToOem(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int i = 0; i < 128; ++i)
    if (kOemHigh[i] == cp) return 0x80 + i;
  return -1;
}

struct Tables {
  std::array<unsigned char, 256> upper{}, lower{}, oemToAnsi{}, ansiToOem{};
  Tables() {
    for (int c = 0; c < 256; ++c) {
      // Start from identity, so bytes without a case partner map to themselves.
      upper[c] = lower[c] = static_cast<unsigned char>(c);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
      upper[c] = static_cast<unsigned char>(c - 32);
      lower[c - 32] = static_cast<unsigned char>(c);
    }
    for (int c = 0xE0; c <= 0xFE; ++c) {
      // 0xF7 is the division sign and 0xD7, 32 below it, the multiplication sign; they are no case
      // pair.
      if (c == 0xF7) continue;
      upper[c] = static_cast<unsigned char>(c - 32);
      lower[c - 32] = static_cast<unsigned char>(c);
    }
    // These pairs are not 32 apart in the code page, so the loops above cannot produce them.
    const int pairs[][2] = {{0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
    for (auto& p : pairs) {
      upper[p[0]] = static_cast<unsigned char>(p[1]);
      lower[p[1]] = static_cast<unsigned char>(p[0]);
    }
    for (int c = 0; c < 256; ++c) {
      int a = UnicodeToAnsi(c < 0x80 ? static_cast<char32_t>(c) : kOemHigh[c - 0x80]);
      // Lossy in places: ANSI 0x80 is 0x20AC, which kOemHigh lacks, so in ansiToOem it turns into
      // '?' and cannot come back.
      oemToAnsi[c] = static_cast<unsigned char>(a < 0 ? '?' : a);
      int o = UnicodeToOem(AnsiToUnicode(static_cast<unsigned char>(c)));
      ansiToOem[c] = static_cast<unsigned char>(o < 0 ? '?' : o);
    }
  }
};

const Tables& T() {
  static const Tables t;
  return t;
}

template <typename Decode>
std::string ToUtf8(std::string_view in, Decode decode) {
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  for (unsigned char c : in) {
    // Only bytes from 0x80 up reach decode; OemToUtf8 relies on this when it subtracts 0x80.
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else
      AppendUtf8(out, decode(c));
  }
  return out;
}

template <typename Encode>
std::string FromUtf8(std::string_view in, Encode encode) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t start = i;
    // DecodeUtf8 moves i forward even on failure, by one byte, so the loop always ends; start
    // still points at the byte to copy.
    long cp = DecodeUtf8(in, i);
    if (cp < 0) {
      // Not UTF-8: keep the byte as it stands (already 8-bit text).
      out.push_back(in[start]);
      continue;
    }
    int b = encode(static_cast<char32_t>(cp));
    out.push_back(static_cast<char>(b < 0 ? '?' : b));
  }
  return out;
}

}  // namespace

char32_t AnsiToUnicode(unsigned char c) {
  if (c >= 0x80 && c < 0xA0) return kAnsiHigh[c - 0x80];
  return c;
}

int UnicodeToAnsi(char32_t cp) {
  // Code points 0x80 to 0x9F are left to the search, since the ANSI set uses most of those bytes
  // for other characters.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kAnsiHigh[i] == cp) return 0x80 + i;
  return -1;
}

// The caller must pass i below s.size(). On success i moves past the whole sequence; on an error
// it moves by one byte, so decoding resumes at the next one.
long DecodeUtf8(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int n;
  char32_t cp;
  if (c < 0x80) {
    ++i;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    n = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3;
    cp = c & 0x07;
  } else {
    ++i;
    return -1;
  }
  // i + n is the index of the last byte needed, so it must be below the size; a sequence cut off
  // at the end is rejected.
  if (i + n >= s.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k <= n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    // Each continuation byte adds six bits: C3 A4 starts with 3, and 3 * 64 + 0x24 gives 0xE4.
    cp = (cp << 6) | (d & 0x3F);
  }
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  // Rejects values written longer than needed (C0 80 would decode to 0, below 0x80), surrogates
  // and anything past 0x10FFFF.
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += n + 1;
  return static_cast<long>(cp);
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // 0x20AC takes this branch and becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string AnsiToUtf8(std::string_view ansi) { return ToUtf8(ansi, AnsiToUnicode); }
std::string Utf8ToAnsi(std::string_view utf8) { return FromUtf8(utf8, UnicodeToAnsi); }
std::string OemToUtf8(std::string_view oem) {
  return ToUtf8(oem, [](unsigned char c) { return static_cast<char32_t>(kOemHigh[c - 0x80]); });
}
std::string Utf8ToOem(std::string_view utf8) { return FromUtf8(utf8, UnicodeToOem); }

char OemToAnsiChar(char c) { return static_cast<char>(T().oemToAnsi[static_cast<unsigned char>(c)]); }
char AnsiToOemChar(char c) { return static_cast<char>(T().ansiToOem[static_cast<unsigned char>(c)]); }

std::string OemToAnsi(std::string_view oem) {
  std::string out(oem);
  for (char& c : out) c = OemToAnsiChar(c);
  return out;
}
std::string AnsiToOem(std::string_view ansi) {
  std::string out(ansi);
  for (char& c : out) c = AnsiToOemChar(c);
  return out;
}

unsigned char AnsiUpperChar(unsigned char c) { return T().upper[c]; }
unsigned char AnsiLowerChar(unsigned char c) { return T().lower[c]; }

std::string AnsiUpper(std::string_view ansi) {
  std::string out(ansi);
  for (char& c : out) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  return out;
}
std::string AnsiLower(std::string_view ansi) {
  std::string out(ansi);
  for (char& c : out) c = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(c)));
  return out;
}

namespace {
unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

template <typename Map>
std::string MapUtf8(std::string_view in, Map map) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    size_t start = i;
    long cp = DecodeUtf8(in, i);
    if (cp < 0) {
      out.push_back(in[start]);
      continue;
    }
    int a = UnicodeToAnsi(static_cast<char32_t>(cp));
    if (a < 0) {
      // Characters outside the ANSI set have no entry in the case tables and are copied as they
      // are, so their case is not folded.
      out.append(in.substr(start, i - start));
    } else {
      AppendUtf8(out, AnsiToUnicode(map(static_cast<unsigned char>(a))));
    }
  }
  return out;
}
}  // namespace

std::string Utf8Upper(std::string_view utf8) { return MapUtf8(utf8, AnsiUpperChar); }
std::string Utf8Lower(std::string_view utf8) { return MapUtf8(utf8, AnsiLowerChar); }

bool SameTextUtf8(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && a == b) return true;
  // Names and keys are nearly always ASCII: fold byte by byte without building
  // the upper-cased copies. An ASCII byte is a whole character and maps to one
  // byte, so the ASCII prefix lines up in both texts and the rest can be
  // compared on its own.
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x | y) & 0x80) break;
    if (x != y && AsciiUpper(x) != AsciiUpper(y)) return false;
  }
  // Every character upper-cases to at least one byte: a longer rest differs.
  if (i == n) return a.size() == b.size();
  // "Müller" and "MÜLLER" get here with i at 1 and compare equal once "ü" is folded to "Ü".
  return Utf8Upper(a.substr(i)) == Utf8Upper(b.substr(i));
}

bool SameTextAnsi(std::string_view a, std::string_view b) {
  // One byte is one character here and folding keeps it so, which means different lengths cannot
  // match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AnsiUpperChar(static_cast<unsigned char>(a[i])) != AnsiUpperChar(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace charset

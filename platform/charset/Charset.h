#pragma once
// Character sets at the program's boundary.
//
// Inside the program every text is UTF-8. Tables, INI files and the records
// exchanged with the suite's programs hold Windows-1252 ("ANSI"); files of the
// DOS world (supplier catalogues, the stock program's booking file) hold code
// page 850 ("OEM"). Convert exactly once, where the bytes enter or leave.
//
// All routines are pure, thread-safe and independent of the process locale.
#include <string>
#include <string_view>

namespace charset {

// Windows-1252 bytes to UTF-8. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of the same
// value, as Windows itself maps them, so that every byte round-trips.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 to Windows-1252. A character without an ANSI code becomes '?';
// a byte that is not valid UTF-8 is taken as Windows-1252 itself (text that
// was never converted survives instead of turning into question marks).
std::string Utf8ToAnsi(std::string_view utf8);

// Code page 850 to UTF-8 and back (same rules as above).
std::string OemToUtf8(std::string_view oem);
std::string Utf8ToOem(std::string_view utf8);

// Byte-wise conversion between the two 8-bit sets, as the Windows functions
// OemToAnsi / AnsiToOem do; a character missing in the target becomes '?'.
std::string OemToAnsi(std::string_view oem);
std::string AnsiToOem(std::string_view ansi);
char OemToAnsiChar(char c);
char AnsiToOemChar(char c);

// Unicode code point of one Windows-1252 byte, and back (-1 when unmappable).
char32_t AnsiToUnicode(unsigned char c);
int UnicodeToAnsi(char32_t cp);

// Windows' case mapping of Windows-1252 letters (a-z, the accented letters
// 0xE0-0xFE except 0xF7, š œ ž ÿ). "ß" and "µ" have no capital and stay.
unsigned char AnsiUpperChar(unsigned char c);
unsigned char AnsiLowerChar(unsigned char c);
std::string AnsiUpper(std::string_view ansi);
std::string AnsiLower(std::string_view ansi);

// The same case mapping on UTF-8 text (characters outside Windows-1252 are
// left as they are).
std::string Utf8Upper(std::string_view utf8);
std::string Utf8Lower(std::string_view utf8);

// Case-insensitive equality under that mapping (used for INI sections and
// keys such as "StdErlösKonto", and for field and tag names).
bool SameTextUtf8(std::string_view a, std::string_view b);
bool SameTextAnsi(std::string_view a, std::string_view b);

// Decodes one UTF-8 sequence at s[i]; advances i. Returns -1 (and advances by
// one byte) for an invalid sequence.
long DecodeUtf8(std::string_view s, size_t& i);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace charset

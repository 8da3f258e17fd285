/*
 * Turns the suite's binary records into readable text and back. BuildRecord fills a record in a
 * shared block from "name=value" assignments, and DecodeRecord prints one line of that form per
 * field. Both go through WithTable, which picks the layout table tying each field name to a member
 * of the record struct; std::visit then acts by the type of that member. kTypes supplies the names
 * and sizes of the records. LongText and HexDump need no layout and work on plain bytes.
 */
#include "tools/suitecall/RecordText.h"

#include "core/records/RecordLayouts.h"
#include "core/records/Records.h"
#include "platform/charset/Charset.h"
#include "platform/textcontrol/format/TxFormat.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <variant>

namespace suitecall {
namespace {

using kelvo::layout::Field;
using kelvo::layout::Kind;

// Joins lambdas into one callable by inheriting their call operators, so that std::visit picks one
// by the type of the member pointer. A member type without its lambda does not compile, so none is
// passed over silently. Naming it without template arguments relies on C++20's deduction for
// aggregates.
template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};

// Folds only a to z, independent of the locale; bytes from 0x80 up must match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// Reads decimal or 0x numbers, so "-0x10" gives -16. The value is read as long long and then held
// against the limits of T: 70000 for a uint16_t is refused, not cut to 16 bits. OUT is set only on
// success.
template <class T>
bool ParseInt(std::string_view s, T& out) {
  int base = 10;
  bool neg = false;
  if (!s.empty() && s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  // A bare "0x" is too short to count as a prefix; from_chars then reads the 0, stops at the x,
  // and the text is refused.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return false;
  if (neg) v = -v;
  if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
      v > static_cast<long long>(std::numeric_limits<T>::max()))
    return false;
  out = static_cast<T>(v);
  return true;
}

// from_chars expects a decimal point in any locale, so "12,50" stops at the comma and is refused.
// OUT is already 12 by then, but Build gives up without writing its record.
bool ParseDouble(std::string_view s, double& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

std::string FormatDouble(double d) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, p) : "?";
}

// Far pointers are printed as bare numbers such as 0x00120034. To give one back to Build it needs
// an "@" in front, or it is taken as text.
std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Works on a copy of the record: fields that are not named keep the values read from the block,
// and the copy is written back only when every assignment was good. ERROR may be null.
template <class R, std::size_t N>
bool Build(const std::array<Field<R>, N>& table, const std::vector<std::string>& assignments,
           suitelink::SharedRecord& rec, std::string* error) {
  R r;
  // The result is not asked for, because BuildRecord has already checked that the block holds the
  // whole record.
  r.Read(rec.Record().data(), rec.Record().size());
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  for (const std::string& a : assignments) {
    // The first "=" divides, so "Text=a=b" gives the value "a=b". An empty value is let through
    // here, an empty name is not.
    const auto eq = a.find('=');
    if (eq == std::string::npos || eq == 0) return fail("Zuweisung ohne \"=\": " + a);
    const std::string_view name(a.data(), eq);
    const std::string value = a.substr(eq + 1);
    const Field<R>* f = nullptr;
    for (const auto& row : table)
      if (row.kind != Kind::Gap && SameText(row.name, name)) f = &row;
    if (f == nullptr) return fail("Unbekanntes Feld: " + std::string(name));
    // Texts travel in the Windows character set; their length counts there.
    std::size_t capacity = 0;
    // A capacity of 0 means no length check, as for numbers, whose range ParseInt tests. The
    // length is counted after conversion: "Müller" is seven bytes in UTF-8 but six in
    // Windows-1252.
    if (f->kind == Kind::Str) capacity = f->n;
    if (f->kind == Kind::Letter) capacity = 1;
    // The customer number is an s[8]; a filter text may be long.
    if (f->kind == Kind::FarPtr) capacity = SameText(f->name, "KundeNr") ? 8 : 255;
    // Only for a far pointer does a leading "@" lift the limit, since a number follows it and not
    // a text. In the other text fields "@" is an ordinary character.
    if (capacity != 0 && (value.empty() || value[0] != '@' || f->kind != Kind::FarPtr)) {
      const std::size_t length = charset::Utf8ToAnsi(value).size();
      if (length > capacity)
        return fail("Wert für " + std::string(f->name) + " zu lang: " + std::to_string(length) +
                    " Zeichen, das Feld fasst " + std::to_string(capacity));
    }
    bool ok = true;
    std::visit(Overload{
                   [](std::monostate) {},
                   [&](std::string R::*m) { r.*m = value; },
                   [&](char R::*m) {
                     ok = value.size() == 1;
                     if (ok) r.*m = value[0];
                   },
                   [&](double R::*m) { ok = ParseDouble(value, r.*m); },
                   [&](int16_t R::*m) { ok = ParseInt(value, r.*m); },
                   [&](uint16_t R::*m) { ok = ParseInt(value, r.*m); },
                   [&](uint8_t R::*m) { ok = ParseInt(value, r.*m); },
                   [&](bool R::*m) {
                     ok = value == "0" || value == "1";
                     r.*m = value == "1";
                   },
                   [&](uint32_t R::*m) {
                     // "@0x00120034" stores that number itself. Any other value is added to the
                     // shared block as a Pascal string, and the field receives the pointer to it;
                     // 0 means that it could not be added.
                     if (!value.empty() && value[0] == '@') {
                       ok = ParseInt(std::string_view(value).substr(1), r.*m);
                       return;
                     }
                     r.*m = rec.AddPascalString(charset::Utf8ToAnsi(value), static_cast<uint8_t>(capacity));
                     ok = r.*m != 0;
                   },
               },
               f->member);
    if (!ok) return fail("Ungültiger Wert für " + std::string(f->name) + ": " + value);
  }
  // fail returns false, so the || sets the message and gives the result in one expression.
  return r.Write(rec.Record().data(), rec.Record().size()) || fail("Datensatz passt nicht in den Block");
}

// Prints the fields in the order of the layout table and skips the gaps. Input that is too short
// gives a note in place of a partial record. Far pointers are shown but not followed.
template <class R, std::size_t N>
std::string Decode(const std::array<Field<R>, N>& table, std::span<const uint8_t> bytes) {
  R r;
  if (!r.Read(bytes.data(), bytes.size())) return "(zu kurz für " + std::to_string(R::Size) + " Bytes)\n";
  std::string out;
  for (const auto& f : table) {
    if (f.kind == Kind::Gap) continue;
    std::string v;
    std::visit(Overload{
                   [](std::monostate) {},
                   [&](std::string R::*m) { v = r.*m; },
                   [&](char R::*m) {
                     // Without unsigned char a byte such as 0xE4 could be negative and, widened to
                     // int, print as FFFFFFE4; this way it gives \xE4.
                     const auto c = static_cast<unsigned char>(r.*m);
                     if (c >= 0x20 && c < 0x7F) {
                       v = std::string(1, static_cast<char>(c));
                     } else {
                       char buf[8];
                       std::snprintf(buf, sizeof buf, "\\x%02X", c);
                       v = buf;
                     }
                   },
                   [&](double R::*m) { v = FormatDouble(r.*m); },
                   [&](int16_t R::*m) { v = std::to_string(r.*m); },
                   [&](uint16_t R::*m) { v = std::to_string(r.*m); },
                   [&](uint8_t R::*m) { v = std::to_string(r.*m); },
                   [&](bool R::*m) { v = r.*m ? "1" : "0"; },
                   [&](uint32_t R::*m) { v = Hex32(r.*m); },
               },
               f.member);
    out += std::string(f.name) + "=" + v + "\n";
  }
  return out;
}

struct Entry {
  RecordType type;
  std::string_view name;
  std::size_t size;
};
// A new record type needs a row here and a case in WithTable, and one in RecordTypeBySize if it is
// to be known by its length.
constexpr Entry kTypes[] = {
    {RecordType::TFormRequest, "TFormRequest", kelvo::TFormRequest::Size},
    {RecordType::TAdressUebernahme, "TAdressUebernahme", kelvo::TAdressUebernahme::Size},
    {RecordType::TPosUebernahme, "TPosUebernahme", kelvo::TPosUebernahme::Size},
    {RecordType::TFloskelUebernahme, "TFloskelUebernahme", kelvo::TFloskelUebernahme::Size},
    {RecordType::TDokumentUebernahme, "TDokumentUebernahme", kelvo::TDokumentUebernahme::Size},
    {RecordType::TBestellEintrag, "TBestellEintrag", kelvo::TBestellEintrag::Size},
    {RecordType::TAltMaterial, "TAltMaterial", kelvo::TAltMaterial::Size},
    {RecordType::TAltLeistung, "TAltLeistung", kelvo::TAltLeistung::Size},
    {RecordType::TAltJumbo, "TAltJumbo", kelvo::TAltJumbo::Size},
};

// Calls f with the layout table of t.
template <class F>
auto WithTable(RecordType t, F f) {
  namespace L = kelvo::layout;
  // The tables differ in type, so F has to be generic and must return the same type for each of
  // them. TAltJumbo leaves the switch for the return below it, which gives every path a value.
  switch (t) {
    case RecordType::TFormRequest: return f(L::kFormRequest);
    case RecordType::TAdressUebernahme: return f(L::kAdressUebernahme);
    case RecordType::TPosUebernahme: return f(L::kPosUebernahme);
    case RecordType::TFloskelUebernahme: return f(L::kFloskelUebernahme);
    case RecordType::TDokumentUebernahme: return f(L::kDokumentUebernahme);
    case RecordType::TBestellEintrag: return f(L::kBestellEintrag);
    case RecordType::TAltMaterial: return f(L::kAltMaterial);
    case RecordType::TAltLeistung: return f(L::kAltLeistung);
    case RecordType::TAltJumbo: break;
  }
  return f(L::kAltJumbo);
}

}  // namespace

std::optional<RecordType> RecordTypeByName(std::string_view name) {
  for (const Entry& e : kTypes)
    if (SameText(e.name, name)) return e.type;
  return std::nullopt;
}

// Knows only these four records by their length; the other types give nullopt even when the length
// fits. Two equal sizes among the four would not compile, as case labels must differ.
std::optional<RecordType> RecordTypeBySize(std::size_t size) {
  switch (size) {
    case kelvo::TAdressUebernahme::Size: return RecordType::TAdressUebernahme;
    case kelvo::TPosUebernahme::Size: return RecordType::TPosUebernahme;
    case kelvo::TDokumentUebernahme::Size: return RecordType::TDokumentUebernahme;
    case kelvo::TFloskelUebernahme::Size: return RecordType::TFloskelUebernahme;
    default: return std::nullopt;
  }
}

// A type without a row in kTypes gives an empty name.
std::string_view RecordName(RecordType t) {
  for (const Entry& e : kTypes)
    if (e.type == t) return e.name;
  return {};
}

std::size_t RecordSize(RecordType t) {
  for (const Entry& e : kTypes)
    if (e.type == t) return e.size;
  return 0;
}

std::string RecordNames() {
  std::string out;
  for (const Entry& e : kTypes) {
    if (!out.empty()) out += ' ';
    out += e.name;
  }
  return out;
}

bool BuildRecord(RecordType t, const std::vector<std::string>& assignments, suitelink::SharedRecord& rec,
                 std::string* error) {
  // Build relies on this check, since it reads and writes the whole record without testing the
  // first read.
  if (!rec.ok() || rec.Record().size() < RecordSize(t)) {
    if (error) *error = "Kein Speicherblock für den Datensatz";
    return false;
  }
  return WithTable(t, [&](const auto& table) { return Build(table, assignments, rec, error); });
}

std::string DecodeRecord(RecordType t, std::span<const uint8_t> bytes) {
  return WithTable(t, [&](const auto& table) { return Decode(table, bytes); });
}

// Gives nullopt when the bytes are no readable text: a formatted document that cannot be read, or
// plain bytes with control characters. Plain bytes that begin with a zero are an empty text, not a
// failure.
std::optional<std::string> LongText(std::span<const uint8_t> bytes) {
  if (txf::IsFormattedDocument(bytes)) {
    txf::Document doc;
    if (txf::Read(bytes, doc) != txf::ReadError::None) return std::nullopt;
    std::string text;
    // Line breaks go between the paragraphs, with none after the last. Runs of a kind other than
    // text are left out.
    for (std::size_t p = 0; p < doc.paragraphs.size(); ++p) {
      if (p > 0) text += '\n';
      for (const txf::Run& run : doc.paragraphs[p].runs)
        if (run.kind == txf::Run::Text) text += run.text;
    }
    return text;
  }
  // Plain text ends at its first zero byte (the suite's programs hand
  // texts over null-terminated as well as by the block's size).
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  // Only the part before the zero byte is tested, so whatever follows it in the block does not
  // matter. Bytes from 0x80 up pass, as they can be letters in Windows-1252.
  for (std::size_t i = 0; i < end; ++i)
    if (bytes[i] < 0x20 && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\t') return std::nullopt;
  std::string text;
  // The carriage returns are dropped after the conversion, so a CR LF pair becomes a single line
  // feed, as between the paragraphs above.
  const std::string ansi(reinterpret_cast<const char*>(bytes.data()), end);
  for (const char c : charset::AnsiToUtf8(ansi))
    if (c != '\r') text += c;
  return text;
}

// Prints 16 bytes to a line, with the offset in hex in front and the printable ASCII characters
// behind. 20 bytes give two lines, the second starting with 0010.
std::string HexDump(std::span<const uint8_t> bytes) {
  std::string out;
  char buf[32];
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    std::snprintf(buf, sizeof buf, "%04zX ", at);
    out += buf;
    std::string text;
    for (std::size_t i = 0; i < 16; ++i) {
      if (at + i < bytes.size()) {
        const uint8_t b = bytes[at + i];
        std::snprintf(buf, sizeof buf, " %02X", b);
        out += buf;
        text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
      } else {
        // Three blanks are as wide as one printed byte, so the text column of a short last line
        // stays in place.
        out += "   ";
      }
    }
    out += "  |" + text + "|\n";
  }
  return out;
}

}  // namespace suitecall

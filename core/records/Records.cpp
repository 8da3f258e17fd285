/*
 * Converts between the in-memory records and their packed wire blocks by walking one layout table
 * per record type. Each table entry pairs an offset and kind with a pointer to a member, and the
 * pointer's type selects the conversion, so Decode and Encode hold no code for a particular
 * record. The macro near the end stamps out the public functions. Those check pointer and size
 * first, and the templates behind them rely on that.
 */
#include "core/records/Records.h"

#include "core/records/RecordLayouts.h"
#include "platform/charset/Charset.h"

#include <bit>
#include <cstring>

namespace kelvo {
namespace {

using layout::Field;
using layout::Kind;

// Little-endian access independent of the host's byte order.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// The upper half is widened before the shift, because a promoted uint16_t shifted by 16 could
// overflow int. Bytes 78 56 34 12 give 0x12345678.
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
// The eight bytes are the double's bit pattern, lowest byte first: 1.0 is 0x3FF0000000000000, so
// its block ends in F0 3F.
double GetDouble(const uint8_t* p) {
  uint64_t v = Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
  return std::bit_cast<double>(v);
}
void PutDouble(uint8_t* p, double d) {
  uint64_t v = std::bit_cast<uint64_t>(d);
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// P points at the length byte and the text follows it. The clamp counts wire bytes, so the UTF-8
// result may be longer than capacity.
std::string GetStr(const uint8_t* p, uint8_t capacity) {
  std::size_t len = p[0] > capacity ? capacity : p[0];
  return charset::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(p + 1), len));
}
// The cut comes after the conversion because capacity counts wire bytes: "ü" takes two bytes in
// UTF-8 but one here. Bytes behind the text are not touched, so Encode must have zeroed the field
// before.
void PutStr(uint8_t* p, uint8_t capacity, const std::string& utf8) {
  std::string ansi = charset::Utf8ToAnsi(utf8);
  if (ansi.size() > capacity) ansi.resize(capacity);
  p[0] = static_cast<uint8_t>(ansi.size());
  std::memcpy(p + 1, ansi.data(), ansi.size());
}

// Joins the lambdas into one overload set for std::visit. A member type that no lambda accepts
// fails to compile instead of being skipped.
template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};

// DATA must cover R::Size bytes, since nothing is checked here. Entries without a member are
// passed over.
template <class R, std::size_t N>
void Decode(const std::array<Field<R>, N>& table, const uint8_t* data, R& r) {
  for (const Field<R>& f : table) {
    const uint8_t* p = data + f.offset;
    std::visit(Overload{
                   [](std::monostate) {},
                   [&](std::string R::*m) {
                     // A Letter is one bare character without a length byte. Zero stands for the
                     // empty string, matching what Encode writes for one.
                     if (f.kind == Kind::Letter) {
                       r.*m = p[0] == 0 ? std::string() : charset::AnsiToUtf8(std::string(1, static_cast<char>(p[0])));
                     } else {
                       r.*m = GetStr(p, f.n);
                     }
                   },
                   [&](char R::*m) { r.*m = static_cast<char>(p[0]); },
                   [&](double R::*m) { r.*m = GetDouble(p); },
                   [&](int16_t R::*m) { r.*m = static_cast<int16_t>(Get16(p)); },
                   [&](uint16_t R::*m) { r.*m = Get16(p); },
                   [&](uint8_t R::*m) { r.*m = p[0]; },
                   [&](bool R::*m) { r.*m = p[0] != 0; },
                   [&](uint32_t R::*m) { r.*m = Get32(p); },
               },
               f.member);
  }
}

// KEEPGAPS: the Gap ranges keep the bytes that are there; every field is
// still written whole (a string's unused bytes zeroed).
template <class R, std::size_t N>
void Encode(const std::array<Field<R>, N>& table, const R& r, uint8_t* out, bool keepGaps = false) {
  // This supplies the zeros for padding and string tails, which the field writers below leave
  // alone.
  if (!keepGaps) std::memset(out, 0, R::Size);
  for (const Field<R>& f : table) {
    uint8_t* p = out + f.offset;
    // Without the full clear, each field is cleared just before it is written. Otherwise "X" put
    // over "ABC" in an s[3] would leave "BC" behind it.
    if (keepGaps && f.kind != Kind::Gap) std::memset(p, 0, f.WireSize());
    std::visit(Overload{
                   [](std::monostate) {},
                   [&](std::string R::*m) {
                     // Only the first converted byte fits; further characters are dropped.
                     if (f.kind == Kind::Letter) {
                       std::string ansi = charset::Utf8ToAnsi(r.*m);
                       p[0] = ansi.empty() ? 0 : static_cast<uint8_t>(ansi[0]);
                     } else {
                       PutStr(p, f.n, r.*m);
                     }
                   },
                   [&](char R::*m) { p[0] = static_cast<uint8_t>(r.*m); },
                   [&](double R::*m) { PutDouble(p, r.*m); },
                   [&](int16_t R::*m) { Put16(p, static_cast<uint16_t>(r.*m)); },
                   [&](uint16_t R::*m) { Put16(p, r.*m); },
                   [&](uint8_t R::*m) { p[0] = r.*m; },
                   [&](bool R::*m) { p[0] = r.*m ? 1 : 0; },
                   [&](uint32_t R::*m) { Put32(p, r.*m); },
               },
               f.member);
  }
}

// Works on the raw block because decoding clamps the length and hides the excess. A length byte of
// 4 in an s[3] returns that field's name, 3 passes. Table order decides which field is first.
template <class R, std::size_t N>
std::string_view FirstOverlong(const std::array<Field<R>, N>& table, const uint8_t* data, std::size_t size) {
  if (data == nullptr || size < R::Size) return {};
  for (const Field<R>& f : table) {
    if (f.kind == Kind::Str && data[f.offset] > f.n) return f.name;
  }
  return {};
}

}  // namespace

// T names the record and TABLE its layout. ToBytes and FromBytes need no size check, as the array
// type fixes the length.
#define KELVO_RECORD_CODEC(T, TABLE)                                          \
  bool T::Read(const uint8_t* data, std::size_t size) {                      \
    if (data == nullptr || size < Size) return false;                        \
    Decode(layout::TABLE, data, *this);                                      \
    return true;                                                             \
  }                                                                          \
  bool T::Write(uint8_t* out, std::size_t size) const {                      \
    if (out == nullptr || size < Size) return false;                         \
    Encode(layout::TABLE, *this, out);                                       \
    return true;                                                             \
  }                                                                          \
  std::array<uint8_t, T::Size> T::ToBytes() const {                          \
    std::array<uint8_t, Size> b{};                                           \
    Encode(layout::TABLE, *this, b.data());                                  \
    return b;                                                                \
  }                                                                          \
  T T::FromBytes(const std::array<uint8_t, Size>& bytes) {                   \
    T r;                                                                     \
    Decode(layout::TABLE, bytes.data(), r);                                  \
    return r;                                                                \
  }                                                                          \
  template <>                                                                \
  std::string_view OverlongField<T>(const uint8_t* data, std::size_t size) { \
    return FirstOverlong(layout::TABLE, data, size);                         \
  }                                                                          \
  template <>                                                                \
  bool WriteKeepingGaps<T>(const T& r, uint8_t* out, std::size_t size) {     \
    if (out == nullptr || size < T::Size) return false;                      \
    Encode(layout::TABLE, r, out, true);                                     \
    return true;                                                             \
  }

// A new record needs its table, the two specializations declared in the header and a line here.
// Pairing a record with another type's table does not compile, since both must agree on R.
KELVO_RECORD_CODEC(TFormRequest, kFormRequest)
KELVO_RECORD_CODEC(TAdressUebernahme, kAdressUebernahme)
KELVO_RECORD_CODEC(TPosUebernahme, kPosUebernahme)
KELVO_RECORD_CODEC(TFloskelUebernahme, kFloskelUebernahme)
KELVO_RECORD_CODEC(TDokumentUebernahme, kDokumentUebernahme)
KELVO_RECORD_CODEC(TBestellEintrag, kBestellEintrag)
KELVO_RECORD_CODEC(TAltMaterial, kAltMaterial)
KELVO_RECORD_CODEC(TAltLeistung, kAltLeistung)
KELVO_RECORD_CODEC(TAltJumbo, kAltJumbo)

#undef KELVO_RECORD_CODEC

}  // namespace kelvo

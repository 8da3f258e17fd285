/*
 * Describes fixed binary records as constexpr tables whose rows pair a wire position with a
 * pointer to the struct member holding the value, so generic code can process a record without
 * knowing its fields. The row builders set the kind and accept only the member type that goes with
 * it. WireSize gives the length of a row, from which Tiles derives where the next one must begin.
 * Widening a field therefore means shifting the offsets of the rows after it and adjusting the
 * Size constant of the struct.
 */
#pragma once
// Byte layouts of the request and hand-over records: one table per record,
// one row per field, in wire order. Every row names the field, its offset, its
// wire type and (for strings) its capacity; unused ranges are Gap rows, so the
// rows of a table tile the record without a hole. The static_asserts at the
// end check that tiling and the total size at compile time, so a slip in an
// offset cannot build.
//
// The codec in Records.cpp walks these tables; nothing else knows an offset.
#include "core/records/Records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kelvo::layout {

// The kind fixes the width and the coding of a field. It is stored beside the member pointer
// because the pointer type alone is not enough: Str and Letter both bind a std::string, yet one
// has a length byte on the wire and the other has not. A new kind also needs a case in WireSize
// unless it takes one byte.
enum class Kind : uint8_t {
  Str,     // s[n]: length byte + n bytes of Windows-1252 (std::string, UTF-8 inside)
  Letter,  // one Windows-1252 character without length (std::string of at most one character)
  Char,    // one raw byte (char), not converted
  Double,  // IEEE 754, 8 bytes
  Int16,   // signed 16-bit
  Word,    // unsigned 16-bit (also 16-bit handles)
  Byte,    // unsigned 8-bit
  Bool,    // one byte, written 0 or 1; any non-zero byte reads as true
  FarPtr,  // 32 bits: offset word, then selector word (kept raw)
  Gap,     // n bytes the record does not interpret; written as zero
};

// The alternatives are all different types, so the pointer handed over by a builder selects
// exactly one of them. std::monostate stands for a row without a member, which is what Gap
// produces.
template <class R>
using Member = std::variant<std::monostate, std::string R::*, char R::*, double R::*, int16_t R::*,
                            uint16_t R::*, uint8_t R::*, bool R::*, uint32_t R::*>;

template <class R>
struct Field {
  std::string_view name;
  uint16_t offset;
  Kind kind;
  // Eight bits limit a string to 255 bytes plus its length byte, and a gap to 255 bytes; a longer
  // gap has to be split into several rows.
  uint8_t n;  // capacity of a Str, length of a Gap, else 0
  Member<R> member;

  // Length of the row on the wire, which can differ from the size of the C++ member: a Str of
  // capacity 63 takes 64 bytes, whatever the std::string holds.
  constexpr std::size_t WireSize() const {
    switch (kind) {
      case Kind::Str: return std::size_t{n} + 1;
      case Kind::Gap: return n;
      case Kind::Double: return 8;
      case Kind::FarPtr: return 4;
      case Kind::Int16:
      case Kind::Word: return 2;
      // Letter, Char, Byte and Bool.
      default: return 1;
    }
  }
};

// Row builders, so that a table reads like the layout sheet.
template <class R>
constexpr Field<R> S(std::string_view name, uint16_t off, uint8_t n, std::string R::*m) {
  // The capacity excludes the length byte, so the next row starts at off + n + 1. It counts
  // Windows-1252 bytes: an umlaut uses one of them, although it takes two in the UTF-8 member.
  return {name, off, Kind::Str, n, m};
}
template <class R>
constexpr Field<R> L(std::string_view name, uint16_t off, std::string R::*m) {
  // Not interchangeable with S of capacity 1, which is two bytes long. KZ shows both: in
  // kPosUebernahme it is a Letter at 21 with the next field at 22, in kAltMaterial a Str at 20
  // with the next field also at 22.
  return {name, off, Kind::Letter, 0, m};
}
template <class R>
constexpr Field<R> C(std::string_view name, uint16_t off, char R::*m) {
  return {name, off, Kind::Char, 0, m};
}
template <class R>
constexpr Field<R> D(std::string_view name, uint16_t off, double R::*m) {
  return {name, off, Kind::Double, 0, m};
}
template <class R>
constexpr Field<R> I16(std::string_view name, uint16_t off, int16_t R::*m) {
  return {name, off, Kind::Int16, 0, m};
}
template <class R>
constexpr Field<R> W(std::string_view name, uint16_t off, uint16_t R::*m) {
  return {name, off, Kind::Word, 0, m};
}
template <class R>
constexpr Field<R> B(std::string_view name, uint16_t off, uint8_t R::*m) {
  return {name, off, Kind::Byte, 0, m};
}
template <class R>
constexpr Field<R> Bool(std::string_view name, uint16_t off, bool R::*m) {
  return {name, off, Kind::Bool, 0, m};
}
template <class R>
constexpr Field<R> P(std::string_view name, uint16_t off, uint32_t R::*m) {
  // The member is a plain uint32_t. Its offset and selector halves do not form an address that C++
  // code could dereference.
  return {name, off, Kind::FarPtr, 0, m};
}
template <class R>
constexpr Field<R> Gap(uint16_t off, uint8_t n) {
  // No argument mentions R, so the caller has to write it out, as in Gap<FR>(89, 28). The empty
  // name and the monostate are placeholders; Named and Distinct skip gap rows by their kind.
  return {"", off, Kind::Gap, n, std::monostate{}};
}

// True when the rows follow each other without hole or overlap and end at size.
template <class R, std::size_t N>
constexpr bool Tiles(const std::array<Field<R>, N>& t, std::size_t size) {
  // Running end of the rows seen so far. For kFloskelUebernahme it goes 0, 4 (3 + 1), 55 (4 + 50 +
  // 1), 57, 58, 60 and 62. A row whose offset is higher than this leaves a hole, a lower one
  // overlaps its predecessor, and rows out of order fail in the same way.
  std::size_t at = 0;
  for (const auto& f : t) {
    if (f.offset != at) return false;
    at += f.WireSize();
  }
  // Catches rows missing at the end, which the loop cannot notice.
  return at == size;
}

// True when no member is bound to two rows (a copy-and-paste slip).
template <class R, std::size_t N>
constexpr bool Distinct(const std::array<Field<R>, N>& t) {
  // Compares each pair once. Gaps must be exempt because their monostates are equal to each other;
  // testing row i is enough, since a gap in row j never equals a real member pointer. Variants
  // holding different pointer types compare unequal, while a string bound once through S and once
  // through L is still found.
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (t[i].kind != Kind::Gap && t[i].member == t[j].member) return false;
  return true;
}

// The row of the field NAME. Meant for constant expressions: a name the
// table lacks makes the expression non-constant, so it does not build.
template <class R, std::size_t N>
constexpr Field<R> Named(const std::array<Field<R>, N>& t, std::string_view name) {
  // Returns a copy of the first match. Distinct compares members and not names, so names have to
  // be kept unique within a table by hand. Gap rows are passed over, so an empty name finds
  // nothing.
  for (const auto& f : t)
    if (f.kind != Kind::Gap && f.name == name) return f;
  // Reached during constant evaluation, this stops the build; in a call at run time it throws a
  // const char*.
  throw "the record has no field of that name";
}

using FR = TFormRequest;
// 294 bytes. Around the gap the offsets run like this: SeekKey at 66 takes 18 + 1 bytes,
// FilterText at 85 takes 4, the gap at 89 takes 28, and FontName follows at 117.
inline constexpr auto kFormRequest = std::to_array<Field<FR>>({
    S<FR>("Caption", 0, 63, &FR::Caption),
    B<FR>("Flags", 64, &FR::Flags),
    B<FR>("MultiMode", 65, &FR::MultiMode),
    S<FR>("SeekKey", 66, 18, &FR::SeekKey),
    P<FR>("FilterText", 85, &FR::FilterText),
    Gap<FR>(89, 28),
    S<FR>("FontName", 117, 30, &FR::FontName),
    B<FR>("FontSize", 148, &FR::FontSize),
    S<FR>("FtsText", 149, 56, &FR::FtsText),
    W<FR>("ColumnWidth", 206, &FR::ColumnWidth),
    B<FR>("SelectMode", 208, &FR::SelectMode),
    P<FR>("KundeNr", 209, &FR::KundeNr),
    B<FR>("FormMode", 213, &FR::FormMode),
    S<FR>("IniName", 214, 79, &FR::IniName),
});

using AU = TAdressUebernahme;
// 608 bytes. The fields are packed without alignment, for example the double RABATT at 421, so a
// C++ struct with normal padding cannot simply be laid over the bytes.
inline constexpr auto kAdressUebernahme = std::to_array<Field<AU>>({
    S<AU>("KU_NR", 0, 8, &AU::KU_NR),
    S<AU>("SUCH", 9, 15, &AU::SUCH),
    S<AU>("FA_TITEL", 25, 40, &AU::FA_TITEL),
    S<AU>("NAME", 66, 40, &AU::NAME),
    S<AU>("NAME2", 107, 40, &AU::NAME2),
    S<AU>("HERRFRAU", 148, 4, &AU::HERRFRAU),
    S<AU>("ANSPRECH", 153, 30, &AU::ANSPRECH),
    S<AU>("STRASSE", 184, 40, &AU::STRASSE),
    S<AU>("PLZ", 225, 9, &AU::PLZ),
    S<AU>("ORT", 235, 40, &AU::ORT),
    S<AU>("TEL", 276, 20, &AU::TEL),
    S<AU>("FAX", 297, 20, &AU::FAX),
    S<AU>("FUNK_PRIV", 318, 20, &AU::FUNK_PRIV),
    S<AU>("BRANCHE", 339, 20, &AU::BRANCHE),
    S<AU>("ART", 360, 12, &AU::ART),
    S<AU>("KONTO", 373, 10, &AU::KONTO),
    S<AU>("BLZ", 384, 8, &AU::BLZ),
    S<AU>("BANK", 393, 27, &AU::BANK),
    D<AU>("RABATT", 421, &AU::RABATT),
    D<AU>("SKONTO", 429, &AU::SKONTO),
    S<AU>("PREISGRP", 437, 2, &AU::PREISGRP),
    S<AU>("LASTRECH", 440, 8, &AU::LASTRECH),
    S<AU>("LASTRDATE", 449, 10, &AU::LASTRDATE),
    D<AU>("UMSATZ", 460, &AU::UMSATZ),
    D<AU>("OFFEN", 468, &AU::OFFEN),
    I16<AU>("KM", 476, &AU::KM),
    S<AU>("ZUSATZ_1", 478, 30, &AU::ZUSATZ_1),
    S<AU>("ZUSATZ_2", 509, 30, &AU::ZUSATZ_2),
    S<AU>("ZUSATZ_3", 540, 30, &AU::ZUSATZ_3),
    S<AU>("ZUSATZ_4", 571, 30, &AU::ZUSATZ_4),
    S<AU>("RECHANSCHR", 602, 5, &AU::RECHANSCHR),
});

using PU = TPosUebernahme;
// 337 bytes. The one-byte gap at 237 belongs to the record: without it VERPEINH and all the
// doubles behind it would move down by one.
inline constexpr auto kPosUebernahme = std::to_array<Field<PU>>({
    C<PU>("ID", 0, &PU::ID),
    S<PU>("LIEFERANT", 1, 3, &PU::LIEFERANT),
    S<PU>("MATNR", 5, 15, &PU::MATNR),
    L<PU>("KZ", 21, &PU::KZ),
    S<PU>("SUCH", 22, 15, &PU::SUCH),
    S<PU>("KURZTEXT", 38, 80, &PU::KURZTEXT),
    D<PU>("MENGE", 119, &PU::MENGE),
    S<PU>("ME", 127, 5, &PU::ME),
    D<PU>("ZEIT", 133, &PU::ZEIT),
    D<PU>("LOHNSATZEK", 141, &PU::LOHNSATZEK),
    D<PU>("LOHNSATZ1", 149, &PU::LOHNSATZ1),
    D<PU>("LOHNSATZ2", 157, &PU::LOHNSATZ2),
    D<PU>("LOHNSATZ3", 165, &PU::LOHNSATZ3),
    D<PU>("MATEK", 173, &PU::MATEK),
    D<PU>("MATVK1", 181, &PU::MATVK1),
    D<PU>("MATVK2", 189, &PU::MATVK2),
    D<PU>("MATVK3", 197, &PU::MATVK3),
    D<PU>("GEREK", 205, &PU::GEREK),
    D<PU>("GERVK", 213, &PU::GERVK),
    I16<PU>("USTKZ", 221, &PU::USTKZ),
    I16<PU>("CUKENNZ", 223, &PU::CUKENNZ),
    D<PU>("CUGEWICHT", 225, &PU::CUGEWICHT),
    W<PU>("hText", 233, &PU::hText),
    Bool<PU>("IsFormatted", 235, &PU::IsFormatted),
    Bool<PU>("INLAGER", 236, &PU::INLAGER),
    Gap<PU>(237, 1),
    S<PU>("VERPEINH", 238, 10, &PU::VERPEINH),
    D<PU>("MEJEVERP", 249, &PU::MEJEVERP),
    D<PU>("EULOHNSEK", 257, &PU::EULOHNSEK),
    D<PU>("EULOHNS1", 265, &PU::EULOHNS1),
    D<PU>("EULOHNS2", 273, &PU::EULOHNS2),
    D<PU>("EULOHNS3", 281, &PU::EULOHNS3),
    D<PU>("EUMATEK", 289, &PU::EUMATEK),
    D<PU>("EUMATVK1", 297, &PU::EUMATVK1),
    D<PU>("EUMATVK2", 305, &PU::EUMATVK2),
    D<PU>("EUMATVK3", 313, &PU::EUMATVK3),
    D<PU>("EUGEREK", 321, &PU::EUGEREK),
    D<PU>("EUGERVK", 329, &PU::EUGERVK),
});

using FU = TFloskelUebernahme;
// 62 bytes. The two handles, hText and hFields, travel as plain 16-bit words.
inline constexpr auto kFloskelUebernahme = std::to_array<Field<FU>>({
    S<FU>("NR", 0, 3, &FU::NR),
    S<FU>("BEZ", 4, 50, &FU::BEZ),
    W<FU>("hText", 55, &FU::hText),
    Bool<FU>("IsFormatted", 57, &FU::IsFormatted),
    W<FU>("FieldCount", 58, &FU::FieldCount),
    W<FU>("hFields", 60, &FU::hFields),
});

using DU = TDokumentUebernahme;
// 412 bytes. ID and BEZUGID hold one character but are strings with a length byte, so each takes
// two bytes.
inline constexpr auto kDokumentUebernahme = std::to_array<Field<DU>>({
    S<DU>("ID", 0, 1, &DU::ID),
    S<DU>("NAME", 2, 8, &DU::NAME),
    S<DU>("PROJNAME", 11, 8, &DU::PROJNAME),
    S<DU>("BEZUGID", 20, 1, &DU::BEZUGID),
    S<DU>("BEZUGNAME", 22, 8, &DU::BEZUGNAME),
    S<DU>("KUNDE", 31, 8, &DU::KUNDE),
    S<DU>("TYPUNDNR", 40, 80, &DU::TYPUNDNR),
    S<DU>("BETREFF", 121, 80, &DU::BETREFF),
    S<DU>("DATUM", 202, 10, &DU::DATUM),
    D<DU>("BETRAG", 213, &DU::BETRAG),
    D<DU>("MWST", 221, &DU::MWST),
    S<DU>("FAELLIG", 229, 10, &DU::FAELLIG),
    D<DU>("BEZAHLUNG", 240, &DU::BEZAHLUNG),
    B<DU>("RECHBEZ", 248, &DU::RECHBEZ),
    I16<DU>("MAHNST", 249, &DU::MAHNST),
    S<DU>("MAHNDAT", 251, 10, &DU::MAHNDAT),
    S<DU>("KONTONR", 262, 7, &DU::KONTONR),
    S<DU>("KST", 270, 7, &DU::KST),
    D<DU>("SKONTOGEW", 278, &DU::SKONTOGEW),
    D<DU>("SKONTOIST", 286, &DU::SKONTOIST),
    S<DU>("SKONTOBIS", 294, 10, &DU::SKONTOBIS),
    D<DU>("MINDERUNG", 305, &DU::MINDERUNG),
    D<DU>("EINBEHALT", 313, &DU::EINBEHALT),
    S<DU>("EINBEHBIS", 321, 10, &DU::EINBEHBIS),
    B<DU>("FREMD", 332, &DU::FREMD),
    S<DU>("LABUCHDAT", 333, 10, &DU::LABUCHDAT),
    S<DU>("BESTELLDAT", 344, 10, &DU::BESTELLDAT),
    D<DU>("LOHNEK", 355, &DU::LOHNEK),
    D<DU>("MATEK", 363, &DU::MATEK),
    D<DU>("GEREK", 371, &DU::GEREK),
    D<DU>("LOHNEKIST", 379, &DU::LOHNEKIST),
    D<DU>("MATEKIST", 387, &DU::MATEKIST),
    D<DU>("GEREKIST", 395, &DU::GEREKIST),
    D<DU>("SONSTEKIST", 403, &DU::SONSTEKIST),
    B<DU>("ISEURO", 411, &DU::ISEURO),
});

using BE = TBestellEintrag;
// 29 bytes: 4 + 16 for the two strings, 8 for MENGE and 1 for USEVERP.
inline constexpr auto kBestellEintrag = std::to_array<Field<BE>>({
    S<BE>("LIEFERANT", 0, 3, &BE::LIEFERANT),
    S<BE>("MATNR", 4, 15, &BE::MATNR),
    D<BE>("MENGE", 20, &BE::MENGE),
    Bool<BE>("USEVERP", 28, &BE::USEVERP),
});

using AM = TAltMaterial;
// 248 bytes. hText and the Bool after it sit at 233 and 235 as in kPosUebernahme, but the layouts
// are not interchangeable: MATEK is at 125 here and at 173 there.
inline constexpr auto kAltMaterial = std::to_array<Field<AM>>({
    S<AM>("LIEFERANT", 0, 3, &AM::LIEFERANT),
    S<AM>("MATNR", 4, 15, &AM::MATNR),
    S<AM>("KZ", 20, 1, &AM::KZ),
    S<AM>("SUCH", 22, 15, &AM::SUCH),
    S<AM>("KURZTEXT", 38, 80, &AM::KURZTEXT),
    S<AM>("ME", 119, 5, &AM::ME),
    D<AM>("MATEK", 125, &AM::MATEK),
    D<AM>("MATVK1", 133, &AM::MATVK1),
    D<AM>("MATVK2", 141, &AM::MATVK2),
    D<AM>("MATVK3", 149, &AM::MATVK3),
    D<AM>("ZEIT", 157, &AM::ZEIT),
    D<AM>("LOHNSATZ1", 165, &AM::LOHNSATZ1),
    I16<AM>("CUKENNZ", 173, &AM::CUKENNZ),
    D<AM>("CUGEWICHT", 175, &AM::CUGEWICHT),
    S<AM>("VERPEINH", 183, 10, &AM::VERPEINH),
    D<AM>("MEJEVERP", 194, &AM::MEJEVERP),
    S<AM>("RABGR", 202, 4, &AM::RABGR),
    S<AM>("WG", 207, 4, &AM::WG),
    S<AM>("EANNR", 212, 15, &AM::EANNR),
    Gap<AM>(228, 5),
    W<AM>("hText", 233, &AM::hText),
    Bool<AM>("IsPlainText", 235, &AM::IsPlainText),
    Gap<AM>(236, 4),
    D<AM>("MENGE", 240, &AM::MENGE),
});

using AL = TAltLeistung;
// 215 bytes. MATVK2 and MATVK3 come after GERVK, at 179 and 187, and not next to MATVK1 at 155.
// Keep that order: exchanging two doubles together with their offsets would still satisfy Tiles.
inline constexpr auto kAltLeistung = std::to_array<Field<AL>>({
    S<AL>("GEWERK", 0, 3, &AL::GEWERK),
    S<AL>("LSTNR", 4, 15, &AL::LSTNR),
    S<AL>("SUCH", 20, 15, &AL::SUCH),
    S<AL>("KURZTEXT", 36, 80, &AL::KURZTEXT),
    S<AL>("ME", 117, 5, &AL::ME),
    D<AL>("ZEIT", 123, &AL::ZEIT),
    D<AL>("LOHNSATZEK", 131, &AL::LOHNSATZEK),
    D<AL>("LOHNSATZ1", 139, &AL::LOHNSATZ1),
    D<AL>("MATEK", 147, &AL::MATEK),
    D<AL>("MATVK1", 155, &AL::MATVK1),
    D<AL>("GEREK", 163, &AL::GEREK),
    D<AL>("GERVK", 171, &AL::GERVK),
    D<AL>("MATVK2", 179, &AL::MATVK2),
    D<AL>("MATVK3", 187, &AL::MATVK3),
    Gap<AL>(195, 5),
    W<AL>("hText", 200, &AL::hText),
    Bool<AL>("IsPlainText", 202, &AL::IsPlainText),
    Gap<AL>(203, 4),
    D<AL>("MENGE", 207, &AL::MENGE),
});

using AJ = TAltJumbo;
// 215 bytes, the same as kAltLeistung, so the length alone does not tell these two records apart.
inline constexpr auto kAltJumbo = std::to_array<Field<AJ>>({
    S<AJ>("ID", 0, 1, &AJ::ID),
    S<AJ>("JUMBONR", 2, 15, &AJ::JUMBONR),
    I16<AJ>("POSNR", 18, &AJ::POSNR),
    S<AJ>("GEW_LIEF", 20, 3, &AJ::GEW_LIEF),
    S<AJ>("ARTNR", 24, 15, &AJ::ARTNR),
    S<AJ>("SUCH", 40, 15, &AJ::SUCH),
    S<AJ>("KURZTEXT", 56, 80, &AJ::KURZTEXT),
    D<AJ>("MENGE", 137, &AJ::MENGE),
    S<AJ>("ME", 145, 5, &AJ::ME),
    D<AJ>("ZEIT", 151, &AJ::ZEIT),
    D<AJ>("LOHNSATZEK", 159, &AJ::LOHNSATZEK),
    D<AJ>("LOHNSATZ1", 167, &AJ::LOHNSATZ1),
    D<AJ>("MATEK", 175, &AJ::MATEK),
    D<AJ>("MATVK1", 183, &AJ::MATVK1),
    D<AJ>("GEREK", 191, &AJ::GEREK),
    D<AJ>("GERVK", 199, &AJ::GERVK),
    Gap<AJ>(207, 5),
    W<AJ>("hText", 212, &AJ::hText),
    Bool<AJ>("IsPlainText", 214, &AJ::IsPlainText),
});

// Both checks are needed: Tiles looks at positions and lengths only, Distinct at the bound members
// only. A new table needs its own line here, since nothing else in this header applies the checks
// to it.
static_assert(Tiles(kFormRequest, TFormRequest::Size) && Distinct(kFormRequest));
static_assert(Tiles(kAdressUebernahme, TAdressUebernahme::Size) && Distinct(kAdressUebernahme));
static_assert(Tiles(kPosUebernahme, TPosUebernahme::Size) && Distinct(kPosUebernahme));
static_assert(Tiles(kFloskelUebernahme, TFloskelUebernahme::Size) && Distinct(kFloskelUebernahme));
static_assert(Tiles(kDokumentUebernahme, TDokumentUebernahme::Size) && Distinct(kDokumentUebernahme));
static_assert(Tiles(kBestellEintrag, TBestellEintrag::Size) && Distinct(kBestellEintrag));
static_assert(Tiles(kAltMaterial, TAltMaterial::Size) && Distinct(kAltMaterial));
static_assert(Tiles(kAltLeistung, TAltLeistung::Size) && Distinct(kAltLeistung));
static_assert(Tiles(kAltJumbo, TAltJumbo::Size) && Distinct(kAltJumbo));

}  // namespace kelvo::layout

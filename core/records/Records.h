#pragma once
// Request and hand-over records exchanged with the suite's programs.
//
// The structs below are the program's view of the records: UTF-8 strings,
// doubles and plain integers. On the wire every record is a packed,
// little-endian block of fixed size whose byte layout is listed field by field
// in RecordLayouts.h; Read and Write translate between the two.
//
// Wire rules shared by every record:
//  - s[n] strings: one length byte, then n bytes of Windows-1252 text. Write
//    converts the UTF-8 text and cuts it to n bytes; Read clamps a length byte
//    above n to n (a foreign writer's garbage never reads past the field).
//  - Write always fills the whole record and zero-fills every byte it does not
//    set: padding, unused string bytes and the ranges a writer leaves alone.
//  - far pointers stay raw 32-bit values (offset word, then selector word);
//    the message layer resolves them, never the record code.
//  - handles are 16-bit global memory handles owned by the receiver.
//
// All calls are pure and thread-safe (no shared state).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

// Reads a block of at least Size bytes into a record: Read(data, size)
// returns false and leaves the record untouched when size < Size; bytes past
// Size are ignored. Write(out, size) writes exactly Size bytes (false, nothing
// written, when size < Size). ToBytes/FromBytes do the same on a std::array.

// Request record behind the LParam of a form request (294 bytes).
struct TFormRequest {
  static constexpr std::size_t Size = 294;
  // Bits of Flags.
  static constexpr uint8_t FlagReadOnly = 0x01;  // no hand-over
  static constexpr uint8_t FlagPickMode = 0x02;  // project form pick / invoice list payment mode
  static constexpr uint8_t FlagEuro = 0x80;      // show money in EUR
  // Bits of FormMode (the whole value 2 means "position choice").
  static constexpr uint8_t FormPlainExport = 0x01;
  static constexpr uint8_t FormPosBlocks = 0x02;  // TPosUebernahme instead of the older blocks
  static constexpr uint8_t FormShortText = 0x04;
  static constexpr uint8_t FormPostCalc = 0x08;

  std::string Caption;        // s[63]; empty = the form's own caption
  uint8_t Flags = 0;
  uint8_t MultiMode = 0;      // non-zero: keep the form open after each hand-over
  std::string SeekKey;        // s[18]
  uint32_t FilterText = 0;    // far pointer to a length-prefixed string, 0 = none
  std::string FontName;       // s[30]
  uint8_t FontSize = 0;       // 0 = keep
  std::string FtsText;        // s[56]
  uint16_t ColumnWidth = 0;   // twips, 0 = keep
  uint8_t SelectMode = 0;
  uint32_t KundeNr = 0;       // far pointer to an s[8] customer number, 0 = none
  uint8_t FormMode = 0;
  std::string IniName;        // s[79]

  bool Read(const uint8_t* data, std::size_t size);
  bool Write(uint8_t* out, std::size_t size) const;
  std::array<uint8_t, Size> ToBytes() const;
  static TFormRequest FromBytes(const std::array<uint8_t, Size>& bytes);
  bool operator==(const TFormRequest&) const = default;
};

// One address, as the fields of the ADRESSEN table of the same names (608 bytes).
struct TAdressUebernahme {
  static constexpr std::size_t Size = 608;

  std::string KU_NR;      // s[8]
  std::string SUCH;       // s[15]
  std::string FA_TITEL;   // s[40]
  std::string NAME;       // s[40]
  std::string NAME2;      // s[40]
  std::string HERRFRAU;   // s[4]
  std::string ANSPRECH;   // s[30]
  std::string STRASSE;    // s[40]
  std::string PLZ;        // s[9]
  std::string ORT;        // s[40]
  std::string TEL;        // s[20]
  std::string FAX;        // s[20]
  std::string FUNK_PRIV;  // s[20]
  std::string BRANCHE;    // s[20]
  std::string ART;        // s[12]
  std::string KONTO;      // s[10]
  std::string BLZ;        // s[8]
  std::string BANK;       // s[27]
  double RABATT = 0;
  double SKONTO = 0;
  std::string PREISGRP;   // s[2]
  std::string LASTRECH;   // s[8]
  std::string LASTRDATE;  // s[10], "dd.mm.yyyy"
  double UMSATZ = 0;
  double OFFEN = 0;
  int16_t KM = 0;
  std::string ZUSATZ_1;   // s[30]
  std::string ZUSATZ_2;   // s[30]
  std::string ZUSATZ_3;   // s[30]
  std::string ZUSATZ_4;   // s[30]
  std::string RECHANSCHR; // s[5]

  bool Read(const uint8_t* data, std::size_t size);
  bool Write(uint8_t* out, std::size_t size) const;
  std::array<uint8_t, Size> ToBytes() const;
  static TAdressUebernahme FromBytes(const std::array<uint8_t, Size>& bytes);
  bool operator==(const TAdressUebernahme&) const = default;
};

// One material ('M'), service ('L') or Jumbo ('J') position (337 bytes). The
// positions following a Jumbo header carry 'm' or 'l'. Money in DM, the EU*
// fields are the EUR twins.
struct TPosUebernahme {
  static constexpr std::size_t Size = 337;

  char ID = 0;               // raw byte: 'M', 'L', 'J', 'm', 'l'
  std::string LIEFERANT;     // s[3]: supplier (M), trade (L), position index (J in 3081)
  std::string MATNR;         // s[15]: MATNR (M), LSTNR (L), JUMBONR (J)
  std::string KZ;            // one character: material variant letter; blank for L and J
  std::string SUCH;          // s[15]
  std::string KURZTEXT;      // s[80]
  double MENGE = 0;
  std::string ME;            // s[5]
  double ZEIT = 0;           // minutes
  double LOHNSATZEK = 0;
  double LOHNSATZ1 = 0;
  double LOHNSATZ2 = 0;
  double LOHNSATZ3 = 0;
  double MATEK = 0;
  double MATVK1 = 0;
  double MATVK2 = 0;
  double MATVK3 = 0;
  double GEREK = 0;
  double GERVK = 0;
  int16_t USTKZ = 0;
  int16_t CUKENNZ = 0;
  double CUGEWICHT = 0;
  uint16_t hText = 0;        // long text block, 0 = none
  bool IsFormatted = false;  // hText holds a formatted text-control document
  bool INLAGER = false;
  std::string VERPEINH;      // s[10]
  double MEJEVERP = 0;
  double EULOHNSEK = 0;
  double EULOHNS1 = 0;
  double EULOHNS2 = 0;
  double EULOHNS3 = 0;
  double EUMATEK = 0;
  double EUMATVK1 = 0;
  double EUMATVK2 = 0;
  double EUMATVK3 = 0;
  double EUGEREK = 0;
  double EUGERVK = 0;

  // The names the two shared slots carry for services and Jumbos.
  std::string& GEWERK() { return LIEFERANT; }
  const std::string& GEWERK() const { return LIEFERANT; }
  std::string& LSTNR() { return MATNR; }
  const std::string& LSTNR() const { return MATNR; }
  std::string& JUMBONR() { return MATNR; }
  const std::string& JUMBONR() const { return MATNR; }

  bool Read(const uint8_t* data, std::size_t size);
  bool Write(uint8_t* out, std::size_t size) const;
  std::array<uint8_t, Size> ToBytes() const;
  static TPosUebernahme FromBytes(const std::array<uint8_t, Size>& bytes);
  bool operator==(const TPosUebernahme&) const = default;
};

// One standard phrase (62 bytes).
struct TFloskelUebernahme {
  static constexpr std::size_t Size = 62;

  std::string NR;            // s[3]
  std::string BEZ;           // s[50]
  uint16_t hText = 0;        // phrase text block
  bool IsFormatted = false;  // out: formatted document; in (3076): asks for one
  uint16_t FieldCount = 0;   // 65-byte merge-field descriptors in hFields
  uint16_t hFields = 0;      // 0 = none

  bool Read(const uint8_t* data, std::size_t size);
  bool Write(uint8_t* out, std::size_t size) const;
  std::array<uint8_t, Size> ToBytes() const;
  static TFloskelUebernahme FromBytes(const std::array<uint8_t, Size>& bytes);
  bool operator==(const TFloskelUebernahme&) const = default;
};

// One row of DOKUMENT (412 bytes). Dates are "dd.mm.yyyy" or empty. The 14
// money fields hold DM unless ISEURO is set.
struct TDokumentUebernahme {
  static constexpr std::size_t Size = 412;

  std::string ID;          // s[1]
  std::string NAME;        // s[8]
  std::string PROJNAME;    // s[8]
  std::string BEZUGID;     // s[1]
  std::string BEZUGNAME;   // s[8]
  std::string KUNDE;       // s[8]
  std::string TYPUNDNR;    // s[80]
  std::string BETREFF;     // s[80]
  std::string DATUM;       // s[10]
  double BETRAG = 0;
  double MWST = 0;
  std::string FAELLIG;     // s[10]
  double BEZAHLUNG = 0;
  uint8_t RECHBEZ = 0;     // 1 = True
  int16_t MAHNST = 0;
  std::string MAHNDAT;     // s[10]
  std::string KONTONR;     // s[7]
  std::string KST;         // s[7]
  double SKONTOGEW = 0;
  double SKONTOIST = 0;
  std::string SKONTOBIS;   // s[10]
  double MINDERUNG = 0;
  double EINBEHALT = 0;
  std::string EINBEHBIS;   // s[10]
  uint8_t FREMD = 0;
  std::string LABUCHDAT;   // s[10]
  std::string BESTELLDAT;  // s[10]
  double LOHNEK = 0;
  double MATEK = 0;
  double GEREK = 0;
  double LOHNEKIST = 0;
  double MATEKIST = 0;
  double GEREKIST = 0;
  double SONSTEKIST = 0;
  uint8_t ISEURO = 0;      // non-zero: the money fields are in EUR

  bool Read(const uint8_t* data, std::size_t size);
  bool Write(uint8_t* out, std::size_t size) const;
  std::array<uint8_t, Size> ToBytes() const;
  static TDokumentUebernahme FromBytes(const std::array<uint8_t, Size>& bytes);
  bool operator==(const TDokumentUebernahme&) const = default;
};

// One order-list entry of request 3095 (29 bytes).
struct TBestellEintrag {
  static constexpr std::size_t Size = 29;

  std::string LIEFERANT;  // s[3]; the request needs exactly 3 characters
  std::string MATNR;      // s[15]; 1 to 15 characters
  double MENGE = 0;
  bool USEVERP = false;   // MENGE counts packaging units

  bool Read(const uint8_t* data, std::size_t size);
  bool Write(uint8_t* out, std::size_t size) const;
  std::array<uint8_t, Size> ToBytes() const;
  static TBestellEintrag FromBytes(const std::array<uint8_t, Size>& bytes);
  bool operator==(const TBestellEintrag&) const = default;
};

// The older material block (248 bytes; request 3077 and the material form
// without position blocks). Request 3077 answers hText 0, IsPlainText true and
// MENGE 1.0; the form fills them from its choice.
struct TAltMaterial {
  static constexpr std::size_t Size = 248;

  std::string LIEFERANT;     // s[3]
  std::string MATNR;         // s[15]
  std::string KZ;            // s[1]
  std::string SUCH;          // s[15]
  std::string KURZTEXT;      // s[80]
  std::string ME;            // s[5]
  double MATEK = 0;
  double MATVK1 = 0;
  double MATVK2 = 0;
  double MATVK3 = 0;
  double ZEIT = 0;
  double LOHNSATZ1 = 0;
  int16_t CUKENNZ = 0;
  double CUGEWICHT = 0;      // the table's value / 10
  std::string VERPEINH;      // s[10]
  double MEJEVERP = 0;
  std::string RABGR;         // s[4]
  std::string WG;            // s[4]
  std::string EANNR;         // s[15]
  uint16_t hText = 0;        // long text block, 0 = none
  bool IsPlainText = false;  // 1 = hText holds plain text, 0 = a formatted document
  double MENGE = 0;

  bool Read(const uint8_t* data, std::size_t size);
  bool Write(uint8_t* out, std::size_t size) const;
  std::array<uint8_t, Size> ToBytes() const;
  static TAltMaterial FromBytes(const std::array<uint8_t, Size>& bytes);
  bool operator==(const TAltMaterial&) const = default;
};

// The older service block (215 bytes; request 3078 and the service form).
struct TAltLeistung {
  static constexpr std::size_t Size = 215;

  std::string GEWERK;        // s[3]
  std::string LSTNR;         // s[15]
  std::string SUCH;          // s[15]
  std::string KURZTEXT;      // s[80]
  std::string ME;            // s[5]
  double ZEIT = 0;
  double LOHNSATZEK = 0;
  double LOHNSATZ1 = 0;
  double MATEK = 0;
  double MATVK1 = 0;
  double GEREK = 0;
  double GERVK = 0;
  double MATVK2 = 0;
  double MATVK3 = 0;
  uint16_t hText = 0;
  bool IsPlainText = false;
  double MENGE = 0;

  bool Read(const uint8_t* data, std::size_t size);
  bool Write(uint8_t* out, std::size_t size) const;
  std::array<uint8_t, Size> ToBytes() const;
  static TAltLeistung FromBytes(const std::array<uint8_t, Size>& bytes);
  bool operator==(const TAltLeistung&) const = default;
};

// The older Jumbo block (215 bytes; requests 3079 header / 3080 position and
// the Jumbo form). A header has GEW_LIEF and ARTNR empty and POSNR = the
// number of positions.
struct TAltJumbo {
  static constexpr std::size_t Size = 215;

  std::string ID;            // s[1]
  std::string JUMBONR;       // s[15]
  int16_t POSNR = 0;
  std::string GEW_LIEF;      // s[3]
  std::string ARTNR;         // s[15]
  std::string SUCH;          // s[15]
  std::string KURZTEXT;      // s[80]
  double MENGE = 0;
  std::string ME;            // s[5]
  double ZEIT = 0;
  double LOHNSATZEK = 0;
  double LOHNSATZ1 = 0;
  double MATEK = 0;
  double MATVK1 = 0;
  double GEREK = 0;
  double GERVK = 0;
  uint16_t hText = 0;
  bool IsPlainText = false;

  bool Read(const uint8_t* data, std::size_t size);
  bool Write(uint8_t* out, std::size_t size) const;
  std::array<uint8_t, Size> ToBytes() const;
  static TAltJumbo FromBytes(const std::array<uint8_t, Size>& bytes);
  bool operator==(const TAltJumbo&) const = default;
};

// The name of the first s[n] field of the block whose length byte exceeds n,
// or "" when there is none (also when size < R::Size). Read clamps such a
// length; a request that must refuse a malformed key (a supplier number of
// four characters) asks here first.
template <class R>
std::string_view OverlongField(const uint8_t* data, std::size_t size);
template <> std::string_view OverlongField<TFormRequest>(const uint8_t*, std::size_t);
template <> std::string_view OverlongField<TAdressUebernahme>(const uint8_t*, std::size_t);
template <> std::string_view OverlongField<TPosUebernahme>(const uint8_t*, std::size_t);
template <> std::string_view OverlongField<TFloskelUebernahme>(const uint8_t*, std::size_t);
template <> std::string_view OverlongField<TDokumentUebernahme>(const uint8_t*, std::size_t);
template <> std::string_view OverlongField<TBestellEintrag>(const uint8_t*, std::size_t);
template <> std::string_view OverlongField<TAltMaterial>(const uint8_t*, std::size_t);
template <> std::string_view OverlongField<TAltLeistung>(const uint8_t*, std::size_t);
template <> std::string_view OverlongField<TAltJumbo>(const uint8_t*, std::size_t);

// As R::Write, but the ranges the layout leaves unused (the "not written"
// bytes of the older records) keep the bytes that OUT holds: a request that
// fills the caller's record in place changes only the fields it answers.
template <class R>
bool WriteKeepingGaps(const R& r, uint8_t* out, std::size_t size);
template <> bool WriteKeepingGaps<TFormRequest>(const TFormRequest&, uint8_t*, std::size_t);
template <> bool WriteKeepingGaps<TAdressUebernahme>(const TAdressUebernahme&, uint8_t*, std::size_t);
template <> bool WriteKeepingGaps<TPosUebernahme>(const TPosUebernahme&, uint8_t*, std::size_t);
template <> bool WriteKeepingGaps<TFloskelUebernahme>(const TFloskelUebernahme&, uint8_t*, std::size_t);
template <> bool WriteKeepingGaps<TDokumentUebernahme>(const TDokumentUebernahme&, uint8_t*, std::size_t);
template <> bool WriteKeepingGaps<TBestellEintrag>(const TBestellEintrag&, uint8_t*, std::size_t);
template <> bool WriteKeepingGaps<TAltMaterial>(const TAltMaterial&, uint8_t*, std::size_t);
template <> bool WriteKeepingGaps<TAltLeistung>(const TAltLeistung&, uint8_t*, std::size_t);
template <> bool WriteKeepingGaps<TAltJumbo>(const TAltJumbo&, uint8_t*, std::size_t);

}  // namespace kelvo

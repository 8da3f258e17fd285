/*
 * Manages the data fields embedded in a text window: which type and parameter each has, where it
 * stands and what text it shows. A field's id is the number the text control gave it, and its
 * record sits at index id - 1 in records_, with type 0 marking a gap. Load and Data convert that
 * array from and to fixed-size byte records. Field texts are worked out from type, parameter,
 * address data and options, sent to the control as ANSI, and the positions are then read back into
 * the records. Pasted fields go through a queue that is worked off later, asking the user about
 * each one. Strings are UTF-8 in memory, while length limits count ANSI bytes.
 */
#include "components/text/TxFields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/options/KeIni.h"
#include "core/options/Options.h"
#include "core/records/Records.h"
#include "platform/charset/Charset.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/win16/Input.h"
#include "platform/win16/Messages.h"

namespace txt {

using win16::LRESULT;
using win16::WPARAM;

namespace {

int32_t GetLong(const uint8_t* p) {
  // Put together byte by byte as little-endian, because the record keeps its numbers at odd
  // offsets such as 7, where a direct int32_t read would be unaligned. The casts keep the shift by
  // 24 out of the sign bit.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void PutLong(uint8_t* p, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// The catalogue, indexed by id; ids not named stay empty.
struct Entry {
  int id;
  FieldInfo info;
};
// The first number of each entry picks the name in kGroupNames. The id is stored in records as a
// single byte and is tested by ranges throughout the code below, so an existing id must keep its
// number and a new one must not exceed 255.
constexpr Entry kEntries[] = {
    {1, {0, 0, 0, "heutiges Datum"}},
    {2, {0, 2, 0, "heutiges Datum + ?? Tage"}},
    {3, {0, 0, 0, "Währung"}},
    {10, {1, 0, 0, "Name1"}},
    {11, {1, 0, 0, "Name2"}},
    {12, {1, 0, 0, "Straße"}},
    {13, {1, 0, 0, "Postleitzahl"}},
    {14, {1, 0, 0, "Ort"}},
    {15, {1, 0, 0, "Telefon-Nummer"}},
    {16, {1, 0, 0, "Fax-Nummer"}},
    {17, {1, 0, 0, "Anschrift (1-zeilig)"}},
    {20, {2, 0, 0, "Kunden-Nummer"}},
    {21, {2, 1, 0, "Firma/Titel"}},
    {22, {2, 1, 0, "Name1"}},
    {23, {2, 1, 0, "Name2"}},
    {24, {2, 1, 0, "Herr/Frau"}},
    {25, {2, 0, 0, "Herrn/Frau"}},
    {26, {2, 0, 0, "-er/-e"}},
    {27, {2, 1, 0, "Ansprechpartner"}},
    {28, {2, 1, 0, "Straße"}},
    {29, {2, 1, 0, "Postleitzahl"}},
    {30, {2, 1, 0, "Ort"}},
    {31, {2, 1, 0, "Telefon-Nummer"}},
    {32, {2, 1, 0, "Fax-Nummer"}},
    {33, {2, 1, 0, "Funk-Tel./privat"}},
    {34, {2, 1, 0, "Zusatz 1"}},
    {35, {2, 1, 0, "Zusatz 2"}},
    {36, {2, 1, 0, "Zusatz 3"}},
    {37, {2, 1, 0, "Zusatz 4"}},
    {38, {2, 1, 0, "Bank"}},
    {39, {2, 1, 0, "Konto-Nummer"}},
    {40, {2, 1, 0, "Bankleitzahl"}},
    {50, {3, 0, 0, "Rechnungsbetrag"}},
    {51, {3, 0, 0, ""}},  // "Umsatzsteuer_Text" + "betrag"
    {52, {3, 1, 16, "fällig zum"}},
    {53, {3, 1, 64, "Skonto ??%"}},
    {54, {3, 0, 0, "Skontobetrag"}},
    {55, {3, 1, 16, "Skonto bis zum"}},
    {56, {3, 0, 0, "Betrag minus Skonto"}},
    {57, {3, 1, 32, "Einbehalt"}},
    {58, {3, 1, 16, "Einbehalt bis zum"}},
    {59, {3, 0, 0, "Erstellungsdatum"}},
    {60, {4, 1, 0, "Rechnungs-Nr"}},
    {61, {4, 1, 16, "Rech.-Datum"}},
    {62, {4, 1, 16, "fällig zum"}},
    {63, {4, 1, 0, "Rech.-Betrag"}},
    {64, {4, 1, 16, "Buchungen bis zum"}},
    {65, {4, 1, 0, "Mahngebühr"}},
    {66, {4, 1, 0, "Verzugszins %"}},
    {67, {4, 1, 0, "Verzugszinsen"}},
    {68, {4, 1, 0, "Gesamtbetrag"}},
    {70, {5, 0, 0, "Vertrags-Nr"}},
    {71, {5, 1, 0, "Vertrags-Art"}},
    {72, {5, 1, 0, "Zyklus"}},
    {73, {3, 0, 0, "Serien-Nummer"}},
    {74, {3, 0, 0, "frei"}},
    {75, {3, 2, 0, "fällig zum (Datum + ?? Tage)"}},
    {76, {3, 2, 0, "Skonto bis (Datum + ?? Tage)"}},
    {77, {3, 2, 0, "Einbehalt bis (Datum + ?? Tage)"}},
    {78, {3, 2, 0, "Dokumentdatum + ?? Tage"}},
    {79, {3, 0, 0, "Brutto minus Einbehalt"}},
    {86, {3, 1, 64, "Einbehalt ??%"}},
    {87, {3, 2, 0, "?? Tage bis fällig"}},
    {88, {3, 2, 0, "?? Tage Skonto"}},
    {89, {3, 2, 0, "?? Tage Einbehalt"}},
    {90, {0, 0, 0, "alt.Währung"}},
    {91, {3, 0, 0, "alt. Rechnungsbetrag"}},
    {92, {3, 0, 0, ""}},  // "alt. " + "Umsatzsteuer_Text" + "betrag"
    {93, {3, 1, 32, "Nettobetrag-Einbehalt"}},
    {94, {3, 0, 0, ""}},  // "Umsatzsteuer_Text" + "betrag auf Einbehalt"
    {95, {3, 0, 0, "Kupfer-Gesamtgewicht"}},
    {96, {3, 0, 0, "Kupfer-Notierung"}},
    {97, {3, 0, 0, "Kupfer-Gesamtpreis"}},
    {98, {5, 1, 16, "Termin-Absprache"}},
    {99, {5, 1, 16, "Termin"}},
    {100, {5, 1, 0, "Anlage Serien-Nr"}},
    {101, {5, 0, 0, "Anlage Bezeichnung"}},
    {102, {5, 1, 16, "Anlage Herst.-Datum"}},
    {103, {5, 1, 0, "Anlage Standort"}},
    {104, {5, 0, 0, "Anlage Beschreibung"}},
    {105, {4, 1, 0, "Rechnungs-Betreff"}},
};

constexpr const char* kGroupNames[] = {"System", "Anwender", "Empfänger", "Floskel",
                                       "Mahnung", "Vertrag", "Position", "Text"};

const Entry* Find(int id) {
  // The ids have gaps, so the list is searched, not indexed. The pointer refers to the constant
  // table and stays valid.
  for (const auto& e : kEntries)
    if (e.id == id) return &e;
  return nullptr;
}

std::string UstText() {
  // The options exist only while the phrase form shows; without them the
  // key's default applies.
  if (FieldsOptions && !FieldsOptions->Umsatzsteuer_Text.empty()) return FieldsOptions->Umsatzsteuer_Text;
  return "Umsatzsteuer";
}

std::string Braced(std::string_view s) { return "{" + std::string(s) + "}"; }

std::string UpperAscii(std::string s) { return charset::Utf8Upper(s); }

// A parameter written with "%f" ("2,00"; a point is read as well).
bool ParseValue(std::string_view text, double& v) {
  std::string p(text);
  // from_chars knows just the point as decimal sign, whatever the locale.
  std::replace(p.begin(), p.end(), ',', '.');
  std::size_t b = p.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  // from_chars does not skip blanks itself, hence the start at b. Text after the number is not
  // looked at, so "2,5 %" reads as 2.5. It also accepts "inf" and "nan", which the finite test
  // turns away.
  auto res = std::from_chars(p.data() + b, p.data() + p.size(), v);
  return res.ec == std::errc() && std::isfinite(v);
}

// The argument is made from a view, so the string has to outlive the SendTx call; callers keep it
// in a local variable.
tx::TxArg Ansi(const std::string& ansi) { return std::string_view(ansi); }

}  // namespace

// ---- the record

TxFieldRecord TxFieldRecord::Decode(std::span<const uint8_t, kFieldRecordSize> b) {
  // Layout of a record: end at bytes 7 to 10, parameter length at 11, parameter from 12, start at
  // 60 to 63, type at 64. Encode must use the same offsets.
  TxFieldRecord r;
  r.end = GetLong(b.data() + 7);
  // The length byte comes from stored data, so it is capped to keep the read within the
  // parameter's room.
  std::size_t n = std::min<std::size_t>(b[11], kFieldParamMax);
  r.parameter = charset::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(b.data() + 12), n));
  r.start = GetLong(b.data() + 60);
  r.type = b[64];
  return r;
}

void TxFieldRecord::Encode(std::span<uint8_t, kFieldRecordSize> out) const {
  // Clearing first gives the bytes that no member covers a fixed value. Decode does not keep bytes
  // 0 to 6, so they are zero after loading and saving.
  std::fill(out.begin(), out.end(), uint8_t{0});
  PutLong(out.data() + 7, end);
  std::string ansi = charset::Utf8ToAnsi(parameter);
  // Cut after the conversion, since both the room and the length byte count ANSI bytes.
  if (ansi.size() > kFieldParamMax) ansi.resize(kFieldParamMax);
  out[11] = static_cast<uint8_t>(ansi.size());
  std::memcpy(out.data() + 12, ansi.data(), ansi.size());
  PutLong(out.data() + 60, start);
  out[64] = type;
}

// ---- catalogue and names

FieldInfo FieldCatalogue(int id) {
  const Entry* e = Find(id);
  // ComputeFieldText reads name[0] of this result even for an unknown id, so the default FieldInfo
  // needs an empty name, not a null one.
  return e ? e->info : FieldInfo{};
}

std::string FieldName(int id) {
  // Three names contain the configurable tax wording and are built on each call, as their
  // catalogue entries are empty. With the default wording, 94 becomes "Umsatzsteuerbetrag auf
  // Einbehalt". Unknown ids give an empty string.
  switch (id) {
    case 51:
      return UstText() + "betrag";
    case 92:
      return "alt. " + UstText() + "betrag";
    case 94:
      return UstText() + "betrag auf Einbehalt";
    default: {
      const Entry* e = Find(id);
      return e ? e->info.name : "";
    }
  }
}

std::string FieldNameWithParameter(int id, std::string_view parameter) {
  std::string name = FieldName(id);
  if (id == 74) return std::string(parameter);
  bool withParam = id == 53 || (id >= 75 && id <= 78) || (id >= 86 && id <= 89);
  if (!withParam || parameter.empty()) return name;
  std::size_t q = name.find("??");
  if (q == std::string::npos) return name;
  std::string insert(parameter);
  if (id == 53) {
    double v = 0;
    if (ParseValue(parameter, v) && v == 0) insert.clear();
  }
  return name.replace(q, 2, insert);
}

std::string FieldGroupName(int id) {
  const Entry* e = Find(id);
  return e ? kGroupNames[e->info.group] : "";
}

std::string FieldValueText(double value) {
  if (!std::isfinite(value)) value = 0;
  // Independent of the process locale (the toolkit may have set one).
  char buf[400];
  // The buffer cannot overflow: the largest double has 309 digits before the point, which with
  // sign, point and two decimals makes 313 characters.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  std::string s(buf, res.ptr);
  // Writes the form ParseValue reads back, so 2.5 is stored as "2,50".
  std::replace(s.begin(), s.end(), '.', ',');
  if (s.size() > kFieldParamMax) s.resize(kFieldParamMax);
  return s;
}

// ---- TTXFields

TTXFields::TTXFields(HWND textWindow) : textWindow_(textWindow) {}
TTXFields::~TTXFields() = default;

void TTXFields::Load(std::string_view bytes) {
  records_.clear();
  // Just whole records count; leftover bytes at the end are ignored. Record i belongs to id i + 1,
  // so empty records in between must be kept, or later fields would get wrong ids.
  std::size_t n = std::min<std::size_t>(bytes.size() / kFieldRecordSize, kMaxFields);
  records_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::span<const uint8_t, kFieldRecordSize> rec(reinterpret_cast<const uint8_t*>(bytes.data()) + i * kFieldRecordSize,
                                                   kFieldRecordSize);
    records_.push_back(TxFieldRecord::Decode(rec));
  }
}

void TTXFields::Free() { records_.clear(); }

std::string TTXFields::Data() const {
  // Encode writes at fixed offsets into this buffer, so DataSize() has to cover each record, gaps
  // included.
  std::string out(DataSize(), '\0');
  for (std::size_t i = 0; i < records_.size(); ++i)
    records_[i].Encode(std::span<uint8_t, kFieldRecordSize>(reinterpret_cast<uint8_t*>(out.data()) + i * kFieldRecordSize,
                                                            kFieldRecordSize));
  return out;
}

bool TTXFields::IsField(int id) const {
  // The range is tested first, because the index is valid just for ids from 1 to the array size.
  return id >= 1 && id <= static_cast<int>(records_.size()) && records_[id - 1].type != 0;
}

std::optional<TxFieldRecord> TTXFields::Record(int id) const {
  // A gap inside the array is returned as a record of type 0; nullopt means the id lies outside
  // the array.
  if (id < 1 || id > static_cast<int>(records_.size())) return std::nullopt;
  return records_[id - 1];
}

bool TTXFields::StoreField(const TxFieldRecord* record, int id) {
  if (id < 1 || id > kMaxFields) return false;
  // Ids need not arrive in order. Storing id 5 in an array of two creates empty records for 3 and
  // 4.
  if (static_cast<int>(records_.size()) < id) records_.resize(id);
  records_[id - 1] = record ? *record : TxFieldRecord{};
  // What the array will write: the parameter as it fits its field.
  TxFieldRecord& r = records_[id - 1];
  // Measured in ANSI because an umlaut takes two bytes in UTF-8. Cutting here makes the record in
  // memory equal to what a later Load would return.
  std::string ansi = charset::Utf8ToAnsi(r.parameter);
  if (ansi.size() > kFieldParamMax) r.parameter = charset::AnsiToUtf8(ansi.substr(0, kFieldParamMax));
  return true;
}

// A field in the middle is just emptied, so that the ids after it stay the same. Clearing the last
// one also drops the gaps before it: with types 5, 0, 7, clearing id 3 leaves one record.
// References to removed records become invalid.
void TTXFields::ClearField(int id) {
  if (!IsField(id)) return;
  records_[id - 1] = TxFieldRecord{};
  if (id == static_cast<int>(records_.size()))
    while (!records_.empty() && records_.back().type == 0) records_.pop_back();
}

int32_t TTXFields::FieldColor() const { return FieldsOptions ? FieldsOptions->FeldFarbe : kDefaultFieldColor; }

void TTXFields::ReadPosition(int id, TxFieldRecord& record) const {
  tx::TxSelection pos;
  // A reply of 0 counts as failure, and the position falls back to its defaults.
  if (tx::SendTx(textWindow_, tx::TX_FIELDPOSITION, static_cast<WPARAM>(id), 0, &pos) == 0) pos = {};
  record.start = pos.start;
  record.end = pos.end;
}

// Inserts a new field at the caret and returns its id, or 0 when none was stored. The caller fills
// in type and parameter; start and end are written into the record here.
int TTXFields::InsertField(TxFieldRecord& record) {
  HWND w = FindCaretPart();
  tx::SendTx(w, tx::TX_INSERTTEXT, 0, 0, std::string_view());
  // The current format is fetched before it is changed, because both the failure path and the
  // normal end have to give it back.
  tx::TxCharAttr saved;
  tx::SendTx(w, tx::TX_GETCHARATTR, 1, 0, &saved);
  tx::TxCharAttr colour = saved;
  // The mask passes on the three colour bytes and drops the top one.
  colour.background = static_cast<uint32_t>(FieldColor()) & 0xFFFFFF;
  colour.hasBackground = true;
  tx::SendTx(w, tx::TX_SETCHARATTR, 8, 0, &colour);
  std::string text = charset::Utf8ToAnsi(ComputeFieldText(record.type, record.parameter));
  LRESULT id = tx::SendTx(w, tx::TX_FIELDINSERT, 3, 0, Ansi(text));
  if (id < 1 || id > kMaxFields) {
    // No field came to be (or one this array cannot hold): give the
    // insertion format back and store nothing.
    if (id > kMaxFields) tx::SendTx(w, tx::TX_FIELDDELETE, static_cast<WPARAM>(id), 1);
    tx::SendTx(w, tx::TX_SETCHARATTR, 16, 0, &saved);
    return 0;
  }
  ReadPosition(static_cast<int>(id), record);
  // Order matters here: the caret leaves the field, the saved format returns, and then the blank
  // (character 32) is typed. Typed earlier, the blank would take on the field's background colour.
  SetCaretToPosition(record.end);
  tx::SendTx(w, tx::TX_SETCHARATTR, 16, 0, &saved);
  tx::SendTx(w, tx::WM_CHAR_, 32, 1);
  StoreField(&record, static_cast<int>(id));
  return static_cast<int>(id);
}

// Shared by the update and the name display. The upper end is limited to the array, but from must
// be at least 1, as it is used as an index without a test.
void TTXFields::SetFieldTexts(int from, int to, bool names) {
  // Returns before the batch is opened, so that each opening call has its closing one below.
  if (records_.empty()) return;
  tx::SendTx(textWindow_, tx::TX_FIELDBATCH, 0, 0);
  for (int id = from; id <= to && id <= static_cast<int>(records_.size()); ++id) {
    TxFieldRecord& r = records_[id - 1];
    if (r.type == 0) {
      r.start = r.end = 0;
      continue;
    }
    // Types 101 and 104 keep the text they have in the window on a normal update and just get
    // their position read again. Showing names overwrites them like the others.
    if (names || (r.type != 101 && r.type != 104)) {
      std::string t = names ? Braced(FieldNameWithParameter(r.type, r.parameter)) : ComputeFieldText(r.type, r.parameter);
      std::string ansi = charset::Utf8ToAnsi(t);
      tx::SendTx(textWindow_, tx::TX_FIELDSETTEXT, static_cast<WPARAM>(id), 0, Ansi(ansi));
    }
    // Read after the new text is in, as its length moves the end of the field.
    ReadPosition(id, r);
  }
  tx::SendTx(textWindow_, tx::TX_FIELDBATCH, 1, 0);
}

void TTXFields::UpdateAllFields() { SetFieldTexts(1, Count(), false); }
void TTXFields::UpdateField(int id) {
  // Ids below 1 are stopped here because SetFieldTexts does not test its lower end.
  if (id >= 1) SetFieldTexts(id, id, false);
}
void TTXFields::ShowFieldNames() { SetFieldTexts(1, Count(), true); }

// Gives each field the field colour by selecting it through EditField without a dialog and
// formatting the selection. This changes the user's selection, which is reset at the end.
void TTXFields::MarkAllFields() {
  HWND last = 0;
  for (int id = 1; id <= static_cast<int>(records_.size()); ++id) {
    if (records_[id - 1].type == 0) continue;
    bool changed = false;
    HWND w = EditField(id, false, changed);
    // Each linked window has its own selection, so the previous one is reset when the next field
    // starts in another window.
    if (last && last != w) tx::SendTx(last, tx::TX_SETSEL, 0, 0);
    tx::TxCharAttr colour;
    // The current attributes are read first so that just the background is replaced.
    tx::SendTx(w, tx::TX_GETCHARATTR, 1, 0, &colour);
    colour.background = static_cast<uint32_t>(FieldColor()) & 0xFFFFFF;
    colour.hasBackground = true;
    tx::SendTx(w, tx::TX_SETCHARATTR, 8, 0, &colour);
    tx::SendTx(w, tx::TX_FIELDSETATTR, static_cast<WPARAM>(id), 3);
    last = w;
  }
  if (last) tx::SendTx(last, tx::TX_SETSEL, 0, 0);
}

// Width in ANSI bytes, and at the same time the test for an editable address field: 0 means not
// editable. It must have an entry for each id that SetAddressText handles, otherwise the text
// would be cut to nothing.
int TTXFields::AddressFieldWidth(int id) {
  switch (id) {
    case 21: case 22: case 23: case 28: case 30: return 40;
    case 24: return 4;
    case 27: case 34: case 35: case 36: case 37: return 30;
    case 29: return 9;
    case 31: case 32: case 33: return 20;
    case 38: return 27;
    case 39: return 10;
    case 40: return 8;
    default: return 0;
  }
}

bool TTXFields::FieldHasParams(int id, bool haveAddress) {
  FieldInfo fi = FieldCatalogue(id);
  if (fi.group == 2 && !haveAddress) return false;
  if (fi.group == 4 || fi.group == 5) return false;
  // Type 53 falls between the two ranges on purpose of the conditions: its percentage can be
  // edited, while its neighbours 52 and 54 have nothing to enter.
  if ((id >= 50 && id <= 52) || (id >= 54 && id <= 59) || id == 79 || id == 93) return false;
  return true;
}

std::string TTXFields::AddressText(int id) const {
  // Adresse takes precedence when both are set. Writing goes to EditableAdresse alone, see
  // SetAddressText.
  const kelvo::TAdressUebernahme* a = Adresse ? Adresse : EditableAdresse;
  if (!a) return {};
  switch (id) {
    case 20: return a->KU_NR;
    case 21: return a->FA_TITEL;
    case 22: return a->NAME;
    case 23: return a->NAME2;
    case 24: return a->HERRFRAU;
    case 27: return a->ANSPRECH;
    case 28: return a->STRASSE;
    case 29: return a->PLZ;
    case 30: return a->ORT;
    case 31: return a->TEL;
    case 32: return a->FAX;
    case 33: return a->FUNK_PRIV;
    case 34: return a->ZUSATZ_1;
    case 35: return a->ZUSATZ_2;
    case 36: return a->ZUSATZ_3;
    case 37: return a->ZUSATZ_4;
    case 38: return a->BANK;
    case 39: return a->KONTO;
    case 40: return a->BLZ;
    default: return {};
  }
}

void TTXFields::SetAddressText(int id, const std::string& text) {
  kelvo::TAdressUebernahme* a = EditableAdresse;
  if (!a) return;
  std::string* f = nullptr;
  switch (id) {
    case 21: f = &a->FA_TITEL; break;
    case 22: f = &a->NAME; break;
    case 23: f = &a->NAME2; break;
    case 24: f = &a->HERRFRAU; break;
    case 27: f = &a->ANSPRECH; break;
    case 28: f = &a->STRASSE; break;
    case 29: f = &a->PLZ; break;
    case 30: f = &a->ORT; break;
    case 31: f = &a->TEL; break;
    case 32: f = &a->FAX; break;
    case 33: f = &a->FUNK_PRIV; break;
    case 34: f = &a->ZUSATZ_1; break;
    case 35: f = &a->ZUSATZ_2; break;
    case 36: f = &a->ZUSATZ_3; break;
    case 37: f = &a->ZUSATZ_4; break;
    case 38: f = &a->BANK; break;
    case 39: f = &a->KONTO; break;
    case 40: f = &a->BLZ; break;
    // Ids such as 20, 25 and 26 have no writable member and leave here, before the width of 0
    // could matter.
    default: return;
  }
  // Cut to the field's width in the hand-over record (ANSI bytes).
  std::string ansi = charset::Utf8ToAnsi(text);
  std::size_t width = static_cast<std::size_t>(AddressFieldWidth(id));
  // Type 24 has four bytes, so "Familie" would be stored as "Fami".
  if (ansi.size() > width) ansi.resize(width);
  *f = charset::AnsiToUtf8(ansi);
}

// Works out what a field shows. The branches run from special types to whole groups, so 51, 73 and
// 74 must be tested before the branch for group 3, which would otherwise take them.
std::string TTXFields::ComputeFieldText(int type, std::string_view parameter) const {
  std::string r = " ";
  FieldInfo fi = FieldCatalogue(type);
  if (type == 1) {
    r = rtl::DateToStr(rtl::Date());
  } else if (type == 2) {
    int days = 0;
    // A parameter that is no whole number counts as 0 days, which gives today's date.
    if (!rtl::TryStrToInt(std::string(parameter), days)) days = 0;
    r = rtl::DateToStr(rtl::Date() + days);
  } else if (type == 3 || type == 90) {
    std::string own, other;
    if (FieldsOptions) {
      // With "DM" as Landeswaehrung and MainIsEURO set, type 3 shows "EUR" and type 90 "DM"; with
      // it off they change places.
      std::string land = FieldsOptions->Landeswaehrung;
      own = FieldsOptions->MainIsEURO ? "EUR" : land;
      other = FieldsOptions->MainIsEURO ? land : "EUR";
    } else {
      own = rtl::FormatSettings().CurrencyString;
      other = UpperAscii(own) == "EUR" ? "DM" : "EUR";
    }
    r = type == 3 ? own : other;
  } else if (type >= 10 && type <= 17) {
    // Indexed by type - 10, so the keys must stay in id order: 13 reads "PLZ", 17
    // "Firmenanschrift".
    static constexpr const char* kKeys[] = {"Name1", "Name2", "Strasse", "PLZ", "Ort", "Tel", "Fax", "Firmenanschrift"};
    if (FieldsMainIni)
      r = FieldsMainIni->ReadString("Konstanten", kKeys[type - 10], "----");
    else
      r = Braced(FieldName(type));
  } else if (type >= 20 && type <= 40) {
    const kelvo::TAdressUebernahme* a = Adresse ? Adresse : EditableAdresse;
    if (!a) {
      r = Braced(FieldName(type));
    } else {
      std::string hf = UpperAscii(a->HERRFRAU);
      switch (type) {
        case 24:
          // The general salutation needs both members empty. With just a contact person set, the
          // empty text becomes a blank at the end.
          r = (a->HERRFRAU.empty() && a->ANSPRECH.empty()) ? "Damen und Herren" : a->HERRFRAU;
          break;
        case 25:
          // Turns "Herr" into "Herrn" and leaves other salutations as they are; the comparison
          // ignores case.
          r = a->HERRFRAU + (hf == "HERR" ? "n" : "");
          break;
        case 26:
          // "Herr" gives "er" and "Frau" gives "e". A salutation such as "Firma" matches neither
          // test and ends as a blank.
          r = hf == "HERR" ? "er" : "";
          // A substring test as the suite's other programs make it: any
          // part of "FAM.;FRAU" (also "" and "M") counts.
          if ((a->HERRFRAU.empty() && a->ANSPRECH.empty()) || std::string("FAM.;FRAU").find(hf) != std::string::npos)
            r = "e";
          break;
        default:
          r = AddressText(type);
      }
    }
  } else if (type == 73) {
    r = Braced(FieldName(type));
  } else if (type == 74) {
    r = Braced(parameter);
  } else if (type == 51) {
    r = "{" + UstText() + "betrag}";
  } else if (!fi.name[0] && type != 92 && type != 94) {
    // Unknown types have no catalogue name and show a blank. 92 and 94 have none either, but
    // FieldName builds theirs, so they are let through to the group 3 branch.
    r = " ";
  } else if (fi.group == 3) {
    r = Braced(FieldNameWithParameter(type, parameter));
  } else if (fi.group == 4 || fi.group == 5) {
    r = Braced(FieldName(type));
  }
  // Must come last: an empty address member or ini value would otherwise leave the field without
  // any character in the text.
  if (r.empty()) r = " ";
  return r;
}

void TTXFields::GetFieldStatusText(std::string& text, int id) const {
  text = "Datenfeld";
  if (IsField(id)) {
    const TxFieldRecord& r = records_[id - 1];
    // Type 22 reads "Datenfeld: Empfänger - Name1".
    text += ": " + FieldGroupName(r.type) + " - " + FieldNameWithParameter(r.type, r.parameter);
  }
  // Holding Shift adds details such as "   ID: 3/7  Pos: 12 - 20".
  if (win16::IsKeyDown(win16::GetKeyState(win16::VK_SHIFT))) {
    tx::TxSelection pos;
    if (IsField(id)) pos = {records_[id - 1].start, records_[id - 1].end};
    text += "   ID: " + std::to_string(id) + "/" + std::to_string(Count()) + "  Pos: " + std::to_string(pos.start) +
            " - " + std::to_string(pos.end);
  }
  if (text.size() > 255) text.resize(255);
}

// ---- text-window routines

HWND TTXFields::FindCaretPart() const {
  HWND next = static_cast<HWND>(tx::SendTx(textWindow_, tx::TX_LINKEDWINDOW, 3, 0));
  // Without a linked window there is just one place the caret can be.
  if (!next) return textWindow_;
  HWND s1 = static_cast<HWND>(tx::SendTx(textWindow_, tx::TX_LINKEDWINDOW, 5, 0));
  HWND s2 = static_cast<HWND>(tx::SendTx(next, tx::TX_LINKEDWINDOW, 5, 0));
  // Both windows are asked for the one where the selection starts, and the answer is used when
  // they agree. A selection whose end lies before its start sends the search to the window holding
  // the other end.
  if (s1 && s1 == s2) {
    tx::TxSelection sel;
    tx::SendTx(s1, tx::TX_GETSEL, 0, 0, &sel);
    if (sel.end < sel.start) return static_cast<HWND>(tx::SendTx(textWindow_, tx::TX_LINKEDWINDOW, 6, 0));
    return s1;
  }
  HWND w = textWindow_;
  int32_t start = static_cast<int32_t>(tx::SendTx(w, tx::TX_LINKEDWINDOW, 13, 0));
  // Fallback: walk along the chain to the first window whose selection starts before its text
  // ends. The counter keeps a circular chain from looping forever.
  for (int guard = 0; guard < 10000; ++guard) {
    tx::TxSelection sel;
    tx::SendTx(w, tx::TX_GETSEL, 0, 0, &sel);
    int32_t len = static_cast<int32_t>(tx::SendTx(w, tx::TX_GETTEXTLENGTH, 0, 0));
    if (sel.start < len) return w;
    HWND n = static_cast<HWND>(tx::SendTx(w, tx::TX_LINKEDWINDOW, 3, 0));
    if (!n) return w;
    int32_t nstart = static_cast<int32_t>(tx::SendTx(n, tx::TX_LINKEDWINDOW, 13, 0));
    if (nstart == start + len) return w;
    w = n;
    start = nstart;
  }
  return w;
}

// Converts a position counted over the whole text into one local to a linked window. With windows
// starting at 0 (length 100) and 101, position 120 lands in the second one at 19.
void TTXFields::SetCaretToPosition(int32_t p) {
  HWND w = textWindow_;
  int32_t start = static_cast<int32_t>(tx::SendTx(w, tx::TX_LINKEDWINDOW, 13, 0));
  for (int guard = 0; guard < 10000; ++guard) {
    HWND n = static_cast<HWND>(tx::SendTx(w, tx::TX_LINKEDWINDOW, 3, 0));
    if (!n) break;
    int32_t len = static_cast<int32_t>(tx::SendTx(w, tx::TX_GETTEXTLENGTH, 0, 0));
    if (p < start + len) break;
    int32_t nstart = static_cast<int32_t>(tx::SendTx(n, tx::TX_LINKEDWINDOW, 13, 0));
    if (nstart == start + len) break;
    w = n;
    start = nstart;
  }
  tx::TxSelection sel{p - start, p - start};
  tx::SendTx(w, tx::TX_SETSEL, 1, 0, &sel);
}

// Leaves a bare caret at the later end of the selection, across linked windows if necessary.
void TTXFields::CollapseSelection() {
  HWND endWindow = static_cast<HWND>(tx::SendTx(textWindow_, tx::TX_LINKEDWINDOW, 6, 0));
  if (!endWindow) endWindow = textWindow_;
  tx::TxSelection sel;
  tx::SendTx(endWindow, tx::TX_GETSEL, 0, 0, &sel);
  // A selection made backwards has its end before its start: 20 to 12 puts the caret at 20.
  int32_t later = std::max(sel.start, sel.end);
  tx::TxSelection c{later, later};
  tx::SendTx(endWindow, tx::TX_SETSEL, 1, 0, &c);
  HWND startWindow = static_cast<HWND>(tx::SendTx(textWindow_, tx::TX_LINKEDWINDOW, 5, 0));
  HWND w = endWindow;
  for (int guard = 0; w && w != startWindow && guard < 10000; ++guard) {
    w = static_cast<HWND>(tx::SendTx(w, tx::TX_LINKEDWINDOW, 4, 0));
    if (!w) break;
    // Windows between the end and the start of the selection, including the start window, get an
    // empty selection behind their text, so that no part stays marked there.
    tx::TxSelection far{INT32_MAX, INT32_MAX};
    tx::SendTx(w, tx::TX_SETSEL, 1, 0, &far);
  }
}

// Selects the field and, when asked, lets the user edit or delete it. Returns the window in which
// the field starts; changed is set when the dialog ended with 1 or 6.
HWND TTXFields::EditField(int id, bool showDialog, bool& changed) {
  changed = false;
  tx::TxSelection pos;
  tx::SendTx(textWindow_, tx::TX_FIELDPOSITION, static_cast<WPARAM>(id), 0, &pos);
  // The control counts a field's first character from 1, a selection from 0: a field at 5 to 8 is
  // selected as 4 to 8.
  int32_t start = pos.start - 1, end = pos.end;
  HWND sw = static_cast<HWND>(tx::SendTx(textWindow_, tx::TX_LINKEDWINDOW, 12, start));
  HWND ew = static_cast<HWND>(tx::SendTx(textWindow_, tx::TX_LINKEDWINDOW, 12, end));
  if (!sw) sw = textWindow_;
  if (!ew) ew = sw;
  int32_t s0 = static_cast<int32_t>(tx::SendTx(sw, tx::TX_LINKEDWINDOW, 13, 0));
  if (sw == ew) {
    tx::TxSelection sel{start - s0, end - s0};
    tx::SendTx(sw, tx::TX_SETSEL, 1, 0, &sel);
  } else {
    // The field spans several windows: the first is selected from the field's start to its end of
    // text (-1), those in between completely, and the last from 0 to the field's end.
    tx::TxSelection first{start - s0, -1};
    tx::SendTx(sw, tx::TX_SETSEL, 1, 0, &first);
    HWND w = sw;
    for (int guard = 0; guard < 10000; ++guard) {
      w = static_cast<HWND>(tx::SendTx(w, tx::TX_LINKEDWINDOW, 3, 0));
      if (!w || w == ew) break;
      tx::TxSelection all{0, -1};
      tx::SendTx(w, tx::TX_SETSEL, 1, 0, &all);
    }
    int32_t e0 = static_cast<int32_t>(tx::SendTx(ew, tx::TX_LINKEDWINDOW, 13, 0));
    tx::TxSelection last{0, end - e0};
    tx::SendTx(ew, tx::TX_SETSEL, 1, 0, &last);
  }
  // MarkAllFields and ProcessQueuedFields stop here and go on to work with the selection just
  // made.
  if (!showDialog || !IsField(id)) return sw;

  // The reference is used again after the dialog returns, so OptionDialog must not resize the
  // array.
  TxFieldRecord& rec = records_[id - 1];
  OptionRequest req;
  req.id = id;
  req.record = rec;
  req.hasParams = FieldHasParams(rec.type, Adresse || EditableAdresse);
  FieldInfo fi = FieldCatalogue(rec.type);
  if (req.hasParams) {
    // The dialog starts from the stored parameter; text that cannot be read counts as 0.
    if (fi.kind == kFieldDayOffset) {
      if (!rtl::TryStrToInt(rec.parameter, req.offset)) req.offset = 0;
    } else if (rec.type == 53 || rec.type == 86) {
      if (!ParseValue(rec.parameter, req.value)) req.value = 0;
    } else if (fi.kind == kFieldValue && AddressFieldWidth(rec.type) > 0) {
      req.text = AddressText(rec.type);
      req.maxTextLength = AddressFieldWidth(rec.type);
    }
  }
  // 1 applies the input and 6 deletes the field. Anything else, as well as having no dialog at
  // all, just collapses the selection.
  int result = OptionDialog ? OptionDialog(req) : 2;
  if (result == 6) {
    tx::SendTx(sw, tx::TX_FIELDDELETE, static_cast<WPARAM>(id), 1);
    // This may remove the record, so rec must not be touched afterwards. The parent is told after
    // that, so a handler that looks at the array already finds the field gone.
    ClearField(id);
    if (tx::TextControl* c = tx::FromHandle(sw); c && c->Parent()) {
      win16::SendMessage(c->Parent(), tx::WM_COMMAND_, static_cast<WPARAM>(id), tx::MakeLong(static_cast<uint16_t>(sw), 1828));
      win16::SendMessage(c->Parent(), tx::WM_COMMAND_, static_cast<WPARAM>(id), tx::MakeLong(static_cast<uint16_t>(sw), tx::TN_CHANGE));
    }
    changed = true;
  } else if (result == 1) {
    changed = true;
    if (fi.group == 2 && AddressFieldWidth(rec.type) > 0) {
      SetAddressText(rec.type, req.text);
      // The text is computed from the stored data, so the update has to follow the assignment; the
      // same goes for the branches below.
      UpdateField(id);
    } else if (rec.type == 53 || rec.type == 86) {
      rec.parameter = FieldValueText(req.value);
      UpdateField(id);
    } else if ((rec.type >= 75 && rec.type <= 77) || (rec.type >= 87 && rec.type <= 89)) {
      rec.parameter = std::to_string(req.offset);
      UpdateField(id);
    } else if (fi.kind == kFieldDayOffset) {
      rec.parameter = std::to_string(req.offset);
    }
  } else {
    CollapseSelection();
  }
  return sw;
}

void TTXFields::QueueField(int id) {
  queue_.push_back(id);
  // One message is enough for the whole queue, so it is posted just when the first id arrives. An
  // id being processed stays in the queue until it is finished, so one added meanwhile is picked
  // up by the running loop.
  if (queue_.size() != 1) return;
  // Handled once the paste has finished: the message is posted, never
  // processed inside the notification.
  if (tx::TextControl* c = tx::FromHandle(textWindow_); c && c->Parent())
    win16::PostMessage(c->Parent(), 5670, static_cast<WPARAM>(textWindow_), 0);
}

void TTXFields::ProcessQueuedFields(TFeldBereich area) {
  // A call that arrives while a question is still open returns at once; the outer loop empties the
  // queue.
  if (processing_) return;
  processing_ = true;
  // 32 and, at the end, 1024 are the bits TextModeWord sets for showSelNotActive on and off. The
  // marked field thus stays visible while a dialog is active.
  tx::SendTx(textWindow_, tx::TX_SETMODES, 32, 0);
  while (!queue_.empty()) {
    int id = queue_.front();
    tx::TxSelection pos;
    // Read before the question, because the position is still needed after the field itself has
    // been deleted.
    tx::SendTx(textWindow_, tx::TX_FIELDPOSITION, static_cast<WPARAM>(id), 0, &pos);
    bool ignored = false;
    EditField(id, false, ignored);
    // Cancelling the type selection asks the question again. The limit ends this after 1000 rounds
    // and leaves the field as it is.
    for (int round = 0; round < 1000; ++round) {
      // Without a question callback the pasted field is deleted.
      int answer = InsertQuestion ? InsertQuestion(id) : 7;
      if (answer == 7) {
        tx::SendTx(textWindow_, tx::TX_FIELDDELETE, static_cast<WPARAM>(id), 1);
        break;
      }
      if (answer == 6) {
        tx::SendTx(textWindow_, tx::TX_FIELDDELETE, static_cast<WPARAM>(id), 0);
        tx::SendTx(textWindow_, tx::TX_SETCHARATTR, 17, 0, &pos);
        CollapseSelection();
        break;
      }
      // A new type: preselect the one whose name stands in braces.
      std::string ansi;
      tx::SendTx(textWindow_, tx::TX_FIELDGETTEXT, static_cast<WPARAM>(id), 0, &ansi);
      std::string text = charset::AnsiToUtf8(ansi);
      int preselected = 0;
      if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        std::string inner = text.substr(1, text.size() - 2);
        for (int t = 0; t <= 255; ++t)
          if (FieldName(t) == inner && !inner.empty()) {
            preselected = t;
            break;
          }
      }
      TxFieldRecord rec;
      rec.type = static_cast<uint8_t>(preselected);
      // Type 0 marks an empty record, so it does not count as a selection.
      if (SelectField && SelectField(area, preselected, rec) && rec.type != 0) {
        CollapseSelection();
        tx::SendTx(textWindow_, tx::TX_FIELDSETATTR, static_cast<WPARAM>(id), 3);
        std::string t = charset::Utf8ToAnsi(ComputeFieldText(rec.type, rec.parameter));
        tx::SendTx(textWindow_, tx::TX_FIELDSETTEXT, static_cast<WPARAM>(id), 0, Ansi(t));
        // Needs the new text in place, and the caret in turn needs the end position read here.
        // StoreField comes last so that the record holds both.
        ReadPosition(id, rec);
        SetCaretToPosition(rec.end);
        StoreField(&rec, id);
        break;
      }
    }
    // Removed at the end, not when it is read, because QueueField takes a non-empty queue as a
    // sign that processing is already under way.
    queue_.pop_front();
  }
  tx::SendTx(textWindow_, tx::TX_SETMODES, 1024, 0);
  processing_ = false;
}

}  // namespace txt

/*
 * Turns rows of the document table into types, amounts, dates and a hand-over record. The ID
 * character together with the amount gives the type, which indexes kTypes for names, views and
 * replies. BuildDokumentUebernahme copies the fields of the current row that its scope allows;
 * MergePostCalculation can combine two such records, and AllocDokumentBlock writes one into global
 * memory. Money stays as stored until the ISEURO conversion, which is the last step both in the
 * builder and in the merge.
 */
#include "core/docregister/DocRegister.h"

#include <cmath>
#include <cstring>

#include "core/money/DokumentMoney.h"
#include "core/money/Money.h"
#include "core/options/KeIni.h"
#include "platform/dataset/Table.h"
#include "platform/suitelink/RequestNumbers.h"
#include <cstdio>
#include "platform/win16/GlobalMemory.h"

namespace kelvo::docreg {

namespace {

namespace msg = ::suitelink::msg;

// The index is the document type, so the order is fixed. The ID is not unique: types 3 and 5 share
// "3", and types 6 and 17 share "G". Going from ID to type therefore needs the amount as well
// (TypeOfRow) or a choice by the caller. The empty ID of the last entry makes IdOfType return its
// terminating zero.
constexpr DocTypeInfo kTypes[kDocTypeCount] = {
    {"0", "Projekt ", "Das ", 3, msg::Dokument0, "FormatProjektNr", "OPENPRJ"},
    {"1", "Angebot ", "Das ", 8, msg::Dokument1, "FormatAngebotNr", "OPENANG"},
    {"2", "Auftragsbestätigung ", "Die ", 13, msg::Dokument2, "FormatAuftBestNr", "OPENBST"},
    {"3", "Rechnung ", "Die ", 18, msg::Dokument3, "FormatRechnungNr", "OPENRNG"},
    {"4", "Bestellung ", "Die ", 23, msg::Dokument4, "FormatBestellungNr", "OPENBNG"},
    {"3", "Gutschrift ", "Die ", 18, msg::Dokument3, "FormatRechnungNr", "OPENGUT"},
    {"G", "Text ", "Der ", 48, msg::TextDok2, "FormatTextNr", "OPENTXT"},
    {"6", "Nachkalkulation ", "Die ", 43, msg::Nachkalk, "FormatNachkalkNr", "OPENNAK"},
    {"7", "Lieferschein ", "Der ", 0, 0, "", "LLIEF"},
    {"8", "Kurzliste ", "Die ", 0, 0, "", "LKURZ"},
    {"9", "Arbeitszeitliste ", "Die ", 0, 0, "", "LZEIT"},
    {"A", "Summenliste ", "Die ", 0, 0, "", "LSUM"},
    {"B", "Materialliste ", "Die ", 0, 0, "", "LMAT"},
    {"C", "Leistungsverzeichnis ", "Das ", 0, 0, "", "LLEIST"},
    {"D", "Material-, Lohnnachwe", "Der ", 0, 0, "", "LMLNACH"},
    {"E", "Liste ohne Aufmaße", "Die ", 0, 0, "", "LNOAUF"},
    {"F", "Mahnung ", "Die ", 0, 0, "", "LMAHNUNG"},
    {"G", "Textdokument ", "Das ", 0, 0, "", "OPENTXT"},
    {"", "Dokument ", "Das ", 0, 0, "", "OPENDOK"},
};

constexpr const char* kMahnst[] = {"Zahlungserinn.", "1. Mahnung", "2. Mahnung", "3. Mahnung", "Gerichtstermin"};

// A null date becomes 0, the value that the date functions below treat as no date.
rtl::TDateTime DateOf(const db::TTable& t, const char* field) {
  const db::TField& f = t.FieldByName(field);
  return f.IsNull() ? 0 : f.AsDateTime();
}

}  // namespace

const DocTypeInfo& DocType(int t) { return kTypes[t]; }

char IdOfType(int t) { return (t >= 0 && t < kDocTypeCount) ? kTypes[t].Id[0] : '\0'; }

int TypeOfId(char id) {
  // Lower-case letters are accepted: "g" gives 6 just as "G" does.
  if (id >= 'a' && id <= 'z') id = static_cast<char>(id - 'a' + 'A');
  if (id >= '0' && id <= '5') return id - '0';
  if (id == 'G') return 6;
  // Type 6 belongs to "G", so the IDs from "6" on lie one above their digit: "6" gives 7, "9"
  // gives 10, "A" gives 11 and "F" gives 16. "G" has to be tested apart, since it would otherwise
  // break this run.
  if (id >= '6' && id <= '9') return 7 + (id - '6');
  if (id >= 'A' && id <= 'F') return 11 + (id - 'A');
  return -1;
}

bool IsCreditNote(char id, double betrag, CreditRule rule) {
  if (id != '3') return false;
  // The two rules differ just below zero: an amount of -0.0005 is still an invoice under Forms but
  // a credit note under ProjectWindow.
  return rule == CreditRule::Forms ? betrag < -kTolerance : betrag < 0;
}

int TypeOfRow(char id, double betrag, CreditRule rule) {
  return IsCreditNote(id, betrag, rule) ? 5 : TypeOfId(id);
}

int ViewTabCount(int viewBase) { return viewBase == kTypes[6].ViewBase ? 4 : 5; }

int ViewOrder(int viewBase, int tab) {
  // With base 18, tab 2 gives order 20, while tab 5 would already be the first order of the next
  // view (23) and falls back to 18.
  if (tab < 0 || tab >= ViewTabCount(viewBase)) tab = 0;
  return viewBase + tab;
}

std::string_view MahnstText(int level) {
  return (level >= 0 && level <= 4) ? std::string_view(kMahnst[level]) : std::string_view();
}

double Netto(double betrag, double mwst) { return RoundMoney(betrag - mwst); }

double Offen(double betrag, double bezahlung, double skontoist, double minderung) {
  // Retained money (EINBEHALT) is not subtracted here, so it still counts as open.
  return RoundMoney(betrag - bezahlung - skontoist - minderung);
}

// The test works on both sides of zero: an overpayment of 0.01 is not fully paid, it is Overpaid.
bool FullyPaid(double offen) { return std::fabs(offen) < kTolerance; }
bool Overpaid(double offen) { return offen < -kTolerance; }

bool InOpenJournalView(bool faelligSet, double betrag, double bezahlung, double skontoist, double minderung) {
  // The tag computes in decimal on N 11.2 values; rounding the difference to
  // cents first keeps a binary 0.00999... from dropping a row that is open.
  double open = std::round((betrag - bezahlung - skontoist - minderung) * 100.0) / 100.0;
  return faelligSet && open >= 0.01;
}

std::string JournalDefaults::WaehrungKurz() const {
  // Three characters, not three bytes: the currency name may hold umlauts.
  std::string out;
  int chars = 0;
  for (std::size_t i = 0; i < LandesWaehrung.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(LandesWaehrung[i]);
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The loop stops at
    // the start of the fourth character rather than after the third count, so the third character
    // keeps its continuation bytes.
    if ((c & 0xC0) != 0x80) {
      if (chars == 3) break;
      ++chars;
    }
    out += LandesWaehrung[i];
  }
  return out;
}

// The fallback values here repeat the initial values of JournalDefaults; a change to one belongs
// in the other too, or a default-built struct and an empty INI file will disagree.
JournalDefaults ReadJournalDefaults(const ini::IniFile& ini) {
  JournalDefaults d;
  d.TageBisMahnung = ini.ReadInteger("Defaultwerte", "TageBisMahnung", 28);
  d.SkontoTage = ini.ReadInteger("Defaultwerte", "SkontoTage", 5);
  d.EinbehaltMonate = ini.ReadInteger("Defaultwerte", "EinbehaltMonate", 24);
  d.TageBisFaellig = ini.ReadInteger("Defaultwerte", "TageBisFällig", 14);
  d.StdErloesKonto = ini.ReadString("Defaultwerte", "StdErlösKonto", "");
  d.StdKST = ini.ReadString("Defaultwerte", "StdKST", "");
  d.UmsatzSteuersatz = IniReadFloat("Konstanten", "UmsatzSteuersatz", 16, ini);
  d.LandesWaehrung = ini.ReadString("Konstanten", "LandesWährung", "DM");
  d.LagerBuchung = IniReadBool("Konstanten", "LagerBuchung", false, ini);
  d.RA_QAV = IniReadBool("Bank", "RA_QAV", false, ini);
  d.RA_QAV_sofort = IniReadBool("Bank", "RA_QAV_sofort", false, ini);
  return d;
}

rtl::TDateTime AddMonths(rtl::TDateTime date, int months) {
  if (date == 0) return 0;
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(date, y, m, d);
  // year := year + (month + n - 1) div 12, month := (month + n - 1) mod 12 + 1,
  // with a floor division so that negative n walk back across years too.
  int total = m - 1 + months;
  // C++ division truncates toward zero, so the negative case rounds by hand. January minus 1
  // month: total is -1, yearShift -(12 / 12) = -1, and the month becomes -1 + 12 + 1 = 12 of the
  // year before. November plus 3: total 13, yearShift 1, month 2.
  int yearShift = total >= 0 ? total / 12 : -((-total + 11) / 12);
  y += yearShift;
  m = total - yearShift * 12 + 1;
  int last = rtl::DaysInMonth(y, m);
  if (d > last) d = last;
  // The fraction of the day is the time; it is set aside because EncodeDate builds a whole day,
  // and is added back to the result.
  double time = date - std::floor(date);
  return rtl::EncodeDate(y, m, d) + time;
}

rtl::TDateTime DefaultFaellig(rtl::TDateTime datum, const JournalDefaults& d) {
  return datum == 0 ? 0 : datum + d.TageBisFaellig;
}
rtl::TDateTime DefaultMahndat(rtl::TDateTime faellig, const JournalDefaults& d) {
  return faellig == 0 ? 0 : faellig + d.TageBisMahnung;
}
rtl::TDateTime DefaultSkontobis(rtl::TDateTime datum, const JournalDefaults& d) {
  return datum == 0 ? 0 : datum + d.SkontoTage;
}
rtl::TDateTime DefaultEinbehbis(rtl::TDateTime datum, const JournalDefaults& d) {
  // The zero date needs no test here, as AddMonths returns it unchanged.
  return AddMonths(datum, d.EinbehaltMonate);
}

std::string DateText(rtl::TDateTime date) {
  if (date == 0) return {};
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(date, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
  return buf;
}

BlockScope ScopeForList(int listType) { return listType == 3 ? kWholeRow : kWithoutJournal; }

BlockScope ScopeForRow(char id, double betrag) {
  // Uses the Forms rule: "3" with -50 is type 5 and loses the journal fields, while "3" with
  // -0.0005 remains type 3 and keeps them.
  return TypeOfRow(id, betrag) == 3 ? kWholeRow : kWithoutJournal;
}

TDokumentUebernahme BuildDokumentUebernahme(const db::TTable& t, BlockScope scope) {
  auto str = [&](const char* f) { return t.FieldByName(f).AsString(); };
  auto num = [&](const char* f) { return t.FieldByName(f).AsFloat(); };
  auto date = [&](const char* f) { return DateText(DateOf(t, f)); };
  auto flag = [&](const char* f) { return static_cast<uint8_t>(t.FieldByName(f).AsBoolean() ? 1 : 0); };

  TDokumentUebernahme b;
  b.ID = str("ID");
  b.NAME = str("NAME");
  b.PROJNAME = str("PROJNAME");
  b.BEZUGID = str("BEZUGID");
  b.BEZUGNAME = str("BEZUGNAME");
  b.KUNDE = str("KUNDE");
  b.TYPUNDNR = str("TYPUNDNR");
  b.BETREFF = str("BETREFF");
  b.DATUM = date("DATUM");
  // Leaves before ISEURO is read, so the conversion at the end cannot apply to such a block.
  if (scope.HeaderOnly) return b;

  b.BETRAG = num("BETRAG");
  b.MWST = num("MWST");
  if (scope.Journal) {
    b.FAELLIG = date("FAELLIG");
    b.BEZAHLUNG = num("BEZAHLUNG");
    b.RECHBEZ = flag("RECHBEZ");
    b.MAHNST = static_cast<int16_t>(t.FieldByName("MAHNST").AsInteger());
    b.MAHNDAT = date("MAHNDAT");
    b.KONTONR = str("KONTONR");
    b.KST = str("KST");
    b.SKONTOGEW = num("SKONTOGEW");
    b.SKONTOIST = num("SKONTOIST");
    b.SKONTOBIS = date("SKONTOBIS");
    b.MINDERUNG = num("MINDERUNG");
    b.EINBEHALT = num("EINBEHALT");
    b.EINBEHBIS = date("EINBEHBIS");
  }
  // Fremd has no effect without Journal: the field belongs to the journal group and is left out
  // with it.
  if (scope.Journal && scope.Fremd) b.FREMD = flag("FREMD");
  b.LABUCHDAT = date("LABUCHDAT");
  b.BESTELLDAT = date("BESTELLDAT");
  b.LOHNEK = num("LOHNEK");
  b.MATEK = num("MATEK");
  b.GEREK = num("GEREK");
  b.LOHNEKIST = num("LOHNEKIST");
  b.MATEKIST = num("MATEKIST");
  b.GEREKIST = num("GEREKIST");
  b.SONSTEKIST = num("SONSTEKIST");
  b.ISEURO = flag("ISEURO");
  // Has to follow all the reads, since the conversion works on the money fields already in the
  // block.
  if (b.ISEURO && scope.Convert) DokumentToEuro(b);
  return b;
}

TDokumentUebernahme ToHandOver(TDokumentUebernahme b) {
  if (b.ISEURO) DokumentToEuro(b);
  return b;
}

TDokumentUebernahme MergePostCalculation(const TDokumentUebernahme& picked, const TDokumentUebernahme& post) {
  // Starts from the post-calculation and overwrites the fields that stay with the picked row. A
  // journal field added to the block later must be added to this list too, otherwise it would
  // silently come from the post-calculation.
  TDokumentUebernahme m = post;
  m.FAELLIG = picked.FAELLIG;
  m.BEZAHLUNG = picked.BEZAHLUNG;
  m.RECHBEZ = picked.RECHBEZ;
  m.MAHNST = picked.MAHNST;
  m.MAHNDAT = picked.MAHNDAT;
  m.KONTONR = picked.KONTONR;
  m.KST = picked.KST;
  m.SKONTOGEW = picked.SKONTOGEW;
  m.SKONTOIST = picked.SKONTOIST;
  m.SKONTOBIS = picked.SKONTOBIS;
  m.MINDERUNG = picked.MINDERUNG;
  m.EINBEHALT = picked.EINBEHALT;
  m.EINBEHBIS = picked.EINBEHBIS;
  m.FREMD = picked.FREMD;
  m.LABUCHDAT = picked.LABUCHDAT;
  m.BESTELLDAT = picked.BESTELLDAT;
  // m carries the ISEURO of post, so that flag decides for the amounts taken from picked as well.
  // Both inputs must therefore still be unconverted.
  return ToHandOver(m);
}

uint16_t AllocDokumentBlock(const TDokumentUebernahme& block) {
  win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_ZEROINIT | win16::GMEM_DDESHARE,
                                        TDokumentUebernahme::Size);
  if (h == 0) return 0;
  void* p = win16::GlobalLock(h);
  if (p == nullptr) {
    // A block that cannot be locked is freed here, because the caller gets 0 and has no handle to
    // free.
    win16::GlobalFree(h);
    return 0;
  }
  block.Write(static_cast<uint8_t*>(p), TDokumentUebernahme::Size);
  // Unlocked completely before the handle leaves this program.
  while (win16::GlobalUnlock(h)) {
  }
  return h;
}

TDokumentUebernahme BlockToDM(TDokumentUebernahme block) {
  if (block.ISEURO) DokumentToDM(block);
  return block;
}

}  // namespace kelvo::docreg

/*
 * Checks the data fields of a text: their 65-byte records, their names, the text each one shows,
 * and inserting, editing and deleting them. Tests of records, names and values use a TTXFields
 * with handle 0 and need no window; the others attach it to a real text control and compare the
 * resulting plain text. A field then lives in two places, as a marked range in the control and as
 * a record in TTXFields, and UpdateAllFields brings the records back in line with the text. INI
 * and options come in through two globals that Firm sets and clears; date and formats are fixed by
 * Pinned.
 */
#include "components/text/TxFields.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include "tests/support/QtTestApp.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/options/DirError.h"
#include "core/options/KeIni.h"
#include "core/options/Options.h"
#include "core/records/Records.h"
#include "platform/charset/Charset.h"
#include "platform/printer/Printer.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/win16/Input.h"
#include "tests/support/TempDir.h"

using namespace txt;

namespace {

// 65 bytes of one record as the suite writes it.
std::string RecordBytes(int32_t start, int32_t end, std::string_view paramAnsi, uint8_t type) {
  // Builds the layout by hand, independently of Encode, so that the two can be compared. Bytes 0
  // to 6 stay zero, the end is at 7, the length byte at 11, up to 48 parameter bytes at 12, the
  // start at 60 and the type at 64. The parameter must already be Windows-1252 and no longer than
  // 48 bytes.
  std::string r(kFieldRecordSize, '\0');
  auto put = [&](std::size_t at, int32_t v) {
    // Writes the low byte first whatever the machine's byte order; the unsigned cast keeps the
    // shift well defined for negative values.
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  };
  put(7, end);
  r[11] = static_cast<char>(paramAnsi.size());
  r.replace(12, paramAnsi.size(), paramAnsi);
  put(60, start);
  r[64] = static_cast<char>(type);
  return r;
}

// Owns one text control for the length of a test. The handle is declared before the reference
// because the reference is looked up through it. A TTXFields using the handle is declared after
// this object, so it goes first.
struct Control {
  HWND hwnd = tx::CREATETEXTCONTROL(0, 1000, nullptr);
  tx::TextControl& c = *tx::FromHandle(hwnd);
  ~Control() { tx::DestroyTextControl(hwnd); }
  HWND h() { return hwnd; }
  std::string Plain() { return c.PlainText().toStdString(); }
};

// The sample firm's customer 10001, as the address request hands it over.
kelvo::TAdressUebernahme SampleAddress() {
  kelvo::TAdressUebernahme a;
  a.KU_NR = "10001";
  a.SUCH = "HÄUSLER";
  a.FA_TITEL = "Bäckerei";
  a.NAME = "Häusler";
  a.NAME2 = "Backwaren GmbH";
  a.HERRFRAU = "Herr";
  a.ANSPRECH = "Josef Häusler";
  a.STRASSE = "Marktplatz 3";
  a.PLZ = "83022";
  a.ORT = "Rosenheim";
  a.TEL = "08031 12345";
  a.FAX = "08031 12346";
  a.FUNK_PRIV = "0171 555123";
  a.ZUSATZ_1 = "Hintereingang";
  a.ZUSATZ_2 = "Lieferung ab 6 Uhr";
  // Empty, so that field 36 has to produce its single blank.
  a.ZUSATZ_3 = "";
  a.ZUSATZ_4 = "Stammkunde";
  a.BANK = "Sparkasse Rosenheim";
  a.KONTO = "123456789";
  a.BLZ = "71150000";
  // Through the wire format, as the request delivers it.
  return kelvo::TAdressUebernahme::FromBytes(a.ToBytes());
}

// Swallows directory errors, so that building the options never stops a test with a message.
class SilentDialogs : public kelvo::DirErrorDialogs {
 public:
  void ShowDirError(const std::string&) override {}
};

// The main INI of the own firm and the options read from it.
struct Firm {
  // The order matters: the options are built from the INI file, the dialogs and the printers, and
  // members are destroyed in reverse, so the options go first and the directory last.
  testsupport::TempDir dir{"txfields"};
  std::unique_ptr<kelvo::TKeIniFile> ini;
  SilentDialogs dialogs;
  printer::NullPrinterService printers;
  std::unique_ptr<kelvo::TKeOptions> options;
  explicit Firm(bool euro = true) {
    std::string path = dir / "tarvo.INI";
    std::ofstream f(path, std::ios::binary);
    // The file holds Windows-1252 bytes, E4 for ä and DF for ß. The literal is split after \xDF
    // because a hex escape takes in every hex digit that follows, and the "e" of "Bahnhofstraße"
    // is one.
    f << "[Konstanten]\r\nLaufwerk=" << dir.path() << "\r\nName1=Heizung Sanit\xE4r Huber\r\nName2=Meisterbetrieb\r\n"
      << "Strasse=Bahnhofstra\xDF" "e 7\r\nPLZ=83714\r\nOrt=Miesbach\r\nTel=08025 4711\r\n"
      << "Firmenanschrift=Huber, Bahnhofstr. 7, 83714 Miesbach\r\nUmsatzsteuer_Text=Mehrwertsteuer\r\n"
      << "MainIsEURO=" << (euro ? "1" : "0") << "\r\nLandesw\xE4hrung=DM\r\nFeldFarbe=255\r\n"
      << "[Defaultwerte]\r\nTageBisF\xE4llig=21\r\n";
    // Closing writes out what is still buffered; the INI object reads the file right after this.
    f.close();
    ini = std::make_unique<kelvo::TKeIniFile>(path);
    options = std::make_unique<kelvo::TKeOptions>(ini.get(), dialogs, printers);
    // The globals point at the Firm built last. When any Firm ends, both become null, even if an
    // earlier one is still alive.
    FieldsMainIni = ini.get();
    FieldsOptions = options.get();
  }
  ~Firm() {
    // Cleared before the members are destroyed, so the globals never point at freed objects.
    FieldsMainIni = nullptr;
    FieldsOptions = nullptr;
  }
};

// Fixes German formats and the date 27.12.2026, which gives the date fields a known text. The day
// is close enough to the year's end that adding 14 days leads to 10.01.2027.
struct Pinned {
  rtl::FormatSettingsScope settings{rtl::TFormatSettings::German()};
  rtl::FixedClockScope clock{rtl::EncodeDate(2026, 12, 27)};
};

}  // namespace

// ---- the 65-byte record

TEST(TxFieldRecord, EncodesAndDecodesTheSuitesLayout) {
  // The members run end, parameter, start, type, unlike the arguments of RecordBytes, which begin
  // with the start.
  TxFieldRecord r{42, "2,00", 31, 53};
  uint8_t buf[kFieldRecordSize];
  r.Encode(buf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), kFieldRecordSize), RecordBytes(31, 42, "2,00", 53));
  EXPECT_EQ(TxFieldRecord::Decode(buf), r);

  // Umlauts travel as Windows-1252; a parameter longer than 48 bytes is cut.
  TxFieldRecord u{1, "Straße", 2, 28};
  u.Encode(buf);
  // "Straße" is seven bytes in UTF-8 but six in Windows-1252, and the length byte counts the
  // latter. The ß is the fifth character, so it lands at 12 + 4 = 16.
  EXPECT_EQ(buf[11], 6);
  EXPECT_EQ(buf[16], 0xDF);
  TxFieldRecord longParam{0, std::string(60, 'x'), 0, 74};
  longParam.Encode(buf);
  EXPECT_EQ(buf[11], 48);
  EXPECT_EQ(buf[60], 0);  // the start is not overwritten
}

// A TXFIELDS memo written by the program: a field at the start of the text,
// a free slot, a field at its very end; saved and loaded byte for byte.
TEST(TTXFields, FieldsAtBothEndsOfATextRoundTripByteForByte) {
  Pinned pinned;
  Control ctl;
  ctl.c.SetAll("Hallo Welt");
  TTXFields fields(ctl.h());

  // InsertField works at the caret, returns the new id and adds a blank after the field. It also
  // writes the positions back into the record that was passed in.
  ctl.c.SetSelection(0, 0);
  TxFieldRecord name{0, "", 0, 22};
  EXPECT_EQ(fields.InsertField(name), 1);
  ctl.c.SetSelection(-1, -1);
  TxFieldRecord skonto{0, "2,00", 0, 53};
  EXPECT_EQ(fields.InsertField(skonto), 2);
  ctl.c.SetSelection(-1, -1);
  TxFieldRecord frei{0, "Hinweis", 0, 74};
  EXPECT_EQ(fields.InsertField(frei), 3);
  EXPECT_EQ(ctl.Plain(), "{Name1} Hallo Welt{Skonto 2,00%} {Hinweis} ");
  // Positions count from 1 and include both ends. "{Name1} Hallo Welt" has 18 characters, so the
  // field of 14 characters runs from 19 to 32.
  EXPECT_EQ(skonto.start, 19);
  EXPECT_EQ(skonto.end, 32);

  // The middle field goes with its text, the blank after the last one too.
  ASSERT_EQ(tx::SendTx(ctl.h(), tx::TX_FIELDDELETE, 2, 1), 1);
  // The message removes the field from the control alone; the record has to be cleared separately
  // or the slot would stay in use.
  fields.ClearField(2);
  // The last blank is selected and replaced by an empty text, which deletes it.
  ctl.c.SetSelection(ctl.c.TextLength() - 1, ctl.c.TextLength());
  tx::SendTx(ctl.h(), tx::TX_INSERTTEXT, 0, 0, std::string_view());
  // Field 3 stood at 34 to 42 and has moved to 20 to 28, now that 14 characters before it are
  // gone. The record learns of this here.
  fields.UpdateAllFields();
  EXPECT_EQ(ctl.Plain(), "{Name1} Hallo Welt {Hinweis}");
  // Still 3 with two fields left, since the count is the highest id in use and not the number of
  // fields.
  EXPECT_EQ(fields.Count(), 3);

  // An id is the record's place in the memo. The free slot must be written as 65 zero bytes,
  // otherwise field 3 would come back as field 2.
  const std::string memo = RecordBytes(1, 7, "", 22) + std::string(kFieldRecordSize, '\0') +
                           RecordBytes(20, 28, "Hinweis", 74);
  ASSERT_EQ(fields.DataSize(), memo.size());
  EXPECT_EQ(fields.Data(), memo);

  // Loaded again beside the document: the same ids, texts and bytes.
  std::string doc = ctl.c.SaveDocument();
  Control again;
  ASSERT_TRUE(again.c.LoadDocument(doc));
  TTXFields loaded(again.h());
  loaded.Load(memo);
  EXPECT_FALSE(loaded.IsField(2));
  EXPECT_TRUE(loaded.IsField(1) && loaded.IsField(3));
  loaded.ShowFieldNames();
  loaded.UpdateAllFields();
  EXPECT_EQ(again.Plain(), "{Name1} Hallo Welt {Hinweis}");
  EXPECT_EQ(loaded.Data(), memo);
}

// Another program's memo: garbage in the reserved bytes and a length byte
// of 60, more than the 48 characters of the field.
TEST(TTXFields, ForeignRecordsAreNormalisedAndOverLongParametersClamped) {
  std::string foreign = RecordBytes(5, 9, "", 74);
  for (int i = 0; i < 7; ++i) foreign[i] = '\x7F';
  foreign[11] = 60;
  for (int i = 12; i < 60; ++i) foreign[i] = static_cast<char>('A' + (i % 26));
  std::string trailing = "abc";  // bytes past the last whole record are no record
  // No control is attached: loading and writing records needs none.
  TTXFields fields(0);
  fields.Load(RecordBytes(1, 3, "7", 2) + foreign + trailing);
  ASSERT_EQ(fields.Count(), 2);
  auto r = fields.Record(2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->parameter.size(), 48u);
  EXPECT_EQ(r->start, 5);
  EXPECT_EQ(r->type, 74);
  std::string expected = foreign;
  // Writing back clears the seven reserved bytes and lowers the length from 60 to 48, while the 48
  // parameter bytes come through unchanged.
  for (int i = 0; i < 7; ++i) expected[i] = 0;
  expected[11] = 48;
  EXPECT_EQ(fields.Data(), RecordBytes(1, 3, "7", 2) + expected);

  // More than 504 records: the suite's arrays hold no more.
  fields.Load(std::string(kFieldRecordSize * 510, '\0'));
  // Load counts whole records by length, even empty ones: 510 are offered and 504 are kept.
  EXPECT_EQ(fields.Count(), kMaxFields);
}

// The count falls when the highest id is cleared, and then skips any free slots below it. Clearing
// 2 of {1, 2, 3} leaves 3; clearing 1, 2 and then 3 drops straight to 0; clearing 7 of {2, 7} goes
// back to 2.
TEST(TTXFields, StoreAndClearKeepTheCount) {
  struct Case {
    std::vector<int> stored, cleared;
    int count;
  } cases[] = {
      {{1, 2, 3}, {3, 2}, 1},
      {{1, 2, 3}, {2}, 3},
      {{1, 2, 3}, {1, 2, 3}, 0},
      {{5}, {}, 5},
      {{5}, {5}, 0},
      {{2, 7}, {7}, 2},
      {{1}, {4}, 1},  // an id that is not used: nothing
  };
  for (const auto& c : cases) {
    TTXFields f(0);
    TxFieldRecord r{1, "", 1, 10};
    for (int id : c.stored) EXPECT_TRUE(f.StoreField(&r, id));
    for (int id : c.cleared) f.ClearField(id);
    EXPECT_EQ(f.Count(), c.count);
    EXPECT_EQ(f.DataSize(), static_cast<std::size_t>(c.count) * 65);
  }
  TTXFields f(0);
  TxFieldRecord r{1, "", 1, 10};
  // Ids run from 1 to 504, and a refused id changes nothing. The full memo is 504 * 65 = 32760
  // bytes.
  EXPECT_FALSE(f.StoreField(&r, 0));
  EXPECT_FALSE(f.StoreField(&r, 505));
  EXPECT_TRUE(f.StoreField(&r, 504));
  EXPECT_EQ(f.DataSize(), 32760u);
}

TEST(TxFieldNames, CatalogueAndParameters) {
  struct Case {
    int id;
    const char* param;
    const char* name;
    const char* group;
  } cases[] = {
      {1, "", "heutiges Datum", "System"},
      {10, "", "Name1", "Anwender"},
      {22, "", "Name1", "Empfänger"},
      {51, "", "Umsatzsteuerbetrag", "Floskel"},
      {92, "", "alt. Umsatzsteuerbetrag", "Floskel"},
      {94, "", "Umsatzsteuerbetrag auf Einbehalt", "Floskel"},
      {53, "2,00", "Skonto 2,00%", "Floskel"},
      {53, "0,00", "Skonto %", "Floskel"},
      {53, "", "Skonto ??%", "Floskel"},
      {75, "14", "fällig zum (Datum + 14 Tage)", "Floskel"},
      {86, "5,00", "Einbehalt 5,00%", "Floskel"},
      {87, "30", "30 Tage bis fällig", "Floskel"},
      {2, "3", "heutiges Datum + ?? Tage", "System"},  // 2 keeps its "??"
      {74, "frei Haus", "frei Haus", "Floskel"},
      {65, "", "Mahngebühr", "Mahnung"},
      {104, "", "Anlage Beschreibung", "Vertrag"},
      {4, "", "", ""},
      {200, "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldNameWithParameter(c.id, c.param), c.name) << c.id << " " << c.param;
    // Ids 10 and 22 are both called "Name1"; just the group tells the own firm from the recipient.
    EXPECT_EQ(FieldGroupName(c.id), c.group) << c.id;
  }
  EXPECT_EQ(FieldCatalogue(53).flags, kFlagPercent);
  EXPECT_EQ(FieldCatalogue(77).kind, kFieldDayOffset);
}

TEST(TxFieldValues, AmountsAreWrittenWithTheGermanComma) {
  rtl::FormatSettingsScope neutral{rtl::TFormatSettings::Neutral()};  // whatever the program uses
  EXPECT_EQ(FieldValueText(2), "2,00");
  EXPECT_EQ(FieldValueText(2.5), "2,50");
  // -0.125 is exact in binary and so a true tie between two results; -0,12 is the one expected.
  // The next row shows that thousands are not grouped.
  EXPECT_EQ(FieldValueText(-0.125), "-0,12");
  EXPECT_EQ(FieldValueText(1234567.891), "1234567,89");
}

// Every field id filled from the sample customer and the main INI.
TEST(TTXFields, ComputeFieldTextFromAddressAndMainIni) {
  Pinned pinned;
  Firm firm;
  kelvo::TAdressUebernahme adr = SampleAddress();
  TTXFields f(0);
  // A plain pointer, so the address must live as long as the fields use it.
  f.Adresse = &adr;
  // Ids 10 to 17 come from the INI file and 20 to 40 from the address. Most ids from 50 on give
  // their name in braces, because their values belong to a document. There the INI's
  // Umsatzsteuer_Text takes the place of "Umsatzsteuer", which turns 51 into
  // "{Mehrwertsteuerbetrag}". Ids without an entry give one blank.
  struct Case {
    int id;
    const char* param;
    const char* text;
  } cases[] = {
      {1, "", "27.12.2026"},
      {2, "14", "10.01.2027"},
      {2, "-27", "30.11.2026"},
      {2, "", "27.12.2026"},
      {3, "", "EUR"},
      {90, "", "DM"},
      {10, "", "Heizung Sanitär Huber"},
      {11, "", "Meisterbetrieb"},
      {12, "", "Bahnhofstraße 7"},
      {13, "", "83714"},
      {14, "", "Miesbach"},
      {15, "", "08025 4711"},
      {16, "", "----"},  // no "Fax" in the INI
      {17, "", "Huber, Bahnhofstr. 7, 83714 Miesbach"},
      {20, "", "10001"},
      {21, "", "Bäckerei"},
      {22, "", "Häusler"},
      {23, "", "Backwaren GmbH"},
      {24, "", "Herr"},
      {25, "", "Herrn"},
      {26, "", "er"},
      {27, "", "Josef Häusler"},
      {28, "", "Marktplatz 3"},
      {29, "", "83022"},
      {30, "", "Rosenheim"},
      {31, "", "08031 12345"},
      {32, "", "08031 12346"},
      {33, "", "0171 555123"},
      {34, "", "Hintereingang"},
      {35, "", "Lieferung ab 6 Uhr"},
      {36, "", " "},  // empty: a blank
      {37, "", "Stammkunde"},
      {38, "", "Sparkasse Rosenheim"},
      {39, "", "123456789"},
      {40, "", "71150000"},
      {50, "", "{Rechnungsbetrag}"},
      {51, "", "{Mehrwertsteuerbetrag}"},
      {52, "", "{fällig zum}"},
      {53, "2,00", "{Skonto 2,00%}"},
      {53, "0,00", "{Skonto %}"},
      {54, "", "{Skontobetrag}"},
      {55, "", "{Skonto bis zum}"},
      {56, "", "{Betrag minus Skonto}"},
      {57, "", "{Einbehalt}"},
      {58, "", "{Einbehalt bis zum}"},
      {59, "", "{Erstellungsdatum}"},
      {60, "", "{Rechnungs-Nr}"},
      {61, "", "{Rech.-Datum}"},
      {62, "", "{fällig zum}"},
      {63, "", "{Rech.-Betrag}"},
      {64, "", "{Buchungen bis zum}"},
      {65, "", "{Mahngebühr}"},
      {66, "", "{Verzugszins %}"},
      {67, "", "{Verzugszinsen}"},
      {68, "", "{Gesamtbetrag}"},
      {70, "", "{Vertrags-Nr}"},
      {71, "", "{Vertrags-Art}"},
      {72, "", "{Zyklus}"},
      {73, "", "{Serien-Nummer}"},
      {74, "frei Haus", "{frei Haus}"},
      {75, "21", "{fällig zum (Datum + 21 Tage)}"},
      {76, "8", "{Skonto bis (Datum + 8 Tage)}"},
      {77, "365", "{Einbehalt bis (Datum + 365 Tage)}"},
      {78, "10", "{Dokumentdatum + 10 Tage}"},
      {79, "", "{Brutto minus Einbehalt}"},
      {86, "5,00", "{Einbehalt 5,00%}"},
      {87, "30", "{30 Tage bis fällig}"},
      {88, "8", "{8 Tage Skonto}"},
      {89, "60", "{60 Tage Einbehalt}"},
      {91, "", "{alt. Rechnungsbetrag}"},
      {92, "", "{alt. Mehrwertsteuerbetrag}"},
      {93, "", "{Nettobetrag-Einbehalt}"},
      {94, "", "{Mehrwertsteuerbetrag auf Einbehalt}"},
      {95, "", "{Kupfer-Gesamtgewicht}"},
      {96, "", "{Kupfer-Notierung}"},
      {97, "", "{Kupfer-Gesamtpreis}"},
      {98, "", "{Termin-Absprache}"},
      {99, "", "{Termin}"},
      {100, "", "{Anlage Serien-Nr}"},
      {101, "", "{Anlage Bezeichnung}"},
      {102, "", "{Anlage Herst.-Datum}"},
      {103, "", "{Anlage Standort}"},
      {104, "", "{Anlage Beschreibung}"},
      {105, "", "{Rechnungs-Betreff}"},
      {0, "", " "},
      {4, "", " "},
      {80, "", " "},
      {255, "", " "},
  };
  for (const auto& c : cases) EXPECT_EQ(f.ComputeFieldText(c.id, c.param), c.text) << c.id;

  // Replaces the globals while f already exists, and f answers differently at once: the options
  // are read on every call and not kept from the construction.
  Firm local(false);  // the currencies the other way round
  EXPECT_EQ(f.ComputeFieldText(3, ""), "DM");
  EXPECT_EQ(f.ComputeFieldText(90, ""), "EUR");
}

TEST(TTXFields, ComputeFieldTextWithoutIniOptionsOrAddress) {
  Pinned pinned;
  TTXFields f(0);
  // Without options the currency string decides which currency is the main one, and field 90 gives
  // the other. Case does not matter: "eur" counts as the euro.
  rtl::FormatSettings().CurrencyString = "DM";
  EXPECT_EQ(f.ComputeFieldText(3, ""), "DM");
  EXPECT_EQ(f.ComputeFieldText(90, ""), "EUR");
  rtl::FormatSettings().CurrencyString = "eur";
  EXPECT_EQ(f.ComputeFieldText(90, ""), "DM");
  // With no INI file the field shows its name in braces, unlike a key missing from an existing
  // file, which gives "----".
  EXPECT_EQ(f.ComputeFieldText(10, ""), "{Name1}");
  EXPECT_EQ(f.ComputeFieldText(17, ""), "{Anschrift (1-zeilig)}");
  EXPECT_EQ(f.ComputeFieldText(22, ""), "{Name1}");
  EXPECT_EQ(f.ComputeFieldText(26, ""), "{-er/-e}");
  EXPECT_EQ(f.ComputeFieldText(51, ""), "{Umsatzsteuerbetrag}");
}

TEST(TTXFields, SalutationTable) {
  // "Herr" in any case gets an "n" in field 25 and "er" in field 26. Field 26 gives "e" when the
  // upper-cased salutation occurs in "FAM.;FRAU" and a blank otherwise, as for "Fa.". Field 24
  // addresses "Damen und Herren" when both salutation and contact are empty.
  struct Case {
    const char* herrFrau;
    const char* ansprech;
    const char* f24;
    const char* f25;
    const char* f26;
  } cases[] = {
      {"Herr", "Josef Häusler", "Herr", "Herrn", "er"},
      {"HERR", "", "HERR", "HERRn", "er"},
      {"Frau", "", "Frau", "Frau", "e"},
      {"", "", "Damen und Herren", " ", "e"},
      {"", "Einkauf", " ", " ", "e"},   // "" occurs in "FAM.;FRAU"
      {"Fam.", "", "Fam.", "Fam.", "e"},
      {"Fa.", "", "Fa.", "Fa.", " "},
      {"M", "x", "M", "M", "e"},        // a substring of "FAM.;FRAU", as the suite tests it
  };
  for (const auto& c : cases) {
    kelvo::TAdressUebernahme a;
    a.HERRFRAU = c.herrFrau;
    a.ANSPRECH = c.ansprech;
    TTXFields f(0);
    f.Adresse = &a;
    EXPECT_EQ(f.ComputeFieldText(24, ""), c.f24) << c.herrFrau;
    EXPECT_EQ(f.ComputeFieldText(25, ""), c.f25) << c.herrFrau;
    EXPECT_EQ(f.ComputeFieldText(26, ""), c.f26) << c.herrFrau;
  }
}

TEST(TTXFields, StatusTextWithAndWithoutShift) {
  TTXFields f(0);
  TxFieldRecord r{0, "", 0, 10};
  for (int id = 1; id <= 5; ++id) f.StoreField(&r, id);
  // Stored over the plain record in slot 2, so the count stays 5 and the long form reads "2/5".
  TxFieldRecord recipient{17, "", 11, 22};
  f.StoreField(&recipient, 2);
  std::string text;
  f.GetFieldStatusText(text, 2);
  EXPECT_EQ(text, "Datenfeld: Empfänger - Name1");
  f.GetFieldStatusText(text, 9);
  EXPECT_EQ(text, "Datenfeld");
  // A negative key state means pressed, as in Windows, where the top bit carries it. With Shift
  // held the text also gives id, count and position.
  auto previous = win16::SetKeyStateProvider([](int vk) -> int16_t { return vk == win16::VK_SHIFT ? -128 : 0; });
  f.GetFieldStatusText(text, 2);
  // Put back before the check, so that no later test finds Shift held down.
  win16::SetKeyStateProvider(previous);
  EXPECT_EQ(text, "Datenfeld: Empfänger - Name1   ID: 2/5  Pos: 11 - 17");
}

TEST(TTXFields, InsertFieldRefusesWithoutAFreeIdAndUsesTheFieldColour) {
  Pinned pinned;
  Control ctl;
  TTXFields f(ctl.h());
  // The control hands out the ids, so filling it directly uses them all up without TTXFields
  // knowing of a single field. InsertField must then return 0 and store no record.
  for (int i = 1; i <= kMaxFields; ++i) ASSERT_NE(ctl.c.CreateField("x"), 0);
  TxFieldRecord r{0, "", 0, 1};
  EXPECT_EQ(f.InsertField(r), 0);
  EXPECT_EQ(f.Count(), 0);

  Firm firm;  // FeldFarbe=255
  Control c2;
  TTXFields g(c2.h());
  TxFieldRecord d{0, "", 0, 1};
  ASSERT_EQ(g.InsertField(d), 1);
  // Puts the caret inside the date, so the attributes read next are those of the field; its
  // background is the INI's FeldFarbe of 255.
  c2.c.SetSelection(1, 1);
  tx::TxCharAttr at;
  tx::SendTx(c2.h(), tx::TX_GETCHARATTR, 1, 0, &at);
  EXPECT_TRUE(at.hasBackground);
  EXPECT_EQ(at.background, 255u);
  // Typing goes on after the field in the normal colour.
  c2.c.SetSelection(-1, -1);
  tx::SendTx(c2.h(), tx::TX_GETCHARATTR, 1, 0, &at);
  EXPECT_FALSE(at.hasBackground);
  EXPECT_EQ(c2.Plain(), "27.12.2026 ");
}

// The option pop-up: OK on Skonto writes the amount as the suite does.
TEST(TTXFields, EditFieldWritesAmountsAndOffsets) {
  Pinned pinned;
  Control ctl;
  TTXFields f(ctl.h());
  TxFieldRecord sk{0, "0,00", 0, 53};
  ASSERT_EQ(f.InsertField(sk), 1);
  TxFieldRecord due{0, "14", 0, 75};
  ASSERT_EQ(f.InsertField(due), 2);
  EXPECT_EQ(ctl.Plain(), "{Skonto %} {fällig zum (Datum + 14 Tage)} ");

  // Takes the place of the pop-up: it changes the request and returns the button, 1 for OK and 6
  // for Delete. The offset arrives as a number, read from the parameter "14", and goes back into
  // the record as text.
  f.OptionDialog = [](TTXFields::OptionRequest& req) {
    EXPECT_TRUE(req.hasParams);
    if (req.record.type == 53) req.value = 2;
    if (req.record.type == 75) {
      EXPECT_EQ(req.offset, 14);
      req.offset = 30;
    }
    return 1;
  };
  bool changed = false;
  f.EditField(1, true, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(f.Record(1)->parameter, "2,00");
  f.EditField(2, true, changed);
  EXPECT_EQ(f.Record(2)->parameter, "30");
  EXPECT_EQ(ctl.Plain(), "{Skonto 2,00%} {fällig zum (Datum + 30 Tage)} ");
  // The saved record holds the length byte 4 followed by the four characters. The literal is split
  // so that the "2" is not read as part of the hex escape.
  EXPECT_NE(f.Data().find(std::string("\x04" "2,00", 5)), std::string::npos);

  // Delete removes the field with its text and frees the slot.
  f.OptionDialog = [](TTXFields::OptionRequest&) { return 6; };
  f.EditField(2, true, changed);
  EXPECT_EQ(f.Count(), 1);
  // The blank that InsertField put after the deleted field stays, hence two at the end.
  EXPECT_EQ(ctl.Plain(), "{Skonto 2,00%}  ");
}

TEST(TTXFields, HasParamsRules) {
  // The address flag decides for field 22: it has parameters when an address can be chosen and
  // none otherwise.
  struct Case {
    int id;
    bool address, has;
  } cases[] = {{22, false, false}, {22, true, true}, {60, true, false}, {70, true, false}, {50, true, false},
               {53, false, true},  {54, false, false}, {79, false, false}, {93, false, false}, {1, false, true},
               {75, false, true},  {10, false, true}};
  for (const auto& c : cases) EXPECT_EQ(TTXFields::FieldHasParams(c.id, c.address), c.has) << c.id;
}

// A pasted "{Name1}" is offered as the own firm's Name1 (id 10, the first
// match); "delete keeping the text" and "delete with text" do what they say.
TEST(TTXFields, PastedFieldsAreMatchedByName) {
  Pinned pinned;
  Control ctl;
  TTXFields f(ctl.h());
  // The three fields are made in the control alone, as pasting would do, and have no record until
  // the queue is worked through.
  uint16_t a = ctl.c.CreateField("{Name1}");
  ctl.c.SetSelection(-1, -1);
  ctl.c.InsertAnsi(" und ");
  uint16_t b = ctl.c.CreateField("{Ort}");
  ctl.c.SetSelection(-1, -1);
  ctl.c.InsertAnsi(" und ");
  uint16_t c = ctl.c.CreateField("Text");
  f.QueueField(a);
  f.QueueField(b);
  f.QueueField(c);
  std::vector<int> preselected;
  // One answer per queued field, in order: 1 asks for a field type, 6 drops the field but keeps
  // its text, 7 removes both. If more questions came than expected, the lambda would go on
  // answering 7.
  std::vector<int> answers = {1, 6, 7};
  std::size_t asked = 0;
  f.InsertQuestion = [&](int) { return asked < answers.size() ? answers[asked++] : 7; };
  f.SelectField = [&](TFeldBereich area, int pre, TxFieldRecord& rec) {
    EXPECT_EQ(area, TFeldBereich::fb_Floskel);
    preselected.push_back(pre);
    rec.type = static_cast<uint8_t>(pre);
    return true;
  };
  f.ProcessQueuedFields(TFeldBereich::fb_Floskel);
  EXPECT_TRUE(f.Queue().empty());
  // One entry, so SelectField was asked for the first field alone; the answers 6 and 7 never reach
  // it.
  EXPECT_EQ(preselected, std::vector<int>{10});
  EXPECT_TRUE(f.IsField(a));
  EXPECT_EQ(f.Record(a)->type, 10);
  EXPECT_FALSE(f.IsField(b));
  // The field is gone from the control too, though its text "{Ort}" is still there in the line
  // below.
  EXPECT_FALSE(ctl.c.FieldIds().count(b));
  EXPECT_EQ(ctl.Plain(), "{Name1} und {Ort} und ");
}

/*
 * Checks the document register: type codes, journal amounts and dates, defaults from an INI file,
 * and the fixed-layout block that hands a document row to another program. The plain rules are
 * tested with tables of cases. The block tests share a fixture that builds a one-table database in
 * a temporary directory, adds rows in DM or EUR, and compares the block by field and by byte
 * offset. Amounts are stored in DM, and a row's euro flag decides whether the block carries them
 * converted.
 */
#include "core/docregister/DocRegister.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/money/DokumentMoney.h"
#include "core/money/Money.h"
#include "core/numbers/Numbers.h"
#include "core/options/KeIni.h"
#include "platform/dataset/Table.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/TempDir.h"

namespace kelvo::docreg {
namespace {

using rtl::EncodeDate;

// The mapping does not reverse for each type: 5 is stored as '3' and comes back as 3, and 17
// shares 'G' with 6. From 7 to 16 the character runs one behind the type, so 7 is '6' and 11 is
// 'A'.
TEST(DocTypes, IdCharactersBothWays) {
  struct Case {
    int type;
    char id;
    int back;  // TypeOfId(id)
  };
  const Case cases[] = {{0, '0', 0},  {1, '1', 1},  {2, '2', 2},  {3, '3', 3},   {4, '4', 4},
                        {5, '3', 3},  {6, 'G', 6},  {7, '6', 7},  {8, '7', 8},   {9, '8', 9},
                        {10, '9', 10}, {11, 'A', 11}, {12, 'B', 12}, {13, 'C', 13}, {14, 'D', 14},
                        {15, 'E', 15}, {16, 'F', 16}, {17, 'G', 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(IdOfType(c.type), c.id) << c.type;
    EXPECT_EQ(TypeOfId(c.id), c.back) << c.id;
  }
  // Unknown input is reported, not mapped to a default: a type past the end gives the null
  // character, an unknown character gives -1.
  EXPECT_EQ(IdOfType(18), '\0');
  EXPECT_EQ(TypeOfId('H'), -1);
  EXPECT_EQ(TypeOfId(' '), -1);
}

TEST(DocTypes, SameCodesAsTheDocumentNumbers) {
  for (int t = 0; t <= 16; ++t) {
    // A credit note is stored as an invoice; the number code keeps "5".
    if (t == 5) {
      EXPECT_EQ(DocTypeToChar(t), "5");
      continue;
    }
    EXPECT_EQ(DocTypeToChar(t), std::string(1, IdOfType(t))) << t;
    // Both modules must read a character the same way, or a number and its row would name
    // different document types.
    EXPECT_EQ(CharToDocType(std::string(1, IdOfType(t))), TypeOfId(IdOfType(t))) << t;
  }
  for (int t = 0; t < kMaskedTypeCount; ++t) EXPECT_STREQ(DocMaskKey(t), DocType(t).MaskKey) << t;
}

TEST(DocTypes, NamesViewsReplies) {
  EXPECT_STREQ(DocType(2).Name, "Auftragsbestätigung ");
  EXPECT_STREQ(DocType(14).Name, "Material-, Lohnnachwe");
  EXPECT_STREQ(DocType(15).Name, "Liste ohne Aufmaße");
  for (int t = 0; t < kDocTypeCount; ++t) {
    std::string name = DocType(t).Name;
    bool blank = !name.empty() && name.back() == ' ';
    // Whoever appends a number to the name relies on the trailing blank, which only types 14 and
    // 15 lack.
    EXPECT_EQ(blank, t != 14 && t != 15) << t;
    EXPECT_EQ(DocType(t).ViewBase != 0, t < kMaskedTypeCount) << t;
    EXPECT_EQ(DocType(t).Reply != 0, t < kMaskedTypeCount) << t;
  }
  // A credit note shares the invoice's view and number mask but has a reply code of its own.
  EXPECT_EQ(DocType(5).ViewBase, DocType(3).ViewBase);
  EXPECT_EQ(DocType(5).Reply, 3047);
  EXPECT_STREQ(DocType(5).MaskKey, "FormatRechnungNr");
  EXPECT_EQ(DocType(7).ViewBase, 43);
  EXPECT_EQ(DocType(6).Reply, 3057);
  EXPECT_STREQ(DocType(17).Picture, "OPENTXT");
}

TEST(DocTypes, CreditNoteThresholds) {
  struct Case {
    char id;
    double betrag;
    CreditRule rule;
    int type;
  };
  const Case cases[] = {
      {'3', -100.0, CreditRule::Forms, 5},         {'3', -0.0005, CreditRule::Forms, 3},
      {'3', -0.0005, CreditRule::ProjectWindow, 5}, {'3', 0.0, CreditRule::ProjectWindow, 3},
      {'3', 250.0, CreditRule::Forms, 3},          {'1', -100.0, CreditRule::Forms, 1},
  };
  // Only rows stored as '3' can turn into a credit note. The rules differ near zero: at -0.0005
  // the Forms rule still sees an invoice, while ProjectWindow takes any negative amount as a
  // credit note. Exactly 0 remains an invoice.
  for (const Case& c : cases) EXPECT_EQ(TypeOfRow(c.id, c.betrag, c.rule), c.type) << c.betrag;
  EXPECT_STREQ(DocType(TypeOfRow('3', -100.0)).Name, "Gutschrift ");
}

TEST(DocTypes, ViewOrders) {
  EXPECT_EQ(ViewOrder(18, 0), 18);
  // The result is the view's base plus the tab, 18 + 4 = 22. A tab outside the view falls back to
  // the base, so a stale stored value still opens something.
  EXPECT_EQ(ViewOrder(18, 4), 22);
  EXPECT_EQ(ViewOrder(18, 7), 18);   // a stored tab beyond the view
  EXPECT_EQ(ViewOrder(18, -1), 18);
  EXPECT_EQ(ViewOrder(48, 3), 51);
  EXPECT_EQ(ViewOrder(48, 4), 48);   // text documents have four tags
  EXPECT_EQ(ViewOrder(kViewJournalOpen, 2), 35);
}

TEST(Journal, OpenAmountAndViews) {
  struct Case {
    double betrag, bezahlung, skonto, minderung;
    double offen;
    bool inOpenView;
  };
  const Case cases[] = {
      {500.00, 480.00, 10.00, 10.00, 0.00, false},
      {500.00, 480.00, 10.00, 9.99, 0.01, true},
      {100.00, 0, 0, 0, 100.00, true},
      {100.00, 100.01, 0, 0, -0.01, false},
  };
  for (const Case& c : cases) {
    double offen = Offen(c.betrag, c.bezahlung, c.skonto, c.minderung);
    // The result has to be rounded to cents for this to hold: 500 - 480 - 10 - 9.99 in binary
    // misses 0.01 by more than the comparison allows.
    EXPECT_DOUBLE_EQ(offen, c.offen);
    // The open view takes amounts above zero only, so both a settled row and one overpaid by a
    // cent stay out. With false as the first argument the row stays out whatever is owed.
    EXPECT_EQ(InOpenJournalView(true, c.betrag, c.bezahlung, c.skonto, c.minderung), c.inOpenView);
    EXPECT_FALSE(InOpenJournalView(false, c.betrag, c.bezahlung, c.skonto, c.minderung));
  }
  EXPECT_TRUE(FullyPaid(Offen(500, 480, 10, 10)));
  EXPECT_FALSE(FullyPaid(0.01));
  EXPECT_TRUE(Overpaid(-0.01));
  EXPECT_FALSE(Overpaid(0));
  EXPECT_DOUBLE_EQ(Netto(116.0, 16.0), 100.0);
  EXPECT_EQ(MahnstText(0), "Zahlungserinn.");
  EXPECT_EQ(MahnstText(4), "Gerichtstermin");
  EXPECT_EQ(MahnstText(5), "");
}

TEST(Journal, MonthsClampToLastDay) {
  struct Case {
    int y, m, d, months;
    int ey, em, ed;
  };
  // The day is kept if the target month has it and is otherwise cut to that month's last day: 31
  // January plus one month gives 28 February in 2026 and 29 February in 2024. Negative counts
  // cross years too, so 10 January 2026 minus 13 months is 10 December 2024.
  const Case cases[] = {
      {2026, 1, 31, 1, 2026, 2, 28},   {2024, 1, 31, 1, 2024, 2, 29},  {2024, 2, 29, 12, 2025, 2, 28},
      {2026, 11, 15, 2, 2027, 1, 15},  {2026, 12, 31, 24, 2028, 12, 31}, {2026, 3, 31, -1, 2026, 2, 28},
      {2026, 1, 10, -13, 2024, 12, 10}, {2026, 5, 31, 1, 2026, 6, 30},  {2026, 8, 30, 0, 2026, 8, 30},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddMonths(EncodeDate(c.y, c.m, c.d), c.months), EncodeDate(c.ey, c.em, c.ed))
        << c.y << "-" << c.m << "-" << c.d << " + " << c.months;
  // A date of 0 means "none" and has to stay 0; otherwise an empty field would turn into a real
  // date.
  EXPECT_EQ(AddMonths(0, 5), 0);

  JournalDefaults d;
  rtl::TDateTime datum = EncodeDate(2026, 3, 31);
  // The built-in defaults are 24 months for the retention, 14 days until due, 5 days for the
  // discount and 28 days until the reminder. The reminder counts from the due date, not from the
  // document date: 14 April plus 28 days is 12 May.
  EXPECT_EQ(DefaultEinbehbis(datum, d), EncodeDate(2028, 3, 31));
  EXPECT_EQ(DefaultEinbehbis(EncodeDate(2024, 2, 29), d), EncodeDate(2026, 2, 28));
  EXPECT_EQ(DefaultFaellig(datum, d), EncodeDate(2026, 4, 14));
  EXPECT_EQ(DefaultSkontobis(datum, d), EncodeDate(2026, 4, 5));
  EXPECT_EQ(DefaultMahndat(EncodeDate(2026, 4, 14), d), EncodeDate(2026, 5, 12));
  EXPECT_EQ(DefaultFaellig(0, d), 0);
  EXPECT_EQ(DateText(EncodeDate(2026, 3, 1)), "01.03.2026");
  EXPECT_EQ(DateText(0), "");
}

TEST(Journal, DefaultsFromTheMainIni) {
  const testsupport::TempDir tmp("docreg_ini");
  const std::string dir = tmp.path();
  std::string path = dir + "/tarvo.INI";
  {
    // Windows-1252 on disk: "Fällig" with 0xE4, "Erlös" with 0xF6.
    std::ofstream f(path, std::ios::binary);
    f << "[Defaultwerte]\r\nTageBisF\xE4llig=30\r\nStdErl\xF6sKonto=8400\r\nEinbehaltMonate=6\r\n"
      << "[Konstanten]\r\nLandesW\xE4hrung=Schilling\r\nLagerBuchung=1\r\n[Bank]\r\nRA_QAV=1\r\n";
  }
  // The stream's inner block has ended by now, so the file is closed and fully written before the
  // INI reader opens it.
  TKeIniFile ini(path);
  JournalDefaults d = ReadJournalDefaults(ini);
  EXPECT_EQ(d.TageBisFaellig, 30);
  EXPECT_EQ(d.StdErloesKonto, "8400");
  EXPECT_EQ(d.EinbehaltMonate, 6);
  // This key is not in the file, and neither are those for the discount days and the tax rate, so
  // the built-in values have to survive the reading.
  EXPECT_EQ(d.TageBisMahnung, 28);
  EXPECT_EQ(d.SkontoTage, 5);
  EXPECT_EQ(d.WaehrungKurz(), "Sch");
  EXPECT_TRUE(d.LagerBuchung);
  EXPECT_TRUE(d.RA_QAV);
  EXPECT_FALSE(d.RA_QAV_sofort);
  EXPECT_DOUBLE_EQ(d.UmsatzSteuersatz, 16);
  JournalDefaults u;
  u.LandesWaehrung = "Ölmark";
  // The short form is cut by characters, not bytes: "Ö" takes two bytes in UTF-8, so three bytes
  // would give only "Öl".
  EXPECT_EQ(u.WaehrungKurz(), "Ölm");
}

// One DOKUMENT table with one row, in a temp directory.
class DokumentBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    // German settings come first because the block holds its dates as text, and the tests expect
    // them as 31.03.2026.
    settings_ = std::make_unique<rtl::FormatSettingsScope>(rtl::TFormatSettings::German());
    // Each test gets a heap of its own for the shared block, and TearDown takes it away again, so
    // no handle carries over into the next test.
    win16::SetGlobalHeap(win16::MakeLocalGlobalHeap());
    dir_ = tmp_.path();
    testing::CreateFromDesc(dir_, kDOKUMENT);
    table_.SetDatabaseName(dir_);
    table_.SetTableName("DOKUMENT.DBF");
    table_.Open();
  }
  void TearDown() override {
    table_.Close();
    win16::SetGlobalHeap(nullptr);
  }
  // The amounts are picked to convert evenly at 1.95583 DM per euro: 1955.83 gives 1000.00, and
  // 19.56 gives 10.00 after rounding. MAHNDAT is left unset, so that one date stays empty.
  void AddRow(bool euro, double betrag = 1955.83) {
    table_.Append();
    auto set = [&](const char* f, const char* v) { table_.FieldByName(f).SetAsString(v); };
    auto num = [&](const char* f, double v) { table_.FieldByName(f).SetAsFloat(v); };
    set("ID", "3");
    set("NAME", "0012A26");
    set("PROJNAME", "0003A26");
    set("BEZUGID", "1");
    set("BEZUGNAME", "0007A26");
    set("KUNDE", "10020");
    set("TYPUNDNR", "Rechnung 12A/26");
    set("BETREFF", "Bad Müller");
    table_.FieldByName("DATUM").SetAsDateTime(EncodeDate(2026, 3, 31));
    table_.FieldByName("FAELLIG").SetAsDateTime(EncodeDate(2026, 4, 14));
    table_.FieldByName("EINBEHBIS").SetAsDateTime(EncodeDate(2028, 3, 31));
    table_.FieldByName("LABUCHDAT").SetAsDateTime(EncodeDate(2026, 4, 1));
    num("BETRAG", betrag);
    const char* money[] = {"MWST",   "BEZAHLUNG", "SKONTOGEW", "SKONTOIST", "MINDERUNG",
                           "EINBEHALT", "LOHNEK", "MATEK",     "GEREK",     "LOHNEKIST",
                           "MATEKIST", "GEREKIST", "SONSTEKIST"};
    for (const char* f : money) num(f, 19.56);
    table_.FieldByName("MAHNST").SetAsInteger(2);
    table_.FieldByName("RECHBEZ").SetAsBoolean(true);
    table_.FieldByName("FREMD").SetAsBoolean(true);
    table_.FieldByName("ISEURO").SetAsBoolean(euro);
    set("KONTONR", "8400");
    set("KST", "10");
    table_.Post();
  }

  std::unique_ptr<rtl::FormatSettingsScope> settings_;
  testsupport::TempDir tmp_{"docreg"};  // removed with the fixture
  std::string dir_;
  // Declared after the directory, so it is destroyed first and no table is open when the files are
  // removed.
  db::TTable table_;
};

TEST_F(DokumentBlock, WholeRowInDM) {
  AddRow(false);
  TDokumentUebernahme b = BuildDokumentUebernahme(table_);
  EXPECT_EQ(b.ID, "3");
  EXPECT_EQ(b.NAME, "0012A26");
  EXPECT_EQ(b.BETREFF, "Bad Müller");
  EXPECT_EQ(b.DATUM, "31.03.2026");
  EXPECT_EQ(b.FAELLIG, "14.04.2026");
  // An empty date becomes an empty string, not the text of day zero.
  EXPECT_EQ(b.MAHNDAT, "");
  EXPECT_EQ(b.EINBEHBIS, "31.03.2028");
  EXPECT_EQ(b.LABUCHDAT, "01.04.2026");
  EXPECT_DOUBLE_EQ(b.BETRAG, 1955.83);
  EXPECT_DOUBLE_EQ(b.SONSTEKIST, 19.56);
  EXPECT_EQ(b.MAHNST, 2);
  EXPECT_EQ(b.RECHBEZ, 1);
  EXPECT_EQ(b.FREMD, 1);
  EXPECT_EQ(b.KONTONR, "8400");
  EXPECT_EQ(b.ISEURO, 0);
}

TEST_F(DokumentBlock, EuroRowConvertsAllFourteenMoneyFields) {
  AddRow(true);
  TDokumentUebernahme b = BuildDokumentUebernahme(table_);
  EXPECT_EQ(b.ISEURO, 1);
  // The table holds DM even for a euro row; the flag alone triggers the conversion while the block
  // is built.
  EXPECT_DOUBLE_EQ(b.BETRAG, 1000.00);
  for (double v : {b.MWST, b.BEZAHLUNG, b.SKONTOGEW, b.SKONTOIST, b.MINDERUNG, b.EINBEHALT, b.LOHNEK, b.MATEK,
                   b.GEREK, b.LOHNEKIST, b.MATEKIST, b.GEREKIST, b.SONSTEKIST})
    EXPECT_DOUBLE_EQ(v, 10.00);
  // A program that stores the block gets DM again.
  TDokumentUebernahme dm = BlockToDM(b);
  // Converting back gives the DM amounts again because each step rounds to cents: 10.00 times
  // 1.95583 is 19.5583, which becomes 19.56.
  EXPECT_DOUBLE_EQ(dm.BETRAG, 1955.83);
  EXPECT_DOUBLE_EQ(dm.LOHNEKIST, 19.56);
}

TEST_F(DokumentBlock, ScopesLeaveTheirRangesZero) {
  AddRow(false);
  struct Case {
    BlockScope scope;
    std::size_t zeroFrom, zeroTo;  // [from, to) all zero
  };
  const Case cases[] = {
      {kHeaderOnly, 213, 412},
      {kWithoutJournal, 229, 333},
      {kWithoutFremd, 332, 333},
  };
  for (const Case& c : cases) {
    // The byte image is checked because a reader finds its fields by offset. A narrower scope must
    // leave its gap zeroed and may not move what follows.
    auto bytes = BuildDokumentUebernahme(table_, c.scope).ToBytes();
    for (std::size_t i = c.zeroFrom; i < c.zeroTo; ++i) ASSERT_EQ(bytes[i], 0) << "offset " << i;
    EXPECT_NE(bytes[0], 0);                    // ID length
    // Strings start with a length byte, so 10 here is the length of "31.03.2026".
    EXPECT_EQ(bytes[202], 10);                 // DATUM
  }
  auto whole = BuildDokumentUebernahme(table_).ToBytes();
  EXPECT_EQ(whole[229], 10);   // FAELLIG
  EXPECT_EQ(whole[332], 1);    // FREMD
  auto noJournal = BuildDokumentUebernahme(table_, kWithoutJournal).ToBytes();
  // Leaving out the journal blanks a range in the middle, so the costs behind it must match the
  // whole block byte for byte.
  EXPECT_EQ(std::memcmp(&noJournal[355], &whole[355], 56), 0);  // costs still there
}

TEST_F(DokumentBlock, PostCalculationMergeTakesItsRangesAndOneCurrency) {
  AddRow(false);  // the picked invoice, in DM
  AddRow(true, 3911.66);  // its post-calculation, written in EUR
  table_.Last();
  BlockScope dm = kWholeRow;
  // Both rows are read unconverted, so the merge gets DM amounts plus the flag and has to settle
  // on one currency itself.
  dm.Convert = false;
  TDokumentUebernahme post = BuildDokumentUebernahme(table_, dm);
  table_.First();
  TDokumentUebernahme picked = BuildDokumentUebernahme(table_, dm);
  // The two blocks get different marks so that the source of each range shows: the merged account
  // number must be 8401 from the picked row, the name N012A26 from the post-calculation.
  picked.KONTONR = "8401";
  picked.MAHNDAT = "01.05.2026";
  post.KONTONR = "9999";
  post.NAME = "N012A26";
  TDokumentUebernahme m = MergePostCalculation(picked, post);
  auto mb = m.ToBytes();
  auto pickedEuro = picked;
  // The picked row is in DM but the result follows the post-calculation, so the expected middle
  // range is converted before comparing. Copied as it stands, it would put DM amounts under a euro
  // flag.
  DokumentToEuro(pickedEuro);
  auto postEuro = ToHandOver(post).ToBytes();
  auto pe = pickedEuro.ToBytes();
  // Bytes 0 to 228 and 355 to 411 come from the post-calculation, 229 to 354 from the picked
  // invoice.
  EXPECT_EQ(std::memcmp(&mb[0], &postEuro[0], 229), 0);
  EXPECT_EQ(std::memcmp(&mb[229], &pe[229], 355 - 229), 0);  // in EUR like the rest
  EXPECT_EQ(std::memcmp(&mb[355], &postEuro[355], 412 - 355), 0);
  EXPECT_EQ(m.NAME, "N012A26");
  EXPECT_EQ(m.KONTONR, "8401");
  // 3911.66 DM divided by 1.95583 is 2000.00, the post-calculation's amount and not the 1000.00 of
  // the picked invoice.
  EXPECT_DOUBLE_EQ(m.BETRAG, 2000.00);
  EXPECT_DOUBLE_EQ(m.BEZAHLUNG, 10.00);
  EXPECT_EQ(m.ISEURO, 1);
}

TEST_F(DokumentBlock, ScopeOfListsAndRows) {
  EXPECT_TRUE(ScopeForList(3).Journal);
  EXPECT_FALSE(ScopeForList(1).Journal);
  EXPECT_TRUE(ScopeForRow('3', 100.0).Journal);
  // The stored character alone is not enough: a negative '3' row counts as a credit note and gets
  // no journal part.
  EXPECT_FALSE(ScopeForRow('3', -100.0).Journal);  // a credit note
  EXPECT_FALSE(ScopeForRow('1', 100.0).Journal);
}

TEST_F(DokumentBlock, SharedBlockIsUnlockedAndComplete) {
  AddRow(true);
  TDokumentUebernahme b = BuildDokumentUebernahme(table_);
  uint16_t h = AllocDokumentBlock(b);
  ASSERT_NE(h, 0);
  EXPECT_EQ(win16::GlobalSize(h), TDokumentUebernahme::Size);
  uint16_t flags = win16::GlobalFlags(h);
  // The block must be handed over with a lock count of 0, as the receiver locks it for itself.
  EXPECT_EQ(flags & win16::GMEM_LOCKCOUNT, 0);
  EXPECT_NE(flags & win16::GMEM_DDESHARE, 0);
  auto* p = static_cast<uint8_t*>(win16::GlobalLock(h));
  TDokumentUebernahme back;
  ASSERT_TRUE(back.Read(p, TDokumentUebernahme::Size));
  win16::GlobalUnlock(h);
  // The comparison runs after the unlock and uses only the values read out before, not the
  // pointer.
  EXPECT_EQ(back, b);
  win16::GlobalFree(h);
}

}  // namespace
}  // namespace kelvo::docreg

/*
 * These tests write a main INI into a fresh temp directory, build TKeOptions from it and compare
 * the resulting fields, dialogs, printer state and file bytes with fixed values. The fixture lends
 * the options its INI object, a recording dialog service and a fake printer service, so nothing
 * real is shown or printed. An INI has to be written before the options are created, because the
 * constructor does the reading. Drive map, program directory, money factors and format settings
 * are shared by the whole process, so the fixture sets them up for every test. The typed readers
 * and writers and the supplier CD parser are also called directly.
 */
#include "core/options/Options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/money/Money.h"
#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using kelvo::TKeIniFile;
using kelvo::TKeOptions;

// Collects the messages in call order instead of showing them, so a test can check both how many
// dialogs came and their exact wording.
class RecordingDialogs : public kelvo::DirErrorDialogs {
 public:
  void ShowDirError(const std::string& message) override { shown.push_back(message); }
  std::vector<std::string> shown;
};

// Binary mode keeps CR LF and Windows-1252 bytes as they are. Comparing the result before and
// after a call shows whether the INI was written.
std::string ReadBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program directory with the default data directories, drives C: and D:
// in a fresh temp directory, a main INI beside the program, two printers.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    prog_ = root_ + "/c/KELVOWIN";
    // The default entries resolve to these four directories. If one were missing, creating the
    // options would report it, and the tests that expect no dialog would fail.
    for (const char* d : {"DATEN", "QUELM", "FORMS", "INFO"}) fs::create_directories(prog_ + "/" + d);
    fs::create_directories(root_ + "/d");
    fs::create_directories(root_ + "/tmp");
    // The reset comes first so that no mapping of an earlier test survives. The map file is then
    // pointed at a name that does not exist in the temp directory.
    dos::ResetDriveMap();
    dos::SetDriveMapFile(root_ + "/none.ini");
    dos::SetProgramDir(prog_);
    dos::SetDriveRoot('C', root_ + "/c");
    dos::SetDriveRoot('D', root_ + "/d");
    // Temporary files land below the root, where a test can count what is left behind. The final 1
    // replaces a value that is already set.
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    iniPath_ = prog_ + "/tarvo.INI";
    // The last argument is the zero-based index of the default printer, here Farbe. Its resolution
    // and offset differ between X and Y, so swapped axes would show up in the results.
    printers_ = std::make_unique<printer::FakePrinterService>(
        std::vector<printer::FakePrinterService::Printer>{
            {"HP LaserJet", "HP LaserJet,HPPCL5,LPT1:", false, {600, 600}, {50, 60}},
            {"Farbe", "Farbe,CANON,LPT2:", true, {300, 150}, {10, 20}}},
        1);
  }
  // Environment, drive map and program directory belong to the process and not to the fixture, so
  // they have to be undone by hand.
  void TearDown() override {
    unsetenv("TMPDIR");
    dos::ResetDriveMap();
    dos::SetProgramDir("");
  }
  // Writes the main INI from UTF-8 lines as the suite does: Windows-1252, CR LF.
  void WriteIni(const std::vector<std::string>& lines) {
    std::string bytes;
    // An element may itself contain CR LF and then yields several lines, which the range test uses
    // to slip a key into a section.
    for (const auto& l : lines) bytes += charset::Utf8ToAnsi(l) + "\r\n";
    // Opening truncates the previous INI, and the temporary stream is closed at the end of the
    // statement, so the text is on disk before Create reads it.
    std::ofstream(iniPath_, std::ios::binary) << bytes;
  }
  // Every call opens the INI anew and destroys the INI object of the call before. The options work
  // with the fixture's dialogs and printers and must not outlive them.
  std::unique_ptr<TKeOptions> Create() {
    ini_ = std::make_unique<TKeIniFile>(iniPath_);
    return std::make_unique<TKeOptions>(ini_.get(), dialogs_, *printers_);
  }

  // Members are destroyed in reverse order: the INI object goes before the temp directory, and the
  // German settings last for as long as the other members live.
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  kelvo::MoneyFactorsScope factors_;
  testsupport::TempDir tmp_{"options_test"};  // removed with the fixture
  std::string root_, prog_, iniPath_;
  RecordingDialogs dialogs_;
  std::unique_ptr<printer::FakePrinterService> printers_;
  std::unique_ptr<TKeIniFile> ini_;
};

// --- directories -----------------------------------------------------------

TEST_F(OptionsTest, LaufwerkMissingMeansTheProgramDirectory) {
  // A missing key is not the same as an empty one. Here the base becomes the program directory, so
  // the default \DATEN turns into prog_/DATEN/; with "Laufwerk=" it would stay \DATEN\.
  WriteIni({"[Konstanten]", "DIR_jum=\\jumbo"});
  auto o = Create();
  EXPECT_EQ(o->Laufwerk, prog_);
  EXPECT_EQ(o->DIR_DATEN, prog_ + "/DATEN/");
  EXPECT_EQ(o->DIR_ADR, prog_ + "/QUELM/");
  EXPECT_EQ(o->DIR_FORMS, prog_ + "/FORMS/");
  EXPECT_EQ(o->DIR_TERMIN, prog_ + "/DATEN/");
  EXPECT_EQ(o->DIR_JUM, "\\JUMBO");      // stored as read, upper-cased
  EXPECT_EQ(o->DIR_TEXTE, "\\TEXTE");
  EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(OptionsTest, AbsoluteDirectoryEmptiesTheBase) {
  // Upper case matches the form the options give to directories from the INI: "C:\app\" is read as
  // C:\APP.
  for (const char* d : {"DATEN", "QUELM", "FORMS", "INFO"}) fs::create_directories(root_ + "/c/APP/" + d);
  fs::create_directories(root_ + "/d/ADR");
  WriteIni({"[Konstanten]", "Laufwerk=C:\\app\\", "DIR_ADR=D:\\adr"});
  auto o = Create();
  EXPECT_EQ(o->DIR_ADR, "D:\\ADR\\");
  EXPECT_EQ(o->DIR_DATEN, "C:\\APP\\DATEN\\");
  EXPECT_EQ(o->DIR_INFO, "C:\\APP\\INFO\\");
  // One entry with its own drive is enough to leave Laufwerk empty, yet DIR_DATEN and DIR_INFO
  // were still joined with C:\APP. Later code must therefore use the finished DIR_ values and not
  // rebuild them from Laufwerk.
  EXPECT_EQ(o->Laufwerk, "");
  EXPECT_FALSE(o->LaufwerkFehler);
  // The streamed part is evaluated only when the expectation fails, and then the list has a first
  // element.
  EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.shown.front();
}

TEST_F(OptionsTest, MissingLaufwerkGivesOneDialog) {
  WriteIni({"[Konstanten]", "Laufwerk=C:\\Fehlt\\"});
  auto o = Create();
  // The default directories below C:\FEHLT are missing as well, but the missing base is reported
  // alone. ASSERT stops the test here, since the next line indexes the list.
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0], "Der Eintrag \"Laufwerk=\" im Abschnitt [Konstanten]\nder " + iniPath_ +
                                   "\nzeigt auf\n\nC:\\FEHLT\\");
  EXPECT_TRUE(o->LaufwerkFehler);
  // The dialog shows the path with its closing backslash, while Laufwerk is kept without it.
  // Joining goes on regardless, so DIR_DATEN still gets a full path below the missing base.
  EXPECT_EQ(o->Laufwerk, "C:\\FEHLT");
  EXPECT_EQ(o->DIR_DATEN, "C:\\FEHLT\\DATEN\\");
}

TEST_F(OptionsTest, MissingDirectoriesGiveOneDialogEachInOrder) {
  // fs::remove deletes a directory only if it is empty, which both are at this point.
  fs::remove(prog_ + "/DATEN");
  fs::remove(prog_ + "/INFO");
  WriteIni({"[Konstanten]"});
  auto o = Create();
  // The hint tells the user which base the entry was joined to. Without a Laufwerk key that is the
  // program directory; with one, the text refers to that entry instead.
  const std::string hint = "\nin Verbindung mit dem KELVO-WIN - Programmverzeichnis";
  // Two removed directories give three dialogs, because DIR_DATEN and DIR_TERMIN both default to
  // \DATEN and are checked separately.
  ASSERT_EQ(dialogs_.shown.size(), 3u);
  EXPECT_EQ(dialogs_.shown[0], "Der Eintrag \"DIR_DATEN=\" im Abschnitt [Konstanten]" + hint + "\nder " + iniPath_ +
                                   " zeigt auf\n\n" + prog_ + "/DATEN/");
  EXPECT_NE(dialogs_.shown[1].find("\"DIR_TERMIN=\""), std::string::npos);
  EXPECT_NE(dialogs_.shown[2].find("\"DIR_INFO=\""), std::string::npos);
  EXPECT_FALSE(fs::exists(prog_ + "/DATEN"));  // nothing is created
}

TEST_F(OptionsTest, ExistingLaufwerkNamesItselfInTheHint) {
  // This one directory satisfies two entries: DIR_DATEN is set to it and DIR_ADR defaults to it,
  // so neither appears among the dialogs.
  fs::create_directories(root_ + "/d/K/QUELM");
  WriteIni({"[Konstanten]", "Laufwerk=d:\\k", "DIR_DATEN=\\quelm"});
  auto o = Create();
  EXPECT_EQ(o->Laufwerk, "D:\\K");
  EXPECT_EQ(o->DIR_DATEN, "D:\\K\\QUELM\\");
  ASSERT_EQ(dialogs_.shown.size(), 3u);  // FORMS, TERMIN (\DATEN) and INFO are missing on D:
  EXPECT_EQ(dialogs_.shown[0], "Der Eintrag \"DIR_FORMS=\" im Abschnitt [Konstanten]\nin Verbindung mit dem "
                               "Eintrag unter \"Laufwerk=\"\nder " + iniPath_ + " zeigt auf\n\nD:\\K\\FORMS\\");
}

TEST_F(OptionsTest, EmptyLaufwerkLeavesRootRelativeDirectories) {
  // The program directory lies on C:, so a path that starts at the root is looked up directly
  // below the directory mapped to that drive.
  for (const char* d : {"DATEN", "QUELM", "FORMS", "INFO"}) fs::create_directories(root_ + "/c/" + d);
  WriteIni({"[Konstanten]", "Laufwerk="});
  auto o = Create();
  EXPECT_EQ(o->Laufwerk, "");
  EXPECT_EQ(o->DIR_DATEN, "\\DATEN\\");  // on the program's drive C:
  EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(OptionsTest, TemporaryAndUglDirectories) {
  WriteIni({"[Konstanten]"});
  // UGLDir is filled only if the subdirectory already exists; the options do not create it. That
  // is why the same INI is read once before and once after the directory is made.
  EXPECT_EQ(Create()->UGLDir, "");
  fs::create_directories(root_ + "/tmp/ugl");
  auto o = Create();
  EXPECT_EQ(o->TempDir, root_ + "/tmp/");
  EXPECT_EQ(o->UGLDir, root_ + "/tmp/ugl/");
  // Both Create calls have run by now, so the one remaining entry is the ugl directory itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/tmp"), fs::directory_iterator()), 1);  // XX file removed
}

// --- numbers and switches ------------------------------------------------------

TEST_F(OptionsTest, RoundingFactorOnlyFromOneToHundred) {
  struct Case {
    const char* value;
    int factor;
  } cases[] = {{"5", 5}, {"0", 100}, {"150", 100}, {"100", 100}, {"1", 1}, {"x", 100}};
  for (const auto& c : cases) {
    // The factor is program-wide. Without this line the 5 of the first row could still be in force
    // when the row with "0" is checked.
    kelvo::SetRoundingFactor(100);
    WriteIni({"[Konstanten]", std::string("Rundungsfaktor=") + c.value});
    Create();
    EXPECT_EQ(kelvo::RoundingFactor(), c.factor) << c.value;
  }
  kelvo::SetRoundingFactor(100);
  WriteIni({"[Konstanten]", "Rundungsfaktor=5"});
  Create();
  // The factor is the number of steps per unit: 1.13 * 5 = 5.65 rounds to 6, and 6 / 5 = 1.2. In
  // the same way 1.07 * 5 = 5.35 rounds to 5 and gives 1.0.
  EXPECT_DOUBLE_EQ(kelvo::RoundMoney(1.13), 1.2);  // to 0.20 units
  EXPECT_DOUBLE_EQ(kelvo::RoundMoney(1.07), 1.0);
}

TEST_F(OptionsTest, EuroFactorIsKeptAndSet) {
  WriteIni({"[Konstanten]", "EUROFaktor=2,0"});
  auto o = Create();
  // The value is held twice, in the options object and in the program-wide factor of the money
  // functions, and both have to agree.
  EXPECT_DOUBLE_EQ(o->EUROFaktor, 2.0);
  EXPECT_DOUBLE_EQ(kelvo::EuroFactor(), 2.0);
}

TEST_F(OptionsTest, RangesFallBackToTheirDefaults) {
  // Values out of range are not all treated alike. Sicherungsintervall 500 goes back to the
  // default 2, whereas Kopien 12 is limited to 10. The limits themselves count as valid: 0 and 120
  // are kept for Sicherungsintervall.
  struct Case {
    const char* key;
    const char* value;
    // A pointer to member lets one table check different fields of the options.
    int32_t TKeOptions::*field;
    int32_t expected;
  } cases[] = {
      {"Sicherungsintervall", "500", &TKeOptions::Sicherungsintervall, 2},
      {"Sicherungsintervall", "-1", &TKeOptions::Sicherungsintervall, 2},
      {"Sicherungsintervall", "120", &TKeOptions::Sicherungsintervall, 120},
      {"Sicherungsintervall", "0", &TKeOptions::Sicherungsintervall, 0},
      {"Kopien", "0", &TKeOptions::Kopien, 1},
      {"Kopien", "12", &TKeOptions::Kopien, 10},
      {"Kopien", "7", &TKeOptions::Kopien, 7},
      {"ModusAbschlagsRechnung", "4", &TKeOptions::ModusAbschlagsRechnung, 1},
      {"ModusAbschlagsRechnung", "3", &TKeOptions::ModusAbschlagsRechnung, 3},
      {"FormatZeitliste", "4", &TKeOptions::FormatZeitliste, 0},
      {"FormatZeitliste", "2", &TKeOptions::FormatZeitliste, 2},
      {"TageBisNächsteMahnung", "", &TKeOptions::TageBisNaechsteMahnung, 21},  // = TageBisMahnung
  };
  for (const auto& c : cases) {
    // Each key is put into every section it could be in; only its own counts.
    std::string line = std::string(c.key) + "=" + c.value;
    std::vector<std::string> lines = {"[Konstanten]", line, "[Defaultwerte]", "TageBisMahnung=21", "[Sonderlisten]",
                                      "[DruckParameter]"};
    // Adding to an element puts the key on the line after it. lines[5] is the header
    // [DruckParameter], so Kopien becomes its first entry; lines[3] is the entry in [Defaultwerte]
    // and lines[4] the header [Sonderlisten].
    if (std::string(c.key) == "Kopien") lines[5] += "\r\n" + line;
    if (std::string(c.key) == "ModusAbschlagsRechnung") lines[3] += "\r\n" + line;
    if (std::string(c.key) == "FormatZeitliste") lines[4] += "\r\n" + line;
    // Only an empty line is added, so the key stays absent from [Defaultwerte], and the expected
    // 21 comes from TageBisMahnung in the same element.
    if (std::string(c.key) == "TageBisNächsteMahnung") lines[3] += "\r\n";
    WriteIni(lines);
    auto o = Create();
    // unique_ptr has no ->* operator, so it is dereferenced before the member pointer is applied.
    EXPECT_EQ((*o).*(c.field), c.expected) << c.key << "=" << c.value;
  }
}

TEST_F(OptionsTest, EmptyIniGivesTheDefaults) {
  // The file exists but has no bytes, so there is no section or key and the values below are pure
  // defaults.
  WriteIni({});
  auto o = Create();
  EXPECT_TRUE(o->Werkzeugleiste && o->Kalender && o->HilfenZeigen && o->MausInfoZeigen && o->TipBoxZeigen);
  EXPECT_FALSE(o->AutoZoom || o->MainIsEURO || o->ZeigeWaehrung || o->InclusivUSt || o->CalcSetzeAufschlag);
  EXPECT_TRUE(o->CalcVKfolgtEK && o->SumCalcProportional && o->Material_Mehrfach && o->FormatierterLangText);
  EXPECT_EQ(o->Zoom, 100);
  EXPECT_EQ(o->FeldFarbe, 0xC0C0C0);
  EXPECT_EQ(o->AdressfeldFlags, 3587);
  EXPECT_EQ(o->TitelAuftBest, "Auftragsbestätigung");
  EXPECT_EQ(o->TitelBrief, "");
  EXPECT_EQ(o->vor_JUMBO_Positions_Liste, "darin enthalten je {ME}");
  EXPECT_EQ(o->Landeswaehrung, "DM");
  EXPECT_DOUBLE_EQ(o->EUROFaktor, 1.95583);
  EXPECT_EQ(o->Material_ME, "Stück");
  EXPECT_EQ(o->Leistung_ME, "m²");
  EXPECT_DOUBLE_EQ(o->LohnSatz_Einkauf, 44);
  EXPECT_DOUBLE_EQ(o->LohnSatz_Verkauf3, 64);
  EXPECT_DOUBLE_EQ(o->Preisaufschlag_Geraete, 20);
  EXPECT_DOUBLE_EQ(o->Skonto, 2);
  EXPECT_EQ(o->SkontoTage, 8);
  EXPECT_EQ(o->EinbehaltTage, 365);
  EXPECT_EQ(o->Dezimalstellen_Menge, -6);
  EXPECT_EQ(o->TageBisNaechsteMahnung, 14);
  EXPECT_EQ(o->Formular_Bestellung, "BESTELL.FRM");
  EXPECT_EQ(o->Formular_Brief, "STANDARD.FRM");
  EXPECT_EQ(o->Sicherungsintervall, 2);
  EXPECT_FALSE(o->Alternativ_GesamtpreisGesetzt);
  EXPECT_EQ(o->Alternativ_Gesamtpreis, "");
  EXPECT_EQ(o->TitelsummenTextTitelPos, 0);
  EXPECT_EQ(o->SonderAufmasskennung, "");
  EXPECT_EQ(o->FaktorZeitliste, 100);
  EXPECT_EQ(o->SummenlistenTiefe, 1);
  EXPECT_TRUE(o->KumMaterialListe);
  EXPECT_EQ(o->Kopien, 1);
  EXPECT_TRUE(o->KopienSortieren);
  EXPECT_EQ(o->Zufuhr_Erste_Seite, -1);
  EXPECT_EQ(o->FormatNr[7], "nnnnnb/jj");
  EXPECT_FALSE(o->CDVorhanden);
  EXPECT_EQ(o->TextVorbezugBezug, "Bezug auf");
  EXPECT_TRUE(o->BezugTTyp);
}

TEST_F(OptionsTest, TextsAsTheSuiteWritesThem) {
  WriteIni({"[Konstanten]", "Nettosumme_Text=ÿ   Netto", "Gesamtsumme_Text=Gesamt ÿ", "TitelsummenText=Summe {Titel}",
            "Alternativ_Gesamtpreis=## value ##", "SonderAufmasskennung=AUF", "FreiFeldText_10=zehn",
            "Formular_Angebot=ANGEBOT_LANG.FRM", "FormatRechnungNr=RE-nnnnnnnnnnnnnnnn", "FormatTextNr=T-nnnn",
            "[defaultwerte]", "STDERLÖSKONTO=8400", "zeigewährung=J", "Preisaufschlag_GERÄTE=12,5"});
  auto o = Create();
  // A leading ÿ is dropped and the three blanks behind it survive. A ÿ at the end of a text is
  // ordinary text and stays.
  EXPECT_EQ(o->Nettosumme_Text, "   Netto");
  EXPECT_EQ(o->Gesamtsumme_Text, "Gesamt ÿ");
  // The position of {Titel} counts from 1: "Summe " takes six characters, so the placeholder
  // starts at 7. The 0 in the defaults test means that the text has no placeholder.
  EXPECT_EQ(o->TitelsummenTextTitelPos, 7);
  EXPECT_FALSE(o->Alternativ_GesamtpreisGesetzt);  // the default in another case
  // A line break is put before a given text only; without the key the field stays empty.
  EXPECT_EQ(o->SonderAufmasskennung, "\nAUF");
  // The keys are numbered from 1 and the array from 0.
  EXPECT_EQ(o->FreiFeldText[9], "zehn");
  // Form names are cut to 12 characters, which here removes the whole extension. Number formats
  // are cut as well, to 15 characters.
  EXPECT_EQ(o->Formular_Angebot, "ANGEBOT_LANG");
  EXPECT_EQ(o->FormatNr[3], "RE-nnnnnnnnnnnn");
  EXPECT_EQ(o->FormatNr[5], "RE-nnnnnnnnnnnn");  // credit notes read the invoices' key
  EXPECT_EQ(o->FormatNr[6], "T-nnnn");
  // Section and key names match in either case, umlauts included: the INI has [defaultwerte] and
  // STDERLÖSKONTO.
  EXPECT_EQ(o->StdErloesKonto, "8400");
  EXPECT_TRUE(o->ZeigeWaehrung);
  EXPECT_DOUBLE_EQ(o->Preisaufschlag_Geraete, 12.5);

  WriteIni({"[Konstanten]", "Alternativ_Gesamtpreis=siehe oben"});
  o = Create();
  EXPECT_TRUE(o->Alternativ_GesamtpreisGesetzt);
  EXPECT_EQ(o->Alternativ_Gesamtpreis, "siehe oben");
}

// --- VAT ---------------------------------------------------------------------

TEST_F(OptionsTest, VatKeysAreAlignedOnlyWhenBothAreSetAndDiffer) {
  // UmsatzSteuersatz wins when both rates are set: with 16 and 19 both fields become 16, and 16 is
  // written to both keys. If just one is set, it supplies the rate and the file stays as it is.
  // With neither, the rate is 16, and -100 in Mehrwert_SteuerSatz marks the missing value.
  struct Case {
    const char* umsatz;    // nullptr: key missing
    const char* mehrwert;
    double rate;
    double mehrwertRead;
    bool written;
  } cases[] = {
      {"16", "19", 16, 16, true},
      {"16", nullptr, 16, -100, false},
      {nullptr, "19", 19, 19, false},  // a missing rate does not overwrite a set one
      {"19", "19", 19, 19, false},
      {nullptr, nullptr, 16, -100, false},
      {"7,5", "16", 7.5, 7.5, true},
      {"abc", "19", 19, 19, false},    // not a number: as missing
      {nullptr, "-100", 16, -100, false},  // the mark of a missing rate is no rate
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {"[Konstanten]"};
    if (c.umsatz) lines.push_back(std::string("UmsatzSteuersatz=") + c.umsatz);
    lines.push_back("[Defaultwerte]");
    if (c.mehrwert) lines.push_back(std::string("Mehrwert_SteuerSatz=") + c.mehrwert);
    lines.insert(lines.end(), {"[DruckParameter]", "DokDrucker=Farbe"});  // no printer write either
    WriteIni(lines);
    // Taken after the INI is written and before the options exist, so a difference can come only
    // from the constructor.
    std::string before = ReadBytes(iniPath_);
    auto o = Create();
    std::string label = std::string(c.umsatz ? c.umsatz : "-") + "/" + (c.mehrwert ? c.mehrwert : "-");
    EXPECT_DOUBLE_EQ(o->UmsatzSteuersatz, c.rate) << label;
    EXPECT_DOUBLE_EQ(o->Mehrwert_SteuerSatz, c.mehrwertRead) << label;
    EXPECT_EQ(ReadBytes(iniPath_) != before, c.written) << label;
    if (c.written) {
      // A new INI object reads the result back from the file. The default 0 is none of the
      // expected rates, so a key that was not written would fail the check.
      TKeIniFile f(iniPath_);
      EXPECT_DOUBLE_EQ(kelvo::IniReadFloat("Konstanten", "UmsatzSteuersatz", 0, f), c.rate) << label;
      EXPECT_DOUBLE_EQ(kelvo::IniReadFloat("Defaultwerte", "Mehrwert_SteuerSatz", 0, f), c.rate) << label;
    }
  }
}

// --- typed readers and writers -----------------------------------------------------

TEST_F(OptionsTest, IniReadFloatTakesDigitsAndOneSeparator) {
  // Blanks are ignored even between digits, so "1 234,5" is 1234.5. Comma and point both serve as
  // the decimal separator, but only one may occur, which is why "1.234,5" gives the default. A
  // sign must stand in front, at least one digit is needed, and exponents are refused.
  struct Case {
    const char* value;
    double expected;  // 99 = the default
  } cases[] = {
      {"1.234,5", 99}, {" 16 ", 16},  {"-2,5", -2.5}, {"2-", 99},     {"-", 99},    {",", 99},
      {"", 99},        {"1 234,5", 1234.5}, {"- 2,5", -2.5}, {"3.25", 3.25}, {",5", 0.5}, {"5,", 5},
      {"1e3", 99},     {"--1", 99},   {"1,2.3", 99},  {"0", 0},       {"-0,0", 0},  {"12a", 99},
  };
  std::vector<std::string> lines = {"[S]"};
  // The index forms the key, so a single file holds every case and the second loop finds each
  // value again.
  for (size_t i = 0; i < std::size(cases); ++i) lines.push_back("K" + std::to_string(i) + "=" + cases[i].value);
  WriteIni(lines);
  TKeIniFile f(iniPath_);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_DOUBLE_EQ(kelvo::IniReadFloat("S", "K" + std::to_string(i), 99, f), cases[i].expected) << cases[i].value;
  EXPECT_DOUBLE_EQ(kelvo::IniReadFloat("S", "Fehlt", 99, f), 99);
}

// Forms change the thousands separator while the program runs; a value
// written under one setting must read back under any other.
TEST_F(OptionsTest, IniWriteFloatRoundTripsUnderAnySeparators) {
  // The last pair uses letters as separators, which would make the number unreadable if the writer
  // took them from the settings.
  struct Sep {
    char decimal, thousand;
  } seps[] = {{',', ' '}, {',', '.'}, {'.', ','}, {'.', ' '}, {'x', 'y'}};
  // Up to 18 integer digits, as "%.*n" writes them without an exponent.
  const double values[] = {1234567.125, -2.5, 1.95583, 0,     0.000000001, 16, -1234.5, 123456789.123456, 1e-12,
                           1e15,        -1e16, 5e17};
  TKeIniFile f(iniPath_);
  for (const auto& w : seps) {
    rtl::TFormatSettings s = rtl::TFormatSettings::German();
    s.DecimalSeparator = w.decimal;
    s.ThousandSeparator = w.thousand;
    // The scope ends with each pass, so one pair of separators does not carry over to the next.
    rtl::FormatSettingsScope scope(s);
    for (double v : values) {
      kelvo::IniWriteFloat("S", "K", v, f);
      double back = kelvo::IniReadFloat("S", "K", 99, f);
      // The text has at most nine decimals. Anything below half of the last one becomes zero:
      // 1e-12 reads back as 0, while 0.000000001 is kept.
      double expected = std::abs(v) < 5e-10 ? 0 : v;
      EXPECT_DOUBLE_EQ(back, expected) << v << " as \"" << f.ReadString("S", "K", "") << "\"";
    }
  }
  EXPECT_EQ(kelvo::IniFloatText(1.95583), "1,95583");
  EXPECT_EQ(kelvo::IniFloatText(1234567.125), "1234567,125");
  EXPECT_EQ(kelvo::IniFloatText(2), "2");
  EXPECT_EQ(kelvo::IniFloatText(-2.5), "-2,5");
  // A value that rounds to zero is written without its minus sign.
  EXPECT_EQ(kelvo::IniFloatText(-0.0000000001), "0");
  // The full digits matter, because the reader takes a text such as "1e16" for no number and would
  // return the default.
  EXPECT_EQ(kelvo::IniFloatText(1e16), "10000000000000000");
}

TEST_F(OptionsTest, IniReadBool) {
  // Only a missing key gives the default; an empty value is false even if the default is true. In
  // the rows with a value the default is the opposite of the expected result, so a returned
  // default cannot pass unnoticed.
  struct Case {
    const char* value;  // nullptr: missing
    bool def, expected;
  } cases[] = {
      {"Ja", false, true},  {"N", true, false},   {"", true, false},    {nullptr, true, true},
      {nullptr, false, false}, {"1", false, true}, {"0", true, false},  {"yes", false, true},
      {"true", false, true}, {"F", true, false},  {" t", false, true},  {"Nein", true, false},
  };
  for (const auto& c : cases) {
    WriteIni(c.value ? std::vector<std::string>{"[S]", std::string("K=") + c.value} : std::vector<std::string>{"[S]"});
    TKeIniFile f(iniPath_);
    // The key is asked for as "k" but stored as "K", which checks that case is ignored.
    EXPECT_EQ(kelvo::IniReadBool("S", "k", c.def, f), c.expected) << (c.value ? c.value : "missing");
  }
}

// --- supplier CD -------------------------------------------------------------

TEST_F(OptionsTest, SupplierCdDefinitions) {
  // Fields are read from left to right, and a bad mode, path, a or b ends the reading with the
  // later fields cleared. d is false only if the seventh field is exactly "0" with its semicolon:
  // "1;0;" gives false, while "1;0", "01;" or no seventh field gives true.
  struct Case {
    const char* value;
    bool valid;
    char mode;
    int a, b;
    bool c, d;
  } cases[] = {
      {"M;C:\\CD\\KAT.EXE;C:\\CD\\OUT.TXT;1;2;1;0", true, 'M', 1, 2, true, true},    // no final ";"
      {"M;C:\\CD\\KAT.EXE;C:\\CD\\OUT.TXT;1;2;1;0;", true, 'M', 1, 2, true, false},
      {"U;C:\\CD\\KAT.EXE;C:\\CD\\OUT.TXT;0;0;0;", true, 'U', 0, 0, false, true},    // no seventh field
      {"U;C:\\CD\\KAT.EXE;C:\\CD\\OUT.TXT;0;0;0;01;", true, 'U', 0, 0, false, true},
      {"U;C:\\CD\\KAT.EXE;C:\\CD\\OUT.TXT;0;0;2;0;", false, 'U', 0, 0, false, false}, // c not 0/1, d still read
      {"U;C:\\CD\\KAT.EXE;C:\\CD\\OUT.TXT;0;0;1", false, 'U', 0, 0, false, true},     // c without ";"
      {"X;C:\\CD\\KAT.EXE;C:\\CD\\OUT.TXT;0;0;1;", false, '\0', 0, 0, false, false},
      {"M;C:\\A.E;C:\\CD\\OUT.TXT;0;0;1;", false, 'M', 0, 0, false, false},           // path too short
      {"M;C:\\CD\\KAT.EXE;C:\\CD\\OUT.TXT;3;0;1;", false, 'M', 0, 0, false, false},
      {"M;C:\\CD\\KAT.EXE;C:\\CD\\OUT.TXT;1;22;1;", false, 'M', 1, 0, false, false},
      {"", false, '\0', 0, 0, false, false},
  };
  for (const auto& c : cases) {
    WriteIni({"[CD]", std::string("123=") + c.value, "456="});
    TKeIniFile f(iniPath_);
    kelvo::TCDDefinition def;
    // A leftover value shows that the reader clears the record first: in the row with mode X, a
    // must come back as 0 and not 9.
    def.a = 9;
    EXPECT_EQ(kelvo::ReadSupplierCD(f, "123", def), c.valid) << c.value;
    // The supplier number is filled in even if the definition turns out to be invalid.
    EXPECT_EQ(def.LiefNr, "123");
    EXPECT_EQ(def.Modus, c.mode) << c.value;
    EXPECT_EQ(def.a, c.a) << c.value;
    EXPECT_EQ(def.b, c.b) << c.value;
    EXPECT_EQ(def.c, c.c) << c.value;
    EXPECT_EQ(def.d, c.d) << c.value;
  }
  WriteIni({"[CD]", "123=M;C:\\CD\\KAT.EXE;C:\\CD\\OUT.TXT;1;2;1;0;"});
  TKeIniFile f(iniPath_);
  kelvo::TCDDefinition def;
  ASSERT_TRUE(kelvo::ReadSupplierCD(f, "123", def));
  EXPECT_EQ(def.Programm, "C:\\CD\\KAT.EXE");
  EXPECT_EQ(def.Schnittstelle, "C:\\CD\\OUT.TXT");
  EXPECT_TRUE(Create()->CDVorhanden);
  // A supplier number without a definition does not count as a CD.
  WriteIni({"[CD]", "123=", "[Konstanten]"});
  EXPECT_FALSE(Create()->CDVorhanden);
}

// --- list definitions ------------------------------------------------------------

TEST_F(OptionsTest, ListDefinitions) {
  // This is the only list file that exists. "lief.lst" finds it despite the different case and is
  // stored as spelled in the INI, whereas FEHLT.LST is replaced by an empty name.
  std::ofstream(prog_ + "/FORMS/LIEF.LST") << "x";
  // A field counts only if a semicolon closes it. ";T;" sets the title and leaves the default
  // subtitle, while ";;;" replaces both with empty texts. Flags need at least four letters. List 6
  // has no texts in its value: the letters follow the file name, and the fifth is ignored.
  struct Case {
    int list;
    std::string value;
    const char* file;
    const char* title;
    const char* subtitle;
    // The letters do not map one to one for every list: list 2 keeps its first flag set even with
    // NNNN, and list 8 keeps its fourth cleared with JJJJ.
    std::array<bool, 4> flags;
  } cases[] = {
      {1, "", "", "Lieferschein zu ", "", {true, true, true, true}},
      {1, "LIEF.LST", "", "Lieferschein zu ", "", {true, true, true, true}},          // no ";"
      {1, "lief.lst;Titel;Unter;JNJN", "lief.lst", "Titel", "Unter", {true, false, true, false}},
      {3, "FEHLT.LST;Titel;Unter;JNJN", "", "Titel", "Unter", {true, true, true, true}},  // missing file
      {3, ";;;NNNN", "", "", "", {false, false, false, false}},
      {3, ";Titel;Unter;NN", "", "Titel", "Unter", {true, true, true, true}},          // 3 characters or less
      {6, "LIEF.LST;JNJNJ", "LIEF.LST", "Leistungsverzeichnis zu ", "", {true, false, true, false}},
      {7, ";T;", "", "T", " (mit Material- und Lohnnachweis)", {true, true, true, true}},
      {8, ";;;JJJJ", "", "", "", {true, true, true, false}},
      {8, "", "", "", " (ohne Aufmaße)", {true, true, true, false}},
      {9, ";;;NNNN", "", "", "", {false, false, false, true}},
      {9, "", "", "Aufmaßliste  zu ", "", {true, true, true, true}},
      {2, ";;;NNNN", "", "", "", {true, false, false, false}},
      {4, ";;;NNNJ", "", "", "", {true, true, true, false}},
      {5, ";;;JNJJ", "", "", "", {true, true, false, true}},
      {10, "SEHR_LANGER_NAME.LST;" + std::string(40, 'x') + ";ab;JJJJ", "", "", "ab", {true, true, true, true}},
      {10, ";" + std::string(40, 'x') + ";ab;JJJJ", "", "", "ab", {true, true, true, true}},
  };
  for (const auto& c : cases) {
    WriteIni({"[Sonderlisten]", std::to_string(c.list) + "=" + c.value});
    auto o = Create();
    const kelvo::TListDefinition& l = o->Listen[c.list - 1];
    std::string label = std::to_string(c.list) + "=" + c.value;
    EXPECT_EQ(l.Datei, c.file) << label;
    // These rows leave the title column empty; the title of 40 characters must come back cut to
    // 35.
    if (c.value.find(std::string(40, 'x')) != std::string::npos)
      EXPECT_EQ(l.Titel, std::string(35, 'x')) << label;
    else
      EXPECT_EQ(l.Titel, c.title) << label;
    EXPECT_EQ(l.Untertitel, c.subtitle) << label;
    EXPECT_EQ(l.Flags, c.flags) << label;
  }
}

// --- printer -------------------------------------------------------------------

TEST_F(OptionsTest, PrinterNotInstalledLeavesTheIniAlone) {
  WriteIni({"[DruckParameter]", "DokDrucker=HP LaserJet 4 on \\\\SERVER\\HP", "Zufuhr_Erste_Seite=2",
            "PrintOffsetX=2,5"});
  std::string before = ReadBytes(iniPath_);
  auto o = Create();
  EXPECT_EQ(ReadBytes(iniPath_), before);
  // The stored name is kept although the run uses another printer. Trays and offsets are kept too,
  // unlike after a real change of printer.
  EXPECT_EQ(o->DokDrucker, "HP LaserJet 4 on \\\\SERVER\\HP");
  EXPECT_EQ(printers_->CurrentName(), "Farbe");  // the default printer for this run
  EXPECT_EQ(o->DruckerBeschreibung, "Farbe,CANON,LPT2:");
  EXPECT_TRUE(o->DruckerFarbig);
  EXPECT_EQ(o->Zufuhr_Erste_Seite, 2);
  EXPECT_DOUBLE_EQ(o->PrintOffsetX, 2.5);
  EXPECT_EQ(o->DruckerDpi, (printer::Point{300, 150}));
  EXPECT_EQ(o->PixelOffset, (printer::Point{10 + 30, 20}));  // 300 * 2.5 / 25.4 = 29.5 -> 30
}

TEST_F(OptionsTest, InstalledPrinterIsSelectedWithoutWriting) {
  WriteIni({"[DruckParameter]", "DokDrucker=hp laserjet", "Zufuhr_Erste_Seite=2", "Zufuhr_Folgeseiten=3",
            "PrintOffsetX=2,5", "PrintOffsetY=-1"});
  std::string before = ReadBytes(iniPath_);
  auto o = Create();
  EXPECT_EQ(ReadBytes(iniPath_), before);
  // The INI has the name in lower case, so the match ignores case and the printer reports its own
  // spelling.
  EXPECT_EQ(printers_->CurrentName(), "HP LaserJet");
  EXPECT_EQ(o->DruckerBeschreibung, "HP LaserJet,HPPCL5,LPT1:");
  EXPECT_EQ(o->Zufuhr_Folgeseiten, 3);
  EXPECT_EQ(o->PhysOffset, (printer::Point{50, 60}));
  EXPECT_EQ(o->PixelOffset, (printer::Point{50 + 59, 60 - 24}));  // 600*2.5/25.4 = 59.06; 600/25.4 = 23.6

  // Changing the printer writes the name and resets trays and offsets.
  o->SetDokDrucker("Farbe");
  TKeIniFile f(iniPath_);
  EXPECT_EQ(f.ReadString("DruckParameter", "DokDrucker", ""), "Farbe");
  // The default 0 differs from the expected -1, so a key that was not written would be noticed.
  EXPECT_EQ(f.ReadInteger("DruckParameter", "Zufuhr_Erste_Seite", 0), -1);
  EXPECT_EQ(f.ReadInteger("DruckParameter", "Zufuhr_Folgeseiten", 0), -1);
  EXPECT_EQ(f.ReadString("DruckParameter", "PrintOffsetX", ""), "0");
  EXPECT_EQ(printers_->CurrentName(), "Farbe");
  // With the offsets back at zero, only the physical offset of the new printer remains.
  EXPECT_EQ(o->PixelOffset, (printer::Point{10, 20}));
  // 25.4 mm is one inch, and Farbe has 150 dots per inch vertically, so the offset grows by 150.
  o->SetPrintOffsetY(25.4);
  EXPECT_EQ(o->PixelOffset.Y, 20 + 150);
  // f was opened before this change, so the check also relies on an open INI object seeing values
  // written through another one.
  EXPECT_DOUBLE_EQ(kelvo::IniReadFloat("DruckParameter", "PrintOffsetY", 0, f), 25.4);
}

TEST_F(OptionsTest, EmptyPrinterNameTakesTheDefaultPrinter) {
  // Without a name the default printer is adopted like a newly chosen one: it is written to the
  // INI and the tray 2 is reset to -1.
  WriteIni({"[DruckParameter]", "Zufuhr_Erste_Seite=2"});
  auto o = Create();
  TKeIniFile f(iniPath_);
  EXPECT_EQ(o->DokDrucker, "Farbe");
  EXPECT_EQ(f.ReadString("DruckParameter", "DokDrucker", ""), "Farbe");
  EXPECT_EQ(o->Zufuhr_Erste_Seite, -1);
}

TEST_F(OptionsTest, NoPrinterInstalledIsNormal) {
  // Declared before the options, as is the INI object, so both are destroyed after them.
  printer::NullPrinterService none;
  WriteIni({"[DruckParameter]", "Zufuhr_Erste_Seite=2"});
  std::string before = ReadBytes(iniPath_);
  TKeIniFile ini(iniPath_);
  TKeOptions o(&ini, dialogs_, none);
  // There is no default printer to adopt, so in contrast to the test before nothing is written and
  // the tray keeps its 2.
  EXPECT_EQ(ReadBytes(iniPath_), before);
  EXPECT_EQ(o.DokDrucker, "");
  EXPECT_EQ(o.DruckerDpi, printer::Point{});
  EXPECT_EQ(o.Zufuhr_Erste_Seite, 2);
}

// --- program-wide references -----------------------------------------------------

TEST_F(OptionsTest, ProgramWideReferences) {
  // Without an options object the currency label falls back to DM and the hint switch to the value
  // passed in.
  EXPECT_EQ(kelvo::ProgramOptions, nullptr);
  EXPECT_EQ(kelvo::CurrencyLabel(false), "DM");
  EXPECT_TRUE(kelvo::MOKFormShowHint(true));
  {
    TKeOptions empty;  // no main INI: nothing is read
    EXPECT_EQ(empty.Landeswaehrung, "");
    EXPECT_EQ(empty.DIR_DATEN, "");
  }
  WriteIni({"[Konstanten]", "Landeswährung=ATS", "HilfenZeigen=N"});
  TKeIniFile ini(iniPath_);
  // The constructor without arguments takes its INI, printers and dialogs from these program-wide
  // references, so they must be set before it runs.
  kelvo::ProgramMainIni = &ini;
  printer::SetPrinterService(printers_.get());
  kelvo::SetDirErrorDialogs(&dialogs_);
  kelvo::ProgramOptions = new TKeOptions();
  EXPECT_EQ(kelvo::CurrencyLabel(false), "ATS");
  EXPECT_EQ(kelvo::CurrencyLabel(true), "EUR");
  EXPECT_FALSE(kelvo::MOKFormShowHint(true));
  delete kelvo::ProgramOptions;
  // The destructor clears the reference itself, so later callers get the fallbacks and no dangling
  // pointer.
  EXPECT_EQ(kelvo::ProgramOptions, nullptr);
  // The INI object is local and the services belong to the fixture, so no reference to them may
  // remain for the next test.
  kelvo::ProgramMainIni = nullptr;
  printer::SetPrinterService(nullptr);
  kelvo::SetDirErrorDialogs(nullptr);
}

}  // namespace

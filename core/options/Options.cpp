/*
 * Fills the settings object from the main INI and keeps the INI in step when single settings
 * change. Construction with an INI runs Read, whose steps fill the fields group by group, report
 * missing directories through the dialog service and take the data of the selected printer. Later
 * the setters compare, store and write what changed; without an INI they still update the fields.
 * Reading also reaches outside the object: it sets the program-wide euro and rounding factors and
 * selects a printer in the shared service.
 */
#include "core/options/Options.h"

#include <cstdio>

#include "core/money/Money.h"
#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/Rounding.h"

namespace kelvo {
namespace {

constexpr std::string_view K = "Konstanten";
constexpr std::string_view D = "Defaultwerte";
constexpr std::string_view S = "Sonderlisten";
constexpr std::string_view P = "DruckParameter";

// The first n characters (code points) of a UTF-8 text: the INI's texts were
// fixed-length ANSI strings, one byte per character.
std::string LeftChars(std::string_view s, size_t n) {
  // DecodeUtf8 moves i past one whole character, so the cut never splits a multi-byte one: three
  // characters of "Stück" are the four bytes of "Stü".
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    charset::DecodeUtf8(s, i);
    ++count;
  }
  return std::string(s.substr(0, i));
}

// Lengths and positions in the INI's terms count characters, not bytes: "m²" has three bytes but
// counts as 2.
size_t CharCount(std::string_view s) {
  size_t i = 0, count = 0;
  while (i < s.size()) {
    charset::DecodeUtf8(s, i);
    ++count;
  }
  return count;
}

// The i-th character (0-based) of a UTF-8 text, "" beyond its end.
std::string CharAt(std::string_view s, size_t index) {
  size_t i = 0, count = 0;
  while (i < s.size()) {
    size_t start = i;
    charset::DecodeUtf8(s, i);
    if (count++ == index) return std::string(s.substr(start, i - start));
  }
  return std::string();
}

// One flag character judged by the same letters as IniReadBool; the "" that CharAt gives beyond
// the end is False.
bool ReadsAsTrue(std::string_view c) {
  return !c.empty() && std::string_view("1JTYjty").find(c[0]) != std::string_view::npos;
}

class StderrDialogs : public DirErrorDialogs {
 public:
  void ShowDirError(const std::string& message) override {
    std::fprintf(stderr, "%s: %s\n%s\n%s\n", std::string(kDirErrorCaption).c_str(), message.c_str(),
                 std::string(kDirErrorLabel2).c_str(), std::string(kDirErrorLabel3).c_str());
  }
};

StderrDialogs g_stderrDialogs;
// Never null, since SetDirErrorDialogs turns a null argument back into the standard error output.
// DirErrors can therefore dereference it unchecked.
DirErrorDialogs* g_dialogs = &g_stderrDialogs;

}  // namespace

DirErrorDialogs& DirErrors() { return *g_dialogs; }
void SetDirErrorDialogs(DirErrorDialogs* dialogs) { g_dialogs = dialogs ? dialogs : &g_stderrDialogs; }

// Takes the global INI, dialogs and printers as they are at this moment; a ProgramMainIni or
// dialog service set later does not reach an object that already exists.
TKeOptions::TKeOptions() : TKeOptions(ProgramMainIni, DirErrors(), printer::Printers()) {}

TKeOptions::TKeOptions(TKeIniFile* ini, DirErrorDialogs& dialogs, printer::PrinterService& printers)
    : ini_(ini), dialogs_(dialogs), printers_(printers) {
  // With a null INI the fields keep their initial values and no printer or program-wide factor is
  // touched.
  if (ini_) Read();
}

TKeOptions::~TKeOptions() {
  // Clears the global only when it points to this object, so destroying a second options object
  // leaves the active one in place.
  if (ProgramOptions == this) ProgramOptions = nullptr;
}

// Needs a non-null ini_, which the constructor checks. ReadDirectories has to come before
// ReadLists, which looks for the list forms under the finished DIR_FORMS.
void TKeOptions::Read() {
  ReadDirectories();
  ReadTempDir();
  ReadTexts();
  ReadCalculation();
  ReadVat();
  ReadForms();
  ReadRemaining();
  ReadLists();
  ReadPrinter();
  ReadMasks();
  AnsprechFeld = ini_->ReadInteger("Auftrag", "AnsprechFeld", 0);
  TelefonFeld = ini_->ReadInteger("Auftrag", "TelefonFeld", 0);
  StdBetreff = ini_->ReadString("Auftrag", "StdBetreff", "");
}

// The base directory ("Laufwerk") and the data directories. A directory whose
// value holds ":" (or starts with "/") is absolute; any other is put behind
// the base. Missing directories are reported one dialog after the other and
// nothing is created: the options are made in any case.
void TKeOptions::ReadDirectories() {
  auto up = [&](std::string_view key, std::string_view def) {
    return charset::Utf8Upper(ini_->ReadString(K, key, def));
  };
  std::string base = up("Laufwerk", "NONE");
  DIR_DATEN = up("DIR_DATEN", "\\DATEN");
  DIR_ADR = up("DIR_ADR", "\\QUELM");
  DIR_MAT = up("DIR_MAT", "\\QUELM");
  DIR_STA = up("DIR_STA", "\\QUELM");
  DIR_JUM = up("DIR_JUM", "\\QUELM");
  DIR_FLO = up("DIR_FLO", "\\QUELM");
  DIR_FORMS = up("DIR_FORMS", "\\FORMS");
  DIR_TEXTE = up("DIR_TEXTE", "\\TEXTE");
  DIR_AUFTRAG = up("DIR_AUFTRAG", "\\AUFTRAG");
  DIR_TERMIN = up("DIR_TERMIN", "\\DATEN");
  DIR_VERTRAG = up("DIR_VERTRAG", "\\VERTRAG");
  DIR_INFO = up("DIR_INFO", "\\INFO");

  const std::string& iniName = ini_->FileName();
  std::string hint;
  LaufwerkFehler = false;
  // "NONE" stands for a missing key and selects the program directory. A key that is present but
  // empty is a different case: base stays empty, is not checked, and the relative directories
  // start with their own "\".
  if (base == "NONE") {
    base = dos::ProgramDir();
    hint = "\nin Verbindung mit dem KELVO-WIN - Programmverzeichnis";
  } else if (!base.empty()) {
    if (!dos::DirectoryExists(base)) {
      dialogs_.ShowDirError("Der Eintrag \"Laufwerk=\" im Abschnitt [Konstanten]\nder " + iniName +
                            "\nzeigt auf\n\n" + base);
      // Set for a base that does not exist. It silences the directory checks below, so the user
      // sees one message about the cause instead of one for each directory behind it.
      LaufwerkFehler = true;
    } else {
      hint = "\nin Verbindung mit dem Eintrag unter \"Laufwerk=\"";
    }
  }
  while (!base.empty() && base.back() == '\\') base.pop_back();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The base has lost its trailing separators by now because the relative values bring their own:
  // "C:\KELVO\" and "\DATEN" give "C:\KELVO\DATEN", not a doubled "\". A lone "/" is kept.
  Laufwerk = base;

  bool anyAbsolute = false;
  struct Entry {
    const char* key;
    std::string* dir;
  } entries[] = {{"DIR_DATEN", &DIR_DATEN}, {"DIR_ADR", &DIR_ADR},       {"DIR_MAT", &DIR_MAT},
                 {"DIR_STA", &DIR_STA},     {"DIR_FLO", &DIR_FLO},       {"DIR_FORMS", &DIR_FORMS},
                 {"DIR_TERMIN", &DIR_TERMIN}, {"DIR_INFO", &DIR_INFO}};
  // Each listed directory is completed in place through its pointer. The directories that are not
  // in the table keep the upper-cased text read above, without base or closing separator.
  for (auto& e : entries) {
    std::string& d = *e.dir;
    if (d.find(':') != std::string::npos || (!d.empty() && d[0] == '/')) {
      anyAbsolute = true;
    } else {
      d = base + d;
    }
    // A Linux path (the program directory as base) keeps Linux separators.
    if (!d.empty() && d[0] == '/') {
      for (auto& c : d)
        if (c == '\\') c = '/';
      // Both branches end the path with a separator, because file names are appended directly, as
      // in DIR_FORMS + file in ReadLists.
      if (d.back() != '/') d += '/';
    } else if (d.empty() || d.back() != '\\') {
      d += '\\';
    }
    // The check runs on the finished path, after base and separators are in place, and the message
    // shows that same path.
    if (!LaufwerkFehler && !dos::DirectoryExists(d)) {
      dialogs_.ShowDirError(std::string("Der Eintrag \"") + e.key + "=\" im Abschnitt [Konstanten]" + hint +
                            "\nder " + iniName + " zeigt auf\n\n" + d);
    }
  }
  // Cleared only after the loop, which works on the local base: the relative entries are still
  // completed even when another entry is absolute. An empty Laufwerk thus also means that the
  // directories need not share one base.
  if (anyAbsolute) Laufwerk.clear();
}

// The directory in which temporary files are made (the file that finds it is
// removed at once), and its "UGL" subdirectory when there is one.
void TKeOptions::ReadTempDir() {
  std::string tmp = dos::TempFileName("XX");
  // The name's path shows where temporary files really go. When no file could be made, the general
  // temporary directory is taken instead.
  if (!tmp.empty()) {
    TempDir = dos::ExtractFilePath(tmp);
    dos::DeleteFile(tmp);
  } else {
    TempDir = dos::TempDir();
  }
  // UGLDir is either empty or a Linux path that ends with "/", so a file name can be appended to
  // it directly.
  UGLDir = dos::DirectoryExists(TempDir + "UGL") ? dos::ToLinux(TempDir + "UGL") + "/" : std::string();
}

void TKeOptions::ReadTexts() {
  auto b = [&](std::string_view section, std::string_view key, bool def) { return IniReadBool(section, key, def, *ini_); };
  auto t = [&](std::string_view key, std::string_view def) { return ini_->ReadString(K, key, def); };
  // A leading "ÿ" keeps the blanks after it; the character itself is not shown.
  auto sumText = [&](std::string_view key, std::string_view def) {
    std::string v = t(key, def);
    // The marker is two bytes long in UTF-8, hence the erase of 2. Only the first one is removed;
    // a second "ÿ" would be shown.
    if (v.rfind("\xC3\xBF", 0) == 0) v.erase(0, 2);
    return v;
  };
  Werkzeugleiste = b(K, "Werkzeugleiste", true);
  Statuszeile = b(K, "Statuszeile", true);
  Formatierungsleiste = b(K, "Formatierungsleiste", true);
  Tabulatorlineal = b(K, "Tabulatorlineal", true);
  Kalender = b(K, "Kalender", true);
  Zoom = ini_->ReadInteger(K, "Zoom", 100);
  AutoZoom = b(K, "AutoZoom", false);
  FeldFarbe = ini_->ReadInteger(K, "FeldFarbe", 12632256);
  CDVorhanden = false;
  // One key with a value in [CD] is enough; a section that is missing or holds only empty values
  // leaves this False.
  for (const auto& kv : ini_->ReadSectionValues("CD"))
    if (!kv.second.empty()) CDVorhanden = true;
  Firmenname = t("Firmenname", "");
  Firmenanschrift = t("Firmenanschrift", "");
  Erstellungsort = t("Erstellungsort", "");
  TitelAngebot = t("TitelAngebot", "Angebot");
  TitelAuftBest = t("TitelAuftBest", "Auftragsbestätigung");
  TitelRechnung = t("TitelRechnung", "Rechnung");
  TitelBestellung = t("TitelBestellung", "Bestellung");
  TitelGutschrift = t("TitelGutschrift", "Gutschrift");
  TitelBrief = t("TitelBrief", "");
  Betreff_Text = t("Betreff_Text", "Betrifft:");
  Alternativ_Text = t("Alternativ_Text", "Alternativ zu vorstehender Position");
  Bedarfs_Text = t("Bedarfs_Text", "Falls erforderlich");
  Umsatzsteuer_Text = t("Umsatzsteuer_Text", "Umsatzsteuer");
  Rabatt_Text = t("Rabatt_Text", "Rabatt");
  Skonto_Text = t("Skonto_Text", "Skonto");
  Nettosumme_Text = sumText("Nettosumme_Text", "Nettosumme");
  Zwischensumme_Text = sumText("Zwischensumme_Text", "Zwischensumme");
  Restsumme_Text = sumText("Restsumme_Text", "Restsumme");
  Gesamtsumme_Text = sumText("Gesamtsumme_Text", "Gesamtsumme");
  PauschalAR_Text = t("PauschalAR_Text", "pauschaler Abschlag");
  vor_JUMBO_Positions_Liste = t("vor_JUMBO_Positions_Liste", "darin enthalten je {ME}");
  TitelsummenText = t("TitelsummenText", "Summe");
  size_t pos = TitelsummenText.find("{Titel}");
  // The position counts characters from 1, and 0 means that there is no placeholder. In "für
  // {Titel}" the match is at byte 5, four characters precede it, and the result is 5.
  TitelsummenTextTitelPos = pos == std::string::npos ? 0 : static_cast<int>(CharCount(TitelsummenText.substr(0, pos)) + 1);
  HilfenZeigen = b(K, "HilfenZeigen", true);
  MausInfoZeigen = b(K, "MausInfoZeigen", true);
  TipBoxZeigen = b(K, "TipBoxZeigen", true);
  TextTabulatoren = b(K, "TextTabulatoren", true);
  ZeigeWaehrung = b(D, "ZeigeWährung", false);
  ZeigeZweitWaehrung = b(D, "ZeigeZweitWährung", false);
  ZeigeZweitWaehrungNurInEndsumme = b(D, "ZeigeZweitWährungNurInEndsumme", false);
  MainIsEURO = b(K, "MainIsEURO", false);
  KumulierteAR = b(K, "KumulierteAR", false);
  ARmitNullmengen = b(K, "ARmitNullmengen", false);
}

void TKeOptions::ReadCalculation() {
  auto b = [&](std::string_view key, bool def) { return IniReadBool(K, key, def, *ini_); };
  Material_Mehrfach = b("Material_Mehrfach", true);
  Leistung_Mehrfach = b("Leistung_Mehrfach", true);
  JUMBO_Mehrfach = b("JUMBO_Mehrfach", true);
  Floskel_Mehrfach = b("Floskel_Mehrfach", true);
  SumCalcProportional = b("SumCalcProportional", true);
  CalcSetzeAufschlag = b("CalcSetzeAufschlag", false);
  CalcVKfolgtEK = b("CalcVKfolgtEK", true);
  ZeigeCuGewicht = b("ZeigeCuGewicht", false);
  CalcUpdate = b("CalcUpdate", false);
  ME_Immer_Editierbar = b("ME_Immer_Editierbar", false);
}

// Both sections carry the VAT rate, and other programs read either. The keys
// are brought into line only when both were read and differ: a missing
// "UmsatzSteuersatz" must not overwrite a rate that "Mehrwert_SteuerSatz"
// holds (the rate of this run is then that one), and a missing
// "Mehrwert_SteuerSatz" is left missing.
void TKeOptions::ReadVat() {
  auto read = [&](std::string_view section, std::string_view key) {
    // Read with an empty default so that a missing, empty or unreadable rate comes back as nullopt
    // and can be told from a real rate of 0.
    return ParseIniFloat(ini_->ReadString(section, key, ""));
  };
  std::optional<double> umsatz = read(K, "UmsatzSteuersatz");
  std::optional<double> mehrwert = read(D, "Mehrwert_SteuerSatz");
  // -100 is what a missing "Mehrwert_SteuerSatz" reads as, never a rate.
  const bool mehrwertIsRate = mehrwert && *mehrwert != -100.0;
  // With only "Mehrwert_SteuerSatz" at 19, this run uses 19; with neither key it uses 16, and
  // Mehrwert_SteuerSatz becomes -100.
  UmsatzSteuersatz = umsatz ? *umsatz : (mehrwertIsRate ? *mehrwert : 16.0);
  Mehrwert_SteuerSatz = mehrwert ? *mehrwert : -100.0;
  // Both fields must be set before this call, since the setter compares with them. For 19 and 16
  // the first field already holds 19, so only "Mehrwert_SteuerSatz" is rewritten, to 19.
  if (umsatz && mehrwert && *umsatz != *mehrwert) SetUmsatzSteuerSatz(*umsatz);
}

void TKeOptions::ReadForms() {
  // Twelve characters hold a DOS file name of eight characters, the dot and three more, as in
  // "STANDARD.FRM"; longer values are cut without a message.
  auto f = [&](std::string_view key, std::string_view def) { return LeftChars(ini_->ReadString(K, key, def), 12); };
  Formular_Angebot = f("Formular_Angebot", "STANDARD.FRM");
  Formular_Auftragsbest = f("Formular_Auftragsbest", "STANDARD.FRM");
  Formular_Rechnung = f("Formular_Rechnung", "STANDARD.FRM");
  Formular_Bestellung = f("Formular_Bestellung", "BESTELL.FRM");
  Formular_Gutschrift = f("Formular_Gutschrift", "STANDARD.FRM");
  Formular_Brief = f("Formular_Brief", "STANDARD.FRM");
  Vortext_Angebot = f("Vortext_Angebot", "");
  Vortext_Auftragsbest = f("Vortext_Auftragsbest", "");
  Vortext_Rechnung = f("Vortext_Rechnung", "");
  Vortext_Bestellung = f("Vortext_Bestellung", "");
  Vortext_Gutschrift = f("Vortext_Gutschrift", "");
  Vortext_Brief = f("Vortext_Brief", "");
  Nachtext_Angebot = f("Nachtext_Angebot", "");
  Nachtext_Auftragsbest = f("Nachtext_Auftragsbest", "");
  Nachtext_Rechnung = f("Nachtext_Rechnung", "");
  Nachtext_Bestellung = f("Nachtext_Bestellung", "");
  Nachtext_Gutschrift = f("Nachtext_Gutschrift", "");
  Nachtext_Brief = f("Nachtext_Brief", "");
}

void TKeOptions::ReadRemaining() {
  auto i = [&](std::string_view section, std::string_view key, int32_t def) { return ini_->ReadInteger(section, key, def); };
  auto t = [&](std::string_view section, std::string_view key, std::string_view def) {
    return ini_->ReadString(section, key, def);
  };
  auto fl = [&](std::string_view section, std::string_view key, double def) {
    return IniReadFloat(section, key, def, *ini_);
  };
  auto b = [&](std::string_view section, std::string_view key, bool def) { return IniReadBool(section, key, def, *ini_); };

  Sicherungsintervall = i(K, "Sicherungsintervall", 2);
  // A value outside 0 to 120 is replaced by the default, not moved to the nearer limit: 500 gives
  // 2, not 120.
  if (Sicherungsintervall < 0 || Sicherungsintervall > 120) Sicherungsintervall = 2;
  std::string alt = t(K, "Alternativ_Gesamtpreis", "## VALUE ##");
  // The default is a marker that tells a missing key from an empty one. An empty value counts as
  // set and yields an empty text, while a missing key yields an empty text with the flag False.
  Alternativ_GesamtpreisGesetzt = !charset::SameTextUtf8(alt, "## VALUE ##");
  Alternativ_Gesamtpreis = Alternativ_GesamtpreisGesetzt ? alt : std::string();
  AdressfeldFlags = i(K, "AdressfeldFlags", 3587);
  Landeswaehrung = t(K, "Landeswährung", "DM");
  EUROFaktor = fl(K, "EUROFaktor", 1.95583);
  // This goes to the program-wide money functions, so creating another options object changes the
  // factor for the whole program.
  SetEuroFactor(EUROFaktor);
  // Not kept: only a factor from 1 to 100 becomes the program's rounding unit.
  SetRoundingFactor(i(K, "Rundungsfaktor", 0));
  SonderAufmasskennung = t(K, "SonderAufmasskennung", "");
  // The text carries its own line break in front. An empty text gets none, so that it adds no
  // blank line where it is appended.
  if (!SonderAufmasskennung.empty()) SonderAufmasskennung.insert(0, "\n");
  // The keys count from 1 and the array from 0: "FreiFeldText_1" is FreiFeldText[0].
  for (int n = 0; n < 10; ++n) FreiFeldText[n] = t(K, "FreiFeldText_" + std::to_string(n + 1), "");
  TextVorbezugBezug = t(K, "TextVorbezugBezug", "Bezug auf");
  BezugTTyp = b(K, "BezugTTyp", true);
  RAohneDruck = b(K, "RAohneDruck", false);

  Material_ME = t(D, "Material_ME", "Stück");
  Leistung_ME = t(D, "Leistung_ME", "m²");
  JUMBO_ME = t(D, "JUMBO_ME", "m²");
  NurKurzText = b(D, "NurKurzText", false);
  FormatierterLangText = b(D, "FormatierterLangText", true);
  LohnSatz_Einkauf = fl(D, "LohnSatz_Einkauf", 44);
  LohnSatz_Verkauf = fl(D, "LohnSatz_Verkauf", 64);
  LohnSatz_Verkauf2 = fl(D, "LohnSatz_Verkauf2", 64);
  LohnSatz_Verkauf3 = fl(D, "LohnSatz_Verkauf3", 64);
  Preisaufschlag_Material = fl(D, "Preisaufschlag_Material", 30);
  Preisaufschlag_Material2 = fl(D, "Preisaufschlag_Material2", 30);
  Preisaufschlag_Material3 = fl(D, "Preisaufschlag_Material3", 30);
  Preisaufschlag_Geraete = fl(D, "Preisaufschlag_Geräte", 20);
  Rabattsatz = fl(D, "Rabattsatz", 5);
  Skonto = fl(D, "Skonto", 2);
  SkontoTage = i(D, "SkontoTage", 8);
  EinbehaltTage = i(D, "EinbehaltTage", 365);
  Dezimalstellen_Menge = i(D, "Dezimalstellen_Menge", -6);
  TageBisFaellig = i(D, "TageBisFällig", 14);
  TageBisMahnung = i(D, "TageBisMahnung", 14);
  // The default is the value read just before, so this line has to stay behind TageBisMahnung:
  // with that at 10 and no key of its own, it is 10 too.
  TageBisNaechsteMahnung = i(D, "TageBisNächsteMahnung", TageBisMahnung);
  InclusivUSt = b(D, "InclusivUSt", false);
  ModusAbschlagsRechnung = i(D, "ModusAbschlagsRechnung", 1);
  if (ModusAbschlagsRechnung < 0 || ModusAbschlagsRechnung > 3) ModusAbschlagsRechnung = 1;
  StdErloesKonto = t(D, "StdErlösKonto", "");
  StdKST = t(D, "StdKST", "");
}

// "Sonderlisten" keys "1" to "10": "file;title;subtitle;flags". Each part
// counts only with the ";" after it; a title or subtitle without its ";"
// keeps the list's default, and the flags are then taken from what is left.
void TKeOptions::ReadLists() {
  static const char* const kTitles[10] = {"Lieferschein zu ",         "Kurzliste zu ",   "Arbeitszeitliste zu ",
                                          "Summenliste zu ",          "Materialliste zu ", "Leistungsverzeichnis zu ",
                                          "",                         "",                "Aufmaßliste  zu ",
                                          ""};
  static const char* const kSubtitles[10] = {"", "", "", "", "", "", " (mit Material- und Lohnnachweis)",
                                             " (ohne Aufmaße)", "", ""};
  // For "LIEF.FRM;Titel;;1010" with an existing form, Datei is "LIEF.FRM", Titel is "Titel",
  // Untertitel is empty and the flags start as true, false, true, false. A value without any ";"
  // leaves w empty, so the list gets its default title, subtitle and flags.
  for (int n = 0; n < 10; ++n) {
    TListDefinition& l = Listen[n];
    l = TListDefinition();
    std::string value = ini_->ReadString(S, std::to_string(n + 1), "");
    std::string w;
    bool fileOk = true;  // names no file, or one that exists
    size_t semi = value.find(';');
    if (!value.empty() && semi != std::string::npos) {
      if (semi > 0) {
        std::string file = LeftChars(value.substr(0, semi), 12);
        if (dos::FileExists(DIR_FORMS + file)) {
          l.Datei = file;
        } else {
          // A form that does not exist leaves Datei empty and drops the flags of the entry, but
          // its title and subtitle are still used.
          fileOk = false;
        }
      }
      w = value.substr(semi + 1);
    }
    size_t t = w.find(';');
    if (t != std::string::npos) {
      l.Titel = LeftChars(w.substr(0, t), 35);
      w.erase(0, t + 1);
    } else {
      l.Titel = kTitles[n];
    }
    t = w.find(';');
    // A ";" right at the start is an empty subtitle given on purpose and replaces the default;
    // only a missing ";" brings the default back.
    if (t != std::string::npos) {
      l.Untertitel = LeftChars(w.substr(0, t), 35);
      w.erase(0, t + 1);
    } else {
      l.Untertitel = kSubtitles[n];
    }
    // All four flags or none: with fewer than four characters left, every flag becomes true.
    // Characters after the fourth are ignored.
    if (!value.empty() && fileOk && CharCount(w) > 3) {
      for (size_t f = 0; f < 4; ++f) l.Flags[f] = ReadsAsTrue(CharAt(w, f));
    } else {
      l.Flags = {true, true, true, true};
    }
    // These fixed flags come last and so win over the INI. List 4 ignores its flags from the INI
    // altogether; lists 2, 5, 8 and 9 ignore only the ones set here.
    switch (n + 1) {
      case 2: l.Flags[0] = true; break;
      case 4: l.Flags = {true, true, true, false}; break;
      case 5: l.Flags[1] = true; l.Flags[2] = false; break;
      case 8: l.Flags[3] = false; break;
      case 9: l.Flags[3] = true; break;
      default: break;
    }
  }
  FaktorZeitliste = ini_->ReadInteger(S, "FaktorZeitliste", 100);
  FormatZeitliste = ini_->ReadInteger(S, "FormatZeitliste", 0);
  if (FormatZeitliste < 0 || FormatZeitliste > 3) FormatZeitliste = 0;
  SummenlistenTiefe = ini_->ReadInteger(S, "SummenlistenTiefe", 1);
  KumMaterialListe = IniReadBool(S, "KumMaterialListe", true, *ini_);
  LieferscheinMitLst = IniReadBool(S, "LieferscheinMitLst", false, *ini_);
  OPPTitelsummen = IniReadBool(S, "OPPTitelsummen", false, *ini_);
}

// The document printer. The main INI is shared with the suite's Windows
// programs, whose printer names never match this machine's: a "DokDrucker"
// that is not installed here selects the default printer for this run only
// and leaves "DokDrucker", the trays and the offsets in the INI as they are.
void TKeOptions::ReadPrinter() {
  DokDrucker = ini_->ReadString(P, "DokDrucker", "");
  // SelectByName both selects and tells whether the name was found. When it was not,
  // TakePrinterData is called directly, because SetDokDrucker would store the substitute's name in
  // the INI and reset trays and offsets.
  if (!DokDrucker.empty() && !printers_.SelectByName(DokDrucker)) {
    TakePrinterData();
  } else {
    if (DokDrucker.empty()) printers_.Select(-1);
    // For a printer that was found the name is unchanged and only its data is taken. With an empty
    // "DokDrucker" the default printer's name counts as a change and is written. This must precede
    // the reads below, since a change resets trays and offsets.
    SetDokDrucker(printers_.CurrentName());
  }
  Zufuhr_Erste_Seite = ini_->ReadInteger(P, "Zufuhr_Erste_Seite", -1);
  Zufuhr_Folgeseiten = ini_->ReadInteger(P, "Zufuhr_Folgeseiten", -1);
  PrintOffsetX = IniReadFloat(P, "PrintOffsetX", 0, *ini_);
  // TakePrinterData has already put the physical offset into PixelOffset, so only the INI's share
  // is added. That holds while PrintOffsetX was 0 at that point; running this again on a filled
  // object would count the offset twice.
  PixelOffset.X += OffsetPixels(DruckerDpi.X, PrintOffsetX);
  PrintOffsetY = IniReadFloat(P, "PrintOffsetY", 0, *ini_);
  PixelOffset.Y += OffsetPixels(DruckerDpi.Y, PrintOffsetY);
  // Eleven names, "KopieName_0" to "KopieName_10", one more than the highest number of copies.
  for (int n = 0; n <= 10; ++n) KopieName[n] = ini_->ReadString(P, "KopieName_" + std::to_string(n), "");
  Kopien = ini_->ReadInteger(P, "Kopien", 1);
  if (Kopien < 1) Kopien = 1;
  if (Kopien > 10) Kopien = 10;
  KopienSortieren = IniReadBool(P, "KopienSortieren", true, *ini_);
}

void TKeOptions::ReadMasks() {
  // Type 5 (credit notes) shares the invoices' key.
  static const char* const kKeys[8] = {"FormatProjektNr",    "FormatAngebotNr",  "FormatAuftBestNr",
                                       "FormatRechnungNr",   "FormatBestellungNr", "FormatRechnungNr",
                                       "FormatTextNr",       "FormatNachkalkNr"};
  // The index is the document type, so types 3 and 5 get the same mask. Masks are cut to 15
  // characters.
  for (int n = 0; n < 8; ++n) FormatNr[n] = LeftChars(ini_->ReadString(K, kKeys[n], "nnnnnb/jj"), 15);
}

int TKeOptions::OffsetPixels(int dpi, double mm) const {
  // An inch has 25.4 mm: 5 mm at 600 dpi are 118.11, so 118 pixels. Negative offsets work the same
  // way.
  return static_cast<int>(rtl::Round(dpi * mm / 25.4));
}

// Describes whichever printer the service has selected, so the selection must be made first.
// PixelOffset is rebuilt from the new resolution and the offsets in mm, which stay as they are.
void TKeOptions::TakePrinterData() {
  DruckerBeschreibung = printers_.DeviceDescription();
  DruckerFarbig = printers_.IsColor();
  DruckerDpi = printers_.PixelsPerInch();
  PhysOffset = printers_.PhysicalOffset();
  PixelOffset.X = PhysOffset.X + OffsetPixels(DruckerDpi.X, PrintOffsetX);
  PixelOffset.Y = PhysOffset.Y + OffsetPixels(DruckerDpi.Y, PrintOffsetY);
}

void TKeOptions::SetDokDrucker(const std::string& name) {
  // Names that differ only in case are the same printer: nothing is written, and trays and offsets
  // survive.
  bool changed = !charset::SameTextUtf8(name, DokDrucker);
  if (changed) {
    DokDrucker = name;
    if (ini_) ini_->WriteString(P, "DokDrucker", name);
  }
  // A name that is not installed is still stored, but the selection stays, and the data taken next
  // is that of the printer currently selected.
  if (!name.empty() && !charset::SameTextUtf8(printers_.CurrentName(), name) && printers_.IndexOf(name) >= 0)
    printers_.SelectByName(name);
  TakePrinterData();
  if (changed) {
    // Trays and offsets belong to the previous printer. The resets follow TakePrinterData because
    // the offset setters calculate with the new PhysOffset and resolution. Each setter writes only
    // when its value differs.
    SetZufuhrErsteSeite(-1);
    SetZufuhrFolgeseiten(-1);
    SetPrintOffsetX(0);
    SetPrintOffsetY(0);
  }
}

void TKeOptions::SetZufuhrErsteSeite(int32_t n) {
  if (n == Zufuhr_Erste_Seite) return;
  Zufuhr_Erste_Seite = n;
  if (ini_) ini_->WriteInteger(P, "Zufuhr_Erste_Seite", n);
}

void TKeOptions::SetZufuhrFolgeseiten(int32_t n) {
  if (n == Zufuhr_Folgeseiten) return;
  Zufuhr_Folgeseiten = n;
  if (ini_) ini_->WriteInteger(P, "Zufuhr_Folgeseiten", n);
}

void TKeOptions::SetPrintOffsetX(double mm) {
  if (mm != PrintOffsetX) {
    PrintOffsetX = mm;
    if (ini_) IniWriteFloat(P, "PrintOffsetX", mm, *ini_);
  }
  // Calculated even when the offset is unchanged, as the printer's data may have changed. It
  // assigns instead of adding, so repeated calls are harmless: a physical offset of 20 and 2.54 mm
  // at 300 dpi give 20 + 30 = 50.
  PixelOffset.X = PhysOffset.X + OffsetPixels(DruckerDpi.X, mm);
}

void TKeOptions::SetPrintOffsetY(double mm) {
  if (mm != PrintOffsetY) {
    PrintOffsetY = mm;
    if (ini_) IniWriteFloat(P, "PrintOffsetY", mm, *ini_);
  }
  PixelOffset.Y = PhysOffset.Y + OffsetPixels(DruckerDpi.Y, mm);
}

// The two rates are compared and written separately, so a call repairs the one that is out of line
// without rewriting the other. ReadVat relies on this.
void TKeOptions::SetUmsatzSteuerSatz(double rate) {
  if (rate != UmsatzSteuersatz) {
    UmsatzSteuersatz = rate;
    if (ini_) IniWriteFloat(K, "UmsatzSteuerSatz", rate, *ini_);
  }
  if (rate != Mehrwert_SteuerSatz) {
    Mehrwert_SteuerSatz = rate;
    if (ini_) IniWriteFloat(D, "Mehrwert_SteuerSatz", rate, *ini_);
  }
}

bool ReadSupplierCD(const ini::IniFile& ini, const std::string& supplierNr, TCDDefinition& def) {
  def = TCDDefinition();
  // Only the stored number is cut to three characters; the lookup below uses the full supplierNr
  // as key.
  def.LiefNr = LeftChars(supplierNr, 3);
  std::string rest = ini.ReadString("CD", supplierNr, "");
  // The next field, only when its ";" follows.
  auto next = [&](std::string& field) {
    size_t p = rest.find(';');
    // Without a ";" both field and rest stay untouched, so a last part that is not closed is never
    // taken as a field.
    if (p == std::string::npos) return false;
    field = rest.substr(0, p);
    rest.erase(0, p + 1);
    return true;
  };
  auto digit02 = [](const std::string& f, int& v) {
    if (f.size() != 1 || f[0] < '0' || f[0] > '2') return false;
    v = f[0] - '0';
    return true;
  };
  std::string f;
  if (rest.empty()) return false;
  // From here on a False return leaves def partly filled with the fields accepted so far, so
  // callers must go by the result. The order of the tests matters, since next moves rest forward.
  if (!next(f) || f.size() != 1 || (f[0] != 'M' && f[0] != 'U')) return false;
  def.Modus = f[0];
  if (!next(f) || CharCount(f) < 7) return false;
  def.Programm = LeftChars(f, 79);
  if (!next(f) || CharCount(f) < 7) return false;
  def.Schnittstelle = LeftChars(f, 79);
  if (!next(f) || !digit02(f, def.a)) return false;
  if (!next(f) || !digit02(f, def.b)) return false;
  // "M;PROGRAM.EXE;SCHNITT.DAT;0;2;1;" passes with a = 0, b = 2, c True and d True; with "0;"
  // added, d is False. Without the last ";" the sixth field is missing and the result is False,
  // though d is still set.
  bool valid = next(f) && f.size() == 1 && (f[0] == '0' || f[0] == '1');
  def.c = valid && f[0] == '1';
  // d is False only for a seventh field "0" with its ";".
  def.d = !(rest.size() >= 2 && rest[0] == '0' && rest[1] == ';');
  return valid;
}

std::string CurrencyLabel(bool isEuro) {
  if (isEuro) return "EUR";
  // Without an options object the label equals the default of "Landeswährung", so texts made
  // before the options exist match an INI without that key.
  return ProgramOptions ? ProgramOptions->Landeswaehrung : std::string("DM");
}

// Hands back the caller's own setting while there are no options, so the hints stay as they were.
bool MOKFormShowHint(bool current) { return ProgramOptions ? ProgramOptions->HilfenZeigen : current; }

}  // namespace kelvo

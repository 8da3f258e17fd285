#pragma once
// The suite-wide options: one object that reads the main INI's sections
// "Konstanten", "Defaultwerte", "Sonderlisten", "DruckParameter", "CD" and
// "Auftrag", resolves and checks the data directories, selects the document
// printer and sets the program-wide rounding and Euro factors.
//
// Paths. Every directory held here is in the form the suite writes in its
// INI files: a DOS path ("C:\KELVOWIN\DATEN\", ending in "\"), or, when the
// base is the program directory or another Linux path, a Linux path ending in
// "/". Open files below them through dos::ToLinux().
#include <array>
#include <cstdint>
#include <string>

#include "core/options/DirError.h"
#include "core/options/KeIni.h"
#include "platform/printer/Printer.h"

namespace kelvo {

// One list of "Sonderlisten" (keys "1" to "10": file;title;subtitle;flags).
struct TListDefinition {
  std::string Datei;       // at most 12 characters; only when the file exists in DIR_FORMS
  std::string Titel;       // at most 35 characters
  std::string Untertitel;  // at most 35 characters
  std::array<bool, 4> Flags{};
};

class TKeOptions {
 public:
  // Reads everything from ProgramMainIni (nothing when it is nullptr: the
  // object stays empty), shows the "Datenfehler" dialogs through DirErrors()
  // and takes the printers from printer::Printers(). Sets the program-wide
  // Euro factor and, when "Rundungsfaktor" lies from 1 to 100, the rounding
  // factor. Writes to the main INI only:
  //  * the VAT keys, when both were read and differ (both get the rate of
  //    "UmsatzSteuersatz");
  //  * "DokDrucker" with the default printer's name (and the trays -1, the
  //    offsets 0) when "DokDrucker" is empty and a printer is installed.
  // A "DokDrucker" that is not installed here selects the default printer for
  // this run and writes nothing. Missing directories give one dialog each;
  // nothing is created and nothing is thrown for them.
  TKeOptions();
  // The same with explicit collaborators (tests). ini may be nullptr.
  TKeOptions(TKeIniFile* ini, DirErrorDialogs& dialogs, printer::PrinterService& printers);
  // Sets ProgramOptions back to nullptr when it points to this object.
  ~TKeOptions();
  TKeOptions(const TKeOptions&) = delete;
  TKeOptions& operator=(const TKeOptions&) = delete;

  // Setters after creation; each writes its key into the main INI only when
  // the value changes (ini::IniError when the file cannot be written).
  // SetDokDrucker also makes that printer current when it is installed, takes
  // its device data, and after a change of name resets the paper trays to -1
  // and the offsets to 0.
  void SetDokDrucker(const std::string& name);
  void SetZufuhrErsteSeite(int32_t n);
  void SetZufuhrFolgeseiten(int32_t n);
  // Offsets in millimetres; they also recompute the pixel offset.
  void SetPrintOffsetX(double mm);
  void SetPrintOffsetY(double mm);
  // Writes "UmsatzSteuerSatz" in [Konstanten] and "Mehrwert_SteuerSatz" in
  // [Defaultwerte].
  void SetUmsatzSteuerSatz(double rate);

  // --- directories ("Konstanten") ---
  // The base directory: the program directory when "Laufwerk" is missing or
  // "NONE", none ("") when it is empty, else its value upper-cased without a
  // trailing "\"; emptied when one of the eight checked directories is
  // absolute (holds ":" or starts with "/").
  std::string Laufwerk;
  std::string DIR_DATEN, DIR_ADR, DIR_MAT, DIR_STA, DIR_FLO, DIR_FORMS, DIR_TERMIN, DIR_INFO;  // resolved
  std::string DIR_JUM, DIR_TEXTE, DIR_AUFTRAG, DIR_VERTRAG;  // as read (upper-cased)
  bool LaufwerkFehler = false;  // the base directory does not exist
  std::string TempDir;      // Linux directory of temporary files, ending in "/"
  std::string UGLDir;       // its "UGL" subdirectory with "/" when it exists, else ""
  bool CDVorhanden = false; // [CD] holds at least one definition

  // --- display switches and texts ---
  bool Werkzeugleiste = false, Statuszeile = false, Formatierungsleiste = false, Tabulatorlineal = false,
       Kalender = false;
  int32_t Zoom = 0;
  bool AutoZoom = false;
  int32_t FeldFarbe = 0;
  std::string Firmenname, Firmenanschrift, Erstellungsort;
  std::string TitelAngebot, TitelAuftBest, TitelRechnung, TitelBestellung, TitelGutschrift, TitelBrief;
  std::string Betreff_Text, Alternativ_Text, Bedarfs_Text, Umsatzsteuer_Text, Rabatt_Text, Skonto_Text;
  std::string Nettosumme_Text, Zwischensumme_Text, Restsumme_Text, Gesamtsumme_Text;
  std::string PauschalAR_Text, vor_JUMBO_Positions_Liste, TitelsummenText;
  int TitelsummenTextTitelPos = 0;  // 1-based character position of "{Titel}", 0 when absent
  bool HilfenZeigen = false, MausInfoZeigen = false, TipBoxZeigen = false, TextTabulatoren = false;
  bool ZeigeWaehrung = false, ZeigeZweitWaehrung = false, ZeigeZweitWaehrungNurInEndsumme = false;  // Defaultwerte

  // --- calculation switches ---
  bool Material_Mehrfach = false, Leistung_Mehrfach = false, JUMBO_Mehrfach = false, Floskel_Mehrfach = false;
  bool SumCalcProportional = false, CalcSetzeAufschlag = false, CalcVKfolgtEK = false;
  bool ZeigeCuGewicht = false, CalcUpdate = false, ME_Immer_Editierbar = false;
  bool MainIsEURO = false, KumulierteAR = false, ARmitNullmengen = false;

  // --- VAT ---
  double UmsatzSteuersatz = 0;       // [Konstanten], percent
  double Mehrwert_SteuerSatz = 0;    // [Defaultwerte]; -100 when missing

  // --- forms, pre-texts and post-texts (at most 12 characters each) ---
  std::string Formular_Angebot, Formular_Auftragsbest, Formular_Rechnung, Formular_Bestellung,
      Formular_Gutschrift, Formular_Brief;
  std::string Vortext_Angebot, Vortext_Auftragsbest, Vortext_Rechnung, Vortext_Bestellung, Vortext_Gutschrift,
      Vortext_Brief;
  std::string Nachtext_Angebot, Nachtext_Auftragsbest, Nachtext_Rechnung, Nachtext_Bestellung,
      Nachtext_Gutschrift, Nachtext_Brief;

  // --- further keys of "Konstanten" ---
  int32_t Sicherungsintervall = 0;
  std::string Alternativ_Gesamtpreis;         // "" when not set
  bool Alternativ_GesamtpreisGesetzt = false; // a value other than "## VALUE ##" was read
  int32_t AdressfeldFlags = 0;
  std::string Landeswaehrung;
  double EUROFaktor = 0;
  std::string SonderAufmasskennung;           // with a line feed in front when not empty
  std::array<std::string, 10> FreiFeldText{}; // "FreiFeldText_1" .. "_10"
  std::string TextVorbezugBezug;
  bool BezugTTyp = false, RAohneDruck = false;

  // --- further keys of "Defaultwerte" ---
  std::string Material_ME, Leistung_ME, JUMBO_ME;
  bool NurKurzText = false, FormatierterLangText = false;
  double LohnSatz_Einkauf = 0, LohnSatz_Verkauf = 0, LohnSatz_Verkauf2 = 0, LohnSatz_Verkauf3 = 0;
  double Preisaufschlag_Material = 0, Preisaufschlag_Material2 = 0, Preisaufschlag_Material3 = 0,
         Preisaufschlag_Geraete = 0;
  double Rabattsatz = 0, Skonto = 0;
  int32_t SkontoTage = 0, EinbehaltTage = 0, Dezimalstellen_Menge = 0, TageBisFaellig = 0, TageBisMahnung = 0,
          TageBisNaechsteMahnung = 0;
  bool InclusivUSt = false;
  int32_t ModusAbschlagsRechnung = 0;
  std::string StdErloesKonto, StdKST;

  // --- "Sonderlisten" ---
  std::array<TListDefinition, 10> Listen{};   // [0] is list 1
  int32_t FaktorZeitliste = 0, FormatZeitliste = 0, SummenlistenTiefe = 0;
  bool KumMaterialListe = false, LieferscheinMitLst = false, OPPTitelsummen = false;

  // --- "DruckParameter" and the document printer ---
  std::string DokDrucker;
  int32_t Zufuhr_Erste_Seite = 0, Zufuhr_Folgeseiten = 0;
  double PrintOffsetX = 0, PrintOffsetY = 0;  // millimetres
  std::array<std::string, 11> KopieName{};    // "KopieName_0" .. "_10"
  int32_t Kopien = 0;
  bool KopienSortieren = false;
  std::string DruckerBeschreibung;            // device, driver, port
  bool DruckerFarbig = false;
  printer::Point DruckerDpi;                  // pixels per inch
  printer::Point PhysOffset;                  // physical printing offset, pixels
  printer::Point PixelOffset;                 // PhysOffset + the millimetre offsets in pixels

  // --- number masks of document types 0..7 (at most 15 characters) ---
  std::array<std::string, 8> FormatNr{};

  // --- "Auftrag" ---
  int32_t AnsprechFeld = 0, TelefonFeld = 0;
  std::string StdBetreff;

 private:
  void Read();
  void ReadDirectories();
  void ReadTempDir();
  void ReadTexts();
  void ReadCalculation();
  void ReadVat();
  void ReadForms();
  void ReadRemaining();
  void ReadLists();
  void ReadPrinter();
  void ReadMasks();
  void TakePrinterData();
  int OffsetPixels(int dpi, double mm) const;

  TKeIniFile* ini_ = nullptr;
  DirErrorDialogs& dialogs_;
  printer::PrinterService& printers_;
};

// The options object while one exists (set by its creator, cleared by its
// destructor); nullptr otherwise.
inline TKeOptions* ProgramOptions = nullptr;

// One supplier-CD definition of section [CD].
struct TCDDefinition {
  std::string LiefNr;         // supplier number, 3 characters
  char Modus = '\0';          // 'M' or 'U'
  std::string Programm;       // program path, at most 79 characters
  std::string Schnittstelle;  // interface file path, at most 79 characters
  int a = 0, b = 0;           // 0..2
  bool c = false, d = false;
};

// Reads the [CD] definition of a supplier (fields separated by ";", each
// counted only with its ";"). def is cleared first, then filled as far as
// parsing got. Returns true when the definition is valid: mode "M" or "U",
// both paths at least 7 characters, a and b one digit 0-2, c one digit 0/1.
// d is False only when the seventh field is "0" followed by ";".
bool ReadSupplierCD(const ini::IniFile& ini, const std::string& supplierNr, TCDDefinition& def);

// "EUR" when isEuro, else the options' "Landeswährung" ("DM" without options).
std::string CurrencyLabel(bool isEuro);

// What the maker's dialog forms (TMOKForm) set as ShowHint: the options'
// "HilfenZeigen" when an options object exists, else current.
bool MOKFormShowHint(bool current);

}  // namespace kelvo

#pragma once
// The document register: what a row of DOKUMENT means. The document types
// with their ID characters, names, views and replies, the index orders of the
// lists, the computed amounts, the journal's rules and defaults, and the one
// builder of the TDokumentUebernahme hand-over block.
//
// Headless: the forms of the projects and documents and the synchronous
// services share it. Everything is pure except the block builder, which
// reads the current row of a data set, and the INI reader.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/records/Records.h"
#include "platform/rtl/DateTime.h"

namespace db {
class TTable;
}
namespace ini {
class IniFile;
}

namespace kelvo::docreg {

inline constexpr int kDocTypeCount = 19;   // 0 .. 18
inline constexpr int kMaskedTypeCount = 8;  // types 0 .. 7 have a number mask and a view

struct DocTypeInfo {
  const char* Id;        // the ID character ("" for type 18)
  const char* Name;      // in the type-name table (UTF-8)
  const char* Article;   // "Das ", "Die ", "Der "
  int ViewBase;          // first order of its list view, 0 = no view
  uint16_t Reply;        // reply number of its document list, 0 = none
  const char* MaskKey;   // key of the number mask in [Konstanten], "" = none
  const char* Picture;   // outline picture
};

// Entry T of the type table; REQUIRES 0 <= t < kDocTypeCount.
const DocTypeInfo& DocType(int t);
// The ID character under which rows of type T are stored: a credit note
// (5) is stored as an invoice, "3" (DocTypeToChar of the numbers keeps "5"
// for it); "\0" for 18.
char IdOfType(int t);
// The type an ID character names: "0".."5" -> 0..5, "G" -> 6, "6".."F" ->
// 7..16; -1 for anything else. A text document ("G") counts as type 6 here;
// the places that show or open text documents use kTextDokument.
int TypeOfId(char id);
inline constexpr int kTextDokument = 17;

// Credit notes are stored with ID "3"; such a row counts as type 5 when its
// amount lies below the threshold: -0.001 in the forms, 0 in the project
// window.
enum class CreditRule { Forms, ProjectWindow };
int TypeOfRow(char id, double betrag, CreditRule rule = CreditRule::Forms);
bool IsCreditNote(char id, double betrag, CreditRule rule = CreditRule::Forms);

// The view of a list: five consecutive tags from the base (text documents:
// four). ViewOrder clamps a sort tab outside the view to tab 0.
int ViewTabCount(int viewBase);
int ViewOrder(int viewBase, int tab);
// Views beyond the types' own lists (the journal).
inline constexpr int kViewJournalAll = 28;   // "RAEinzel": every invoice and credit note
inline constexpr int kViewJournalOpen = 33;  // "RABezahl": journal rows still open
inline constexpr int kViewJournal = 38;      // journal rows
inline constexpr int kOrderIdName = 1;       // SIDNAME, UPPER(ID+NAME)
inline constexpr int kOrderDatum = 2;        // SDATUM

// Dunning levels 0..4; "" outside.
std::string_view MahnstText(int level);

// ---- computed amounts (RoundMoney applied)
double Netto(double betrag, double mwst);
double Offen(double betrag, double bezahlung, double skontoist, double minderung);
// The tolerance of every amount test of the journal.
inline constexpr double kTolerance = 0.001;
// Nothing is open any more: RECHBEZ becomes True by itself.
bool FullyPaid(double offen);
// A change that leaves OFFEN below zero is taken back.
bool Overpaid(double offen);
// The row is in the view of open journal rows (SRAB...): FAELLIG set and
// BETRAG-BEZAHLUNG-SKONTOIST-MINDERUNG >= 0.01 (the tag's own test, not
// rounded).
bool InOpenJournalView(bool faelligSet, double betrag, double bezahlung, double skontoist, double minderung);

// ---- journal dates (0 = no date)
// The defaults of the document forms ([Defaultwerte] and [Konstanten]); they
// differ from the options object's.
struct JournalDefaults {
  int TageBisMahnung = 28;
  int SkontoTage = 5;
  int EinbehaltMonate = 24;
  int TageBisFaellig = 14;
  std::string StdErloesKonto;  // "StdErlösKonto"
  std::string StdKST;
  double UmsatzSteuersatz = 16;
  std::string LandesWaehrung = "DM";  // "LandesWährung", full text
  bool LagerBuchung = false;
  bool RA_QAV = false;
  bool RA_QAV_sofort = false;
  // The first three characters of LandesWaehrung, as shown.
  std::string WaehrungKurz() const;
};
JournalDefaults ReadJournalDefaults(const ini::IniFile& mainIni);

// DATE + N months on the same day of month; a day that the target month
// lacks (the 29th to 31st) becomes that month's last day. 0 stays 0.
rtl::TDateTime AddMonths(rtl::TDateTime date, int months);
// The dates the journal fills in (each 0 when DATUM / FAELLIG is 0).
rtl::TDateTime DefaultFaellig(rtl::TDateTime datum, const JournalDefaults& d);
rtl::TDateTime DefaultMahndat(rtl::TDateTime faellig, const JournalDefaults& d);
rtl::TDateTime DefaultSkontobis(rtl::TDateTime datum, const JournalDefaults& d);
rtl::TDateTime DefaultEinbehbis(rtl::TDateTime datum, const JournalDefaults& d);

// "dd.mm.yyyy", "" for 0 (the engine's date text, trailing blanks removed).
std::string DateText(rtl::TDateTime date);

// ---- the hand-over block
// Which part of the row a builder hands over.
struct BlockScope {
  // The journal fields at offsets 229..332 (FAELLIG .. FREMD).
  bool Journal = true;
  // FREMD (offset 332); the journal transfer leaves it 0.
  bool Fremd = true;
  // Only offsets 0..212 (ID .. DATUM), the rest zero: the text-document
  // picker.
  bool HeaderOnly = false;
  // Converts the money to EUR when the row's ISEURO is set. Off for a block
  // that is merged with another before it is handed over (ToHandOver then).
  bool Convert = true;
};
inline constexpr BlockScope kWholeRow{};
inline constexpr BlockScope kWithoutJournal{false, false, false};
inline constexpr BlockScope kWithoutFremd{true, false, false};
inline constexpr BlockScope kHeaderOnly{false, false, true};
// The scope of the document form's pick: journal fields for the invoice
// list (type 3, credit notes included) only.
BlockScope ScopeForList(int listType);
// The scope of the project window and the DDE hand-over: journal fields
// for an invoice only, not for a credit note.
BlockScope ScopeForRow(char id, double betrag);

// The block of the current row of TABLE (DOKUMENT, open). Money as stored
// (DM); when the row's ISEURO is set the 14 money fields are converted with
// DokumentToEuro (a header-only block has none to convert, but keeps ISEURO
// 0). Raises the data set's errors.
TDokumentUebernahme BuildDokumentUebernahme(const db::TTable& table, BlockScope scope = kWholeRow);
// The same block as a new shared, zero-filled, unlocked 412-byte global
// block; returns its handle (0 when memory is short). The receiver frees it.
uint16_t AllocDokumentBlock(const TDokumentUebernahme& block);
// The money of a DM block converted for the hand-over when its ISEURO is
// set (what BuildDokumentUebernahme does with Convert on).
TDokumentUebernahme ToHandOver(TDokumentUebernahme dmBlock);
// The block of a pick that hands over the post-calculation derived from the
// picked quote, order confirmation or invoice: offsets 0..228 (ID .. MWST)
// and 355..411 (costs, ISEURO) from the post-calculation, 229..354 (journal,
// stock booking and order dates) from the picked row. Both blocks in DM
// (built with Convert off); the result is converted by the
// post-calculation's ISEURO, so that no field of the block is in the other
// row's currency.
TDokumentUebernahme MergePostCalculation(const TDokumentUebernahme& pickedDM,
                                         const TDokumentUebernahme& postCalcDM);
// A block as read back by a program that stores it: the money in DM
// again (DokumentToDM when ISEURO is set).
TDokumentUebernahme BlockToDM(TDokumentUebernahme block);

}  // namespace kelvo::docreg

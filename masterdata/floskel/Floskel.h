#pragma once
// The phrase form's logic without widgets: document types and their tabs,
// the request's preselection, the page width of the phrase text, the stores
// of a saved phrase and its hand-over to the program that asked for it.
//
// Table FLOSKEL: NR (3 digits, unique order 1), DOKTYP (one digit), BEZ,
// TXDATA (the phrase text), TXFIELDS (its merge-field records, 65 bytes
// each).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win16/Types.h"

namespace db {
class TApollo;
}

namespace kelvo::floskel {

inline constexpr uint16_t kRequestFloskel = 3036;
inline constexpr uint16_t kReplyHandOver = 3025;
inline constexpr std::size_t kFieldRecordSize = 65;

// The document types: DOKTYP "0" .. "5" is the combo item and the tab of
// that index. Type "0" belongs to every document type.
inline constexpr int kDokTypCount = 6;
inline constexpr std::array<const char*, kDokTypCount> kDokTypItems = {
    "allgemein", "Angebot", "Auftragsbest.", "Rechnung", "Bestellung", "Text"};
inline constexpr std::array<const char*, kDokTypCount> kDokTypTabs = {
    "alle Floskeln", "   Angebot   ", "Auftragsbest.", "  Rechnung  ", "  Bestellung  ", "      Text      "};

// The index a DOKTYP stands for (StrToInt); nullopt when it is no number.
std::optional<int> DokTypIndex(std::string_view dokTyp);
// The "Verwendung" column: the item of the type; empty for a type that is
// not an index of the list.
std::string VerwendungText(std::string_view dokTyp);

// The filter of tab TAB: none for "alle Floskeln" (TAB <= 0), else the
// general phrases and those of the tab's type.
std::string TabQuery(int tab);

// The tab a request's FilterText selects: exactly one character "0" .. "4";
// nullopt leaves the tab as it is ("5", "9", "12" and no text).
std::optional<int> FilterTab(const std::optional<std::string>& filterText);

// A SeekKey is sought only when it has exactly 3 characters.
inline bool SeekKeySought(std::string_view key) { return key.size() == 3; }

// The width of the phrase text in twips: the first three characters of the
// main INI's "Feldbeschreibung"/"Gesamtpreis" (default "155") as
// millimetres, 56.7 twips each. nullopt when they are no number.
std::optional<int> PageWidthTwips(std::string_view gesamtpreis);
// The message for a value that is no number.
std::string PageWidthError(std::string_view gesamtpreis);

// The tab after a save: with a type tab selected the tab follows the saved
// phrase's type (type 0 selects "alle Floskeln"); else it stays.
inline int TabAfterSave(int tab, int savedType) { return tab > 0 ? savedType : tab; }

// Which buttons show (UpdateControls). EMPTY: the table (with the tab's
// filter) shows no phrase.
struct TButtons {
  bool Ok = false;
  bool Neu = false;
  bool Aendern = false;  // and Loeschen
  bool operator==(const TButtons&) const = default;
};
TButtons Buttons(bool editMode, bool readOnly, bool empty);

// ---- saving

// Posts the phrase of APOLLO's table and returns the record number the
// engine gave it (a new phrase: its own number, whatever other stations
// appended meanwhile). Engine errors propagate.
std::uint32_t PostPhrase(db::TApollo& apollo);

// Writes the merge-field records into TXFIELDS of record RECNO. False when
// the engine refuses (the message tells why).
bool StoreFields(db::TApollo& apollo, std::uint32_t recno, std::string_view fields, std::string* message);

// ---- the hand-over

// The text of the current phrase as a block the receiver frees
// (GetMemoTextHandle on TXDATA with fallback BEZ).
struct TPhraseText {
  win16::HGLOBAL Handle = 0;
  bool IsPlain = true;
};
using TPhraseTextFn = std::function<TPhraseText(bool wantPlain)>;

enum class THandOverOutcome {
  Skipped,    // read-only or no caller
  Posted,     // the caller has the block
  NoBlock,    // a block could not be had; nothing posted
  NotPosted,  // the reply could not be posted; every block freed
};
struct THandOverResult {
  THandOverOutcome Outcome = THandOverOutcome::Skipped;
  win16::HGLOBAL Block = 0;  // the posted TFloskelUebernahme
  std::string Message;       // for the error box
  bool Picked() const { return Outcome == THandOverOutcome::Posted; }
};

// Hands the current phrase of APOLLO over to CALLER: a 62-byte
// TFloskelUebernahme with NR, BEZ, the text (plain when bit 0 of FORMMODE
// is set) and a block with the merge-field records of TXFIELDS, posted with
// 3025 (block, 3036). A phrase with fields is never handed over without
// them: when their block cannot be had, nothing is posted and the result
// says so.
THandOverResult HandOverPhrase(db::TApollo& apollo, win16::HWND caller, bool readOnly, std::uint8_t formMode,
                               const TPhraseTextFn& text);

// ---- texts

inline constexpr const char* kDefaultCaption = "tarvo - Floskeln";
inline constexpr const char* kLockText =
    "Diese Floskel wird gerade von einem anderen Anwender bearbeitet.\r\nSie müssen warten bis er die Bearbeitung "
    "beendet hat.";
inline constexpr const char* kAskDelete = "Diese Floskel wirklich löschen?";
inline constexpr const char* kNoBlockText =
    "Die Floskel kann nicht übergeben werden: Für den Übergabeblock ist nicht genug Speicher frei.";
inline constexpr const char* kNoFieldsText =
    "Die Floskel kann nicht übergeben werden: Für ihre Datenfelder ist nicht genug Speicher frei.";
inline constexpr const char* kNotPostedText =
    "Die Floskel kann nicht übergeben werden: Das aufrufende Programm nimmt keine Nachricht an.";

}  // namespace kelvo::floskel

#pragma once
// Hand-over of a catalogue position to the program that requested the form:
// the block of the current row (a 337-byte TPosUebernahme, or the form's
// older block), put into a shared global block and posted to the caller
// with reply 3025 (block, request number).
//
// Every block is zero-filled, so the bytes no field sets are 0 for the
// receiver. A block that cannot be allocated, or a reply that cannot be
// posted, is freed together with its long text and reported to the form,
// which shows the text and does not take the choice for a pick.
//
// One thread: the GUI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/records/Records.h"
#include "platform/win16/Types.h"

namespace db {
class TTable;
}

namespace kelvo::catalogue {

// Request numbers of the catalogue forms, the LParam of their replies.
inline constexpr uint16_t kRequestMaterial = 3037;
inline constexpr uint16_t kRequestLeistung = 3038;
inline constexpr uint16_t kRequestJumbo = 3039;
inline constexpr uint16_t kReplyHandOver = 3025;

// The long text of a position as handed over: a block the receiver frees
// (0 = none) and whether it holds plain text.
struct TTextHandle {
  win16::HGLOBAL Handle = 0;
  bool IsPlain = true;
};

// Makes the long-text block of the current row: GetMemoTextHandle on memo
// "TXDATA" with fallback "KURZTEXT" in the form. wantPlain: the caller asked
// for plain text (bit 0 of FormMode); shortText: the short text replaces the
// long text ("nur Kurztext").
using TLongTextFn = std::function<TTextHandle(bool wantPlain, bool shortText)>;

// How one choice is handed over.
struct THandOverRequest {
  win16::HWND Caller = 0;
  uint16_t RequestNr = 0;   // 3037, 3038
  bool ReadOnly = false;
  uint8_t FormMode = 0;     // bit 0 plain text, bit 1 the 337-byte block
  bool ShortText = false;   // CheckBox_Kurztext
  double Menge = 1.0;       // the quantity dialog's value in multiple mode
  bool LohnMode = true;     // the material form's wage calculation
};

enum class THandOverOutcome {
  Skipped,     // read-only or no caller: nothing to do
  Posted,      // the caller has the block
  NoBlock,     // the block could not be allocated; nothing posted
  NotPosted,   // the reply could not be posted; the block was freed
};

struct THandOverResult {
  THandOverOutcome Outcome = THandOverOutcome::Skipped;
  win16::HGLOBAL Block = 0;  // the posted block (Posted only)
  std::string Message;       // for the error box (NoBlock, NotPosted)
  bool Picked() const { return Outcome == THandOverOutcome::Posted; }
};

// The blocks of the current row of T (MATERIAL or LEISTUNG). The text
// handle and quantity are the caller's; lohnMode false hands over zero wage
// rates and time.
TPosUebernahme MaterialPosition(const db::TTable& t, double menge, bool lohnMode, TTextHandle text);
TPosUebernahme LeistungPosition(const db::TTable& t, double menge, TTextHandle text);
TAltMaterial AltMaterialBlock(const db::TTable& t, double menge, TTextHandle text);
TAltLeistung AltLeistungBlock(const db::TTable& t, double menge, TTextHandle text);

// Copies the bytes into a new zero-filled shareable block, unlocked; 0 when
// none can be had.
win16::HGLOBAL AllocBlock(const uint8_t* bytes, std::size_t size);

// The whole hand-over of the current row of the material (3037) or service
// (3038) form.
THandOverResult HandOverPosition(const db::TTable& t, const THandOverRequest& r, const TLongTextFn& longText);

// ---- Jumbos (3039): the header, then its positions

// The 337-byte blocks of a Jumbo: the header ('J', the dialog's quantity)
// and a position ('m' or 'l', its own quantity per unit of the Jumbo).
TPosUebernahme JumboHeaderPosition(const db::TTable& header, double menge, TTextHandle text);
TPosUebernahme JumboPosPosition(const db::TTable& pos, TTextHandle text);
// The older 215-byte block of a header (the dialog's quantity) or of a
// position (its own quantity; MENGE ignored).
TAltJumbo AltJumboBlock(const db::TTable& t, bool isHeader, double menge, TTextHandle text);

// Hands over the current Jumbo of HEADER with the rows of POSITIONS (the
// position cursor: that Jumbo's positions in POSNR order; walked from its
// first row to its end, with its controls off; the caller returns it to its
// record afterwards). With the 337-byte blocks the header goes first, then
// the positions in order; with the older blocks the positions last-first,
// then the header. LONGTEXT is asked on the row whose block is being made.
// A block that cannot be allocated or posted ends the walk: the blocks
// posted so far stay with the caller, the failed one is freed with its long
// text, and the result is no pick. On success Block is the header's block.
THandOverResult HandOverJumbo(const db::TTable& header, db::TTable& positions, const THandOverRequest& r,
                              const TLongTextFn& longText);

// ---- one confirmed choice (Button_OkClick in browse mode, MOK_DBGridDblClick)

// A double click in the grid hands over as OK does, outside edit mode, when
// the form may hand over and the table is not empty.
inline bool DblClickHandsOver(bool editMode, bool readOnly, bool empty) { return !editMode && !readOnly && !empty; }

// The texts of the quantity dialog TMultiForm for the form of request N.
struct TQuantityDialogText {
  std::string Caption;    // "Materialübernahme"
  std::string LabelOben;  // "Das ausgewählte Material wird mit der"
  std::string LabelME;    // the record's unit
};
TQuantityDialogText QuantityDialogText(uint16_t requestNr, std::string unit);

// Shows the quantity dialog modally: the quantity on OK, nothing on Abbruch.
using TQuantityFn = std::function<std::optional<double>(const TQuantityDialogText&)>;

enum class TAfterChoice {
  Nothing,   // the form stays as it is (read-only, no caller, or the choice failed in single mode)
  Close,     // single mode: modal result OK and close (the hide replies 3025 (0, N))
  StayOpen,  // multiple mode: the search edit gets the focus for the next choice
};

struct TChoiceResult {
  TAfterChoice Next = TAfterChoice::Nothing;
  THandOverResult HandOver;  // what was handed over; Message for the error box
};

// The whole confirmed choice of the current row of T: in multiple mode the
// quantity dialog first (Abbruch hands nothing over and keeps the form
// open), then the hand-over. R.Menge is ignored: the dialog's quantity in
// multiple mode, else 1.0. A choice that could not be handed over is no
// pick: single mode does not close. The Jumbo form (request 3039) passes
// its position cursor in POSITIONS; without one nothing is handed over.
TChoiceResult ConfirmChoice(const db::TTable& t, THandOverRequest r, bool multiMode, const std::string& unit,
                            const TQuantityFn& quantity, const TLongTextFn& longText,
                            db::TTable* positions = nullptr);

// The error texts.
inline constexpr const char* kNoBlockText =
    "Die Position kann nicht übergeben werden: Für den Übergabeblock ist nicht genug Speicher frei.";
inline constexpr const char* kNotPostedText =
    "Die Position kann nicht übergeben werden: Das aufrufende Programm nimmt keine Nachricht an.";

}  // namespace kelvo::catalogue

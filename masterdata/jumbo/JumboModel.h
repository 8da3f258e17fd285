#pragma once
// The Jumbo form's logic without widgets: the position cursor's filter, the
// outline of a Jumbo and the order of its positions, and the positions that
// the material and service forms hand back.
//
// Outline items are numbered from 1: item 1 is the header line, item k >= 2
// the k-1-th position, which carries POSNR 2k - 3 once RecalcJumbo has run.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/Records.h"
#include "platform/win16/Types.h"

namespace db {
class TApollo;
class TTable;
}  // namespace db

namespace kelvo::jumbo {

// Order of the position cursor: SPOSNR (key POSNR, rows that are neither
// headers nor deleted).
inline constexpr int kPositionOrder = 4;
// Orders of the header cursor's sort tabs: Jumbo-Nr, Suchbegriff, Bezeichnung.
inline constexpr int kOrderNr = 1;

inline constexpr uint16_t kRequestMaterial = 3037;
inline constexpr uint16_t kRequestLeistung = 3038;

// The position cursor's filter for the Jumbo JUMBONR (UTF-8):
// UPPER(JUMBONR)== and the upper-cased number as a literal of the engine, so
// that no number can change what the expression does.
std::string PositionFilter(std::string_view jumboNr);

// ---- outline

struct TOutlineItem {
  std::string Text;
  char Picture = 'J';         // 'J' header, 'L' service, 'M' material
  std::uint32_t RecNo = 0;    // the row in JUMBO
};
using TOutline = std::vector<TOutlineItem>;

// "je " + ME + " " + the short text as one line + ":".
std::string HeaderLine(const db::TTable& header);
// MENGE in the general number format ("2,5") + " " + ME + " " + short text.
std::string PositionLine(const db::TTable& position);

// Filters POSITIONS to the Jumbo of HEADER's current row and returns the
// outline: the header line, then one item per position in POSNR order.
// Empty when HEADER is empty. The position cursor ends on its first row.
TOutline BuildOutline(const db::TTable& header, db::TApollo& positions);

// Item index of the position with POSNR p, and the POSNR item k shows.
constexpr int ItemOfPosNr(int posNr) { return (posNr + 3) / 2; }
constexpr int PosNrOfItem(int item) { return 2 * item - 3; }

// The record numbers of POSITIONS in their POSNR order (the cursor ends on
// its first row).
std::vector<std::uint32_t> PositionOrder(db::TApollo& positions);

// Writes POSNR := 2k - 1 into the k-th record of ORDER where it differs, so
// that the stored order is exactly ORDER. Engine errors (a locked row)
// propagate; rows written before stay written.
void StorePositionOrder(db::TApollo& positions, const std::vector<std::uint32_t>& order);

// ---- drag and drop

// Moves outline item FROM (>= 2) to the place TO, which is kept at 2 or
// more (a position never goes above the header line) and within the
// outline. Returns the place the item ends on.
int MoveItem(TOutline& outline, int from, int to);

// The drop: the positions get the order the outline shows (items 2..n),
// then RecalcJumbo mode 2 writes the header's count. So the outline order
// and the stored order agree after the drop, whichever way the mouse went,
// and no POSNR goes below 1.
void DropPositions(db::TApollo& header, db::TApollo& positions, const TOutline& outline);

// ---- the pick of materials and services

// What a 3025 that reaches the form means.
enum class TReply {
  Ignored,     // not for this form's pick; a block that came with it was freed
  Position,    // a position block of the open pick: insert it
  PickEnded,   // the picker closed: enable the form again
};

// The form takes a 3025 only while its own pick is open, only with the
// request number of the picker it opened (3037 material, 3038 service) and
// only from this program, and only a block whose size and ID byte are a
// position's of that picker ('M' or 'L').
class TPickGate {
 public:
  // The form opened the picker of request REQUESTNR.
  void Open(uint16_t requestNr) { open_ = requestNr; }
  void Close() { open_ = 0; }
  bool IsOpen() const { return open_ != 0; }
  uint16_t Request() const { return open_; }

  // Classifies one 3025. SENDER: the pid of the program that posted it
  // (RequestSender()); the pickers run in this program. An ignored block is
  // freed when it is the sender's own. PickEnded closes the gate.
  TReply Take(win16::WPARAM wParam, win16::LPARAM lParam, int sender);

 private:
  uint16_t open_ = 0;
};

// The long text of a block's text handle as stored: a plain text up to its
// end (the first NUL), a formatted document with the length its header
// gives (never past the block). Empty for 0 or a block that cannot be read.
std::string TextBlockBytes(win16::HGLOBAL text, bool formatted);

// Where a new position goes: SELECTED is the outline's selected item (1 =
// the header line: after the last position), ITEMCOUNT the outline's items.
// Returns the 0-based place among the positions.
int InsertPlace(int selected, int itemCount);

// Inserts the position P of a pick into the Jumbo of HEADER's current row:
// a new row through POSITIONS with the block's fields and long text, placed
// before the selected position (or after the last one), then RecalcJumbo
// mode 0 and ADDFTS with the new row's record number (the full-text index
// keeps one entry per record). Returns the new row's record number. Engine
// errors propagate. The caller frees the block and its text.
std::uint32_t InsertPosition(db::TApollo& header, db::TApollo& positions, const TPosUebernahme& p,
                             std::string_view longText, int selected, int itemCount,
                             const std::function<void(std::uint32_t recno)>& addFts);

// ---- the header's text and templates

// "Text in Jumbokopf übernehmen": the short text and the long text of the
// current position of POSITIONS become the header's (an empty long text
// empties the header's), in one post; then FTSREPLACE with the header's
// record number and its new short text. Engine errors propagate.
void TextToHeader(db::TApollo& header, db::TApollo& positions,
                  const std::function<void(std::uint32_t recno, const std::string& kurztext)>& ftsReplace);

// Copies the positions with the record numbers FROM (in that order) to the
// Jumbo NEWNR: new rows through a second cursor on the table of POSITIONS
// with their numbers, quantities, prices, copper data, INDIV and long text
// (not EINMALIG and ERLOESKTO); ADDFTS for each new row. Returns the new
// rows' record numbers. Engine errors propagate (rows copied before stay).
std::vector<std::uint32_t> CopyPositions(db::TApollo& positions, const std::vector<std::uint32_t>& from,
                                         std::string_view newNr,
                                         const std::function<void(std::uint32_t recno)>& addFts);

// ---- deleting

// Deletes the current position of POSITIONS and recomputes the header
// (RecalcJumbo mode 0). A lock refusal propagates.
void DeletePosition(db::TApollo& header, db::TApollo& positions);
// Deletes every position of the cursor; a lock refusal stops it (the rows
// deleted before stay deleted) and propagates.
void DeleteAllPositions(db::TApollo& positions);

// ---- the price below the outline

// The total sales price of price group 1 of HEADER's current row, in DM or
// (EURO) in Euro: RoundMoney(WageCost(rate 1, ZEIT) + material VK 1 +
// equipment VK).
double GesamtpreisVK1(const db::TTable& header, bool euro);
// The line of a selected position: its number label and key, its quantity
// and unit and the price of that quantity, RoundMoney(MENGE x the
// position's total sales price of price group 1).
double PositionPreis(const db::TTable& position, bool euro);
std::string PositionPriceLine(const db::TTable& position, bool euro);
// The same line with the quantity MENGE (typed, not yet stored) and the
// price PREIS of it.
std::string PositionPriceLine(const db::TTable& position, double menge, double preis);
// "Gesamtpreis   Preis 1: " (the price group GROUP) and the price in the
// display format "# ### ##0.00".
std::string GesamtpreisLine(double price, int group = 1);

// ---- texts

inline constexpr const char* kLockText =
    "Dieser Jumbo  wird gerade von einem anderen Anwender bearbeitet.\r\nSie müssen warten bis er die Bearbeitung "
    "beendet hat.";
inline constexpr const char* kAskDeletePosition = "Diese Jumboposition wirklich löschen?";
inline constexpr const char* kAskDeleteJumbo = "Diesen Jumbo wirklich löschen?";
inline constexpr const char* kAskTemplate = "Soll der gegenwärtig ausgewählte Jumbo als Vorlage für den neuen dienen?";
inline constexpr const char* kNoNumber = "Jumbo-Nr muß angegeben werden!";
inline constexpr const char* kOutlineHint =
    "rechte Maustaste: Positionen einfügen / löschen\nlinke Maustaste: Reihenfolge ändern (verschieben)";

// Caption of the picker's request: "Materialübernahme in Jumbo " or
// "Leistungsübernahme in Jumbo " and the number, cut to 63 characters.
std::string PickCaption(uint16_t requestNr, std::string_view jumboNr);
// The request of the picker: multiple mode, position blocks, the form's main
// INI, Euro shown.
TFormRequest PickRequest(uint16_t requestNr, std::string_view jumboNr, std::string_view iniName, bool euro);

// Captions of the outline's popup menu: "Material anhängen" / "Leistung
// anhängen" with the header line selected, else "... einfügen".
std::string InsertMaterialCaption(int selected);
std::string InsertLeistungCaption(int selected);

// Label_Nr for the row shown: "Jumbo-Nr.", "Leistungs-Nr." or "Material-Nr.".
std::string NumberLabel(bool posMode, char id);

}  // namespace kelvo::jumbo

#pragma once
// The address form's own rules, without widgets: the look-ups of an
// address's info lines, appointments and invoices, the key search, the sort
// tabs, select mode with request 3115, the e-mail and web links, the delete
// cascade and the hand-over block.
//
// Values taken from a record (KU_NR, RECHANSCHR) reach a query expression
// only as engine literals (db::QuoteString): a quote stored in a field
// cannot change what a query selects.
//
// Texts are UTF-8. One thread: the GUI thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/Records.h"
#include "platform/rtl/DateTime.h"
#include "platform/win16/Types.h"

namespace db {
class TApollo;
class TTable;
}  // namespace db

namespace kelvo {
class TFts;
}

namespace kelvo::address {

inline constexpr std::uint16_t kRequestAdresse = 3035;
inline constexpr std::uint16_t kReplyHandOver = 3025;

// The form's lock message (Aendern, Loeschen, appointments).
inline constexpr const char* kLockMessage =
    "Diese Adresse wird gerade von einem anderen Anwender bearbeitet.\r\n"
    "Sie müssen warten bis er die Bearbeitung beendet hat.";

// ---- look-ups

// UPPER(NR)=="<number>": the info lines of an address (ADR_INFO).
std::string InfoQueryExpr(std::string_view kuNr);
// UPPER(KUNDE)=="<number>": its appointments (TERMIN).
std::string TerminQueryExpr(std::string_view kuNr);
// UPPER(KUNDE)=="<number and three blanks, cut to 8>": its documents in the
// journal order of DOKUMENT.
std::string DokumentQueryExpr(std::string_view kuNr);
// The info line of address KUNR at billing recipient RECHANSCHR.
std::string BillingInfoQueryExpr(std::string_view rechAnschr, std::string_view kuNr);

// The engine's upper case (a-z, ä ö ü), as the index keys hold it.
std::string EngineUpper(std::string_view utf8);
// TEXT cut to N characters of the table's character set.
std::string CutChars(std::string_view utf8, std::size_t n);
// A field's text without the trailing blanks of its fixed width; empty when the table has no such field.
std::string TrimmedField(const db::TTable& t, const char* name);

// ---- key search

// The widths of the two search edits: the key sought is the whole text
// typed, up to the edit's width.
inline constexpr std::size_t kKuNrEditWidth = 5;
inline constexpr std::size_t kSuchEditWidth = 15;
// The key an incremental search seeks for TEXT in edit EDIT (0 number, 1
// search term).
std::string SearchKey(std::string_view text, int edit);
// Soft-seeks KEY on the current order of APOLLO; true when the record found
// begins with it (false: the caller beeps; the nearest record stays).
bool IncrementalSeek(db::TApollo& apollo, const std::string& key);

// ---- sort tabs: "  Kunden-Nr  " ... "       Ort       " select orders 1 to 6.
inline constexpr int kSortTabCount = 6;
extern const char* const kSortTabCaptions[kSortTabCount];
// The tab for index order ORDER as the state INI gave it (any number):
// clamped to the tabs that exist.
int SortTabForOrder(int order);
inline int OrderForSortTab(int tab) { return tab + 1; }

// The caption of Button_Info as the user renamed it: at most 10 characters.
std::string InfoCaption(std::string_view text);

// ---- the remark

// The remark (BEMERKUNG) of the current address of T holds text (more than
// blanks and line ends): the remark button is enabled for it.
bool RemarkHasText(const db::TTable& t);

// ---- the salutation edit

// What a click on the salutation (HERRFRAU, in edit mode) makes of CURRENT:
// "Herr" when empty, "Frau" after "Herr", "Herr" after "Frau"; any other
// text stays as it is.
std::string NextSalutation(std::string_view current);

// ---- appointments

// The date an appointment keeps when DATE was entered: a year from 1 to
// 1949 (typed with two digits, or the century forgotten) is moved 100 years
// on. 29 February of a year whose successor has none becomes 28 February.
rtl::TDateTime TerminDate(rtl::TDateTime date);
// Puts the rule on DATUM of TERMIN (open): every date written while a row
// is edited or inserted is corrected at once. The fields are new after each
// open, so this runs after each open.
void InstallTerminDateRule(db::TTable& termin);

// An appointment row worth keeping: DATUM, ZEIT or KURZTEXT holds text (a
// row left with all three empty is dropped, not stored).
bool TerminRowHasText(const db::TTable& termin);

// ---- select mode and request 3115

class TSelectState {
 public:
  // The opener: select mode from the request (a caller, a request, its
  // SelectMode byte).
  void SetSelectMode(bool on) { selectMode_ = on; }
  bool SelectMode() const { return selectMode_; }
  bool SkipInit() const { return skipInit_; }
  bool TablesKept() const { return tablesKept_; }

  // FormShow: true when the initialisation runs. A select-mode hide skips
  // it for the next show only.
  bool BeginShow();
  // FormHide: true when the hide keeps the tables, filters and position
  // (select mode); false when the state is saved and the tables closed.
  bool Hide();
  // Request 3115. On a visible form it only ends select mode (the tables
  // stay under the controls that show them); on a hidden form it also
  // returns true: run the hide processing (reply, save, close) now.
  bool EndSelectMode(bool visible);

 private:
  bool selectMode_ = false;
  bool skipInit_ = false;
  bool tablesKept_ = false;
};

// ---- e-mail and web

struct TLink {
  bool Ok = false;
  std::string Address;  // what is opened
  std::string Message;  // why not (German), when not Ok
};
// "mailto:" + EMAIL.
TLink MailLink(std::string_view email);
// WWW with "http://" in front unless it names its scheme; only http and
// https are opened.
TLink WebLink(std::string_view www);
// Opens an Ok link with the desktop's opener (an argument list, never a
// shell). Returns "" or the message to show.
std::string OpenLink(const TLink& link);

// ---- delete

struct TAdressTables {
  db::TApollo* Main = nullptr;    // ADRESSEN, on the address to delete
  TFts* Fts = nullptr;            // its full-text index (may be nullptr)
  db::TApollo* Info = nullptr;    // ADR_INFO (open)
  db::TApollo* Termin = nullptr;  // TERMIN (open), or nullptr when it cannot be opened
};

// One row a cascade changed: put back when the cascade cannot be finished.
struct TRowChange {
  db::TApollo* Apollo = nullptr;
  std::uint32_t RecNo = 0;
  std::string Field;  // the field written; empty: the row was deleted
  std::string Old;    // the field's value before
};

struct TDeleteResult {
  bool Ok = false;
  bool Changed = false;  // something was changed and is still (also when not Ok)
  bool Locked = false;   // refused by another user's lock (Message is the lock message)
  std::string Message;   // for the message box, when not Ok
  // RenumberAddress, Ok: the rows moved, for UndoRowChanges when the address
  // itself cannot be posted afterwards.
  std::vector<TRowChange> Done;
};

// Puts the rows of CHANGES back, the last change first: the old values
// written again, deleted rows recalled. Returns how many rows could not be
// put back (0: all as before).
std::size_t UndoRowChanges(const std::vector<TRowChange>& changes);

// Deletes the current address with its info lines, its line at the billing
// recipient, its appointments and its full-text entry. The address is
// locked first and every row to go is checked for another user's lock
// before the first one is deleted, so that a lock conflict leaves all as
// it was. A failure after the first row went (a write error, a lock taken
// in between) recalls the rows deleted so far and is reported in Message
// (German), never as done. The info and appointment queries are left
// cleared.
TDeleteResult DeleteAddress(const TAdressTables& t);

// The current address (in edit state, its KU_NR already the new number)
// leaves OLDNUMBER: its info lines (NR), its lines at billing recipients
// (FELD1) and its appointments (KUNDE) get the new number. Every row is
// checked for another user's lock first; a lock changes nothing (Ok false,
// the lock message). A failure half-way writes the rows moved so far back
// (Ok false, Message says why). The address itself is not posted here;
// its documents keep the number they were written with.
TDeleteResult RenumberAddress(const TAdressTables& t, const std::string& oldNumber);

// ---- hand-over

// The 608-byte block of the current address of T (ADRESSEN).
TAdressUebernahme AddressBlock(const db::TTable& t);

struct THandOver {
  bool Posted = false;
  win16::HGLOBAL Block = 0;
  std::string Message;  // when no block could be made or posted
};
// Puts the current address into a new shared block, registers it as an
// address pick for CALLER and posts 3025 (block, 3035).
THandOver HandOverAddress(const db::TTable& t, win16::HWND caller);

}  // namespace kelvo::address

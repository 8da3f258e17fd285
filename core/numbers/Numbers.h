#pragma once
// Record numbers (the number fields of the catalogue and master tables) and
// document keys (the 8-character NAME of DOKUMENT with its display masks).
//
// Texts in this API are UTF-8; keys and masks are worked on as the table's
// Windows-1252 bytes inside, since the year codes after 2025 are bytes
// above 0x7F (see YearCode).
//
// Allocation between users: NextFreeNumber, CheckNumber and NewDocumentName
// run under the table's number lock (TNumberLock), which every program of
// ours respects. To cover the write that follows as well, hold a
// TNumberLock on the same table from before the call until the record is
// posted; the calls then run inside it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/tablemaint/TableMaint.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Field.h"

namespace kelvo {

// ---- digit blocks and record numbers

// Increments the digit of TEXT at POS (0-based), carrying to the left.
// False (TEXT unchanged) when a carry runs off the left end or meets a
// character that is not a digit.
bool IncrementDigit(std::string& text, int pos);
// Increments the digit block of TEXT (up to the first "/", else the first
// blank, else the end, at most MAXLENGTH characters): "00012" -> "00013",
// "0999" -> "1000"; "999" and "A9" fail, leaving TEXT unchanged.
bool IncrementDocNumber(std::string& text, int maxLength);

// The next free number after FIELD's value (prefix + number + suffix not
// found in index order 1) written into FIELD (edit or insert state).
// Fields up to 8 wide are padded with leading "0", wider ones with
// trailing blanks. False, FIELD unchanged, when the digits run out.
bool NextFreeNumber(db::TField& field, std::string_view prefix, std::string_view suffix, db::TApollo& apollo);
// Pads FIELD's number and accepts it when free; a taken number offers the
// next free one (Yes writes it). Shows the messages of the number check.
bool CheckNumber(db::TField& field, std::string_view prefix, std::string_view suffix, db::TApollo& apollo);
// Whether TYPED and STORED are one number of FIELD in APOLLO's table, both
// taken as CheckNumber stores and seeks them: padded to the field's width
// ("1" is "00001" in a field 5 wide), upper-cased when order 1 compares
// upper case. A record's own number typed without its leading zeros is no
// other number.
bool SameNumber(const db::TField& field, std::string_view typed, std::string_view stored, db::TApollo& apollo);

// ---- document keys

// Year codes of the key's second position:
//   1990-1999  "0" - "9"
//   2000-2025  "A" - "Z"              (unchanged: stored keys use them)
//   2026       "["                    (as keys of 2026 were already written)
//   2027-2033  "]" "^" "_" "`" "{" "}" "~"
//   2034-2099  Windows-1252 bytes 0x80 - 0xD0 in byte order, leaving out
//              the undefined bytes, the small letters (ƒ š œ ž ª µ º),
//              the no-break and soft hyphen, and Ä (a capital letter of the
//              collation)
// Every code is one byte, not a blank, a digit or a letter A-Z of another
// year, unchanged by the engine's UPPER and by Windows' AnsiUpper (no small
// letter), allowed in file names ("\" "|" and the like are left out), and
// the codes rise with the year in the collation of our NSX index (capitals,
// then "[" - "`", then the bytes above "z" in byte order), so a key order
// lists the years in order.
// YearCode: the code of YEAR, 0 outside 1990-2099. YearOfCode: the year of
// a code, -1 for a byte that is none.
char YearCode(int year);
int YearOfCode(char code);
// Month codes "1"-"9", "A", "B", "C"; 0 for a month outside 1-12.
char MonthCode(int month);

// Today's year and month for the keys (replaceable for tests).
struct YearMonth {
  int year;
  int month;
};
using TodayFn = std::function<YearMonth()>;
TodayFn SetDocNumberClock(TodayFn clock);
YearMonth DocNumberToday();

// The type letter (P A B R S R D N for the types 0-7, 0 otherwise), the
// mask key in [Konstanten] and the name of the last-key order of DOKUMENT
// (credit notes, type 5, take the invoices' SRAENAME: same ID, same keys).
char DocTypeLetter(int docType);
const char* DocMaskKey(int docType);
const char* DocLastKeyOrder(int docType);

// Key to display text by MASK ("nnnnnb/jj": RF00012A -> 00012A/05). Never
// throws.
std::string FormatDocNumber(std::string_view key, std::string_view mask);
// Display text (following MASK position by position) to key. Two-digit
// years 90-99 are the 1990s or the 2090s, whichever is nearer to today; a
// single "j" is the year of the current decade with that last digit (before
// 2006: 1996-2005, as it always was). Throws rtl::EConvertError when the
// year or month positions hold no number.
std::string ParseDocNumber(std::string_view text, int docType, std::string_view mask);
// The next key of DOCTYPE for today in the DOKUMENT table of APOLLO (its
// last-key order; the table's order is restored). Throws rtl::EConvertError
// when the last key's serial is no number or has no successor within the
// key.
std::string NewDocumentName(std::string_view mask, int docType, db::TApollo& apollo);

// The one-character type code of DOKUMENT's ID field and back.
std::string DocTypeToChar(int docType);
int CharToDocType(std::string_view text);

// Position of the pick-list item holding KEY (case-insensitive, followed
// by the end of the item or a blank); -1 when none or KEY is empty.
int IndexOfKey(const TStringList& strings, std::string_view key);

// ---- the number lock

// An exclusive lock of a table's number allocation: a lock (flock) on the
// file "<table>.LCK" beside the data file, which every allocating program
// takes. Re-entrant within the process (a second lock object on the same
// table shares the first one's lock). The constructor waits up to
// TIMEOUTMS for another user and throws rtl::Exception with a German
// message when it does not get the lock.
class TNumberLock {
 public:
  explicit TNumberLock(const db::TTable& table, int timeoutMs = 10000);
  ~TNumberLock();
  TNumberLock(const TNumberLock&) = delete;
  TNumberLock& operator=(const TNumberLock&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kelvo

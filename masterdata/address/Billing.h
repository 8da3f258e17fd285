#pragma once
// The line an address keeps at its billing recipient: saving address A with
// a billing address B ("Rechnung an", RECHANSCHR, five characters) writes
// an info line under B's number that names A (FELD1 the number, FELD2 the
// firm or title, FELD3 the contact, FELD4 the phone). An existing line is
// brought up to date without a question; a new one only after the user's
// Ja.
//
// Texts are UTF-8. One thread: the GUI thread.
#include <functional>
#include <string>

namespace db {
class TApollo;
class TTable;
}  // namespace db

namespace kelvo::address {

// The question before a new line is written.
inline constexpr const char* kBillingQuestion =
    "Sie haben eine Rechnungsanschrift angegeben.\r\n"
    "Soll diese Adresse als \"Info\" beim Rechnungsempfänger eingetragen werden?";

enum class TBillingOutcome {
  None,      // no billing address of five characters: the info lines are left alone
  Updated,   // the existing line was brought up to date
  Added,     // a new line was written after Ja
  Declined,  // Nein to the question
  Locked,    // the line is being edited by another user (Message)
  Failed,    // the engine refused (Message)
};

struct TBillingResult {
  TBillingOutcome Outcome = TBillingOutcome::None;
  std::string Message;
};

// After the save of the current address of MAIN (ADRESSEN, browse state):
// writes its line at the billing recipient into INFO (ADR_INFO, open). ASK
// puts the question (true: Ja). The line is found by NR and FELD1 compared
// whole (a number that merely begins like the address's is another
// address). INFO's BeforePost is not run for this line (it would number it
// as a line of the address shown). INFO ends queried on the address's own
// lines again.
TBillingResult WriteBillingInfo(const db::TTable& main, db::TApollo& info, const std::function<bool()>& ask);

}  // namespace kelvo::address

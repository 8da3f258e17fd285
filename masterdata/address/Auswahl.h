#pragma once
// The address selection ("Auswahl festlegen"): the fields the user fills in
// turned into one query expression over ADRESSEN, a date range for the
// appointment check, and the description lines printed in the head of the
// address list; and the selection applied to the address table.
//
// Every value reaches the expression only as an engine literal
// (db::QuoteString), so no character typed can change what the expression
// does. The expression is never cut: a value longer than its field is
// refused with a message instead.
//
// The five plain fields compare with "=", which the selection evaluates with
// Exact off: a prefix match, so that "Tel (Vorwahl)" 089 selects every
// number of that area and PLZ 70 every postcode from 70000 to 70999. Branche
// and Typ compare with "==" against the value padded to the field width:
// whole values only.
//
// Texts are UTF-8. One thread.
#include <cstdint>
#include <string>
#include <vector>

namespace db {
class TApollo;
}

namespace kelvo::address {

// What the dialog holds, as typed (the edits are upper case; the lists show
// the values as collected). Empty = no condition.
struct TAuswahlEingabe {
  std::string KuNr{}, Such{}, Plz{}, Ort{}, Tel{}, Branche{}, Art{};
  std::string TermineVon{}, TermineBis{};  // "dd.mm.yyyy"
};

struct TAuswahl {
  std::string Filter;                 // "" when no field condition
  std::string Von, Bis;               // both set or both empty
  std::vector<std::string> Lines;     // in the order of the conditions
  bool HasDates() const { return !Von.empty(); }
  // Nothing that the address form could apply.
  bool Empty() const { return Filter.empty() && Von.empty(); }
};

struct TAuswahlErgebnis {
  bool Ok = false;
  std::string Message;  // why the input was refused (German), when not Ok
  TAuswahl Auswahl;
};

// OK of the dialog. A field longer than its column, a character that the
// table's character set cannot hold, or a date that is not one is refused.
TAuswahlErgebnis BuildAuswahl(const TAuswahlEingabe& in);

// (DATUM>=CTOD("von")).and.(DATUM<=CTOD("bis")) with both dates as literals.
std::string TerminRangeExpr(const std::string& von, const std::string& bis);

// The widths of the columns the fields compare with.
inline constexpr int kWidthKuNr = 5, kWidthSuch = 15, kWidthPlz = 9, kWidthOrt = 40, kWidthTel = 20,
                     kWidthBranche = 20, kWidthArt = 12;

// Applies a selection to the address accessor ADR (ADRESSEN, its
// environment with Exact on): the filter (or every address with a number
// when there is none) with Exact off for the query; with a date range and
// TERMIN (an open accessor on the appointments, may be nullptr) only the
// addresses with an appointment in the range stay. TERMIN is left in order
// 1 without a query. Returns the number of addresses selected; 0 leaves no
// query on ADR. ADR stands on its first selected address (sorted as it
// was, except that a date range selects order 1, the number).
std::uint32_t ApplyAuswahl(db::TApollo& adr, db::TApollo* termin, const TAuswahl& auswahl);

// "Ausgewählte Datensätze: 12"
std::string RecordsLabel(std::uint32_t count);

}  // namespace kelvo::address

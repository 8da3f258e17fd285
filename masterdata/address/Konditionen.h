#pragma once
// The figures of the "Konditionen" page: the turnover, the open amount and
// the last invoice of an address, from the invoices of the journal in
// DOKUMENT (invoices with a due date, not deleted).
//
// The customer's invoices are found through the journal's order by
// customer (SRADKUNDE): a seek and a walk over that customer's rows only,
// so a record change costs the same on a journal of a hundred or a million
// documents. Where the index file lacks that order, the journal order by
// number (SRADNAME) is queried with the customer number as an engine
// literal.
//
// Texts are UTF-8. One thread: the GUI thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace db {
class TApollo;
}
namespace ini {
class IniFile;
}

namespace kelvo::address {

// The two journal orders of DOKUMENT.
inline constexpr const char* kJournalByNumber = "SRADNAME";
inline constexpr const char* kJournalByCustomer = "SRADKUNDE";

struct TKonditionen {
  std::uint32_t Invoices = 0;  // rows found
  double Umsatz = 0;           // the sum of BETRAG
  double Offen = 0;            // the sum of BETRAG - BEZAHLUNG - SKONTOIST - MINDERUNG
  bool Euro = false;           // the sums are in Euro
  std::string LastRech;        // the last invoice (by number) shown through the mask; "" without
  std::string LastDate;        // its DATUM as text ("dd.mm.yyyy"); "" without
};

// The figures of address KUNR (KU_NR as stored) from DOKUMENT in DOK (open).
// MASK shows the invoice number ("nnnnnb/jj"); EURO: the sums are shown in
// Euro. Every invoice counts in its own currency (ISEURO): the sums of the
// DM invoices and of the Euro invoices are each rounded as they grow and
// the one not in the shown currency is converted once at the end. DOK's
// order, query and position are left as the journal order by number
// without a query.
TKonditionen ComputeKonditionen(db::TApollo& dok, std::string_view kuNr, std::string_view mask, bool euro);

// The same through a query of the journal order by number (what an index
// file without the order by customer gets).
TKonditionen ComputeKonditionenByQuery(db::TApollo& dok, std::string_view kuNr, std::string_view mask, bool euro);

// The journal key of address KUNR: upper case, 8 characters.
std::string JournalCustomerKey(std::string_view kuNr);

// The order number of tag NAME in DOK; 0 when the index file lacks it.
int OrderOfTag(const db::TApollo& dok, std::string_view name);

// "Konstanten"/"MainIsEuro" of the main INI; without the key: true from
// 1 January 2002 on (TODAY).
bool MainIsEuro(const ini::IniFile& mainIni, double today);

}  // namespace kelvo::address

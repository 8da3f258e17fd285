#pragma once
// A large document register for measuring the document lists and for
// end-to-end runs: COUNT further documents appended through the engine after
// the sample firm's, written row by row. The same seed gives the same bytes.
//
// The documents come in projects as the firm's do: a project, its quote
// (sometimes a variant derived from it), the order confirmation, an order to
// a supplier, the invoice with a credit note now and then, the
// post-calculation derived from the invoice, the lists printed from it and a
// letter. The invoices cover every state of the journal: open, partly paid,
// paid, paid with a tolerated shortfall, overpaid, not yet in the journal,
// and invoices of another firm (FREMD). Numbers run from 10000 within each
// type and year (the firm's own stay far below), so no key repeats; the
// subjects are the craft's works with the customer's street, so the full
// text finds them by word. Documents dated 2002 or later are written in EUR.
#include <cstdint>
#include <string>
#include <vector>

namespace xb {
class WorkArea;
}

namespace kelvosetup {

// Appends COUNT generated documents to the open DOKUMENT work area, for the
// customers CUSTOMERS (their numbers, not empty).
void AppendManyDocuments(xb::WorkArea& area, std::uint32_t count, std::uint64_t seed,
                         const std::vector<std::string>& customers);

}  // namespace kelvosetup

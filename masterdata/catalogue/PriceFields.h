#pragma once
// The price fields of the current row of a catalogue table (LEISTUNG,
// MATERIAL, the JUMBO header) and back, DM and EUR twins; the equipment
// fields only where the table has them. Writing leaves an unchanged field
// alone (a data edit then does not fire).
#include "masterdata/catalogue/PriceModel.h"

namespace db {
class TTable;
}

namespace kelvo::catalogue {

TPriceFields ReadPrices(const db::TTable& t);
void WritePrices(db::TTable& t, const TPriceFields& f);

}  // namespace kelvo::catalogue

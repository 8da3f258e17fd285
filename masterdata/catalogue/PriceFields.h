#pragma once
// The price fields of a catalogue row as the price model holds them: read
// from and written into the table's DM fields and their Euro twins
// (LEISTUNG, MATERIAL and the Jumbo headers share the names). A field the
// table lacks (the material table has no equipment row) reads as 0 and is
// not written.
#include "core/keform/Keform.h"
#include "masterdata/catalogue/PriceModel.h"
#include "platform/dataset/Table.h"

namespace kelvo::catalogue {

TPriceFields ReadPriceFields(const db::TTable& t);
// Writes every price field whose value differs from the record's.
// REQUIRES: edit or insert state.
void WritePriceFields(db::TTable& t, const TPriceFields& f);
// The calculation defaults the base form read from the main INI.
TPriceDefaults PriceDefaultsOf(const TKeForm& form);

}  // namespace kelvo::catalogue

#pragma once
// Converts the 14 money fields of a document hand-over block
// (TDokumentUebernahme) between DM and EUR. A template over any record with
// those members, so that the money rules do not depend on the record codec.
#include <initializer_list>

#include "core/money/Money.h"

namespace kelvo {

namespace detail {

template <class Block, class Convert>
void ConvertDokumentMoney(Block& b, Convert convert) {
  for (double* field : {&b.BETRAG, &b.MWST, &b.BEZAHLUNG, &b.SKONTOGEW, &b.SKONTOIST, &b.MINDERUNG, &b.EINBEHALT,
                        &b.LOHNEK, &b.MATEK, &b.GEREK, &b.LOHNEKIST, &b.MATEKIST, &b.GEREKIST, &b.SONSTEKIST})
    *field = convert(*field);
}

}  // namespace detail

// Each of the 14 money fields := DMToEuro(field). Other fields (the ISEURO
// flag included) stay as they are.
template <class Block>
void DokumentToEuro(Block& block) {
  detail::ConvertDokumentMoney(block, [](double v) { return DMToEuro(v); });
}

// Each of the 14 money fields := EuroToDM(field).
template <class Block>
void DokumentToDM(Block& block) {
  detail::ConvertDokumentMoney(block, [](double v) { return EuroToDM(v); });
}

}  // namespace kelvo

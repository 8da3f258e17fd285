#pragma once
// Which column of its table fills which field of each answer of the
// synchronous services: one table per answer. Fields that no row names are
// the answer's constants (set by the routine) or stay zero.
//
// The catalogue forms hand the older blocks over through the same tables.
#include <array>

#include "core/syncservices/ColumnCopy.h"

namespace kelvo::sync::columns {

// 3075: every field from the ADRESSEN column of the same name.
inline constexpr auto kAdresse = [] {
  constexpr auto& L = layout::kAdressUebernahme;
  return std::to_array<Column<TAdressUebernahme>>({
      Col(L, "KU_NR"),
      Col(L, "SUCH"),
      Col(L, "FA_TITEL"),
      Col(L, "NAME"),
      Col(L, "NAME2"),
      Col(L, "HERRFRAU"),
      Col(L, "ANSPRECH"),
      Col(L, "STRASSE"),
      Col(L, "PLZ"),
      Col(L, "ORT"),
      Col(L, "TEL"),
      Col(L, "FAX"),
      Col(L, "FUNK_PRIV"),
      Col(L, "BRANCHE"),
      Col(L, "ART"),
      Col(L, "KONTO"),
      Col(L, "BLZ"),
      Col(L, "BANK"),
      Col(L, "RABATT"),
      Col(L, "SKONTO"),
      Col(L, "PREISGRP"),
      Col(L, "LASTRECH"),
      Col(L, "LASTRDATE", Conv::Date),
      Col(L, "UMSATZ"),
      Col(L, "OFFEN"),
      Col(L, "KM"),
      Col(L, "ZUSATZ_1"),
      Col(L, "ZUSATZ_2"),
      Col(L, "ZUSATZ_3"),
      Col(L, "ZUSATZ_4"),
      Col(L, "RECHANSCHR"),
  });
}();

// 3076: number and title; the text and the merge fields are handles.
inline constexpr auto kFloskel = [] {
  constexpr auto& L = layout::kFloskelUebernahme;
  return std::to_array<Column<TFloskelUebernahme>>({Col(L, "NR"), Col(L, "BEZ")});
}();

// 3077; the routine sets handle 0, plain text and quantity 1.0.
inline constexpr auto kAltMaterial = [] {
  constexpr auto& L = layout::kAltMaterial;
  return std::to_array<Column<TAltMaterial>>({
      Col(L, "LIEFERANT"), Col(L, "MATNR"),
      Col(L, "KZ"),        Col(L, "SUCH"),
      Col(L, "KURZTEXT"),  Col(L, "ME"),
      Col(L, "MATEK"),     Col(L, "MATVK1"),
      Col(L, "MATVK2"),    Col(L, "MATVK3"),
      Col(L, "ZEIT"),      Col(L, "LOHNSATZ1"),
      Col(L, "CUKENNZ"),   Col(L, "CUGEWICHT", Conv::Tenth),
      Col(L, "VERPEINH"),  Col(L, "MEJEVERP"),
      Col(L, "RABGR"),     Col(L, "WG"),
      Col(L, "EANNR"),
  });
}();

// 3078; the routine sets handle 0, plain text and quantity 1.0.
inline constexpr auto kAltLeistung = [] {
  constexpr auto& L = layout::kAltLeistung;
  return std::to_array<Column<TAltLeistung>>({
      Col(L, "GEWERK"),
      Col(L, "LSTNR"),
      Col(L, "SUCH"),
      Col(L, "KURZTEXT"),
      Col(L, "ME"),
      Col(L, "ZEIT"),
      Col(L, "LOHNSATZEK"),
      Col(L, "LOHNSATZ1"),
      Col(L, "MATEK"),
      Col(L, "MATVK1"),
      Col(L, "GEREK"),
      Col(L, "GERVK"),
      Col(L, "MATVK2"),
      Col(L, "MATVK3"),
  });
}();

// 3079, a Jumbo header (supplier and article stay empty); the routine sets
// quantity 1.0, handle 0 and plain text.
inline constexpr auto kAltJumbo = [] {
  constexpr auto& L = layout::kAltJumbo;
  return std::to_array<Column<TAltJumbo>>({
      Col(L, "ID"),
      Col(L, "JUMBONR"),
      Col(L, "POSNR"),
      Col(L, "SUCH"),
      Col(L, "KURZTEXT"),
      Col(L, "ME"),
      Col(L, "ZEIT"),
      Col(L, "LOHNSATZEK"),
      Col(L, "LOHNSATZ1"),
      Col(L, "MATEK"),
      Col(L, "MATVK1"),
      Col(L, "GEREK"),
      Col(L, "GERVK"),
  });
}();
// 3080, a Jumbo position: the header's columns and the position's own.
inline constexpr auto kAltJumboPos = [] {
  constexpr auto& L = layout::kAltJumbo;
  return std::to_array<Column<TAltJumbo>>({Col(L, "GEW_LIEF"), Col(L, "ARTNR")});
}();

// 3081 'M' (and the supplier-CD import); the routine sets ID, quantity 1.0
// and the long text; the equipment prices stay 0.
inline constexpr auto kPosMaterial = [] {
  constexpr auto& L = layout::kPosUebernahme;
  return std::to_array<Column<TPosUebernahme>>({
      Col(L, "LIEFERANT"),
      Col(L, "MATNR"),
      Col(L, "KZ", Conv::First),
      Col(L, "SUCH"),
      Col(L, "KURZTEXT"),
      Col(L, "ME"),
      Col(L, "ZEIT"),
      Col(L, "LOHNSATZEK"),
      Col(L, "LOHNSATZ1"),
      Col(L, "LOHNSATZ2"),
      Col(L, "LOHNSATZ3"),
      Col(L, "MATEK"),
      Col(L, "MATVK1"),
      Col(L, "MATVK2"),
      Col(L, "MATVK3"),
      Col(L, "EULOHNSEK"),
      Col(L, "EULOHNS1"),
      Col(L, "EULOHNS2"),
      Col(L, "EULOHNS3"),
      Col(L, "EUMATEK"),
      Col(L, "EUMATVK1"),
      Col(L, "EUMATVK2"),
      Col(L, "EUMATVK3"),
      Col(L, "USTKZ"),
      Col(L, "CUKENNZ"),
      Col(L, "CUGEWICHT", Conv::Tenth),
      Col(L, "INLAGER"),
      Col(L, "VERPEINH"),
      Col(L, "MEJEVERP"),
  });
}();

// 3081 'L'; the routine sets ID, KZ blank, quantity 1.0 and the long text.
inline constexpr auto kPosLeistung = [] {
  constexpr auto& L = layout::kPosUebernahme;
  return std::to_array<Column<TPosUebernahme>>({
      Col(L, "LIEFERANT", "GEWERK"),
      Col(L, "MATNR", "LSTNR"),
      Col(L, "SUCH"),
      Col(L, "KURZTEXT"),
      Col(L, "ME"),
      Col(L, "ZEIT"),
      Col(L, "LOHNSATZEK"),
      Col(L, "LOHNSATZ1"),
      Col(L, "LOHNSATZ2"),
      Col(L, "LOHNSATZ3"),
      Col(L, "MATEK"),
      Col(L, "MATVK1"),
      Col(L, "MATVK2"),
      Col(L, "MATVK3"),
      Col(L, "GEREK"),
      Col(L, "GERVK"),
      Col(L, "EULOHNSEK"),
      Col(L, "EULOHNS1"),
      Col(L, "EULOHNS2"),
      Col(L, "EULOHNS3"),
      Col(L, "EUMATEK"),
      Col(L, "EUMATVK1"),
      Col(L, "EUMATVK2"),
      Col(L, "EUMATVK3"),
      Col(L, "EUGEREK"),
      Col(L, "EUGERVK"),
      Col(L, "USTKZ"),
  });
}();

// 3081 'J', header or position; the routine sets ID, KZ blank, the
// quantity and the long text; VAT code 0, the copper weight as stored.
inline constexpr auto kPosJumbo = [] {
  constexpr auto& L = layout::kPosUebernahme;
  return std::to_array<Column<TPosUebernahme>>({
      Col(L, "MATNR", "JUMBONR"), Col(L, "SUCH"),      Col(L, "KURZTEXT"),  Col(L, "ME"),        Col(L, "ZEIT"),
      Col(L, "LOHNSATZEK"),       Col(L, "LOHNSATZ1"), Col(L, "LOHNSATZ2"), Col(L, "LOHNSATZ3"), Col(L, "MATEK"),
      Col(L, "MATVK1"),           Col(L, "MATVK2"),    Col(L, "MATVK3"),    Col(L, "GEREK"),     Col(L, "GERVK"),
      Col(L, "EULOHNSEK"),        Col(L, "EULOHNS1"),  Col(L, "EULOHNS2"),  Col(L, "EULOHNS3"),  Col(L, "EUMATEK"),
      Col(L, "EUMATVK1"),         Col(L, "EUMATVK2"),  Col(L, "EUMATVK3"),  Col(L, "EUGEREK"),   Col(L, "EUGERVK"),
      Col(L, "CUKENNZ"),          Col(L, "CUGEWICHT"),
  });
}();

static_assert(EachFieldOnce(kAdresse) && EachFieldOnce(kFloskel) && EachFieldOnce(kAltMaterial) &&
              EachFieldOnce(kAltLeistung) && EachFieldOnce(kAltJumbo) && EachFieldOnce(kAltJumboPos) &&
              EachFieldOnce(kPosMaterial) && EachFieldOnce(kPosLeistung) && EachFieldOnce(kPosJumbo));

}  // namespace kelvo::sync::columns

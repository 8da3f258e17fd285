#pragma once
// RecalcJumbo: keeps a Jumbo's header in step with its positions.
//
// A Jumbo is one header row (ID "J") of JUMBO and its position rows (ID "M"
// or "L", same JUMBONR). The header's time, wage rates, prices and copper
// data are the quantity-weighted totals of its positions; the positions carry
// POSNR 1, 3, 5, ... in their order, and the header's POSNR holds their
// number.
//
//  * Totals (mode 0): the totals of the positions go into the header.
//  * Spread (mode 1): the header's values, as the user edited them, are
//    spread over the positions in proportion to what each contributed.
//  * Renumber (mode 2): only the numbering and the header's count.
//
// Every mode renumbers the positions to 1, 3, 5, ... when they are out of
// that pattern (after an insert with an even number, a delete leaving a gap,
// a drag, or duplicates that another station left), writing only the rows
// whose number is wrong, and makes sure of the pattern afterwards.
//
// HEADER is the accessor standing on the header row; POSITIONS the accessor
// whose rows are exactly that Jumbo's positions in POSNR order (order SPOSNR
// and the Jumbo's filter, see PositionFilter). Both tables' data-aware
// controls are off while rows are visited. POSITIONS ends on the row it
// started on, HEADER on the header.
//
// Errors: an edit or post the engine refuses (a row locked by another user:
// db::ELockError) propagates to the caller, which shows it; rows written
// before stay written, the refused row is left unchanged and neither table
// is left in edit state.
#include <cstdint>
#include <vector>

namespace db {
class TApollo;
}

namespace kelvo::jumbo {

enum class TRecalcMode : std::uint8_t { Totals = 0, Spread = 1, Renumber = 2 };

// The values of one position that the totals are made of, in the order of
// kCalcFields.
inline constexpr int kCalcValueCount = 24;
extern const char* const kCalcFields[kCalcValueCount];

struct TJumboCalcEntry {
  std::uint32_t RecNo = 0;  // the row's record number in JUMBO
  double Values[kCalcValueCount] = {};
  std::int32_t PosNr = 0;   // the number the row carries now
};

// What a call found and did (for the form and the tests).
struct TRecalcResult {
  int Positions = 0;          // n, written into the header's POSNR
  int RenumberedRows = 0;     // position rows whose POSNR was written
  bool FullPass = false;      // the chosen pass left the pattern broken
};

TRecalcResult RecalcJumbo(TRecalcMode mode, db::TApollo& header, db::TApollo& positions);

}  // namespace kelvo::jumbo

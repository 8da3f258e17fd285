#include "masterdata/jumbo/Recalc.h"

#include <cmath>
#include <cstddef>
#include <exception>

#include "core/money/Money.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Table.h"

namespace kelvo::jumbo {

const char* const kCalcFields[kCalcValueCount] = {
    "MENGE",    "LOHNSATZEK", "LOHNSATZ1", "LOHNSATZ2", "LOHNSATZ3", "ZEIT",     "MATEK",    "MATVK1",
    "MATVK2",   "MATVK3",     "GEREK",     "GERVK",     "CUKENNZ",   "CUGEWICHT", "EULOHNSEK", "EULOHNS1",
    "EULOHNS2", "EULOHNS3",   "EUMATEK",   "EUMATVK1",  "EUMATVK2",  "EUMATVK3", "EUGEREK",  "EUGERVK",
};

namespace {

enum : int {
  kMenge = 0,
  kZeit = 5,
  kCuKennz = 12,
  kCuGewicht = 13,
};
// The eight wage rates, in the order mode 1 scales them.
constexpr int kRates[] = {1, 14, 2, 3, 4, 15, 16, 17};
// The twelve prices, in the order mode 1 scales them.
constexpr int kPrices[] = {6, 18, 7, 8, 9, 19, 20, 21, 10, 22, 11, 23};

double Num(const db::TTable& t, const char* field) { return t.FieldByName(field).AsFloat(); }

// Integer of a copper code: the nearest integer, ties to even.
std::int32_t RoundCode(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

// Switches a table's data-aware controls off for a scope.
class ControlsOff {
 public:
  explicit ControlsOff(db::TTable& t) : t_(t) { t_.DisableControls(); }
  ~ControlsOff() {
    try {
      t_.EnableControls();
    } catch (...) {  // a repaint that fails must not hide the engine's error
    }
  }
  ControlsOff(const ControlsOff&) = delete;
  ControlsOff& operator=(const ControlsOff&) = delete;

 private:
  db::TTable& t_;
};

// Puts record RECNO of A into edit state, lets FILL write it and posts it. A
// refused edit leaves the record as it was; a failing write or post drops
// the pending changes so that no lock stays behind.
template <class Fill>
void WriteRecord(db::TApollo& a, std::uint32_t recno, Fill fill) {
  a.GoTo(recno);
  db::TTable& t = a.Table();
  t.Edit();
  try {
    fill(t);
    t.Post();
  } catch (...) {
    t.Cancel();
    throw;
  }
}

struct Totals {
  double T = 0;                     // Σ MENGE × ZEIT
  double S[kCalcValueCount] = {};   // S_R of the rates, S_P of the prices
  double W = 0;                     // Σ MENGE × CUGEWICHT
  double K = 0;                     // Σ MENGE × CUGEWICHT × CUKENNZ
  double Rate(int r) const { return HourlyRate(T, S[r]); }
  std::int32_t CopperCode() const { return W == 0.0 ? 0 : RoundCode(K / W); }
};

Totals Sum(const std::vector<TJumboCalcEntry>& entries) {
  Totals s;
  for (const TJumboCalcEntry& e : entries) {
    const double* v = e.Values;
    double m = v[kMenge];
    s.T += m * v[kZeit];
    for (int r : kRates) s.S[r] += m * v[kZeit] * v[r] / 60;
    for (int p : kPrices) s.S[p] += RoundMoney(m * v[p]);
    s.W += m * v[kCuGewicht];
    s.K += m * v[kCuGewicht] * v[kCuKennz];
  }
  return s;
}

// Mode 1: scales every entry so that its totals give the header's values.
void Spread(std::vector<TJumboCalcEntry>& entries, const Totals& s, const db::TTable& header) {
  if (s.T != 0.0) {
    double f = Num(header, "ZEIT") / s.T;
    for (TJumboCalcEntry& e : entries) e.Values[kZeit] = RoundMoney(e.Values[kZeit] * f);
  }
  for (int r : kRates) {
    double rate = s.Rate(r);
    if (rate == 0.0) continue;
    double f = Num(header, kCalcFields[r]) / rate;
    for (TJumboCalcEntry& e : entries) e.Values[r] = RoundMoney(e.Values[r] * f);
  }
  for (int p : kPrices) {
    if (s.S[p] == 0.0) continue;
    double f = Num(header, kCalcFields[p]) / s.S[p];
    for (TJumboCalcEntry& e : entries) e.Values[p] = RoundMoney(e.Values[p] * f);
  }
  double code = Num(header, "CUKENNZ");
  for (TJumboCalcEntry& e : entries)
    if (e.Values[kCuKennz] != 0.0) e.Values[kCuKennz] = code;
  if (s.W != 0.0) {
    double f = Num(header, "CUGEWICHT") / s.W;
    for (TJumboCalcEntry& e : entries) e.Values[kCuGewicht] *= f;
  }
}

// Writes POSNR := 2k - 1 into the k-th entry when it carries another number.
void SetPosNr(db::TApollo& positions, TJumboCalcEntry& e, std::int32_t k, TRecalcResult& res) {
  std::int32_t want = 2 * k - 1;
  if (e.PosNr == want) return;
  WriteRecord(positions, e.RecNo, [want](db::TTable& t) { t.FieldByName("POSNR").SetAsInteger(want); });
  e.PosNr = want;
  ++res.RenumberedRows;
}

bool InPattern(const std::vector<TJumboCalcEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].PosNr != static_cast<std::int32_t>(2 * i + 1)) return false;
  return true;
}

}  // namespace

TRecalcResult RecalcJumbo(TRecalcMode mode, db::TApollo& header, db::TApollo& positions) {
  TRecalcResult res;
  db::TTable& pt = positions.Table();
  std::uint32_t start = positions.RecNo();
  bool startIsPosition = false;
  std::vector<TJumboCalcEntry> entries;
  Totals s;
  {
    ControlsOff off(pt);
    bool ascending = false, descending = false;
    if (!(pt.Bof() && pt.Eof())) {
      for (pt.First(); !pt.Eof(); pt.Next()) {
        TJumboCalcEntry e;
        e.RecNo = positions.RecNo();
        for (int i = 0; i < kCalcValueCount; ++i) e.Values[i] = Num(pt, kCalcFields[i]);
        e.PosNr = pt.FieldByName("POSNR").AsInteger();
        std::int32_t want = static_cast<std::int32_t>(2 * entries.size() + 1);
        if (!ascending && !descending) {
          if (want < e.PosNr) ascending = true;
          if (want > e.PosNr) descending = true;
        }
        if (e.RecNo == start) startIsPosition = true;
        entries.push_back(e);
      }
      s = Sum(entries);

      if (mode == TRecalcMode::Spread) {
        Spread(entries, s, header.Table());
        for (const TJumboCalcEntry& e : entries) {
          WriteRecord(positions, e.RecNo, [&e](db::TTable& t) {
            for (int i = 1; i < kCalcValueCount; ++i) {  // MENGE (0) is never written
              if (i == kCuKennz)
                t.FieldByName(kCalcFields[i]).SetAsInteger(RoundCode(e.Values[i]));
              else
                t.FieldByName(kCalcFields[i]).SetAsFloat(e.Values[i]);
            }
          });
        }
      }
    }

    // Renumbering. The rows are written by record number, in the order they
    // were read, so a row whose key changes cannot make the walk skip or
    // repeat a row. The ascending pass lowers numbers that are too high, the
    // descending pass works from the end; duplicates (3, 4, 4) can leave
    // either short of the pattern, and then every row gets its number.
    auto n = static_cast<std::int32_t>(entries.size());
    if (ascending) {
      for (std::int32_t k = 1; k <= n; ++k)
        if (entries[k - 1].PosNr > 2 * k - 1) SetPosNr(positions, entries[k - 1], k, res);
    } else if (descending) {
      for (std::int32_t k = n; k >= 1; --k) SetPosNr(positions, entries[k - 1], k, res);
    }
    if (!InPattern(entries)) {
      res.FullPass = true;
      for (std::int32_t k = 1; k <= n; ++k) SetPosNr(positions, entries[k - 1], k, res);
    }

    if (startIsPosition)
      positions.GoTo(start);
    else if (!(pt.Bof() && pt.Eof()))
      pt.First();
  }
  res.Positions = static_cast<int>(entries.size());

  db::TTable& ht = header.Table();
  if (ht.Bof() && ht.Eof()) return res;  // no header row to write
  ControlsOff off(ht);
  std::uint32_t headerRec = header.RecNo();
  WriteRecord(header, headerRec, [&](db::TTable& t) {
    t.FieldByName("POSNR").SetAsInteger(res.Positions);
    if (mode != TRecalcMode::Totals) return;
    for (int r : kRates) t.FieldByName(kCalcFields[r]).SetAsFloat(s.Rate(r));
    t.FieldByName("ZEIT").SetAsFloat(s.T);
    for (int p : kPrices) t.FieldByName(kCalcFields[p]).SetAsFloat(s.S[p]);
    t.FieldByName("CUKENNZ").SetAsInteger(s.CopperCode());
    t.FieldByName("CUGEWICHT").SetAsFloat(s.W);
  });
  header.GoTo(headerRec);
  return res;
}

}  // namespace kelvo::jumbo

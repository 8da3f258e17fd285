/*
 * Checks how a Jumbo's header and its positions are kept in step, on real tables with both cursors
 * open. Totals sums the positions into the header; Spread goes the other way and scales the
 * positions to the header's saved values; Renumber leaves the amounts out of it. In each mode the
 * positions end up numbered 1, 3, 5 and so on, and the header's POSNR receives their count. The
 * tests append rows, open the cursors on one Jumbo, run a mode and read both sides back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "masterdata/jumbo/Recalc.h"
#include "platform/dataset/Errors.h"
#include "tests/masterdata/jumbo/JumboTables.h"

namespace {

using jumbotest::JumboTables;
using jumbotest::Row;
using kelvo::jumbo::RecalcJumbo;
using kelvo::jumbo::TRecalcMode;
using kelvo::jumbo::TRecalcResult;

TEST(RecalcJumbo, TotalsOfTheWorkedExample) {
  JumboTables j;
  j.Header("W1");
  j.Position("W1", "M", 1, "A", {{"MENGE", "2"}, {"ZEIT", "30"}, {"LOHNSATZEK", "40"}, {"MATEK", "10.50"}});
  j.Position("W1", "L", 3, "B", {{"MENGE", "1"}, {"ZEIT", "60"}, {"LOHNSATZEK", "50"}, {"MATEK", "0"}});
  j.Open("W1");
  TRecalcResult r = RecalcJumbo(TRecalcMode::Totals, j.header->apollo, j.positions->apollo);
  EXPECT_EQ(r.Positions, 2);
  EXPECT_EQ(r.RenumberedRows, 0);
  // The mean is weighted by time: 2 * 30 and 1 * 60 minutes are an hour each, so (40 + 50) * 60 /
  // 120 = 45. The header's ZEIT is the sum of those minutes, 120.
  EXPECT_DOUBLE_EQ(j.H("LOHNSATZEK"), 45.00);
  EXPECT_DOUBLE_EQ(j.H("ZEIT"), 120);
  EXPECT_DOUBLE_EQ(j.H("MATEK"), 21.00);
  EXPECT_EQ(j.header->table.FieldByName("POSNR").AsInteger(), 2);
  EXPECT_EQ(j.header->table.FieldByName("ID").AsString(), "J");
}

// The Euro twins and the other rates and prices are summed each on its own:
// a product is rounded before it is added, a rate is the time-weighted mean.
TEST(RecalcJumbo, TotalsOfEveryRateAndPriceInBothCurrencies) {
  JumboTables j;
  // No position has a MATEK or EUGERVK, so the two 99s would survive if a total were skipped for
  // lack of values.
  j.Header("E1", {{"MATEK", "99"}, {"EUGERVK", "99"}});
  j.Position("E1", "M", 1, "A",
             {{"MENGE", "2"}, {"ZEIT", "30"}, {"EULOHNSEK", "20"}, {"EUMATEK", "5.37"}, {"MATVK2", "1.25"},
              {"LOHNSATZ3", "60"}, {"EULOHNS2", "30.68"}});
  j.Position("E1", "L", 3, "B",
             {{"MENGE", "1.5"}, {"ZEIT", "20"}, {"EULOHNSEK", "30"}, {"EUMATEK", "1.23"}, {"MATVK2", "0.33"},
              {"LOHNSATZ3", "90"}, {"EUGEREK", "0.01"}});
  j.Position("E1", "M", 5, "C", {{"MENGE", "1.5"}, {"EUGEREK", "0.01"}, {"EULOHNSEK", "99"}});
  j.Open("E1");
  RecalcJumbo(TRecalcMode::Totals, j.header->apollo, j.positions->apollo);
  // T = 2*30 + 1.5*20 = 90; the position without time adds no wage.
  EXPECT_DOUBLE_EQ(j.H("ZEIT"), 90);
  EXPECT_DOUBLE_EQ(j.H("EULOHNSEK"), 23.33);  // (20 + 15) * 60 / 90
  EXPECT_DOUBLE_EQ(j.H("LOHNSATZ3"), 70.00);  // (60 + 45) * 60 / 90
  // B has no EULOHNS2, yet its 30 minutes count in the divisor, which pulls the mean below A's
  // 30.68.
  EXPECT_DOUBLE_EQ(j.H("EULOHNS2"), 20.45);   // 30.68 * 60 / 90
  EXPECT_DOUBLE_EQ(j.H("LOHNSATZEK"), 0);
  EXPECT_DOUBLE_EQ(j.H("EUMATEK"), 12.59);    // 10.74 + RoundMoney(1.845)
  EXPECT_DOUBLE_EQ(j.H("MATVK2"), 3.00);      // 2.50 + RoundMoney(0.495)
  // In B and in C 1.5 * 0.01 = 0.015 becomes 0.02; rounding only the sum would give 0.03.
  EXPECT_DOUBLE_EQ(j.H("EUGEREK"), 0.04);     // each 0.015 rounded before the sum
  EXPECT_DOUBLE_EQ(j.H("MATEK"), 0);          // an old total is replaced
  EXPECT_DOUBLE_EQ(j.H("EUGERVK"), 0);
}

TEST(RecalcJumbo, NoPositionsZeroEveryTotal) {
  JumboTables j;
  j.Header("LEER", {{"POSNR", "3"}, {"ZEIT", "12"}, {"LOHNSATZ1", "50"}, {"EUMATVK3", "7"}, {"CUKENNZ", "5"},
                    {"CUGEWICHT", "1.5"}});
  // The only position belongs to another Jumbo, so the filter shows none. The old totals must
  // still go to 0, although time and copper weight give nothing to divide by.
  j.Position("ANDERS", "M", 1, "X", {{"MENGE", "1"}, {"ZEIT", "5"}});
  j.Open("LEER");
  TRecalcResult r = RecalcJumbo(TRecalcMode::Totals, j.header->apollo, j.positions->apollo);
  EXPECT_EQ(r.Positions, 0);
  for (const char* f : {"POSNR", "ZEIT", "LOHNSATZ1", "EUMATVK3", "CUKENNZ", "CUGEWICHT"}) EXPECT_EQ(j.H(f), 0) << f;
}

TEST(RecalcJumbo, PositionsWithoutTimeGiveNoRatesAndKeepTheirsInSpread) {
  JumboTables j;
  j.Header("Z0", {{"ZEIT", "50"}, {"LOHNSATZEK", "45"}});
  j.Position("Z0", "M", 1, "A", {{"MENGE", "2"}, {"LOHNSATZEK", "40"}, {"LOHNSATZ1", "60"}});
  j.Position("Z0", "M", 3, "B", {{"MENGE", "1"}, {"LOHNSATZEK", "50"}});
  j.Open("Z0");
  // The positions' time adds up to 0, so no factor can bring it to the header's 50. The times stay
  // 0, and the rates keep their values instead of becoming the result of a division by 0.
  RecalcJumbo(TRecalcMode::Spread, j.header->apollo, j.positions->apollo);
  db::TTable& p = j.positions->table;
  p.First();
  EXPECT_DOUBLE_EQ(p.FieldByName("ZEIT").AsFloat(), 0);
  EXPECT_DOUBLE_EQ(p.FieldByName("LOHNSATZEK").AsFloat(), 40);
  EXPECT_DOUBLE_EQ(p.FieldByName("LOHNSATZ1").AsFloat(), 60);
  EXPECT_DOUBLE_EQ(j.H("ZEIT"), 50);  // mode 1 leaves the header's values
  RecalcJumbo(TRecalcMode::Totals, j.header->apollo, j.positions->apollo);
  EXPECT_DOUBLE_EQ(j.H("LOHNSATZEK"), 0);
  EXPECT_DOUBLE_EQ(j.H("ZEIT"), 0);
}

TEST(RecalcJumbo, SpreadScalesEveryPositionByItsShare) {
  JumboTables j;
  j.Header("S1", {{"MATVK1", "110"}, {"ZEIT", "180"}, {"LOHNSATZEK", "54"}, {"CUKENNZ", "9"}, {"CUGEWICHT", "6"},
                  {"EUMATEK", "0"}});
  j.Position("S1", "M", 1, "A",
             {{"MENGE", "2"}, {"MATVK1", "30"}, {"ZEIT", "30"}, {"LOHNSATZEK", "40"}, {"CUKENNZ", "0"},
              {"CUGEWICHT", "1"}, {"EUMATEK", "4"}});
  j.Position("S1", "L", 3, "B",
             {{"MENGE", "1"}, {"MATVK1", "40"}, {"ZEIT", "60"}, {"LOHNSATZEK", "50"}, {"CUKENNZ", "7"},
              {"CUGEWICHT", "2"}, {"EUMATEK", "2"}});
  j.Open("S1");
  RecalcJumbo(TRecalcMode::Spread, j.header->apollo, j.positions->apollo);
  struct Want {
    double menge, matvk1, zeit, lohn, cukennz, cugew, eumatek;
  };
  // A factor is the header's value over the positions' total. MATVK1: 110 / (2 * 30 + 40) = 1.1.
  // ZEIT: 180 / (2 * 30 + 60) = 1.5. LOHNSATZEK: 54 over the mean 45 = 1.2, so 40 becomes 48.
  // CUGEWICHT: 6 / 4 = 1.5. CUKENNZ is not scaled: B's 7 becomes the header's 9, and A's 0 stays
  // 0.
  const Want want[] = {{2, 33.00, 45, 48.00, 0, 1.5, 4 * 0.0}, {1, 44.00, 90, 60.00, 9, 3.0, 0}};
  db::TTable& p = j.positions->table;
  int i = 0;
  for (p.First(); !p.Eof(); p.Next(), ++i) {
    SCOPED_TRACE(i);
    const Want& w = want[i];
    // MENGE is a weight in these totals and stays as it is, so that 2 * 33 + 44 meets the header's
    // 110 again.
    EXPECT_DOUBLE_EQ(p.FieldByName("MENGE").AsFloat(), w.menge);
    EXPECT_DOUBLE_EQ(p.FieldByName("MATVK1").AsFloat(), w.matvk1);
    EXPECT_DOUBLE_EQ(p.FieldByName("ZEIT").AsFloat(), w.zeit);
    EXPECT_DOUBLE_EQ(p.FieldByName("LOHNSATZEK").AsFloat(), w.lohn);
    EXPECT_DOUBLE_EQ(p.FieldByName("CUKENNZ").AsFloat(), w.cukennz);
    EXPECT_DOUBLE_EQ(p.FieldByName("CUGEWICHT").AsFloat(), w.cugew);
    EXPECT_DOUBLE_EQ(p.FieldByName("EUMATEK").AsFloat(), w.eumatek);  // header 0: factor 0
  }
  // If the loop saw fewer rows, the checks inside it would be skipped without a failure.
  EXPECT_EQ(i, 2);
  // The header keeps what the user saved; only its count is written.
  EXPECT_DOUBLE_EQ(j.H("MATVK1"), 110);
  EXPECT_DOUBLE_EQ(j.H("POSNR"), 2);
}

TEST(RecalcJumbo, SpreadOfTheSalesPriceOfTheExample) {
  JumboTables j;
  j.Header("S2", {{"MATVK1", "110.00"}});
  j.Position("S2", "M", 1, "A", {{"MENGE", "1"}, {"MATVK1", "60.00"}});
  j.Position("S2", "M", 3, "B", {{"MENGE", "1"}, {"MATVK1", "40.00"}});
  j.Open("S2");
  RecalcJumbo(TRecalcMode::Spread, j.header->apollo, j.positions->apollo);
  db::TTable& p = j.positions->table;
  p.First();
  EXPECT_DOUBLE_EQ(p.FieldByName("MATVK1").AsFloat(), 66.00);
  p.Next();
  EXPECT_DOUBLE_EQ(p.FieldByName("MATVK1").AsFloat(), 44.00);
}

// K / W rounded to the nearest integer, ties to even.
TEST(RecalcJumbo, CopperCodeOfTheTotals) {
  struct Case {
    const char* k1;
    const char* k2;
    double want;
  };
  // Both weights are 1, so the result is half the sum of the codes: 7.5 goes up to 8, while 6.5
  // and 4.5 go down to 6 and 4. Rounding halves up would give 7 and 5.
  for (const Case& c : {Case{"7", "8", 8}, Case{"6", "7", 6}, Case{"0", "0", 0}, Case{"9", "0", 4}}) {
    SCOPED_TRACE(std::string(c.k1) + "+" + c.k2);
    JumboTables j;
    j.Header("CU");
    j.Position("CU", "M", 1, "A", {{"MENGE", "1"}, {"CUGEWICHT", "1"}, {"CUKENNZ", c.k1}});
    j.Position("CU", "M", 3, "B", {{"MENGE", "1"}, {"CUGEWICHT", "1"}, {"CUKENNZ", c.k2}});
    j.Open("CU");
    RecalcJumbo(TRecalcMode::Totals, j.header->apollo, j.positions->apollo);
    EXPECT_DOUBLE_EQ(j.H("CUKENNZ"), c.want);
    EXPECT_DOUBLE_EQ(j.H("CUGEWICHT"), 2);
  }
}

// Every mode renumbers: the rows keep their order, get 1, 3, 5, ..., and only
// the rows whose number was wrong are written.
TEST(RecalcJumbo, RenumberingOfGapsEvenNumbersAndDuplicates) {
  struct Case {
    std::vector<int> posnr;  // in the order of the rows' ARTNR a, b, c, ...
    // Rows whose number changes: in 1, 2, 3, 5 the last three become 3, 5, 7, while in 3, 5, 6, 7
    // only the last one keeps its number.
    int written;
    // Expected where rows with equal numbers have to move both ways, as 4, 4 becoming 3 and 5.
    // Where equal rows only rise or stay, as in 0, 0 or 1, 1, the run manages without it.
    bool fullPass;
  };
  const Case cases[] = {
      {{1, 3, 5}, 0, false},       {{1, 2, 3, 5}, 3, false},   {{1, 5, 7}, 2, false},
      {{3, 5, 6, 7}, 3, false},    {{0}, 1, false},            {{0, 0}, 2, false},
      {{3, 4, 4}, 3, true},        {{1, 5, 6, 6}, 3, true},    {{2, 2, 2}, 3, true},
      {{1, 1, 2}, 2, false},       {{}, 0, false},
  };
  for (TRecalcMode mode : {TRecalcMode::Renumber, TRecalcMode::Totals, TRecalcMode::Spread}) {
    for (const Case& c : cases) {
      std::string name;
      for (int n : c.posnr) name += std::to_string(n) + " ";
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + ": " + name);
      JumboTables j;
      // The stale count 9 has to be replaced even in the cases where no row needs a new number.
      j.Header("R1", {{"POSNR", "9"}});
      j.Position("R0", "M", 1, "other");  // another Jumbo's row between them
      std::vector<std::pair<std::string, int>> want;
      for (std::size_t i = 0; i < c.posnr.size(); ++i) {
        std::string art(1, static_cast<char>('a' + i));
        j.Position("R1", i % 2 ? "L" : "M", c.posnr[i], art, {{"MENGE", "1"}});
        want.emplace_back(art, static_cast<int>(2 * i + 1));
      }
      j.Open("R1");
      TRecalcResult r = RecalcJumbo(mode, j.header->apollo, j.positions->apollo);
      EXPECT_EQ(j.Order(), want);
      EXPECT_EQ(r.RenumberedRows, c.written);
      EXPECT_EQ(r.FullPass, c.fullPass);
      EXPECT_DOUBLE_EQ(j.H("POSNR"), static_cast<double>(c.posnr.size()));
    }
  }
  // The row of another Jumbo stays as it was.
  JumboTables j;
  j.Header("R1");
  j.Position("R0", "M", 4, "other");
  j.Position("R1", "M", 4, "a");
  j.Open("R1");
  RecalcJumbo(TRecalcMode::Renumber, j.header->apollo, j.positions->apollo);
  // Both rows carry the number 4, so the filter alone keeps the row of R0 out of the renumbering.
  j.Open("R0");
  EXPECT_EQ(j.Order(), (std::vector<std::pair<std::string, int>>{{"other", 4}}));
}

TEST(RecalcJumbo, ThePositionCursorEndsWhereItStarted) {
  JumboTables j;
  j.Header("P1");
  j.Position("P1", "M", 1, "a");
  j.Position("P1", "M", 2, "b");
  j.Position("P1", "M", 3, "c");
  j.Open("P1");
  // The start row is neither the first nor the last, and its own number goes from 2 to 3, so its
  // place in the index is rewritten during the run. The cursor must still return to the same
  // record.
  j.positions->table.First();
  j.positions->table.Next();
  std::uint32_t rec = j.positions->apollo.RecNo();
  RecalcJumbo(TRecalcMode::Totals, j.header->apollo, j.positions->apollo);
  EXPECT_EQ(j.positions->apollo.RecNo(), rec);
  EXPECT_EQ(j.positions->table.FieldByName("ARTNR").AsString(), "b");
  EXPECT_EQ(j.positions->table.FieldByName("POSNR").AsInteger(), 3);
  EXPECT_EQ(j.header->table.FieldByName("JUMBONR").AsString(), "P1");
  EXPECT_FALSE(j.positions->table.ControlsDisabled());
  EXPECT_FALSE(j.header->table.ControlsDisabled());
}

// A number with quotes and the engine's operators is only ever a literal.
TEST(RecalcJumbo, JumboNumbersAreLiteralsInTheFilter) {
  JumboTables j;
  // Set between double quotes unchanged, this would read as two values joined by .OR.; the rows of
  // A and B' would then be caught and add 100 each to MATEK.
  const std::string nr = "A\".OR.\"B'";
  j.Header(nr);
  j.Position(nr, "M", 2, "mine", {{"MENGE", "1"}, {"MATEK", "3"}});
  j.Position("A", "M", 1, "a", {{"MENGE", "1"}, {"MATEK", "100"}});
  j.Position("B'", "M", 1, "b", {{"MENGE", "1"}, {"MATEK", "100"}});
  j.Open(nr);
  ASSERT_EQ(j.header->table.FieldByName("JUMBONR").AsString(), nr);
  RecalcJumbo(TRecalcMode::Totals, j.header->apollo, j.positions->apollo);
  EXPECT_EQ(j.Order(), (std::vector<std::pair<std::string, int>>{{"mine", 1}}));
  EXPECT_DOUBLE_EQ(j.H("MATEK"), 3);
  EXPECT_DOUBLE_EQ(j.H("POSNR"), 1);
}

// A row locked by another user: the engine's error reaches the caller, the
// rows written before stay written, nothing stays in edit state.
TEST(RecalcJumbo, ALockedRowIsReported) {
  JumboTables j;
  j.Header("L1");
  j.Position("L1", "M", 1, "a");
  std::uint32_t locked = j.Position("L1", "M", 2, "b");
  j.Position("L1", "M", 3, "c");
  j.Position("L1", "M", 5, "d");
  // A second work area with its own environment acts as the other user: its Edit holds the
  // record's lock until Cancel.
  xb::WorkArea other(std::make_shared<xb::Environment>());
  other.Open(j.Path());
  other.GoTo(locked);
  other.Edit();
  j.Open("L1");
  EXPECT_THROW(RecalcJumbo(TRecalcMode::Renumber, j.header->apollo, j.positions->apollo), db::ELockError);
  EXPECT_EQ(j.positions->table.State(), db::TDataSetState::dsBrowse);
  EXPECT_FALSE(j.positions->table.ControlsDisabled());
  EXPECT_DOUBLE_EQ(j.H("POSNR"), 0);  // the header was not reached
  other.Cancel();
  // Rising numbers are written from the last row back: d got 7 and c got 5 before b failed. From
  // the front, b's new 3 would have met c's old 3. The order a, b, c, d thus survives the break,
  // and a later run has only b left to correct.
  EXPECT_EQ(j.Order(), (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"c", 5}, {"d", 7}}));
  // The next call, with the lock gone, completes the numbering.
  RecalcJumbo(TRecalcMode::Renumber, j.header->apollo, j.positions->apollo);
  EXPECT_EQ(j.Order(), (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 3}, {"c", 5}, {"d", 7}}));
  EXPECT_DOUBLE_EQ(j.H("POSNR"), 4);
}

}  // namespace

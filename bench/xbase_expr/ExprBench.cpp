// Building index keys and testing tag conditions, as a reindex of a large
// table does: one compiled expression, many records. Goal: well under a
// microsecond per key, so that the keys of 1,000,000 records take less than
// a second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/xbase/expr/Expr.h"

namespace {

// The records are raw images laid out as the schema says, so the widths added to the schema and
// those in MakeTable's format string must agree.
struct Table {
  xb::RecordSchema schema;
  std::vector<std::string> records;
};

Table MakeTable() {
  Table t;
  t.schema.Add("ID", 'C', 1);
  t.schema.Add("NAME", 'C', 8);
  t.schema.Add("BETREFF", 'C', 80);
  t.schema.Add("DATUM", 'D', 8);
  t.schema.Add("BETRAG", 'N', 11, 2);
  t.schema.Add("BEZAHLUNG", 'N', 11, 2);
  t.schema.Add("FAELLIG", 'D', 8);
  for (int i = 0; i < 1024; ++i) {
    char buf[256];
    // The flag byte and the field widths add up to 128 bytes, well inside buf. For i = 5 the
    // record has ID "5", NAME "00000005", DATUM "20240606", BETRAG 6.25 and BEZAHLUNG 6.00;
    // FAELLIG is blank whenever i is divisible by 3.
    std::snprintf(buf, sizeof buf, " %d%08d%-80s2024%02d%02d%11.2f%11.2f%s", i % 7, i, "Rechnung f\xFCr Malerarbeiten im Treppenhaus",
                  i % 12 + 1, i % 28 + 1, i * 1.25, i * 1.2, i % 3 ? "20240401" : "        ");
    t.records.emplace_back(buf);
  }
  return t;
}

void Keys(benchmark::State& state, const char* text) {
  Table t = MakeTable();
  // Compiled once outside the loop, so only the evaluation is timed.
  auto e = xb::Expression::Compile(text, t.schema);
  xb::EvalContext ctx;
  xb::Value v;
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index because the table has 1024 records, a power of two; another record
    // count would need another mask.
    ctx.record = t.records[i++ & 1023].data();
    e->Evaluate(ctx, v);
    benchmark::DoNotOptimize(v.str.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void Conditions(benchmark::State& state, const char* text) {
  Table t = MakeTable();
  auto e = xb::Expression::Compile(text, t.schema);
  xb::EvalContext ctx;
  size_t i = 0;
  for (auto _ : state) {
    ctx.record = t.records[i++ & 1023].data();
    benchmark::DoNotOptimize(e->Test(ctx));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(Keys, upper_id_name, "UPPER(ID+NAME)");
BENCHMARK_CAPTURE(Keys, upper_left_betreff, "UPPER(LEFT(BETREFF,40))");
BENCHMARK_CAPTURE(Keys, dtos, "DTOS(DATUM)");
BENCHMARK_CAPTURE(Keys, numeric, "BETRAG-BEZAHLUNG");
// ID is i % 7, so 146 of the 1024 records match and the others fail on the comparison.
BENCHMARK_CAPTURE(Conditions, not_deleted_id, ".not.deleted().and.(ID=\"3\")");
// Record 10 passes: ID is "3", FAELLIG is set and 12.50 - 12.00 is 0.50. Record 3 has the same ID
// but a blank FAELLIG, so it fails.
BENCHMARK_CAPTURE(Conditions, open_invoices,
                  ".not.deleted().and.(ID=\"3\").and..not.empty(FAELLIG).and.(BETRAG-BEZAHLUNG>=0.01)");

}  // namespace

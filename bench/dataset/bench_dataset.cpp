// A grid of 30 rows over a table of 1,000,000 records in an index order:
//   open + first page, a page down, a jump to the end, a seek
// each against reading the same 30 records through the engine's cursor
// (the baseline; counter "ratio"). The cost must not grow with the table:
// DS_BENCH_RECORDS sets the record count, so a run at 10,000 and one at
// 1,000,000 show it. The table lives in a private temporary directory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kRows = 30;

std::uint32_t RecordTarget() {
  if (const char* s = std::getenv("DS_BENCH_RECORDS")) return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
  return 1000000;
}

// Builds the table once: NR in random-looking order, a tag on NR.
class BigTable {
 public:
  BigTable() {
    const std::string path = dir_ + "/BIG.DBF";
    xb::CreateTable(path, {{"NR", 'C', 8, 0, 0}, {"NAME", 'C', 30, 0, 0}, {"BETRAG", 'N', 10, 2, 0}});
    xb::WorkArea wa(std::make_shared<xb::Environment>());
    xb::OpenOptions o;
    o.exclusive = true;
    wa.Open(path, o);
    const std::uint32_t n = RecordTarget();
    char buf[16];
    for (std::uint32_t i = 1; i <= n; ++i) {
      wa.Append();
      std::snprintf(buf, sizeof buf, "%08u", static_cast<unsigned>((i * 7919u) % (n + 1)));
      wa.SetString(0, buf);
      wa.SetString(1, "Name");
      wa.SetNumber(2, i * 0.5);
      wa.Post();
    }
    wa.CreateTag({"SNR", "NR", "", false, false});
    wa.Close();
  }
  const std::string& dir() const { return dir_; }

 private:
  testsupport::TempDir tmp_{"dsbench"};  // removed with the object
  std::string dir_ = tmp_.path();
};

BigTable& Big() {
  static BigTable t;
  return t;
}

class Grid : public db::TDataLink {};

struct Set {
  db::TTable table;
  db::TDataSource source;
  db::TApollo apollo;
  Grid grid;
  Set() {
    table.SetDatabaseName(Big().dir());
    table.SetTableName("BIG.DBF");
    source.SetDataSet(&table);
    apollo.SetDataSource(&source);
    grid.SetBufferCount(kRows);
    grid.SetDataSource(&source);
  }
  // What a grid does to paint: every row's text.
  std::size_t Paint() {
    std::size_t bytes = 0;
    const int old = grid.ActiveRecord();
    for (int r = 0; r < grid.RecordCount(); ++r) {
      grid.SetActiveRecord(r);
      bytes += table.FieldByName("NR").DisplayText().size();
    }
    grid.SetActiveRecord(old);
    return bytes;
  }
};

// The baseline: 30 records through the engine's cursor in the same order.
void ReadPageDirect(xb::WorkArea& wa, std::size_t& bytes) {
  for (int i = 0; i < kRows && !wa.Eof(); ++i) {
    bytes += wa.GetRaw(0).size();
    wa.Skip(1);
  }
}

double BaselinePageSeconds() {
  static double seconds = [] {
    xb::WorkArea wa(std::make_shared<xb::Environment>());
    wa.Open(Big().dir() + "/BIG.DBF");
    wa.SetOrder(1);
    std::size_t bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    constexpr int kPages = 200;
    wa.GoTop();
    for (int p = 0; p < kPages; ++p) ReadPageDirect(wa, bytes);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bytes);
    return std::chrono::duration<double>(t1 - t0).count() / kPages;
  }();
  return seconds;
}

void Report(benchmark::State& state, double seconds, long iterations) {
  state.counters["ratio"] = (seconds / static_cast<double>(iterations)) / BaselinePageSeconds();
  state.counters["records"] = RecordTarget();
}

void BM_PageDown(benchmark::State& state) {
  Set s;
  s.table.Open();
  s.apollo.SetOrder(1);
  s.table.First();
  s.Paint();
  double total = 0;
  long n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (s.table.Eof()) s.table.First();
    s.table.MoveBy(kRows);
    benchmark::DoNotOptimize(s.Paint());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  Report(state, total, n);
}
BENCHMARK(BM_PageDown);

void BM_LineDown(benchmark::State& state) {
  Set s;
  s.table.Open();
  s.apollo.SetOrder(1);
  s.table.First();
  s.table.MoveBy(kRows - 1);
  s.Paint();
  double total = 0;
  long n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (s.table.Eof()) s.table.First();
    s.table.Next();
    benchmark::DoNotOptimize(s.Paint());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  Report(state, total, n);
}
BENCHMARK(BM_LineDown);

void BM_OpenFirstPage(benchmark::State& state) {
  double total = 0;
  long n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Set s;
    s.table.Open();
    s.apollo.SetOrder(1);
    s.table.First();
    benchmark::DoNotOptimize(s.Paint());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  Report(state, total, n);
}
BENCHMARK(BM_OpenFirstPage);

void BM_LastAndSeek(benchmark::State& state) {
  Set s;
  s.table.Open();
  s.apollo.SetOrder(1);
  double total = 0;
  long n = 0;
  unsigned k = 0;
  char key[16];
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    s.table.Last();
    benchmark::DoNotOptimize(s.Paint());
    std::snprintf(key, sizeof key, "%08u", (k++ * 104729u) % RecordTarget());
    s.apollo.Seek(key);
    benchmark::DoNotOptimize(s.Paint());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 2;
    ++n;
  }
  Report(state, total, n);
}
BENCHMARK(BM_LastAndSeek);

// Field lookup by name as a service routine does it: a record of 37 columns,
// 31 lookups per request, in the case the caller happens to write (the
// engine stores names upper-cased). Counter "lookups" per iteration.
class WideTable {
 public:
  static constexpr int kColumns = 37;
  WideTable() {
    std::vector<xb::FieldDef> defs;
    for (int i = 0; i < kColumns; ++i) defs.push_back({Name(i), 'C', 20, 0, 0});
    xb::CreateTable(dir_ + "/WIDE.DBF", defs);
    xb::WorkArea wa(std::make_shared<xb::Environment>());
    xb::OpenOptions o;
    o.exclusive = true;
    wa.Open(dir_ + "/WIDE.DBF", o);
    wa.Append();
    wa.Post();
    wa.Close();
  }
  // Names of the length and shape of an address table's columns.
  static std::string Name(int i) {
    static const char* const kNames[kColumns] = {
        "ADRNR",    "SUCHBEGR", "ANREDE",   "NAME1",    "NAME2",    "NAME3",    "STRASSE",  "LAND",
        "PLZ",      "ORT",      "POSTFACH", "PLZPF",    "TELEFON",  "TELEFAX",  "EMAIL",    "KUNDNR",
        "LIEFNR",   "ZAHLBED",  "RABATT",   "SKONTO",   "KONTO",    "BLZ",      "BANK",     "USTID",
        "STEUERNR", "VERTRETER", "GEBIET",  "BRANCHE",  "SPERRE",   "KREDIT",   "WAEHRUNG", "SPRACHE",
        "BEMERK1",  "BEMERK2",  "ANGELEGT", "GEAENDERT", "STATUS"};
    return kNames[i];
  }
  const std::string& dir() const { return dir_; }

 private:
  testsupport::TempDir tmp_{"dsbench"};  // removed with the object
  std::string dir_ = tmp_.path();
};

void BM_FieldByName37(benchmark::State& state) {
  static WideTable wide;
  db::TTable table;
  table.SetDatabaseName(wide.dir());
  table.SetTableName("WIDE.DBF");
  table.Open();
  // 31 of the 37 names, spread over the list, a third written in lower or
  // mixed case as callers do.
  std::vector<std::string> names;
  for (int i = 0; i < WideTable::kColumns && names.size() < 31; ++i) {
    if (i % 6 == 5) continue;
    std::string n = WideTable::Name(i);
    // i % 3: 0 as stored, 1 all lower ("adrnr"), 2 capitalised ("Name1").
    for (std::size_t k = (i % 3 == 1 ? 0 : 1); i % 3 != 0 && k < n.size(); ++k)
      if (n[k] >= 'A' && n[k] <= 'Z') n[k] = static_cast<char>(n[k] - 'A' + 'a');
    names.push_back(n);
  }
  for (auto _ : state)
    for (const std::string& n : names) benchmark::DoNotOptimize(&table.FieldByName(n));
  state.counters["lookups"] = static_cast<double>(names.size());
  state.SetItemsProcessed(state.iterations() * static_cast<long>(names.size()));
}
BENCHMARK(BM_FieldByName37);

}  // namespace

BENCHMARK_MAIN();

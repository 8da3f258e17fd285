// BM_GridPage/<records>: one page down in a grid of about 30 rows over a
// table in an index order (the order does not follow the record numbers),
// then the grid painted offscreen into an image: what a user's PgDn costs.
// Both table sizes run in the same process; at the end the run prints the
// cost of a page on each and their ratio (large / small), which must stay
// near 1. GRID_BENCH_RECORDS replaces the large table's 1,000,000 records.
//
// BM_OutlineFill: 100,000 nodes (1,000 top-level nodes with 99 children
// each) added inside BeginUpdate/EndUpdate, then selecting the last one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "components/controls/Mok_grid.h"
#include "components/controls/Mokoutln.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"

namespace {

long LargeRecords() {
  if (const char* s = std::getenv("GRID_BENCH_RECORDS")) return std::strtol(s, nullptr, 10);
  return 1000000;
}

// A table of N customers with a tag on NR; NR runs in an order that does
// not follow the record numbers, so a page in the tag's order reads records
// from all over the file.
class Table {
 public:
  explicit Table(long n) {
    const std::string path = dir_ + "/KUNDEN.DBF";
    xb::CreateTable(path, {{"NR", 'C', 8, 0, 0},
                           {"NAME", 'C', 30, 0, 0},
                           {"ORT", 'C', 20, 0, 0},
                           {"UMSATZ", 'N', 12, 2, 0},
                           {"DATUM", 'D', 8, 0, 0}});
    xb::WorkArea wa(std::make_shared<xb::Environment>());
    xb::OpenOptions o;
    o.exclusive = true;
    wa.Open(path, o);
    char buf[40];
    for (long i = 1; i <= n; ++i) {
      wa.Append();
      std::snprintf(buf, sizeof buf, "%08lu", static_cast<unsigned long>((i * 7919ul) % (n + 1)));
      wa.SetString(0, buf);
      std::snprintf(buf, sizeof buf, "Kunde %ld", i);
      wa.SetString(1, buf);
      wa.SetString(2, i % 3 ? "Bremen" : "Hamburg");
      wa.SetNumber(3, i * 0.75);
      wa.Post();
    }
    wa.CreateTag({"SNR", "NR", "", false, false});
    wa.Close();
  }
  const std::string& dir() const { return dir_; }

 private:
  testsupport::TempDir tmp_{"gridbench"};  // removed with the object
  std::string dir_ = tmp_.path();
};

Table& TableOf(long n) {
  static std::map<long, std::unique_ptr<Table>> tables;
  auto& t = tables[n];
  if (!t) t = std::make_unique<Table>(n);
  return *t;
}

std::map<long, double> g_pageSeconds;

void BM_GridPage(benchmark::State& state) {
  const long n = state.range(0) == 0 ? LargeRecords() : state.range(0);
  Table& data = TableOf(n);
  db::TTable table;
  db::TDataSource source;
  table.SetDatabaseName(data.dir());
  table.SetTableName("KUNDEN.DBF");
  source.SetDataSet(&table);
  table.Open();
  table.Cursor().SetOrder(1);
  table.Resync();
  table.First();
  ctl::TMOK_DBGrid grid;
  grid.resize(640, 30 * (grid.DefaultRowHeight() + 1) + grid.FixedRowHeight() + 8);
  grid.SetDataSource(&source);
  QImage image(grid.size(), QImage::Format_RGB32);
  double total = 0;
  long pages = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (table.Eof()) table.First();
    table.MoveBy(grid.VisibleRowCount());
    QPainter p(&image);
    grid.render(&p);
    p.end();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++pages;
  }
  g_pageSeconds[n] = total / static_cast<double>(pages);
  state.counters["records"] = static_cast<double>(n);
  state.counters["rows"] = grid.VisibleRowCount();
  state.counters["us_per_page"] = 1e6 * total / static_cast<double>(pages);
}
// 0 stands for the large table (GRID_BENCH_RECORDS).
BENCHMARK(BM_GridPage)->Arg(1000)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_OutlineFill(benchmark::State& state) {
  for (auto _ : state) {
    ctl::TMOKOutline o;
    o.BeginUpdate();
    for (int i = 0; i < 1000; ++i) {
      const int32_t top = o.Add(0, "Projekt " + std::to_string(i));
      for (int k = 0; k < 99; ++k) o.AddChild(top, "Dokument " + std::to_string(k));
    }
    o.EndUpdate();
    o.SetSelectedItem(o.ItemCount());
    benchmark::DoNotOptimize(o.ItemCount());
  }
  state.counters["nodes"] = 100000;
}
BENCHMARK(BM_OutlineFill)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_pageSeconds.count(1000) && g_pageSeconds.count(LargeRecords()) && LargeRecords() != 1000) {
    const double small = g_pageSeconds[1000], large = g_pageSeconds[LargeRecords()];
    std::printf("page over %ld records: %.1f us, over 1000 records: %.1f us, ratio %.2f\n", LargeRecords(),
                1e6 * large, 1e6 * small, large / small);
  }
  return 0;
}

// The material catalogue over 1,000,000 materials and over 1,000, in the
// same run (the data directories are prepared once, by kelvosetup
// --materials, before the timings):
//   BM_OpenMaterial   what the material form's show does with its tables:
//                     the supplier and account lists, MATERIAL with its full
//                     text and the second cursor of the alternatives opened,
//                     the first record read
//   BM_OpenMaterialForm the material form shown and hidden again
//   BM_KeySeek        the opener's seek of a request key (order 1)
//   BM_IncrementalSeek a number typed within the current supplier
//   BM_FullTextSearch a query of three words with verification, the filter
//                     cleared again (its hits grow with the catalogue)
//   BM_FullTextSearchOne the same for an article number: one hit at any size
//   BM_GridPage       one page down in the grid (order SBEZ) painted offscreen
// At the end the cost of each on the large catalogue, on the small one and
// their ratio (large / small) are printed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "components/controls/Mok_grid.h"
#include "core/fts/Fts16.h"
#include "core/options/KeIni.h"
#include "core/tablemaint/TableMaint.h"
#include "core/tables/TableRegistry.h"
#include "masterdata/material/MaterialLogic.h"
#include "masterdata/material_gui/MaterialForm.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/dos/DosPath.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/ManyMaterials.h"
#include "tools/kelvosetup/Setup.h"

namespace {

long LargeRecords() {
  if (const char* s = std::getenv("MATERIAL_BENCH_RECORDS")) return std::strtol(s, nullptr, 10);
  return 1000000;
}

// A data directory with N generated materials (the other tables empty).
class DataDir {
 public:
  explicit DataDir(long n) {
    kelvosetup::Options o;
    o.dir = dir_;
    o.quiet = true;
    o.materials = static_cast<std::uint32_t>(n);
    o.empty = true;  // exactly N generated materials (the firm's 2,000 would blur the small size)
    std::ostringstream out, err;
    const auto t0 = std::chrono::steady_clock::now();
    if (kelvosetup::Run(o, out, err) != kelvosetup::kOk) {
      std::fprintf(stderr, "kelvosetup: %s\n", err.str().c_str());
      std::abort();
    }
    std::fprintf(stderr, "data directory of %ld materials prepared in %.1f s\n", n,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    ini_ = std::make_unique<kelvo::TKeIniFile>(dir_ + "/tarvo.INI");
  }
  const kelvo::TKeIniFile& Ini() const { return *ini_; }

 private:
  testsupport::TempDir tmp_{"materialbench"};  // removed with the object
  std::string dir_ = tmp_.path();
  std::unique_ptr<kelvo::TKeIniFile> ini_;
};

DataDir& DataOf(long n) {
  static std::map<long, std::unique_ptr<DataDir>> dirs;
  auto& d = dirs[n];
  if (!d) d = std::make_unique<DataDir>(n);
  return *d;
}

long Records(const benchmark::State& state) { return state.range(0) == 0 ? LargeRecords() : state.range(0); }

// The form's main table set.
struct TableSet {
  db::TTable table;
  db::TDataSource source;
  db::TApollo apollo;
  db::TApolloEnv env;
  TableSet() {
    env.SetExact(true);
    env.SetCentury(true);
    source.SetDataSet(&table);
    apollo.SetDataSource(&source);
    apollo.SetApolloEnv(&env);
  }
};

class NoMessages : public kelvo::FtsMessages {
 public:
  bool ConfirmWarning(const std::string&) override { return true; }
  void Warning(const std::string&) override {}
  void Information(const std::string&) override {}
};

std::map<std::string, std::map<long, double>> g_seconds;

// Times the body per iteration and keeps the mean for the summary.
template <class F>
void Timed(benchmark::State& state, const char* name, F&& body) {
  double total = 0;
  long runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  g_seconds[name][Records(state)] = total / static_cast<double>(runs);
  state.counters["records"] = static_cast<double>(Records(state));
  state.counters["us_each"] = 1e6 * total / static_cast<double>(runs);
}

void BM_OpenMaterial(benchmark::State& state) {
  const DataDir& data = DataOf(Records(state));
  Timed(state, "open", [&] {
    kelvo::TStringList suppliers, accounts;
    kelvo::FillStrings(kelvo::kLIEFERER, 1, &data.Ini(), "NR", "NAME", suppliers, true, false);
    kelvo::FillStrings(kelvo::kKONTO, 1, &data.Ini(), "NR", "BEZ", accounts, true, true);
    TableSet main;
    kelvo::TFts fts;
    if (!kelvo::OpenTable(main.apollo, &fts, kelvo::kMATERIAL, &data.Ini())) std::abort();
    kelvo::TTableSet alt;
    if (!kelvo::OpenSecondCursor(main.apollo, alt)) std::abort();
    benchmark::DoNotOptimize(main.table.FieldByName("KURZTEXT").AsString());
  });
}
BENCHMARK(BM_OpenMaterial)->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);

// The material form itself, offscreen: shown (its FormShow opens the tables,
// fills the lists, restores the window state, shows the first page of the
// grid), then hidden (saves the state, closes the tables).
void BM_OpenMaterialForm(benchmark::State& state) {
  const DataDir& data = DataOf(Records(state));
  kelvo::material::TMaterialForm form;
  form.LoadIni(data.Ini().FileName());
  form.resize(900, 640);
  Timed(state, "form show", [&] {
    form.show();
    QApplication::processEvents();
    if (!form.Core().Table_Main.Active()) std::abort();
    form.hide();
  });
}
BENCHMARK(BM_OpenMaterialForm)->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_KeySeek(benchmark::State& state) {
  const long n = Records(state);
  const DataDir& data = DataOf(n);
  TableSet t;
  if (!kelvo::OpenTable(t.apollo, nullptr, kelvo::kMATERIAL, &data.Ini())) std::abort();
  const std::uint32_t generated = static_cast<std::uint32_t>(n > 2000 ? n - 2000 : 1);
  std::uint32_t i = 0;
  Timed(state, "key seek", [&] {
    i = (i * 7919u + 104729u) % generated;
    const std::string key = kelvo::material::OpenerSeekKey(kelvosetup::ManyMaterialSupplier(i) +
                                                            kelvosetup::ManyMaterialNumber(i));
    if (!t.apollo.Seek(key) && n > 2000) std::abort();
  });
}
BENCHMARK(BM_KeySeek)->Arg(1000)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_IncrementalSeek(benchmark::State& state) {
  const DataDir& data = DataOf(Records(state));
  TableSet t;
  if (!kelvo::OpenTable(t.apollo, nullptr, kelvo::kMATERIAL, &data.Ini())) std::abort();
  const char* typed[] = {"G", "G0", "G00", "G001", "G0012", "1", "10"};
  std::size_t k = 0;
  Timed(state, "incremental seek", [&] {
    t.apollo.Seek("WTH");
    auto key = kelvo::material::SearchKey(kelvo::material::kTabNr, "WTH", typed[k++ % std::size(typed)]);
    benchmark::DoNotOptimize(kelvo::material::SeekSearchKey(t.apollo, t.env, key));
  });
}
BENCHMARK(BM_IncrementalSeek)->Arg(1000)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_FullTextSearch(benchmark::State& state) {
  const DataDir& data = DataOf(Records(state));
  TableSet t;
  kelvo::TFts fts;
  if (!kelvo::OpenTable(t.apollo, &fts, kelvo::kMATERIAL, &data.Ini())) std::abort();
  NoMessages messages;
  std::uint32_t hits = 0;
  Timed(state, "full text", [&] {
    kelvo::FtsSearch(t.apollo.WorkArea(), t.table.TableName(), fts, "kupferrohr blank DN", true, messages);
    t.table.Resync();
    hits = t.apollo.QueryCount();
    kelvo::ClearFilter(t.apollo);
  });
  state.counters["hits"] = hits;
}
BENCHMARK(BM_FullTextSearch)->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);

// One material by the article number in its short text: one hit at any size.
void BM_FullTextSearchOne(benchmark::State& state) {
  const DataDir& data = DataOf(Records(state));
  TableSet t;
  kelvo::TFts fts;
  if (!kelvo::OpenTable(t.apollo, &fts, kelvo::kMATERIAL, &data.Ini())) std::abort();
  NoMessages messages;
  std::uint32_t hits = 0;
  const std::string query = kelvosetup::ManyMaterialNumber(424 % static_cast<std::uint32_t>(Records(state)));
  Timed(state, "full text, 1 hit", [&] {
    kelvo::FtsSearch(t.apollo.WorkArea(), t.table.TableName(), fts, query, true, messages);
    t.table.Resync();
    hits = t.apollo.QueryCount();
    kelvo::ClearFilter(t.apollo);
  });
  state.counters["hits"] = hits;
}
BENCHMARK(BM_FullTextSearchOne)->Arg(1000)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_GridPage(benchmark::State& state) {
  const DataDir& data = DataOf(Records(state));
  TableSet t;
  if (!kelvo::OpenTable(t.apollo, nullptr, kelvo::kMATERIAL, &data.Ini())) std::abort();
  t.apollo.SetOrder(kelvo::material::kOrderBez);
  t.table.First();
  ctl::TMOK_DBGrid grid;
  grid.resize(900, 25 * (grid.DefaultRowHeight() + 1) + grid.FixedRowHeight() + 8);
  grid.SetDataSource(&t.source);
  QImage image(grid.size(), QImage::Format_RGB32);
  Timed(state, "grid page", [&] {
    if (t.table.Eof()) t.table.First();
    t.table.MoveBy(grid.VisibleRowCount());
    QPainter p(&image);
    grid.render(&p);
    p.end();
  });
  state.counters["rows"] = grid.VisibleRowCount();
}
BENCHMARK(BM_GridPage)->Arg(1000)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The forms' state INI in a directory of the run's own.
  const testsupport::TempDir prog("materialbench-prog");
  dos::SetProgramDir(prog.path());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const long large = LargeRecords();
  for (const auto& [name, bySize] : g_seconds) {
    auto s = bySize.find(1000), l = bySize.find(large);
    if (s == bySize.end() || l == bySize.end() || large == 1000) continue;
    std::printf("%-17s %ld materials: %10.1f us, 1000 materials: %10.1f us, ratio %.2f\n", name.c_str(), large,
                1e6 * l->second, 1e6 * s->second, l->second / s->second);
  }
  return 0;
}

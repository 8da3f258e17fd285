// The address form's work on its tables, over 1,000,000 addresses and over
// 1,000 in one run (both data directories are made by kelvosetup
// --addresses before the timings start):
//   BM_OpenAddresses  what the form's show does: ADRESSEN with its full-text
//                     index and ADR_INFO opened, the sort order of the state
//                     INI selected, the first page of the grid (25 rows) read
//   BM_KeySeek        the opener's seek of a request's customer number
//   BM_SearchTermSeek a search term typed into "Suchbegriff" (soft seek on
//                     SSUCH and the beep test)
//   BM_FullTextSearch a query of a name and a place with verification, the
//                     filter cleared again
//   BM_ShowAddressForm the address form itself (offscreen): a request shows
//                     it (tables opened, state restored, grid filled), the
//                     user's Zurück hides it (state saved, tables closed)
// At the end: each figure on the large and the small table and their ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "core/fts/Fts16.h"
#include "core/options/KeIni.h"
#include "core/tablemaint/TableMaint.h"
#include "core/tables/TableRegistry.h"
#include "masterdata/address/AdressLogic.h"
#include "masterdata/address_gui/Adressen.h"
#include "platform/dos/DosPath.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/ManyAddresses.h"
#include "tools/kelvosetup/Setup.h"

namespace {

constexpr std::uint64_t kSeed = 1;

long Large() {
  const char* s = std::getenv("ADDRESS_BENCH_RECORDS");
  return s ? std::strtol(s, nullptr, 10) : 1000000;
}
long SizeOf(const benchmark::State& state) { return state.range(0) == 0 ? Large() : state.range(0); }

class Data {
 public:
  explicit Data(long n) : n_(n) {
    kelvosetup::Options o;
    o.dir = dir_;
    o.quiet = true;
    o.seed = kSeed;
    o.addresses = static_cast<std::uint32_t>(n);
    std::ostringstream out, err;
    const auto t0 = std::chrono::steady_clock::now();
    if (kelvosetup::Run(o, out, err) != kelvosetup::kOk) {
      std::fprintf(stderr, "kelvosetup: %s\n", err.str().c_str());
      std::abort();
    }
    std::fprintf(stderr, "%ld addresses prepared in %.1f s\n", n,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    ini_ = std::make_unique<kelvo::TKeIniFile>(dir_ + "/tarvo.INI");
  }
  std::string Dir() const { return dir_; }
  const kelvo::TKeIniFile& Ini() const { return *ini_; }
  // Generated addresses (the sample firm's 200 come first).
  std::uint32_t Generated() const { return static_cast<std::uint32_t>(n_ > 200 ? n_ - 200 : 0); }

 private:
  long n_;
  testsupport::TempDir tmp_{"addressbench"};  // removed with the object
  std::string dir_ = tmp_.path();
  std::unique_ptr<kelvo::TKeIniFile> ini_;
};

Data& DataFor(long n) {
  static std::map<long, std::unique_ptr<Data>> all;
  auto& d = all[n];
  if (!d) d = std::make_unique<Data>(n);
  return *d;
}

struct Set {
  db::TTable table;
  db::TDataSource source;
  db::TApolloEnv env;
  db::TApollo apollo;
  Set() {
    env.SetExact(true);
    env.SetCentury(true);
    env.SetDateFormat(xb::DateFormat::German);
    source.SetDataSet(&table);
    apollo.SetDataSource(&source);
    apollo.SetApolloEnv(&env);
  }
};

class Quiet : public kelvo::FtsMessages {
 public:
  bool ConfirmWarning(const std::string&) override { return true; }
  void Warning(const std::string&) override {}
  void Information(const std::string&) override {}
};

std::map<std::string, std::map<long, double>> g_mean;

template <class F>
void Measure(benchmark::State& state, const char* name, F&& f) {
  double sum = 0;
  long runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    sum += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  g_mean[name][SizeOf(state)] = sum / static_cast<double>(runs);
  state.counters["records"] = static_cast<double>(SizeOf(state));
}

void BM_OpenAddresses(benchmark::State& state) {
  const Data& d = DataFor(SizeOf(state));
  Measure(state, "open", [&] {
    Set adr, info;
    kelvo::TFts fts;
    if (!kelvo::OpenTable(adr.apollo, &fts, kelvo::kADRESSEN, &d.Ini())) std::abort();
    if (!kelvo::OpenTable(info.apollo, nullptr, kelvo::kADR_INFO, &d.Ini())) std::abort();
    adr.apollo.SetOrder(kelvo::address::OrderForSortTab(kelvo::address::SortTabForOrder(4)));
    adr.table.First();
    for (int r = 0; r < 25 && !adr.table.Eof(); ++r) {
      benchmark::DoNotOptimize(adr.table.FieldByName("FA_TITEL").AsString());
      adr.table.Next();
    }
  });
}
BENCHMARK(BM_OpenAddresses)->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_KeySeek(benchmark::State& state) {
  const Data& d = DataFor(SizeOf(state));
  Set adr;
  if (!kelvo::OpenTable(adr.apollo, nullptr, kelvo::kADRESSEN, &d.Ini())) std::abort();
  std::uint32_t i = 0;
  Measure(state, "key seek", [&] {
    i = (i * 7919u + 104729u) % d.Generated();
    if (!adr.apollo.Seek(kelvosetup::ManyAddressNumber(i))) std::abort();
  });
}
BENCHMARK(BM_KeySeek)->Arg(1000)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_SearchTermSeek(benchmark::State& state) {
  const Data& d = DataFor(SizeOf(state));
  Set adr;
  if (!kelvo::OpenTable(adr.apollo, nullptr, kelvo::kADRESSEN, &d.Ini())) std::abort();
  adr.apollo.SetOrder(2);  // SSUCH
  std::uint32_t i = 0;
  Measure(state, "search term seek", [&] {
    i = (i * 7919u + 104729u) % d.Generated();
    const std::string key = kelvo::address::SearchKey(kelvosetup::ManyAddressSearchTerm(i, kSeed), 1);
    if (!kelvo::address::IncrementalSeek(adr.apollo, key)) std::abort();
  });
}
BENCHMARK(BM_SearchTermSeek)->Arg(1000)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_FullTextSearch(benchmark::State& state) {
  const Data& d = DataFor(SizeOf(state));
  Set adr;
  kelvo::TFts fts;
  if (!kelvo::OpenTable(adr.apollo, &fts, kelvo::kADRESSEN, &d.Ini())) std::abort();
  Quiet quiet;
  std::uint32_t hits = 0;
  Measure(state, "full text", [&] {
    kelvo::FtsSearch(adr.apollo.WorkArea(), adr.table.TableName(), fts, "zellner schliersee", true, quiet);
    adr.table.Resync();
    hits = adr.apollo.QueryCount();
    kelvo::ClearFilter(adr.apollo);
  });
  state.counters["hits"] = hits;
}
BENCHMARK(BM_FullTextSearch)->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ShowAddressForm(benchmark::State& state) {
  const Data& d = DataFor(SizeOf(state));
  dos::SetProgramDir(d.Dir());  // taTEMP.INI of the run beside the data
  kelvo::TFormRequest r;
  r.IniName = d.Dir() + "/tarvo.INI";
  std::unique_ptr<kelvo::KeptForm> slot;
  uint16_t idle = 0;
  Measure(state, "form show+hide", [&] {
    if (!kelvo::catalogue::OpenDataFormIn(slot, &idle, 0, &r, [] {
          auto* w = new kelvo::address::TAdressForm;
          w->resize(1000, 680);
          return w;
        }))
      std::abort();
    QApplication::processEvents();
    auto* kept = static_cast<kelvo::catalogue::TKeptDataForm*>(slot.get());
    kept->Widget()->hide();
    QApplication::processEvents();
  });
  slot.reset();
  QApplication::processEvents();
}
BENCHMARK(BM_ShowAddressForm)->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const long large = Large();
  for (const auto& [name, bySize] : g_mean) {
    auto s = bySize.find(1000), l = bySize.find(large);
    if (s == bySize.end() || l == bySize.end() || large == 1000) continue;
    std::printf("%-17s %ld addresses: %10.1f us, 1000 addresses: %10.1f us, ratio %.2f\n", name.c_str(), large,
                1e6 * l->second, 1e6 * s->second, l->second / s->second);
  }
  return 0;
}

// The figures of the address form's "Konditionen" page on a large journal:
// DOKUMENT with 1,000,000 documents (50 invoices per customer) and with
// 1,000, in one run:
//   BM_KonditionenSeek   what each record change does: the customer's
//                        invoices through the journal order by customer
//                        (a seek and a walk over that customer's rows)
//   BM_KonditionenQuery  the same through a query of the journal order by
//                        number (an index file without the customer order)
// At the end: each figure on both journals and their ratio.
// KONDITIONEN_BENCH_RECORDS replaces the 1,000,000.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "core/options/KeIni.h"
#include "core/tablemaint/TableMaint.h"
#include "core/tables/TableRegistry.h"
#include "masterdata/address/Konditionen.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/DateTime.h"
#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/Setup.h"

namespace {

long Large() {
  const char* s = std::getenv("KONDITIONEN_BENCH_RECORDS");
  return s ? std::strtol(s, nullptr, 10) : 1000000;
}
// Argument 0 stands for the large journal, so the registrations below stay fixed while the
// environment sets the real count at run time.
long SizeOf(const benchmark::State& state) { return state.range(0) == 0 ? Large() : state.range(0); }
constexpr long kPerCustomer = 50;

// The members are destroyed in reverse order, so apollo goes before the env, source and table it
// was connected to.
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

// Zero-padded to five digits, 7 becoming "00007". The modulo keeps the number within the field
// width and the text within the buffer; from 100,000 on the numbers repeat.
std::string Customer(long i) {
  char s[8];
  std::snprintf(s, sizeof s, "%05ld", i % 100000);
  return s;
}

class Data {
 public:
  explicit Data(long n) : n_(n) {
    kelvosetup::Options o;
    o.dir = dir_;
    o.quiet = true;
    std::ostringstream out, err;
    if (kelvosetup::Run(o, out, err) != kelvosetup::kOk) {
      std::fprintf(stderr, "kelvosetup: %s\n", err.str().c_str());
      std::abort();
    }
    ini_ = std::make_unique<kelvo::TKeIniFile>(dir_ + "/tarvo.INI");
    // The journal is opened once through the regular opener only to learn where its files lie. It
    // must be closed again before the index is removed and the engine opens the DBF directly.
    std::string dbf, nsx;
    {
      Set s;
      if (!kelvo::OpenTable(s.apollo, nullptr, kelvo::kDOKUMENT, ini_.get())) std::abort();
      dbf = dos::ToLinux(s.table.DatabaseName() + "/DOKUMENT.DBF");
      nsx = dos::ToLinux(s.table.DatabaseName() + "/DOKUMENT.NSX");
      s.table.Close();
    }
    // The documents written without the index; the opener builds it, as
    // on the first start after a restore.
    const auto t0 = std::chrono::steady_clock::now();
    std::filesystem::remove(nsx);
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(dbf);
    // The field positions are looked up once here, which spares the loop a search by name for each
    // document.
    const int id = a.F("ID"), name = a.F("NAME"), kunde = a.F("KUNDE"), datum = a.F("DATUM"),
              faellig = a.F("FAELLIG"), betrag = a.F("BETRAG"), paid = a.F("BEZAHLUNG"), euro = a.F("ISEURO");
    const auto first = static_cast<std::int32_t>(rtl::DateTimeToJulian(rtl::EncodeDate(2002, 1, 1)));
    for (long i = 0; i < n; ++i) {
      a.Append();
      char key[12];
      // The letter counts the full hundred thousands: document 0 gets "RA00000A", document 123456
      // gets "RB23456A". The numbers stay unique up to 2,600,000 documents.
      std::snprintf(key, sizeof key, "R%c%05ldA", static_cast<char>('A' + (i / 100000) % 26), i % 100000);
      a.SetRaw(id, "3");
      a.SetRaw(name, key);
      // Consecutive documents share a customer: 0 to 49 belong to "00000", and document 123 to
      // "00002" (123 / 50 = 2).
      a.SetRaw(kunde, Customer(i / kPerCustomer));
      // The dates run through 7,000 days from 1 January 2002 and then start over; each document
      // falls due 14 days after its date.
      a.SetDate(datum, first + static_cast<std::int32_t>(i % 7000));
      a.SetDate(faellig, first + static_cast<std::int32_t>(i % 7000) + 14);
      a.SetNumber(betrag, 100.0 + static_cast<double>(i % 997));
      a.SetNumber(paid, i % 3 == 0 ? 0.0 : 100.0);
      a.SetLogical(euro, true);
      a.Post();
    }
    a.Close();
    {
      Set s;
      if (!kelvo::OpenTable(s.apollo, nullptr, kelvo::kDOKUMENT, ini_.get())) std::abort();
    }
    std::fprintf(stderr, "%ld documents prepared and indexed in %.1f s\n", n,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  const kelvo::TKeIniFile& Ini() const { return *ini_; }
  // At least 1, because Measure takes a remainder by it. A last customer with fewer than 50
  // documents is not counted: 1,030 documents give 20 customers.
  long Customers() const { return std::max(1L, n_ / kPerCustomer); }

 private:
  // The order matters: dir_ is taken from tmp_, and ini_ is released before tmp_ removes the
  // directory.
  long n_;
  testsupport::TempDir tmp_{"konditionenbench"};  // removed with the object
  std::string dir_ = tmp_.path();
  std::unique_ptr<kelvo::TKeIniFile> ini_;
};

// A journal is prepared on first demand and kept until the program ends, so both benchmarks
// measure the same data.
Data& DataFor(long n) {
  static std::map<long, std::unique_ptr<Data>> all;
  auto& d = all[n];
  if (!d) d = std::make_unique<Data>(n);
  return *d;
}

// Step, then record count, to mean seconds. The library may call a benchmark several times while
// it settles the iteration count; each call overwrites the figure, so the last one stands.
std::map<std::string, std::map<long, double>> g_mean;

template <class F>
void Measure(benchmark::State& state, const char* what, F&& f) {
  const Data& d = DataFor(SizeOf(state));
  Set dok;
  if (!kelvo::OpenTable(dok.apollo, nullptr, kelvo::kDOKUMENT, &d.Ini())) std::abort();
  double sum = 0;
  long runs = 0, c = 0;
  for (auto _ : state) {
    // Steps of 37 spread the seeks over the journal. With 20 customers the order is 0, 17, 14, 11
    // and so on, reaching all 20 before one repeats.
    const std::string kunde = Customer(c++ * 37 % d.Customers());
    const auto t0 = std::chrono::steady_clock::now();
    const kelvo::address::TKonditionen k = f(dok.apollo, kunde);
    sum += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
    // Every customer drawn has invoices, so none found means the lookup failed, and its time would
    // be worthless.
    if (k.Invoices == 0) std::abort();
    benchmark::DoNotOptimize(k.Umsatz);
  }
  g_mean[what][SizeOf(state)] = sum / static_cast<double>(runs);
  state.counters["records"] = static_cast<double>(SizeOf(state));
}

void BM_KonditionenSeek(benchmark::State& state) {
  Measure(state, "seek on SRADKUNDE", [](db::TApollo& a, const std::string& k) {
    return kelvo::address::ComputeKonditionen(a, k, "nnnnnb/jj", true);
  });
}
void BM_KonditionenQuery(benchmark::State& state) {
  Measure(state, "query on SRADNAME", [](db::TApollo& a, const std::string& k) {
    return kelvo::address::ComputeKonditionenByQuery(a, k, "nnnnnb/jj", true);
  });
}

BENCHMARK(BM_KonditionenSeek)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);
// The fixed count replaces the library's own choice, so this mean covers five customers; on 1,000
// documents these are 0, 17, 14, 11 and 8.
BENCHMARK(BM_KonditionenQuery)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-20s %14s %14s %8s\n", "step", "large", "1,000", "ratio");
  for (const auto& [what, by] : g_mean) {
    // A benchmark filter on the command line can leave a size unmeasured; it then prints as 0, and
    // without the small figure the ratio is 0 too.
    const double large = by.count(Large()) ? by.at(Large()) : 0, small = by.count(1000) ? by.at(1000) : 0;
    std::printf("%-20s %11.1f us %11.1f us %8.2f\n", what.c_str(), large * 1e6, small * 1e6,
                small > 0 ? large / small : 0);
  }
  benchmark::Shutdown();
  return 0;
}

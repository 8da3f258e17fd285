// Reorganise of a MATERIAL table of N records with its 15 tags and its
// full-text index: wall time per run and the process's peak memory
// (counter "peak_MiB", the high-water mark of the whole run so far).
//
//   build-*/bench/tablemaint/bench_tablemaint --benchmark_filter=Reorganise/1000000
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/fts/Fts16.h"
#include "core/options/KeIni.h"
#include "core/tablemaint/TableMaint.h"
#include "core/ui/MessageBox.h"
#include "platform/dataset/Apollo.h"
#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"

namespace {

// The data directory TMPL with a material table of RECORDS records.
void MakeBase(const std::string& tmpl, int records) {
  std::filesystem::create_directories(tmpl + "/QUELM");
  std::ofstream(tmpl + "/tarvo.INI") << "[Konstanten]\r\nLaufwerk=" << tmpl << "\r\n";
  std::vector<xb::FieldDef> fields;
  const kelvo::TTableDesc& d = kelvo::kMATERIAL;
  // The columns come from the program's own table description, so the generated file has the
  // structure that Reorganise is given with kMATERIAL.
  for (int i = 0; i < d.FieldCount; ++i) {
    fields.push_back({d.Fields[i].Name, d.Fields[i].FieldType, d.Fields[i].Width, d.Fields[i].DecimalPlaces, 0});
  }
  const std::string dbf = tmpl + "/QUELM/MATERIAL.DBF";
  xb::CreateTable(dbf, fields);
  auto env = std::make_shared<xb::Environment>();
  xb::WorkArea wa(env);
  xb::OpenOptions opt;
  // wa and env end with this function, so the exclusive opening is over before Reorganise works on
  // the same file.
  opt.exclusive = true;
  wa.Open(dbf, opt);
  const int lief = wa.F("LIEFERANT"), nr = wa.F("MATNR"), such = wa.F("SUCH"), text = wa.F("KURZTEXT"),
            ek = wa.F("MATEK"), wg = wa.F("WG");
  static const char* kWords[] = {"Schraube", "Mutter", "Kabel", "Rohr", "Winkel", "Dübel", "Platte", "Leiste"};
  // A fixed seed gives the same table in every run, which keeps timings comparable. The unsigned
  // product wraps modulo 2^32 by design: the first step turns 12345 into 3554416254, which gives
  // supplier 104, number 4416254, SUCH "Platte", price 162.54 and WG 54.
  unsigned seed = 12345;
  for (int i = 1; i <= records; ++i) {
    seed = seed * 1103515245u + 12345u;
    wa.Append();
    wa.SetString(lief, std::to_string(100 + seed % 50));
    wa.SetString(nr, std::to_string(seed % 10000000));
    wa.SetString(such, kWords[seed % 8]);
    // The lowest three bits of seed repeat every eight records, so SUCH runs through all eight
    // words in a fixed cycle. Bits 8 to 10 choose the word here, so that the two columns do not
    // simply repeat each other.
    wa.SetString(text, std::string(kWords[(seed >> 8) % 8]) + " M" + std::to_string(seed % 40) + " verzinkt");
    wa.SetNumber(ek, (seed % 100000) / 100.0);
    wa.SetString(wg, std::to_string(seed % 300));
    wa.Post();
  }
}

// Linux reports ru_maxrss in KiB, so 524288 becomes 512. The value cannot fall during the process:
// it also covers the filling of the table and the sizes run earlier.
double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_Reorganise(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const testsupport::TempDir tmp("kelvo-bench");
  const std::string& base = tmp.path();
  MakeBase(base, n);
  kelvo::TKeIniFile ini(base + "/tarvo.INI");
  kelvo::ui::RecordingMessageBox boxes;
  // Messages are recorded instead of shown, so nothing waits for a click; their texts become the
  // error text if Reorganise fails.
  kelvo::ui::ScopedMessageBox scoped(boxes);
  kelvo::TFts fts;
  fts::Options o;
  o.sync = false;
  fts.SetOptions(o);
  for (auto _ : state) {
    // Declared in this order so that destruction runs from apollo over source to table, each going
    // before the object it was attached to.
    db::TTable table;
    db::TDataSource source;
    db::TApollo apollo;
    source.SetDataSet(&table);
    apollo.SetDataSource(&source);
    if (!kelvo::Reorganise(apollo, &fts, kelvo::kMATERIAL, &ini)) {
      state.SkipWithError(boxes.Texts().c_str());
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      break;
    }
  }
  state.counters["records"] = n;
  state.counters["peak_MiB"] = PeakMiB();
}
// One iteration only: MakeBase fills the table once per run, so a second pass would time a table
// already reorganised.
BENCHMARK(BM_Reorganise)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

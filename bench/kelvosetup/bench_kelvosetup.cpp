// The set-up tool must prepare a data directory in seconds: the model of the
// sample firm alone, and the whole run (16 tables and the position tables,
// created, filled, indexed, with full text) into a fresh directory each time.
//
//   build-*/bench/kelvosetup/bench_kelvosetup
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <optional>
#include <sstream>
#include <string>

#include "tests/support/TempDir.h"
#include "tools/kelvosetup/SampleFirm.h"
#include "tools/kelvosetup/Setup.h"

namespace {

void BM_SampleFirmModel(benchmark::State& state) {
  for (auto _ : state) {
    kelvosetup::SampleFirm firm(1);
    benchmark::DoNotOptimize(firm.RowsOf("MATERIAL").size());
  }
}
BENCHMARK(BM_SampleFirmModel)->Unit(benchmark::kMillisecond);

void BM_PrepareDataDirectory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<testsupport::TempDir> dir;
    dir.emplace("kelvo-bench-setup");
    kelvosetup::Options o;
    o.dir = dir->path();
    o.quiet = true;
    std::ostringstream out, err;
    state.ResumeTiming();
    const int rc = kelvosetup::Run(o, out, err);
    state.PauseTiming();
    dir.reset();
    if (rc != kelvosetup::kOk) state.SkipWithError(err.str().c_str());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PrepareDataDirectory)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

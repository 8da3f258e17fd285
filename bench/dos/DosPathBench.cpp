// Mapping a DOS path to the Linux file it names (ToLinux: the drive map,
// then the walk that resolves the case of each component): a usual table
// path, one a hundred levels deep, and an absurd "Laufwerk" of some
// megabytes with thousands of ".." as an INI value may hold. The absurd one
// is not walked, so it costs about as much as copying it; the walk grows
// linearly with the number of components.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/dos/DosPath.h"
#include "tests/support/TempDir.h"

namespace {

struct Fixture {
  testsupport::TempDir tmp{"bench_dos"};  // removed with the fixture
  std::string dir = tmp.path();
  Fixture() {
    std::filesystem::create_directories(dir + "/c/KELVOWIN/DATEN");
    dos::ResetDriveMap();
    dos::SetDriveMapFile(dir + "/no-such-drives.ini");
    dos::SetProgramDir(dir + "/c/KELVOWIN");
    dos::SetDriveRoot('C', dir + "/c");
  }
  ~Fixture() {
    dos::ResetDriveMap();
    dos::SetProgramDir("");
  }
};

void BM_ToLinuxTablePath(benchmark::State& state) {
  Fixture fx;
  const std::string path = "C:\\kelvowin\\daten\\adressen.dbf";
  for (auto _ : state) benchmark::DoNotOptimize(dos::ToLinux(path));
}
BENCHMARK(BM_ToLinuxTablePath);

void BM_ToLinuxDeep(benchmark::State& state) {
  Fixture fx;
  std::string path = "C:\\kelvowin";
  for (int i = 0; i < 100; ++i) path += "\\daten\\..";
  path += "\\daten\\adressen.dbf";
  for (auto _ : state) benchmark::DoNotOptimize(dos::ToLinux(path));
}
BENCHMARK(BM_ToLinuxDeep);

void BM_ToLinuxAbsurd(benchmark::State& state) {
  Fixture fx;
  std::string path = "C:\\kelvowin\\" + std::string(3 * 1024 * 1024, 'x');
  for (int i = 0; i < 5000; ++i) path += "\\..";
  path += "\\ADRESSEN.DBF";
  for (auto _ : state) benchmark::DoNotOptimize(dos::ToLinux(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(path.size()));
}
BENCHMARK(BM_ToLinuxAbsurd)->Unit(benchmark::kMillisecond);

}  // namespace

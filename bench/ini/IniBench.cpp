// A main INI of the size the suite keeps (about 600 lines in 12 sections):
// reading one key (the file is unchanged, so it comes from the cache), writing
// one key (lock, re-read, fsync, rename), and creating the options object,
// which reads some 250 keys.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/options/Options.h"
#include "platform/dos/DosPath.h"
#include "tests/support/TempDir.h"

namespace {

struct Fixture {
  testsupport::TempDir tmp{"bench_ini"};  // removed with the fixture
  std::string dir = tmp.path(), path;
  Fixture() {
    for (const char* d : {"DATEN", "QUELM", "FORMS", "INFO"}) std::filesystem::create_directories(dir + "/" + d);
    dos::SetProgramDir(dir);
    path = dir + "/TARVO.INI";
    std::ofstream out(path, std::ios::binary);
    for (int s = 0; s < 12; ++s) {
      out << "[Abschnitt" << s << "]\r\n";
      for (int k = 0; k < 50; ++k) out << "Schluessel" << k << "=Wert " << k << "\r\n";
      out << "\r\n";
    }
    out << "[Konstanten]\r\nLandesw\xE4hrung=DM\r\nUmsatzSteuersatz=16\r\n[Defaultwerte]\r\nMehrwert_SteuerSatz=16\r\n";
  }
};

void BM_ReadString(benchmark::State& state) {
  Fixture fx;
  ini::IniFile f(fx.path);
  for (auto _ : state) benchmark::DoNotOptimize(f.ReadString("abschnitt11", "SCHLUESSEL49", ""));
}
BENCHMARK(BM_ReadString);

void BM_WriteString(benchmark::State& state) {
  Fixture fx;
  ini::IniFile f(fx.path);
  int n = 0;
  for (auto _ : state) f.WriteString("Abschnitt6", "Schluessel25", std::to_string(n++));
}
BENCHMARK(BM_WriteString);

void BM_CreateOptions(benchmark::State& state) {
  Fixture fx;
  kelvo::TKeIniFile ini(fx.path);
  printer::NullPrinterService printers;
  struct Quiet : kelvo::DirErrorDialogs {
    void ShowDirError(const std::string&) override {}
  } dialogs;
  for (auto _ : state) {
    kelvo::TKeOptions o(&ini, dialogs, printers);
    benchmark::DoNotOptimize(o.Landeswaehrung);
  }
}
BENCHMARK(BM_CreateOptions);

}  // namespace

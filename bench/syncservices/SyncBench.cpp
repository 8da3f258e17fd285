// A client reading many positions in a row: with the cached table set the
// table is opened once; releasing the set after every request (as the idle
// timer would without renewals) pays the open each time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/options/KeIni.h"
#include "core/records/Records.h"
#include "core/syncservices/SyncServices.h"
#include "platform/win16/GlobalMemory.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kelvo;

// Row i carries the number M followed by six digits, so the table runs from M000000 to M019999,
// and Read must stay in that range to find its rows.
constexpr int kRows = 20000;

struct Setup {
  testsupport::TempDir tmp{"syncbench"};  // removed last
  std::string base;
  std::unique_ptr<TKeIniFile> ini;
  std::array<TableSetSlot, kTableSetCount> slots;
  std::unique_ptr<sync::SyncContext> ctx;

  // The heap is set before any table work. The records are written and the table closed before the
  // INI and the context are made; Laufwerk and DIR_MAT in the INI name the directory T filled
  // here.
  Setup() {
    win16::SetGlobalHeap(win16::MakeLocalGlobalHeap());
    base = tmp.path();
    std::string dir = base + "/T";
    std::filesystem::create_directory(dir);
    testing::CreateFromDesc(dir, kMATERIAL);
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(dir + "/MATERIAL.DBF");
    for (int i = 0; i < kRows; ++i) {
      char nr[16];
      std::snprintf(nr, sizeof nr, "M%06d", i);
      a.Append();
      a.SetRaw(a.F("LIEFERANT"), "ABC");
      a.SetRaw(a.F("MATNR"), nr);
      a.SetRaw(a.F("KURZTEXT"), "Schraube");
      // The value rises by a hundredth per row: M000250 gets 2.50.
      a.SetNumber(a.F("MATEK"), i * 0.01);
      a.Post();
    }
    a.Close();
    std::ofstream(base + "/tarvo.INI", std::ios::binary)
        << "[Konstanten]\r\nLaufwerk=" << base << "\r\nDIR_MAT=\\T\r\n";
    ini = std::make_unique<TKeIniFile>(base + "/tarvo.INI");
    ctx = std::make_unique<sync::SyncContext>(slots);
    ctx->MainIni = ini.get();
  }
  // The context goes first, as it holds a plain pointer to ini and was built on the slots. The
  // table sets follow, before tmp removes their directory, and the process-wide heap goes last.
  ~Setup() {
    ctx.reset();
    for (auto& s : slots) s.Set.reset();
    win16::SetGlobalHeap(nullptr);
  }
};

// Built at the first call, which Read makes ahead of its timed loop, so neither benchmark counts
// the filling of the table.
Setup& Shared() {
  static Setup s;
  return s;
}

void Read(benchmark::State& state, bool release) {
  Setup& s = Shared();
  int i = 0;
  for (auto _ : state) {
    TPosUebernahme p;
    p.ID = 'M';
    p.LIEFERANT = "ABC";
    char nr[16];
    std::snprintf(nr, sizeof nr, "M%06d", (i++ * 7919) % kRows);
    p.MATNR = nr;
    // A new byte record per request, since ReadPosition gets a writable span. Both variants pay
    // for it, so it drops out of their difference.
    auto b = p.ToBytes();
    benchmark::DoNotOptimize(sync::ReadPosition(*s.ctx, std::span<uint8_t>(b.data(), b.size()), sync::LongText::None));
    // The context stays and just the material slot is emptied. The release itself falls into the
    // timed part as well.
    if (release) s.slots[sync::kSetMaterial].Set.reset();
  }
}

void BM_ReadPositionCachedSet(benchmark::State& state) { Read(state, false); }
void BM_ReadPositionOpenEachTime(benchmark::State& state) { Read(state, true); }

BENCHMARK(BM_ReadPositionCachedSet);
BENCHMARK(BM_ReadPositionOpenEachTime);

}  // namespace

BENCHMARK_MAIN();

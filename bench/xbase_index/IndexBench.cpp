// NSX index speed against the standard containers doing the same work in
// memory: bulk build vs std::sort, seeks vs std::map, a full skip in order.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/xbase/index/Nsx.h"
#include "tests/support/TempDir.h"

namespace {

using namespace xb;

constexpr int kKeyLength = 12;
constexpr std::size_t kKeys = 1000000;

const std::vector<std::string>& Keys() {
  // Made once from a fixed seed, so each run and each benchmark works on the same keys in the same
  // order.
  static const std::vector<std::string> keys = [] {
    std::mt19937 rng(1);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xC4\xD6\xDC 0123456789";
    std::vector<std::string> v;
    v.reserve(kKeys);
    for (std::size_t i = 0; i < kKeys; ++i) {
      std::string k(kKeyLength, ' ');
      // Gives 4 to 11 characters; the rest of the 12 stays blank, so all keys have the full width
      // and end in at least one space.
      const int len = 4 + static_cast<int>(rng() % (kKeyLength - 4));
      for (int j = 0; j < len; ++j) k[static_cast<std::size_t>(j)] = letters[rng() % (sizeof letters - 1)];
      v.push_back(k);
    }
    return v;
  }();
  return keys;
}

std::string TempPath(const char* name) {
  static const testsupport::TempDir dir("xbnsxbench");  // removed at exit
  return dir / name;
}

// The key length here must be that of the KeyBuffer handed to CreateTag along with it; the
// long-key build overrides both.
TagSpec BenchTag() {
  TagSpec s;
  s.name = "BENCH";
  s.keyExpr = "UPPER(NAME)";
  s.keyType = KeyType::Char;
  s.keyLength = kKeyLength;
  return s;
}

NsxIndex& Built() {
  // Built once and kept open exclusively until the program ends. TempPath's directory object is
  // complete before this one, so it is destroyed after it, and the index goes before its directory
  // is removed.
  static std::unique_ptr<NsxIndex> ix = [] {
    auto i = NsxIndex::Create(TempPath("SEEK.NSX"), NsxIndex::Mode::Exclusive);
    KeyBuffer kb(kKeyLength);
    kb.Reserve(kKeys);
    // Record numbers start at 1, hence r + 1 for the key at position r.
    for (std::size_t r = 0; r < kKeys; ++r) kb.Add(Keys()[r], static_cast<std::uint32_t>(r + 1));
    i->CreateTag(BenchTag(), kb);
    return i;
  }();
  return *ix;
}

// A copy of the built index for the shared-mode runs (the built one is open
// exclusively).
std::string SharedCopy() {
  static const std::string path = [] {
    // Called for its effect: SEEK.NSX must exist before the copy, even when only a shared
    // benchmark is selected.
    Built();
    const std::string p = TempPath("SHARED.NSX");
    std::filesystem::copy_file(TempPath("SEEK.NSX"), p, std::filesystem::copy_options::overwrite_existing);
    return p;
  }();
  return path;
}

// Long keys, made on the fly so that only the build holds them: the buffer
// goes to temporary runs past its chunk size. Registered first, so that its
// peak memory is its own.
void BM_BulkBuildLongKeys(benchmark::State& state) {
  constexpr int kLong = 120;
  for (auto _ : state) {
    auto ix = NsxIndex::Create(TempPath("LONG.NSX"), NsxIndex::Mode::Exclusive);
    KeyBuffer kb(kLong);
    std::mt19937 rng(3);
    std::string k(kLong, ' ');
    for (std::size_t r = 0; r < kKeys; ++r) {
      // Only the first 24 characters vary; the other 96 stay blank. Making the keys is part of the
      // timed work here, unlike in BM_BulkBuild.
      for (int j = 0; j < 24; ++j) k[static_cast<std::size_t>(j)] = static_cast<char>('A' + rng() % 26);
      kb.Add(k, static_cast<std::uint32_t>(r + 1));
    }
    TagSpec s = BenchTag();
    s.keyLength = kLong;
    ix->CreateTag(s, kb);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB. It is the high point of the
  // whole process up to now, not of this benchmark alone.
  state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_BulkBuildLongKeys)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StdSort(benchmark::State& state) {
  for (auto _ : state) {
    // Each round needs an unsorted copy, and making it is kept out of the time. The pairs sort by
    // key first and by record number among equal keys.
    state.PauseTiming();
    std::vector<std::pair<std::string, std::uint32_t>> v;
    v.reserve(kKeys);
    for (std::size_t r = 0; r < kKeys; ++r) v.emplace_back(Keys()[r], static_cast<std::uint32_t>(r + 1));
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond);

void BM_BulkBuild(benchmark::State& state) {
  for (auto _ : state) {
    // Only CreateTag is timed: creating the file and filling the key buffer happen while the clock
    // stands still.
    state.PauseTiming();
    auto ix = NsxIndex::Create(TempPath("BUILD.NSX"), NsxIndex::Mode::Exclusive);
    KeyBuffer kb(kKeyLength);
    kb.Reserve(kKeys);
    for (std::size_t r = 0; r < kKeys; ++r) kb.Add(Keys()[r], static_cast<std::uint32_t>(r + 1));
    state.ResumeTiming();
    ix->CreateTag(BenchTag(), kb, [](std::uint64_t, std::uint64_t) {});
    state.PauseTiming();
    // The index is released off the clock and before the next round creates BUILD.NSX again.
    // Timing must then resume, so that each pause is matched before the loop goes on.
    ix.reset();
    state.ResumeTiming();
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_BulkBuild)->Unit(benchmark::kMillisecond);

void BM_MapLookup(benchmark::State& state) {
  // Static because the library may call the function several times while it looks for an iteration
  // count; the map is then built only once.
  static const std::map<std::string, std::uint32_t> m = [] {
    std::map<std::string, std::uint32_t> mm;
    for (std::size_t r = 0; r < kKeys; ++r) mm.emplace(Keys()[r], static_cast<std::uint32_t>(r + 1));
    return mm;
  }();
  // The same seed as in BM_Seek and BM_SeekShared, so all three look up the same sequence of keys.
  std::mt19937 rng(2);
  for (auto _ : state) {
    // One iteration is 100,000 lookups: a reported 50 ms means 500 ns for each.
    for (int i = 0; i < 100000; ++i) benchmark::DoNotOptimize(m.lower_bound(Keys()[rng() % kKeys]));
  }
}
BENCHMARK(BM_MapLookup)->Unit(benchmark::kMillisecond);

void BM_Seek(benchmark::State& state) {
  NsxIndex& ix = Built();
  // Tag 0 is the only tag in this index.
  auto cur = ix.NewCursor(0);
  std::mt19937 rng(2);
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) benchmark::DoNotOptimize(cur->Seek(Keys()[rng() % kKeys]));
  }
}
BENCHMARK(BM_Seek)->Unit(benchmark::kMillisecond);

void BM_SeekShared(benchmark::State& state) {
  auto ix = NsxIndex::Open(SharedCopy(), NsxIndex::Mode::Shared);
  auto cur = ix->NewCursor(0);
  std::mt19937 rng(2);
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) benchmark::DoNotOptimize(cur->Seek(Keys()[rng() % kKeys]));
  }
}
BENCHMARK(BM_SeekShared)->Unit(benchmark::kMillisecond);

void BM_FullSkip(benchmark::State& state) {
  NsxIndex& ix = Built();
  auto cur = ix.NewCursor(0);
  for (auto _ : state) {
    std::size_t n = 0;
    // Stops at the first false from either call, so an empty index would count 0.
    for (bool ok = cur->First(); ok; ok = cur->Next()) ++n;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_FullSkip)->Unit(benchmark::kMillisecond);

void BM_FullSkipShared(benchmark::State& state) {
  auto ix = NsxIndex::Open(SharedCopy(), NsxIndex::Mode::Shared);
  auto cur = ix->NewCursor(0);
  for (auto _ : state) {
    std::size_t n = 0;
    for (bool ok = cur->First(); ok; ok = cur->Next()) ++n;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_FullSkipShared)->Unit(benchmark::kMillisecond);

void BM_RandomInsert(benchmark::State& state) {
  auto ix = NsxIndex::Create(TempPath("INS.NSX"), NsxIndex::Mode::Exclusive);
  // An empty buffer makes an empty tag, which the inserts below then fill one key at a time.
  KeyBuffer none(kKeyLength);
  ix->CreateTag(BenchTag(), none);
  std::size_t r = 0;
  for (auto _ : state) {
    // One Update spans the batch of 1000 inserts and ends with the iteration, so its destructor is
    // part of the timed work.
    NsxIndex::Update u(*ix);
    // r runs on across iterations. Past 1,000,000 the keys repeat but the record numbers do not: r
    // = 1,000,000 inserts the first key again with record 1,000,001.
    for (int i = 0; i < 1000; ++i, ++r) ix->Insert(0, Keys()[r % kKeys], static_cast<std::uint32_t>(r + 1));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(r));
}
BENCHMARK(BM_RandomInsert)->Unit(benchmark::kMillisecond);

}  // namespace

// The engine against its physical baselines, on a table of 1,000,000
// records shaped like the material catalogue:
//   append              vs writing the same bytes sequentially
//   building four tags  vs std::sort of the same keys in memory
//   100,000 seeks       vs the same lookups in a std::map of the keys
//   a full skip in index order, a query over a text field
//                       vs reading the table file sequentially
// Each benchmark reports its ratio to the baseline as the counter "ratio".
// The table lives in a private temporary directory, removed at the end.
// XB_BENCH_RECORDS overrides the record count (for a quick run).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/xbase/Engine.h"
#include "platform/xbase/index/IndexKey.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::uint32_t RecordTarget() {
  if (const char* s = std::getenv("XB_BENCH_RECORDS")) return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
  return 1000000;
}

std::vector<xb::FieldDef> MaterialFields() {
  std::vector<xb::FieldDef> f = {
      {"LIEFERANT", 'C', 3, 0, 0},  {"MATNR", 'C', 15, 0, 0},    {"KZ", 'C', 1, 0, 0},
      {"SUCH", 'C', 15, 0, 0},      {"KURZTEXT", 'C', 80, 0, 0}, {"ME", 'C', 5, 0, 0},
      {"MATEK", 'N', 9, 2, 0},      {"EUMATEK", 'N', 9, 2, 0},   {"MATVK1", 'N', 9, 2, 0},
      {"EUMATVK1", 'N', 9, 2, 0},   {"MATVK2", 'N', 9, 2, 0},    {"EUMATVK2", 'N', 9, 2, 0},
      {"MATVK3", 'N', 9, 2, 0},     {"EUMATVK3", 'N', 9, 2, 0},  {"ZEIT", 'N', 9, 2, 0},
      {"LOHNSATZEK", 'N', 7, 2, 0}, {"EULOHNSEK", 'N', 7, 2, 0}, {"LOHNSATZ1", 'N', 7, 2, 0},
      {"EULOHNS1", 'N', 7, 2, 0},   {"LOHNSATZ2", 'N', 7, 2, 0}, {"EULOHNS2", 'N', 7, 2, 0},
      {"LOHNSATZ3", 'N', 7, 2, 0},  {"EULOHNS3", 'N', 7, 2, 0},  {"ALTLIEF1", 'C', 3, 0, 0},
      {"ALTLIEF2", 'C', 3, 0, 0},   {"ALTMATNR1", 'C', 15, 0, 0}, {"ALTMATNR2", 'C', 15, 0, 0},
      {"ALTKZ1", 'C', 1, 0, 0},     {"ALTKZ2", 'C', 1, 0, 0},    {"CUKENNZ", 'N', 3, 0, 0},
      {"CUGEWICHT", 'N', 7, 2, 0},  {"VERPEINH", 'C', 10, 0, 0}, {"MEJEVERP", 'N', 8, 2, 0},
      {"PREISEINH", 'N', 1, 0, 0},  {"RABGR", 'C', 4, 0, 0},     {"WG", 'C', 4, 0, 0},
      {"EANNR", 'C', 15, 0, 0},     {"ERLOESKTO", 'C', 7, 0, 0}, {"USTKZ", 'N', 3, 0, 0},
      {"INLAGER", 'L', 1, 0, 0},    {"TXDATA", 'M', 10, 0, 0},
  };
  return f;
}

const xb::TagDef kTags[] = {
    {"SNR", "UPPER(LIEFERANT+MATNR+KZ)", ".not.deleted()", true, false},
    {"SLANR", "UPPER(LIEFERANT+MATNR+KZ)", ".not.deleted().and.INLAGER", true, false},
    {"QSUCH", "UPPER(SUCH)", "", false, false},
    {"QLIEF", "UPPER(LIEFERANT)", "", false, false},
};

const char* kWords[] = {"Kugelhahn", "Muffe",  "Rohr",      "Winkel",  "Schelle", "Dübel",   "Steckdose", "Kabel",
                        "Schalter",  "Ventil", "Thermostat", "Flansch", "Bogen",   "Nippel",  "Dichtung",  "Schraube",
                        "Mutter",    "Lampe",  "Leuchte",   "Pumpe",   "Filter",  "Stopfen", "Übergang",  "Öse"};

struct Shared {
  testsupport::TempDir tmp{"xbbench"};  // removed at the end of the program
  std::string dir = tmp.path();
  std::string dbf = dir + "/MATERIAL.DBF";
  std::uint32_t records = 0;
  std::vector<std::string> snrKeys;  // the SNR key of every record, in record order
};

Shared& Data() {
  static Shared s;
  return s;
}

std::shared_ptr<xb::Environment> Env() {
  auto env = std::make_shared<xb::Environment>();
  env->SetCentury(true);
  env->SetDateFormat(xb::DateFormat::German);
  env->SetExact(true);
  return env;
}

// Writes the table; returns the seconds it took.
double Generate(Shared& s) {
  xb::CreateTable(s.dbf, MaterialFields());
  xb::WorkArea wa(Env());
  xb::OpenOptions o;
  o.exclusive = true;
  wa.Open(s.dbf, o);
  const int fLief = wa.F("LIEFERANT"), fNr = wa.F("MATNR"), fKz = wa.F("KZ"), fSuch = wa.F("SUCH"),
            fText = wa.F("KURZTEXT"), fMe = wa.F("ME"), fEk = wa.F("MATEK"), fVk = wa.F("MATVK1"),
            fLager = wa.F("INLAGER"), fWg = wa.F("WG");
  std::mt19937 rng(1234);
  const std::uint32_t n = RecordTarget();
  s.snrKeys.clear();
  s.snrKeys.reserve(n);
  char buf[64];
  const auto t0 = Clock::now();
  for (std::uint32_t i = 0; i < n; ++i) {
    wa.Append();
    std::snprintf(buf, sizeof buf, "%03u", 1 + static_cast<unsigned>(rng() % 200));
    const std::string lief = buf;
    // Material numbers unique per record, in no particular order.
    std::snprintf(buf, sizeof buf, "%u-%06u", static_cast<unsigned>(rng() % 90 + 10), static_cast<unsigned>(i));
    const std::string nr = buf;
    const char* w1 = kWords[rng() % std::size(kWords)];
    const char* w2 = kWords[rng() % std::size(kWords)];
    wa.SetString(fLief, lief);
    wa.SetString(fNr, nr);
    wa.SetString(fKz, " ");
    wa.SetString(fSuch, w1);
    std::snprintf(buf, sizeof buf, "%s %s DN %u, Messing", w1, w2, static_cast<unsigned>(rng() % 100));
    wa.SetString(fText, buf);
    wa.SetString(fMe, "Stk");
    wa.SetNumber(fEk, (rng() % 100000) / 100.0);
    wa.SetNumber(fVk, (rng() % 150000) / 100.0);
    wa.SetLogical(fLager, rng() % 3 == 0);
    wa.SetString(fWg, "W" + std::to_string(rng() % 50));
    wa.Post();
    std::string key = lief + nr;
    key.resize(18, ' ');
    key += ' ';
    s.snrKeys.push_back(key);
  }
  wa.Close();
  const auto t1 = Clock::now();
  s.records = n;
  return Seconds(t0, t1);
}

void EnsureTable() {
  Shared& s = Data();
  if (s.records == 0) Generate(s);
}

void EnsureTags() {
  EnsureTable();
  xb::WorkArea wa(Env());
  wa.Open(Data().dbf);
  if (wa.OrderCount() >= 4) return;
  wa.Close();
  xb::OpenOptions o;
  o.exclusive = true;
  wa.Open(Data().dbf, o);
  for (const xb::TagDef& t : kTags) wa.CreateTag(t);
}

// Sequential read of the whole table file, 1 MB at a time.
double ReadFileSeconds() {
  const auto t0 = Clock::now();
  const int fd = open(Data().dbf.c_str(), O_RDONLY);
  std::vector<char> buf(1 << 20);
  std::uint64_t sum = 0;
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) sum += static_cast<unsigned char>(buf[static_cast<size_t>(n) - 1]);
  close(fd);
  benchmark::DoNotOptimize(sum);
  return Seconds(t0, Clock::now());
}

long PeakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

void BM_Append(benchmark::State& state) {
  Shared& s = Data();
  for (auto _ : state) {
    const double t = Generate(s);
    state.SetIterationTime(t);
    // Baseline: the same number of bytes written sequentially.
    const std::uint64_t bytes = std::filesystem::file_size(s.dbf);
    const std::string path = s.dir + "/baseline.bin";
    const auto t0 = Clock::now();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> buf(1 << 20, ' ');
    for (std::uint64_t done = 0; done < bytes; done += buf.size())
      if (write(fd, buf.data(), static_cast<size_t>(std::min<std::uint64_t>(buf.size(), bytes - done))) < 0) break;
    close(fd);
    const double base = Seconds(t0, Clock::now());
    std::filesystem::remove(path);
    state.counters["records"] = s.records;
    state.counters["baseline_s"] = base;
    state.counters["ratio"] = t / base;
  }
}

void BM_BuildFourTags(benchmark::State& state) {
  EnsureTable();
  Shared& s = Data();
  for (auto _ : state) {
    std::filesystem::remove(s.dir + "/MATERIAL.NSX");
    xb::WorkArea wa(Env());
    xb::OpenOptions o;
    o.exclusive = true;
    wa.Open(s.dbf, o);
    ResetPeak();
    const long before = PeakKb();
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    // progress up to 50: the pass over the records; then sorting and writing
    Clock::time_point collected = t0;
    wa.CreateTags(std::vector<xb::TagDef>(std::begin(kTags), std::end(kTags)), [&](int percent) {
      if (percent <= 50) collected = Clock::now();
    });
    const double t = Seconds(t0, Clock::now());
    const double cpu = ProcessCpuSeconds() - cpu0;
    const long peak = PeakKb();
    state.SetIterationTime(t);

    // Baseline: the same keys, already in memory, sorted with std::sort under
    // the same collation.
    std::vector<std::vector<std::pair<std::string, std::uint32_t>>> keys(std::size(kTags));
    for (size_t i = 0; i < std::size(kTags); ++i) {
      wa.SetOrder(static_cast<int>(i) + 1);
      keys[i].reserve(s.records);
      std::mt19937 rng(7);
      for (wa.GoTop(); !wa.Eof(); wa.Skip(1)) keys[i].emplace_back(wa.CurrentKey().str, wa.RecNo());
      std::shuffle(keys[i].begin(), keys[i].end(), rng);
    }
    const auto b0 = Clock::now();
    for (auto& k : keys)
      std::sort(k.begin(), k.end(), [](const auto& a, const auto& b) {
        const int c = xb::CompareCollated(reinterpret_cast<const std::uint8_t*>(a.first.data()),
                                          reinterpret_cast<const std::uint8_t*>(b.first.data()), a.first.size());
        return c != 0 ? c < 0 : a.second < b.second;
      });
    const double base = Seconds(b0, Clock::now());
    state.counters["baseline_s"] = base;
    state.counters["ratio"] = t / base;
    // The CPU column of this benchmark also counts the baseline's key
    // collection below (a skip through each order): the build's own CPU.
    state.counters["build_cpu_s"] = cpu;
    state.counters["collect_s"] = Seconds(t0, collected);
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["peak_before_MB"] = static_cast<double>(before) / 1024.0;
  }
}

void BM_RandomSeeks(benchmark::State& state) {
  EnsureTags();
  Shared& s = Data();
  const bool exclusive = state.range(0) != 0;
  std::mt19937 rng(99);
  std::vector<std::string> probes;
  for (int i = 0; i < 100000; ++i) probes.push_back(s.snrKeys[rng() % s.snrKeys.size()]);
  std::map<std::string, std::uint32_t> map;
  for (std::uint32_t i = 0; i < s.snrKeys.size(); ++i) map.emplace(s.snrKeys[i], i + 1);
  for (auto _ : state) {
    xb::WorkArea wa(Env());
    xb::OpenOptions o;
    o.exclusive = exclusive;
    wa.Open(s.dbf, o);
    wa.SetOrder(1);
    std::uint64_t found = 0;
    const auto t0 = Clock::now();
    for (const std::string& k : probes) found += wa.Seek(k) ? wa.RecNo() : 0;
    const double t = Seconds(t0, Clock::now());
    state.SetIterationTime(t);
    std::uint64_t found2 = 0;
    const auto b0 = Clock::now();
    for (const std::string& k : probes) {
      auto it = map.find(k);
      found2 += it != map.end() ? it->second : 0;
    }
    const double base = Seconds(b0, Clock::now());
    if (found != found2) state.SkipWithError("seek results differ from the map");
    state.counters["baseline_s"] = base;
    state.counters["ratio"] = t / base;
  }
}

void BM_SkipIndexOrder(benchmark::State& state) {
  EnsureTags();
  Shared& s = Data();
  for (auto _ : state) {
    xb::WorkArea wa(Env());
    wa.Open(s.dbf);
    wa.SetOrder(wa.OrderByName("QSUCH"));
    std::uint64_t n = 0;
    const auto t0 = Clock::now();
    for (wa.GoTop(); !wa.Eof(); wa.Skip(1)) ++n;
    const double t = Seconds(t0, Clock::now());
    state.SetIterationTime(t);
    if (n != s.records) state.SkipWithError("skip did not visit every record");
    const double base = ReadFileSeconds();
    state.counters["baseline_s"] = base;
    state.counters["ratio"] = t / base;
  }
}

void BM_QueryTextField(benchmark::State& state) {
  EnsureTable();
  Shared& s = Data();
  for (auto _ : state) {
    xb::WorkArea wa(Env());
    wa.Open(s.dbf);
    const auto t0 = Clock::now();
    const std::uint32_t hits = wa.SetQuery("UPPER(SUCH)==\"KUGELHAHN\"");
    const double t = Seconds(t0, Clock::now());
    state.SetIterationTime(t);
    benchmark::DoNotOptimize(hits);
    const double base = ReadFileSeconds();
    state.counters["hits"] = hits;
    state.counters["baseline_s"] = base;
    state.counters["ratio"] = t / base;
  }
}

// Deleting the holder of a unique key: the next record with that key takes
// it over, in both unique tags. Table: up to 100,000 catalogue records
// (XB_BENCH_RECORDS caps it), every key held by two records. Arg 0: only
// the unique tags, so the candidates come from reading the table; arg 1:
// plus the supplier tag QLIEF (200 suppliers) to name them; arg 2: plus the
// tag SNR1 over the same fields in another order. Time per delete, and its
// ratio to a seek and read of one record.
void BM_DeleteUniqueHolder(benchmark::State& state) {
  Shared& s = Data();
  const std::string path = s.dir + "/GAP" + std::to_string(state.range(0)) + ".DBF";
  const std::uint32_t n = std::min<std::uint32_t>(RecordTarget(), 100000);
  {
    xb::CreateTable(path, MaterialFields());
    xb::WorkArea wa(Env());
    wa.Open(path, {.exclusive = true});
    std::mt19937 rng(99);
    char buf[32];
    for (std::uint32_t i = 0; i < n; ++i) {
      wa.Append();
      std::snprintf(buf, sizeof buf, "%03u", 1 + (i % (n / 2)) % 200);
      wa.SetString(wa.F("LIEFERANT"), buf);
      std::snprintf(buf, sizeof buf, "M%06u", static_cast<unsigned>(i % (n / 2)));
      wa.SetString(wa.F("MATNR"), buf);
      wa.SetString(wa.F("SUCH"), kWords[rng() % std::size(kWords)]);
      wa.SetLogical(wa.F("INLAGER"), true);
      wa.Post();
    }
    wa.CreateTag(kTags[0]);
    wa.CreateTag(kTags[1]);
    if (state.range(0) >= 1) wa.CreateTag(kTags[3]);
    if (state.range(0) >= 2) wa.CreateTag({"SNR1", "UPPER(MATNR+KZ+LIEFERANT)", ".not.deleted()", false, false});
  }
  constexpr int kDeletes = 200;
  for (auto _ : state) {
    xb::WorkArea wa(Env());
    wa.Open(path);
    std::mt19937 rng(5);
    std::vector<std::uint32_t> victims;
    for (int i = 0; i < kDeletes; ++i) victims.push_back(1 + static_cast<std::uint32_t>(rng() % (n / 2)));
    const auto t0 = Clock::now();
    for (std::uint32_t r : victims) {
      wa.GoTo(r);
      wa.Delete();
    }
    const double t = Seconds(t0, Clock::now()) / kDeletes;
    state.SetIterationTime(t * kDeletes);
    // the baseline: a seek in SNR and the read of the record it finds
    wa.SetOrder(1);
    const auto b0 = Clock::now();
    for (std::uint32_t r : victims) {
      char key[32];
      std::snprintf(key, sizeof key, "%03u", 1 + (r - 1) % 200);
      std::string k = key;
      std::snprintf(key, sizeof key, "M%06u", static_cast<unsigned>(r - 1));
      k += key;
      benchmark::DoNotOptimize(wa.Seek(k));
      benchmark::DoNotOptimize(wa.GetRaw(0));
    }
    const double base = Seconds(b0, Clock::now()) / kDeletes;
    if (!xb::VerifyIndex(wa).empty()) state.SkipWithError("index wrong after the deletes");
    state.counters["per_delete_ms"] = t * 1000;
    state.counters["baseline_ms"] = base * 1000;
    state.counters["ratio"] = t / base;
  }
}

BENCHMARK(BM_Append)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFourTags)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomSeeks)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipIndexOrder)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryTextField)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteUniqueHolder)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

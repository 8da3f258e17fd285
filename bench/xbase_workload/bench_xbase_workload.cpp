// The engine's workload on a table of N records shaped like the material
// catalogue, each phase timed, against what the machine allows in the same
// run:
//   append N records (exclusive)   vs the table file's bytes in 1 MiB writes,
//                                     and one write per record of its size
//                                     (also without the time this program
//                                     takes to make the values)
//   build the four tags of one index vs std::sort of each tag's keys
//   100,000 seeks on SMAT, with and without reading KURZTEXT
//   skip through SMAT top to end, with and without reading KURZTEXT
//   a scan for UPPER(KURZTEXT) containing "ROHR 1"
//                                  vs reading the table file (cache hot)
//   the skip and seek phases again on a shared cursor
// and the process's peak memory (getrusage) after the engine's phases.
// Usage: bench_xbase_workload [records]   (default 100000; the figures are
// meant for 100000, 1000000 and 2000000). The table lives in a private
// temporary directory that is removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/Engine.h"
#include "platform/xbase/index/IndexKey.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Compilers must not drop the work whose time is taken.
volatile std::uint64_t g_sink = 0;

std::shared_ptr<xb::Environment> Env() {
  auto env = std::make_shared<xb::Environment>();
  env->SetCentury(true);
  env->SetDateFormat(xb::DateFormat::German);
  return env;
}

const std::vector<xb::FieldDef> kFields = {
    {"LIEFERANT", 'C', 3, 0, 0},  {"MATNR", 'C', 15, 0, 0},   {"KZ", 'C', 1, 0, 0},
    {"SUCH", 'C', 15, 0, 0},      {"KURZTEXT", 'C', 80, 0, 0}, {"MATEK", 'N', 11, 2, 0},
    {"EUMATEK", 'N', 11, 2, 0},   {"AENDERDAT", 'D', 8, 0, 0}, {"INLAGER", 'L', 1, 0, 0},
    {"LANGTEXT", 'M', 10, 0, 0},
};

const xb::TagDef kTags[] = {
    {"SMAT", "UPPER(LIEFERANT+MATNR+KZ)", ".NOT. DELETED()", false, false},
    {"SSUCH", "UPPER(SUCH)", ".NOT. DELETED()", false, false},
    {"SKURZ", "UPPER(LEFT(KURZTEXT,40))", ".NOT. DELETED()", false, false},
    {"SAENDER", "DTOS(AENDERDAT)", "", false, false},
};

// The values of record i, made into fixed buffers: formatting them with
// snprintf into a string per field took a third of the append figure, the
// engine being the thing measured.
struct Values {
  char lief[3];    // i mod 50, 3 digits
  char matnr[10];  // (i * 7919) mod 1000003, 10 digits
  char such[10];   // "SUCH" + (i * 31) mod 99991, 6 digits
  char kurz[36];   // "Kupferrohr " + i right-aligned in 10 + " mm Wandstaerke"
};

void PutDigits(char* p, int width, std::uint64_t v) {
  for (int k = width - 1; k >= 0; --k, v /= 10) p[k] = static_cast<char>('0' + v % 10);
}

void MakeValues(std::uint32_t i, Values& v) {
  PutDigits(v.lief, 3, i % 50);
  PutDigits(v.matnr, 10, static_cast<std::uint64_t>(i) * 7919 % 1000003);
  std::memcpy(v.such, "SUCH", 4);
  PutDigits(v.such + 4, 6, static_cast<std::uint64_t>(i) * 31 % 99991);
  std::memcpy(v.kurz, "Kupferrohr ", 11);
  char* p = v.kurz + 11;
  std::memset(p, ' ', 10);
  std::uint32_t x = i;
  int k = 9;
  do {
    p[k--] = static_cast<char>('0' + x % 10);
    x /= 10;
  } while (x != 0);
  std::memcpy(v.kurz + 21, " mm Wandstaerke", 15);
}

std::string_view View(const char* p, std::size_t n) { return std::string_view(p, n); }

// The SMAT seek key of record i: LIEFERANT + MATNR at their widths.
std::string SeekKey(std::uint32_t i) {
  Values v;
  MakeValues(i, v);
  std::string k(v.lief, sizeof v.lief);
  k.append(v.matnr, sizeof v.matnr);
  k.resize(3 + 15, ' ');
  return k;
}

struct Row {
  const char* name;
  double seconds;
};

// The process's resident memory now (the peak is the high-water mark).
long NowMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

long PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;  // KiB on Linux
}

std::uint64_t SkipPhase(xb::WorkArea& wa, int field) {
  std::uint64_t n = 0;
  for (wa.GoTop(); !wa.Eof(); wa.Skip(1)) n += field < 0 ? 1 : static_cast<unsigned char>(wa.GetRaw(field)[11]);
  return n;
}

// The seek keys one after the other in one string (a vector of 100,000
// strings of 18 bytes would be 6 MB of this program's own memory in the
// peak figure).
struct SeekKeys {
  std::string all;
  std::size_t width = 0;
};

std::uint64_t SeekPhase(xb::WorkArea& wa, const SeekKeys& keys, int field) {
  std::uint64_t n = 0;
  for (std::size_t at = 0; at < keys.all.size(); at += keys.width) {
    if (!wa.Seek(std::string_view(keys.all).substr(at, keys.width))) continue;
    n += field < 0 ? wa.RecNo() : static_cast<unsigned char>(wa.GetRaw(field)[11]);
  }
  return n;
}

// The table file's bytes in writes of `chunk` bytes to a new file.
double WriteBaseline(const std::string& path, std::uint64_t bytes, std::size_t chunk) {
  std::vector<char> buf(chunk, ' ');
  const auto t0 = Clock::now();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  for (std::uint64_t done = 0; done < bytes; done += chunk)
    if (write(fd, buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk, bytes - done))) < 0) break;
  close(fd);
  const double t = Since(t0);
  std::filesystem::remove(path);
  return t;
}

double ReadBaseline(const std::string& path) {
  std::vector<char> buf(1 << 20);
  const auto t0 = Clock::now();
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::uint64_t sum = 0;
  ssize_t got;
  while ((got = read(fd, buf.data(), buf.size())) > 0) sum += static_cast<unsigned char>(buf[static_cast<size_t>(got) - 1]);
  close(fd);
  g_sink = g_sink + sum;
  return Since(t0);
}

// std::sort of one tag's keys (fixed width, in record order, ties by record
// number) under the index's collation.
double SortBaseline(xb::WorkArea& wa, int order, std::uint32_t records) {
  wa.SetOrder(order);
  std::vector<char> keys;
  std::size_t width = 0;
  // The keys in record order, as the tag build meets them.
  for (std::uint32_t r = 1; r <= records; ++r) {
    wa.GoTo(r);
    const std::string k = wa.CurrentKey().str;
    if (width == 0) {
      width = k.size();
      keys.reserve(width * records);
    }
    keys.insert(keys.end(), k.begin(), k.end());
  }
  std::vector<std::uint32_t> idx(records);
  std::iota(idx.begin(), idx.end(), 0u);
  const auto* base = reinterpret_cast<const std::uint8_t*>(keys.data());
  const auto t0 = Clock::now();
  std::sort(idx.begin(), idx.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = xb::CompareCollated(base + a * width, base + b * width, width);
    return c != 0 ? c < 0 : a < b;
  });
  const double t = Since(t0);
  g_sink = g_sink + idx[records / 2];
  return t;
}

int Run(std::uint32_t n) {
  const testsupport::TempDir dir("xbworkload");
  const std::string dbf = dir.path() + "/MATERIAL.DBF";
  xb::CreateTable(dbf, kFields);
  std::vector<Row> rows;
  auto add = [&](const char* name, double s) {
    rows.push_back({name, s});
    // The peak so far tells which phase sets the process's peak.
    std::printf("  %-44s %10.3f s   (peak so far %ld MB, now %ld MB)\n", name, s, PeakMb(), NowMb());
    std::fflush(stdout);
    return s;
  };
  auto row = [&](const char* name) {
    for (const Row& r : rows)
      if (std::strcmp(r.name, name) == 0) return r.seconds;
    return 0.0;
  };
  std::printf("bench_xbase_workload: %u records\n", n);

  SeekKeys seekKeys;
  for (std::uint32_t i = 1; i <= 100000; ++i) {
    const std::string k = SeekKey(i);
    seekKeys.width = k.size();
    seekKeys.all += k;
  }

  std::size_t recLen = 1;
  for (const xb::FieldDef& f : kFields) recLen += static_cast<std::size_t>(f.len);
  // The append and two of its baselines - one write per record of its size
  // to a new file beside the table, and the making of the values without
  // the engine - are timed in turns over slices of the records, so that the
  // load of a shared machine weighs on the three alike.
  double appendS = 0, writeS = 0, makeS = 0;
  {
    xb::WorkArea wa(Env());
    wa.Open(dbf, {.exclusive = true});
    const int fLief = wa.F("LIEFERANT"), fNr = wa.F("MATNR"), fSuch = wa.F("SUCH"), fText = wa.F("KURZTEXT"),
              fEk = wa.F("MATEK"), fEu = wa.F("EUMATEK"), fDat = wa.F("AENDERDAT"), fLager = wa.F("INLAGER");
    const std::int32_t today = wa.Evaluate("DATE()").date;
    const std::string w2 = dir.path() + "/w2.bin";
    const int fd = open(w2.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
      std::perror("open");
      return 1;
    }
    const std::vector<char> blank(recLen, ' ');
    Values v;
    constexpr std::uint32_t kSlice = 50000;
    for (std::uint32_t from = 1; from <= n; from += std::min(kSlice, n - from + 1)) {
      const std::uint32_t to = from + std::min(kSlice, n - from + 1) - 1;
      auto t = Clock::now();
      for (std::uint32_t i = from; i <= to; ++i) {
        MakeValues(i, v);
        wa.Append();
        wa.SetString(fLief, View(v.lief, sizeof v.lief));
        wa.SetString(fNr, View(v.matnr, sizeof v.matnr));
        wa.SetString(fSuch, View(v.such, sizeof v.such));
        wa.SetString(fText, View(v.kurz, sizeof v.kurz));
        wa.SetNumber(fEk, i / 100.0);
        wa.SetNumber(fEu, i / 195.583);
        wa.SetDate(fDat, today - static_cast<std::int32_t>(i % 3000));
        wa.SetLogical(fLager, i % 2 == 0);
        wa.Post();
      }
      appendS += Since(t);
      t = Clock::now();
      for (std::uint32_t i = from; i <= to; ++i)
        if (write(fd, blank.data(), recLen) != static_cast<ssize_t>(recLen)) std::perror("write");
      writeS += Since(t);
      t = Clock::now();
      for (std::uint32_t i = from; i <= to; ++i) {
        MakeValues(i, v);
        asm volatile("" : : "r"(&v) : "memory");  // the values count as used
      }
      makeS += Since(t);
    }
    close(fd);
    std::filesystem::remove(w2);
    add("append (exclusive)", appendS);

    // The four tags of one index from one pass over the table, sorted in
    // parallel (the file is the one four CreateTag calls would write).
    const auto t1 = Clock::now();
    wa.CreateTags(std::vector<xb::TagDef>(std::begin(kTags), std::end(kTags)));
    add("build four tags", Since(t1));
  }

  const int fText = 4;
  for (const bool exclusive : {true, false}) {
    xb::WorkArea wa(Env());
    wa.Open(dbf, {.exclusive = exclusive});
    wa.SetOrder(wa.OrderByName("SMAT"));
    const char* names[2][4] = {
        {"exclusive: skip SMAT", "exclusive: skip SMAT reading KURZTEXT", "exclusive: 100,000 seeks SMAT",
         "exclusive: 100,000 seeks reading KURZTEXT"},
        {"shared: skip SMAT", "shared: skip SMAT reading KURZTEXT", "shared: 100,000 seeks SMAT",
         "shared: 100,000 seeks reading KURZTEXT"}};
    const auto& nm = names[exclusive ? 0 : 1];
    auto t = Clock::now();
    const std::uint64_t visited = SkipPhase(wa, -1);
    add(nm[0], Since(t));
    if (visited != n) std::printf("  !! skip visited %llu records\n", static_cast<unsigned long long>(visited));
    t = Clock::now();
    g_sink = g_sink + SkipPhase(wa, fText);
    add(nm[1], Since(t));
    t = Clock::now();
    g_sink = g_sink + SeekPhase(wa, seekKeys, -1);
    add(nm[2], Since(t));
    t = Clock::now();
    g_sink = g_sink + SeekPhase(wa, seekKeys, fText);
    add(nm[3], Since(t));
    if (exclusive) {
      wa.SetOrder(0);
      t = Clock::now();
      const std::uint32_t hits = wa.SetQuery("\"ROHR 1\" $ UPPER(KURZTEXT)");
      add("scan UPPER(KURZTEXT) contains \"ROHR 1\"", Since(t));
      std::printf("  (scan hits: %u)\n", hits);
    }
  }
  const long peak = PeakMb();
  std::printf("  %-44s %10ld MB\n", "peak memory of the engine's phases", peak);

  // Baselines.
  const std::uint64_t bytes = std::filesystem::file_size(dbf);
  // Taken in turns with the append (above).
  add("baseline: making the appended values", makeS);
  add("baseline: table bytes in 1 MiB writes", WriteBaseline(dir.path() + "/w1.bin", bytes, 1 << 20));
  add("baseline: one write per record", writeS);
  ReadBaseline(dbf);  // make it cache hot
  add("baseline: read table file (cache hot)", ReadBaseline(dbf));
  double largest = 0;
  {
    xb::WorkArea wa(Env());
    wa.Open(dbf);
    for (int o = 1; o <= 4; ++o) {
      static const char* sortNames[] = {"baseline: std::sort SMAT keys", "baseline: std::sort SSUCH keys",
                                        "baseline: std::sort SKURZ keys", "baseline: std::sort SAENDER keys"};
      largest = std::max(largest, add(sortNames[o - 1], SortBaseline(wa, o, n)));
    }
  }

  auto ratio = [](const char* what, double a, double b, double target) {
    const double r = b > 0 ? a / b : 0;
    if (target <= 0)
      std::printf("  %-58s %8.2fx\n", what, r);
    else
      std::printf("  %-58s %8.2fx  (target %.1fx)%s\n", what, r, target, r <= target ? "" : "  MISSED");
  };
  std::printf("ratios (%u records):\n", n);
  ratio("excl. skip reading / skip", row("exclusive: skip SMAT reading KURZTEXT"), row("exclusive: skip SMAT"), 3);
  ratio("excl. seeks reading / seeks", row("exclusive: 100,000 seeks reading KURZTEXT"),
        row("exclusive: 100,000 seeks SMAT"), 2);
  ratio("shared skip reading / skip", row("shared: skip SMAT reading KURZTEXT"), row("shared: skip SMAT"), 3);
  ratio("shared seeks reading / seeks", row("shared: 100,000 seeks reading KURZTEXT"),
        row("shared: 100,000 seeks SMAT"), 2);
  ratio("shared skip / exclusive skip", row("shared: skip SMAT"), row("exclusive: skip SMAT"), 5);
  ratio("shared skip reading / exclusive", row("shared: skip SMAT reading KURZTEXT"),
        row("exclusive: skip SMAT reading KURZTEXT"), 5);
  ratio("shared seeks / exclusive seeks", row("shared: 100,000 seeks SMAT"), row("exclusive: 100,000 seeks SMAT"), 5);
  ratio("shared seeks reading / exclusive", row("shared: 100,000 seeks reading KURZTEXT"),
        row("exclusive: 100,000 seeks reading KURZTEXT"), 5);
  ratio("four tags / std::sort of the largest tag's keys", row("build four tags"), largest, 1.5);
  ratio("scan / reading the table file", row("scan UPPER(KURZTEXT) contains \"ROHR 1\""),
        row("baseline: read table file (cache hot)"), 3);
  ratio("append / one write per record", row("append (exclusive)"), row("baseline: one write per record"), 1.5);
  ratio("append without making the values / one write per record",
        row("append (exclusive)") - row("baseline: making the appended values"),
        row("baseline: one write per record"), 1.5);
  ratio("append / 1 MiB writes", row("append (exclusive)"), row("baseline: table bytes in 1 MiB writes"), 0);
  std::printf("  peak memory %ld MB (target under 64 MB)\n", peak);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t n = 100000;
  if (argc > 1) n = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  if (n == 0) {
    std::fprintf(stderr, "usage: %s [records]\n", argv[0]);
    return 2;
  }
  try {
    return Run(n);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_xbase_workload: %s\n", e.what());
    return 1;
  }
}

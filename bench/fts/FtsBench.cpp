// The full-text index against SQLite FTS5 with the trigram tokenizer, on
// 1,000,000 short texts like the KURZTEXT of MATERIAL (80 characters: German
// craft words, sizes, article numbers), both normalised as the program
// stores them. Each benchmark times both in the same run and reports
//   kelvo_s, fts5_s     seconds of one run of each
//   fts5_per_kelvo      fts5_s / kelvo_s (above 1: ours is faster)
// The benchmark's own time is ours (manual time).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fts/Fts16.h"
#include "platform/charset/Charset.h"
#include "platform/fts/Fts.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kTexts = 1000000;

// The state moves on by a fixed step and each output depends on it alone, so a given seed always
// yields the same sequence.
struct Rng {
  std::uint64_t s;
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Returns 0 to n - 1; n must not be 0, because the remainder would be undefined.
  std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
};

// These tables are UTF-8 and MakeText converts the finished text. Entries may be added freely,
// since the picks use std::size, but any change shifts the generated texts and therefore the hit
// counts.
const char* const kNouns[] = {
    "Schraube", "Sechskantschraube", "Zylinderschraube", "Mutter", "Unterlegscheibe", "Dübel", "Nagel",
    "Holzschraube", "Kupferrohr", "Stahlrohr", "Rohrbogen", "Muffe", "Flansch", "Kugelhahn", "Absperrventil",
    "Winkel", "Kabel NYM-J", "Abzweigdose", "Steckdose", "Schalter", "Leuchte", "Fliese", "Silikon",
    "Dichtung", "Gipskartonplatte", "Dämmplatte", "Dachlatte", "Kantholz", "Spanplatte", "Türdrücker",
    "Scharnier", "Zement", "Estrich", "Fliesenkleber", "Putz", "Farbe", "Lack", "Grundierung", "Heizkörper",
    "Thermostatkopf", "Waschtisch", "Armatur", "Spülkasten", "Rohrschelle", "Übergangsstück", "Reduzierstück"};
const char* const kQualities[] = {"verzinkt", "Edelstahl A2", "Edelstahl A4", "Messing", "Kupfer", "blank",
                                  "feuerverzinkt", "weiß", "grau", "anthrazit", "schwarz", "lackiert",
                                  "geschliffen", "imprägniert", "frostsicher", "säurefest", "für Außen",
                                  "für Innen", "schallgedämmt", "DIN 933", "DIN 934", "DIN 125", "DVGW"};
const char* const kUnits[] = {"mm", "m", "kg", "l", "Stück", "Rolle", "Sack", "qm"};

// Builds noun, quality, a size in one of four forms, sometimes a second quality, and an article
// number, all drawn from r. Every call advances r, so a text depends on how many were made before
// it.
std::string MakeText(Rng& r) {
  std::string t = kNouns[r.Pick(std::size(kNouns))];
  t += ' ';
  t += kQualities[r.Pick(std::size(kQualities))];
  switch (r.Pick(4)) {
    // Thread M3 to M22, length 10 to 200 in steps of 10: picks of 5 and 7 give " M8x80".
    case 0: t += " M" + std::to_string(3 + r.Pick(20)) + "x" + std::to_string(10 * (1 + r.Pick(20))); break;
    case 1: t += " DN " + std::to_string(10 + 5 * r.Pick(40)); break;
    case 2: t += " " + std::to_string(1 + r.Pick(5)) + "x" + std::to_string(1 + r.Pick(6)) + ",5 mm²"; break;
    default: t += " " + std::to_string(1 + r.Pick(500)) + " " + kUnits[r.Pick(std::size(kUnits))]; break;
  }
  // About half the texts get a second quality, which may repeat the first.
  if (r.Pick(2)) {
    t += ' ';
    t += kQualities[r.Pick(std::size(kQualities))];
  }
  t += " Art.-Nr. " + std::to_string(10000 + r.Pick(90000)) + "-" + std::to_string(100 + r.Pick(900));
  // Converted before the cut, so that 80 counts ANSI bytes; cutting the UTF-8 form could split an
  // umlaut in the middle.
  t = charset::Utf8ToAnsi(t);
  if (t.size() > 80) t.resize(80);
  return t;
}

// The normalised texts, as both indexes receive them (UTF-8 for SQLite).
const std::vector<std::string>& Texts() {
  // Made once, on the first call, and shared by both builders. They read it in the same order, so
  // both indexes hold identical content.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> v;
    v.reserve(kTexts);
    Rng r{20240601};
    for (int i = 0; i < kTexts; ++i) v.push_back(kelvo::FtsNormalizeAnsi(MakeText(r)).Ansi());
    return v;
  }();
  return texts;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  // The message is copied before sqlite3_free releases it; err can still be null, hence the
  // fallback text.
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string msg = err ? err : "sqlite";
    sqlite3_free(err);
    throw std::runtime_error(msg);
  }
}

void BuildKelvo(const std::string& path) {
  fts::Status st;
  auto ix = fts::Index::Create(path, &st);
  if (!ix) throw std::runtime_error(fts::StatusText(st));
  for (const std::string& t : Texts()) ix->Add(t);
  if (!ix->Close()) throw std::runtime_error("close");
}

void BuildFts5(const std::string& path) {
  // A file left from an earlier build would already contain table m and make the CREATE fail; a
  // missing file is no error here.
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  // Trigrams let a term match inside a longer word, as "schraube" does in "Holzschraube". Case
  // folding is left off because texts and queries arrive already normalised.
  Exec(db, "CREATE VIRTUAL TABLE m USING fts5(t, tokenize = 'trigram case_sensitive 1')");
  // One transaction around all inserts; otherwise SQLite would commit every row separately and the
  // build time would mostly measure commits.
  Exec(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO m(rowid, t) VALUES (?, ?)", -1, &ins, nullptr);
  std::int64_t rowid = 0;
  for (const std::string& t : Texts()) {
    const std::string u = charset::AnsiToUtf8(t);
    sqlite3_bind_int64(ins, 1, ++rowid);
    // SQLITE_TRANSIENT makes SQLite take its own copy, as u is gone at the end of each round.
    sqlite3_bind_text(ins, 2, u.data(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    sqlite3_step(ins);
    // The statement must be reset before new values can be bound for the next row.
    sqlite3_reset(ins);
  }
  // Finalized before the close, since sqlite3_close refuses a connection that still has open
  // statements.
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

void BM_Build(benchmark::State& state) {
  // Generates the texts before the clock starts, so that their cost does not land on the first
  // index built.
  Texts();
  const testsupport::TempDir tmp("benchfts");
  const std::string& dir = tmp.path();
  double kelvo = 0, fts5 = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    BuildKelvo(dir + "/MATERIAL.TS1");
    const double k = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    BuildFts5(dir + "/MATERIAL.fts5");
    const double f = Seconds(t0);
    state.SetIterationTime(k);
    kelvo += k;
    fts5 += f;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["kelvo_s"] = kelvo / n;
  state.counters["fts5_s"] = fts5 / n;
  state.counters["fts5_per_kelvo"] = fts5 / kelvo;
  // The sizes are read after both builders have closed their files and while tmp still keeps the
  // directory.
  state.counters["kelvo_MB"] = static_cast<double>(std::filesystem::file_size(dir + "/MATERIAL.TS1")) / 1e6;
  state.counters["fts5_MB"] = static_cast<double>(std::filesystem::file_size(dir + "/MATERIAL.fts5")) / 1e6;
}
BENCHMARK(BM_Build)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both indexes built once for the queries.
struct Built {
  testsupport::TempDir tmp{"benchfts"};
  std::string dir = tmp.path();
  Built() {
    BuildKelvo(dir + "/MATERIAL.TS1");
    BuildFts5(dir + "/MATERIAL.fts5");
  }
};

// Built on the first call and shared by all the query benchmarks; the directory lives until the
// program ends.
Built& Indexes() {
  static Built built;
  return built;
}

// Each search opens the index, runs the query, takes every hit and closes,
// as the forms do.
std::int64_t QueryKelvo(const std::string& path, const std::string& query) {
  fts::Status st;
  auto ix = fts::Index::Open(path, fts::Mode::Search, &st);
  if (!ix) throw std::runtime_error(fts::StatusText(st));
  ix->SetQuery(query);
  std::int64_t hits = 0;
  while (ix->NextRec() > 0) ++hits;
  return hits;
}

std::int64_t QueryFts5(const std::string& path, const std::string& query) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw std::runtime_error("sqlite3_open");
  // Each term as a quoted phrase; blank-separated phrases must all occur.
  std::string match;
  std::size_t i = 0;
  while (i < query.size()) {
    // For the last term find returns npos, which min turns into the query's length. With "ab cd"
    // the terms are 0-2 and 3-5, then i becomes 6 and the loop ends. Doubled blanks give j == i
    // and add nothing.
    const std::size_t j = std::min(query.find(' ', i), query.size());
    // "ab cd" becomes "ab" "cd", each in its own quotes, so that characters such as a hyphen or
    // comma are not read as FTS5 query syntax. A term must not contain a quote itself.
    if (j > i) match += (match.empty() ? "\"" : " \"") + charset::AnsiToUtf8(query.substr(i, j - i)) + "\"";
    i = j + 1;
  }
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM m WHERE m MATCH ?", -1, &q, nullptr);
  sqlite3_bind_text(q, 1, match.data(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
  std::int64_t hits = 0;
  while (sqlite3_step(q) == SQLITE_ROW) ++hits;
  sqlite3_finalize(q);
  sqlite3_close(db);
  return hits;
}

void Query(benchmark::State& state, const char* utf8) {
  // The query goes through normalisation like the stored texts; without it the case-sensitive
  // trigrams would not match.
  const std::string query = kelvo::FtsNormalize(utf8).Ansi();
  // Fetched before the loop, so building the indexes stays out of the measured times.
  Built& b = Indexes();
  double kelvo = 0, fts5 = 0;
  std::int64_t hk = 0, hf = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    hk = QueryKelvo(b.dir + "/MATERIAL.TS1", query);
    const double k = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    hf = QueryFts5(b.dir + "/MATERIAL.fts5", query);
    const double f = Seconds(t0);
    state.SetIterationTime(k);
    kelvo += k;
    fts5 += f;
  }
  // Compares only the number of hits of the last round, not which records were found.
  if (hk != hf) state.SkipWithError("the two indexes disagree on the hits");
  const auto n = static_cast<double>(state.iterations());
  state.counters["hits"] = static_cast<double>(hk);
  state.counters["kelvo_ms"] = kelvo / n * 1e3;
  state.counters["fts5_ms"] = fts5 / n * 1e3;
  state.counters["fts5_per_kelvo"] = fts5 / kelvo;
}

void BM_QueryTwoWords(benchmark::State& state) { Query(state, "schraube verzinkt"); }
void BM_QueryWordAndNumber(benchmark::State& state) { Query(state, "kupferrohr 15"); }
void BM_QueryRareParts(benchmark::State& state) { Query(state, "flansch säurefest"); }
// A given five-digit number starts an article number in about 1 of 90,000 texts, and one noun in
// 46 is "Dübel", so few hits or none are to be expected; zero on both sides counts as agreement.
void BM_QueryArticleNumber(benchmark::State& state) { Query(state, "dübel 12345"); }
BENCHMARK(BM_QueryTwoWords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_QueryWordAndNumber)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_QueryRareParts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_QueryArticleNumber)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// The table file alone: appends and sequential reads of 1,000,000 records
// (the size of the benchmarked tables), in shared and exclusive use.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/xbase/Dbf.h"
#include "tests/support/TempDir.h"

namespace {

// Shared by the writing and the reading side: Read asks for records 1 to kRecords, so ReadTable
// must have appended exactly that many.
constexpr std::uint32_t kRecords = 1000000;

// After the flag byte at offset 0, NR takes bytes 1 to 10 and NAME starts at byte 11. Fill relies
// on these offsets, so a change to the first two fields must be carried over there.
std::vector<xb::FieldDef> Fields() {
  return {{"NR", 'C', 10, 0, 0},     {"NAME", 'C', 40, 0, 0}, {"ORT", 'C', 30, 0, 0},
          {"BETRAG", 'N', 11, 2, 0}, {"DATUM", 'D', 8, 0, 0}, {"OK", 'L', 1, 0, 0}};
}

std::string TempPath(const char* name) {
  // Built on the first call and shared by all tables of this run.
  static const testsupport::TempDir dir("xbdbf-bench");  // removed at exit
  return dir / name;
}

void Fill(char* rec, int len, std::uint32_t i) {
  // For i = 42 this writes a blank flag and "0000000042" to bytes 0 to 10, and the terminating NUL
  // to byte 11. The next line replaces that NUL with the first character of NAME, so no zero byte
  // stays in the record.
  std::snprintf(rec, static_cast<size_t>(len), " %010u", i);
  rec[11] = 'N';
}

void Append(benchmark::State& state, bool exclusive) {
  const std::string path = TempPath(exclusive ? "AE.DBF" : "AS.DBF");
  for (auto _ : state) {
    // Creating and closing the table lie inside the timed loop and count towards the append
    // figure.
    auto t = xb::Dbf::Create(path, Fields(), {.exclusive = exclusive});
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    // Once is enough: Fill touches only the first 12 bytes, so the other fields stay blank for
    // each record.
    t->BlankRecord(rec.data());
    for (std::uint32_t i = 1; i <= kRecords; ++i) {
      Fill(rec.data(), t->recordLength(), i);
      rec[0] = ' ';
      benchmark::DoNotOptimize(t->Append(rec.data()));
    }
    t->Close();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}

void BM_AppendExclusive(benchmark::State& s) { Append(s, true); }
void BM_AppendShared(benchmark::State& s) { Append(s, false); }

const std::string& ReadTable() {
  // The table is built once, on the first call, and its handle ends with the lambda, before Read
  // opens the file. Its records are all blank, since only their number and size matter for
  // reading.
  static std::string path = [] {
    std::string p = TempPath("R.DBF");
    auto t = xb::Dbf::Create(p, Fields(), {.exclusive = true});
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    t->BlankRecord(rec.data());
    for (std::uint32_t i = 1; i <= kRecords; ++i) t->Append(rec.data());
    return p;
  }();
  return path;
}

void Read(benchmark::State& state, bool exclusive, bool buffered) {
  // Building and opening the table happen before the loop and are not timed.
  auto t = xb::Dbf::Open(ReadTable(), {.exclusive = exclusive, .readOnly = true});
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  for (auto _ : state) {
    for (std::uint32_t r = 1; r <= kRecords; ++r) {
      if (buffered)
        t->ReadRecordBuffered(r, rec.data());
      else
        t->ReadRecord(r, rec.data());
      benchmark::DoNotOptimize(rec[0]);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}

void BM_ReadSequentialBuffered(benchmark::State& s) { Read(s, false, true); }
void BM_ReadSequentialShared(benchmark::State& s) { Read(s, false, false); }
void BM_ReadSequentialExclusive(benchmark::State& s) { Read(s, true, false); }

// One iteration already appends 1,000,000 records, so the count is fixed at one. Benchmarks
// registered without Iterations leave the count to the library.
BENCHMARK(BM_AppendExclusive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendShared)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadSequentialBuffered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSequentialShared)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadSequentialExclusive)->Unit(benchmark::kMillisecond);

}  // namespace

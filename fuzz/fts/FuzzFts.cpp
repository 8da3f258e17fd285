// Any bytes as a full-text index file: opening, searching and reading every
// entry must either work or report an error. When a writer accepts the file,
// what it writes must be there for the next reader.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/fts/Fts.h"
#include "tests/support/TempDir.h"

namespace {

const std::string& Path() {
  static const testsupport::TempDir dir("fuzz_fts");  // removed at exit
  static const std::string path = dir / "X.TS1";
  return path;
}

fts::Options Quick() {
  fts::Options o;
  o.sync = false;
  o.lockTimeoutMs = 0;
  return o;
}

void ReadAll(fts::Index& ix) {
  for (const char* q : {"AB", "ABC", "SCHRAUBE n8n", "A B C"}) {
    const std::int64_t n = ix.SetQuery(q);
    std::int64_t seen = 0;
    for (std::uint32_t r, last = 0; (r = ix.NextRec()) > 0; last = r) {
      if (r <= last || r > ix.NumRecs()) abort();
      ++seen;
    }
    if (n >= 0 && seen != n) abort();
  }
  const std::uint32_t count = ix.NumRecs();
  for (std::uint32_t n = 1; n <= count && n <= 4096; ++n) (void)ix.Text(n);
  if (ix.LiveCount() > count) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fts::Status st;
  if (auto ix = fts::Index::Open(Path(), fts::Mode::Search, &st, Quick())) ReadAll(*ix);

  auto ix = fts::Index::Open(Path(), fts::Mode::Update, &st, Quick());
  if (!ix) return 0;
  ReadAll(*ix);
  const std::uint32_t before = ix->NumRecs();
  const std::uint32_t added = ix->Add("NEU");
  const bool replaced = before >= 1 && ix->Replace("ERSETZT", 1);
  const bool deleted = before >= 2 && ix->Delete(2);
  const bool closed = ix->Close();
  ix.reset();
  if (!closed || added == 0) return 0;  // a damaged entry met on the way
  auto again = fts::Index::Open(Path(), fts::Mode::Search, &st, Quick());
  if (!again) abort();  // the writer left a file no reader opens
  if (again->NumRecs() != before + 1 || again->Text(added) != "NEU") abort();
  if (replaced && again->Text(1) != "ERSETZT") abort();
  if (deleted && again->Text(2)) abort();
  ReadAll(*again);
  return 0;
}

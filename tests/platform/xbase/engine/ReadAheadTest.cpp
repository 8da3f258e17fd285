// A walk through an index order on an exclusive table that reads every
// record it comes to gets the records ahead read together; what it reads is
// exactly what a walk reading each record from the file reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/xbase/base/FileIO.h"
#include "tests/platform/xbase/engine/EngineTestUtil.h"
#include "tests/support/TempFiles.h"

namespace {

using xbtest::TempDir;
using xbtest::Trim;

// Counts the reads of table files.
struct TableReads : xb::ForwardingFileSystem {
  TableReads() : ForwardingFileSystem(xb::FileSystem::Default()) {}
  std::uint64_t reads = 0;
  struct F : xb::ForwardingFile {
    F(std::unique_ptr<xb::File> f, TableReads& fs) : ForwardingFile(std::move(f)), fs(fs) {}
    TableReads& fs;
    std::size_t ReadAt(std::uint64_t o, void* b, std::size_t n) override {
      ++fs.reads;
      return ForwardingFile::ReadAt(o, b, n);
    }
  };
  std::unique_ptr<xb::File> Open(const std::string& p, xb::OpenAccess a) override {
    auto f = target().Open(p, a);
    if (p.size() < 4 || p.substr(p.size() - 4) != ".DBF") return f;
    return std::make_unique<F>(std::move(f), *this);
  }
};

constexpr int kRecords = 4000;

struct Step {
  std::uint32_t recno;
  std::string text;
  bool deleted;
  bool operator==(const Step&) const = default;
};
void PrintTo(const Step& s, std::ostream* os) { *os << s.recno << " \"" << s.text << "\"" << (s.deleted ? " *" : ""); }

struct WalkCase {
  const char* name;
  bool deletedHidden;
  const char* query;
  int dir;
  bool change;  // changes every 50th record on the way and reads it again
  std::size_t memory = 0;  // for records read ahead (0: the default)
};

std::vector<Step> Walk(xb::WorkArea& wa, const WalkCase& c, const std::function<void()>& halfway = {}) {
  wa.SetOrder(wa.OrderByName("QSUCH"));
  if (*c.query != '\0') wa.SetQuery(c.query);
  std::vector<Step> out;
  const int text = wa.F("KURZTEXT");
  for (c.dir > 0 ? wa.GoTop() : wa.GoBottom(); !wa.Eof() && !wa.Bof(); wa.Skip(c.dir)) {
    if (c.change && wa.RecNo() % 50 == 0) {
      wa.Edit();
      wa.SetString(text, "geaendert " + std::to_string(wa.RecNo()));
      wa.Post();
      wa.Skip(0);  // the record read again
    }
    out.push_back({wa.RecNo(), Trim(wa.GetString(text)), wa.Deleted()});
    if (out.size() == kRecords / 2 && halfway) halfway();
  }
  return out;
}

TEST(EngineReadAhead, AWalkInIndexOrderReadsFewTimesAndSeesWhatTheFileHolds) {
  TempDir dir;
  const std::string path = dir.File("MAT.DBF");
  xbtest::CreateMaterial(path);
  {
    xb::WorkArea wa(xbtest::SuiteEnv());
    xb::OpenOptions o;
    o.exclusive = true;
    wa.Open(path, o);
    char such[16];
    for (int i = 1; i <= kRecords; ++i) {
      std::snprintf(such, sizeof such, "W%05d", (i * 7919) % 4001);  // order far from the natural one
      const std::uint32_t r = xbtest::AddMaterial(wa, "001", std::to_string(i), such, i % 100);
      if (i % 13 == 0) {
        wa.GoTo(r);
        wa.Delete();
      }
    }
  }
  const WalkCase cases[] = {
      {"forwards", false, "", +1, false},
      {"deleted hidden", true, "", +1, false},
      {"under a query", false, "MATEK < 30", +1, false},
      {"backwards", false, "", -1, false},
      {"changing on the way", true, "", +1, true},
      // Memory for a few dozen records: the walk goes through a temporary file.
      {"through a temporary file", false, "", +1, false, 8192},
      {"through a temporary file, backwards", true, "", -1, false, 8192},
      {"through a temporary file, under a query", false, "MATEK < 30", +1, false, 8192},
      {"through a temporary file, changing on the way", true, "", +1, true, 8192},
  };
  TempDir tmp;
  testsupport::ScopedTmpDir tmpdir(tmp.path());
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = xbtest::SuiteEnv();
    env->SetDeletedHidden(c.deletedHidden);
    std::vector<Step> expected;
    {
      // Shared use reads every record from the file.
      xb::WorkArea ref(env);
      ref.Open(path);
      WalkCase plain = c;
      plain.change = false;
      expected = Walk(ref, plain);
    }
    ASSERT_GT(expected.size(), static_cast<std::size_t>(kRecords / 4));
    if (c.change)
      for (Step& s : expected)
        if (s.recno % 50 == 0) s.text = "geaendert " + std::to_string(s.recno);
    TableReads fs;
    xb::WorkArea wa(env);
    xb::OpenOptions o;
    o.exclusive = true;
    o.fs = &fs;
    o.readAheadBytes = c.memory;
    wa.Open(path, o);
    fs.reads = 0;
    int spilling = -1;
    const std::vector<Step> got = Walk(wa, c, [&] { spilling = testsupport::OpenFilesIn(tmp.path()); });
    EXPECT_EQ(got, expected);
    EXPECT_LT(fs.reads, static_cast<std::uint64_t>(kRecords / 8)) << "records read one by one";
    if (expected.size() >= kRecords / 2) EXPECT_EQ(spilling, c.memory != 0 ? 1 : 0);
    EXPECT_EQ(testsupport::OpenFilesIn(tmp.path()), 0) << "the walk is over";
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }
}

}  // namespace

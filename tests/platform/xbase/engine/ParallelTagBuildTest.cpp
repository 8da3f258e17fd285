// Tags built together (one pass over the records, keys sorted on several
// threads) give the same file, byte for byte, as a build on one thread, and
// the same tags as building them one at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "platform/xbase/Engine.h"
#include "platform/xbase/index/Nsx.h"
#include "tests/platform/xbase/engine/EngineTestUtil.h"

namespace {

using xbtest::TempDir;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Restores the process-wide thread count at the end of a test.
struct BuildThreads {
  explicit BuildThreads(int n) { xb::NsxIndex::SetBuildThreads(n); }
  ~BuildThreads() { xb::NsxIndex::SetBuildThreads(0); }
};

// Conditions, unique and descending tags, typed keys.
std::vector<xb::TagDef> Tags() {
  std::vector<xb::TagDef> t = xbtest::MaterialTags();
  t.push_back({"DSUCH", "UPPER(SUCH)", ".not.deleted()", false, true});
  t.push_back({"DUNI", "UPPER(LIEFERANT)", "", true, true});
  t.push_back({"QTEXT", "UPPER(LEFT(KURZTEXT,40))", ".not.deleted()", false, false});
  return t;
}

// Many duplicate keys (unique tags drop them), deleted records (conditions
// drop them), enough records for trees of several levels.
void Fill(const std::string& path, int n) {
  xb::CreateTable(path, xbtest::MaterialFields());
  xb::WorkArea wa(xbtest::SuiteEnv());
  xb::OpenOptions o;
  o.exclusive = true;
  wa.Open(path, o);
  char buf[64];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(buf, sizeof buf, "%03d", i % 37);
    const std::string lief = buf;
    std::snprintf(buf, sizeof buf, "%09d", (i * 7919) % 5003);
    const std::string nr = buf;
    std::snprintf(buf, sizeof buf, "Wort%05d", (i * 31) % 997);
    const std::uint32_t r = xbtest::AddMaterial(wa, lief, nr, buf, (i % 500) / 10.0, i % 3 == 0);
    wa.Edit();
    wa.SetDate(wa.F("DATUM"), 2451545 + i % 1200);
    wa.Post();
    if (i % 11 == 0) {
      wa.GoTo(r);
      wa.Delete();
    }
  }
}

// Builds TAGS into the table's index (deleting the old one first) on
// THREADS threads and returns the index file's bytes.
std::string BuildAll(const std::string& dbf, const std::vector<xb::TagDef>& tags, int threads) {
  const std::string nsx = dbf.substr(0, dbf.size() - 4) + ".NSX";
  std::filesystem::remove(nsx);
  BuildThreads th(threads);
  xb::WorkArea wa(xbtest::SuiteEnv());
  xb::OpenOptions o;
  o.exclusive = true;
  wa.Open(dbf, o);
  const std::vector<int> orders = wa.CreateTags(tags);
  EXPECT_EQ(orders.size(), tags.size());
  for (std::size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(orders[i], static_cast<int>(i) + 1);
  EXPECT_TRUE(xbtest::Verifies(wa));
  wa.Close();
  return Bytes(nsx);
}

std::vector<std::uint32_t> InOrder(xb::WorkArea& wa, int order) {
  wa.SetOrder(order);
  std::vector<std::uint32_t> out;
  for (wa.GoTop(); !wa.Eof(); wa.Skip(1)) out.push_back(wa.RecNo());
  return out;
}

TEST(ParallelTagBuild, FileIsTheSameByteForByteOnOneThreadOrMany) {
  TempDir dir;
  const std::string dbf = dir.File("MAT.DBF");
  Fill(dbf, 6000);
  const std::string one = BuildAll(dbf, Tags(), 1);
  ASSERT_GT(one.size(), 100u * 1024u);
  for (int threads : {2, 4, 9}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(BuildAll(dbf, Tags(), threads) == one);
  }

  // The same tags as building them one at a time.
  xb::WorkArea built(xbtest::SuiteEnv());
  built.Open(dbf);
  std::vector<std::vector<std::uint32_t>> together;
  for (int i = 1; i <= built.OrderCount(); ++i) together.push_back(InOrder(built, i));
  built.Close();
  std::filesystem::remove(dir.File("MAT.NSX"));
  xb::WorkArea single(xbtest::SuiteEnv());
  xb::OpenOptions o;
  o.exclusive = true;
  single.Open(dbf, o);
  for (const xb::TagDef& t : Tags()) single.CreateTag(t);
  ASSERT_EQ(single.OrderCount(), static_cast<int>(together.size()));
  for (int i = 1; i <= single.OrderCount(); ++i) {
    SCOPED_TRACE(single.OrderName(i));
    EXPECT_EQ(InOrder(single, i), together[static_cast<std::size_t>(i) - 1]);
  }
}

// The same over tables at the edges: no record, one record, conditions no
// record meets, keys all alike.
TEST(ParallelTagBuild, SmallAndOddTablesGiveTheSameFileOnOneThreadOrMany) {
  struct Case {
    const char* what;
    int records;
    std::vector<xb::TagDef> tags;
  };
  std::vector<xb::TagDef> odd = Tags();
  odd.push_back({"NIE", "UPPER(SUCH)", "LIEFERANT = 'ZZZ'", false, false});
  odd.push_back({"GLEICH", "UPPER(KZ)+'X'", "", false, false});
  odd.push_back({"GLEICHU", "UPPER(KZ)+'X'", ".not.deleted()", true, true});
  const std::vector<Case> cases = {
      {"no record", 0, odd}, {"one record", 1, odd}, {"below the parallel key collection", 300, odd}, {"many", 2500, odd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string dbf = dir.File("MAT.DBF");
    Fill(dbf, c.records);
    const std::string one = BuildAll(dbf, c.tags, 1);
    ASSERT_FALSE(one.empty());
    for (int threads : {3, 8}) {
      SCOPED_TRACE(threads);
      EXPECT_TRUE(BuildAll(dbf, c.tags, threads) == one);
    }
  }
}

TEST(ParallelTagBuild, PackRebuildsTheSameFileOnOneThreadOrMany) {
  TempDir dir;
  const std::string dbf = dir.File("MAT.DBF");
  Fill(dbf, 3000);
  BuildAll(dbf, Tags(), 1);
  std::string packed[2];
  for (int k = 0; k < 2; ++k) {
    const std::string copy = dir.File("P" + std::to_string(k) + ".DBF");
    for (const char* ext : {".DBF", ".SMT", ".NSX"}) {
      const std::string from = dir.File(std::string("MAT") + ext);
      if (std::filesystem::exists(from))
        std::filesystem::copy_file(from, dir.File("P" + std::to_string(k) + ext));
    }
    BuildThreads th(k == 0 ? 1 : 4);
    xb::WorkArea wa(xbtest::SuiteEnv());
    xb::OpenOptions o;
    o.exclusive = true;
    wa.Open(copy, o);
    wa.Pack();
    EXPECT_TRUE(xbtest::Verifies(wa));
    EXPECT_EQ(wa.OrderCount(), static_cast<int>(Tags().size()));
    wa.Close();
    packed[k] = Bytes(dir.File("P" + std::to_string(k) + ".NSX"));
  }
  EXPECT_FALSE(packed[0].empty());
  EXPECT_TRUE(packed[0] == packed[1]);
}

// The progress of a build on several threads comes on the calling thread,
// rising, as on one thread; a progress call that throws ends the build with
// its exception at the same point.
TEST(ParallelTagBuild, ProgressComesOnTheCallingThreadAndMayStopTheBuild) {
  TempDir dir;
  const std::string dbf = dir.File("MAT.DBF");
  Fill(dbf, 3000);
  struct Stop {
    int at;
  };
  std::vector<int> seen[2];
  for (int k = 0; k < 2; ++k) {
    BuildThreads th(k == 0 ? 1 : 4);
    xb::WorkArea wa(xbtest::SuiteEnv());
    xb::OpenOptions o;
    o.exclusive = true;
    wa.Open(dbf, o);
    const std::thread::id caller = std::this_thread::get_id();
    wa.CreateTags(Tags(), [&](int percent) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      seen[k].push_back(percent);
    });
    EXPECT_TRUE(xbtest::Verifies(wa));
    std::filesystem::remove(dir.File("MAT.NSX"));
    try {
      wa.CreateTags(Tags(), [&](int percent) {
        if (percent >= 30) throw Stop{percent};
      });
      ADD_FAILURE() << "not stopped";
    } catch (const Stop& s) {
      EXPECT_EQ(s.at, 30);
    }
  }
  EXPECT_EQ(seen[0], seen[1]);
  ASSERT_FALSE(seen[1].empty());
  EXPECT_TRUE(std::is_sorted(seen[1].begin(), seen[1].end()));
  EXPECT_EQ(seen[1].back(), 100);
}

TEST(ParallelTagBuild, RefusesTwoTagsOfOneNameAndLeavesTheIndexAsItWas) {
  TempDir dir;
  const std::string dbf = dir.File("MAT.DBF");
  Fill(dbf, 200);
  const std::string before = BuildAll(dbf, {Tags()[0]}, 1);
  xb::WorkArea wa(xbtest::SuiteEnv());
  xb::OpenOptions o;
  o.exclusive = true;
  wa.Open(dbf, o);
  try {
    wa.CreateTags({Tags()[1], Tags()[2], {"ssuch", "MATNR", "", false, false}});
    ADD_FAILURE() << "no error";
  } catch (const xb::EngineError& e) {
    EXPECT_EQ(e.code(), xb::kErrArgument);
  }
  EXPECT_EQ(wa.OrderCount(), 1);
  EXPECT_TRUE(xbtest::Verifies(wa));
  wa.Close();
  EXPECT_TRUE(Bytes(dir.File("MAT.NSX")) == before);
}

}  // namespace

// Positions as xBase defines them: BOF, EOF (the phantom record), skips in
// natural and index order, deleted records hidden or visible, GoTo.
#include <gtest/gtest.h>

#include <limits>

#include "tests/platform/xbase/engine/EngineTestUtil.h"

namespace {

using xbtest::AddMaterial;
using xbtest::TempDir;

class EngineNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("MAT.DBF");
    xbtest::CreateMaterial(path_);
    env_ = xbtest::SuiteEnv();
    wa_ = std::make_unique<xb::WorkArea>(env_);
    wa_->Open(path_);
  }
  // Natural order: 1 "C", 2 "A", 3 "B" (deleted), 4 "D".
  void Fill() {
    AddMaterial(*wa_, "001", "3", "C");
    AddMaterial(*wa_, "001", "1", "A");
    AddMaterial(*wa_, "001", "2", "B");
    AddMaterial(*wa_, "001", "4", "D");
    wa_->GoTo(3);
    wa_->Delete();
  }
  std::string Such() { return xbtest::Trim(wa_->GetString(wa_->F("SUCH"))); }
  std::vector<std::uint32_t> Walk(bool backwards = false) {
    std::vector<std::uint32_t> out;
    if (!backwards) {
      for (wa_->GoTop(); !wa_->Eof(); wa_->Skip(1)) out.push_back(wa_->RecNo());
    } else {
      for (wa_->GoBottom(); !wa_->Bof() && !wa_->Eof(); wa_->Skip(-1)) out.push_back(wa_->RecNo());
    }
    return out;
  }

  TempDir dir_;
  std::string path_;
  std::shared_ptr<xb::Environment> env_;
  std::unique_ptr<xb::WorkArea> wa_;
};

TEST_F(EngineNavigation, EmptyTableIsBothBofAndEof) {
  EXPECT_TRUE(wa_->Eof());
  EXPECT_TRUE(wa_->Bof());
  EXPECT_EQ(wa_->RecNo(), 1u);
  EXPECT_EQ(wa_->RecCount(), 0u);
  for (int order : {0, 1, 4}) {
    wa_->SetOrder(order);
    wa_->GoTop();
    EXPECT_TRUE(wa_->Eof() && wa_->Bof()) << "order " << order;
    wa_->GoBottom();
    EXPECT_TRUE(wa_->Eof() && wa_->Bof()) << "order " << order;
    wa_->Skip(-1);
    EXPECT_TRUE(wa_->Eof() && wa_->Bof()) << "order " << order;
  }
}

TEST_F(EngineNavigation, PhantomRecordAfterTheLast) {
  Fill();
  wa_->GoBottom();
  EXPECT_EQ(wa_->RecNo(), 4u);
  wa_->Skip(1);
  EXPECT_TRUE(wa_->Eof());
  EXPECT_FALSE(wa_->Bof());
  EXPECT_EQ(wa_->RecNo(), 5u);  // LastRec + 1
  EXPECT_EQ(wa_->GetRaw(wa_->F("SUCH")), std::string(15, ' '));
  EXPECT_EQ(wa_->GetNumber(wa_->F("MATEK")), 0.0);
  EXPECT_FALSE(wa_->Deleted());
  // Skip(-1) from EOF reaches the last record.
  wa_->Skip(-1);
  EXPECT_FALSE(wa_->Eof());
  EXPECT_EQ(wa_->RecNo(), 4u);
}

TEST_F(EngineNavigation, BofStaysOnTheFirstRecord) {
  Fill();
  for (int order : {0, 4}) {  // natural, QSUCH
    wa_->SetOrder(order);
    wa_->GoTop();
    const std::uint32_t first = wa_->RecNo();
    EXPECT_FALSE(wa_->Bof());
    wa_->Skip(-1);
    EXPECT_TRUE(wa_->Bof()) << "order " << order;
    EXPECT_FALSE(wa_->Eof());
    EXPECT_EQ(wa_->RecNo(), first);
    wa_->Skip(1);
    EXPECT_FALSE(wa_->Bof());
  }
}

TEST_F(EngineNavigation, SkipsInNaturalAndIndexOrder) {
  Fill();
  struct Case {
    int order;
    bool hidden;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {0, false, {1, 2, 3, 4}},
      {0, true, {1, 2, 4}},
      {4, false, {2, 3, 1, 4}},  // QSUCH: A B C D, no condition
      {4, true, {2, 1, 4}},
      {2, false, {2, 1, 4}},  // SSUCH: .not.deleted()
  };
  for (const Case& c : cases) {
    env_->SetDeletedHidden(c.hidden);
    wa_->SetOrder(c.order);
    EXPECT_EQ(Walk(), c.expected) << "order " << c.order << " hidden " << c.hidden;
    std::vector<std::uint32_t> back(c.expected.rbegin(), c.expected.rend());
    EXPECT_EQ(Walk(true), back) << "backwards, order " << c.order << " hidden " << c.hidden;
  }
}

TEST_F(EngineNavigation, SkipByMoreThanOneClampsAtTheEnds) {
  Fill();
  wa_->SetOrder(4);
  wa_->GoTop();
  wa_->Skip(2);
  EXPECT_EQ(Such(), "C");
  wa_->Skip(10);
  EXPECT_TRUE(wa_->Eof());
  wa_->GoBottom();
  wa_->Skip(-10);
  EXPECT_TRUE(wa_->Bof());
  EXPECT_EQ(Such(), "A");
  // the extremes of the count, in both orders
  for (int order : {0, 4}) {
    wa_->SetOrder(order);
    wa_->GoBottom();
    wa_->Skip(std::numeric_limits<long>::min());
    EXPECT_TRUE(wa_->Bof()) << order;
    EXPECT_FALSE(wa_->Eof()) << order;
    wa_->Skip(std::numeric_limits<long>::max());
    EXPECT_TRUE(wa_->Eof()) << order;
  }
}

TEST_F(EngineNavigation, GoToReachesEveryRecordAndChangingTheOrderKeepsIt) {
  Fill();
  env_->SetDeletedHidden(true);
  wa_->SetOrder(2);
  wa_->GoTo(3);  // deleted and outside SSUCH: still reachable
  EXPECT_EQ(wa_->RecNo(), 3u);
  EXPECT_TRUE(wa_->Deleted());
  EXPECT_FALSE(wa_->Eof());
  // From a record that has no entry in the order, Skip goes on where its key
  // would stand: B sorts between A and C.
  wa_->Skip(1);
  EXPECT_EQ(Such(), "C");
  wa_->GoTo(1);
  EXPECT_EQ(wa_->SetOrder(4), 2);
  EXPECT_EQ(wa_->RecNo(), 1u);
  wa_->Skip(1);
  EXPECT_EQ(Such(), "D");
  for (std::uint32_t bad : {0u, 5u, 99u}) {
    wa_->GoTo(bad);
    EXPECT_TRUE(wa_->Eof()) << bad;
    EXPECT_EQ(wa_->RecNo(), 5u);
  }
}

TEST_F(EngineNavigation, SetOrderOutOfRangeIsAnError) {
  EXPECT_EQ(wa_->OrderCount(), 6);
  try {
    wa_->SetOrder(7);
    FAIL();
  } catch (const xb::EngineError& e) {
    EXPECT_EQ(e.code(), xb::kErrNoTag);
  }
  EXPECT_EQ(wa_->SetOrder(6), 0);
  EXPECT_EQ(wa_->SetOrder(0), 6);
  EXPECT_EQ(wa_->OrderName(1), "SNR");
  EXPECT_EQ(wa_->OrderKey(1), "UPPER(LIEFERANT+MATNR+KZ)");
  EXPECT_EQ(wa_->OrderInfo(3).condition, ".not.deleted().and.INLAGER");
  EXPECT_TRUE(wa_->OrderInfo(1).unique);
  EXPECT_EQ(wa_->OrderName(7), "");
  EXPECT_EQ(wa_->OrderByName("qsuch"), 4);
  EXPECT_EQ(wa_->OrderByName("NOPE"), 0);
}

}  // namespace

namespace {

// Each cursor follows its own environment; cursors sharing one follow its
// changes at once. Orders and queries are per cursor.
TEST(EngineEnvironments, SettingsBelongToTheEnvironmentOfEachCursor) {
  xbtest::TempDir dir;
  const std::string path = dir.File("MAT.DBF");
  xbtest::CreateMaterial(path);
  auto envA = xbtest::SuiteEnv();
  auto envB = xbtest::SuiteEnv();
  xb::WorkArea a(envA), b(envB), c(envA);
  a.Open(path);
  b.Open(path);
  c.Open(path);
  xbtest::AddMaterial(a, "001", "1", "A");
  xbtest::AddMaterial(a, "001", "2", "B");
  a.Delete();
  auto count = [](xb::WorkArea& w) {
    int n = 0;
    for (w.GoTop(); !w.Eof(); w.Skip(1)) ++n;
    return n;
  };
  envA->SetDeletedHidden(true);
  EXPECT_EQ(count(a), 1);
  EXPECT_EQ(count(c), 1);  // same environment
  EXPECT_EQ(count(b), 2);
  b.SetEnvironment(envA);
  EXPECT_EQ(count(b), 1);
  // Orders and queries stay with their cursor.
  a.SetOrder(a.OrderByName("QSUCH"));
  EXPECT_EQ(c.Order(), 0);
  a.SetQuery("SUCH=\"A\"");
  EXPECT_FALSE(c.QueryActive());
  // After the first hit of a query, Skip(-1) sets BOF and stays on it.
  a.GoTop();
  a.Skip(-1);
  EXPECT_TRUE(a.Bof());
  EXPECT_EQ(a.RecNo(), 1u);
}

}  // namespace

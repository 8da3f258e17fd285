// Tags kept current through appends, edits, deletes, recalls and pack:
// conditional tags take and drop records, unique tags keep one record per
// key; every step is checked against the table with VerifyIndex.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "platform/xbase/index/IndexKey.h"

#include "tests/platform/xbase/engine/EngineTestUtil.h"

namespace {

using xbtest::AddMaterial;
using xbtest::TempDir;
using xbtest::Verifies;

class EngineTags : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("MAT.DBF");
    xbtest::CreateMaterial(path_);
    env_ = xbtest::SuiteEnv();
    wa_ = std::make_unique<xb::WorkArea>(env_);
    wa_->Open(path_);
  }
  // Record numbers in the order, from top to bottom; the position is kept.
  std::vector<std::uint32_t> InOrder(const char* tag) {
    const std::uint32_t at = wa_->RecNo();
    const int prev = wa_->SetOrder(wa_->OrderByName(tag));
    std::vector<std::uint32_t> out;
    for (wa_->GoTop(); !wa_->Eof(); wa_->Skip(1)) out.push_back(wa_->RecNo());
    wa_->SetOrder(prev);
    wa_->GoTo(at);
    return out;
  }
  void Reopen(bool exclusive = false) {
    wa_->Close();
    xb::OpenOptions o;
    o.exclusive = exclusive;
    wa_->Open(path_, o);
  }

  TempDir dir_;
  std::string path_;
  std::shared_ptr<xb::Environment> env_;
  std::unique_ptr<xb::WorkArea> wa_;
};

using V = std::vector<std::uint32_t>;

TEST_F(EngineTags, ConditionalTagsFollowEveryChange) {
  AddMaterial(*wa_, "001", "A", "ALPHA", 1, true);   // 1
  AddMaterial(*wa_, "001", "B", "BETA", 2, false);   // 2
  AddMaterial(*wa_, "002", "C", "GAMMA", 3, true);   // 3
  EXPECT_EQ(InOrder("SLANR"), (V{1, 3}));
  EXPECT_TRUE(Verifies(*wa_));

  wa_->GoTo(2);  // into stock: enters SLANR
  wa_->Edit();
  wa_->SetLogical(wa_->F("INLAGER"), true);
  wa_->Post();
  EXPECT_EQ(InOrder("SLANR"), (V{1, 2, 3}));

  wa_->GoTo(1);  // deleted: leaves every .not.deleted() tag, stays in QSUCH
  wa_->Delete();
  EXPECT_EQ(InOrder("SLANR"), (V{2, 3}));
  EXPECT_EQ(InOrder("SSUCH"), (V{2, 3}));
  EXPECT_EQ(InOrder("QSUCH"), (V{1, 2, 3}));
  EXPECT_TRUE(Verifies(*wa_));

  wa_->Recall();
  EXPECT_EQ(InOrder("SLANR"), (V{1, 2, 3}));
  EXPECT_TRUE(Verifies(*wa_));

  wa_->GoTo(3);  // key change moves the record in the order
  wa_->Edit();
  wa_->SetString(wa_->F("SUCH"), "AAA");
  wa_->Post();
  EXPECT_EQ(InOrder("SSUCH"), (V{3, 1, 2}));
  EXPECT_EQ(wa_->RecNo(), 3u);  // Post stays on the record
  EXPECT_TRUE(Verifies(*wa_));

  Reopen();  // the changes are in the file
  EXPECT_EQ(InOrder("SSUCH"), (V{3, 1, 2}));
  EXPECT_TRUE(Verifies(*wa_));
}

TEST_F(EngineTags, UniqueTagKeepsOneRecordPerKeyAndPassesItOn) {
  AddMaterial(*wa_, "001", "X", "ONE");   // 1 holds 001X
  AddMaterial(*wa_, "001", "X", "TWO");   // 2 duplicate: not in SNR, no error
  AddMaterial(*wa_, "001", "Y", "THREE"); // 3
  EXPECT_EQ(InOrder("SNR"), (V{1, 3}));
  EXPECT_EQ(InOrder("QSUCH"), (V{1, 3, 2}));
  EXPECT_TRUE(Verifies(*wa_));

  // The holder is deleted: the duplicate takes the key (as a rebuild gives).
  wa_->GoTo(1);
  wa_->Delete();
  EXPECT_EQ(InOrder("SNR"), (V{2, 3}));
  EXPECT_TRUE(Verifies(*wa_));

  // A deleted record and a live record with the same key: the tag's
  // condition lets the live one hold it; recalling the old one does not
  // take the key back.
  wa_->Recall();
  EXPECT_EQ(InOrder("SNR"), (V{2, 3}));
  EXPECT_TRUE(Verifies(*wa_));

  // The holder changes its key: the other record gets the old one.
  wa_->GoTo(2);
  wa_->Edit();
  wa_->SetString(wa_->F("MATNR"), "Z");
  wa_->Post();
  EXPECT_EQ(InOrder("SNR"), (V{1, 3, 2}));
  EXPECT_TRUE(Verifies(*wa_));

  // A new record whose key is taken stays out.
  AddMaterial(*wa_, "001", "Y", "FOUR");  // 4
  EXPECT_EQ(InOrder("SNR"), (V{1, 3, 2}));
  EXPECT_TRUE(Verifies(*wa_));
}

TEST_F(EngineTags, RandomChangesKeepEveryTagSound) {
  std::mt19937 rng(4711);
  const char* lief[] = {"001", "002", "010"};
  for (int step = 0; step < 400; ++step) {
    const std::uint32_t n = wa_->RecCount();
    const int action = n < 20 ? 0 : static_cast<int>(rng() % 4);
    const std::string nr = std::to_string(rng() % 40);
    if (action == 0) {
      AddMaterial(*wa_, lief[rng() % 3], nr, "S" + std::to_string(rng() % 15), (rng() % 1000) / 10.0,
                  rng() % 2 == 0);
    } else {
      wa_->GoTo(1 + rng() % n);
      if (action == 1) {
        wa_->Edit();
        wa_->SetString(wa_->F("MATNR"), nr);
        wa_->SetLogical(wa_->F("INLAGER"), rng() % 2 == 0);
        wa_->SetNumber(wa_->F("MATEK"), (rng() % 1000) / 10.0);
        wa_->Post();
      } else if (action == 2) {
        wa_->Delete();
      } else {
        wa_->Recall();
      }
    }
    if (step % 50 == 49) {
      ASSERT_TRUE(Verifies(*wa_)) << "after step " << step;
      // Walking an unconditional order visits every record once, in key order.
      const std::uint32_t at = wa_->RecNo();
      wa_->SetOrder(wa_->OrderByName("QSUCH"));
      std::uint32_t visited = 0;
      std::string prev;
      for (wa_->GoTop(); !wa_->Eof(); wa_->Skip(1), ++visited) {
        const std::string k = wa_->CurrentKey().str;
        EXPECT_LE(xb::CompareCollated(reinterpret_cast<const std::uint8_t*>(prev.data()),
                                      reinterpret_cast<const std::uint8_t*>(k.data()), std::min(prev.size(), k.size())),
                  0);
        prev = k;
      }
      EXPECT_EQ(visited, wa_->RecCount());
      wa_->SetOrder(0);
      wa_->GoTo(at);
    }
    // The second half runs in exclusive use (buffered reads, no locks).
    if (step == 199) Reopen(true);
  }
  Reopen(true);
  wa_->Pack();
  EXPECT_TRUE(Verifies(*wa_));
  env_->SetDeletedHidden(false);
  wa_->SetOrder(0);
  for (wa_->GoTop(); !wa_->Eof(); wa_->Skip(1)) EXPECT_FALSE(wa_->Deleted());
}

// A memo written in browse state changes the record like a Post does: a tag
// whose condition looks at the memo takes and drops the record.
TEST_F(EngineTags, MemoWrittenInBrowseStateKeepsTheTagsCurrent) {
  Reopen(true);
  const int t = wa_->CreateTag({"QTEXT", "UPPER(SUCH)", ".not.empty(TXDATA)", false, false});
  AddMaterial(*wa_, "001", "1", "A");
  AddMaterial(*wa_, "001", "2", "B");
  EXPECT_EQ(InOrder("QTEXT"), V{});
  wa_->GoTo(2);
  wa_->SetMemo(wa_->F("TXDATA"), "Notiz");
  EXPECT_TRUE(Verifies(*wa_));
  EXPECT_EQ(InOrder("QTEXT"), V{2});
  wa_->GoTo(2);
  wa_->SetMemo(wa_->F("TXDATA"), "");
  EXPECT_TRUE(Verifies(*wa_));
  EXPECT_EQ(InOrder("QTEXT"), V{});
  // and in shared use
  Reopen(false);
  wa_->SetOrder(t);
  wa_->GoTo(1);
  wa_->SetMemo(wa_->F("TXDATA"), "Notiz");
  EXPECT_TRUE(Verifies(*wa_));
  EXPECT_EQ(InOrder("QTEXT"), V{1});
}

TEST_F(EngineTags, PackRemovesDeletedRecordsAndRebuildsTheTags) {
  for (int i = 0; i < 10; ++i) AddMaterial(*wa_, "001", std::to_string(i), "S" + std::to_string(9 - i));
  for (std::uint32_t r : {2u, 5u, 6u}) {
    wa_->GoTo(r);
    wa_->Delete();
  }
  EXPECT_THROW(wa_->Pack(), xb::EngineError);  // shared use
  Reopen(true);
  std::vector<int> progress;
  wa_->Pack([&](int p) { progress.push_back(p); });
  EXPECT_EQ(wa_->RecNo(), 1u);  // Pack goes to the top
  EXPECT_EQ(wa_->RecCount(), 7u);
  EXPECT_TRUE(Verifies(*wa_));
  // Phases as the gauge counts them: records, memo file, tags; each rises
  // to 100, a new one starts lower than the last report.
  ASSERT_FALSE(progress.empty());
  int phases = 1;
  for (size_t i = 1; i < progress.size(); ++i) {
    if (progress[i] < progress[i - 1]) {
      EXPECT_EQ(progress[i - 1], 100);
      ++phases;
    } else {
      EXPECT_GT(progress[i], progress[i - 1]);
    }
  }
  EXPECT_EQ(phases, 3);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(InOrder("QSUCH"), (V{7, 6, 5, 4, 3, 2, 1}));
}

TEST_F(EngineTags, CreateTagNeedsExclusiveUseAndReportsProgress) {
  for (int i = 0; i < 300; ++i) AddMaterial(*wa_, "001", std::to_string(i), "S");
  EXPECT_THROW(wa_->CreateTag({"QNEU", "UPPER(MATNR)", "", false, false}), xb::EngineError);
  Reopen(true);
  std::vector<int> progress;
  const int n = wa_->CreateTag({"QNEU", "UPPER(MATNR)", "", false, false}, [&](int p) { progress.push_back(p); });
  EXPECT_EQ(n, 7);
  EXPECT_EQ(wa_->OrderCount(), 7);
  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_EQ(progress.back(), 100);
  // Replacing a tag of the same name keeps its place.
  EXPECT_EQ(wa_->CreateTag({"QSUCH", "UPPER(SUCH+MATNR)", "", false, false}), 4);
  EXPECT_EQ(wa_->OrderKey(4), "UPPER(SUCH+MATNR)");
  EXPECT_TRUE(Verifies(*wa_));
  // Bad definitions.
  EXPECT_THROW(wa_->CreateTag({"QBAD", "UPPER(NOFIELD)", "", false, false}), xb::ExprError);
  EXPECT_THROW(wa_->CreateTag({"", "MATNR", "", false, false}), xb::EngineError);
  EXPECT_THROW(wa_->CreateTag({"QLONG", "KURZTEXT+KURZTEXT+KURZTEXT+KURZTEXT", "", false, false}),
               xb::EngineError);
}

}  // namespace

namespace {

// The duplicate that takes over a unique key is found through a tag with the
// same key when there is one (ADRESSEN: SNR and QNR), else by reading the
// table; both give the same result.
TEST(EngineUniqueTags, HandOverWithAndWithoutACompanionTag) {
  for (bool companion : {false, true}) {
    SCOPED_TRACE(companion ? "with QNR" : "without QNR");
    xbtest::TempDir dir;
    const std::string path = dir.File("ADR.DBF");
    xb::CreateTable(path, {{"KU_NR", 'C', 5, 0, 0}, {"NAME", 'C', 20, 0, 0}});
    xb::WorkArea wa(xbtest::SuiteEnv());
    xb::OpenOptions ex;
    ex.exclusive = true;
    wa.Open(path, ex);
    wa.CreateTag({"SNR", "UPPER(KU_NR)", ".not.deleted()", true, false});
    wa.CreateTag({"SNAME", "UPPER(NAME)", ".not.deleted()", true, false});
    if (companion) wa.CreateTag({"QNR", "UPPER(KU_NR)", "", false, false});
    const char* rows[][2] = {{"00001", "A"}, {"00002", "B"}, {"00001", "C"}, {"00001", "B"}, {"00003", "D"}};
    for (const auto& row : rows) {
      wa.Append();
      wa.SetString(0, row[0]);
      wa.SetString(1, row[1]);
      wa.Post();
    }
    auto holders = [&](int order) {
      std::vector<std::uint32_t> out;
      wa.SetOrder(order);
      for (wa.GoTop(); !wa.Eof(); wa.Skip(1)) out.push_back(wa.RecNo());
      wa.SetOrder(0);
      return out;
    };
    EXPECT_EQ(holders(1), (std::vector<std::uint32_t>{1, 2, 5}));
    // Record 2 holds both 00002 (SNR) and B (SNAME); deleting it hands B to
    // record 4, and 00002 to nobody.
    wa.GoTo(2);
    wa.Delete();
    EXPECT_EQ(holders(2), (std::vector<std::uint32_t>{1, 4, 3, 5}));
    wa.GoTo(1);
    wa.Delete();
    EXPECT_EQ(holders(1), (std::vector<std::uint32_t>{3, 5}));
    EXPECT_TRUE(xbtest::Verifies(wa));
  }
}

}  // namespace

namespace {

// Record numbers of a tag from top to bottom.
std::vector<std::uint32_t> Holders(xb::WorkArea& wa, const char* tag) {
  std::vector<std::uint32_t> out;
  const int prev = wa.SetOrder(wa.OrderByName(tag));
  for (wa.GoTop(); !wa.Eof(); wa.Skip(1)) out.push_back(wa.RecNo());
  wa.SetOrder(prev);
  return out;
}

const xb::TagDef kSnr = {"SNR", "UPPER(LIEFERANT+MATNR+KZ)", ".not.deleted()", true, false};
const xb::TagDef kSlanr = {"SLANR", "UPPER(LIEFERANT+MATNR+KZ)", ".not.deleted().and.INLAGER", true, false};

// What the unique tags SNR and SLANR hold, kept the way the engine keeps
// them: a record that gains a key takes it when nobody holds it; a holder
// that loses it (deleted, key changed, out of stock) hands it to the lowest
// other record that qualifies, as a rebuild would.
class UniqueModel {
 public:
  struct Row {
    std::string key;
    bool deleted = false;
    bool inLager = false;
  };
  void Change(std::uint32_t r, const Row& after) {
    if (rows_.size() < r) rows_.resize(r);
    const Row before = rows_[r - 1];
    const bool isNew = !known_.contains(r);
    known_.insert(r);
    rows_[r - 1] = after;
    for (int t = 0; t < 2; ++t) {
      const bool had = !isNew && Qualifies(before, t);
      const bool has = Qualifies(after, t);
      if (had && has && before.key == after.key) continue;
      auto& holder = holders_[t];
      if (had) {
        auto it = holder.find(before.key);
        if (it != holder.end() && it->second == r) {
          holder.erase(it);
          for (std::uint32_t s = 1; s <= rows_.size(); ++s)
            if (s != r && known_.contains(s) && Qualifies(rows_[s - 1], t) && rows_[s - 1].key == before.key) {
              holder[before.key] = s;
              break;
            }
        }
      }
      if (has && !holder.contains(after.key)) holder[after.key] = r;
    }
  }
  std::vector<std::uint32_t> Holders(int t) const {
    std::vector<std::uint32_t> out;
    for (const auto& [k, r] : holders_[t]) out.push_back(r);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  static bool Qualifies(const Row& row, int t) { return !row.deleted && (t == 0 || row.inLager); }
  std::vector<Row> rows_;
  std::set<std::uint32_t> known_;
  std::map<std::string, std::uint32_t> holders_[2];
};

UniqueModel::Row RowOf(const xb::WorkArea& wa) {
  std::string key = wa.GetRaw(wa.F("LIEFERANT")) + wa.GetRaw(wa.F("MATNR")) + wa.GetRaw(wa.F("KZ"));
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return {key, wa.Deleted(), wa.GetLogical(wa.F("INLAGER"))};
}

std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A unique key whose holder leaves it (deleted, key changed, out of stock)
// goes to the lowest other record that qualifies, whichever other tag names
// the candidates: none (the table is read), one over the same fields in
// another order, one over the supplier alone; and tags that must not be
// used for it are not: over the raw fields of an upper-cased key ("abc" and
// "ABC" are one key of SNR), or with a condition that not every qualifying
// record meets.
TEST(EngineUniqueTags, NextHolderIsTheLowestQualifyingRecordWhicheverTagNamesTheCandidates) {
  struct Helper {
    const char* name;
    xb::TagDef tag;
  };
  const Helper helpers[] = {
      {"none", {}},
      {"same fields in another order", {"SNR1", "UPPER(MATNR+KZ+LIEFERANT)", ".not.deleted()", false, false}},
      {"supplier only", {"QLIEF", "UPPER(LIEFERANT)", "", false, false}},
      {"raw fields", {"QRAW", "LIEFERANT+MATNR+KZ", "", false, false}},
      {"narrower condition", {"SX", "UPPER(MATNR+KZ+LIEFERANT)", ".not.deleted().and.KZ = \"A\"", false, false}},
      {"condition with .or.", {"SY", "UPPER(MATNR+KZ+LIEFERANT)", "INLAGER .or. .not.deleted()", false, false}},
  };
  for (const Helper& h : helpers) {
    SCOPED_TRACE(h.name);
    xbtest::TempDir dir;
    const std::string path = dir.File("MAT.DBF");
    xb::CreateTable(path, xbtest::MaterialFields());
    {
      xb::WorkArea ex(xbtest::SuiteEnv());
      ex.Open(path, {.exclusive = true});
      ex.CreateTag(kSnr);
      if (!h.tag.name.empty()) ex.CreateTag(h.tag);
      ex.CreateTag(kSlanr);
    }
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(path);
    UniqueModel model;
    std::mt19937 rng(7);
    const char* suppliers[] = {"001", "abc", "ABC"};
    const char* kinds[] = {" ", "a", "A"};
    auto set = [&](bool inLager) {
      wa.SetString(wa.F("LIEFERANT"), suppliers[rng() % 3]);
      wa.SetString(wa.F("MATNR"), std::to_string(rng() % 2));
      wa.SetString(wa.F("KZ"), kinds[rng() % 3]);
      wa.SetLogical(wa.F("INLAGER"), inLager);
    };
    for (int step = 1; step <= 300; ++step) {
      const std::uint32_t n = wa.RecCount();
      const unsigned op = n < 12 ? 0 : rng() % 5;
      if (op == 0) {
        wa.Append();
        set(rng() % 2 == 0);
        wa.Post();
      } else {
        wa.GoTo(1 + static_cast<std::uint32_t>(rng() % n));
        if (op == 1) {
          wa.Delete();
        } else if (op == 2) {
          wa.Recall();
        } else if (op == 3) {
          wa.Edit();
          set(wa.GetLogical(wa.F("INLAGER")));
          wa.Post();
        } else {
          wa.Edit();
          wa.SetLogical(wa.F("INLAGER"), !wa.GetLogical(wa.F("INLAGER")));
          wa.Post();
        }
      }
      model.Change(wa.RecNo(), RowOf(wa));
      if (step % 30 == 0) {
        SCOPED_TRACE(step);
        ASSERT_EQ(Sorted(Holders(wa, "SNR")), model.Holders(0));
        ASSERT_EQ(Sorted(Holders(wa, "SLANR")), model.Holders(1));
        EXPECT_TRUE(Verifies(wa));
      }
    }
  }
}

// With a tag over the same fields (the material table's SNR1), deleting the
// holder of a unique key reads the few records that share the key, not the
// table.
TEST(EngineUniqueTags, DeleteFindsTheNextHolderWithoutReadingTheTable) {
  xbtest::TempDir dir;
  const std::string path = dir.File("MAT.DBF");
  xb::CreateTable(path, xbtest::MaterialFields());
  constexpr std::uint32_t kRecords = 20000;
  {
    xb::WorkArea ex(xbtest::SuiteEnv());
    ex.Open(path, {.exclusive = true});
    for (std::uint32_t i = 1; i <= kRecords; ++i)
      AddMaterial(ex, "001", std::to_string(i % 10000), "S", 1, true);  // each key twice: i and i + 10000
    ex.CreateTag(kSnr);
    ex.CreateTag({"SNR1", "UPPER(MATNR+KZ+LIEFERANT)", ".not.deleted()", false, false});
    ex.CreateTag(kSlanr);
  }
  struct Counting : xb::ForwardingFileSystem {
    Counting() : ForwardingFileSystem(xb::FileSystem::Default()) {}
    std::uint64_t bytes = 0;
    struct F : xb::ForwardingFile {
      F(std::unique_ptr<xb::File> f, Counting& fs) : ForwardingFile(std::move(f)), fs(fs) {}
      Counting& fs;
      std::size_t ReadAt(std::uint64_t o, void* b, std::size_t n) override {
        const std::size_t got = ForwardingFile::ReadAt(o, b, n);
        if (path().size() > 4 && path().compare(path().size() - 4, 4, ".DBF") == 0) fs.bytes += got;
        return got;
      }
    };
    std::unique_ptr<xb::File> Wrap(std::unique_ptr<xb::File> f) override {
      return std::make_unique<F>(std::move(f), *this);
    }
  } fs;
  xb::WorkArea wa(xbtest::SuiteEnv());
  wa.Open(path, {.fs = &fs});
  wa.SetOrder(wa.OrderByName("SNR"));
  ASSERT_TRUE(wa.Seek("001" + std::string("1234") + std::string(11, ' ') + " "));
  ASSERT_EQ(wa.RecNo(), 1234u);
  fs.bytes = 0;
  wa.Delete();
  EXPECT_LT(fs.bytes, 16u * 1024) << "the delete read " << fs.bytes << " bytes of a "
                                  << std::filesystem::file_size(path) << "-byte table";
  ASSERT_TRUE(wa.Seek("001" + std::string("1234") + std::string(11, ' ') + " "));
  EXPECT_EQ(wa.RecNo(), 11234u);
  wa.SetOrder(wa.OrderByName("SLANR"));
  ASSERT_TRUE(wa.Seek("001" + std::string("1234") + std::string(11, ' ') + " "));
  EXPECT_EQ(wa.RecNo(), 11234u);
}

}  // namespace

// Pack and zap: live records and memos kept in order, dead space returned,
// progress reported, and a failed pack leaves the table as it was.
#include "TestUtil.h"

namespace {

using namespace xbtest;
using xb::Dbf;

std::string MakeTable(const TempDir& d, uint32_t n) {
  const std::string path = d / "P.DBF";
  auto t = Dbf::Create(path, SampleFields(true));
  const int tf = t->FieldIndex("TEXT");
  for (uint32_t i = 1; i <= n; ++i) {
    auto rec = SampleRecord(*t, i);
    t->WriteMemo(rec.data(), tf, SampleMemo(i));
    t->Append(rec.data());
  }
  // deletions, and edits that leave dead memo space behind
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  for (uint32_t i = 1; i <= n; ++i) {
    if (i % 4 == 0) {
      t->LockRecord(i);
      t->SetDeleted(i, true);
      t->UnlockRecord(i);
    } else if (i % 5 == 0) {
      t->LockRecord(i);
      t->ReadRecord(i, rec.data());
      t->WriteMemo(rec.data(), tf, SampleMemo(i) + std::string(300, '+'));
      t->WriteRecord(i, rec.data());
      t->UnlockRecord(i);
    }
  }
  return path;
}

TEST(Pack, KeepsLiveRecordsAndMemosInOrder) {
  TempDir d;
  const std::string path = MakeTable(d, 400);
  const auto smtBefore = std::filesystem::file_size(d / "P.SMT");
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  {
    auto t = Dbf::Open(path, {.exclusive = true});
    t->Pack([&](uint32_t done, uint32_t total) { calls.emplace_back(done, total); });
    EXPECT_EQ(t->RecordCount(), 300u);
    // the packed table stays open and usable
    auto rec = SampleRecord(*t, 401);
    t->WriteMemo(rec.data(), t->FieldIndex("TEXT"), SampleMemo(401));
    EXPECT_EQ(t->Append(rec.data()), 301u);
  }
  ASSERT_FALSE(calls.empty());
  EXPECT_LE(calls.size(), 101u);
  EXPECT_EQ(calls.back(), std::make_pair(400u, 400u));
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_LT(calls[i - 1].first, calls[i].first);

  EXPECT_LT(std::filesystem::file_size(d / "P.SMT"), smtBefore);
  auto t = Dbf::Open(path, {.readOnly = true});
  ASSERT_EQ(t->RecordCount(), 301u);
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  uint32_t want = 0;
  for (uint32_t r = 1; r <= 300; ++r) {
    do ++want;
    while (want % 4 == 0);
    t->ReadRecordBuffered(r, rec.data());
    ASSERT_FALSE(Dbf::IsDeleted(rec.data()));
    ASSERT_EQ(Trim(FieldText(*t, rec, "NAME")), "Name " + std::to_string(want));
    std::string memo = SampleMemo(want) + (want % 5 == 0 ? std::string(300, '+') : "");
    ASSERT_EQ(t->ReadMemo(rec.data(), t->FieldIndex("TEXT")), memo);
  }
  t->ReadRecord(301, rec.data());
  EXPECT_EQ(t->ReadMemo(rec.data(), t->FieldIndex("TEXT")), SampleMemo(401));
  for (const char* ext : {".$DB", ".$SM", ".$PK"})
    EXPECT_FALSE(std::filesystem::exists(d / (std::string("P") + ext)));
}

// A damaged memo reference does not make the table unpackable: that memo
// is cleared, every other one kept.
TEST(Pack, ClearsDamagedMemoReference) {
  TempDir d;
  const std::string path = MakeTable(d, 6);
  {
    auto t = Dbf::Open(path);
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    t->LockRecord(2);
    t->ReadRecord(2, rec.data());
    const auto& f = t->fields()[static_cast<size_t>(t->FieldIndex("TEXT"))];
    rec[static_cast<size_t>(f.offset) + 9] = '';  // block far beyond the file
    t->WriteRecord(2, rec.data());
  }
  auto t = Dbf::Open(path, {.exclusive = true});
  t->Pack();
  ASSERT_EQ(t->RecordCount(), 5u);
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  const uint32_t nr[] = {1, 2, 3, 5, 6};
  for (uint32_t r = 1; r <= 5; ++r) {
    t->ReadRecord(r, rec.data());
    const uint32_t i = nr[r - 1];
    std::string want = i == 2 ? "" : SampleMemo(i) + (i % 5 == 0 ? std::string(300, '+') : "");
    EXPECT_EQ(t->ReadMemo(rec.data(), t->FieldIndex("TEXT")), want) << i;
  }
}

TEST(Pack, NeedsExclusiveUse) {
  TempDir d;
  const std::string path = MakeTable(d, 8);
  auto t = Dbf::Open(path);
  try {
    t->Pack();
    ADD_FAILURE() << "no error";
  } catch (const xb::EngineError& e) {
    EXPECT_EQ(e.code(), xb::kErrExclusive);
  }
  t.reset();
  auto r = Dbf::Open(path, {.exclusive = true, .readOnly = true});
  EXPECT_THROW(r->Pack(), xb::EngineError);
}

TEST(Pack, TableWithoutMemoAndZap) {
  TempDir d;
  auto t = Dbf::Create(d / "N.DBF", SampleFields(false), {.exclusive = true});
  for (uint32_t i = 1; i <= 10; ++i) {
    auto rec = SampleRecord(*t, i);
    if (i % 2) rec[0] = '*';
    t->Append(rec.data());
  }
  t->Pack();
  EXPECT_EQ(t->RecordCount(), 5u);
  t->Zap();
  EXPECT_EQ(t->RecordCount(), 0u);
  t.reset();
  EXPECT_EQ(Dbf::Open(d / "N.DBF")->RecordCount(), 0u);
  EXPECT_EQ(std::filesystem::file_size(d / "N.DBF"), 32u + 4 * 32 + 2 + 1);

  auto m = Dbf::Open(MakeTable(d, 20), {.exclusive = true});
  m->Zap();
  EXPECT_EQ(m->RecordCount(), 0u);
  EXPECT_EQ(std::filesystem::file_size(d / "P.SMT"), 512u);
}

// A pack that fails while writing its work files leaves the table as it was.
TEST(Pack, FailureLeavesTableUnchanged) {
  TempDir d;
  const std::string path = MakeTable(d, 50);
  const std::string dbf = ReadFileBytes(path), smt = ReadFileBytes(d / "P.SMT");
  struct FailMemo : xb::ForwardingFileSystem {
    FailMemo() : ForwardingFileSystem(xb::FileSystem::Default()) {}
    struct F : xb::ForwardingFile {
      using ForwardingFile::ForwardingFile;
      void WriteAt(std::uint64_t o, const void* b, std::size_t n) override {
        if (path().find(".$SM") != std::string::npos && o > 4000) throw xb::EngineError(xb::kErrWrite, "voll");
        ForwardingFile::WriteAt(o, b, n);
      }
    };
    std::unique_ptr<xb::File> Wrap(std::unique_ptr<xb::File> f) override { return std::make_unique<F>(std::move(f)); }
  } fs;
  {
    auto t = Dbf::Open(path, {.exclusive = true, .fs = &fs});
    EXPECT_THROW(t->Pack(), xb::EngineError);
    EXPECT_EQ(t->RecordCount(), 50u);  // still the old table
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    t->ReadRecord(50, rec.data());
    EXPECT_EQ(t->ReadMemo(rec.data(), t->FieldIndex("TEXT")), SampleMemo(50) + std::string(300, '+'));
  }
  EXPECT_EQ(ReadFileBytes(path), dbf);
  EXPECT_EQ(ReadFileBytes(d / "P.SMT"), smt);
  for (const char* ext : {".$DB", ".$SM", ".$PK"})
    EXPECT_FALSE(std::filesystem::exists(d / (std::string("P") + ext)));
}

// Work files of a pack cut off before its marker are leftovers: when they
// cannot be removed (a directory the user may only read), the table still
// opens. With the marker they are the table's truth, and an open that
// cannot complete the pack fails.
TEST(Pack, LeftoverWorkFilesThatCannotBeRemovedDoNotBlockTheOpen) {
  TempDir d;
  const std::string path = MakeTable(d, 10);
  WriteFileBytes(d / "P.$DB", "halb");
  struct ReadOnlyDir : xb::ForwardingFileSystem {
    ReadOnlyDir() : ForwardingFileSystem(xb::FileSystem::Default()) {}
    bool Remove(const std::string&) override { throw xb::EngineError(xb::kErrWrite, "schreibgeschützt"); }
    void Rename(const std::string&, const std::string&) override {
      throw xb::EngineError(xb::kErrWrite, "schreibgeschützt");
    }
  } fs;
  {
    auto t = Dbf::Open(path, {.readOnly = true, .fs = &fs});
    EXPECT_EQ(t->RecordCount(), 10u);
  }
  EXPECT_TRUE(std::filesystem::exists(d / "P.$DB"));
  WriteFileBytes(d / "P.$PK", "");
  EXPECT_THROW(Dbf::Open(path, {.readOnly = true, .fs = &fs}), xb::EngineError);
}

}  // namespace

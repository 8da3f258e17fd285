// Pack and zap: live records and memos kept in order, dead space returned,
// progress reported, and a failed pack leaves the table as it was.
#include <functional>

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

// The table and memo a pack of path makes, packed in a copy elsewhere (the
// work files a pack cut off after its marker leaves).
std::string PackedCopy(const std::string& path) {
  static int n = 0;
  const std::string dir = std::filesystem::path(path).parent_path() / ("packed" + std::to_string(++n));
  std::filesystem::create_directory(dir);
  const std::string copy = dir + "/P.DBF";
  std::filesystem::copy_file(path, copy);
  std::filesystem::copy_file(path.substr(0, path.size() - 4) + ".SMT", dir + "/P.SMT");
  Dbf::Open(copy, {.exclusive = true})->Pack();
  return copy;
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
  {
    // junk under the marker is no pack result: never taken for the table
    auto t = Dbf::Open(path, {.readOnly = true, .fs = &fs});
    EXPECT_EQ(t->RecordCount(), 10u);
  }
  // A complete work file under the marker: while the memo's work file is
  // still there, the old table and memo agree and a reader may use them;
  // once the memo was replaced, only finishing the pack helps.
  const std::string packed = PackedCopy(path);
  WriteFileBytes(d / "P.$DB", ReadFileBytes(packed));
  WriteFileBytes(d / "P.$SM", ReadFileBytes(packed.substr(0, packed.size() - 4) + ".SMT"));
  {
    auto t = Dbf::Open(path, {.readOnly = true, .fs = &fs});
    EXPECT_EQ(t->RecordCount(), 10u);
  }
  std::filesystem::remove(d / "P.$SM");
  EXPECT_THROW(Dbf::Open(path, {.readOnly = true, .fs = &fs}), xb::EngineError);
  EXPECT_THROW(Dbf::Open(path, {.fs = &fs}), xb::EngineError);
}

// What a pack leaves under its marker is taken for the table only when it is
// what a pack writes: the table's header with the count of the records that
// follow, every one live, and a memo file of the table's block size.
// Anything else is moved aside and the old table opens unchanged, also for a
// read-only open.
TEST(Pack, BadLeftoversUnderTheMarkerAreMovedAsideNeverRenamedOverTheTable) {
  struct Case {
    const char* name;
    std::function<void(std::string& db, std::string& sm, const std::string& dir)> spoil;
    bool taken;
  };
  const auto patch32 = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  const auto count = [](const std::string& b) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[4]) | static_cast<unsigned char>(b[5]) << 8);
  };
  const Case cases[] = {
      {"complete", [](std::string&, std::string&, const std::string&) {}, true},
      {"junk", [](std::string& db, std::string&, const std::string&) { db = std::string(4000, 'x'); }, false},
      {"empty", [](std::string& db, std::string&, const std::string&) { db.clear(); }, false},
      {"cut off", [](std::string& db, std::string&, const std::string&) { db.resize(db.size() - 100); }, false},
      {"count too high", [&](std::string& db, std::string&, const std::string&) { patch32(db, 4, count(db) + 1); },
       false},
      {"count too low", [&](std::string& db, std::string&, const std::string&) { patch32(db, 4, count(db) - 1); },
       false},
      {"a deleted record",
       [](std::string& db, std::string&, const std::string&) {
         const size_t rl = static_cast<unsigned char>(db[10]) | static_cast<size_t>(static_cast<unsigned char>(db[11])) << 8;
         db[db.size() - 1 - rl] = '*';
       },
       false},
      {"another table",
       [](std::string& db, std::string&, const std::string& dir) {
         auto other = Dbf::Create(dir + "/O.DBF", {{"NR", 'N', 6, 0, 0}, {"X", 'C', 54, 0, 0}});
         other.reset();
         db = ReadFileBytes(dir + "/O.DBF");
       },
       false},
      {"junk memo", [](std::string&, std::string& sm, const std::string&) { sm = std::string(600, 'y'); }, false},
      {"memo of another block size", [&](std::string&, std::string& sm, const std::string&) { patch32(sm, 4, 32); },
       false},
      {"memo longer than its header says",
       [](std::string&, std::string& sm, const std::string&) { sm += std::string(200, 'z'); }, false},
  };
  for (const Case& c : cases) {
    for (bool readOnly : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (readOnly ? " read-only" : " writable"));
      TempDir d;
      const std::string path = MakeTable(d, 40);
      const std::string dbf = ReadFileBytes(path), smt = ReadFileBytes(d / "P.SMT");
      const std::string packed = PackedCopy(path);
      std::string db = ReadFileBytes(packed), sm = ReadFileBytes(packed.substr(0, packed.size() - 4) + ".SMT");
      c.spoil(db, sm, d.path());
      WriteFileBytes(d / "P.$DB", db);
      WriteFileBytes(d / "P.$SM", sm);
      WriteFileBytes(d / "P.$PK", "");
      {
        auto t = Dbf::Open(path, {.readOnly = readOnly});
        EXPECT_EQ(t->RecordCount(), c.taken ? 30u : 40u);
      }
      for (const char* ext : {".$DB", ".$SM", ".$PK"})
        EXPECT_FALSE(std::filesystem::exists(d / (std::string("P") + ext))) << ext;
      if (c.taken) {
        EXPECT_EQ(ReadFileBytes(path), db);
        continue;
      }
      EXPECT_EQ(ReadFileBytes(path), dbf);
      EXPECT_EQ(ReadFileBytes(d / "P.SMT"), smt);
      EXPECT_EQ(ReadFileBytes(d / "P.$DB.defekt"), db);
      EXPECT_EQ(ReadFileBytes(d / "P.$SM.defekt"), sm);
    }
  }
}

// A work file that is a symbolic link (to a sound packed table elsewhere)
// is not followed: it is moved aside, the link itself, and the file it
// pointed at stays as it was.
TEST(Pack, LinkedLeftoverIsNotFollowed) {
  TempDir d;
  const std::string path = MakeTable(d, 40);
  const std::string dbf = ReadFileBytes(path);
  const std::string packed = PackedCopy(path);
  const std::string packedBytes = ReadFileBytes(packed);
  std::filesystem::create_symlink(packed, d / "P.$DB");
  WriteFileBytes(d / "P.$PK", "");
  {
    auto t = Dbf::Open(path, {.readOnly = true});
    EXPECT_EQ(t->RecordCount(), 40u);
  }
  EXPECT_EQ(ReadFileBytes(path), dbf);
  EXPECT_TRUE(std::filesystem::is_symlink(d / "P.$DB.defekt"));
  EXPECT_EQ(ReadFileBytes(packed), packedBytes);
}

// The work files and the marker are created as new files: a link that
// another user of the data directory puts under their names, before the
// pack or between its removal of old work files and their creation, never
// makes the pack write into the file it points at.
TEST(Pack, WorkFilesAreNeverCreatedThroughALink) {
  TempDir d;
  TempDir elsewhere;
  const std::string victim = elsewhere / "VICTIM";
  WriteFileBytes(victim, "keep me");
  const std::string path = MakeTable(d, 40);
  {
    auto t = Dbf::Open(path, {.exclusive = true});
    for (const char* ext : {".$DB", ".$SM", ".$PK"})
      std::filesystem::create_symlink(victim, d / (std::string("P") + ext));
    t->Pack();
    EXPECT_EQ(t->RecordCount(), 30u);
  }
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  // a link planted right after each removal
  struct Planter : xb::ForwardingFileSystem {
    explicit Planter(std::string victim) : ForwardingFileSystem(xb::FileSystem::Default()), victim(std::move(victim)) {}
    std::string victim;
    bool Remove(const std::string& p) override {
      const bool removed = ForwardingFileSystem::Remove(p);
      if (p.find(".$") != std::string::npos) std::filesystem::create_symlink(victim, p);
      return removed;
    }
  } fs(victim);
  {
    auto t = Dbf::Open(path, {.exclusive = true, .fs = &fs});
    t->LockRecord(1);
    t->SetDeleted(1, true);
    try {
      t->Pack();
      ADD_FAILURE() << "packed through a link";
    } catch (const xb::EngineError& e) {
      EXPECT_EQ(e.code(), xb::kErrCreate) << e.what();
    }
    EXPECT_EQ(t->RecordCount(), 30u);
  }
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  auto t = Dbf::Open(path, {.readOnly = true});
  EXPECT_EQ(t->RecordCount(), 30u);
}

// The sync of the directory after the marker and after the renames is
// checked: a failure before the renames takes the pack back, one after them
// is reported with the packed files in place.
TEST(Pack, FailedDirectorySyncsAreReported) {
  EXPECT_THROW(xb::FileSystem::Default().SyncDirectory("/kein-verzeichnis-da/P.DBF"), xb::EngineError);
  struct SyncFails : xb::ForwardingFileSystem {
    explicit SyncFails(int k) : ForwardingFileSystem(xb::FileSystem::Default()), k(k) {}
    int k, count = 0;
    void SyncDirectory(const std::string& p) override {
      if (++count == k) throw xb::EngineError(xb::kErrWrite, "E/A-Fehler im Verzeichnis");
      ForwardingFileSystem::SyncDirectory(p);
    }
  };
  for (int k : {1, 2}) {
    SCOPED_TRACE(k);
    TempDir d;
    const std::string path = MakeTable(d, 40);
    const std::string dbf = ReadFileBytes(path);
    SyncFails fs(k);
    {
      auto t = Dbf::Open(path, {.exclusive = true, .fs = &fs});
      try {
        t->Pack();
        ADD_FAILURE() << "no error";
      } catch (const xb::EngineError& e) {
        EXPECT_EQ(e.code(), xb::kErrWrite);
      }
      EXPECT_EQ(t->RecordCount(), k == 1 ? 40u : 30u);
      std::vector<char> rec(static_cast<size_t>(t->recordLength()));
      t->ReadRecord(k == 1 ? 39 : 30, rec.data());
      EXPECT_EQ(t->ReadMemo(rec.data(), t->FieldIndex("TEXT")), SampleMemo(39));
    }
    if (k == 1) EXPECT_EQ(ReadFileBytes(path), dbf);
    EXPECT_FALSE(std::filesystem::exists(d / "P.$DB"));
    EXPECT_FALSE(std::filesystem::exists(d / "P.$SM"));
    auto t = Dbf::Open(path);
    EXPECT_EQ(t->RecordCount(), k == 1 ? 40u : 30u);
    EXPECT_FALSE(std::filesystem::exists(d / "P.$PK"));
  }
}

}  // namespace

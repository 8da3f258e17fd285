// What survives a process killed at any moment: a child killed by SIGKILL in
// the middle of an append loop, and a child that dies at every single write,
// rename or remove of an append, an edit or a pack in turn.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "TestUtil.h"

namespace {

using namespace xbtest;
using xb::Dbf;

std::vector<char> ExpectedRecord(const Dbf& t, uint32_t i) { return SampleRecord(t, i); }

// Every record 1..n is the sample record (with its memo), and the table
// opens cleanly.
void CheckSample(const std::string& path, uint32_t atLeast, bool memo) {
  auto t = Dbf::Open(path, {.readOnly = true});
  ASSERT_GE(t->RecordCount(), atLeast);
  ASSERT_LE(t->RecordCount(), atLeast + 1);  // one more may have been posted unreported
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  const int tf = memo ? t->FieldIndex("TEXT") : -1;
  for (uint32_t i = 1; i <= t->RecordCount(); ++i) {
    t->ReadRecordBuffered(i, rec.data());
    auto want = ExpectedRecord(*t, i);
    if (memo) std::memcpy(want.data() + t->fields()[static_cast<size_t>(tf)].offset,
                          rec.data() + t->fields()[static_cast<size_t>(tf)].offset, 10);
    ASSERT_EQ(rec, want) << "record " << i;
    if (memo) ASSERT_EQ(t->ReadMemo(rec.data(), tf), SampleMemo(i)) << "memo " << i;
  }
}

class KillDuringAppend : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(KillDuringAppend, EveryReportedRecordSurvives) {
  const auto [exclusive, memo] = GetParam();
  for (int round = 0; round < 3; ++round) {
    TempDir d;
    const std::string path = d / "K.DBF";
    Dbf::Create(path, SampleFields(memo)).reset();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      auto t = Dbf::Open(path, {.exclusive = exclusive});
      const int tf = memo ? t->FieldIndex("TEXT") : -1;
      for (uint32_t i = 1;; ++i) {
        auto rec = SampleRecord(*t, i);
        if (memo) t->WriteMemo(rec.data(), tf, SampleMemo(i));
        if (t->Append(rec.data()) != i) _exit(2);
        if (write(fds[1], &i, sizeof i) != sizeof i) _exit(3);
      }
    }
    close(fds[1]);
    uint32_t last = 0, n = 0;
    const uint32_t killAt = 300 + 700 * static_cast<uint32_t>(round);
    while (last < killAt && read(fds[0], &n, sizeof n) == sizeof n) last = n;
    kill(pid, SIGKILL);
    while (read(fds[0], &n, sizeof n) == sizeof n) last = n;
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    CheckSample(path, last, memo);
    // and it takes appends again
    auto t = Dbf::Open(path);
    uint32_t next = t->RecordCount() + 1;
    auto rec = SampleRecord(*t, next);
    if (memo) t->WriteMemo(rec.data(), t->FieldIndex("TEXT"), SampleMemo(next));
    EXPECT_EQ(t->Append(rec.data()), next);
    t.reset();
    CheckSample(path, next, memo);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, KillDuringAppend,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Exclusive" : "Shared") +
                                  (std::get<1>(info.param) ? "Memo" : "Plain");
                         });

// A file system that ends the process at its k-th change of a file or
// directory entry; a write dies half-way through.
class CrashAt : public xb::ForwardingFileSystem {
 public:
  CrashAt(int k) : ForwardingFileSystem(xb::FileSystem::Default()), k_(k) {}
  void Step(const std::function<void()>& half = {}) {
    if (++count_ == k_) {
      if (half) half();
      _exit(9);
    }
  }
  std::unique_ptr<xb::File> Create(const std::string& p) override {
    Step();
    return ForwardingFileSystem::Create(p);
  }
  std::unique_ptr<xb::File> CreateNew(const std::string& p) override {
    Step();
    return ForwardingFileSystem::CreateNew(p);
  }
  void SyncDirectory(const std::string& p) override {
    Step();
    ForwardingFileSystem::SyncDirectory(p);
  }
  bool Remove(const std::string& p) override {
    Step();
    return ForwardingFileSystem::Remove(p);
  }
  void Rename(const std::string& f, const std::string& t) override {
    Step();
    ForwardingFileSystem::Rename(f, t);
  }

 protected:
  class CrashFile : public xb::ForwardingFile {
   public:
    CrashFile(std::unique_ptr<xb::File> f, CrashAt& fs) : ForwardingFile(std::move(f)), fs_(fs) {}
    void WriteAt(std::uint64_t o, const void* b, std::size_t n) override {
      fs_.Step([&] {
        if (n > 1) target().WriteAt(o, b, n / 2);
      });
      ForwardingFile::WriteAt(o, b, n);
    }
    void Truncate(std::uint64_t s) override {
      fs_.Step();
      ForwardingFile::Truncate(s);
    }

   private:
    CrashAt& fs_;
  };
  std::unique_ptr<xb::File> Wrap(std::unique_ptr<xb::File> f) override {
    return std::make_unique<CrashFile>(std::move(f), *this);
  }

 private:
  int k_;
  int count_ = 0;
};

// Runs op in a child that dies at change k; returns true when op finished
// without reaching k.
bool RunUntilCrash(int k, const std::function<void(xb::FileSystem&)>& op) {
  pid_t pid = fork();
  if (pid == 0) {
    CrashAt fs(k);
    try {
      op(fs);
    } catch (...) {
      _exit(4);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 4) << "operation threw at step " << k;
  return WEXITSTATUS(status) == 0;
}

std::string SampleTable(const TempDir& d, uint32_t n, bool memo) {
  const std::string path = d / "C.DBF";
  auto t = Dbf::Create(path, SampleFields(memo));
  for (uint32_t i = 1; i <= n; ++i) {
    auto rec = SampleRecord(*t, i);
    if (memo) t->WriteMemo(rec.data(), t->FieldIndex("TEXT"), SampleMemo(i));
    t->Append(rec.data());
  }
  return path;
}

void Snapshot(const std::string& path, std::string& dbf, std::string& smt) {
  dbf = ReadFileBytes(path);
  smt = ReadFileBytes(path.substr(0, path.size() - 4) + ".SMT");
}
void Restore(const std::string& path, const std::string& dbf, const std::string& smt) {
  WriteFileBytes(path, dbf);
  WriteFileBytes(path.substr(0, path.size() - 4) + ".SMT", smt);
}

// Append with a memo (shared use): a crash at any step leaves the old
// records, plus the new one only when it is complete.
TEST(CrashPoints, AppendWithMemo) {
  TempDir d;
  const std::string path = SampleTable(d, 20, true);
  std::string dbf, smt;
  Snapshot(path, dbf, smt);
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    Restore(path, dbf, smt);
    bool done = RunUntilCrash(k, [&](xb::FileSystem& fs) {
      auto t = Dbf::Open(path, {.fs = &fs});
      auto rec = SampleRecord(*t, 21);
      t->WriteMemo(rec.data(), t->FieldIndex("TEXT"), SampleMemo(21));
      t->Append(rec.data());
    });
    CheckSample(path, 20, true);
    if (done) {
      CheckSample(path, 21, true);
      break;
    }
    ASSERT_LT(k, 50);
  }
}

// An edit of a record and its memo, with a new text that needs more blocks
// than the old one and with one that would fit the old blocks.
struct MemoEdit {
  const char* name;
  std::string text;
};
const MemoEdit kMemoEdits[] = {
    {"Longer", std::string(500, 'z')},
    {"FitsOldBlocks", std::string(200, 'y')},  // Sample memo 5 has 257 bytes, 5 blocks
    {"SameLength", std::string(SampleMemo(5).size(), 'x')},
};

void PrintTo(const MemoEdit& e, std::ostream* os) { *os << e.name; }

void EditRecord5(Dbf& t, const std::string& text) {
  std::vector<char> rec(static_cast<size_t>(t.recordLength()));
  t.LockRecord(5);
  t.ReadRecord(5, rec.data());
  t.WriteMemo(rec.data(), t.FieldIndex("TEXT"), text);
  PutField(t, rec, "NAME", "neu");
  t.WriteRecord(5, rec.data());
}

// The other records and memos never change. Record 5 reads its old memo
// while it is the old record, its new memo once it is the new one (and one
// of the two while it is torn by the simulated half write of the record,
// which a real kill cannot do to one pwrite); the table always opens.
void CheckEdit(const std::string& path, const std::string& oldRecord, const std::string& text) {
  auto t = Dbf::Open(path, {.readOnly = true});
  ASSERT_EQ(t->RecordCount(), 10u);
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  const int tf = t->FieldIndex("TEXT");
  for (uint32_t i = 1; i <= 10; ++i) {
    t->ReadRecord(i, rec.data());
    std::string memo;
    ASSERT_NO_THROW(memo = t->ReadMemo(rec.data(), tf)) << "record " << i;
    if (i != 5) {
      EXPECT_EQ(Trim(FieldText(*t, rec, "NAME")), "Name " + std::to_string(i));
      EXPECT_EQ(memo, SampleMemo(i)) << "record " << i;
    } else if (std::string(rec.begin(), rec.end()) == oldRecord) {
      EXPECT_EQ(memo, SampleMemo(5)) << "the old record with a changed memo";
    } else if (Trim(FieldText(*t, rec, "NAME")) == "neu" &&
               FieldText(*t, rec, "TEXT") != oldRecord.substr(static_cast<size_t>(t->fields()[static_cast<size_t>(tf)].offset), 10)) {
      EXPECT_EQ(memo, text) << "the new record";
    } else {
      EXPECT_TRUE(memo == SampleMemo(5) || memo == text) << "a torn memo: " << memo.substr(0, 40);
    }
  }
}

class CrashDuringMemoEdit : public ::testing::TestWithParam<MemoEdit> {};

// A process killed at every write of the edit, each write cut half-way.
TEST_P(CrashDuringMemoEdit, KilledAtEveryWrite) {
  TempDir d;
  const std::string path = SampleTable(d, 10, true);
  std::string dbf, smt;
  Snapshot(path, dbf, smt);
  std::string oldRecord;
  {
    auto t = Dbf::Open(path, {.readOnly = true});
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    t->ReadRecord(5, rec.data());
    oldRecord.assign(rec.begin(), rec.end());
  }
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    Restore(path, dbf, smt);
    bool done = RunUntilCrash(k, [&](xb::FileSystem& fs) {
      auto t = Dbf::Open(path, {.fs = &fs});
      EditRecord5(*t, GetParam().text);
    });
    CheckEdit(path, oldRecord, GetParam().text);
    if (done) break;
    ASSERT_LT(k, 50);
  }
}

// A write that fails (I/O error, disk full) at every write of the edit in
// turn: the edit reports kErrWrite and the record keeps its old memo whole.
TEST_P(CrashDuringMemoEdit, WriteFailsAtEveryWrite) {
  TempDir d;
  const std::string path = SampleTable(d, 10, true);
  std::string oldRecord;
  {
    auto t = Dbf::Open(path, {.readOnly = true});
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    t->ReadRecord(5, rec.data());
    oldRecord.assign(rec.begin(), rec.end());
  }
  std::string dbf, smt;
  Snapshot(path, dbf, smt);
  struct FailAt : xb::ForwardingFileSystem {
    explicit FailAt(int k) : ForwardingFileSystem(xb::FileSystem::Default()), k(k) {}
    int k, count = 0;
    struct F : xb::ForwardingFile {
      F(std::unique_ptr<xb::File> f, FailAt& fs) : ForwardingFile(std::move(f)), fs(fs) {}
      FailAt& fs;
      void WriteAt(std::uint64_t o, const void* b, std::size_t n) override {
        if (++fs.count == fs.k) {
          // what a full disk lets through of a memo; a record write fails whole
          if (n > 64) target().WriteAt(o, b, n / 2);
          throw xb::EngineError(xb::kErrWrite, "E/A-Fehler");
        }
        ForwardingFile::WriteAt(o, b, n);
      }
    };
    std::unique_ptr<xb::File> Wrap(std::unique_ptr<xb::File> f) override {
      return std::make_unique<F>(std::move(f), *this);
    }
  };
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    Restore(path, dbf, smt);
    FailAt fs(k);
    int code = 0;
    try {
      auto t = Dbf::Open(path, {.fs = &fs});
      EditRecord5(*t, GetParam().text);
    } catch (const xb::EngineError& e) {
      code = e.code();
    }
    CheckEdit(path, oldRecord, GetParam().text);
    if (code == 0) break;
    EXPECT_EQ(code, xb::kErrWrite);
    EXPECT_EQ(ReadFileBytes(path).substr(0, dbf.size()), dbf) << "the table file changed by a failed edit";
    ASSERT_LT(k, 50);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, CrashDuringMemoEdit, ::testing::ValuesIn(kMemoEdits),
                         [](const auto& info) { return std::string(info.param.name); });

// Pack: a crash at any step leaves either the old table or the packed one,
// each with the right memos; the next open cleans up or completes.
TEST(CrashPoints, Pack) {
  TempDir d;
  const std::string path = SampleTable(d, 30, true);
  {
    auto t = Dbf::Open(path);
    for (uint32_t i = 3; i <= 30; i += 3) {
      t->LockRecord(i);
      t->SetDeleted(i, true);
    }
  }
  std::string dbf, smt;
  Snapshot(path, dbf, smt);
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    Restore(path, dbf, smt);
    for (const char* ext : {".$DB", ".$SM", ".$PK"}) std::filesystem::remove(d / (std::string("C") + ext));
    bool done = RunUntilCrash(k, [&](xb::FileSystem& fs) {
      auto t = Dbf::Open(path, {.exclusive = true, .fs = &fs});
      t->Pack();
    });
    // the first open after the crash may be a read-only one
    auto t = k % 2 ? Dbf::Open(path, {.readOnly = true}) : Dbf::Open(path);
    for (const char* ext : {".$DB", ".$SM", ".$PK", ".$DB.defekt", ".$SM.defekt"})
      EXPECT_FALSE(std::filesystem::exists(d / (std::string("C") + ext))) << ext;  // what a pack leaves is sound
    const uint32_t n = t->RecordCount();
    ASSERT_TRUE(n == 30 || n == 20) << n;
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    uint32_t want = 0;
    for (uint32_t r = 1; r <= n; ++r) {
      ++want;
      if (n == 20 && want % 3 == 0) ++want;
      t->ReadRecord(r, rec.data());
      ASSERT_EQ(Trim(FieldText(*t, rec, "NAME")), "Name " + std::to_string(want));
      ASSERT_EQ(t->ReadMemo(rec.data(), t->FieldIndex("TEXT")), SampleMemo(want));
      EXPECT_EQ(Dbf::IsDeleted(rec.data()), n == 30 && want % 3 == 0);
    }
    if (done) {
      EXPECT_EQ(n, 20u);
      break;
    }
    ASSERT_LT(k, 100);
  }
}

// A write that fails half-way (disk full) surfaces as kErrWrite; the table
// keeps every earlier record.
TEST(ShortWrite, AppendFailsCleanly) {
  TempDir d;
  const std::string path = SampleTable(d, 5, false);
  struct Full : xb::ForwardingFileSystem {
    Full() : ForwardingFileSystem(xb::FileSystem::Default()) {}
    struct F : xb::ForwardingFile {
      using ForwardingFile::ForwardingFile;
      void WriteAt(std::uint64_t o, const void* b, std::size_t n) override {
        if (n > 10) {
          target().WriteAt(o, b, n / 3);
          throw xb::EngineError(xb::kErrWrite, "disk full");
        }
        ForwardingFile::WriteAt(o, b, n);
      }
    };
    std::unique_ptr<xb::File> Wrap(std::unique_ptr<xb::File> f) override { return std::make_unique<F>(std::move(f)); }
  } fs;
  {
    auto t = Dbf::Open(path, {.fs = &fs});
    auto rec = SampleRecord(*t, 6);
    try {
      t->Append(rec.data());
      ADD_FAILURE() << "no error";
    } catch (const xb::EngineError& e) {
      EXPECT_EQ(e.code(), xb::kErrWrite);
    }
    // the append lock was released
    auto other = Dbf::Open(path);
    EXPECT_EQ(other->Append(SampleRecord(*other, 6).data()), 6u);
  }
  CheckSample(path, 6, false);
}

}  // namespace

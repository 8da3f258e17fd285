// Locks between processes and between cursors of one process: record locks,
// the file lock, the append lock, exclusive use and maintenance checks.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "TestUtil.h"
#include "platform/xbase/Lock.h"

namespace {

using namespace xbtest;
using xb::Dbf;

int ErrorCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const xb::LockError& e) {
    return -e.code();  // negative: it was a LockError
  } catch (const xb::EngineError& e) {
    return e.code();
  }
  return 0;
}

// A child process that runs setup, reports "ready" and holds what it set up
// until released (or killed).
class Child {
 public:
  explicit Child(const std::function<void()>& setup) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      char c = 'R';
      try {
        setup();
      } catch (...) {
        c = 'E';
      }
      if (write(up[1], &c, 1) != 1) _exit(3);
      (void)read(down[0], &c, 1);  // wait for the parent
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    up_ = up[0];
    down_ = down[1];
    char c = 0;
    if (read(up_, &c, 1) != 1 || c != 'R') ok_ = false;
  }
  ~Child() { Release(); }
  bool ok() const { return ok_; }
  void Release() {
    if (pid_ <= 0) return;
    char c = 'Q';
    (void)write(down_, &c, 1);
    int status = 0;
    waitpid(pid_, &status, 0);
    close(up_);
    close(down_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int up_ = -1, down_ = -1;
  bool ok_ = true;
};

std::unique_ptr<Dbf> MakeTable(const std::string& path, uint32_t n) {
  auto t = Dbf::Create(path, SampleFields(false));
  for (uint32_t i = 1; i <= n; ++i) t->Append(SampleRecord(*t, i).data());
  return t;
}

TEST(Locks, RecordLockAgainstOtherProcess) {
  TempDir d;
  MakeTable(d / "T.DBF", 10).reset();
  std::unique_ptr<Dbf> held;
  Child child([&] {
    held = Dbf::Open(d / "T.DBF");
    held->LockRecord(5);
  });
  ASSERT_TRUE(child.ok());
  auto t = Dbf::Open(d / "T.DBF");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorCode([&] { t->LockRecord(5); }), -xb::kErrLock);  // LockError, at once
  // At once, not after the short wait of the append lock (a bound near a
  // fixed small time would fail on a loaded machine).
  EXPECT_LT(std::chrono::steady_clock::now() - start, xb::kShortLockWait);
  EXPECT_FALSE(t->TryLockRecord(5));
  EXPECT_FALSE(t->HoldsRecordLock(5));
  t->LockRecord(6);  // other records are free
  EXPECT_TRUE(t->HoldsRecordLock(6));
  EXPECT_EQ(ErrorCode([&] { t->LockFile(); }), -xb::kErrLock);
  // readers go on: no lock needed to read the locked record
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  t->ReadRecord(5, rec.data());
  EXPECT_EQ(Trim(FieldText(*t, rec, "NAME")), "Name 5");
  // appends go on too
  EXPECT_EQ(t->Append(SampleRecord(*t, 11).data()), 11u);
  child.Release();
  t->LockRecord(5);
  t->LockFile();
  EXPECT_TRUE(t->HoldsFileLock());
}

// Two cursors of one process conflict like two processes.
TEST(Locks, TwoCursorsInOneProcess) {
  TempDir d;
  auto a = MakeTable(d / "T.DBF", 10);
  auto b = Dbf::Open(d / "T.DBF");
  a->LockRecord(3);
  EXPECT_EQ(ErrorCode([&] { b->LockRecord(3); }), -xb::kErrLock);
  EXPECT_EQ(ErrorCode([&] { b->LockFile(); }), -xb::kErrLock);
  a->LockRecord(3);  // again: fine
  a->UnlockRecord(3);
  b->LockRecord(3);
  EXPECT_EQ(ErrorCode([&] { a->LockRecord(3); }), -xb::kErrLock);
  b->UnlockAll();

  // the file lock excludes record locks elsewhere, and keeps our own
  a->LockRecord(4);
  a->LockFile();
  EXPECT_EQ(ErrorCode([&] { b->LockRecord(9); }), -xb::kErrLock);
  a->UnlockFile();
  EXPECT_TRUE(a->HoldsRecordLock(4));
  EXPECT_EQ(ErrorCode([&] { b->LockRecord(4); }), -xb::kErrLock);
  b->LockRecord(9);
  a->UnlockAll();
  b->UnlockAll();
  // closing a cursor releases its locks
  a->LockRecord(2);
  a.reset();
  b->LockRecord(2);
}

// The append lock is held only briefly by others: Append waits for it a
// little instead of failing.
TEST(Locks, AppendWaitsForAppendLock) {
  TempDir d;
  MakeTable(d / "T.DBF", 1).reset();
  std::unique_ptr<xb::File> raw;
  Child child([&] {
    raw = xb::FileSystem::Default().Open(d / "T.DBF", xb::OpenAccess::ReadWrite);
    if (!raw->TryLockRange(xb::kLockBase, 1, xb::RangeLock::Exclusive)) throw 1;
  });
  ASSERT_TRUE(child.ok());
  auto t = Dbf::Open(d / "T.DBF");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    child.Release();
  });
  EXPECT_EQ(t->Append(SampleRecord(*t, 2).data()), 2u);
  release.join();
}

TEST(Locks, ExclusiveAgainstShared) {
  TempDir d;
  MakeTable(d / "T.DBF", 3).reset();
  {
    std::unique_ptr<Dbf> held;
    Child child([&] { held = Dbf::Open(d / "T.DBF", {.readOnly = true}); });
    ASSERT_TRUE(child.ok());
    EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "T.DBF", {.exclusive = true}); }), xb::kErrExclusive);
    EXPECT_EQ(xb::TryLockExclusive(d / "T.DBF"), nullptr);
    Dbf::Open(d / "T.DBF").reset();  // shared beside shared
    // creating over a table in use is refused and leaves it alone
    EXPECT_EQ(ErrorCode([&] { Dbf::Create(d / "T.DBF", SampleFields(false)); }), xb::kErrExclusive);
    EXPECT_EQ(Dbf::Open(d / "T.DBF", {.readOnly = true})->RecordCount(), 3u);
  }
  {
    std::unique_ptr<Dbf> held;
    Child child([&] { held = Dbf::Open(d / "T.DBF", {.exclusive = true}); });
    ASSERT_TRUE(child.ok());
    EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "T.DBF"); }), xb::kErrExclusive);
    EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "T.DBF", {.readOnly = true}); }), xb::kErrExclusive);
  }
  // nobody left: exclusive use is granted, and keeps out our own cursors too
  auto ex = Dbf::Open(d / "T.DBF", {.exclusive = true});
  EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "T.DBF", {.readOnly = true}); }), xb::kErrExclusive);
  ex->LockRecord(1);  // no-ops in exclusive use
  EXPECT_TRUE(ex->HoldsRecordLock(2));
}

// Creating a table over one that is in use elsewhere touches neither of
// its files, whatever the new structure.
TEST(Locks, CreateLeavesTableInUseAlone) {
  TempDir d;
  {
    auto t = Dbf::Create(d / "M.DBF", SampleFields(true));
    auto rec = SampleRecord(*t, 1);
    t->WriteMemo(rec.data(), t->FieldIndex("TEXT"), "bleibt");
    t->Append(rec.data());
  }
  const std::string dbf = ReadFileBytes(d / "M.DBF"), smt = ReadFileBytes(d / "M.SMT");
  std::unique_ptr<Dbf> held;
  Child child([&] { held = Dbf::Open(d / "M.DBF", {.readOnly = true}); });
  ASSERT_TRUE(child.ok());
  for (bool memo : {false, true}) {
    EXPECT_EQ(ErrorCode([&] { Dbf::Create(d / "M.DBF", SampleFields(memo)); }), xb::kErrExclusive);
    EXPECT_EQ(ErrorCode([&] { xb::SmtMemo::Create(d / "M.SMT"); }), xb::kErrExclusive);
  }
  EXPECT_EQ(ReadFileBytes(d / "M.DBF"), dbf);
  EXPECT_EQ(ReadFileBytes(d / "M.SMT"), smt);
  child.Release();
  EXPECT_EQ(Dbf::Create(d / "M.DBF", SampleFields(true))->RecordCount(), 0u);
  EXPECT_EQ(std::filesystem::file_size(d / "M.SMT"), 512u);
}

// A peer program taking the share modes the way other xBase programs do (flock, or a
// classic fcntl lock on the byte 2^31 - 1) and record locks with classic
// fcntl locks keeps us out, and we keep it out.
TEST(Locks, PeerProgramLocks) {
  TempDir d;
  MakeTable(d / "T.DBF", 5).reset();
  auto rawLock = [](int fd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return fcntl(fd, F_SETLK, &fl) == 0;
  };
  {
    Child peer([&] {
      int fd = open((d / "T.DBF").c_str(), O_RDWR);
      if (fd < 0 || !rawLock(fd, F_WRLCK, 0x7FFFFFFF, 1)) throw 1;  // exclusive open, fcntl form
    });
    ASSERT_TRUE(peer.ok());
    EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "T.DBF", {.readOnly = true}); }), xb::kErrExclusive);
  }
  {
    Child peer([&] {
      int fd = open((d / "T.DBF").c_str(), O_RDONLY);
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) throw 1;  // exclusive open, flock form
    });
    ASSERT_TRUE(peer.ok());
    EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "T.DBF"); }), xb::kErrExclusive);
  }
  {
    Child peer([&] {
      int fd = open((d / "T.DBF").c_str(), O_RDWR);
      if (fd < 0 || !rawLock(fd, F_RDLCK, 0x7FFFFFFF, 1) || flock(fd, LOCK_SH | LOCK_NB) != 0) throw 1;
      if (!rawLock(fd, F_WRLCK, 1000000000 + 3, 1)) throw 2;  // record 3
    });
    ASSERT_TRUE(peer.ok());
    EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "T.DBF", {.exclusive = true}); }), xb::kErrExclusive);
    auto t = Dbf::Open(d / "T.DBF");
    EXPECT_EQ(ErrorCode([&] { t->LockRecord(3); }), -xb::kErrLock);
    t->LockRecord(4);
  }
  // and the other way round: our exclusive use keeps the peer out
  auto ex = Dbf::Open(d / "T.DBF", {.exclusive = true});
  int fd = open((d / "T.DBF").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  pid_t pid = fork();
  if (pid == 0) {
    bool range = rawLock(fd, F_RDLCK, 0x7FFFFFFF, 1);
    bool bsd = flock(fd, LOCK_SH | LOCK_NB) == 0;
    _exit(!range && !bsd ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Locks, MaintenanceCheck) {
  TempDir d;
  auto t = Dbf::Create(d / "M.DBF", SampleFields(true));
  // the memo file alone being open counts too
  EXPECT_EQ(xb::TryLockExclusive(std::vector<std::string>{d / "X.DBF", d / "M.SMT"}), nullptr);
  t.reset();
  auto use = xb::TryLockExclusive(std::vector<std::string>{d / "M.DBF", d / "M.SMT", d / "M.NSX"});
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->paths().size(), 2u);  // no NSX: nothing to hold
  EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "M.DBF"); }), xb::kErrExclusive);
  use.reset();
  Dbf::Open(d / "M.DBF").reset();
}

}  // namespace

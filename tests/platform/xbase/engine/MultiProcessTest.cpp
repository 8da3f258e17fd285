// Several processes on one table: record locks between processes, what one
// process sees of another's appends, and a writer killed in the middle of an
// append loop (the index is then either sound or detected as stale, never
// silently wrong).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/xbase/engine/EngineTestUtil.h"

namespace {

using xbtest::AddMaterial;
using xbtest::TempDir;

// Runs f in a child process; returns its exit code (f's result), or -1.
int InChild(const std::function<int()>& f) {
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = f();
    } catch (...) {
      rc = 98;
    }
    _exit(rc);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class EngineMultiProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("MAT.DBF");
    xbtest::CreateMaterial(path_);
    env_ = xbtest::SuiteEnv();
  }
  TempDir dir_;
  std::string path_;
  std::shared_ptr<xb::Environment> env_;
};

TEST_F(EngineMultiProcess, RecordLockedInOneProcessIsRefusedInTheOther) {
  xb::WorkArea wa(env_);
  wa.Open(path_);
  AddMaterial(wa, "001", "1", "A");
  AddMaterial(wa, "001", "2", "B");
  wa.GoTo(1);
  wa.Edit();
  auto tryEdit = [&](std::uint32_t recno) {
    return InChild([&] {
      xb::WorkArea other(xbtest::SuiteEnv());
      other.Open(path_);
      other.GoTo(recno);
      try {
        other.Edit();
      } catch (const xb::LockError&) {
        return 1;
      }
      other.Cancel();
      return 0;
    });
  };
  EXPECT_EQ(tryEdit(1), 1);  // locked by us
  EXPECT_EQ(tryEdit(2), 0);  // another record is free
  wa.Cancel();
  EXPECT_EQ(tryEdit(1), 0);
}

TEST_F(EngineMultiProcess, LockOfAKilledProcessIsReleased) {
  xb::WorkArea wa(env_);
  wa.Open(path_);
  AddMaterial(wa, "001", "1", "A");
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    xb::WorkArea other(xbtest::SuiteEnv());
    other.Open(path_);
    other.GoTo(1);
    other.Edit();
    char c = 'L';
    if (write(toParent[1], &c, 1) != 1) _exit(2);
    if (read(toChild[0], &c, 1) != 1) _exit(3);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  wa.GoTo(1);
  EXPECT_THROW(wa.Edit(), xb::LockError);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  wa.Edit();  // the dead process's lock is gone
  wa.Cancel();
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST_F(EngineMultiProcess, AnotherProcessSeesAppendsAndChanges) {
  xb::WorkArea wa(env_);
  wa.Open(path_);
  AddMaterial(wa, "001", "1", "M");
  wa.SetOrder(wa.OrderByName("QSUCH"));
  EXPECT_EQ(InChild([&] {
              xb::WorkArea other(xbtest::SuiteEnv());
              other.Open(path_);
              for (const char* s : {"A", "Z", "N"}) AddMaterial(other, "002", s, s);
              other.GoTo(1);
              other.Edit();
              other.SetString(other.F("SUCH"), "B");
              other.Post();
              return 0;
            }),
            0);
  EXPECT_EQ(wa.RecCount(), 4u);
  std::string seen;
  for (wa.GoTop(); !wa.Eof(); wa.Skip(1)) seen += xbtest::Trim(wa.GetString(wa.F("SUCH")));
  EXPECT_EQ(seen, "ABNZ");
  wa.SetOrder(0);
  wa.GoBottom();
  EXPECT_EQ(wa.RecNo(), 4u);
  EXPECT_TRUE(xbtest::Verifies(wa));
}

TEST_F(EngineMultiProcess, ConcurrentWritersKeepTableAndIndexSound) {
  constexpr int kWriters = 3;
  constexpr int kAppends = 150;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      int rc = 0;
      try {
        xb::WorkArea wa(xbtest::SuiteEnv());
        wa.Open(path_);
        for (int i = 0; i < kAppends; ++i) {
          AddMaterial(wa, "00" + std::to_string(w), std::to_string(i), "W" + std::to_string(w), i, i % 2 == 0);
          if (i % 10 == 9) {
            // Change an earlier record of our own; another writer may hold
            // a lock only on its own records, so this never conflicts.
            wa.GoTo(wa.RecNo());
            wa.Edit();
            wa.SetString(wa.F("SUCH"), "E" + std::to_string(w));
            wa.Post();
          }
        }
      } catch (...) {
        rc = 1;
      }
      _exit(rc);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  xb::WorkArea wa(env_);
  wa.Open(path_);
  EXPECT_EQ(wa.RecCount(), static_cast<std::uint32_t>(kWriters * kAppends));
  EXPECT_EQ(wa.GetIndexState(), xb::IndexState::Ok);
  EXPECT_TRUE(xbtest::Verifies(wa));
  // Every writer's records are all there, once each.
  wa.SetOrder(wa.OrderByName("SNR"));
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kAppends; i += 17) {
      std::string nr = std::to_string(i);
      nr.resize(15, ' ');
      EXPECT_TRUE(wa.Seek("00" + std::to_string(w) + nr + " ")) << w << "/" << i;
    }
}

// Unique tags under several writers: records of different processes share
// a few key values; appends, key changes, deletes and recalls hand the keys
// from record to record. Afterwards every unique tag holds each key of the
// qualifying records exactly once, by one of them.
TEST_F(EngineMultiProcess, WritersSharingUniqueKeysKeepTheUniqueTagsSound) {
  constexpr int kWriters = 3;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      int rc = 0;
      try {
        std::mt19937 rng(static_cast<unsigned>(17 + w));
        xb::WorkArea wa(xbtest::SuiteEnv());
        wa.Open(path_);
        std::vector<std::uint32_t> mine;
        const auto key = [&] { return std::to_string(rng() % 6); };
        for (int i = 0; i < 400; ++i) {
          const unsigned op = mine.size() < 5 ? 0 : rng() % 4;
          if (op == 0) {
            mine.push_back(AddMaterial(wa, "001", key(), "S", 1, rng() % 2 == 0));
            continue;
          }
          wa.GoTo(mine[rng() % mine.size()]);
          if (op == 1) {
            wa.Edit();
            wa.SetString(wa.F("MATNR"), key());
            wa.SetLogical(wa.F("INLAGER"), rng() % 2 == 0);
            wa.Post();
          } else if (op == 2) {
            wa.Delete();
          } else {
            wa.Recall();
          }
        }
      } catch (...) {
        rc = 1;
      }
      _exit(rc);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  xb::WorkArea wa(env_);
  wa.Open(path_);
  EXPECT_EQ(wa.GetIndexState(), xb::IndexState::Ok);
  EXPECT_TRUE(xbtest::Verifies(wa));
}

TEST_F(EngineMultiProcess, WriterKilledInTheMiddleOfAnAppendLoop) {
  for (int round = 0; round < 4; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      try {
        xb::WorkArea w(xbtest::SuiteEnv());
        w.Open(path_);
        for (int i = 0;; ++i) {
          AddMaterial(w, "0" + std::to_string(i % 90 + 10), std::to_string(i), "S" + std::to_string(i % 97),
                      i * 0.5, i % 3 == 0);
          if (i % 50 == 0) {
            char c = 'a';
            if (write(fds[1], &c, 1) != 1) _exit(2);
          }
        }
      } catch (...) {
        _exit(3);
      }
    }
    close(fds[1]);
    char c;
    for (int i = 0; i < 4 + round; ++i) ASSERT_EQ(read(fds[0], &c, 1), 1);
    usleep(static_cast<useconds_t>(1000 * round));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);

    xb::WorkArea wa(env_);
    wa.Open(path_);
    EXPECT_GE(wa.RecCount(), 150u);
    if (wa.GetIndexState() == xb::IndexState::Ok) {
      EXPECT_TRUE(xbtest::Verifies(wa)) << "round " << round;
    } else {
      // Caught in the middle of a key update: detected, and a rebuild
      // (what the reorganisation does) makes it whole again.
      EXPECT_EQ(wa.GetIndexState(), xb::IndexState::Stale);
      wa.Close();
      std::filesystem::remove(dir_.File("MAT.NSX"));
      xb::OpenOptions ex;
      ex.exclusive = true;
      wa.Open(path_, ex);
      for (const xb::TagDef& t : xbtest::MaterialTags()) wa.CreateTag(t);
      EXPECT_TRUE(xbtest::Verifies(wa)) << "round " << round;
    }
  }
}

}  // namespace

namespace {

// A pack killed after the packed table replaced the old one but before the
// tags were rebuilt: the index still holds the old record numbers, so it
// must be found stale, never used as it is.
TEST(EngineCrash, PackKilledBeforeTheTagsAreRebuilt) {
  TempDir dir;
  const std::string path = dir.File("P.DBF");
  xb::CreateTable(path, {{"NAME", 'C', 10, 0, 0}});
  {
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(path, {.exclusive = true});
    wa.CreateTag({"NAME", "NAME", "", false, false});
    for (int i = 0; i < 20; ++i) {
      wa.Append();
      wa.SetString(0, "N" + std::to_string(100 + i));
      wa.Post();
    }
    for (std::uint32_t r : {1u, 4u, 9u}) {
      wa.GoTo(r);
      wa.Delete();
    }
  }
  const int rc = InChild([&] {
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(path, {.exclusive = true});
    // Without memo fields the gauge reaches 100 once the packed table is in
    // place, before the tags are rebuilt.
    wa.Pack([](int percent) {
      if (percent == 100) _exit(9);
    });
    return 0;
  });
  ASSERT_EQ(rc, 9);
  xb::WorkArea wa(xbtest::SuiteEnv());
  wa.Open(path);
  EXPECT_EQ(wa.RecCount(), 17u);
  if (wa.GetIndexState() == xb::IndexState::Ok) EXPECT_TRUE(xbtest::Verifies(wa));
  EXPECT_EQ(wa.GetIndexState(), xb::IndexState::Stale);
}

// A pack that fails (here its work file cannot be replaced) keeps every
// record; the index it had marked is not trusted afterwards.
TEST(EngineCrash, FailedPackKeepsTheRecordsAndDropsTheIndex) {
  TempDir dir;
  const std::string path = dir.File("P.DBF");
  xb::CreateTable(path, {{"NAME", 'C', 10, 0, 0}});
  xb::WorkArea wa(xbtest::SuiteEnv());
  wa.Open(path, {.exclusive = true});
  wa.CreateTag({"NAME", "NAME", "", false, false});
  for (int i = 0; i < 5; ++i) {
    wa.Append();
    wa.SetString(0, "N" + std::to_string(i));
    wa.Post();
  }
  wa.GoTo(2);
  wa.Delete();
  std::filesystem::create_directory(dir.File("P.$DB"));
  EXPECT_THROW(wa.Pack(), xb::EngineError);
  EXPECT_EQ(wa.GetIndexState(), xb::IndexState::Stale);
  EXPECT_EQ(wa.OrderCount(), 0);
  EXPECT_EQ(wa.RecCount(), 5u);
  wa.GoTop();
  EXPECT_EQ(wa.RecNo(), 1u);
  wa.Close();
  std::filesystem::remove(dir.File("P.$DB"));
  wa.Open(path);
  EXPECT_EQ(wa.RecCount(), 5u);
  EXPECT_EQ(wa.GetIndexState(), xb::IndexState::Stale);
}

}  // namespace

namespace {

// A file layer that makes the K-th write of the table or memo file fail:
// half of a memo write gets through (a full disk stops the memo file from
// growing; a record rewritten in place needs no new space and fails whole),
// then kErrWrite; or, when killing, the process dies there.
class FaultAt : public xb::ForwardingFileSystem {
 public:
  FaultAt(int k, bool kill) : ForwardingFileSystem(xb::FileSystem::Default()), k_(k), kill_(kill) {}
  int writes = 0;

 protected:
  class F : public xb::ForwardingFile {
   public:
    F(std::unique_ptr<xb::File> f, FaultAt& fs) : ForwardingFile(std::move(f)), fs_(fs) {}
    void WriteAt(std::uint64_t o, const void* b, std::size_t n) override {
      if (++fs_.writes == fs_.k_) {
        if (n > 1 && path().size() > 4 && path().compare(path().size() - 4, 4, ".SMT") == 0)
          target().WriteAt(o, b, n / 2);
        if (fs_.kill_) _exit(9);
        throw xb::EngineError(xb::kErrWrite, "E/A-Fehler");
      }
      ForwardingFile::WriteAt(o, b, n);
    }

   private:
    FaultAt& fs_;
  };
  std::unique_ptr<xb::File> Wrap(std::unique_ptr<xb::File> f) override { return std::make_unique<F>(std::move(f), *this); }

 private:
  int k_;
  bool kill_;
};

// An edit of a record and its memo through the work area, the new text
// short enough for the old memo's blocks, cut off at every write in turn
// (an I/O error, or the process killed): the record is the old one with its
// whole old memo, or the new one with the new memo; the index is sound or
// reported stale.
TEST(EngineCrash, MemoEditCutOffAtEveryWriteKeepsTheOldMemoWhole) {
  const std::string oldMemo(300, 'a'), newMemo(200, 'b');
  for (bool kill : {false, true}) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(kill ? "killed" : "I/O error") + " at write " + std::to_string(k));
      TempDir dir;
      const std::string path = dir.File("MAT.DBF");
      xbtest::CreateMaterial(path);
      {
        xb::WorkArea wa(xbtest::SuiteEnv());
        wa.Open(path);
        for (int i = 0; i < 3; ++i) AddMaterial(wa, "001", std::to_string(i), "S" + std::to_string(i));
        wa.GoTo(2);
        wa.SetMemo(wa.F("TXDATA"), oldMemo);
      }
      auto edit = [&](xb::FileSystem& fs) {
        xb::WorkArea wa(xbtest::SuiteEnv());
        wa.Open(path, {.fs = &fs});
        wa.GoTo(2);
        wa.Edit();
        wa.SetString(wa.F("SUCH"), "NEU");
        wa.SetMemo(wa.F("TXDATA"), newMemo);
        wa.Post();
      };
      bool done = false;
      if (kill) {
        const int rc = InChild([&] {
          FaultAt fs(k, true);
          edit(fs);
          return 0;
        });
        ASSERT_TRUE(rc == 0 || rc == 9) << rc;
        done = rc == 0;
      } else {
        FaultAt fs(k, false);
        try {
          edit(fs);
          done = true;
        } catch (const xb::EngineError& e) {
          EXPECT_EQ(e.code(), xb::kErrWrite) << e.what();
        }
      }
      xb::WorkArea wa(xbtest::SuiteEnv());
      wa.Open(path);
      wa.GoTo(2);
      const std::string memo = wa.GetMemo(wa.F("TXDATA"));
      if (xbtest::Trim(wa.GetString(wa.F("SUCH"))) == "NEU")
        EXPECT_EQ(memo, newMemo);
      else
        EXPECT_EQ(memo, oldMemo) << "the old record with a changed memo";
      if (wa.GetIndexState() == xb::IndexState::Ok) EXPECT_TRUE(xbtest::Verifies(wa));
      if (done) break;
      ASSERT_LT(k, 40);
    }
  }
}

}  // namespace

// Faults in the index file: a process that dies at any write of an index
// update or of a bulk build (the write cut half-way), and a write that fails
// with an I/O error. Afterwards the table opens with its index either sound
// or reported stale, never silently wrong; a failed write is reported.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "EngineTestUtil.h"
#include "platform/xbase/base/FileIO.h"

namespace {

using xbtest::TempDir;

enum class Fault { Crash, IoError };

// Passes everything through and injects the fault at the k-th change
// (write or truncation) of an index file.
class IndexFaultAt : public xb::ForwardingFileSystem {
 public:
  IndexFaultAt(int k, Fault fault) : ForwardingFileSystem(xb::FileSystem::Default()), k_(k), fault_(fault) {}
  bool reached() const { return reached_; }

  // Called before the change; `half` writes half of it first.
  void Step(const std::function<void()>& half) {
    if (++count_ != k_) return;
    reached_ = true;
    if (half) half();
    if (fault_ == Fault::Crash) _exit(9);
    throw xb::EngineError(xb::kErrWrite, "eingespeister Schreibfehler");
  }

 protected:
  class FaultFile : public xb::ForwardingFile {
   public:
    FaultFile(std::unique_ptr<xb::File> f, IndexFaultAt& fs) : ForwardingFile(std::move(f)), fs_(fs) {}
    void WriteAt(std::uint64_t o, const void* b, std::size_t n) override {
      fs_.Step([&] {
        if (n > 1) target().WriteAt(o, b, n / 2);
      });
      ForwardingFile::WriteAt(o, b, n);
    }
    void Truncate(std::uint64_t s) override {
      fs_.Step({});
      ForwardingFile::Truncate(s);
    }

   private:
    IndexFaultAt& fs_;
  };

  std::unique_ptr<xb::File> Wrap(std::unique_ptr<xb::File> f) override {
    const std::string& p = f->path();
    if (p.size() > 4 && p.compare(p.size() - 4, 4, ".NSX") == 0) return std::make_unique<FaultFile>(std::move(f), *this);
    return f;
  }

 private:
  int k_;
  Fault fault_;
  int count_ = 0;
  bool reached_ = false;
};

struct Operation {
  const char* name;
  bool exclusive;
  std::function<void(xb::WorkArea&)> run;
};

void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

const Operation kOperations[] = {
    {"EditKeys", false,
     [](xb::WorkArea& wa) {
       wa.GoTo(5);
       wa.Edit();
       wa.SetString(wa.F("SUCH"), "AAA NEU");
       wa.SetString(wa.F("MATNR"), "X-0005");
       wa.Post();
     }},
    {"Append", false, [](xb::WorkArea& wa) { xbtest::AddMaterial(wa, "ZZZ", "N-1", "NEU", 9.5, true); }},
    {"Delete", false,
     [](xb::WorkArea& wa) {
       wa.GoTo(9);
       wa.Delete();
     }},
    {"CreateTag", true, [](xb::WorkArea& wa) { wa.CreateTag({"QTEXT", "UPPER(KURZTEXT)", "", false, false}); }},
    {"Pack", true, [](xb::WorkArea& wa) { wa.Pack(); }},
};

class IndexFaults : public ::testing::TestWithParam<std::tuple<Operation, Fault>> {
 protected:
  void SetUp() override {
    path_ = dir_ / "M.DBF";
    xbtest::CreateMaterial(path_);
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(path_, {.exclusive = true});
    for (int i = 1; i <= 150; ++i) {
      const std::string n = std::to_string(1000 + i * 7919 % 1000);
      xbtest::AddMaterial(wa, i % 3 ? "ABC" : "XYZ", "M-" + n, "SUCH " + n, i * 1.25, i % 2 == 0);
    }
    for (std::uint32_t r : {3u, 40u, 77u}) {
      wa.GoTo(r);
      wa.Delete();
    }
    wa.Close();
    for (const char* ext : {".DBF", ".SMT", ".NSX"}) snapshot_.push_back(dir_ / (std::string("M") + ext));
    for (const std::string& f : snapshot_) std::filesystem::copy_file(f, f + ".orig");
  }

  void Restore() {
    for (const std::string& f : snapshot_)
      std::filesystem::copy_file(f + ".orig", f, std::filesystem::copy_options::overwrite_existing);
  }

  // Runs the operation with the fault at index change k; true when the
  // operation ended before change k.
  bool RunWithFault(const Operation& op, Fault fault, int k) {
    if (fault == Fault::IoError) {
      IndexFaultAt fs(k, fault);
      bool threw = false;
      try {
        xb::WorkArea wa(xbtest::SuiteEnv());
        wa.Open(path_, {.exclusive = op.exclusive, .fs = &fs});
        op.run(wa);
      } catch (const xb::EngineError&) {
        threw = true;
      }
      EXPECT_EQ(threw, fs.reached()) << "a failed index write must be reported, and only then";
      return !fs.reached();
    }
    const pid_t pid = fork();
    if (pid == 0) {
      IndexFaultAt fs(k, fault);
      try {
        xb::WorkArea wa(xbtest::SuiteEnv());
        wa.Open(path_, {.exclusive = op.exclusive, .fs = &fs});
        op.run(wa);
      } catch (...) {
        _exit(4);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 4) << "the operation threw";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  TempDir dir_;
  std::string path_;
  std::vector<std::string> snapshot_;
};

TEST_P(IndexFaults, IndexIsSoundOrReportedStale) {
  const auto& [op, fault] = GetParam();
  int stale = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("index change " + std::to_string(k));
    Restore();
    const bool done = RunWithFault(op, fault, k);
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(path_);
    if (wa.GetIndexState() == xb::IndexState::Stale) {
      ++stale;
    } else {
      ASSERT_EQ(wa.GetIndexState(), xb::IndexState::Ok);
      ASSERT_TRUE(xbtest::Verifies(wa));
    }
    if (done) {
      EXPECT_EQ(wa.GetIndexState(), xb::IndexState::Ok);
      EXPECT_GT(k, 1) << "the operation wrote nothing to the index";
      break;
    }
    ASSERT_LT(k, 400);
  }
  EXPECT_GT(stale, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, IndexFaults,
                         ::testing::Combine(::testing::ValuesIn(kOperations),
                                            ::testing::Values(Fault::Crash, Fault::IoError)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Fault::Crash ? "Crash" : "IoError");
                         });

// The index beside a table in a directory that other users may write: a link
// in its place is never opened (the table open is refused, whatever the mode)
// and never written through (a dangling link: the index is not created where
// it points).
TEST(IndexFiles, ALinkInPlaceOfTheIndexIsRefused) {
  TempDir dir;
  TempDir elsewhere;
  const std::string table = dir / "M.DBF";
  xbtest::CreateMaterial(table);
  {
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(table, {.exclusive = true});
    xbtest::AddMaterial(wa, "ABC", "M-1", "EINS", 1.0, true);
  }
  const std::string real = elsewhere / "REAL.NSX";
  std::filesystem::rename(dir / "M.NSX", real);
  const auto bytes = [](const std::string& p) { return std::filesystem::file_size(p); };
  const auto before = bytes(real);
  std::filesystem::create_symlink(real, dir / "M.NSX");
  const auto codeOf = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const xb::EngineError& e) {
      EXPECT_NE(std::string(e.what()).find("symbolischer Verweis"), std::string::npos) << e.what();
      return e.code();
    }
    return 0;
  };
  for (const xb::OpenOptions& o : {xb::OpenOptions{.readOnly = true}, xb::OpenOptions{}, xb::OpenOptions{.exclusive = true}}) {
    xb::WorkArea wa(xbtest::SuiteEnv());
    EXPECT_EQ(codeOf([&] { wa.Open(table, o); }), xb::kErrOpen) << o.readOnly << o.exclusive;
  }
  EXPECT_EQ(bytes(real), before);

  std::filesystem::remove(dir / "M.NSX");
  std::filesystem::create_symlink(elsewhere / "NEU.NSX", dir / "M.NSX");
  xb::WorkArea wa(xbtest::SuiteEnv());
  wa.Open(table, {.exclusive = true});
  EXPECT_EQ(codeOf([&] { wa.CreateTag({"QTEXT", "UPPER(KURZTEXT)", "", false, false}); }), xb::kErrCreate);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "NEU.NSX"));
}

}  // namespace

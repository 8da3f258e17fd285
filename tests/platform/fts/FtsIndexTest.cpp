#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fts/Fts.h"
#include "tests/support/TempDir.h"

namespace {

using fts::Index;
using fts::Mode;
using fts::Status;

using TempDir = testsupport::TempDir;

fts::Options Fast() {
  fts::Options o;
  o.sync = false;
  o.lockTimeoutMs = 2000;
  return o;
}

// For an open that waits for another thread to let go of the file: the
// other thread lets go after a short while, but under load that while may
// be long.
fts::Options Patient() {
  fts::Options o = Fast();
  o.lockTimeoutMs = 30000;
  return o;
}

std::unique_ptr<Index> MustOpen(const std::string& path, Mode mode, fts::Options o = Fast()) {
  Status st;
  auto ix = Index::Open(path, mode, &st, o);
  EXPECT_TRUE(ix) << fts::StatusText(st);
  return ix;
}

std::unique_ptr<Index> MustCreate(const std::string& path, fts::Options o = Fast()) {
  Status st;
  auto ix = Index::Create(path, &st, o);
  EXPECT_TRUE(ix) << fts::StatusText(st);
  return ix;
}

std::vector<std::uint32_t> Hits(Index& ix, const std::string& q) {
  std::vector<std::uint32_t> hits;
  const std::int64_t n = ix.SetQuery(q);
  EXPECT_GE(n, 0) << ix.LastError();
  for (std::uint32_t r; (r = ix.NextRec()) > 0;) hits.push_back(r);
  EXPECT_EQ(static_cast<std::int64_t>(hits.size()), n);
  return hits;
}

// The reference model: slot n -> text (nullopt = empty slot).
using Model = std::vector<std::optional<std::string>>;

std::vector<std::uint32_t> ModelHits(const Model& m, const std::string& q) {
  std::vector<std::uint32_t> hits;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m[i] && fts::Verify(*m[i], q)) hits.push_back(static_cast<std::uint32_t>(i + 1));
  return hits;
}

void ExpectSameAsModel(Index& ix, const Model& m) {
  ASSERT_EQ(ix.NumRecs(), m.size());
  std::uint32_t live = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(ix.Text(static_cast<std::uint32_t>(i + 1)), m[i]) << "entry " << i + 1;
    live += m[i] ? 1 : 0;
  }
  EXPECT_EQ(ix.LiveCount(), live);
}

TEST(FtsVerify, TermsMustAllOccurAsSubstrings) {
  struct Case {
    const char* text;
    const char* query;
    bool match;
  } cases[] = {
      {"MUELLERsLUEDENSCHEIDp n5npn3n", "MUELL", true},
      {"MUELLERsLUEDENSCHEIDp n5npn3n", "LUEDEN MUELL", true},  // order does not matter
      {"MUELLERsLUEDENSCHEIDp n5npn3n", "  MUELL   n5n ", true},  // blanks around and between
      {"MUELLERsLUEDENSCHEIDp n5npn3n", "MUELL MEIER", false},    // every term must occur
      {"MUELLERsLUEDENSCHEIDp n5npn3n", "muell", false},          // no case folding
      {"MUELLER", "", false},                                     // no terms, no match
      {"MUELLER", "   ", false},
      {"", "A", false},
      {"SCHRAUBE Mn8nXn40n", "Mn8n", true},
      {"A*B", "*", true},  // no wildcards: * is a plain byte
      {"AB", "A*", false},
      {"ABC", "ABCD", false},
      {"\xE9t\xE9", "\xE9", true},  // bytes beyond ASCII are bytes
  };
  for (const Case& c : cases) EXPECT_EQ(fts::Verify(c.text, c.query), c.match) << c.text << " / " << c.query;
}

TEST(FtsIndex, EntryNumbersStayRecordNumbersAcrossDeletesAndGaps) {
  TempDir dir;
  const std::string path = dir.File("MATERIAL.TS1");
  {
    auto ix = MustCreate(path);
    ASSERT_TRUE(ix);
    EXPECT_EQ(ix->Add("SCHRAUBE"), 1u);
    EXPECT_EQ(ix->Add("MUTTER"), 2u);
    EXPECT_EQ(ix->Add("SCHEIBE"), 3u);
    EXPECT_TRUE(ix->Close());
  }
  {
    auto ix = MustOpen(path, Mode::Update);
    EXPECT_TRUE(ix->Delete(2));
    // Records 4 and 5 were appended by a program that did not index them;
    // record 6 is ours.
    EXPECT_TRUE(ix->Replace("DUEBEL", 6));
    EXPECT_EQ(ix->NumRecs(), 6u);
    EXPECT_EQ(ix->Add("WINKEL"), 7u);
    EXPECT_TRUE(ix->Delete(9));  // a deleted record nobody indexed: slots follow
    EXPECT_TRUE(ix->Close());
  }
  auto ix = MustOpen(path, Mode::Search);
  EXPECT_EQ(ix->NumRecs(), 9u);  // slots, deleted and gaps included
  EXPECT_EQ(ix->LiveCount(), 4u);
  EXPECT_EQ(Hits(*ix, "SCH"), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(Hits(*ix, "DUEBEL"), (std::vector<std::uint32_t>{6}));
  EXPECT_EQ(Hits(*ix, "WINKEL"), (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(Hits(*ix, "MUTTER"), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(ix->Text(2), std::nullopt);
  EXPECT_EQ(ix->Text(4), std::nullopt);
  EXPECT_EQ(ix->Text(10), std::nullopt);
  EXPECT_EQ(ix->Text(3), "SCHEIBE");
}

TEST(FtsIndex, EmptyTextIsALiveEntryThatMatchesNothing) {
  TempDir dir;
  auto ix = MustCreate(dir.File("A.TS1"));
  EXPECT_EQ(ix->Add(""), 1u);
  EXPECT_EQ(ix->Add("X"), 2u);
  EXPECT_EQ(ix->LiveCount(), 2u);
  EXPECT_EQ(ix->Text(1), "");
  EXPECT_EQ(Hits(*ix, "X"), (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(ix->Replace("Y", 1));
  EXPECT_EQ(Hits(*ix, "Y"), (std::vector<std::uint32_t>{1}));
}

TEST(FtsIndex, ArgumentsAndModesAreChecked) {
  TempDir dir;
  const std::string path = dir.File("A.TS1");
  {
    auto ix = MustCreate(path);
    EXPECT_FALSE(ix->Replace("X", 0));
    EXPECT_EQ(ix->LastStatus(), Status::Argument);
    EXPECT_FALSE(ix->Delete(fts::kMaxEntry + 1));
    EXPECT_FALSE(ix->Replace(std::string(fts::kMaxTextLength + 1, 'A'), 1));
    EXPECT_EQ(ix->NumRecs(), 0u);
    EXPECT_EQ(ix->Add(std::string(fts::kMaxTextLength, 'A')), 1u);
    EXPECT_TRUE(ix->Close());
    EXPECT_FALSE(ix->IsOpen());
  }
  auto ix = MustOpen(path, Mode::Search);
  EXPECT_EQ(ix->Add("X"), 0u);
  EXPECT_EQ(ix->LastStatus(), Status::ReadOnly);
  EXPECT_FALSE(ix->Delete(1));
  EXPECT_EQ(ix->Text(1)->size(), fts::kMaxTextLength);

  Status st = Status::Ok;
  EXPECT_FALSE(Index::Open(dir.File("MISSING.TS1"), Mode::Search, &st, Fast()));
  EXPECT_EQ(st, Status::OpenFailed);
  EXPECT_FALSE(Index::Create(dir.File("NO/SUCH/DIR.TS1"), &st, Fast()));
  EXPECT_EQ(st, Status::OpenFailed);
}

// The index sits beside the tables, where other users may write: a link in
// its place is refused (an update would write into its target), a FIFO is
// refused instead of blocking the opener, and Create replaces either with a
// file of its own, leaving the link's target alone. Run in a child with an
// alarm, so that a regression fails instead of hanging.
TEST(FtsIndex, LinksAndFifosInPlaceOfTheIndexAreRefused) {
  TempDir dir;
  TempDir elsewhere;
  const std::string target = elsewhere.File("REAL.TS1");
  {
    auto ix = MustCreate(target);
    ASSERT_EQ(ix->Add("Kupferrohr"), 1u);
  }
  std::string before;
  {
    std::ifstream in(target, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string link = dir.File("L.TS1");
  const std::string fifo = dir.File("F.TS1");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const std::string* path;
    Mode mode;
  } cases[] = {{&link, Mode::Update}, {&link, Mode::Search}, {&fifo, Mode::Update}, {&fifo, Mode::Search}};
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.path + (c.mode == Mode::Update ? " update" : " search"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(5);
      Status st = Status::Ok;
      auto ix = Index::Open(*c.path, c.mode, &st, Fast());
      if (ix && c.mode == Mode::Update) ix->Add("fremd");
      _exit(!ix && st == Status::OpenFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "hung or died: signal " + std::to_string(WTERMSIG(status)) : "opened");
  }
  for (const std::string* p : {&link, &fifo}) {
    auto ix = MustCreate(*p);
    ASSERT_TRUE(ix);
    EXPECT_EQ(ix->Add("neu"), 1u);
    struct stat st {};
    ASSERT_EQ(lstat(p->c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << *p;
  }
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before) << "the link's target changed";
}

// A failed sync of the directory after Create's rename is reported (the name
// of the new index may not have reached the disk); a file system that cannot
// sync directories at all is no error.
int g_dirSyncErrno = 0;
int FailingDirSync(int) {
  errno = g_dirSyncErrno;
  return -1;
}

TEST(FtsIndex, AFailedDirectorySyncAfterCreateIsReported) {
  TempDir dir;
  const std::string path = dir.File("D.TS1");
  fts::Options synced = Fast();
  synced.sync = true;
  struct Case {
    int err;
    bool created;
  } cases[] = {{EIO, false}, {EINVAL, true}, {ENOTSUP, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.err));
    g_dirSyncErrno = c.err;
    fts::testing::SetDirectorySyncHook(&FailingDirSync);
    Status st = Status::Ok;
    auto ix = Index::Create(path, &st, synced);
    fts::testing::SetDirectorySyncHook(nullptr);
    EXPECT_EQ(ix != nullptr, c.created);
    EXPECT_EQ(st, c.created ? Status::Ok : Status::IoError);
  }
  fts::testing::SetDirectorySyncHook(nullptr);
  Status st = Status::Ok;
  EXPECT_TRUE(Index::Create(path, &st, synced)) << fts::StatusText(st);
}

// Random operations against the model, with reopens in between (which
// commit the staged appends) and queries after every few steps.
TEST(FtsIndex, RandomisedRoundTripsAgainstAModel) {
  const char* words[] = {"SCHRAUBE", "MUTTER", "ROHR", "KUPFER", "n12n", "MUELLER", "AE", "sn3n", "DN", "BOGEN"};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    auto text = [&] {
      std::string t;
      const unsigned k = pick(4);
      for (unsigned i = 0; i < k; ++i) t += std::string(i ? " " : "") + words[pick(10)];
      return t;
    };
    auto query = [&] {
      std::string q;
      const unsigned k = 1 + pick(2);
      for (unsigned i = 0; i < k; ++i) {
        std::string w = words[pick(10)];
        const unsigned from = pick(static_cast<unsigned>(w.size()));
        q += " " + w.substr(from, 1 + pick(static_cast<unsigned>(w.size() - from)));
      }
      return q;
    };
    TempDir dir;
    const std::string path = dir.File("R.TS1");
    Model model;
    auto ix = MustCreate(path);
    ASSERT_TRUE(ix);
    for (int step = 0; step < 3000; ++step) {
      const unsigned op = pick(100);
      if (op < 45) {
        const std::string t = text();
        ASSERT_EQ(ix->Add(t), model.size() + 1);
        model.push_back(t);
      } else if (op < 70) {
        const auto n = static_cast<std::uint32_t>(1 + pick(static_cast<unsigned>(model.size() + 5)));
        const std::string t = text();
        ASSERT_TRUE(ix->Replace(t, n));
        if (model.size() < n) model.resize(n);
        model[n - 1] = t;
      } else if (op < 85) {
        const auto n = static_cast<std::uint32_t>(1 + pick(static_cast<unsigned>(model.size() + 3)));
        ASSERT_TRUE(ix->Delete(n));
        if (model.size() < n) model.resize(n);
        model[n - 1].reset();
      } else if (op < 97) {
        const std::string q = query();
        ASSERT_EQ(Hits(*ix, q), ModelHits(model, q)) << q;
      } else {
        ASSERT_TRUE(ix->Close());
        ix = MustOpen(path, pick(2) ? Mode::Update : Mode::Search);
        ASSERT_TRUE(ix);
        ExpectSameAsModel(*ix, model);
        if (ix->GetMode() == Mode::Search) {
          ix.reset();
          ix = MustOpen(path, Mode::Update);
        }
      }
    }
    ASSERT_TRUE(ix->Close());
    ix = MustOpen(path, Mode::Search);
    ExpectSameAsModel(*ix, model);
  }
}

// Enough appends for several batches and several growths of the slot table.
TEST(FtsIndex, LargeBuildAndInPlaceChangesSurviveReopen) {
  TempDir dir;
  const std::string path = dir.File("BIG.TS1");
  const std::uint32_t count = 150000;
  {
    auto ix = MustCreate(path);
    for (std::uint32_t i = 1; i <= count; ++i) ASSERT_EQ(ix->Add("ART n" + std::to_string(i) + "n"), i);
    ASSERT_TRUE(ix->Close());
  }
  {
    auto ix = MustOpen(path, Mode::Update);
    EXPECT_TRUE(ix->Replace("GEAENDERT", 70000));
    EXPECT_TRUE(ix->Delete(70001));
    EXPECT_TRUE(ix->Close());
  }
  auto ix = MustOpen(path, Mode::Search);
  EXPECT_EQ(ix->NumRecs(), count);
  EXPECT_EQ(ix->LiveCount(), count - 1);
  EXPECT_EQ(Hits(*ix, "n123456n"), (std::vector<std::uint32_t>{123456}));
  EXPECT_EQ(Hits(*ix, "GEAENDERT"), (std::vector<std::uint32_t>{70000}));
  EXPECT_EQ(Hits(*ix, "n70001n"), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(ix->SetQuery("n9999"), 11);  // n9999n and n99990n ... n99999n
}

TEST(FtsIndex, ReplacingWithTheSameTextWritesNothing) {
  TempDir dir;
  const std::string path = dir.File("A.TS1");
  {
    auto ix = MustCreate(path);
    ix->Add("SCHRAUBE");
    ix->Close();
  }
  const auto before = std::filesystem::file_size(path);
  {
    auto ix = MustOpen(path, Mode::Update);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(ix->Replace("SCHRAUBE", 1));
  }
  EXPECT_EQ(std::filesystem::file_size(path), before);
}

// ---------------------------------------------------------------------------
// Damaged files

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Flip(std::string b, std::size_t at, int mask) {
  if (at < b.size()) b.replace(at, 1, 1, static_cast<char>(b.at(at) ^ mask));
  return b;
}

// Opens PATH both ways and runs everything a caller runs; a damaged file must
// fail with an error at some point, never crash and never return hits that
// are not there.
bool SurvivesAndReportsDamage(const std::string& path) {
  bool error = false;
  for (Mode mode : {Mode::Search, Mode::Update}) {
    Status st;
    auto ix = Index::Open(path, mode, &st, Fast());
    if (!ix) {
      error = true;
      EXPECT_EQ(st, Status::Damaged);
      continue;
    }
    if (ix->SetQuery("SCHRAUBE") < 0) error = true;
    while (ix->NextRec() > 0) {
    }
    for (std::uint32_t n = 1; n <= ix->NumRecs(); ++n)
      if (!ix->Text(n) && ix->LastStatus() == Status::Damaged) error = true;
  }
  return error;
}

TEST(FtsIndex, DamagedFilesAreErrors) {
  TempDir dir;
  const std::string good = dir.File("GOOD.TS1");
  {
    auto ix = MustCreate(good);
    for (int i = 0; i < 100; ++i) ix->Add("SCHRAUBE VERZINKT n" + std::to_string(i) + "n");
    ix->Close();
    ix = MustOpen(good, Mode::Update);
    ix->Replace("SCHRAUBE GEAENDERT", 5);  // leaves a pending slot in the commit
    ix->Close();
  }
  const std::string bytes = ReadFile(good);
  // Locate things in the file as the format lays them out.
  const std::size_t textAt = bytes.find("SCHRAUBE VERZINKT n50n");
  ASSERT_NE(textAt, std::string::npos);
  struct Damage {
    const char* what;
    std::function<std::string(std::string)> apply;
  } damages[] = {
      {"empty file", [](std::string) { return std::string(); }},
      {"header only", [](std::string b) { return b.substr(0, 4096); }},
      {"cut in the heap", [&](std::string b) { return b.substr(0, textAt + 5); }},
      {"magic", [](std::string b) { return Flip(b, 0, 1); }},
      {"version", [](std::string b) { return Flip(b, 16, 8); }},
      {"both commit records", [](std::string b) { return Flip(Flip(b, 512 + 20, 1), 1024 + 20, 1); }},
      {"text byte", [&](std::string b) { return Flip(b, textAt + 3, 0x20); }},
      {"random garbage", [](std::string b) {
         std::mt19937 rng(7);
         for (std::size_t i = 4096; i < b.size(); ++i) b[i] = static_cast<char>(rng());
         return b;
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const std::string path = dir.File("BAD.TS1");
    WriteFile(path, d.apply(bytes));
    EXPECT_TRUE(SurvivesAndReportsDamage(path));
  }
  // The older commit record damaged: the newer one holds. The newer one
  // damaged after its pending slot reached the table (which the writer never
  // lets happen: the slot is written only after the commit record) leaves
  // the older record naming a slot it does not know: an error.
  {
    const std::string path = dir.File("TORN.TS1");
    WriteFile(path, Flip(bytes, 512 + 40, 1));  // generation 2; 1024 holds 3
    auto ix = MustOpen(path, Mode::Search);
    ASSERT_TRUE(ix);
    EXPECT_EQ(ix->SetQuery("SCHRAUBE"), 100);
    EXPECT_EQ(ix->SetQuery("GEAENDERT"), 1);
    ix.reset();
    WriteFile(path, Flip(bytes, 1024 + 40, 1));
    EXPECT_TRUE(SurvivesAndReportsDamage(path));
  }
  // Every single flipped byte of a small file: never a crash; when it opens,
  // no hit is invented.
  {
    const std::string small = dir.File("SMALL.TS1");
    {
      auto ix = MustCreate(small);
      ix->Add("ABC");
      ix->Add("XYZ");
      ix->Close();
      ix = MustOpen(small, Mode::Update);
      ix->Replace("ABD", 1);
      ix->Close();
    }
    const std::string b0 = ReadFile(small);
    const std::string path = dir.File("FLIP.TS1");
    for (std::size_t i = 0; i < b0.size(); ++i) {
      if (i >= 2048 && i < 4096) continue;  // unused header bytes
      WriteFile(path, Flip(b0, i, 0x41));
      Status st;
      auto ix = Index::Open(path, Mode::Search, &st, Fast());
      if (!ix) continue;
      const std::int64_t n = ix->SetQuery("XYZ");
      EXPECT_LE(n, 1) << "byte " << i;
    }
  }
}

// A file whose counts disagree with its slots (the live count says 2, the
// slots are empty): a writer must still leave a file that opens.
TEST(FtsIndex, AWriterOnInconsistentCountsLeavesAValidFile) {
  TempDir dir;
  const std::string path = dir.File("C.TS1");
  {
    auto ix = MustCreate(path);
    ix->Add("ABC");
    ix->Add("DEF");
  }
  std::string b = ReadFile(path);
  b.replace(4096, 64, std::string(64, '\0'));  // slots 1 and 2 emptied behind the commit's back
  WriteFile(path, b);
  {
    auto ix = MustOpen(path, Mode::Update);
    ASSERT_TRUE(ix);
    EXPECT_EQ(ix->Add("NEU"), 3u);
    EXPECT_TRUE(ix->Replace("ERSETZT", 1));
    EXPECT_TRUE(ix->Delete(2));
    EXPECT_TRUE(ix->Close());
  }
  auto ix = MustOpen(path, Mode::Search);
  ASSERT_TRUE(ix);
  EXPECT_EQ(ix->Text(1), "ERSETZT");
  EXPECT_EQ(ix->Text(2), std::nullopt);
  EXPECT_EQ(ix->Text(3), "NEU");
  EXPECT_LE(ix->LiveCount(), ix->NumRecs());
}

// ---------------------------------------------------------------------------
// Processes

int WaitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FtsIndex, SearchersShareAndAWriterWaitsForThem) {
  TempDir dir;
  const std::string path = dir.File("A.TS1");
  MustCreate(path)->Add("SCHRAUBE");
  auto reader1 = MustOpen(path, Mode::Search);
  auto reader2 = MustOpen(path, Mode::Search);  // searchers share
  ASSERT_TRUE(reader1 && reader2);
  fts::Options quick = Fast();
  quick.lockTimeoutMs = 50;
  Status st;
  EXPECT_FALSE(Index::Open(path, Mode::Update, &st, quick));
  EXPECT_EQ(st, Status::Locked);
  // A writer that waits gets the file once the searchers close.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reader1.reset();
    reader2.reset();
  });
  auto writer = MustOpen(path, Mode::Update, Patient());
  closer.join();
  ASSERT_TRUE(writer);
  EXPECT_FALSE(Index::Open(path, Mode::Search, &st, quick));
  EXPECT_EQ(st, Status::Locked);
}

TEST(FtsIndex, CreateReplacesTheFileUnderAWaitingWriter) {
  TempDir dir;
  const std::string path = dir.File("A.TS1");
  MustCreate(path)->Add("ALT");
  auto reader = MustOpen(path, Mode::Search);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reader.reset();
  });
  auto fresh = MustCreate(path, Patient());  // waits for the searcher of the old file
  t.join();
  ASSERT_TRUE(fresh);
  fresh->Add("NEU");
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fresh.reset();
  });
  auto ix = MustOpen(path, Mode::Update, Patient());
  closer.join();
  ASSERT_TRUE(ix);
  EXPECT_EQ(ix->Text(1), "NEU");
}

// A child appends and replaces while the parent searches: every search sees a
// consistent state (entry n holds a text naming n, counts only grow).
TEST(FtsIndex, TwoProcessesUpdatingAndSearching) {
  TempDir dir;
  const std::string path = dir.File("P.TS1");
  MustCreate(path).reset();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 1; i <= 300; ++i) {
      Status st;
      auto ix = Index::Open(path, Mode::Update, &st, Fast());
      if (!ix) ::_exit(1);
      const std::uint32_t n = ix->Add("POS n" + std::to_string(i) + "n");
      if (n != static_cast<std::uint32_t>(i)) ::_exit(2);
      if (i > 1 && !ix->Replace("POS n" + std::to_string(i - 1) + "n ALT", static_cast<std::uint32_t>(i - 1)))
        ::_exit(3);
      if (!ix->Close()) ::_exit(4);
    }
    ::_exit(0);
  }
  std::uint32_t lastCount = 0;
  for (int round = 0; round < 200; ++round) {
    Status st;
    auto ix = Index::Open(path, Mode::Search, &st, Fast());
    ASSERT_TRUE(ix) << fts::StatusText(st);
    const std::uint32_t count = ix->NumRecs();
    EXPECT_GE(count, lastCount);
    lastCount = count;
    const std::int64_t hits = ix->SetQuery("POS");
    ASSERT_EQ(hits, count);
    // All but the last entry have been replaced already.
    EXPECT_EQ(ix->SetQuery("ALT"), count > 0 ? count - 1 : 0);
    if (count > 0) EXPECT_EQ(ix->Text(count), "POS n" + std::to_string(count) + "n");
  }
  EXPECT_EQ(WaitExit(child), 0);
  auto ix = MustOpen(path, Mode::Search);
  EXPECT_EQ(ix->NumRecs(), 300u);
}

// Two writers in two processes appending at once: every entry arrives once,
// numbered in the order the writers got the file.
TEST(FtsIndex, TwoProcessesAppendingAtOnce) {
  TempDir dir;
  const std::string path = dir.File("W.TS1");
  MustCreate(path).reset();
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      for (int i = 0; i < 200; ++i) {
        Status st;
        auto ix = Index::Open(path, Mode::Update, &st, Fast());
        if (!ix) ::_exit(1);
        const std::uint32_t n = ix->NumRecs() + 1;
        // As a save handler does: the record number it got, not "the next".
        if (!ix->Replace("W" + std::to_string(c) + " n" + std::to_string(i) + "n", n) || !ix->Close()) ::_exit(2);
      }
      ::_exit(0);
    }
  }
  for (pid_t child : children) EXPECT_EQ(WaitExit(child), 0);
  auto ix = MustOpen(path, Mode::Search);
  EXPECT_EQ(ix->NumRecs(), 400u);
  EXPECT_EQ(ix->SetQuery("W0"), 200);
  EXPECT_EQ(ix->SetQuery("W1"), 200);
  for (int i = 0; i < 200; i += 37) EXPECT_EQ(ix->SetQuery("W1 n" + std::to_string(i) + "n"), 1);
}

// ---- Killed writers

int g_writesLeft = 0;
bool g_tear = false;

ssize_t DyingWrite(int fd, const void* buf, std::size_t len, off_t off) {
  if (--g_writesLeft < 0) {
    if (g_tear && len > 1) (void)!::pwrite(fd, buf, len / 2, off);
    ::_exit(99);
  }
  return ::pwrite(fd, buf, len, off);
}

// The state before and after one operation, for comparing what a killed
// writer left.
struct Snapshot {
  std::uint32_t slots = 0;
  std::vector<std::optional<std::string>> texts;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const std::string& path) {
  Snapshot s;
  auto ix = MustOpen(path, Mode::Search);
  if (!ix) return s;
  s.slots = ix->NumRecs();
  for (std::uint32_t n = 1; n <= s.slots; ++n) s.texts.push_back(ix->Text(n));
  EXPECT_EQ(ix->SetQuery("T"), static_cast<std::int64_t>(ix->LiveCount()));
  return s;
}

TEST(FtsIndex, AWriterKilledAtAnyWriteLeavesTheOldOrTheNewState) {
  // Each operation runs in a child that dies at its k-th write (with the
  // write torn in half or not), for every k until the operation completes.
  // An operation of several steps may also stop between two of them.
  using Step = std::function<bool(Index&)>;
  auto adds = [](const char* stem, int count) {
    return Step([=](Index& ix) {
      for (int i = 0; i < count; ++i)
        if (ix.Add(std::string("T ") + stem + std::to_string(i)) == 0) return false;
      return true;
    });
  };
  struct Op {
    const char* what;
    std::vector<Step> steps;
  } ops[] = {
      {"append batch", {adds("NEU", 10)}},
      {"append growing the table", {adds("GROSS", 200)}},
      {"replace", {[](Index& ix) { return ix.Replace("T ERSETZT", 3); }}},
      {"delete", {[](Index& ix) { return ix.Delete(2); }}},
      {"replace twice",
       {[](Index& ix) { return ix.Replace("T EINS", 1); }, [](Index& ix) { return ix.Replace("T ZWEI", 4); }}},
      {"gap", {[](Index& ix) { return ix.Replace("T WEIT", 40); }}},
      {"append then replace", {adds("DAZU", 3), [](Index& ix) { return ix.Replace("T VORN", 2); }}},
  };
  auto prepare = [](const std::string& path) {
    auto ix = MustCreate(path);
    for (int i = 1; i <= 5; ++i) ix->Add("T ALT" + std::to_string(i));
    ix->Close();
    ix = MustOpen(path, Mode::Update);
    ix->Replace("T ALT1 GEAENDERT", 1);  // a pending slot for the next writer to apply
  };
  for (const Op& op : ops) {
    // The states after each number of completed steps.
    std::vector<Snapshot> allowed;
    for (std::size_t done = 0; done <= op.steps.size(); ++done) {
      TempDir ref;
      const std::string path = ref.File("K.TS1");
      prepare(path);
      {
        auto ix = MustOpen(path, Mode::Update);
        for (std::size_t i = 0; i < done; ++i) ASSERT_TRUE(op.steps[i](*ix));
      }
      allowed.push_back(Take(path));
    }
    for (bool tear : {false, true}) {
      SCOPED_TRACE(std::string(op.what) + (tear ? ", torn" : ""));
      for (int k = 0;; ++k) {
        ASSERT_LT(k, 1000);
        TempDir dir;
        const std::string path = dir.File("K.TS1");
        prepare(path);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          g_writesLeft = k;
          g_tear = tear;
          fts::testing::SetWriteHook(&DyingWrite);
          Status st;
          auto ix = Index::Open(path, Mode::Update, &st, Fast());
          if (!ix) ::_exit(1);
          for (const Step& step : op.steps)
            if (!step(*ix)) ::_exit(1);
          ::_exit(ix->Close() ? 0 : 1);
        }
        const int rc = WaitExit(child);
        ASSERT_TRUE(rc == 0 || rc == 99) << rc;
        const Snapshot after = Take(path);
        if (rc == 0) {
          EXPECT_EQ(after, allowed.back());
          break;
        }
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), after), allowed.end()) << "killed at write " << k;
        // A writer after the killed one finds everything in order.
        {
          auto ix = MustOpen(path, Mode::Update);
          ASSERT_TRUE(ix);
          EXPECT_EQ(ix->Add("T DANACH"), after.slots + 1);
        }
        Snapshot next = after;
        next.slots++;
        next.texts.push_back("T DANACH");
        EXPECT_EQ(Take(path), next);
      }
    }
  }
}

// A write that fails (a full disk, an I/O error) at any point: what was
// reported done is in the file, the rest is old or new, and the file opens.
int g_failAt = -1;
ssize_t FailingWrite(int fd, const void* buf, std::size_t len, off_t off) {
  if (g_failAt-- == 0) {
    errno = EIO;
    return -1;
  }
  return ::pwrite(fd, buf, len, off);
}

TEST(FtsIndex, AFailedWriteIsReportedAndLeavesAValidFile) {
  for (int k = 0; k < 40; ++k) {
    SCOPED_TRACE(k);
    TempDir dir;
    const std::string path = dir.File("F.TS1");
    {
      auto ix = MustCreate(path);
      for (int i = 1; i <= 3; ++i) ix->Add("T ALT" + std::to_string(i));
    }
    bool done[4] = {};
    bool closed = false;
    {
      auto ix = MustOpen(path, Mode::Update);
      ASSERT_TRUE(ix);
      g_failAt = k;
      fts::testing::SetWriteHook(&FailingWrite);
      done[1] = ix->Replace("T NEU1", 1);
      done[2] = ix->Delete(2);
      done[3] = ix->Add("T NEU4") == 4;
      closed = ix->Close();
      fts::testing::SetWriteHook(nullptr);
    }
    auto ix = MustOpen(path, Mode::Search);
    ASSERT_TRUE(ix);
    const auto t1 = ix->Text(1);
    EXPECT_TRUE(t1 == "T NEU1" || (!done[1] && t1 == "T ALT1")) << t1.value_or("-");
    const auto t2 = ix->Text(2);
    EXPECT_TRUE(!t2 || (!done[2] && t2 == "T ALT2"));
    EXPECT_EQ(ix->Text(3), "T ALT3");
    if (done[3] && closed) EXPECT_EQ(ix->Text(4), "T NEU4");
    EXPECT_EQ(ix->SetQuery("T"), ix->LiveCount());
    if (g_failAt >= 0) {  // no write failed: everything must be there
      EXPECT_TRUE(done[1] && done[2] && done[3] && closed);
      break;
    }
  }
}

// A writer killed by a signal at a random moment, many times over.
TEST(FtsIndex, SigkilledWriterLeavesAConsistentIndex) {
  TempDir dir;
  const std::string path = dir.File("S.TS1");
  MustCreate(path).reset();
  std::mt19937 rng(42);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        Status st;
        auto ix = Index::Open(path, Mode::Update, &st, Fast());
        if (!ix) ::_exit(1);
        const std::uint32_t n = ix->NumRecs() + 1;
        ix->Add("T n" + std::to_string(n) + "n");
        if (n > 1) ix->Replace("T n" + std::to_string(n - 1) + "n X", n - 1);
        ix->Close();
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 3000));
    ::kill(child, SIGKILL);
    EXPECT_EQ(WaitExit(child), 128 + SIGKILL);
    auto ix = MustOpen(path, Mode::Search);
    ASSERT_TRUE(ix);
    const std::uint32_t count = ix->NumRecs();
    for (std::uint32_t n = 1; n <= count; ++n) {
      const auto t = ix->Text(n);
      ASSERT_TRUE(t) << n;
      const std::string base = "T n" + std::to_string(n) + "n";
      EXPECT_TRUE(*t == base || *t == base + " X") << *t;
    }
    EXPECT_EQ(ix->SetQuery("T"), count);
  }
}

}  // namespace

// Creating, opening, reading and writing tables; damaged files; the record
// count repair; files exchanged with an independent dBase reader and writer.
#include <cstring>

#include "TestUtil.h"
#include "tests/support/TempFiles.h"

namespace {

using namespace xbtest;
using xb::Dbf;

int ErrorCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const xb::EngineError& e) {
    return e.code();
  }
  return 0;
}

std::unique_ptr<Dbf> MakeSample(const std::string& path, uint32_t records, bool memo = false,
                                bool exclusive = false) {
  auto t = Dbf::Create(path, SampleFields(memo), {.exclusive = exclusive});
  for (uint32_t i = 1; i <= records; ++i) {
    auto rec = SampleRecord(*t, i);
    if (memo) t->WriteMemo(rec.data(), t->FieldIndex("TEXT"), SampleMemo(i));
    EXPECT_EQ(t->Append(rec.data()), i);
  }
  return t;
}

TEST(DbfCreate, HeaderLayout) {
  TempDir d;
  MakeSample(d / "T.DBF", 2).reset();
  std::string b = ReadFileBytes(d / "T.DBF");
  ASSERT_GE(b.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 0x03);
  EXPECT_EQ(static_cast<unsigned char>(b[4]), 2);  // count
  const int hl = 32 + 4 * 32 + 2;
  EXPECT_EQ(static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8, hl);
  const int rl = 1 + 6 + 30 + 8 + 1;
  EXPECT_EQ(static_cast<unsigned char>(b[10]) | static_cast<unsigned char>(b[11]) << 8, rl);
  EXPECT_EQ(b.substr(32, 3), std::string("NR\0", 3));
  EXPECT_EQ(b[32 + 11], 'N');
  EXPECT_EQ(b[32 + 16], 6);
  EXPECT_EQ(b[hl - 2], 0x0D);
  EXPECT_EQ(b.size(), static_cast<size_t>(hl + 2 * rl + 1));
  EXPECT_EQ(b.back(), 0x1A);
  EXPECT_EQ(b.substr(static_cast<size_t>(hl), 8), "      1N");  // flag, NR, NAME

  auto m = Dbf::Create(d / "M.DBF", SampleFields(true));
  EXPECT_EQ(m->version(), 0xE5);
  EXPECT_EQ(m->memoPath(), d / "M.SMT");
  m.reset();
  std::string s = ReadFileBytes(d / "M.SMT");
  ASSERT_EQ(s.size(), 512u);
  EXPECT_EQ(s.substr(0, 8), std::string("\x08\0\0\0\x40\0\0\0", 8));
  EXPECT_EQ(s.substr(8, 7), "SIxMemo");
  EXPECT_EQ(Dbf::Create(d / "lower.dbf", SampleFields(true))->memoPath(), d / "lower.smt");
}

TEST(DbfCreate, RejectsBadFieldLists) {
  TempDir d;
  using F = std::vector<xb::FieldDef>;
  const F cases[] = {
      {},
      {{"", 'C', 5, 0, 0}},
      {{"ELEVENCHARS", 'C', 5, 0, 0}},
      {{"A", 'C', 5, 0, 0}, {"a", 'N', 5, 0, 0}},
      {{"A", 'C', 0, 0, 0}},
      {{"A", 'N', 21, 0, 0}},
      {{"A", 'N', 5, 4, 0}},
      {{"A", 'X', 5, 0, 0}},
      {{"A B", 'C', 5, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorCode([&] { Dbf::Create(d / "X.DBF", c); }), xb::kErrArgument);
}

TEST(DbfCreate, WidthsOfFixedTypesAndLongCharacterFields) {
  TempDir d;
  auto t = Dbf::Create(d / "L.DBF", {{"LANG", 'C', 300, 0, 0}, {"D", 'D', 3, 0, 0}, {"L", 'L', 9, 0, 0},
                                     {"M", 'm', 4, 0, 0}, {"B", 'B', 4, 0, 0}});
  EXPECT_EQ(t->fields()[0].len, 300);
  EXPECT_EQ(t->fields()[1].len, 8);
  EXPECT_EQ(t->fields()[2].len, 1);
  EXPECT_EQ(t->fields()[3].type, 'M');
  EXPECT_EQ(t->fields()[3].len, 10);
  EXPECT_TRUE(xb::IsMemoField(t->fields()[4]));
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  t->BlankRecord(rec.data());
  PutField(*t, rec, "LANG", std::string(299, 'x') + "!");
  t->WriteMemo(rec.data(), 4, std::string("\0blob\0", 6));
  t->Append(rec.data());
  t.reset();
  auto r = Dbf::Open(d / "L.DBF", {.readOnly = true});
  EXPECT_EQ(r->fields()[0].len, 300);
  EXPECT_EQ(r->recordLength(), 1 + 300 + 8 + 1 + 10 + 10);
  std::vector<char> back(rec.size());
  r->ReadRecord(1, back.data());
  EXPECT_EQ(FieldText(*r, back, "LANG"), std::string(299, 'x') + "!");
  EXPECT_EQ(r->ReadMemo(back.data(), 4), std::string("\0blob\0", 6));
}

TEST(DbfOpen, MissingFileIs11011) {
  TempDir d;
  EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "NONE.DBF"); }), 11011);
  EXPECT_EQ(ErrorCode([&] { Dbf::Open(d.path()); }), 11011);  // a directory
  // a table with memo fields whose memo file is gone
  MakeSample(d / "M.DBF", 1, true).reset();
  std::filesystem::remove(d / "M.SMT");
  EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "M.DBF"); }), 11011);
}

// Table and memo files that are symbolic links are refused with a clear
// error, in every mode, and a table is never created through a link (also
// a dangling one): in a directory that others can write, a link would lead
// our writes into a file outside it. A linked directory above is fine.
TEST(DbfOpen, LinkedTableFilesAreRefused) {
  TempDir d;
  TempDir elsewhere;
  MakeSample(elsewhere / "REAL.DBF", 3, true).reset();
  const auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const xb::EngineError& e) {
      return std::to_string(e.code()) + " " + e.what();
    }
    return std::string("no error");
  };
  std::filesystem::create_symlink(elsewhere / "REAL.DBF", d / "L.DBF");
  for (bool readOnly : {true, false}) {
    const std::string m = message([&] { Dbf::Open(d / "L.DBF", {.readOnly = readOnly}); });
    EXPECT_EQ(m.rfind("11011 ", 0), 0u) << m;
    EXPECT_NE(m.find("symbolischer Verweis"), std::string::npos) << m;
  }
  // the memo file linked
  std::filesystem::copy_file(elsewhere / "REAL.DBF", d / "M.DBF");
  std::filesystem::create_symlink(elsewhere / "REAL.SMT", d / "M.SMT");
  EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "M.DBF", {.readOnly = true}); }), 11011);
  // created through a link: refused, the target untouched or not made
  const std::string before = ReadFileBytes(elsewhere / "REAL.DBF");
  EXPECT_EQ(ErrorCode([&] { Dbf::Create(d / "L.DBF", SampleFields(false)); }), xb::kErrCreate);
  EXPECT_EQ(ReadFileBytes(elsewhere / "REAL.DBF"), before);
  std::filesystem::create_symlink(elsewhere / "NEU.DBF", d / "D.DBF");
  EXPECT_EQ(ErrorCode([&] { Dbf::Create(d / "D.DBF", SampleFields(false)); }), xb::kErrCreate);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "NEU.DBF"));
  // through a linked directory
  std::filesystem::create_directory_symlink(elsewhere.path(), d / "daten");
  auto t = Dbf::Open(d / "daten/REAL.DBF", {.readOnly = true});
  EXPECT_EQ(t->RecordCount(), 3u);
}

// Damaged headers give kErrCorrupt, never a crash or a huge allocation.
TEST(DbfOpen, DamagedHeaders) {
  TempDir d;
  MakeSample(d / "T.DBF", 3).reset();
  const std::string good = ReadFileBytes(d / "T.DBF");
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"empty file", [](std::string& b) { b.clear(); }},
      {"cut header", [](std::string& b) { b.resize(20); }},
      {"cut descriptors", [](std::string& b) { b.resize(80); }},
      {"header length small", [](std::string& b) { b[8] = 40; b[9] = 0; }},
      {"header length huge", [](std::string& b) { b[8] = '\xff'; b[9] = '\xff'; }},
      {"record length wrong", [](std::string& b) { b[10] = 99; }},
      {"record length 0", [](std::string& b) { b[10] = 0; b[11] = 0; }},
      {"no terminator", [](std::string& b) { b[32 + 4 * 32] = 'X'; }},
      {"field width 0", [](std::string& b) { b[32 + 32 + 16] = 0; }},
      {"field without name", [](std::string& b) { b[32] = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = good;
    c.damage(b);
    WriteFileBytes(d / "BAD.DBF", b);
    EXPECT_EQ(ErrorCode([&] { Dbf::Open(d / "BAD.DBF", {.readOnly = true}); }), xb::kErrCorrupt);
  }
}

// The crash rules: a header count below the records in the file is raised,
// one above is clamped; junk after the last record is no record.
TEST(DbfOpen, RecordCountRepair) {
  TempDir d;
  MakeSample(d / "T.DBF", 5).reset();
  const std::string good = ReadFileBytes(d / "T.DBF");
  const int hl = 32 + 4 * 32 + 2, rl = 46;
  auto withCount = [&](std::string b, int count) {
    b[4] = static_cast<char>(count);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t expect;
  };
  std::string noEof = good.substr(0, good.size() - 1);
  std::string halfRecord = good.substr(0, static_cast<size_t>(hl + 4 * rl + rl / 2));
  std::string junk = withCount(good, 5) + std::string(static_cast<size_t>(rl) * 2, '\0');
  const Case cases[] = {
      {"count right", good, 5},
      {"count low", withCount(good, 2), 5},
      {"count zero", withCount(good, 0), 5},
      {"count high", withCount(good, 9), 5},
      {"no EOF mark", noEof, 5},
      {"half a record", withCount(halfRecord, 5), 4},
      {"junk after records", junk, 5},
      {"junk and low count", withCount(junk, 3), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(d / "R.DBF", c.bytes);
    EXPECT_EQ(Dbf::Open(d / "R.DBF", {.readOnly = true})->RecordCount(), c.expect);
    // exclusive writable open writes the repaired count
    Dbf::Open(d / "R.DBF", {.exclusive = true}).reset();
    EXPECT_EQ(static_cast<unsigned char>(ReadFileBytes(d / "R.DBF")[4]), c.expect);
  }
}

TEST(DbfRecords, ReadWriteDeleteAndRanges) {
  TempDir d;
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive);
    auto t = MakeSample(d / (exclusive ? "E.DBF" : "S.DBF"), 300, false, exclusive);
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    t->ReadRecord(150, rec.data());
    EXPECT_EQ(Trim(FieldText(*t, rec, "NAME")), "Name 150");
    EXPECT_EQ(ErrorCode([&] { t->ReadRecord(0, rec.data()); }), xb::kErrArgument);
    EXPECT_EQ(ErrorCode([&] { t->ReadRecord(301, rec.data()); }), xb::kErrArgument);
    // writes need the record lock in shared use
    PutField(*t, rec, "NAME", "geändert");
    if (!exclusive) {
      EXPECT_EQ(ErrorCode([&] { t->WriteRecord(150, rec.data()); }), xb::kErrLock);
      EXPECT_EQ(ErrorCode([&] { t->SetDeleted(150, true); }), xb::kErrLock);
    }
    t->LockRecord(150);
    t->ReadRecordBuffered(149, rec.data());  // fill the window around it
    t->ReadRecord(150, rec.data());
    PutField(*t, rec, "NAME", "geändert");
    t->WriteRecord(150, rec.data());
    t->SetDeleted(150, true);
    t->UnlockRecord(150);
    std::vector<char> back(rec.size());
    t->ReadRecordBuffered(150, back.data());
    EXPECT_TRUE(Dbf::IsDeleted(back.data()));
    EXPECT_EQ(Trim(FieldText(*t, back, "NAME")), "geändert");
    rec[0] = 'X';
    t->LockRecord(1);
    EXPECT_EQ(ErrorCode([&] { t->WriteRecord(1, rec.data()); }), xb::kErrArgument);
    EXPECT_EQ(ErrorCode([&] { t->Append(rec.data()); }), xb::kErrArgument);
    t->UnlockAll();
    t.reset();
    auto r = Dbf::Open(d / (exclusive ? "E.DBF" : "S.DBF"), {.readOnly = true});
    EXPECT_EQ(r->RecordCount(), 300u);
    r->ReadRecord(150, back.data());
    EXPECT_TRUE(Dbf::IsDeleted(back.data()));
    EXPECT_EQ(ErrorCode([&] { r->WriteRecord(150, back.data()); }), xb::kErrReadOnly);
    EXPECT_EQ(ErrorCode([&] { r->Append(back.data()); }), xb::kErrReadOnly);
    EXPECT_EQ(ErrorCode([&] { r->LockRecord(1); }), xb::kErrReadOnly);
  }
}

// Buffered reads forwards and backwards give the same records as direct ones.
TEST(DbfRecords, ReadWindowBothDirections) {
  TempDir d;
  auto t = MakeSample(d / "W.DBF", 5000);
  std::vector<char> a(static_cast<size_t>(t->recordLength())), b(a.size());
  for (uint32_t r = 1; r <= 5000; r += 1) {
    t->ReadRecordBuffered(r, a.data());
    t->ReadRecord(r, b.data());
    ASSERT_EQ(a, b) << r;
  }
  for (uint32_t r = 5000; r >= 1; --r) {
    t->ReadRecordBuffered(r, a.data());
    ASSERT_EQ(Trim(FieldText(*t, a, "NAME")), "Name " + std::to_string(r));
  }
}

// An exclusive table read out of order (an index order, seeks) reads each
// record alone, not a read-ahead window per record; a scan through
// ReadRecord still reads ahead; a record changed through the table is read
// back changed either way.
TEST(DbfRecords, ExclusiveReadsOutOfOrderReadTheRecordAlone) {
  TempDir d;
  MakeSample(d / "X.DBF", 3000).reset();
  struct Counting : xb::ForwardingFileSystem {
    Counting() : ForwardingFileSystem(xb::FileSystem::Default()) {}
    std::uint64_t bytes = 0, reads = 0;
    struct F : xb::ForwardingFile {
      F(std::unique_ptr<xb::File> f, Counting& fs) : ForwardingFile(std::move(f)), fs(fs) {}
      Counting& fs;
      std::size_t ReadAt(std::uint64_t o, void* b, std::size_t n) override {
        const std::size_t got = ForwardingFile::ReadAt(o, b, n);
        fs.bytes += got;
        ++fs.reads;
        return got;
      }
    };
    std::unique_ptr<xb::File> Wrap(std::unique_ptr<xb::File> f) override {
      return std::make_unique<F>(std::move(f), *this);
    }
  } fs;
  auto t = Dbf::Open(d / "X.DBF", {.exclusive = true, .fs = &fs});
  const auto rl = static_cast<std::uint64_t>(t->recordLength());
  std::vector<char> rec(static_cast<size_t>(rl));
  const std::uint32_t kReads = 500;
  fs.bytes = fs.reads = 0;
  for (std::uint32_t i = 0; i < kReads; ++i) {
    const std::uint32_t r = 1 + (i * 1237u) % 3000u;  // scattered over the table
    t->ReadRecord(r, rec.data());
    ASSERT_EQ(Trim(FieldText(*t, rec, "NAME")), "Name " + std::to_string(r));
  }
  EXPECT_LE(fs.bytes, kReads * rl) << "out-of-order reads read " << fs.bytes / kReads << " bytes each";

  fs.bytes = fs.reads = 0;
  for (std::uint32_t r = 1; r <= 3000; ++r) {
    t->ReadRecord(r, rec.data());
    ASSERT_EQ(Trim(FieldText(*t, rec, "NAME")), "Name " + std::to_string(r));
  }
  EXPECT_LT(fs.reads, 300u) << "a scan through ReadRecord read record by record";

  // The window holds 2000 now; a change through the table is seen by the
  // reads after it, in the window's range and out of order.
  t->ReadRecord(2000, rec.data());
  PutField(*t, rec, "NAME", "neu");
  t->WriteRecord(2000, rec.data());
  t->ReadRecord(1999, rec.data());
  t->ReadRecord(2000, rec.data());
  EXPECT_EQ(Trim(FieldText(*t, rec, "NAME")), "neu");
  t->ReadRecord(17, rec.data());
  PutField(*t, rec, "NAME", "auch neu");
  t->WriteRecord(17, rec.data());
  t->ReadRecord(2500, rec.data());
  t->ReadRecord(17, rec.data());
  EXPECT_EQ(Trim(FieldText(*t, rec, "NAME")), "auch neu");
}

// Records read ahead for a walk (the order an index gives them) come from a
// few large reads, are served in that order without touching the file, and
// stay what the file holds when the table itself changes them meanwhile;
// a record asked for out of that order drops them and is read from the
// file. Shared use never reads ahead (other programs' changes are seen).
TEST(DbfRecords, ReadAheadServesAWalkAndFollowsOurOwnWrites) {
  TempDir d;
  MakeSample(d / "X.DBF", 3000).reset();
  struct Counting : xb::ForwardingFileSystem {
    Counting() : ForwardingFileSystem(xb::FileSystem::Default()) {}
    std::uint64_t reads = 0;
    struct F : xb::ForwardingFile {
      F(std::unique_ptr<xb::File> f, Counting& fs) : ForwardingFile(std::move(f)), fs(fs) {}
      Counting& fs;
      std::size_t ReadAt(std::uint64_t o, void* b, std::size_t n) override {
        ++fs.reads;
        return ForwardingFile::ReadAt(o, b, n);
      }
    };
    std::unique_ptr<xb::File> Wrap(std::unique_ptr<xb::File> f) override {
      return std::make_unique<F>(std::move(f), *this);
    }
  } fs;
  std::vector<std::uint32_t> walk;  // every record once, scattered
  for (std::uint32_t i = 0; i < 3000; ++i) walk.push_back(1 + (i * 1237u) % 3000u);
  auto t = Dbf::Open(d / "X.DBF", {.exclusive = true, .fs = &fs});
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));

  fs.reads = 0;
  t->ReadAhead(walk);
  EXPECT_LE(fs.reads, 2u) << "the records close together are read in one piece";
  ASSERT_EQ(t->ReadAheadLeft(), 3000u);
  // Changed through the table after they were read ahead.
  t->ReadRecord(walk[0], rec.data());
  PutField(*t, rec, "NAME", "geaendert");
  t->WriteRecord(walk[10], rec.data());
  t->SetDeleted(walk[11], true);
  fs.reads = 0;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    const std::uint32_t r = walk[i];
    t->ReadRecord(r, rec.data());
    ASSERT_EQ(Trim(FieldText(*t, rec, "NAME")), i == 10 ? "geaendert" : "Name " + std::to_string(r)) << i;
    ASSERT_EQ(Dbf::IsDeleted(rec.data()), i == 11) << i;
    if (i == 500) t->ReadRecord(r, rec.data());  // read again: still served
  }
  EXPECT_EQ(fs.reads, 0u);
  EXPECT_EQ(t->ReadAheadLeft(), 0u);

  // A walk may pass a few entries unread; a jump elsewhere ends it.
  t->ReadAhead(std::span<const std::uint32_t>(walk.data(), 100));
  t->ReadRecord(walk[0], rec.data());
  t->ReadRecord(walk[40], rec.data());
  EXPECT_EQ(t->ReadAheadLeft(), 59u);
  fs.reads = 0;
  t->ReadRecord(walk[500], rec.data());
  EXPECT_EQ(Trim(FieldText(*t, rec, "NAME")), "Name " + std::to_string(walk[500]));
  EXPECT_EQ(fs.reads, 1u);
  EXPECT_EQ(t->ReadAheadLeft(), 0u);

  // Numbers outside the table are the reader's business: nothing is kept.
  std::vector<std::uint32_t> bad = {1, 2, 3001};
  t->ReadAhead(bad);
  EXPECT_EQ(t->ReadAheadLeft(), 0u);

  t.reset();
  auto s = Dbf::Open(d / "X.DBF", {.fs = &fs});
  s->ReadAhead(walk);
  EXPECT_EQ(s->ReadAheadLeft(), 0u);
  auto other = Dbf::Open(d / "X.DBF");
  other->ReadRecord(walk[3], rec.data());
  PutField(*other, rec, "NAME", "von anderen");
  other->LockRecord(walk[3]);
  other->WriteRecord(walk[3], rec.data());
  other->UnlockRecord(walk[3]);
  s->ReadRecord(walk[3], rec.data());
  EXPECT_EQ(Trim(FieldText(*s, rec, "NAME")), "von anderen");
}

// A walk ahead of more records than the table may keep in memory goes
// through a temporary file: one pass over the table, then each part of the
// walk with one read of that file. The records served are what the file
// holds, our own writes after the pass included; the temporary file is gone
// from its directory at once and closed when the last part is read, on a
// jump and on close; where it cannot be made, the walk reads the table.
TEST(DbfRecords, ReadAheadOfALongWalkGoesThroughATemporaryFile) {
  TempDir d;
  TempDir tmp;
  MakeSample(d / "X.DBF", 3000).reset();
  struct Counting : xb::ForwardingFileSystem {
    Counting() : ForwardingFileSystem(xb::FileSystem::Default()) {}
    std::uint64_t reads = 0;
    struct F : xb::ForwardingFile {
      F(std::unique_ptr<xb::File> f, Counting& fs) : ForwardingFile(std::move(f)), fs(fs) {}
      Counting& fs;
      std::size_t ReadAt(std::uint64_t o, void* b, std::size_t n) override {
        ++fs.reads;
        return ForwardingFile::ReadAt(o, b, n);
      }
    };
    std::unique_ptr<xb::File> Wrap(std::unique_ptr<xb::File> f) override {
      return std::make_unique<F>(std::move(f), *this);
    }
  } fs;
  testsupport::ScopedTmpDir tmpdir(tmp.path());
  std::vector<std::uint32_t> walk;  // every record once, scattered
  for (std::uint32_t i = 0; i < 3000; ++i) walk.push_back(1 + (i * 1237u) % 3000u);
  constexpr std::size_t kMemory = 16 * 1024;
  auto t = Dbf::Open(d / "X.DBF", {.exclusive = true, .fs = &fs, .readAheadBytes = kMemory});
  const std::size_t rl = static_cast<std::size_t>(t->recordLength());
  std::vector<char> rec(rl);
  auto name = [&] { return Trim(FieldText(*t, rec, "NAME")); };

  fs.reads = 0;
  t->ReadAhead(walk);
  EXPECT_LE(fs.reads, 2u) << "one pass over the table";
  ASSERT_EQ(t->ReadAheadLeft(), 3000u);
  EXPECT_EQ(testsupport::OpenFilesIn(tmp.path()), 1);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the temporary file stays in the directory";
  // Changed through the table after the pass: in the part the walk is in,
  // in later ones, and (below) on the way.
  t->ReadRecord(walk[0], rec.data());
  PutField(*t, rec, "NAME", "geaendert");
  t->WriteRecord(walk[10], rec.data());
  t->WriteRecord(walk[2000], rec.data());
  t->SetDeleted(walk[2500], true);
  fs.reads = 0;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    const std::uint32_t r = walk[i];
    if (i == 1500) {
      t->SetDeleted(walk[1501], true);
      t->ReadRecord(walk[1499], rec.data());  // read again
    }
    t->ReadRecord(r, rec.data());
    const bool changed = i == 10 || i == 2000;
    ASSERT_EQ(name(), changed ? "geaendert" : "Name " + std::to_string(r)) << i;
    ASSERT_EQ(Dbf::IsDeleted(rec.data()), i == 2500 || i == 1501) << i;
    ASSERT_LE(t->ReadAheadHeld(), kMemory / rl) << "more records in memory than allowed";
    if (i == 1000) EXPECT_EQ(testsupport::OpenFilesIn(tmp.path()), 1);
  }
  EXPECT_LE(fs.reads, 2u) << "only the records written after the pass come from the table";
  EXPECT_EQ(t->ReadAheadLeft(), 0u);
  EXPECT_EQ(testsupport::OpenFilesIn(tmp.path()), 0) << "the last part is read: the file is closed";

  // A jump out of the walk's order drops it; so does Close.
  t->ReadAhead(walk);
  ASSERT_EQ(t->ReadAheadLeft(), 3000u);
  t->ReadRecord(walk[0], rec.data());
  t->ReadRecord(walk[700], rec.data());
  EXPECT_EQ(t->ReadAheadLeft(), 0u);
  EXPECT_EQ(testsupport::OpenFilesIn(tmp.path()), 0);
  t->ReadAhead(walk);
  EXPECT_EQ(testsupport::OpenFilesIn(tmp.path()), 1);
  t->Close();
  EXPECT_EQ(testsupport::OpenFilesIn(tmp.path()), 0);

  // A few more than fit: those that fit are kept, without a temporary file.
  t = Dbf::Open(d / "X.DBF", {.exclusive = true, .fs = &fs, .readAheadBytes = kMemory});
  t->ReadAhead(std::span<const std::uint32_t>(walk).first(2 * (kMemory / rl)));
  EXPECT_EQ(t->ReadAheadLeft(), kMemory / rl);
  EXPECT_EQ(testsupport::OpenFilesIn(tmp.path()), 0);
  t->ReadRecord(walk[0], rec.data());
  EXPECT_EQ(name(), "Name " + std::to_string(walk[0]));

  // No temporary file to be had: nothing is kept, the table is read.
  {
    testsupport::ScopedTmpDir gone(tmp.path() + "/fehlt");
    t->ReadAhead(walk);
  }
  EXPECT_EQ(t->ReadAheadLeft(), 0u);
  t->ReadRecord(walk[5], rec.data());
  EXPECT_EQ(name(), "Name " + std::to_string(walk[5]));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Two cursors on one table in shared use see each other's appends and
// changes: the count is re-read, records are never served stale after a lock.
TEST(DbfSharing, ChangesOfOtherCursorsAreSeen) {
  TempDir d;
  auto a = MakeSample(d / "S.DBF", 10);
  auto b = Dbf::Open(d / "S.DBF");
  EXPECT_EQ(b->RecordCount(), 10u);
  auto rec = SampleRecord(*a, 11);
  EXPECT_EQ(a->Append(rec.data()), 11u);
  EXPECT_EQ(b->RecordCount(), 10u);  // cached until asked
  std::vector<char> got(rec.size());
  b->ReadRecord(11, got.data());  // beyond the cached count: refreshed
  EXPECT_EQ(got, rec);
  EXPECT_EQ(b->RecordCount(), 11u);
  auto rec12 = SampleRecord(*b, 12);
  EXPECT_EQ(b->Append(rec12.data()), 12u);
  EXPECT_EQ(a->RefreshRecordCount(), 12u);

  // b caches a window, a changes record 5; b's lock drops its window
  b->ReadRecordBuffered(5, got.data());
  a->LockRecord(5);
  a->ReadRecord(5, rec.data());
  PutField(*a, rec, "NAME", "von a");
  a->WriteRecord(5, rec.data());
  a->UnlockRecord(5);
  b->ReadRecord(5, got.data());  // shared use: always from the file
  EXPECT_EQ(Trim(FieldText(*b, got, "NAME")), "von a");
  b->ReadRecordBuffered(6, got.data());
  b->LockRecord(5);
  b->ReadRecordBuffered(5, got.data());
  EXPECT_EQ(Trim(FieldText(*b, got, "NAME")), "von a");
  b->UnlockRecord(5);
}

// A pack elsewhere may rename a new file over the table between our open()
// and our share lock; the open must end up on the new file, not on the
// dead one.
TEST(DbfOpen, FileReplacedWhileOpening) {
  TempDir d;
  MakeSample(d / "T.DBF", 3).reset();
  MakeSample(d / "NEW.DBF", 7).reset();
  struct Swap : xb::ForwardingFileSystem {
    std::string from, to;
    bool done = false;
    Swap() : ForwardingFileSystem(xb::FileSystem::Default()) {}
    std::unique_ptr<xb::File> Open(const std::string& p, xb::OpenAccess a) override {
      auto f = ForwardingFileSystem::Open(p, a);
      if (!done && p == to) {
        done = true;
        target().Rename(from, to);
      }
      return f;
    }
  } fs;
  fs.from = d / "NEW.DBF";
  fs.to = d / "T.DBF";
  auto t = Dbf::Open(d / "T.DBF", {.fs = &fs});
  EXPECT_TRUE(fs.done);
  EXPECT_EQ(t->RecordCount(), 7u);
}

TEST(DbfMaintenance, ProductionIndexFlag) {
  TempDir d;
  auto t = MakeSample(d / "P.DBF", 1);
  EXPECT_FALSE(t->productionIndex());
  t->SetProductionIndex(true);
  t.reset();
  EXPECT_EQ(ReadFileBytes(d / "P.DBF")[28], 1);
  EXPECT_TRUE(Dbf::Open(d / "P.DBF", {.readOnly = true})->productionIndex());
}

// Our files read in python3-dbf and dbfread; theirs read here.
TEST(DbfPeer, OurTableReadsThere) {
  if (!PeerAvailable()) GTEST_SKIP() << "python3-dbf / python3-dbfread missing";
  TempDir d;
  auto t = Dbf::Create(d / "OURS.DBF", {{"NAME", 'C', 20, 0, 0}, {"MENGE", 'N', 9, 2, 0}, {"ANZAHL", 'N', 5, 0, 0},
                                        {"DATUM", 'D', 8, 0, 0}, {"OK", 'L', 1, 0, 0}});
  struct Row {
    const char* name;
    const char* menge;
    const char* anzahl;
    const char* datum;
    const char* ok;
    bool deleted;
  };
  const Row rows[] = {
      {"M\xfcller", "12.50", "3", "20240229", "T", false},
      {"\xd6l & Gas", "-0.75", "-42", "        ", "F", true},
      {"", "0.00", "0", "19991231", "?", false},
  };
  for (const auto& r : rows) {
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    t->BlankRecord(rec.data());
    PutField(*t, rec, "NAME", r.name);
    PutField(*t, rec, "MENGE", r.menge, true);
    PutField(*t, rec, "ANZAHL", r.anzahl, true);
    PutField(*t, rec, "DATUM", r.datum);
    PutField(*t, rec, "OK", r.ok);
    if (r.deleted) rec[0] = '*';
    t->Append(rec.data());
  }
  t.reset();
  EXPECT_EQ(RunPeer("describe", d / "OURS.DBF"),
            "3 3 2 1\nNAME C 20 0\nMENGE N 9 2\nANZAHL N 5 0\nDATUM D 8 0\nOK L 1 0\n");
  EXPECT_EQ(RunPeer("read", d / "OURS.DBF"),
            " Müller|12.5|3|2024-02-29|T\n*Öl & Gas|-0.75|-42|-|F\n |0.0|0|1999-12-31|-\n");
}

TEST(DbfPeer, TheirTableReadsHere) {
  if (!PeerAvailable()) GTEST_SKIP() << "python3-dbf / python3-dbfread missing";
  TempDir d;
  ASSERT_EQ(RunPeer("write", d / "theirs.dbf"), "");
  auto t = Dbf::Open(d / "theirs.dbf", {.readOnly = true});
  ASSERT_EQ(t->fields().size(), 5u);
  EXPECT_EQ(t->fields()[1].name, "MENGE");
  EXPECT_EQ(t->fields()[1].dec, 2);
  ASSERT_EQ(t->RecordCount(), 3u);
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  t->ReadRecord(1, rec.data());
  EXPECT_FALSE(Dbf::IsDeleted(rec.data()));
  EXPECT_EQ(Trim(FieldText(*t, rec, "NAME")), "M\xfcller");
  EXPECT_DOUBLE_EQ(std::stod(FieldText(*t, rec, "MENGE")), 12.5);
  EXPECT_EQ(FieldText(*t, rec, "DATUM"), "20240229");
  EXPECT_EQ(FieldText(*t, rec, "OK"), "T");
  t->ReadRecord(2, rec.data());
  EXPECT_TRUE(Dbf::IsDeleted(rec.data()));
  EXPECT_EQ(Trim(FieldText(*t, rec, "NAME")), "\xd6l & Gas");
  EXPECT_EQ(std::stoi(FieldText(*t, rec, "ANZAHL")), -42);
  // and we can append to it; the peer reads the result
  t.reset();
  auto w = Dbf::Open(d / "theirs.dbf", {.exclusive = true});
  w->BlankRecord(rec.data());
  PutField(*w, rec, "NAME", "angef\xfcgt");
  PutField(*w, rec, "MENGE", "1.25", true);
  PutField(*w, rec, "ANZAHL", "7", true);
  PutField(*w, rec, "DATUM", "20260101");
  PutField(*w, rec, "OK", "T");
  EXPECT_EQ(w->Append(rec.data()), 4u);
  w.reset();
  auto lines = Lines(RunPeer("read", d / "theirs.dbf"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], " angefügt|1.25|7|2026-01-01|T");
}

}  // namespace

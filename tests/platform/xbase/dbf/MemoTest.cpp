// SMT memos: binary-safe contents, space reuse, damaged references.
#include <cstring>

#include "TestUtil.h"
#include "platform/xbase/Memo.h"

namespace {

using namespace xbtest;
using xb::Dbf;
using xb::MemoRef;

int ErrorCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const xb::EngineError& e) {
    return e.code();
  }
  return 0;
}

TEST(MemoRefCodec, BlanksZerosAndBinary) {
  char f[10];
  std::memset(f, ' ', 10);
  EXPECT_TRUE(xb::DecodeMemoRef(f).empty());
  std::memset(f, 0, 10);
  EXPECT_TRUE(xb::DecodeMemoRef(f).empty());
  const char fixture[10] = {1, 0, 0x28, 0, 0, 0, 8, 0, 0, 0};  // as the other engine writes it
  MemoRef r = xb::DecodeMemoRef(fixture);
  EXPECT_EQ(r.type, 1);
  EXPECT_EQ(r.length, 40u);
  EXPECT_EQ(r.block, 8u);
  char back[10];
  xb::EncodeMemoRef(r, back);
  EXPECT_EQ(std::memcmp(back, fixture, 10), 0);
  const char zeroLength[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(xb::DecodeMemoRef(zeroLength).empty());
  xb::EncodeMemoRef(MemoRef{}, back);
  EXPECT_EQ(std::string(back, 10), std::string(10, ' '));
}

TEST(SmtMemo, ContentsRoundTrip) {
  TempDir d;
  auto m = xb::SmtMemo::Create(d / "M.SMT");
  const std::string cases[] = {
      "x",
      std::string("\0", 1),
      std::string(63, 'a'),
      std::string(64, 'b'),
      std::string(65, 'c'),
      std::string("text\0with\0NULs\r\n\x1a\xff", 18),
      std::string(100000, '\x7f'),
  };
  std::vector<MemoRef> refs;
  for (const auto& c : cases) refs.push_back(m->Write(MemoRef{}, c));
  for (size_t i = 0; i < refs.size(); ++i) EXPECT_EQ(m->Read(refs[i]), cases[i]) << i;
  EXPECT_TRUE(m->Write(refs[0], "").empty());
  // blocks are consecutive, never inside the header
  EXPECT_EQ(refs[0].block, 8u);
  EXPECT_EQ(refs[1].block, 9u);
  EXPECT_EQ(refs[3].block, 11u);
  EXPECT_EQ(refs[4].block, 12u);
  EXPECT_EQ(m->NextFreeBlock(), refs.back().block + (100000 + 63) / 64);
  // partial reads
  char buf[10];
  EXPECT_EQ(m->ReadPart(refs[5], 4, buf, 10), 10u);
  EXPECT_EQ(std::string(buf, 10), std::string("\0with\0NULs", 10));
  EXPECT_EQ(m->ReadPart(refs[5], 16, buf, 10), 2u);
  EXPECT_EQ(std::string(buf, 2), "\x1a\xff");
  EXPECT_EQ(m->ReadPart(refs[5], 18, buf, 10), 0u);
}

// A changed text goes to new blocks even when it would fit the old ones,
// which keep the old text whole until the record points elsewhere; the same
// text written again keeps its blocks.
TEST(SmtMemo, ChangedTextMovesToNewBlocks) {
  TempDir d;
  auto m = xb::SmtMemo::Create(d / "M.SMT");
  MemoRef a = m->Write(MemoRef{}, std::string(100, 'a'));  // 2 blocks
  MemoRef b = m->Write(MemoRef{}, "b");
  MemoRef same = m->Write(a, std::string(100, 'a'));
  EXPECT_EQ(same.block, a.block);
  EXPECT_EQ(m->NextFreeBlock(), b.block + 1);
  struct Case {
    std::string text;
  } cases[] = {{std::string(128, 'A')}, {"short"}, {std::string(100, 'b')}, {std::string(129, 'L')}};
  MemoRef last = b;
  for (const Case& c : cases) {
    MemoRef moved = m->Write(a, c.text);
    EXPECT_GT(moved.block, last.block) << c.text.size();
    EXPECT_EQ(m->Read(moved), c.text);
    EXPECT_EQ(m->Read(a), std::string(100, 'a'));  // the old blocks untouched
    last = moved;
  }
  EXPECT_EQ(m->Read(b), "b");
}

// A damaged reference is an engine error and reads nothing outside the file.
TEST(SmtMemo, DamagedReferences) {
  TempDir d;
  auto m = xb::SmtMemo::Create(d / "M.SMT");
  MemoRef good = m->Write(MemoRef{}, "hello");
  const MemoRef cases[] = {
      {1, 5, 0},                 // into the header
      {1, 5, 7},                 // last header block
      {1, 5, 1000},              // beyond the end
      {1, 100, good.block},      // longer than the file
      {1, 0xFFFFFFFFu, 8},       // absurd length
      {1, 5, 0xFFFFFFFFu},       // absurd block
  };
  std::string out = "keep";
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorCode([&] { m->Read(c, out); }), xb::kErrCorrupt) << c.block << " " << c.length;
    char buf[4];
    EXPECT_EQ(ErrorCode([&] { m->ReadPart(c, 0, buf, 4); }), xb::kErrCorrupt);
  }
  // writing over a damaged reference does not write where it points
  MemoRef moved = m->Write(MemoRef{1, 5, 0}, "new");
  EXPECT_GE(moved.block, 8u);
  EXPECT_EQ(std::string(ReadFileBytes(d / "M.SMT").substr(8, 7)), "SIxMemo");
  EXPECT_EQ(m->Read(good), "hello");
}

// A header whose next free block lags behind the file (a writer died
// between its data and its header, or the header was damaged) must not make
// a new memo overwrite an existing one.
TEST(SmtMemo, LaggingNextFreeBlock) {
  TempDir d;
  for (uint32_t stale : {8u, 0u, 3u}) {
    SCOPED_TRACE(stale);
    MemoRef a;
    {
      auto m = xb::SmtMemo::Create(d / "M.SMT");
      a = m->Write(MemoRef{}, std::string(200, 'a'));
    }
    std::string b = ReadFileBytes(d / "M.SMT");
    b[0] = static_cast<char>(stale);
    b[1] = b[2] = b[3] = 0;
    WriteFileBytes(d / "M.SMT", b);
    for (bool exclusive : {false, true}) {
      auto m = xb::SmtMemo::Open(d / "M.SMT", {.exclusive = exclusive});
      MemoRef n = m->Write(MemoRef{}, std::string(100, 'n'));
      EXPECT_GE(n.block, a.block + 4);
      EXPECT_EQ(m->Read(a), std::string(200, 'a'));
      EXPECT_EQ(m->Read(n), std::string(100, 'n'));
    }
  }
}

TEST(SmtMemo, DamagedHeaders) {
  TempDir d;
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string zeroBlock(512, '\0');
  std::string huge(512, '\0');
  huge[4] = 0;
  huge[5] = 0;
  huge[6] = 2;  // 131072
  const Case cases[] = {{"empty", ""}, {"short", "abc"}, {"block size 0", zeroBlock}, {"block size huge", huge}};
  for (const auto& c : cases) {
    WriteFileBytes(d / "B.SMT", c.bytes);
    EXPECT_EQ(ErrorCode([&] { xb::SmtMemo::Open(d / "B.SMT"); }), xb::kErrCorrupt) << c.what;
  }
  EXPECT_EQ(ErrorCode([&] { xb::SmtMemo::Create(d / "X.SMT", {}, 0); }), xb::kErrArgument);
}

// Through the table: memo fields of records, and a damaged pointer in a
// record.
TEST(DbfMemo, FieldsOfRecords) {
  TempDir d;
  auto t = Dbf::Create(d / "T.DBF", SampleFields(true));
  const int tf = t->FieldIndex("TEXT");
  for (uint32_t i = 1; i <= 50; ++i) {
    auto rec = SampleRecord(*t, i);
    t->WriteMemo(rec.data(), tf, SampleMemo(i));
    t->Append(rec.data());
  }
  t.reset();
  auto r = Dbf::Open(d / "T.DBF");
  std::vector<char> rec(static_cast<size_t>(r->recordLength()));
  for (uint32_t i = 1; i <= 50; ++i) {
    r->ReadRecord(i, rec.data());
    EXPECT_EQ(r->ReadMemo(rec.data(), tf), SampleMemo(i));
    EXPECT_EQ(r->MemoLength(rec.data(), tf), SampleMemo(i).size());
  }
  EXPECT_EQ(ErrorCode([&] { r->ReadMemo(rec.data(), r->FieldIndex("NAME")); }), xb::kErrField);
  EXPECT_EQ(ErrorCode([&] { r->ReadMemo(rec.data(), 99); }), xb::kErrField);

  // an edit replaces the memo
  r->LockRecord(7);
  r->ReadRecord(7, rec.data());
  r->WriteMemo(rec.data(), tf, "neu");
  r->WriteRecord(7, rec.data());
  r->WriteMemo(rec.data(), tf, "");
  EXPECT_EQ(std::string(rec.data() + r->fields()[static_cast<size_t>(tf)].offset, 10), std::string(10, ' '));
  r->UnlockRecord(7);

  // damage the pointer of record 3 in the file
  r.reset();
  std::string b = ReadFileBytes(d / "T.DBF");
  const size_t off = 32 + 5 * 32 + 2 + 2 * 56 + 46 + 6;  // record 3, TEXT, block
  b[off] = '\x7f';
  b[off + 1] = '\x7f';
  WriteFileBytes(d / "T.DBF", b);
  auto dmg = Dbf::Open(d / "T.DBF", {.readOnly = true});
  dmg->ReadRecord(3, rec.data());
  EXPECT_EQ(ErrorCode([&] { dmg->ReadMemo(rec.data(), tf); }), xb::kErrCorrupt);
  EXPECT_EQ(ErrorCode([&] { dmg->MemoLength(rec.data(), tf); }), xb::kErrCorrupt);
  dmg->ReadRecord(4, rec.data());
  EXPECT_EQ(dmg->ReadMemo(rec.data(), tf), SampleMemo(4));
}

// Memo pointers of other formats (a 4-byte binary M field) are not
// decoded as SMT references: no read past the field.
TEST(DbfMemo, ForeignMemoWidthIsNoMemoField) {
  TempDir d;
  Dbf::Create(d / "F.DBF", {{"NAME", 'C', 5, 0, 0}, {"M", 'C', 4, 0, 0}}).reset();
  std::string b = ReadFileBytes(d / "F.DBF");
  b[32 + 32 + 11] = 'M';  // second field: type M, width 4
  WriteFileBytes(d / "F.DBF", b);
  auto t = Dbf::Open(d / "F.DBF");
  EXPECT_FALSE(xb::IsMemoField(t->fields()[1]));
  EXPECT_FALSE(t->hasMemoFields());
  std::vector<char> rec(static_cast<size_t>(t->recordLength()), ' ');
  EXPECT_EQ(ErrorCode([&] { t->ReadMemo(rec.data(), 1); }), xb::kErrField);
}

}  // namespace

// Tables written by another xBase engine: structure, records, deleted flags
// and memos must read as that engine wrote them.
#include <map>

#include "TestUtil.h"
#include "platform/xbase/Dbf.h"

namespace {

using namespace xbtest;

// The expected shape of one table. `fields` also sets how many lines and values the peer's output
// must have, and `memo` decides both the expected version byte and whether the memo test visits
// the table.
struct FixtureTable {
  const char* name;
  size_t fields;
  bool memo;
};

const FixtureTable kTables[] = {
    {"OBJECT", 39, true},   {"ARLIST", 20, false},  {"ADRESSEN", 37, true}, {"ADR_INFO", 11, false},
    {"TERMIN", 5, true},    {"FLOSKEL", 5, true},   {"LIEFERER", 4, false}, {"MATERIAL", 41, true},
    {"LEISTUNG", 29, true}, {"GEWERK", 2, false},   {"JUMBO", 36, true},    {"LAGER", 8, false},
    {"LAORT", 2, false},    {"BESTELL", 4, false},  {"DOKUMENT", 42, true}, {"KONTO", 3, false},
};

// Returns one more part than there are separators, because the list starts with one empty string.
// "a||b" gives "a", "", "b", and empty input gives one empty part. Keeping empty parts matters,
// since the caller matches values to fields by position.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// Windows-1252 bytes to UTF-8, for comparing with the peer's output.
std::string Utf8(const std::string& bytes) {
  // Indexed by byte minus 0x80. The five bytes without a Windows-1252 character (0x81, 0x8D, 0x8F,
  // 0x90, 0x9D) map to the code point of the same number.
  static const char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string out;
  // Unsigned matters here: with a signed char, bytes from 0x80 up would be negative and miss the
  // range test below.
  for (unsigned char c : bytes) {
    // Bytes from 0xA0 up equal their Unicode code points, so 0xE4 becomes C3 A4. Byte 0x80 goes
    // through the table to 0x20AC and comes out as E2 82 AC. Nothing in the table exceeds 0xFFFF,
    // so three bytes are enough.
    char32_t u = c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

class FixtureTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir_ = PeerDir();
    // A skip in SetUp keeps the test body from running, so the tests can use dir_ without checking
    // it.
    if (dir_.empty()) GTEST_SKIP() << "fixtures of the other engine not found";
  }
  std::string dir_;
};

// Structure and records agree with the independent reader, for every table.
TEST_P(FixtureTest, StructureAndRecordsMatchPeerReader) {
  const std::string folder = GetParam();
  for (const auto& ft : kTables) {
    SCOPED_TRACE(ft.name);
    const std::string path = dir_ + "/" + folder + "/" + ft.name + ".DBF";
    auto t = xb::Dbf::Open(path, {.exclusive = false, .readOnly = true});
    EXPECT_EQ(t->fields().size(), ft.fields);
    EXPECT_EQ(t->RecordCount(), std::string(ft.name) == "OBJECT" ? 30u : 300u);
    EXPECT_EQ(t->version(), ft.memo ? 0xE5 : 0x03);
    EXPECT_EQ(t->hasMemoFields(), ft.memo);
    EXPECT_EQ(t->memo() != nullptr, ft.memo);

    // The checks above need only the fixture files; from here on the peer program must run too.
    if (!PeerAvailable()) continue;
    // One summary line, with the record count as its second word and the deleted count as its
    // fourth, then one line per field: name, type, length, decimals.
    auto desc = Lines(RunPeer("describe", path));
    // Must stop the test on a mismatch, because the loop below indexes desc by field number.
    ASSERT_EQ(desc.size(), ft.fields + 1) << RunPeer("describe", path);
    auto head = Split(desc[0], ' ');
    ASSERT_EQ(head.size(), 4u);
    EXPECT_EQ(std::stoul(head[1]), t->RecordCount());
    std::vector<bool> isChar;
    for (size_t i = 0; i < ft.fields; ++i) {
      const auto& f = t->fields()[i];
      EXPECT_EQ(desc[i + 1], f.name + " " + f.type + " " + std::to_string(f.len) + " " + std::to_string(f.dec));
      isChar.push_back(f.type == 'C');
    }

    auto rows = Lines(RunPeer("read", path));
    ASSERT_EQ(rows.size(), t->RecordCount());
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    std::vector<char> viaWindow(rec.size());
    uint32_t deleted = 0;
    for (uint32_t r = 1; r <= t->RecordCount(); ++r) {
      t->ReadRecord(r, rec.data());
      t->ReadRecordBuffered(r, viaWindow.data());
      // The direct and the buffered read must deliver the same bytes, including the deleted flag
      // in byte 0.
      ASSERT_EQ(rec, viaWindow) << r;
      ASSERT_TRUE(rec[0] == ' ' || rec[0] == '*');
      const std::string& row = rows[r - 1];
      ASSERT_FALSE(row.empty());
      EXPECT_EQ(row[0] == '*', xb::Dbf::IsDeleted(rec.data())) << r;
      deleted += xb::Dbf::IsDeleted(rec.data());
      // The first character of a row is the deleted flag; the values follow, separated by '|'.
      auto values = Split(row.substr(1), '|');
      ASSERT_EQ(values.size(), ft.fields) << row;
      for (size_t i = 0; i < ft.fields; ++i) {
        // Only character fields are compared by content; the others just count towards the number
        // of values.
        if (!isChar[i]) continue;
        const auto& f = t->fields()[i];
        // The offset counts from the start of the record, flag byte included.
        std::string mine = Trim(std::string(rec.data() + f.offset, static_cast<size_t>(f.len)));
        EXPECT_EQ(Utf8(mine), values[i]) << "record " << r << " field " << f.name;
      }
    }
    EXPECT_EQ(deleted, std::stoul(head[3]));
    // "about 3 %" deleted (2 of the 30 in OBJECT)
    EXPECT_GE(deleted, 1u);
    // Whole-number form of "at most 7 %": 2 of 30 passes with 200 <= 210, 3 of 30 would fail, and
    // 300 records allow up to 21.
    EXPECT_LE(deleted * 100, t->RecordCount() * 7);
  }
}

// Every memo reads; between them the tables hold empty, plain, binary (NUL
// bytes) and long memos.
TEST_P(FixtureTest, MemosOfEveryKindRead) {
  const std::string folder = GetParam();
  // Counted over all memo tables of a folder, so a single table may lack a kind.
  std::map<std::string, int> kinds;
  for (const auto& ft : kTables) {
    if (!ft.memo) continue;
    SCOPED_TRACE(ft.name);
    auto t = xb::Dbf::Open(dir_ + "/" + folder + "/" + ft.name + ".DBF", {.readOnly = true});
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    std::string memo;
    for (uint32_t r = 1; r <= t->RecordCount(); ++r) {
      t->ReadRecordBuffered(r, rec.data());
      for (size_t i = 0; i < t->fields().size(); ++i) {
        if (!xb::IsMemoField(t->fields()[i])) continue;
        t->ReadMemo(rec.data(), static_cast<int>(i), memo);
        EXPECT_EQ(memo.size(), t->MemoLength(rec.data(), static_cast<int>(i)));
        if (memo.empty())
          kinds["empty"]++;
        else if (memo.find('\0') != std::string::npos)
          kinds["binary"]++;
        else
          kinds["text"]++;
        // Counted in addition to text or binary, not instead of them.
        if (memo.size() >= 3000) kinds["long"]++;
      }
    }
  }
  EXPECT_GT(kinds["empty"], 0);
  EXPECT_GT(kinds["text"], 0);
  EXPECT_GT(kinds["binary"], 0);
  EXPECT_GT(kinds["long"], 0);
}

TEST_P(FixtureTest, KnownMemoText) {
  auto t = xb::Dbf::Open(dir_ + "/" + GetParam() + "/ADRESSEN.DBF", {.readOnly = true});
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  t->ReadRecord(1, rec.data());
  EXPECT_EQ(t->ReadMemo(rec.data(), t->FieldIndex("bemerkung")), "Achtung: Hund im Garten, vorher anrufen!");
  t->ReadRecord(3, rec.data());  // never written: ten blanks
  EXPECT_EQ(t->ReadMemo(rec.data(), t->FieldIndex("BEMERKUNG")), "");
  EXPECT_EQ(t->memo()->blockSize(), 64u);
}

// Field names keep their case and are found without it.
TEST_P(FixtureTest, MixedCaseFieldNames) {
  auto t = xb::Dbf::Open(dir_ + "/" + GetParam() + "/OBJECT.DBF", {.readOnly = true});
  int i = t->FieldIndex("TEXTDATA");
  // Stops here if the field is missing, as -1 cast to size_t below would index far outside the
  // list.
  ASSERT_GE(i, 0);
  EXPECT_EQ(t->fields()[static_cast<size_t>(i)].name, "TextData");
  EXPECT_EQ(t->FieldIndex("textdata"), i);
  EXPECT_EQ(t->FieldIndex("nope"), -1);
}

// A fixture copy opens writable, takes an append and a memo, and still
// reads as the peer wrote it.
TEST_P(FixtureTest, AppendToPeerTable) {
  TempDir tmp;
  for (const char* ext : {".DBF", ".SMT"})
    WriteFileBytes(tmp / (std::string("TERMIN") + ext),
                   ReadFileBytes(dir_ + "/" + GetParam() + "/TERMIN" + ext));
  {
    // The inner block closes the writing cursor before the table is opened again, so the checks
    // below read through a fresh one.
    auto t = xb::Dbf::Open(tmp / "TERMIN.DBF");
    std::vector<char> rec(static_cast<size_t>(t->recordLength()));
    t->BlankRecord(rec.data());
    PutField(*t, rec, "KURZTEXT", "Neu");
    // Comes before Append because it puts the memo reference into rec. The explicit length 8 keeps
    // the text after the NUL.
    t->WriteMemo(rec.data(), t->FieldIndex("LANGTEXT"), std::string("neu\0text", 8));
    EXPECT_EQ(t->Append(rec.data()), 301u);
  }
  auto t = xb::Dbf::Open(tmp / "TERMIN.DBF", {.readOnly = true});
  ASSERT_EQ(t->RecordCount(), 301u);
  std::vector<char> rec(static_cast<size_t>(t->recordLength()));
  t->ReadRecord(301, rec.data());
  EXPECT_EQ(t->ReadMemo(rec.data(), t->FieldIndex("LANGTEXT")), std::string("neu\0text", 8));
  // An old record must still match the untouched fixture, both in its raw bytes and in its memo
  // text.
  t->ReadRecord(1, rec.data());
  auto orig = xb::Dbf::Open(dir_ + "/" + GetParam() + "/TERMIN.DBF", {.readOnly = true});
  std::vector<char> o(rec.size());
  orig->ReadRecord(1, o.data());
  EXPECT_EQ(rec, o);
  EXPECT_EQ(t->ReadMemo(rec.data(), t->FieldIndex("LANGTEXT")), orig->ReadMemo(o.data(), orig->FieldIndex("LANGTEXT")));
}

// Runs each test above once per folder; the value is the directory name below dir_.
INSTANTIATE_TEST_SUITE_P(Folders, FixtureTest, ::testing::Values("german", "bytes"));

}  // namespace

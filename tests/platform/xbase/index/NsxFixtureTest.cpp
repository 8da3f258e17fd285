// Every tag of the index files another engine wrote: structure, key order,
// one key per record meeting the condition, seeks.
#include <algorithm>
#include <filesystem>

#include "IndexTestUtil.h"
#include "platform/xbase/base/Error.h"
#include "platform/xbase/index/Nsx.h"

namespace {

using namespace xb;
using ixtest::Eval;
using ixtest::Val;

// Compares index files with entries computed anew from the table records, and with themselves
// through cursors. Expected evaluates a tag's condition and key expression for each record, Walk
// collects what a cursor delivers, and both give entries in tag order, so they can be compared
// position by position. The seek tests take the walked list as their reference and look up in it
// which record a seek must land on. The last test feeds the walked entries into a new index and
// compares the two files byte by byte. All tests share a fixture that finds the directory and
// skips them when there is none.
struct Entry {
  std::string key;
  std::uint32_t rec;
};

// The entries the tag must hold, computed from the records, in tag order.
std::vector<Entry> Expected(const ixtest::Table& table, const TagSpec& tagSpec) {
  std::vector<Entry> out;
  for (std::size_t r = 0; r < table.records.size(); ++r) {
    Eval ev(table, table.records[r]);
    // An empty condition admits every record.
    if (!tagSpec.condition.empty() && !ev.Run(tagSpec.condition).l) continue;
    Eval kv(table, table.records[r]);
    const Val v = kv.Run(tagSpec.keyExpr);
    Value value;
    // The type comes from the evaluated result, not from the tag; MakeKey then brings the value
    // into the tag's key type and length.
    switch (v.type) {
      case 'C':
        value = Value::Char(v.s);
        break;
      case 'N':
        value = Value::Num(v.n);
        break;
      case 'D':
        value = Value::DateJ(static_cast<std::int32_t>(v.n));
        break;
      default:
        value = Value::Bool(v.l);
    }
    // Record numbers start at 1, vector positions at 0.
    out.push_back({MakeKey(value, tagSpec.keyType, tagSpec.keyLength), static_cast<std::uint32_t>(r + 1)});
  }
  // Character keys follow the collating order, all others their encoded bytes. Equal keys are
  // ordered by record number, which the unique step below relies on.
  std::stable_sort(out.begin(), out.end(), [&](const Entry& a, const Entry& b) {
    int c = tagSpec.keyType == KeyType::Char
                ? CompareCollated(reinterpret_cast<const std::uint8_t*>(a.key.data()),
                                  reinterpret_cast<const std::uint8_t*>(b.key.data()), a.key.size())
                : std::memcmp(a.key.data(), b.key.data(), a.key.size());
    if (c != 0) return c < 0;
    return a.rec < b.rec;
  });
  // Keeps the first entry of each run of equal keys, that is the lowest record: A/3, A/7, B/2
  // becomes A/3, B/2. This works only on the sorted list.
  if (tagSpec.unique) {
    std::vector<Entry> u;
    for (const auto& e : out) {
      if (u.empty() || u.back().key != e.key) u.push_back(e);
    }
    out = u;
  }
  return out;
}

// Each key is copied before the cursor moves on. A tag without entries gives an empty list,
// because First already fails.
std::vector<Entry> Walk(KeyCursor& c) {
  std::vector<Entry> v;
  for (bool ok = c.First(); ok; ok = c.Next()) v.push_back({std::string(c.Key()), c.RecNo()});
  return v;
}

// The tolerance is relative, but never below 1e-9: around 1000000 a difference of 0.001 passes,
// around 0.5 only 1e-9. Computed keys may differ in the last bits of the double.
bool NumericClose(const std::string& a, const std::string& b) {
  const double x = DecodeNumericKey(reinterpret_cast<const std::uint8_t*>(a.data()));
  const double y = DecodeNumericKey(reinterpret_cast<const std::uint8_t*>(b.data()));
  return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(x));
}

class NsxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ixtest::PeerDir();
    // Skipping in SetUp keeps the test body from running, so no test builds a path from an empty
    // directory name.
    if (dir_.empty()) GTEST_SKIP() << "fixtures of the other engine not present";
  }
  std::vector<std::string> Tables(const std::string& folder) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/" + folder)) {
      if (e.path().extension() == ".NSX") v.push_back(e.path().stem().string());
    }
    // Directory order is unspecified; sorting makes runs repeatable. The names come without
    // extension, so that callers can add .DBF or .NSX.
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string dir_;
};

TEST_F(NsxFixture, EveryGermanTagHoldsOneKeyPerQualifyingRecordInOrder) {
  const auto tables = Tables("german");
  ASSERT_EQ(tables.size(), 14u);
  int tagsChecked = 0;
  for (const auto& name : tables) {
    const auto table = ixtest::ReadDbf(dir_ + "/german/" + name + ".DBF");
    auto ix = NsxIndex::Open(dir_ + "/german/" + name + ".NSX", NsxIndex::Mode::ReadOnly);
    for (int t = 0; t < ix->TagCount(); ++t) {
      const TagSpec tagSpec = ix->Tag(t);
      SCOPED_TRACE(name + "." + tagSpec.name);
      EXPECT_EQ(ix->Verify(t), "");
      auto cur = ix->NewCursor(t);
      const auto got = Walk(*cur);
      const auto want = Expected(table, tagSpec);
      // Has to stop the test on a mismatch, because the loop below uses positions of got in want.
      ASSERT_EQ(got.size(), want.size());
      EXPECT_EQ(ix->KeyCount(t), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].rec, want[i].rec) << "entry " << i;
        if (tagSpec.keyType == KeyType::Numeric) {
          ASSERT_TRUE(NumericClose(got[i].key, want[i].key)) << "entry " << i;
        } else {
          ASSERT_EQ(got[i].key, want[i].key) << "entry " << i;
        }
      }
      // backwards gives the same entries
      std::vector<Entry> back;
      for (bool ok = cur->Last(); ok; ok = cur->Prev()) back.push_back({std::string(cur->Key()), cur->RecNo()});
      std::reverse(back.begin(), back.end());
      ASSERT_EQ(back.size(), got.size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(back[i].rec, got[i].rec);
      ++tagsChecked;
    }
  }
  // One term for each of the 14 tables, 119 tags together, so a tag that is silently left out is
  // noticed.
  EXPECT_EQ(tagsChecked, 14 + 2 + 2 + 50 + 2 + 1 + 8 + 4 + 11 + 1 + 4 + 1 + 15 + 4);
}

TEST_F(NsxFixture, SeeksOnEveryCharacterTag) {
  for (const auto& name : Tables("german")) {
    auto ix = NsxIndex::Open(dir_ + "/german/" + name + ".NSX", NsxIndex::Mode::ReadOnly);
    for (int t = 0; t < ix->TagCount(); ++t) {
      const TagSpec tagSpec = ix->Tag(t);
      SCOPED_TRACE(name + "." + tagSpec.name);
      auto cur = ix->NewCursor(t);
      const auto all = Walk(*cur);
      // Every seventh entry is enough of a sample; the tests of exact key and position run for all
      // key types.
      for (std::size_t i = 0; i < all.size(); i += 7) {
        // exact: lands on the first entry of the key
        std::size_t first = i;
        while (first > 0 && all[first - 1].key == all[i].key) --first;
        ASSERT_EQ(cur->Seek(all[i].key), SeekResult::Found);
        EXPECT_EQ(cur->RecNo(), all[first].rec);
        // position by key and record
        ASSERT_TRUE(cur->GoTo(all[i].key, all[i].rec));
        EXPECT_EQ(cur->RecNo(), all[i].rec);
        // Cutting a key to three bytes is tried on character keys only.
        if (tagSpec.keyType != KeyType::Char) continue;
        // prefix: the first entry starting with the first three bytes
        const std::string prefix = all[i].key.substr(0, 3);
        // The search ends at i at the latest, since that entry has the prefix itself.
        std::size_t p = 0;
        while (all[p].key.compare(0, prefix.size(), prefix) != 0) ++p;
        ASSERT_EQ(cur->Seek(prefix), SeekResult::Found);
        EXPECT_EQ(cur->RecNo(), all[p].rec);
        // longer than the key: compared on the key length
        ASSERT_EQ(cur->Seek(all[i].key + "XYZ"), SeekResult::Found);
        EXPECT_EQ(cur->RecNo(), all[first].rec);
      }
      // a key after every entry
      EXPECT_EQ(cur->Seek(std::string(static_cast<std::size_t>(tagSpec.keyLength), '\xFF')), SeekResult::End);
      EXPECT_TRUE(cur->Eof());
    }
  }
}

TEST_F(NsxFixture, SoftSeekLandsOnTheNextKey) {
  auto ix = NsxIndex::Open(dir_ + "/german/GEWERK.NSX", NsxIndex::Mode::ReadOnly);
  auto cur = ix->NewCursor(0);
  // the trade numbers are three digits, with gaps where records are deleted
  const auto all = Walk(*cur);
  ASSERT_GT(all.size(), 10u);
  // Finds the first number that does not follow its predecessor. With 001, 002, 004 it stops at
  // position 2, the probe becomes 003, and the seek must land on 004.
  std::size_t gap = 1;
  while (gap < all.size() && std::stoi(all[gap].key) == std::stoi(all[gap - 1].key) + 1) ++gap;
  ASSERT_LT(gap, all.size());
  char probe[16];
  // Leading zeros give the probe the same width as the stored keys.
  std::snprintf(probe, sizeof probe, "%03d", std::stoi(all[gap - 1].key) + 1);
  EXPECT_EQ(cur->Seek(probe), SeekResult::After);
  EXPECT_EQ(cur->RecNo(), all[gap].rec);
  EXPECT_EQ(cur->Seek(all[5].key + "!"), SeekResult::Found);  // cut to the key length
  EXPECT_EQ(cur->RecNo(), all[5].rec);
  EXPECT_EQ(cur->Seek("A"), SeekResult::End);  // digits sort before letters
  EXPECT_TRUE(cur->Eof());
  EXPECT_EQ(cur->Seek(""), SeekResult::Found);  // empty key: the first entry
  EXPECT_EQ(cur->RecNo(), all[0].rec);
}

TEST_F(NsxFixture, UmlautKeysSortBehindTheirBaseLetter) {
  // the address names hold umlauts; in the German order Ä follows A at once
  auto ix = NsxIndex::Open(dir_ + "/german/ADRESSEN.NSX", NsxIndex::Mode::ReadOnly);
  const int t = ix->FindTag("sname");
  ASSERT_GE(t, 0);
  auto cur = ix->NewCursor(t);
  std::string prev;
  int umlauts = 0;
  for (bool ok = cur->First(); ok; ok = cur->Next()) {
    const std::string k(cur->Key());
    // The codes of Ä, Ö and Ü in Latin-1; small umlauts are not counted.
    for (unsigned char c : k) umlauts += (c == 0xC4 || c == 0xD6 || c == 0xDC);
    if (!prev.empty()) {
      // Equal neighbours are allowed, since several records may share a name.
      EXPECT_LE(CompareCollated(reinterpret_cast<const std::uint8_t*>(prev.data()),
                                reinterpret_cast<const std::uint8_t*>(k.data()), k.size()),
                0);
    }
    prev = k;
  }
  // Without an umlaut in the data, the order check above would prove nothing about them.
  EXPECT_GT(umlauts, 0);
}

TEST_F(NsxFixture, ByteOrderedFilesOpenAndDisagreeOnlyOnUmlauts) {
  for (const auto& name : Tables("bytes")) {
    auto ix = NsxIndex::Open(dir_ + "/bytes/" + name + ".NSX", NsxIndex::Mode::ReadOnly);
    for (int t = 0; t < ix->TagCount(); ++t) {
      SCOPED_TRACE(name + "." + ix->Tag(t).name);
      auto cur = ix->NewCursor(t);
      bool nonAscii = false;
      std::uint64_t n = 0;
      for (bool ok = cur->First(); ok; ok = cur->Next()) {
        ++n;
        // Only character keys count here, because encoded numbers may hold high bytes too. One
        // such byte marks the whole tag.
        for (unsigned char c : cur->Key()) nonAscii = nonAscii || (c >= 0x80 && ix->Tag(t).keyType == KeyType::Char);
      }
      EXPECT_EQ(n, ix->KeyCount(t));
      // Verify is asked only where both orders agree, that is for tags without such bytes; the key
      // count must be right for all.
      if (!nonAscii) EXPECT_EQ(ix->Verify(t), "");
    }
  }
}

TEST_F(NsxFixture, DocumentIndexLacksTwelveTags) {
  auto ix = NsxIndex::Open(dir_ + "/german/DOKUMENT.NSX", NsxIndex::Mode::ReadOnly);
  EXPECT_EQ(ix->TagCount(), 50);
  const std::vector<std::string> expected = {"SIDNAME", "STXTDATUM", "SQAVNAME", "QBEZUG", "QKUNDE",
                                             "QDATUM", "QRECHBEZ", "QEINBEHALT", "QOFFEN", "QKONTONR",
                                             "QKST", "QMAHNDAT", "QPROJEKT", "STXTBETR"};
  const auto missing = ix->MissingTags(expected);
  // The 14 names without SIDNAME and STXTBETR, in the order they were asked for.
  EXPECT_EQ(missing, (std::vector<std::string>{"STXTDATUM", "SQAVNAME", "QBEZUG", "QKUNDE", "QDATUM", "QRECHBEZ", "QEINBEHALT",
                                               "QOFFEN", "QKONTONR", "QKST", "QMAHNDAT", "QPROJEKT"}));
  try {
    ix->RequireTags(expected);
    ADD_FAILURE() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrTagMissing);
    // This is the last missing name, so the message must not stop at the first one.
    EXPECT_NE(std::string(e.what()).find("QPROJEKT"), std::string::npos);
  }
  // Tag names match in either case, and naming one twice does no harm.
  EXPECT_NO_THROW(ix->RequireTags({"SIDNAME", "sidname", "STXTBETR"}));
}

// Our bulk build gives the same pages as the other engine for the same keys.
TEST_F(NsxFixture, BulkBuildWritesTheSamePagesAsTheOtherEngine) {
  ixtest::TempDir tmp;
  for (const std::string name : {"GEWERK", "ADRESSEN", "MATERIAL", "LAGER", "DOKUMENT"}) {
    auto peer = NsxIndex::Open(dir_ + "/german/" + name + ".NSX", NsxIndex::Mode::ReadOnly);
    auto ours = NsxIndex::Create(tmp / (name + ".NSX"), NsxIndex::Mode::Exclusive);
    for (int t = 0; t < peer->TagCount(); ++t) {
      const TagSpec tagSpec = peer->Tag(t);
      KeyBuffer keys(tagSpec.keyLength);
      auto cur = peer->NewCursor(t);
      for (bool ok = cur->First(); ok; ok = cur->Next()) keys.Add(cur->Key(), cur->RecNo());
      // Tags are created in the order of the peer file, because the position of each page depends
      // on it.
      ours->CreateTag(tagSpec, keys);
    }
    // Closes the new index, so that its bytes are complete in the file before they are read.
    ours.reset();
    const std::string a = ixtest::ReadBytes(dir_ + "/german/" + name + ".NSX");
    const std::string b = ixtest::ReadBytes(tmp / (name + ".NSX"));
    SCOPED_TRACE(name);
    ASSERT_EQ(a.size(), b.size());
    // page 0 differs only in the change counter
    EXPECT_EQ(a.substr(0, 4), b.substr(0, 4));
    // Bytes 4 and 5 hold the counter and are left out; 6 + 1018 reaches the end of the page at
    // 1024.
    EXPECT_EQ(a.substr(6, 1018), b.substr(6, 1018));
    for (std::size_t p = 1024; p < a.size(); p += 1024) {
      // leaves count up to their used area (the other engine leaves stale
      // bytes behind it)
      std::size_t len = 1024;
      // Bit 2 of the first byte marks a leaf, whose used length stands at offset 4, low byte
      // first: 0x2C 0x01 means 300 bytes. Other pages are compared in full.
      if ((a[p] & 2) != 0) len = static_cast<unsigned char>(a[p + 4]) | (static_cast<unsigned char>(a[p + 5]) << 8);
      EXPECT_EQ(a.compare(p, len, b, p, len), 0) << "page at " << p;
    }
  }
}

}  // namespace

// Key encoding, the collation, and reading NTX files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "IndexTestUtil.h"
#include "platform/xbase/base/Error.h"
#include "platform/xbase/index/Ntx.h"

namespace {

using namespace xb;

// Returned as a string because its < compares bytes as unsigned, which is the order the keys must
// have.
std::string Enc(double d) { return MakeKey(Value::Num(d), KeyType::Numeric, 8); }

TEST(IndexKey, NumericKeysSortAsTheirValues) {
  std::vector<double> v = {-1e300, -123456.789, -2.5, -1.0, -0.001, 0.0, 1e-300, 0.001, 0.5, 1.0, 2.0, 99.99, 1e15, 1e300};
  // The values are listed in ascending order, so comparing neighbours proves the order of the
  // whole list.
  for (std::size_t i = 1; i < v.size(); ++i) EXPECT_LT(Enc(v[i - 1]), Enc(v[i])) << v[i - 1] << " " << v[i];
  // The two zeros differ in their sign bit, so the encoding has to fold them into one key, or
  // equal values would get different keys.
  EXPECT_EQ(Enc(-0.0), Enc(0.0));
  for (double d : v) {
    EXPECT_EQ(DecodeNumericKey(reinterpret_cast<const std::uint8_t*>(Enc(d).data())), d);
  }
  // the bytes other engines store: 1.0 is 3F F0 ... with the sign bit flipped
  EXPECT_EQ(Enc(1.0), std::string("\xBF\xF0\0\0\0\0\0\0", 8));
  // Negative numbers have all their bits inverted: -1.0 is BF F0 00 ..., stored as 40 0F FF .... A
  // larger magnitude thus gives a smaller key.
  EXPECT_EQ(Enc(-1.0), std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  // dates are the Julian day as a number; the empty date is 0
  EXPECT_EQ(MakeKey(Value::DateJ(2451545), KeyType::Date, 8), Enc(2451545.0));
  EXPECT_EQ(MakeKey(Value::DateJ(0), KeyType::Date, 8), Enc(0.0));
}

TEST(IndexKey, MakeKeyPadsCutsAndNeutralises) {
  // The stored key and the seek key differ for short character values: "AB" is stored padded to
  // five bytes but sought unpadded, so that it can match as a prefix. The neutral numeric key is
  // eight zero bytes, which is not the key of 0.0, since that must sort above the 40 0F ... of
  // -1.0.
  struct Case {
    Value v;
    KeyType t;
    int len;
    std::string key;
    std::string seek;
  };
  const std::vector<Case> cases = {
      {Value::Char("AB"), KeyType::Char, 5, "AB   ", "AB"},
      {Value::Char("ABCDEFG"), KeyType::Char, 5, "ABCDE", "ABCDE"},
      {Value::Char(""), KeyType::Char, 3, "   ", ""},
      {Value::Num(5), KeyType::Char, 3, "   ", "   "},  // wrong type: the neutral key
      {Value::Bool(true), KeyType::Logical, 1, "T", "T"},
      {Value::Bool(false), KeyType::Logical, 1, "F", "F"},
      {Value::Char("x"), KeyType::Numeric, 8, std::string(8, '\0'), std::string(8, '\0')},
      {Value::Char("x"), KeyType::Logical, 1, std::string(1, '\0'), std::string(1, '\0')},
      {Value::Num(-2.5), KeyType::Numeric, 8, MakeKey(Value::Num(-2.5), KeyType::Numeric, 8),
       MakeKey(Value::Num(-2.5), KeyType::Numeric, 8)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeKey(c.v, c.t, c.len), c.key);
    EXPECT_EQ(MakeSeekKey(c.v, c.t, c.len), c.seek);
    // into a string that held a longer or a shorter key before
    for (const std::string& held : {std::string(40, 'Z'), std::string("Q")}) {
      // Starts from old contents each time, so bytes left over from the previous key or a length
      // not adjusted would show up in the comparison.
      std::string into = held;
      MakeKeyInto(c.v, c.t, c.len, into);
      EXPECT_EQ(into, c.key);
    }
  }
  EXPECT_EQ(KeyTypeOf(Value::Num(1)), KeyType::Numeric);
  EXPECT_EQ(KeyLengthOf(Value::Num(1)), 8);
  EXPECT_EQ(KeyLengthOf(Value::Char("abc")), 3);
  EXPECT_EQ(KeyLengthOf(Value::Bool(true)), 1);
  // A value without a type has no key length.
  EXPECT_EQ(KeyLengthOf(Value()), 0);
}

TEST(IndexKey, GermanCollation) {
  // each line sorts before the next
  const std::vector<std::string> order = {
      " ",     "0",      "9",     "A",      "AZZ",    "\xC4",  "\xC4" "A", "B",     "N",    "O",
      "OZ",    "\xD6",   "P",     "S",      "SZ",     "T",     "U",       "\xDC",  "V",    "Z",
      "[",     "a",      "\xE4",  "b",      "s",      "\xDF",  "t",       "u",     "\xFC", "z",
      "\xC9",  "\xD8",   "\xE9",  "\xFF"};
  for (std::size_t i = 1; i < order.size(); ++i) {
    std::string a = order[i - 1];
    std::string b = order[i];
    // CompareCollated takes one length for both sides, so the shorter string is padded with
    // blanks. The blank ranks lowest in the list, which puts "A" before "AZZ", and "AZZ" before a
    // single A umlaut.
    const std::size_t n = std::max(a.size(), b.size());
    a.resize(n, ' ');
    b.resize(n, ' ');
    EXPECT_LT(CompareCollated(reinterpret_cast<const std::uint8_t*>(a.data()), reinterpret_cast<const std::uint8_t*>(b.data()), n), 0)
        << i;
  }
  // a permutation: every byte has a rank of its own
  std::vector<int> seen(256, 0);
  // Counts how often each rank is given out. If two bytes shared a rank, different keys would
  // compare as equal.
  for (int b = 0; b < 256; ++b) ++seen[CollationWeights()[static_cast<std::size_t>(b)]];
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
}

// --- NTX ----------------------------------------------------------------------

void Put16(std::string& s, std::size_t o, unsigned v) {
  // Low byte first. Both helpers overwrite in place, so the string must already reach past the
  // written bytes.
  s[o] = static_cast<char>(v & 0xFF);
  s[o + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::size_t o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[o + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Writes a two-level NTX file of the sorted keys as the DOS programs lay it out.
void WriteNtx(const std::string& path, const std::vector<std::pair<std::string, std::uint32_t>>& keys, int kl,
              const std::string& expr) {
  // An item costs 2 bytes of offset, 8 of page and record number, and the key; one slot is held
  // back for the closing item without a key. For kl = 17: 1020 / 27 = 37, so 36 keys fit.
  const int maxItems = (1024 - 4) / (kl + 10) - 1;
  // The header takes the first 1024 bytes and is filled in last, when the root's place is known.
  // No page can therefore lie at 0, which leaves 0 free to mean "no child".
  std::string file(1024, '\0');
  auto newPage = [&] {
    file.append(1024, '\0');
    return static_cast<std::uint32_t>(file.size() - 1024);
  };
  // Skips the key count and the offset table. For kl = 17 item 0 lies at page + 2 + 37 * 2 = page
  // + 76 and item 1 lies 25 bytes further on.
  auto item = [&](std::uint32_t page, int i) { return page + 2 + static_cast<std::uint32_t>((maxItems + 1) * 2 + i * (kl + 8)); };
  auto setItem = [&](std::uint32_t page, int i, std::uint32_t child, std::uint32_t rec, const std::string& key) {
    // The offset table holds positions relative to the page, while child pointers are offsets into
    // the file. The key must be exactly kl bytes long, as a longer one would run into the next
    // item.
    Put16(file, page + 2 + static_cast<std::size_t>(i) * 2, item(page, i) - page);
    Put32(file, item(page, i), child);
    Put32(file, item(page, i) + 4, rec);
    std::copy(key.begin(), key.end(), file.begin() + item(page, i) + 8);
  };
  // leaves of `per` keys, one separator between two leaves
  const int per = maxItems / 2;
  std::vector<std::uint32_t> leaves;
  std::vector<std::pair<std::string, std::uint32_t>> seps;
  std::size_t i = 0;
  while (i < keys.size()) {
    const std::uint32_t leaf = newPage();
    int n = 0;
    // A single key left over goes into this leaf even when it is full to `per`. As a separator it
    // would have no leaf to its right. With per = 18, 19 keys make one leaf of 19.
    while ((n < per && i < keys.size()) || i + 1 == keys.size()) {
      setItem(leaf, n, 0, keys[i].second, keys[i].first);
      ++n;
      ++i;
    }
    setItem(leaf, n, 0, 0, std::string(static_cast<std::size_t>(kl), ' '));
    Put16(file, leaf, static_cast<unsigned>(n));
    leaves.push_back(leaf);
    if (i < keys.size()) {
      // The separator is a real entry kept only in the root, so a cursor has to stop there between
      // two leaves.
      seps.push_back(keys[i]);
      ++i;
    }
  }
  const std::uint32_t root = newPage();
  for (std::size_t s = 0; s < seps.size(); ++s) setItem(root, static_cast<int>(s), leaves[s], seps[s].second, seps[s].first);
  // The closing item has no key of its own and leads to the last leaf. With a single leaf the root
  // holds nothing but this item and a key count of 0.
  setItem(root, static_cast<int>(seps.size()), leaves.back(), 0, std::string(static_cast<std::size_t>(kl), ' '));
  Put16(file, root, static_cast<unsigned>(seps.size()));
  Put16(file, 0, 6);
  Put16(file, 2, 1);
  Put32(file, 4, root);
  Put16(file, 12, static_cast<unsigned>(kl + 8));
  Put16(file, 14, static_cast<unsigned>(kl));
  Put16(file, 18, static_cast<unsigned>(maxItems));
  Put16(file, 20, static_cast<unsigned>(maxItems / 2));
  // The zero bytes already in the header end the expression.
  std::copy(expr.begin(), expr.end(), file.begin() + 22);
  std::ofstream(path, std::ios::binary) << file;
}

TEST(Ntx, ReadsAndSeeksTheSupplierCatalogueIndex) {
  ixtest::TempDir tmp;
  std::vector<std::pair<std::string, std::uint32_t>> keys;
  for (std::uint32_t r = 1; r <= 500; ++r) {
    char buf[32];
    // 37 and 500 have no common factor, so the 500 numbers are all different and the record order
    // is unlike the key order.
    std::snprintf(buf, sizeof buf, "MC%05u          ", (r * 37) % 500);
    keys.push_back({std::string(buf, 17), r});
  }
  keys.push_back({"MC00007\x84" "BER      ", 501});  // OEM bytes, compared as bytes
  // The 501 keys make groups of 18 leaf keys and one separator: 26 full groups and a last leaf of
  // 7.
  std::sort(keys.begin(), keys.end());
  WriteNtx(tmp / "ARTIKEL.ntx", keys, 17, "MATCHCODE");
  auto ntx = NtxIndex::Open(tmp / "ARTIKEL.ntx");
  EXPECT_EQ(ntx->keyExpr(), "MATCHCODE");
  EXPECT_EQ(ntx->keyLength(), 17);
  EXPECT_FALSE(ntx->unique());
  auto cur = ntx->NewCursor();
  std::vector<std::pair<std::string, std::uint32_t>> got;
  for (bool ok = cur->First(); ok; ok = cur->Next()) got.push_back({std::string(cur->Key()), cur->RecNo()});
  EXPECT_EQ(got, keys);
  std::vector<std::pair<std::string, std::uint32_t>> back;
  for (bool ok = cur->Last(); ok; ok = cur->Prev()) back.push_back({std::string(cur->Key()), cur->RecNo()});
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, keys);
  // Steps of 13 also hit separators: index 208 = 10 * 19 + 18 is an entry of the root.
  for (std::size_t i = 0; i < keys.size(); i += 13) {
    ASSERT_EQ(cur->Seek(keys[i].first), SeekResult::Found);
    EXPECT_EQ(cur->Key(), keys[i].first);
    ASSERT_TRUE(cur->GoTo(keys[i].first, keys[i].second));
    EXPECT_EQ(cur->RecNo(), keys[i].second);
  }
  EXPECT_EQ(cur->Seek("MC00007"), SeekResult::Found);  // prefix
  // Of the two keys with this prefix the first one is found: the blank after the digits sorts
  // before 0x84.
  EXPECT_EQ(cur->RecNo(), keys[7].second);
  EXPECT_EQ(cur->Seek("MC00007\x84"), SeekResult::Found);
  EXPECT_EQ(cur->RecNo(), 501u);
  // No key starts this way, so the cursor stops on the next higher one.
  EXPECT_EQ(cur->Seek("MC00007\x90"), SeekResult::After);
  EXPECT_EQ(cur->Key().substr(0, 7), "MC00008");
  EXPECT_EQ(cur->Seek("ZZ"), SeekResult::End);
  EXPECT_TRUE(cur->Eof());
  // Stepping back from the end lands on the last key.
  EXPECT_TRUE(cur->Prev());
  EXPECT_EQ(cur->Key(), keys.back().first);
}

TEST(Ntx, DamagedFilesAreReportedNotRead) {
  ixtest::TempDir tmp;
  // As long as a header, but with contents that make no valid one.
  std::ofstream(tmp / "BAD.ntx", std::ios::binary) << std::string(1024, 'x');
  try {
    NtxIndex::Open(tmp / "BAD.ntx");
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrCorrupt);
  }
  try {
    NtxIndex::Open(tmp / "MISSING.ntx");
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrOpen);
  }
}

// An NTX opened beside an old table: a FIFO in its place is refused instead
// of blocking the opener (checked in a child with an alarm, so that a
// regression fails instead of hanging), and so is a link.
TEST(Ntx, FifosAndLinksInPlaceOfTheIndexAreRefused) {
  ixtest::TempDir tmp;
  // The link's target is itself a valid index; opening it directly at the end shows that the
  // refusal is due to the link, not to the contents.
  WriteNtx(tmp / "REAL.ntx", {{"A", 1}}, 1, "K");
  ASSERT_EQ(mkfifo((tmp / "FIFO.ntx").c_str(), 0600), 0);
  ASSERT_EQ(symlink((tmp / "REAL.ntx").c_str(), (tmp / "LINK.ntx").c_str()), 0);
  for (const char* name : {"FIFO.ntx", "LINK.ntx"}) {
    SCOPED_TRACE(name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Opening a FIFO for reading can wait for a writer without end; SIGALRM then kills the
      // child, which the parent sees as a signal.
      alarm(5);
      try {
        NtxIndex::Open(tmp / name);
      } catch (const EngineError& e) {
        // Exit code 0 means refused with the expected error, 2 another engine error, 1 that the
        // open succeeded. _exit runs no destructors or exit handlers, so the child does not go
        // through the parent's cleanup.
        _exit(e.code() == kErrOpen ? 0 : 2);
      }
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "hung: signal " + std::to_string(WTERMSIG(status)) : "opened");
  }
  EXPECT_EQ(NtxIndex::Open(tmp / "REAL.ntx")->keyExpr(), "K");
}

}  // namespace

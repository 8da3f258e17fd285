// Changes of NSX tags against a model: inserts and deletes through many page
// splits and merges, cursors that survive changes, unique tags, bulk builds.
#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "IndexTestUtil.h"
#include "platform/xbase/base/Error.h"
#include "platform/xbase/index/Nsx.h"

namespace {

using namespace xb;

// The model orders entries as the collation does: keys mapped to their ranks.
using Model = std::set<std::pair<std::string, std::uint32_t>>;

// Replaces each byte by its collation weight. std::string compares bytes as unsigned, so a plain
// std::set of the results orders keys as the tag does. The cast to unsigned char matters because
// \xC4 would be a negative index wherever char is signed.
std::string Sorted(const std::string& k) {
  std::string s = k;
  for (auto& c : s) c = static_cast<char>(CollationWeights()[static_cast<unsigned char>(c)]);
  return s;
}

// Builds an ascending tag definition without a condition; callers that need a descending tag set
// the flag afterwards. The tests hand over finished keys themselves, so the expression only has to
// be present and not empty.
TagSpec CharTag(const std::string& name, int len, bool unique = false) {
  TagSpec s;
  s.name = name;
  s.keyExpr = "UPPER(" + name + ")";
  s.keyType = KeyType::Char;
  s.keyLength = len;
  s.unique = unique;
  return s;
}

// Returns a key of exactly len bytes whose first two bytes depend only on one draw below distinct.
// With pre = 27 they are 'B' (27 % 26 = 1) and a blank (27 % 10 = 7). The pair repeats after 130
// values of pre, so a larger distinct adds no new prefixes. Every call advances rng, so the order
// of calls is part of the reproducible sequence.
std::string RandomKey(std::mt19937& rng, int len, int distinct) {
  // few distinct prefixes (duplicates, compression) and umlauts (collation)
  static const char alphabet[] = "AB\xC4OU\xDC\xD6 0Z";
  std::string k;
  const int pre = static_cast<int>(rng() % static_cast<unsigned>(distinct));
  k += static_cast<char>('A' + pre % 26);
  k += alphabet[pre % 10];
  while (static_cast<int>(k.size()) < len) {
    // One step in four adds a run of up to five blanks, which gives trailing and inner blanks for
    // the compression. The minimum keeps the run within len: with 3 bytes left it adds 3.
    if (rng() % 4 == 0) {
      k.append(static_cast<std::size_t>(std::min<int>(len - static_cast<int>(k.size()), 5)), ' ');
    } else {
      k += alphabet[rng() % 10];
    }
  }
  // Only matters for len 1: the two prefix bytes are already there before the loop, and the second
  // has to go.
  return k.substr(0, static_cast<std::size_t>(len));
}

// Walks the tag and the model in step and compares weights and record numbers, then the stored
// count and the structure. A failing ASSERT leaves only this function, so a caller inside a loop
// has to ask HasFatalFailure() before it goes on.
void ExpectSame(NsxIndex& ix, int tag, const Model& model) {
  auto cur = ix.NewCursor(tag);
  auto it = model.begin();
  std::size_t n = 0;
  for (bool ok = cur->First(); ok; ok = cur->Next(), ++it, ++n) {
    ASSERT_NE(it, model.end()) << "more entries than the model";
    ASSERT_EQ(Sorted(std::string(cur->Key())), it->first) << "entry " << n;
    ASSERT_EQ(cur->RecNo(), it->second) << "entry " << n;
  }
  // The loop also ends when the cursor stops too early; the model iterator then still points at an
  // entry and shows it.
  ASSERT_EQ(it, model.end()) << "fewer entries than the model: " << n;
  EXPECT_EQ(ix.KeyCount(tag), model.size());
  EXPECT_EQ(ix.Verify(tag), "");
}

// One parameter set: the key length, the number of prefix draws handed to RandomKey, and the
// number of operations, of which the first half mostly inserts and the second half mostly removes.
struct Shape {
  int keyLength;
  int distinct;
  int ops;
};

class RandomChanges : public ::testing::TestWithParam<Shape> {};

TEST_P(RandomChanges, KeepOrderThroughSplitsAndMerges) {
  const Shape shape = GetParam();
  ixtest::TempDir tmp;
  const std::string path = tmp / "R.NSX";
  auto ix = NsxIndex::Create(path, NsxIndex::Mode::Shared);
  // An empty buffer makes an empty tag, so the whole tree comes from single inserts and not from a
  // bulk build.
  KeyBuffer none(shape.keyLength);
  ix->CreateTag(CharTag("T", shape.keyLength), none);
  // The seed depends only on the shape, so a failing run repeats with the same keys and the same
  // operation number.
  std::mt19937 rng(static_cast<unsigned>(shape.keyLength * 7919 + shape.ops));
  Model model;
  // The model holds only weights, while Remove takes the raw key, so the raw keys are kept beside
  // it. Both lists must change together, and only when Insert reports a new entry.
  std::vector<std::pair<std::string, std::uint32_t>> live;  // raw keys of the model
  auto check = [&] { ExpectSame(*ix, 0, model); };
  for (int op = 0; op < shape.ops; ++op) {
    // With 20000 operations the first half adds about 7000 entries and removes about 3000, which
    // leaves some 4000. The second half inserts about 2500 times and removes the rest of the time,
    // so the tag shrinks to almost nothing and pages have to merge.
    const bool grow = op < shape.ops / 2;
    if (rng() % 100 < (grow ? 70u : 25u)) {
      const std::string k = RandomKey(rng, shape.keyLength, shape.distinct);
      const std::uint32_t rec = 1 + rng() % 100000;
      // Adding the same key with the same record number again must return false and change
      // nothing. The model decides by weights, so two raw keys with equal weights count as the
      // same key here too.
      const bool added = ix->Insert(0, k, rec);
      const bool modelAdded = model.insert({Sorted(k), rec}).second;
      ASSERT_EQ(added, modelAdded);
      if (added) live.push_back({k, rec});
    } else if (!live.empty()) {
      const std::size_t i = rng() % live.size();
      ASSERT_TRUE(ix->Remove(0, live[i].first, live[i].second)) << "op " << op;
      model.erase({Sorted(live[i].first), live[i].second});
      // Overwriting with the last element and popping it removes the entry without shifting the
      // others; the order of live has no meaning.
      live[i] = live.back();
      live.pop_back();
      // Record numbers are drawn from 1 to 100000, so 100001 is never in the tag. Removing it must
      // report false whether or not the key itself exists.
      ASSERT_FALSE(ix->Remove(0, RandomKey(rng, shape.keyLength, shape.distinct), 100001));
    }
    if (op % 997 == 0) {
      check();
      if (HasFatalFailure()) return;
    }
    // The old object has to be gone before the file is opened again, so that the new one starts
    // from what was written. This happens at operations 0, 4001, 8002 and so on, and the next
    // check then reads the reopened index.
    if (op % 4001 == 0) {  // the file holds what the cache held
      ix.reset();
      ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
    }
  }
  check();
  // seeks against the model
  auto cur = ix->NewCursor(0);
  for (int i = 0; i < 300; ++i) {
    // Seeks with a prefix of one to four bytes, or of one byte when the keys have no more.
    const std::string k = RandomKey(rng, shape.keyLength, shape.distinct).substr(0, 1 + rng() % 4);
    const std::string sk = Sorted(k);
    // A prefix sorts before every longer key that starts with it, and 0 is below every record
    // number used. lower_bound therefore gives the first entry at or after the prefix, which is
    // where the cursor must land.
    auto it = model.lower_bound({sk, 0});
    const SeekResult r = cur->Seek(k);
    // At End there is no entry under the cursor, so key and record number are not compared.
    if (it == model.end()) {
      EXPECT_EQ(r, SeekResult::End);
      continue;
    }
    // Found means that the entry reached begins with the prefix, After that it is only the next
    // larger one. Seeking "AB" is Found on "ABZ", but After on "B0" if no key starts with "AB".
    EXPECT_EQ(r, it->first.compare(0, sk.size(), sk) == 0 ? SeekResult::Found : SeekResult::After);
    EXPECT_EQ(Sorted(std::string(cur->Key())), it->first);
    EXPECT_EQ(cur->RecNo(), it->second);
  }
  // empty it completely: the tree shrinks back to one leaf
  for (const auto& [k, rec] : live) ASSERT_TRUE(ix->Remove(0, k, rec));
  model.clear();
  check();
  // The cursor was made before the tag was emptied. First has to notice that nothing is left,
  // return false and stand at Eof.
  EXPECT_FALSE(cur->First());
  EXPECT_TRUE(cur->Eof());
  // and it grows again from there
  ASSERT_TRUE(ix->Insert(0, std::string(static_cast<std::size_t>(shape.keyLength), 'M'), 5));
  model.insert({Sorted(std::string(static_cast<std::size_t>(shape.keyLength), 'M')), 5});
  check();
}

INSTANTIATE_TEST_SUITE_P(Shapes, RandomChanges,
                         ::testing::Values(Shape{1, 3, 6000},     // one-byte keys: all duplicates
                                           Shape{8, 40, 20000},   // many keys per page
                                           Shape{24, 500, 16000}, // deep trees (36 keys per branch)
                                           Shape{120, 50, 5000},  // few keys per page
                                           Shape{250, 30, 3000})); // the longest keys

TEST(NsxUpdate, ChangesOfABulkBuiltTreeKeepItReadable) {
  // The bulk build compresses each leaf's first key against the separator
  // above it; deleting separators must not break those leaves.
  ixtest::TempDir tmp;
  auto ix = NsxIndex::Create(tmp / "B.NSX", NsxIndex::Mode::Exclusive);
  std::mt19937 rng(7);
  Model model;
  std::vector<std::pair<std::string, std::uint32_t>> live;
  KeyBuffer keys(12);
  // 6007 is prime and does not divide 7919, so the 6000 numbers all differ and arrive out of
  // order. Record 1 gives 7919 % 6007 = 1912 and the key "KEY01912" with four blanks, 12 bytes in
  // all.
  for (std::uint32_t r = 1; r <= 6000; ++r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "KEY%05u    ", (r * 7919) % 6007);
    const std::string k(buf, 12);
    keys.Add(k, r);
    model.insert({Sorted(k), r});
    live.push_back({k, r});
  }
  ix->CreateTag(CharTag("B", 12), keys);
  // CreateTag uses the keys up: the buffer is empty afterwards and would have to be filled again
  // for another tag.
  EXPECT_EQ(keys.size(), 0u);
  ExpectSame(*ix, 0, model);
  // Removal in random order takes entries out of branches and leaves alike, so separators go while
  // the leaves packed against them are still in use.
  std::shuffle(live.begin(), live.end(), rng);
  for (std::size_t i = 0; i < live.size(); ++i) {
    ASSERT_TRUE(ix->Remove(0, live[i].first, live[i].second));
    model.erase({Sorted(live[i].first), live[i].second});
    // Runs for i = 0, 3, 6 up to 2997. For i = 3 the new key is "KEY00003D" with three blanks. Its
    // record number starts at 10000, clear of the old ones up to 6000. These 1000 keys are not put
    // into live, so they are what the tag still holds at the end.
    if (i % 3 == 0 && i < live.size() / 2) {  // and new keys between the old ones
      char buf[16];
      std::snprintf(buf, sizeof buf, "KEY%05zu%c   ", i % 6007, static_cast<char>('A' + i % 26));
      const std::string k(buf, 12);
      ASSERT_TRUE(ix->Insert(0, k, static_cast<std::uint32_t>(10000 + i)));
      model.insert({Sorted(k), static_cast<std::uint32_t>(10000 + i)});
    }
    if (i % 500 == 0) {
      ExpectSame(*ix, 0, model);
      if (HasFatalFailure()) return;
    }
  }
  ExpectSame(*ix, 0, model);
}

// Keys that agree in long stretches (in front, in the middle) and differ
// only past their first eight varying bytes, with duplicates: a bulk build
// orders them as the collation does, ties by record number.
TEST(NsxUpdate, BulkBuildOrdersKeysThatDifferLate) {
  // One pattern of keys: the name shown in a failure, and a function that turns a number from 0 to
  // 4999 into a key, not yet brought to the tag's length.
  struct Shape {
    const char* name;
    std::function<std::string(std::uint32_t)> key;
  };
  const Shape shapes[] = {
      {"front", [](std::uint32_t i) { return "KUPFERROHR    " + std::to_string(1000000 + i % 977) + "  mm"; }},
      {"middle", [](std::uint32_t i) {
         char b[32];
         // i = 8 gives 'C', '0', "000", "00006" (56 % 50), \xC4X and "008". The differences are
         // spread over the front, the middle and the end, with equal stretches between them.
         std::snprintf(b, sizeof b, "%c%c000%05u%s%03u", 'A' + static_cast<char>(i % 3), '0' + static_cast<char>(i % 2),
                       (i * 7) % 50, "\xC4X", i % 13);
         return std::string(b);
       }},
      {"late", [](std::uint32_t i) {
         // i = 9 gives \xD6, nine times 'b', '2', "END" and then '4'. The remainders by 2, 7 and 5
         // repeat after 70 numbers, so 5000 records share 70 keys and the order among duplicates
         // is tested as well.
         std::string k = "\xD6" + std::string(9, static_cast<char>('a' + i % 2)) + std::to_string(i % 7) + "END";
         return k + std::to_string(i % 5);
       }},
      {"same", [](std::uint32_t) { return std::string("ALLE GLEICH"); }},
  };
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(sh.name);
    ixtest::TempDir tmp;
    auto ix = NsxIndex::Create(tmp / "L.NSX", NsxIndex::Mode::Exclusive);
    const int len = 22;
    KeyBuffer kb(len);
    Model model;
    for (std::uint32_t r = 1; r <= 5000; ++r) {
      // The product wraps around as unsigned arithmetic does, and the remainder scatters the keys
      // so that they do not arrive in order. Record 1 gives number 761.
      std::string k = sh.key((r * 2654435761u) % 5000);
      // Add takes only keys of the full length. The "front" keys have 25 bytes and are cut to 22,
      // which drops only the "mm" and a blank; the shorter patterns are filled with blanks.
      k.resize(static_cast<std::size_t>(len), ' ');
      kb.Add(k, r);
      model.insert({Sorted(k), r});
    }
    ix->CreateTag(CharTag("L", len), kb);
    ExpectSame(*ix, 0, model);
  }
}

TEST(NsxUpdate, CursorPositionSurvivesChanges) {
  ixtest::TempDir tmp;
  auto ix = NsxIndex::Create(tmp / "C.NSX", NsxIndex::Mode::Shared);
  KeyBuffer keys(4);
  // Even keys only, "0002" to "4000", each with half its number as record number. The odd numbers
  // stay free for the inserts that follow.
  for (std::uint32_t r = 1; r <= 2000; ++r) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04u", r * 2);
    keys.Add(buf, r);
  }
  ix->CreateTag(CharTag("C", 4), keys);
  auto cur = ix->NewCursor(0);
  ASSERT_EQ(cur->Seek("1000"), SeekResult::Found);
  ASSERT_EQ(cur->RecNo(), 500u);
  // other changes around it: many, so that pages split
  for (std::uint32_t r = 1; r <= 1500; ++r) {
    char buf[8];
    // Fills in the odd keys from "0003" to "3001" with records 5001 to 6500, on both sides of the
    // cursor. Key "1001" comes from r = 500 and so has record 5500, which is checked further down.
    std::snprintf(buf, sizeof buf, "%04u", r * 2 + 1);
    ASSERT_TRUE(ix->Insert(0, buf, 5000 + r));
  }
  // The cursor was not moved, so it must still name its entry although the entry may now lie on
  // another page or in another slot.
  EXPECT_EQ(cur->Key(), "1000");
  ASSERT_TRUE(cur->Next());
  EXPECT_EQ(cur->Key(), "1001");
  ASSERT_TRUE(cur->Prev());
  EXPECT_EQ(cur->Key(), "1000");
  // its own entry goes: Next lands on the follower, Prev on the one before
  ASSERT_TRUE(ix->Remove(0, "1000", 500));
  ASSERT_TRUE(cur->Next());
  EXPECT_EQ(cur->Key(), "1001");
  // GoTo asks for one exact entry, key and record number together; "1002" belongs to record 501.
  // It gives the cursor a new place before that entry too is removed.
  ASSERT_TRUE(cur->GoTo("1002", 501));
  ASSERT_TRUE(ix->Remove(0, "1002", 501));
  ASSERT_TRUE(cur->Prev());
  EXPECT_EQ(cur->Key(), "1001");
  // a second index object on the same file (as another user): the change
  // is seen by the first one's cursor
  auto other = NsxIndex::Open(tmp / "C.NSX", NsxIndex::Mode::Shared);
  // Record 1 sorts before record 5500 under the same key, so a Seek that sees the new entry must
  // stop on it first. A cursor still working from old page contents would show 5500.
  ASSERT_TRUE(other->Insert(0, "1001", 1));
  ASSERT_TRUE(cur->Seek("1001") == SeekResult::Found);
  EXPECT_EQ(cur->RecNo(), 1u);
  ASSERT_TRUE(cur->Next());
  EXPECT_EQ(cur->Key(), "1001");
  EXPECT_EQ(cur->RecNo(), 5500u);
  // ends
  EXPECT_FALSE(cur->Seek("9999") == SeekResult::Found);
  EXPECT_TRUE(cur->Eof());
  ASSERT_TRUE(cur->Prev());  // from Eof: the last entry
  EXPECT_EQ(cur->Key(), "4000");
  ASSERT_TRUE(cur->First());
  // A step in front of the first entry fails and leaves the cursor at Bof, a place of its own,
  // from which Next returns to the first entry and does not skip it.
  EXPECT_FALSE(cur->Prev());
  EXPECT_TRUE(cur->Bof());
  ASSERT_TRUE(cur->Next());  // from Bof: the first entry
  EXPECT_EQ(cur->Key(), "0002");
}

TEST(NsxUpdate, UniqueTagKeepsTheFirstRecordOfAKey) {
  ixtest::TempDir tmp;
  auto ix = NsxIndex::Create(tmp / "U.NSX", NsxIndex::Mode::Exclusive);
  // The keys are added out of order on purpose. For "B" record 9 comes in before record 4, yet 4
  // is kept: in a bulk build the lowest record number wins, not the one added first.
  KeyBuffer keys(3);
  keys.Add("B  ", 9);
  keys.Add("A  ", 7);
  keys.Add("B  ", 4);
  keys.Add("A  ", 8);
  keys.Add("C  ", 1);
  ix->CreateTag(CharTag("U", 3, true), keys);
  auto cur = ix->NewCursor(0);
  std::vector<std::pair<std::string, std::uint32_t>> got;
  for (bool ok = cur->First(); ok; ok = cur->Next()) got.push_back({std::string(cur->Key()), cur->RecNo()});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint32_t>>{{"A  ", 7}, {"B  ", 4}, {"C  ", 1}}));
  EXPECT_FALSE(ix->Insert(0, "A  ", 2));  // never an error
  // The refused record leaves no trace. That is why, once record 7 is removed, record 2 has to be
  // inserted anew to give key "A" an entry again.
  EXPECT_FALSE(ix->Contains(0, "A  ", 2));
  EXPECT_TRUE(ix->Insert(0, "D  ", 3));
  EXPECT_TRUE(ix->Remove(0, "A  ", 7));
  EXPECT_TRUE(ix->Insert(0, "A  ", 2));
  // What remains is A with record 2, B with 4, C with 1 and D with 3.
  EXPECT_EQ(ix->KeyCount(0), 4u);
  EXPECT_EQ(ix->Verify(0), "");
}

TEST(NsxUpdate, NumericDateAndDescendingTags) {
  ixtest::TempDir tmp;
  auto ix = NsxIndex::Create(tmp / "N.NSX", NsxIndex::Mode::Exclusive);
  const std::vector<double> values = {3.5, -1e6, 0.0, -0.25, 1e9, 12.0, -7.0, 0.001, 99.99, -99.99};
  // The fields are, in order, name, key expression, condition, key type, key length, unique and
  // descending. The two tags over the same values differ only in name and in the last flag.
  TagSpec num{"NUM", "BETRAG", "", KeyType::Numeric, 8, false, false};
  TagSpec desc{"DESC", "BETRAG", "", KeyType::Numeric, 8, false, true};
  TagSpec date{"DAT", "DATUM", ".not.deleted()", KeyType::Date, 8, false, false};
  for (TagSpec* s : {&num, &desc}) {
    KeyBuffer kb(8);
    for (std::size_t i = 0; i < values.size(); ++i) kb.Add(MakeKey(Value::Num(values[i]), KeyType::Numeric, 8), static_cast<std::uint32_t>(i + 1));
    ix->CreateTag(*s, kb);
  }
  KeyBuffer kd(8);
  kd.Add(MakeKey(Value::DateJ(2451545), KeyType::Date, 8), 1);
  kd.Add(MakeKey(Value::DateJ(0), KeyType::Date, 8), 2);  // empty date first
  kd.Add(MakeKey(Value::DateJ(2460000), KeyType::Date, 8), 3);
  ix->CreateTag(date, kd);
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  // Reads a tag from First to the end and turns each key back into a number. It works for the date
  // tag too, because a date key decodes to its day number.
  auto walk = [&](int t) {
    std::vector<double> v;
    auto c = ix->NewCursor(t);
    for (bool ok = c->First(); ok; ok = c->Next()) v.push_back(DecodeNumericKey(reinterpret_cast<const std::uint8_t*>(c->Key().data())));
    return v;
  };
  EXPECT_EQ(walk(0), sorted);
  // No value occurs twice, so the descending tag must give exactly the reverse of the sorted list.
  std::reverse(sorted.begin(), sorted.end());
  EXPECT_EQ(walk(1), sorted);
  EXPECT_EQ(walk(2), (std::vector<double>{0, 2451545, 2460000}));
  // a descending tag seeks in its own order
  auto c = ix->NewCursor(1);
  // 13 is not in the list. Walking downwards, the entry after it is the next smaller value, 12.0,
  // where an ascending tag would go on to 99.99.
  EXPECT_EQ(c->Seek(MakeSeekKey(Value::Num(13), KeyType::Numeric, 8)), SeekResult::After);
  EXPECT_EQ(DecodeNumericKey(reinterpret_cast<const std::uint8_t*>(c->Key().data())), 12.0);
  ASSERT_TRUE(ix->Insert(1, MakeKey(Value::Num(13), KeyType::Numeric, 8), 77));
  EXPECT_EQ(c->Seek(MakeSeekKey(Value::Num(13), KeyType::Numeric, 8)), SeekResult::Found);
  EXPECT_EQ(c->RecNo(), 77u);
  // the definitions come back from the file
  ix.reset();
  ix = NsxIndex::Open(tmp / "N.NSX", NsxIndex::Mode::ReadOnly);
  const TagSpec back = ix->Tag(1);
  EXPECT_EQ(back.name, "DESC");
  EXPECT_TRUE(back.descending);
  EXPECT_EQ(back.keyType, KeyType::Numeric);
  EXPECT_EQ(ix->Tag(2).keyType, KeyType::Date);
  EXPECT_EQ(ix->Tag(2).condition, ".not.deleted()");
  for (int t = 0; t < 3; ++t) EXPECT_EQ(ix->Verify(t), "");
  // The key has the right length and tag 0 exists, so only the read-only mode is left as the
  // reason for the refusal.
  EXPECT_THROW(ix->Insert(0, std::string(8, '\0'), 1), EngineError);  // read-only
}

TEST(NsxUpdate, SixtyTwoTagsInOneFile) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "DOKUMENT.NSX";
  {
    auto ix = NsxIndex::Create(path, NsxIndex::Mode::Exclusive);
    for (int i = 0; i < kMaxTags; ++i) {
      KeyBuffer kb(10);
      for (std::uint32_t r = 1; r <= 300; ++r) {
        char buf[16];
        // 37 and 301 have no common factor, so the 300 keys of a tag all differ. Tag 3 with record
        // 1 gets "0300000037": two digits for the tag and eight for the number.
        std::snprintf(buf, sizeof buf, "%02d%08u", i, (r * 37) % 301);
        kb.Add(std::string(buf, 10), r);
      }
      ix->CreateTag(CharTag("TAG" + std::to_string(i), 10), kb);
    }
    KeyBuffer kb(10);
    // The file is full at kMaxTags. The next definition must be refused as a bad argument, and the
    // tags already there are checked after reopening.
    try {
      ix->CreateTag(CharTag("ONEMORE", 10), kb);
      ADD_FAILURE() << "63rd tag accepted";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), kErrArgument);
    }
  }
  auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  ASSERT_EQ(ix->TagCount(), kMaxTags);
  for (int i = 0; i < kMaxTags; ++i) {
    // Names are found without regard to case, and tags are numbered in the order in which they
    // were created.
    EXPECT_EQ(ix->FindTag("tag" + std::to_string(i)), i);
    EXPECT_EQ(ix->KeyCount(i), 300u);
    EXPECT_EQ(ix->Verify(i), "");
  }
  // replace one in place, drop another: the rest stay intact
  KeyBuffer kb(10);
  kb.Add("REPLACED  ", 1);
  // Creating a tag under a name that exists replaces its contents and keeps its number, so the
  // numbers of the other tags stay valid.
  EXPECT_EQ(ix->CreateTag(CharTag("TAG5", 10), kb), 5);
  EXPECT_EQ(ix->KeyCount(5), 1u);
  ix->DropTag("TAG7");
  EXPECT_EQ(ix->TagCount(), kMaxTags - 1);
  EXPECT_EQ(ix->FindTag("TAG7"), -1);
  // Dropping a tag moves the later ones down by one: TAG8 goes from 8 to 7. Numbers held across a
  // DropTag are stale, and the lines below look the tag up by name again.
  EXPECT_EQ(ix->FindTag("TAG8"), 7);
  EXPECT_THROW(ix->DropTag("TAG7"), EngineError);
  for (int i = 0; i < ix->TagCount(); ++i) EXPECT_EQ(ix->Verify(i), "") << i;
  // freed pages are used again
  const auto size = std::filesystem::file_size(path);
  KeyBuffer kb2(10);
  for (std::uint32_t r = 1; r <= 300; ++r) kb2.Add("NEWTAG" + std::to_string(1000 + r), r);
  ix->CreateTag(CharTag("NEW", 10), kb2);
  // Adds 200 keys such as "ZZ10000001", ten bytes long, under records 1001 to 1200. Together with
  // the 300 from the build that makes the 500 counted after reopening.
  for (std::uint32_t r = 1; r <= 200; ++r) ix->Insert(ix->FindTag("TAG8"), "ZZ" + std::to_string(10000000 + r), 1000 + r);
  EXPECT_EQ(ix->Verify(ix->FindTag("TAG8")), "");
  ix.reset();
  ix = NsxIndex::Open(path, NsxIndex::Mode::ReadOnly);
  EXPECT_EQ(ix->TagCount(), kMaxTags);
  EXPECT_EQ(ix->KeyCount(ix->FindTag("NEW")), 300u);
  EXPECT_EQ(ix->KeyCount(ix->FindTag("TAG8")), 500u);
  EXPECT_GT(std::filesystem::file_size(path), size);
}

TEST(NsxUpdate, RebuildAllReportsProgressAndReplacesEverything) {
  ixtest::TempDir tmp;
  auto ix = NsxIndex::Create(tmp / "X.NSX", NsxIndex::Mode::Exclusive);
  KeyBuffer old(5);
  old.Add("OLD  ", 1);
  ix->CreateTag(CharTag("OLD", 5), old);
  std::vector<TagSpec> specs = {CharTag("A", 6), CharTag("B", 6, true)};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  // The first callback receives one buffer for each definition, in the same order, and fills them
  // all in one pass over the records. The tag OLD is not among the definitions and must be gone
  // afterwards.
  ix->RebuildAll(
      specs,
      [](const std::vector<KeyBuffer*>& kb) {
        ASSERT_EQ(kb.size(), 2u);
        // Adding 100000 and cutting the first digit leaves five digits with leading zeros: record
        // 778 gives 1 and the key "A00001". There are 777 different remainders, so the unique tag
        // B keeps 777 entries while A keeps all 5000.
        for (std::uint32_t r = 1; r <= 5000; ++r) {
          for (int tag = 0; tag < 2; ++tag)
            kb[static_cast<std::size_t>(tag)]->Add((tag ? "B" : "A") + std::to_string(100000 + r % 777).substr(1), r);
        }
      },
      [&](std::uint64_t done, std::uint64_t total) { reports.push_back({done, total}); });
  EXPECT_EQ(ix->TagNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ix->KeyCount(0), 5000u);
  EXPECT_EQ(ix->KeyCount(1), 777u);
  ASSERT_GE(reports.size(), 100u);
  // Progress may stand still between two reports but must not go back, and the last report has to
  // be complete.
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);
  EXPECT_EQ(reports.back().first, reports.back().second);
}

TEST(NsxUpdate, BadDefinitionsAndKeysAreRejected) {
  ixtest::TempDir tmp;
  auto ix = NsxIndex::Create(tmp / "E.NSX", NsxIndex::Mode::Exclusive);
  KeyBuffer kb(5);
  struct Case {
    TagSpec tagSpec;
  };
  // In turn: an empty name, a name of eleven characters, a name with a blank, a numeric key that
  // is not 8 bytes long, a logical key that is not 1 byte long, an empty key expression, and a
  // condition of 300 characters.
  std::vector<TagSpec> bad = {CharTag("", 5), CharTag("ELEVENCHARS", 5), CharTag("BAD NAME", 5),
                              TagSpec{"N", "X", "", KeyType::Numeric, 5, false, false},
                              TagSpec{"L", "X", "", KeyType::Logical, 2, false, false},
                              TagSpec{"E", "", "", KeyType::Char, 5, false, false},
                              TagSpec{"C", "X", std::string(300, 'x'), KeyType::Char, 5, false, false}};
  for (const auto& s : bad) {
    // The buffer has to be valid itself, since KeyBuffer refuses length 0; otherwise the exception
    // would come from here and not from CreateTag.
    KeyBuffer k(std::max(1, s.keyLength));
    EXPECT_THROW(ix->CreateTag(s, k), EngineError) << s.name;
  }
  ix->CreateTag(CharTag("OK", 5), kb);
  EXPECT_THROW(ix->Insert(0, "TOO LONG", 1), EngineError);
  // The refused definitions left no tags behind: "OK" is tag 0 and there is no tag 1.
  EXPECT_THROW(ix->Insert(1, "ABCDE", 1), EngineError);
  // Short keys are not filled up with blanks by the buffer; the caller must bring them to the full
  // length first.
  EXPECT_THROW(kb.Add("ABC", 1), EngineError);
  EXPECT_THROW(KeyBuffer(0), EngineError);
  // Keys have 1 to 250 bytes; both neighbours of that range are refused.
  EXPECT_THROW(KeyBuffer(251), EngineError);
  EXPECT_EQ(ix->Verify(0), "");
}

// A tag header whose key length does not fit its key type (numeric and date
// keys have 8 bytes, logical ones 1) is damage: reported when the file is
// opened, not as a refusal of every later change.
TEST(NsxUpdate, TypedTagWithAnotherKeyLengthIsDamage) {
  ixtest::TempDir tmp;
  // A key type, the length that fits it, and the wrong length written into the header afterwards.
  struct Case {
    KeyType type;
    int length;
    int damaged;
  };
  for (const Case& c : {Case{KeyType::Numeric, 8, 4}, Case{KeyType::Date, 8, 12}, Case{KeyType::Logical, 1, 2}}) {
    const std::string path = tmp / "T.NSX";
    {
      auto ix = NsxIndex::Create(path, NsxIndex::Mode::Exclusive);
      KeyBuffer kb(c.length);
      kb.Add(std::string(static_cast<std::size_t>(c.length), 'T'), 1);
      ix->CreateTag(TagSpec{"T", "X", "", c.type, c.length, false, false}, kb);
    }
    std::string bytes = ixtest::ReadBytes(path);
    // Reads four bytes at offset o, lowest byte first, by starting at the highest one: 00 08 00 00
    // gives 0x800. The cast keeps bytes from 0x80 up from being extended as negative numbers.
    const auto u32 = [&](std::size_t o) {
      std::uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[o + static_cast<std::size_t>(i)]);
      return v;
    };
    // The tag entries in the root page start at byte 14, and bytes 12 to 15 of an entry give the
    // file offset of the tag's header.
    const std::size_t header = u32(14 + 12);
    // The key length is held in two bytes, low byte first; all three wrong values fit in the low
    // one, so the high one is cleared.
    bytes[header + 8] = static_cast<char>(c.damaged);
    bytes[header + 9] = 0;
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Stays 0 if Open does not throw, so a file that is accepted fails the comparison below.
    int code = 0;
    try {
      NsxIndex::Open(path, NsxIndex::Mode::Shared);
    } catch (const EngineError& e) {
      code = e.code();
    }
    EXPECT_EQ(code, kErrCorrupt) << c.damaged;
  }
}

}  // namespace

namespace {

// Other engines may leave leaves without keys inside a tree; they are
// stepped over, and changes around them keep the tree sound.
TEST(NsxUpdate, EmptyLeavesInsideATreeAreSteppedOver) {
  const std::string peer = ixtest::PeerDir();
  if (peer.empty()) GTEST_SKIP() << "fixtures of the other engine not present";
  std::string file = ixtest::ReadBytes(peer + "/german/GEWERK.NSX");
  // GEWERK: root branch at 0x1000 with one separator, leaves at 0x800 and 0xC00
  ASSERT_EQ(file[0x1000], 1);
  // Sets the leaf's entry count to 0 and its used size to 6, both two bytes with the low byte
  // first, so the first leaf has nothing behind its page header.
  file[0x802] = 0;
  file[0x803] = 0;
  file[0x804] = 6;
  file[0x805] = 0;
  ixtest::TempDir tmp;
  const std::string path = tmp / "GEWERK.NSX";
  std::ofstream(path, std::ios::binary) << file;
  auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  auto cur = ix->NewCursor(0);
  ASSERT_TRUE(cur->First());
  // With the first leaf empty, the smallest entry is the separator in the root. Branch entries are
  // real entries of the tag, not just signposts.
  EXPECT_EQ(cur->Key(), "205");
  EXPECT_FALSE(cur->Prev());
  EXPECT_TRUE(cur->Bof());
  // The search for "001" leads down into the empty leaf, so the cursor has to climb out of it
  // again to reach "205".
  EXPECT_EQ(cur->Seek("001"), SeekResult::After);
  EXPECT_EQ(cur->Key(), "205");
  std::vector<std::string> back;
  for (bool ok = cur->Last(); ok; ok = cur->Prev()) back.push_back(std::string(cur->Key()));
  EXPECT_EQ(back.back(), "205");
  const std::size_t n = back.size();
  EXPECT_EQ(ix->KeyCount(0), n);
  // take the separator out: its follower takes its place
  ASSERT_TRUE(ix->Remove(0, "205", 206));
  EXPECT_EQ(ix->KeyCount(0), n - 1);
  EXPECT_EQ(ix->Verify(0), "");
  ASSERT_TRUE(cur->First());
  EXPECT_EQ(cur->Key(), "206");
  // and fill the empty leaf again
  for (int i = 1; i <= 150; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", i);
    ASSERT_TRUE(ix->Insert(0, buf, static_cast<std::uint32_t>(1000 + i)));
  }
  EXPECT_EQ(ix->Verify(0), "");
  EXPECT_EQ(ix->KeyCount(0), n - 1 + 150);
  ASSERT_TRUE(cur->First());
  EXPECT_EQ(cur->Key(), "001");
}

}  // namespace

namespace {

// A cursor stepping while the tag changes under it (by itself and by a
// second index object on the file) always moves to the neighbour of the
// entry it stood on, in the tag as it is now.
TEST(NsxUpdate, CursorStepsFollowTheChangingTag) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "W.NSX";
  auto ix = NsxIndex::Create(path, NsxIndex::Mode::Shared);
  std::mt19937 rng(99);
  Model model;
  KeyBuffer kb(6);
  for (std::uint32_t r = 1; r <= 3000; ++r) {
    const std::string k = RandomKey(rng, 6, 200);
    if (model.insert({Sorted(k), r}).second) kb.Add(k, r);
  }
  ix->CreateTag(CharTag("W", 6), kb);
  auto other = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  // Turns weights back into a raw key by taking the lowest byte with each weight. Where several
  // bytes share a weight the result may differ from the key once inserted, so Remove has to match
  // by collation and not by raw bytes.
  auto unsort = [](const std::string& s) {
    std::string r = s;
    for (auto& c : r) {
      for (int b = 0; b < 256; ++b) {
        if (CollationWeights()[static_cast<std::size_t>(b)] == static_cast<unsigned char>(c)) {
          c = static_cast<char>(b);
          break;
        }
      }
    }
    return r;
  };
  auto cur = ix->NewCursor(0);
  ASSERT_TRUE(cur->First());
  // The entry the cursor stood on last. It is kept as a value and not as an iterator, because the
  // entry itself may be erased from the model before the next step.
  std::pair<std::string, std::uint32_t> at = *model.begin();
  std::uint32_t nextRec = 5000;
  for (int step = 0; step < 4000; ++step) {
    // a change somewhere, sometimes the current entry itself
    NsxIndex& who = (step % 3 == 0) ? *other : *ix;
    // 0 to 3 insert, 4 to 6 remove the entry at or after a random key, 7 removes the entry under
    // the cursor, and 8 and 9 leave the tag alone.
    const int what = static_cast<int>(rng() % 10);
    if (what < 4) {
      const std::string k = RandomKey(rng, 6, 200);
      // The counter starts above the 3000 records of the build and only goes up, so each insert is
      // a new entry and must return true.
      ASSERT_TRUE(who.Insert(0, k, ++nextRec));
      model.insert({Sorted(k), nextRec});
    } else if (what < 7 && !model.empty()) {
      auto it = model.lower_bound({Sorted(RandomKey(rng, 6, 200)), 0});
      // A random key behind the last entry has no follower, so the first entry is taken instead.
      if (it == model.end()) it = model.begin();
      ASSERT_TRUE(who.Remove(0, unsort(it->first), it->second));
      model.erase(it);
    } else if (what == 7 && model.count(at)) {
      ASSERT_TRUE(who.Remove(0, unsort(at.first), at.second));
      model.erase(at);
    }
    const bool forward = rng() % 3 != 0;
    const bool moved = forward ? cur->Next() : cur->Prev();
    // Both searches work whether or not the old entry still exists. upper_bound gives its follower
    // directly; lower_bound gives the first entry not before it, and the one in front of that is
    // its predecessor.
    auto it = forward ? model.upper_bound(at) : model.lower_bound(at);
    if (forward) {
      if (it == model.end()) {
        ASSERT_FALSE(moved);
        ASSERT_TRUE(cur->Eof());
        ASSERT_TRUE(cur->Prev());  // back to the last one
        it = std::prev(model.end());
      } else {
        ASSERT_TRUE(moved) << step;
      }
    } else {
      // Nothing lies in front of the old position, so the cursor goes to Bof. Next then leads to
      // the first entry, which is where the iterator already points.
      if (it == model.begin()) {
        ASSERT_FALSE(moved);
        ASSERT_TRUE(cur->Bof());
        ASSERT_TRUE(cur->Next());  // the first one
      } else {
        ASSERT_TRUE(moved) << step;
        it = std::prev(it);
      }
    }
    ASSERT_EQ(Sorted(std::string(cur->Key())), it->first) << step;
    ASSERT_EQ(cur->RecNo(), it->second) << step;
    at = *it;
  }
  EXPECT_EQ(ix->Verify(0), "");
  EXPECT_EQ(ix->KeyCount(0), model.size());
}

}  // namespace

namespace {

// Keys beyond the buffer's memory go to a temporary file in sorted runs; the
// merged build is the same file as the one built in memory.
// The temporary file of a large build is not inherited by programs the
// process starts meanwhile.
TEST(NsxUpdate, TemporaryRunFileIsClosedOnExec) {
  // Collects the open descriptors of this process that a started program would inherit, that is,
  // those without FD_CLOEXEC. A negative result from fcntl means the number is no longer open, and
  // it is left out.
  const auto inheritable = [] {
    std::set<int> fds;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::stoi(e.path().filename().string());
      const int flags = fcntl(fd, F_GETFD);
      if (flags >= 0 && !(flags & FD_CLOEXEC)) fds.insert(fd);
    }
    return fds;
  };
  const std::set<int> before = inheritable();
  // The second argument limits the key bytes held in memory. 100 keys of 10 bytes are far beyond
  // 64, so the buffer has to write to its temporary file.
  KeyBuffer kb(10, 64);
  for (std::uint32_t r = 1; r <= 100; ++r) kb.Add("KEY       ", r);  // spills
  EXPECT_EQ(inheritable(), before);
  // the sorted runs of the build, seen from inside the progress report
  ixtest::TempDir tmp;
  auto ix = NsxIndex::Create(tmp / "R.NSX", NsxIndex::Mode::Exclusive);
  bool checked = false;
  // The progress report is called while the build is running, so its temporary files are open at
  // that moment. One look is enough, and the flag proves afterwards that the report was called at
  // all.
  ix->CreateTag(CharTag("K", 10), kb, [&](std::uint64_t, std::uint64_t) {
    if (checked) return;
    checked = true;
    EXPECT_EQ(inheritable(), before);
  });
  EXPECT_TRUE(checked);
}

TEST(NsxUpdate, BuildThroughTemporaryRunsGivesTheSameFile) {
  ixtest::TempDir tmp;
  for (const bool unique : {false, true}) {
    for (const bool descending : {false, true}) {
      // The generator starts anew for each combination, so all four work on the same entries.
      std::mt19937 rng(5);
      std::vector<std::pair<std::string, std::uint32_t>> entries;
      for (std::uint32_t r = 1; r <= 20000; ++r) entries.push_back({RandomKey(rng, 30, 700), r});
      std::string files[2];
      for (int spill = 0; spill < 2; ++spill) {
        const std::string path = tmp / ("R" + std::to_string(spill) + ".NSX");
        auto ix = NsxIndex::Create(path, NsxIndex::Mode::Exclusive);
        KeyBuffer kb(30, spill ? 4096 : KeyBuffer::kChunkBytes);  // 120 runs, or none
        for (const auto& [k, r] : entries) kb.Add(k, r);
        TagSpec tagSpec = CharTag("R", 30, unique);
        tagSpec.descending = descending;
        std::uint64_t last = 0;
        ix->CreateTag(tagSpec, kb, [&](std::uint64_t done, std::uint64_t total) {
          EXPECT_GE(done, last);
          // The total counts the keys handed in, also for a unique tag that stores fewer of them.
          EXPECT_EQ(total, 20000u);
          last = done;
        });
        EXPECT_EQ(last, 20000u);
        EXPECT_EQ(ix->Verify(0), "");
        // The index is closed before its bytes are read, so the comparison sees the finished file.
        ix.reset();
        files[spill] = ixtest::ReadBytes(path);
      }
      EXPECT_EQ(files[0], files[1]) << unique << descending;
    }
  }
}

// Tags built together (sorted on several threads, through temporary runs
// or in memory) land in the file exactly where building them one after the
// other puts them: only the root header's change counter differs (one
// update instead of one per tag).
TEST(NsxUpdate, TagsBuiltTogetherGiveTheFileOfABuildOnOneThread) {
  ixtest::TempDir tmp;
  std::mt19937 rng(11);
  struct Shape {
    int len;
    bool unique;
    bool descending;
    std::size_t chunk;
  };
  const Shape shapes[] = {{30, false, false, 4096}, {12, true, false, KeyBuffer::kChunkBytes},
                          {20, true, true, 8192},   {6, false, true, KeyBuffer::kChunkBytes},
                          {40, false, false, KeyBuffer::kChunkBytes}};
  std::vector<TagSpec> specs;
  std::vector<std::vector<std::pair<std::string, std::uint32_t>>> entries;
  // Each tag leaves out other records: tag 0 skips every second one and gets 6000 keys, tag 4
  // skips every sixth and gets 10000. The tags thus differ in size as well as in shape.
  for (std::size_t i = 0; i < std::size(shapes); ++i) {
    TagSpec s = CharTag("T" + std::to_string(i), shapes[i].len, shapes[i].unique);
    s.descending = shapes[i].descending;
    specs.push_back(s);
    entries.emplace_back();
    for (std::uint32_t r = 1; r <= 12000; ++r)
      if (r % (i + 2) != 0) entries.back().push_back({RandomKey(rng, shapes[i].len, 900), r});
  }
  auto build = [&](const std::string& name, int threads, bool together) {
    const std::string path = tmp / name;
    // The setting is static and so applies to every index in the process; it goes back to 0 below
    // so that this number does not reach later tests.
    NsxIndex::SetBuildThreads(threads);
    auto ix = NsxIndex::Create(path, NsxIndex::Mode::Exclusive);
    // The buffers are held through pointers because their addresses are also stored in keys and
    // must stay valid while the vector grows.
    std::vector<std::unique_ptr<KeyBuffer>> kb;
    std::vector<KeyBuffer*> keys;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      kb.push_back(std::make_unique<KeyBuffer>(specs[i].keyLength, shapes[i].chunk));
      for (const auto& [k, r] : entries[i]) kb.back()->Add(k, r);
      keys.push_back(kb.back().get());
    }
    if (together) {
      EXPECT_EQ(ix->CreateTags(specs, keys), (std::vector<int>{0, 1, 2, 3, 4}));
    } else {
      for (std::size_t i = 0; i < specs.size(); ++i) ix->CreateTag(specs[i], *keys[i]);
    }
    for (KeyBuffer* k : keys) EXPECT_EQ(k->size(), 0u);
    for (int t = 0; t < ix->TagCount(); ++t) EXPECT_EQ(ix->Verify(t), "");
    ix.reset();
    NsxIndex::SetBuildThreads(0);
    return ixtest::ReadBytes(path);
  };
  const std::string one = build("ONE.NSX", 1, true);
  EXPECT_TRUE(build("MANY.NSX", 4, true) == one);
  EXPECT_TRUE(build("ODD.NSX", 3, true) == one);
  std::string single = build("SINGLE.NSX", 1, false);
  // Comes before the single bytes are copied, so that they are known to exist in both files.
  ASSERT_EQ(single.size(), one.size());
  single[4] = one[4];  // the change counter
  single[5] = one[5];
  EXPECT_TRUE(single == one);
}

// Trees built at the same time go through images that are copied to their
// place afterwards (branch pointers moved by the place): over a table of
// shapes the file is the one the build on one thread writes straight into
// it, byte for byte, and the temporary files are gone afterwards.
TEST(NsxUpdate, TreesBuiltAtTheSameTimeGiveTheFileOfTheOneThreadBuild) {
  ixtest::TempDir tmp;
  const std::string tempDir = tmp / "tmp";
  std::filesystem::create_directories(tempDir);
  const char* oldTmp = std::getenv("TMPDIR");
  // The pointer from getenv may become invalid once setenv changes the variable, so the text is
  // copied now. Later oldTmp only tells whether the variable was set at all.
  const std::string keepTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tempDir.c_str(), 1);
  struct Tag {
    std::string name;
    int len;
    bool unique;
    bool descending;
    std::size_t chunk;   // key bytes held before the keys spill
    std::uint32_t keys;  // entries (every third record number skipped: a FOR)
    int distinct;        // 0: all keys alike
  };
  // The tags to build, and those the file already holds at that point. A name that occurs in both
  // lists is replaced and keeps its number; the others are added behind.
  struct Case {
    const char* what;
    std::vector<Tag> before;  // tags the index holds already
    std::vector<Tag> tags;
  };
  const std::size_t big = KeyBuffer::kChunkBytes;
  const std::vector<Case> cases = {
      {"no keys", {}, {{"A", 10, false, false, big, 0, 5}, {"B", 4, true, false, big, 0, 5}}},
      {"one key", {}, {{"A", 10, false, false, big, 1, 5}, {"B", 30, false, true, big, 1, 5}, {"C", 3, false, false, big, 0, 5}}},
      {"all keys alike",
       {},
       {{"A", 12, false, false, big, 20000, 0}, {"U", 12, true, false, big, 20000, 0}, {"D", 12, false, true, 8192, 20000, 0}}},
      {"spilled keys, trees of several levels",
       {},
       {{"A", 30, false, false, 4096, 9000, 700}, {"B", 8, false, true, 16384, 9000, 50}, {"C", 20, true, false, 4096, 9000, 3000}}},
      {"images larger than their memory",
       {},
       {{"A", 6, false, false, big, 3000, 20}, {"L", 60, false, false, 1 << 20, 45000, 100000}, {"M", 45, false, true, big, 30000, 50000}}},
      {"tags replaced in their place and new ones",
       {{"A", 10, false, false, big, 3000, 40}, {"B", 20, false, false, big, 4000, 400}},
       {{"B", 16, false, false, 8192, 5000, 300}, {"C", 7, true, false, big, 2000, 30}, {"A", 10, false, true, big, 6000, 90}}},
      {"more tags than threads",
       {},
       {{"T1", 5, false, false, big, 700, 40},  {"T2", 9, true, false, big, 900, 40},  {"T3", 13, false, true, big, 1100, 400},
        {"T4", 17, false, false, 2048, 1300, 40}, {"T5", 21, false, false, big, 1500, 4000}, {"T6", 25, true, true, big, 1700, 40},
        {"T7", 29, false, false, big, 1900, 40}}},
  };
  // The seed depends only on the tag's length and key count, so each build of a case gets the same
  // keys. Record numbers skip the multiples of three: 3000 keys reach up to record 4499.
  auto fill = [](const Tag& t, KeyBuffer& kb) {
    std::mt19937 rng(static_cast<unsigned>(t.len * 131 + t.keys));
    for (std::uint32_t i = 0, r = 1; i < t.keys; ++r) {
      if (r % 3 == 0) continue;
      // Zero cannot be passed on to RandomKey, which would divide by it, so equal keys are made
      // directly.
      kb.Add(t.distinct == 0 ? std::string(static_cast<std::size_t>(t.len), 'K') : RandomKey(rng, t.len, t.distinct), r);
      ++i;
    }
  };
  auto create = [&](NsxIndex& ix, const std::vector<Tag>& tags) {
    std::vector<TagSpec> specs;
    std::vector<std::unique_ptr<KeyBuffer>> kb;
    std::vector<KeyBuffer*> keys;
    for (const Tag& t : tags) {
      TagSpec s = CharTag(t.name, t.len, t.unique);
      s.descending = t.descending;
      specs.push_back(s);
      kb.push_back(std::make_unique<KeyBuffer>(t.len, t.chunk));
      fill(t, *kb.back());
      keys.push_back(kb.back().get());
    }
    ix.CreateTags(specs, keys);
    for (KeyBuffer* k : keys) EXPECT_EQ(k->size(), 0u);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto build = [&](int threads) {
      const std::string path = tmp / "T.NSX";
      // Every build uses the same path, and the file of the previous one has to go first.
      std::filesystem::remove(path);
      NsxIndex::SetBuildThreads(threads);
      auto ix = NsxIndex::Create(path, NsxIndex::Mode::Exclusive);
      if (!c.before.empty()) create(*ix, c.before);
      create(*ix, c.tags);
      for (int t = 0; t < ix->TagCount(); ++t) EXPECT_EQ(ix->Verify(t), "");
      ix.reset();
      NsxIndex::SetBuildThreads(0);
      return ixtest::ReadBytes(path);
    };
    const std::string one = build(1);
    for (int threads : {2, 4}) {
      SCOPED_TRACE(threads);
      EXPECT_TRUE(build(threads) == one);
    }
    // TMPDIR points at this directory, so any run or image file a build had left behind would show
    // up here.
    EXPECT_TRUE(std::filesystem::is_empty(tempDir));
  }
  // A variable that was not set before is removed again and not set to an empty text, which
  // programs could take for a value.
  if (oldTmp) {
    setenv("TMPDIR", keepTmp.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace

namespace {

// A descending tag walks its (ascending) tree backwards, as other engines
// do: equal keys come with the higher record number first.
TEST(NsxUpdate, DescendingCharacterTag) {
  ixtest::TempDir tmp;
  auto ix = NsxIndex::Create(tmp / "D.NSX", NsxIndex::Mode::Exclusive);
  KeyBuffer kb(2);
  // The literal "\xC4" "1" is written in two parts because a hex escape takes in all hex digits
  // that follow, and \xC41 would be read as one number.
  for (const auto& [k, r] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"A1", 1}, {"B2", 2}, {"A2", 3}, {"B1", 4}, {"A1", 5}, {"\xC4" "1", 6}}) {
    kb.Add(k, r);
  }
  TagSpec tagSpec = CharTag("D", 2);
  tagSpec.descending = true;
  ix->CreateTag(tagSpec, kb);
  EXPECT_EQ(ix->Verify(0), "");
  auto cur = ix->NewCursor(0);
  EXPECT_TRUE(cur->Eof());
  std::vector<std::pair<std::string, std::uint32_t>> got;
  for (bool ok = cur->First(); ok; ok = cur->Next()) got.push_back({std::string(cur->Key()), cur->RecNo()});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint32_t>>{
                     {"B2", 2}, {"B1", 4}, {"\xC4" "1", 6}, {"A2", 3}, {"A1", 5}, {"A1", 1}}));
  EXPECT_TRUE(cur->Eof());
  ASSERT_TRUE(cur->Prev());
  EXPECT_EQ(cur->RecNo(), 1u);
  // Of all keys that begin with "A", the first one in walking order is "A2". Going down, "A1"
  // follows with record 5 before record 1, which is where the next seek lands.
  EXPECT_EQ(cur->Seek("A"), SeekResult::Found);
  EXPECT_EQ(cur->Key(), "A2");
  EXPECT_EQ(cur->Seek("A1"), SeekResult::Found);
  EXPECT_EQ(cur->RecNo(), 5u);
  EXPECT_EQ(cur->Seek("AZ"), SeekResult::After);  // the next one down
  EXPECT_EQ(cur->Key(), "A2");
  // "Z" is above every key, so the walk downwards starts at the first entry. "0" is below every
  // key, so nothing follows it and the result is End.
  EXPECT_EQ(cur->Seek("Z"), SeekResult::After);
  EXPECT_EQ(cur->Key(), "B2");
  EXPECT_EQ(cur->Seek("0"), SeekResult::End);
  EXPECT_TRUE(cur->Eof());
  ASSERT_TRUE(cur->GoTo("A1", 5));
  ASSERT_TRUE(cur->Next());
  EXPECT_EQ(cur->RecNo(), 1u);
  EXPECT_FALSE(cur->Next());
  EXPECT_TRUE(cur->Eof());
  // Downwards, record 9 of "B1" would stand just in front of record 4, so the cursor stops on
  // record 4.
  EXPECT_FALSE(cur->GoTo("B1", 9));  // missing: on the one that would follow it
  EXPECT_EQ(cur->Key(), "B1");
  EXPECT_EQ(cur->RecNo(), 4u);
  ASSERT_TRUE(cur->First());
  EXPECT_FALSE(cur->Prev());
  EXPECT_TRUE(cur->Bof());
  ASSERT_TRUE(cur->Next());
  EXPECT_EQ(cur->Key(), "B2");
}

}  // namespace

namespace {

// The root page has room for 63 tag entries; the last one covers the bytes
// of our update mark, so such a file (from another engine) is only read.
TEST(NsxUpdate, AFileWithSixtyThreeTagsIsReadOnly) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "T63.NSX";
  {
    auto ix = NsxIndex::Create(path, NsxIndex::Mode::Exclusive);
    for (int i = 0; i < kMaxTags; ++i) {
      KeyBuffer kb(4);
      kb.Add("K" + std::to_string(100 + i), 1);
      ix->CreateTag(CharTag("T" + std::to_string(i), 4), kb);
    }
  }
  std::string file = ixtest::ReadBytes(path);
  // a 63rd entry naming the header of the last tag
  const std::size_t at = 14 + 62 * 16;
  // Copies the entry of T61, the last tag, and changes only its name. Both entries then point to
  // the same header, which is why tag 62 counts one key.
  std::string item = file.substr(14 + 61 * 16, 16);
  item.replace(0, 3, "T62");
  file.replace(at, 16, item);
  file[2] = 63;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
  auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  EXPECT_EQ(ix->TagCount(), 63);
  EXPECT_EQ(ix->FindTag("T62"), 62);
  EXPECT_EQ(ix->KeyCount(62), 1u);
  try {
    ix->Insert(0, "ABCD", 2);
    ADD_FAILURE() << "written";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrReadOnly);
  }
  // The refusal has to come before anything is written, so the file must be the same to the last
  // byte.
  EXPECT_EQ(ixtest::ReadBytes(path), file);
}

}  // namespace

namespace {

// Damaged files come out as kErrCorrupt (or cannot be opened), never as
// wrong answers.
TEST(NsxUpdate, DamagedFilesAreReported) {
  const std::string peer = ixtest::PeerDir();
  if (peer.empty()) GTEST_SKIP() << "fixtures of the other engine not present";
  const std::string good = ixtest::ReadBytes(peer + "/german/GEWERK.NSX");
  // A description, the damage done to a copy of the good file, and whether Open itself must
  // already refuse it.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    bool atOpen;
  };
  const std::vector<Case> cases = {
      {"empty file", [](std::string& f) { f.clear(); }, true},
      {"not an index", [](std::string& f) { f.assign(2048, 'x'); }, true},
      {"tag header beyond the end", [](std::string& f) { f.resize(1024); }, true},
      {"tag count too big", [](std::string& f) { f[2] = 100; }, true},
      {"root page not aligned", [](std::string& f) { f[0x402] = 0x10; }, true},
      {"leaf used area past the page", [](std::string& f) { f[0x805] = 0x08; }, false},
      {"leaf record size 7", [](std::string& f) { f[0x801] = 7; }, false},
      {"branch child beyond the file", [](std::string& f) { f[0x1007] = 0x40; }, false},
      {"unknown page type", [](std::string& f) { f[0xC00] = 9; }, false},
      {"leaf key longer than the key", [](std::string& f) { f[0x808] = 40; }, false},
  };
  ixtest::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = good;
    c.damage(file);
    const std::string path = tmp / "BAD.NSX";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
    try {
      auto ix = NsxIndex::Open(path, NsxIndex::Mode::ReadOnly);
      EXPECT_FALSE(c.atOpen) << "opened";
      auto cur = ix->NewCursor(0);
      // The body is empty because the walk itself is the test: it has to read every page and throw
      // at the damaged one.
      for (bool ok = cur->First(); ok; ok = cur->Next()) {
      }
      ADD_FAILURE() << "read through";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), kErrCorrupt) << e.what();
    }
  }
}

}  // namespace

namespace {

TEST(NsxUpdate, ARefusedChangeInsideAnUpdateLeavesTheIndexSound) {
  ixtest::TempDir tmp;
  const std::string path = tmp / "A.NSX";
  {
    auto ix = NsxIndex::Create(path, NsxIndex::Mode::Shared);
    KeyBuffer kb(4);
    ix->CreateTag(CharTag("A", 4), kb);
    // Groups the changes that follow into one update, which ends with the block. It is declared
    // after ix and so is destroyed before it.
    NsxIndex::Update u(*ix);
    ASSERT_TRUE(ix->Insert(0, "AAAA", 1));
    // Both refusals happen while the update is open. They must neither undo "AAAA" nor keep "BBBB"
    // from being added, and the reopened file has to hold exactly these two.
    EXPECT_THROW(ix->Insert(0, "TOO LONG", 2), EngineError);
    EXPECT_THROW(ix->Insert(5, "BBBB", 2), EngineError);
    ASSERT_TRUE(ix->Insert(0, "BBBB", 2));
  }
  auto ix = NsxIndex::Open(path, NsxIndex::Mode::Shared);
  EXPECT_EQ(ix->KeyCount(0), 2u);
  EXPECT_EQ(ix->Verify(0), "");
}

}  // namespace

namespace {

// Numeric keys: bytes 0x00 and 0xFF everywhere (the trail byte and the run
// marker of the leaf compression), many duplicates.
TEST(NsxUpdate, NumericKeysThroughSplitsAndMerges) {
  ixtest::TempDir tmp;
  auto ix = NsxIndex::Create(tmp / "N.NSX", NsxIndex::Mode::Exclusive);
  KeyBuffer none(8);
  ix->CreateTag(TagSpec{"N", "BETRAG", "", KeyType::Numeric, 8, false, false}, none);
  std::mt19937 rng(11);
  // std::string compares bytes as unsigned, so the model needs no weights here, and the same raw
  // key serves for the model, the inserts and the removes.
  std::set<std::pair<std::string, std::uint32_t>> model;  // numeric keys sort as bytes
  std::vector<std::pair<std::string, std::uint32_t>> live;
  const std::vector<double> pool = {0.0, -0.0, 1.0, -1.0, 255.0, -255.0, 1e-300, -1e300, 0.5, -0.5, 65535.0,
                                    -65535.0, 3.14159, -2.71828, 1e6, -1e6};
  for (int op = 0; op < 20000; ++op) {
    // The first 12000 operations all insert; after that inserts and removes are about even. The
    // factor of 1, 2 or 3 gives at most 48 different products from the 16 values, so each key has
    // long runs of record numbers.
    if (op < 12000 || rng() % 2) {
      const double v = pool[rng() % pool.size()] * (1 + static_cast<double>(rng() % 3));
      const std::string k = MakeKey(Value::Num(v), KeyType::Numeric, 8);
      const std::uint32_t rec = 1 + rng() % 70000;  // past 65535: wider record numbers
      const bool added = ix->Insert(0, k, rec);
      // The same value with the same record number can be drawn twice; the tag must then refuse it
      // just as the set does, and live must not get it a second time.
      ASSERT_EQ(added, model.insert({k, rec}).second);
      if (added) live.push_back({k, rec});
    } else if (!live.empty()) {
      const std::size_t i = rng() % live.size();
      ASSERT_TRUE(ix->Remove(0, live[i].first, live[i].second));
      model.erase(live[i]);
      live[i] = live.back();
      live.pop_back();
    }
    if (op % 2500 == 0) ASSERT_EQ(ix->Verify(0), "") << op;
  }
  auto cur = ix->NewCursor(0);
  auto it = model.begin();
  for (bool ok = cur->First(); ok; ok = cur->Next(), ++it) {
    ASSERT_NE(it, model.end());
    ASSERT_EQ(std::string(cur->Key()), it->first);
    ASSERT_EQ(cur->RecNo(), it->second);
  }
  EXPECT_EQ(it, model.end());
  EXPECT_EQ(ix->Verify(0), "");
}

}  // namespace

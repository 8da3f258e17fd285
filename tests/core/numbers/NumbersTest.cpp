// Record numbers and document keys.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "core/numbers/Numbers.h"
#include "platform/charset/Charset.h"
#include "platform/xbase/index/IndexKey.h"
#include "tests/core/tablemaint/MaintTestUtil.h"

namespace {

using mainttest::Base;
using mainttest::Keys;
using mainttest::Set;

// Keys are built and compared here as ANSI, where a year code is one byte. A code such as 0x80
// takes more than one byte in UTF-8, which is what the calls and fields work with, so lengths and
// positions hold only on the ANSI side.
std::string U(std::string_view ansi) { return charset::AnsiToUtf8(ansi); }
std::string A(std::string_view utf8) { return charset::Utf8ToAnsi(utf8); }

// Fixes today's date for the keys.
class Today {
 public:
  explicit Today(int year, int month = 6) : ym_{year, month} {
    // The clock reads ym_ through this object at each call, so Set() takes effect at once. The
    // object must not move while installed, and nested ones must end in reverse order for the
    // right clock to come back.
    previous_ = kelvo::SetDocNumberClock([this] { return ym_; });
  }
  ~Today() { kelvo::SetDocNumberClock(previous_); }
  void Set(int year, int month = 6) { ym_ = {year, month}; }

 private:
  kelvo::YearMonth ym_;
  kelvo::TodayFn previous_;
};

// ---- digit blocks

TEST(IncrementDocNumber, Cases) {
  // The digits just before the first blank or slash are counted up. Leading zeros take the carry,
  // 0999 to 1000, but 999 has no room for it although the width given is 15, and in A9 or 1a9 it
  // would have to enter a letter.
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {"00012", true, "00013"},   {"0999", true, "1000"},     {"999", false, "999"},
      {"4711    ", true, "4712    "}, {"A9", false, "A9"},   {"00012/05", true, "00013/05"},
      {"12 34", true, "13 34"},   {"", false, ""},           {"   ", false, "   "},
      {"0", true, "1"},           {"09", true, "10"},        {"1a9", false, "1a9"},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    EXPECT_EQ(kelvo::IncrementDocNumber(t, 15), c.ok) << c.in;
    // Checked for refused numbers too: a failed increment leaves the text as it was.
    EXPECT_EQ(t, c.out) << c.in;
  }
}

// ---- record numbers on real tables

class RecordNumberTest : public ::testing::Test {
 protected:
  // ADRESSEN (KU_NR C 5) and MATERIAL (MATNR C 15) with the numbers given.
  void Make(const kelvo::TTableDesc& desc, const char* field, std::vector<std::string> numbers,
            const char* lieferant = nullptr) {
    Set s;
    // The simulated Ctrl key is down for this open alone; the opens the tests do afterwards run
    // without it.
    keys_.ctrl = true;
    ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, desc, base_.ini.get())) << msgs_.Texts();
    keys_.ctrl = false;
    for (const std::string& n : numbers) {
      s.table.Append();
      s.table.FieldByName(field).SetAsString(n);
      // MATERIAL's key begins with the supplier, so a record without one would lie outside the
      // prefix that the tests search.
      if (lieferant) s.table.FieldByName("LIEFERANT").SetAsString(lieferant);
      s.table.Post();
    }
    // Drops what opening and filling the table may have shown, so the tests count messages from
    // zero.
    msgs_.shown.clear();
  }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  Base base_;
  kelvo::ui::RecordingMessageBox msgs_;
  // Declared after msgs_ and therefore destroyed before it: the recorder outlives its time as the
  // active message box.
  kelvo::ui::ScopedMessageBox scoped_{msgs_};
  Keys keys_;
};

TEST_F(RecordNumberTest, NextFreeNumberNarrowField) {
  Make(kelvo::kADRESSEN, "KU_NR", {"00012", "00013"});
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kADRESSEN, base_.ini.get()));
  // The number is set in a record that is appended but not posted, so the taken numbers are those
  // Make stored.
  s.table.Append();
  db::TField& f = s.table.FieldByName("KU_NR");
  // The search begins one past the given number: 12 is padded to 00012, its successor 00013 is
  // taken, and 00014 is free.
  f.SetAsString("12");
  EXPECT_TRUE(kelvo::NextFreeNumber(f, "", "", s.apollo));
  EXPECT_EQ(f.AsString(), "00014");
  f.SetAsString("");
  EXPECT_TRUE(kelvo::NextFreeNumber(f, "", "", s.apollo));
  EXPECT_EQ(f.AsString(), "00001") << "an empty narrow field starts from zeros";
  // Five digits have no successor to 99999, and the field is not widened or wrapped round to
  // 00000.
  f.SetAsString("99999");
  EXPECT_FALSE(kelvo::NextFreeNumber(f, "", "", s.apollo));
  EXPECT_EQ(f.AsString(), "99999") << "unchanged";
  EXPECT_TRUE(msgs_.shown.empty()) << "fails silently";
}

TEST_F(RecordNumberTest, NextFreeNumberWideFieldWithPrefixAndSuffix) {
  Make(kelvo::kMATERIAL, "MATNR", {"4712"}, "007");
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kMATERIAL, base_.ini.get()));
  s.table.Append();
  db::TField& f = s.table.FieldByName("MATNR");
  f.SetAsString("4711");
  // Key UPPER(LIEFERANT+MATNR+KZ): supplier 007, no code letter.
  EXPECT_TRUE(kelvo::NextFreeNumber(f, "007", " ", s.apollo));
  EXPECT_EQ(f.AsString(), "4713");
  // Unlike the narrow field, the wide one is not filled up with zeros: four digits stay four
  // bytes.
  EXPECT_EQ(A(f.Value().str).size(), 4u);
  // 4711 itself is free for supplier 008, yet the answer is 4712, because the given number is
  // counted up before the first look into the index.
  f.SetAsString("4711");
  EXPECT_TRUE(kelvo::NextFreeNumber(f, "008", " ", s.apollo)) << "another supplier's numbers are free";
  EXPECT_EQ(f.AsString(), "4712");
  f.SetAsString("");
  EXPECT_FALSE(kelvo::NextFreeNumber(f, "007", " ", s.apollo)) << "an empty wide field cannot be incremented";
}

TEST_F(RecordNumberTest, CheckNumberMessages) {
  Make(kelvo::kADRESSEN, "KU_NR", {"00013", "00014", "99999", "99998"});
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kADRESSEN, base_.ini.get()));
  s.table.Append();
  db::TField& f = s.table.FieldByName("KU_NR");

  f.SetAsString("");
  EXPECT_FALSE(kelvo::CheckNumber(f, "", "", s.apollo));
  ASSERT_EQ(msgs_.shown.size(), 1u);
  // The two blanks in the text enclose the empty number.
  EXPECT_EQ(msgs_.shown.back().text, "Die Nummer  ist ungültig.");

  f.SetAsString("77");
  EXPECT_TRUE(kelvo::CheckNumber(f, "", "", s.apollo));
  EXPECT_EQ(f.AsString(), "00077") << "padded";
  EXPECT_EQ(msgs_.shown.size(), 1u);

  // The answer is set before the call that asks. 13 becomes 00013, which is taken, as is 00014, so
  // 00015 is offered, and Yes writes it into the field.
  msgs_.answers = {kelvo::ui::MsgResult::Yes};
  f.SetAsString("13");
  EXPECT_TRUE(kelvo::CheckNumber(f, "", "", s.apollo));
  EXPECT_EQ(f.AsString(), "00015");
  ASSERT_EQ(msgs_.shown.size(), 2u);
  EXPECT_EQ(msgs_.shown.back().text,
            "Es existiert bereits ein Datensatz mit der Nummer 00013.\r\n Die nächste verfügbare Nummer ist 00015."
            "\r\nMöchten Sie diese benutzen?");
  EXPECT_EQ(msgs_.shown.back().buttons, kelvo::ui::MsgButtons::YesNo);
  EXPECT_EQ(msgs_.shown.back().icon, kelvo::ui::MsgIcon::Error);

  // No makes the check fail. The field then keeps the typed number in its padded form, not the one
  // that was offered.
  msgs_.answers = {kelvo::ui::MsgResult::No};
  f.SetAsString("13");
  EXPECT_FALSE(kelvo::CheckNumber(f, "", "", s.apollo));
  EXPECT_EQ(f.AsString(), "00013");

  // 99999 taken: no successor. 99998 taken as well: its only successor is
  // taken, so nothing is offered.
  for (const char* n : {"99999", "99998"}) {
    f.SetAsString(n);
    EXPECT_FALSE(kelvo::CheckNumber(f, "", "", s.apollo));
    EXPECT_EQ(msgs_.shown.back().text, std::string("Es existiert bereits ein Datensatz mit der Nummer ") + n +
                                           ".\r\nBitte wählen Sie eine noch freie Nummer.");
    EXPECT_EQ(msgs_.shown.back().buttons, kelvo::ui::MsgButtons::Ok);
  }
}

TEST_F(RecordNumberTest, NumbersInSmallLettersMeetTheirUpperCaseKeys) {
  // LEISTUNG: order 1 is UPPER(GEWERK+LSTNR); "wc1" is the number WC1.
  Set s;
  keys_.ctrl = true;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kLEISTUNG, base_.ini.get())) << msgs_.Texts();
  keys_.ctrl = false;
  for (const char* n : {"WC1", "WC2"}) {
    s.table.Append();
    s.table.FieldByName("GEWERK").SetAsString("SAN");
    s.table.FieldByName("LSTNR").SetAsString(n);
    s.table.Post();
  }
  msgs_.shown.clear();
  s.table.Append();
  db::TField& f = s.table.FieldByName("LSTNR");
  f.SetAsString("wc1");
  EXPECT_FALSE(kelvo::CheckNumber(f, "san", "", s.apollo)) << "a taken number is no free one";
  ASSERT_EQ(msgs_.shown.size(), 1u);
  // Counting up gives wc2, which meets the stored WC2, so the offer moves on to wc3. The small
  // letters are kept as typed; only the comparison ignores them.
  EXPECT_EQ(msgs_.shown[0].text,
            "Es existiert bereits ein Datensatz mit der Nummer wc1.\r\n Die nächste verfügbare Nummer ist wc3."
            "\r\nMöchten Sie diese benutzen?");
  // The prefix was in small letters above and is in capitals here; both lead to the same keys.
  f.SetAsString("wc1");
  EXPECT_TRUE(kelvo::NextFreeNumber(f, "SAN", "", s.apollo));
  EXPECT_EQ(f.AsString(), "wc3");
}

// A record's own number typed another way is the same number: padded as
// CheckNumber pads it, upper-cased as its order compares keys.
TEST_F(RecordNumberTest, SameNumberAsCheckNumberStoresAndSeeksIt) {
  struct C {
    const kelvo::TTableDesc* desc;
    const char* field;
    const char* typed;
    const char* stored;
    bool same;
  };
  // In the five-character KU_NR, 42 is padded to 00042 and 420 to 00420, so only the first equals
  // 00042. In MATNR zeros in front count, which keeps 04711 and 4711 apart. The empty text must
  // not match 00000, although padding alone would make them equal.
  const C cases[] = {
      {&kelvo::kADRESSEN, "KU_NR", "42", "00042", true},
      {&kelvo::kADRESSEN, "KU_NR", "042", "00042", true},
      {&kelvo::kADRESSEN, "KU_NR", "00042", "00042", true},
      {&kelvo::kADRESSEN, "KU_NR", "a0042", "A0042", true},  // order 1 is UPPER(KU_NR)
      {&kelvo::kADRESSEN, "KU_NR", "10001", "10001", true},
      {&kelvo::kADRESSEN, "KU_NR", "43", "00042", false},
      {&kelvo::kADRESSEN, "KU_NR", "420", "00042", false},
      {&kelvo::kADRESSEN, "KU_NR", "", "00000", false},  // nothing typed is no number
      {&kelvo::kADRESSEN, "KU_NR", "0", "00000", true},
      {&kelvo::kMATERIAL, "MATNR", "4711", "4711", true},  // wide: padded with blanks
      {&kelvo::kMATERIAL, "MATNR", "04711", "4711", false},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " / " + c.stored);
    Set s;
    keys_.ctrl = true;
    ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, *c.desc, base_.ini.get())) << msgs_.Texts();
    keys_.ctrl = false;
    // No record is added, so the answer can come only from the two texts, the field's definition
    // and the order of the open table.
    const db::TField& f = s.table.FieldByName(c.field);
    EXPECT_EQ(kelvo::SameNumber(f, c.typed, c.stored, s.apollo), c.same);
    // The comparison has to give the same answer with its sides exchanged.
    EXPECT_EQ(kelvo::SameNumber(f, c.stored, c.typed, s.apollo), c.same);
  }
}

// ---- year codes

TEST(YearCodes, KnownYears) {
  // 1990 is 0 and 1997 is 7; letters start with A for 2000, so 2005 is F and 2025 is Z. After [
  // for 2026 comes ] for 2027, passing over the backslash, which is a path separator in Windows
  // file names.
  struct Case {
    int year;
    const char* code;
  } cases[] = {{1990, "0"}, {1997, "7"}, {2000, "A"}, {2005, "F"}, {2025, "Z"},
               {2026, "["}, {2027, "]"}, {2032, "}"}, {2034, "\x80"}};
  for (const Case& c : cases) {
    EXPECT_EQ(kelvo::YearCode(c.year), c.code[0]) << c.year;
    EXPECT_EQ(kelvo::YearOfCode(c.code[0]), c.year) << c.year;
  }
  // Years before 1990 or after 2099 give 0, and characters that are no code give -1. A small a is
  // not accepted as A.
  EXPECT_EQ(kelvo::YearCode(1989), 0);
  EXPECT_EQ(kelvo::YearCode(2100), 0);
  EXPECT_EQ(kelvo::YearOfCode(' '), -1);
  EXPECT_EQ(kelvo::YearOfCode('\\'), -1);
  EXPECT_EQ(kelvo::YearOfCode('a'), -1);
}

TEST(YearCodes, EveryCodeIsSafeDistinctAndRisesInTheIndexOrder) {
  std::set<unsigned char> upper;
  for (int y = 1990; y <= 2099; ++y) {
    // Held unsigned because codes from 0x80 on would be negative in a signed char and compare the
    // wrong way.
    const auto c = static_cast<unsigned char>(kelvo::YearCode(y));
    ASSERT_NE(c, 0) << y;
    EXPECT_NE(c, ' ') << y;
    EXPECT_EQ(charset::AnsiUpperChar(c), c) << y << ": Windows would change it";
    EXPECT_EQ(charset::AnsiLowerChar(c) == c || (c >= 'A' && c <= 'Z') || c >= 0x80, true) << y;
    EXPECT_TRUE(upper.insert(charset::AnsiUpperChar(c)).second) << y << " collides under UPPER";
    // The code is the second character of a document key that also names a .DBF file, so it must
    // be usable in a file name, both as an ANSI byte and as UTF-8.
    const std::string key = std::string("R") + static_cast<char>(c) + "00001";
    EXPECT_TRUE(kelvo::IsPlainFileName(key + ".DBF")) << y;
    EXPECT_TRUE(kelvo::IsPlainFileName(U(key) + ".DBF")) << y;
    if (y > 1990) {
      const auto p = static_cast<unsigned char>(kelvo::YearCode(y - 1));
      // Compared by the index collation, not by byte value, since that decides where the keys of a
      // year lie in the index.
      EXPECT_LT(xb::CompareCollated(&p, &c, 1), 0) << y << " sorts after " << y - 1;
    }
  }
  // The engine's UPPER maps a-z and ä ö ü: none of them, nor their capitals
  // Ä Ö Ü, is a code.
  for (unsigned char c : std::string_view("\xC4\xD6\xDC\xE4\xF6\xFC")) EXPECT_EQ(kelvo::YearOfCode(c), -1);
}

TEST(MonthCodes, Cases) {
  // October to December go on with A to C, so a month takes a single character of the key.
  EXPECT_EQ(kelvo::MonthCode(1), '1');
  EXPECT_EQ(kelvo::MonthCode(9), '9');
  EXPECT_EQ(kelvo::MonthCode(10), 'A');
  EXPECT_EQ(kelvo::MonthCode(12), 'C');
  EXPECT_EQ(kelvo::MonthCode(13), 0);
}

// ---- display texts

TEST(FormatDocNumber, Cases) {
  Today today(2026);
  // In RF00012 the F stands for 2005 and 00012 fills the n places. The b place takes an eighth
  // character only if it is a capital: A is shown, a small a is dropped. With mm in the mask the
  // third character is the month, so RFC0012 reads 0012/12/05.
  struct Case {
    const char* key;
    const char* mask;
    const char* display;
  } cases[] = {
      {"RF00012", "nnnnnb/jj", "00012/05"},
      {"RF00012A", "nnnnnb/jj", "00012A/05"},
      {"R700012", "nnnnnb/jj", "00012/97"},
      {"RF00012a", "nnnnnb/jj", "00012/05"},
      {"RZ00041", "nnnnnb/jj", "00041/25"},
      {"R[00001", "nnnnnb/jj", "00001/26"},
      {"R]00001", "nnnnnb/jj", "00001/27"},
      {"R}00001", "nnnnnb/jj", "00001/32"},
      {"RFC0012", "nnnn/mm/jj", "0012/12/05"},
      {"RF90012", "nnnn/mm/jj", "0012/09/05"},
      {"R[00007", "nnnnnb/j", "00007/6"},
      {"P0000042", "nnnnnnb", "000042"},
      {"", "nnnnnb/jj", ""},
      {"RF00012 ", "nnnnnb/jj", "00012/05"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kelvo::FormatDocNumber(U(c.key), c.mask), c.display) << c.key << " " << c.mask;
  }
}

TEST(ParseDocNumber, Cases) {
  Today today(2026);
  // The type gives the first letter, 3 and 5 both R, and the date parts turn into codes:
  // 0012/12/05 of type 3 becomes R, F, C, 0012. A single year digit is read in the decade of the
  // clock, so in 2026 a 6 is 2026 and a 0 is 2020.
  struct Case {
    const char* text;
    int type;
    const char* mask;
    const char* key;
  } cases[] = {
      {"00012/05", 3, "nnnnnb/jj", "RF00012"},
      {"00012A/05", 3, "nnnnnb/jj", "RF00012A"},
      {"00012/97", 5, "nnnnnb/jj", "R700012"},
      {"00001/26", 1, "nnnnnb/jj", "A[00001"},
      {"00001/27", 1, "nnnnnb/jj", "A]00001"},
      {"00001/32", 1, "nnnnnb/jj", "A}00001"},
      {"0012/12/05", 3, "nnnn/mm/jj", "RFC0012"},
      {"0012/09/05", 3, "nnnn/mm/jj", "RF90012"},
      {"00007/6", 0, "nnnnnb/j", "P[00007"},
      {"00007/0", 0, "nnnnnb/j", "PU00007"},  // 2020
  };
  for (const Case& c : cases) {
    EXPECT_EQ(A(kelvo::ParseDocNumber(c.text, c.type, c.mask)), c.key) << c.text << " " << c.mask;
  }
  EXPECT_THROW(kelvo::ParseDocNumber("00012/xx", 3, "nnnnnb/jj"), rtl::EConvertError);
  // A number typed only in part (the search edits seek while the user
  // types) ends before the year: the same conversion error, no other one.
  for (const char* part : {"0000", "00012A", "00012A/", "00012A/0"})
    EXPECT_THROW(kelvo::ParseDocNumber(part, 3, "nnnnnb/jj"), rtl::EConvertError) << part;
}

TEST(ParseDocNumber, SingleDigitYearsBefore2006KeepTheirOldWindow) {
  Today today(2004);
  // Seen from 2004, 6 is 1996 with the code 6, and 3 is 2003 with the code D.
  EXPECT_EQ(A(kelvo::ParseDocNumber("00007/6", 0, "nnnnnb/j")), "P600007");
  EXPECT_EQ(A(kelvo::ParseDocNumber("00007/3", 0, "nnnnnb/j")), "PD00007");
}

TEST(DocNumbers, RoundTripEveryYearAndMask) {
  const char* masks[] = {"nnnnnb/jj", "nnnn/mm/jj", "jj-nnnnn", "nnnnnb/j", "mm.j/nnnn"};
  for (int year = 1990; year <= 2099; ++year) {
    // 1990 and 2090 both show as 90, so the clock has to decide between them. It stands in the
    // year under test, or in 2000 for the nineties.
    Today today(year < 2000 ? 2000 : year);
    for (const char* mask : masks) {
      const bool single = std::string_view(mask).find("jj") == std::string_view::npos;
      // A single "j" is read in the current decade (before 2006 the old
      // window 1996-2005), so the early 1990s do not come back.
      if (single && year < 1996) continue;
      // Builds seven characters with the serial ending in 47: for 2005 that is RF00047, or RFB0047
      // when the mask has a month. Two different end digits reveal a swap.
      std::string key = std::string(1, 'R') + kelvo::YearCode(year);
      if (std::string_view(mask).find("mm") != std::string_view::npos) key += 'B';
      key.append(7 - key.size(), '0');
      key[6] = '7';
      key[5] = '4';
      for (const std::string& k : {key, key + "C"}) {
        // A mask without b has no place for the trailing letter, so such a key could not come back
        // from its display text.
        if (k.size() == 8 && std::string_view(mask).find('b') == std::string_view::npos) continue;
        const std::string shown = kelvo::FormatDocNumber(U(k), mask);
        const std::string back = A(kelvo::ParseDocNumber(shown, 3, mask));
        EXPECT_EQ(back, k) << year << " " << mask << " shown " << shown;
      }
    }
  }
}

// ---- new document keys

class NewDocumentNameTest : public RecordNumberTest {
 protected:
  // Opens the table once with Ctrl down and closes it again with s, so each test can open it
  // plainly on its own.
  void SetUp() override {
    Set s;
    keys_.ctrl = true;
    ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kDOKUMENT, base_.ini.get())) << msgs_.Texts();
    keys_.ctrl = false;
  }
  void Add(Set& s, const std::string& ansiKey, const char* id = "3") {
    s.table.Append();
    s.table.FieldByName("NAME").SetAsString(U(ansiKey));
    s.table.FieldByName("ID").SetAsString(id);
    s.table.Post();
  }
  std::string New(Set& s, const char* mask = "nnnnnb/jj", int type = 3) {
    return A(kelvo::NewDocumentName(mask, type, s.apollo));
  }
};

TEST_F(NewDocumentNameTest, YearsAroundTheOldEndOfTheCodes) {
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kDOKUMENT, base_.ini.get()));
  Today today(2005);
  EXPECT_EQ(New(s), "RF00001") << "no key of the prefix yet";
  Add(s, "RF00041");
  EXPECT_EQ(New(s), "RF00042");
  // SetOrder hands back the order active before, which is put back below. Order 2 is chosen so
  // that a search leaving its own order behind would show.
  const int order = s.apollo.SetOrder(2);
  New(s);
  EXPECT_EQ(s.apollo.Order(), 2) << "the order is restored";
  s.apollo.SetOrder(order);

  today.Set(2025);
  EXPECT_EQ(New(s), "RZ00001");
  Add(s, "RZ00041");
  // A lettered key with a lower serial: the highest serial, 41, decides, not the record added
  // last.
  Add(s, "RZ00007A");
  EXPECT_EQ(New(s), "RZ00042");
  for (int year : {2026, 2027, 2032, 2099}) {
    today.Set(year);
    const std::string first = New(s);
    EXPECT_EQ(first, std::string("R") + kelvo::YearCode(year) + "00001") << year;
    EXPECT_TRUE(kelvo::IsPlainFileName(U(first) + ".DBF")) << year;
    Add(s, first);
    // Now the highest key carries a letter. Its serial still counts, so 00009B is followed by
    // 00010 without a letter.
    Add(s, first.substr(0, 2) + "00009B");
    EXPECT_EQ(New(s), first.substr(0, 2) + "00010") << year;
  }
  // A key of a later year does not hide the current one's.
  today.Set(2027);
  EXPECT_EQ(New(s), "R]00010");
  // Other types and the offer letter do not count.
  Add(s, "R]00050", "1");
  EXPECT_EQ(New(s), "R]00010");
  // 2032 ("}") and 2000 ("A") stay apart, also under UPPER.
  today.Set(2000);
  EXPECT_EQ(New(s), "RA00001");
}

TEST_F(NewDocumentNameTest, MonthCodesAndProjects) {
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kDOKUMENT, base_.ini.get()));
  Today today(2026, 12);
  // With a month in the mask the key is R, year code, month code and four digits, which keeps it
  // at seven characters.
  EXPECT_EQ(New(s, "nnnn/mm/jj"), "R[C0001");
  Add(s, "R[C0001");
  EXPECT_EQ(New(s, "nnnn/mm/jj"), "R[C0002");
  today.Set(2026, 11);
  // The month belongs to the prefix, so November starts at 1 although December already has
  // numbers.
  EXPECT_EQ(New(s, "nnnn/mm/jj"), "R[B0001");
  // This mask has neither year nor month: the key is P and six digits, and the count does not
  // start again with a new date.
  EXPECT_EQ(New(s, "nnnnnnb", 0), "P000001");
  Add(s, "P000041", "0");
  EXPECT_EQ(New(s, "nnnnnnb", 0), "P000042");
}

TEST_F(NewDocumentNameTest, CreditNotesAndInvoicesShareTheirKeys) {
  // Credit notes are stored as ID "3" like invoices; the last invoice is an
  // outside program's (FREMD). Neither type hands out its number again.
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kDOKUMENT, base_.ini.get()));
  Today today(2005);
  Add(s, "RF00041");
  Add(s, "RF00042");
  // Edits the record just posted, so the highest number, 00042, becomes the outside one. It has to
  // count all the same, or 00042 would be handed out twice.
  s.table.Edit();
  s.table.FieldByName("FREMD").SetAsBoolean(true);
  s.table.Post();
  EXPECT_EQ(New(s, "nnnnnb/jj", 3), "RF00043");
  EXPECT_EQ(New(s, "nnnnnb/jj", 5), "RF00043");
  EXPECT_STREQ(kelvo::DocLastKeyOrder(5), "SRAENAME");
}

TEST_F(NewDocumentNameTest, ExhaustedSerialRaises) {
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kDOKUMENT, base_.ini.get()));
  Today today(2026);
  // 99999 is the last five-digit serial. The call raises rather than starting over or making the
  // key longer.
  Add(s, "R[99999");
  EXPECT_THROW(New(s), rtl::EConvertError);
}

TEST_F(NewDocumentNameTest, TwoProcessesNeverGetTheSameKey) {
  Today today(2026);
  constexpr int kEach = 15;
  auto allocate = [this] {
    // Each process opens the table for itself after the fork. A descriptor inherited from the
    // parent would share one flock between the two, and the lock would not keep them apart.
    Set s;
    if (!kelvo::OpenTable(s.apollo, nullptr, kelvo::kDOKUMENT, base_.ini.get())) return false;
    for (int i = 0; i < kEach; ++i) {
      for (int attempt = 0;; ++attempt) {
        try {
          // The lock covers the search and the write that follows.
          kelvo::TNumberLock lock(s.table);
          const std::string key = kelvo::NewDocumentName("nnnnnb/jj", 3, s.apollo);
          Add(s, A(key));
          break;
        } catch (const db::ELockError&) {
          // Another process holding a lock is expected here: wait a millisecond and try the same
          // key again. The counter starts anew for each key, so only a lock that stays stuck makes
          // the run fail.
          if (attempt > 200) return false;
          usleep(1000);
        }
      }
    }
    return true;
  };
  const pid_t child = fork();
  // _exit ends the child without running the rest of the test or the fixture's destructors a
  // second time on the shared data directory.
  if (child == 0) _exit(allocate() ? 0 : 1);
  const bool mine = allocate();
  int status = 0;
  // The child is collected before any assertion can leave the test, so it is not still writing
  // when the directory goes away.
  waitpid(child, &status, 0);
  ASSERT_TRUE(mine);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kDOKUMENT, base_.ini.get()));
  std::set<std::string> keys;
  // Order 0 follows the records themselves and not an index. The set swallows duplicates, so 30
  // records with 30 distinct names prove that no key was given twice.
  s.apollo.SetOrder(0);
  for (s.table.First(); !s.table.Eof(); s.table.Next()) keys.insert(s.table.FieldByName("NAME").AsString());
  EXPECT_EQ(s.table.RecordCount(), 2u * kEach);
  EXPECT_EQ(keys.size(), 2u * kEach) << "every key once";
}

// ---- type codes and pick lists

TEST(DocTypeCodes, Cases) {
  // Type 6 has the code G, and after it the codes lag one behind the type: 7 is 6, 10 is 9, 11 is
  // A and 16 is F.
  struct Case {
    int type;
    const char* code;
  } cases[] = {{0, "0"}, {3, "3"}, {5, "5"}, {6, "G"}, {7, "6"}, {8, "7"}, {10, "9"}, {11, "A"}, {16, "F"}};
  for (const Case& c : cases) {
    EXPECT_EQ(kelvo::DocTypeToChar(c.type), c.code) << c.type;
    EXPECT_EQ(kelvo::CharToDocType(c.code), c.type) << c.code;
  }
  EXPECT_EQ(kelvo::CharToDocType("g"), 6);
  EXPECT_EQ(kelvo::CharToDocType("6"), 7);
  // Empty, longer or unknown codes give 0, which is also a valid type, so a caller cannot tell the
  // two apart by the result.
  EXPECT_EQ(kelvo::CharToDocType("AB"), 0);
  EXPECT_EQ(kelvo::CharToDocType(""), 0);
  EXPECT_EQ(kelvo::CharToDocType("#"), 0);
}

TEST(IndexOfKey, Cases) {
  const kelvo::TStringList items{{"", ""}, {"010 Metall", "010"}, {"01 Holz", "01"}, {"02", "02"}};
  // The whole key has to match: 01 must not stop at the earlier entry 010. An empty key finds
  // nothing even though the first entry has one, and letter case is ignored.
  EXPECT_EQ(kelvo::IndexOfKey(items, "01"), 2);
  EXPECT_EQ(kelvo::IndexOfKey(items, "010"), 1);
  EXPECT_EQ(kelvo::IndexOfKey(items, "02"), 3);
  EXPECT_EQ(kelvo::IndexOfKey(items, "03"), -1);
  EXPECT_EQ(kelvo::IndexOfKey(items, ""), -1);
  const kelvo::TStringList words{{"ab Text", "ab"}};
  EXPECT_EQ(kelvo::IndexOfKey(words, "AB"), 0);
}

TEST(DocTypes, LettersMasksAndOrders) {
  EXPECT_EQ(kelvo::DocTypeLetter(3), 'R');
  EXPECT_EQ(kelvo::DocTypeLetter(5), 'R');
  EXPECT_EQ(kelvo::DocTypeLetter(7), 'N');
  EXPECT_STREQ(kelvo::DocMaskKey(5), "FormatRechnungNr");
  EXPECT_STREQ(kelvo::DocLastKeyOrder(7), "SNKNAME");
}

}  // namespace

namespace {

TEST_F(RecordNumberTest, NumberLockHeldElsewhereStopsTheAllocation) {
  Make(kelvo::kADRESSEN, "KU_NR", {"00001"});
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kADRESSEN, base_.ini.get()));
  const std::string lck = base_.Quelm("ADRESSEN.LCK");
  // The child reports through ready that it holds the lock, and the parent tells it through
  // release to let go, so no step depends on timing.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child locks the file directly with flock, playing a foreign process that keeps to the
    // same lock file.
    const int fd = ::open(lck.c_str(), O_RDWR | O_CREAT, 0666);
    char c = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 1 : 0;
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(release[0], &c, 1) < 0) _exit(3);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1);
  // The lock is surely held by now, so the attempt has to give up with an exception instead of
  // waiting for ever.
  EXPECT_THROW(kelvo::TNumberLock(s.table, 50), rtl::Exception);
  s.table.Append();
  db::TField& f = s.table.FieldByName("KU_NR");
  f.SetAsString("1");
  // The other user lets go: the allocation runs.
  c = 1;
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  // The flock ends when the child's descriptor closes, at the latest with the process. Waiting for
  // its end makes sure the lock is free below.
  waitpid(child, &status, 0);
  EXPECT_TRUE(kelvo::NextFreeNumber(f, "", "", s.apollo));
  EXPECT_EQ(f.AsString(), "00002");
  {
    // flock through a second, separately opened descriptor would conflict even inside one process,
    // so the inner lock has to join the outer one instead of waiting for it.
    kelvo::TNumberLock outer(s.table, 50);
    kelvo::TNumberLock inner(s.table, 50);  // the same process shares it
    EXPECT_EQ(outer.Path(), lck);
  }
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// The data directory may be writable by other users: a link or a FIFO in
// place of the lock file is refused, and nothing is created where a link
// points.
TEST_F(RecordNumberTest, NumberLockFileThatIsALinkOrNoFileIsRefused) {
  Make(kelvo::kADRESSEN, "KU_NR", {"00001"});
  Set s;
  ASSERT_TRUE(kelvo::OpenTable(s.apollo, nullptr, kelvo::kADRESSEN, base_.ini.get()));
  const std::string lck = base_.Quelm("ADRESSEN.LCK");
  mainttest::TempDir elsewhere;
  // Lies outside the data directory, so a file appearing there can only have been made through the
  // link.
  const std::string target = elsewhere.path() + "/NEU";
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"dangling link", [&] { ASSERT_EQ(symlink(target.c_str(), lck.c_str()), 0); }, "symbolischer Verweis"},
      {"link to a file",
       [&] {
         ASSERT_EQ(close(::open(target.c_str(), O_WRONLY | O_CREAT, 0666)), 0);
         ASSERT_EQ(symlink(target.c_str(), lck.c_str()), 0);
       },
       "symbolischer Verweis"},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(lck.c_str(), 0666), 0); }, "keine gewöhnliche Datei"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left; symlink and mkfifo fail if the name already exists.
    unlink(lck.c_str());
    unlink(target.c_str());
    c.plant();
    try {
      kelvo::TNumberLock lock(s.table, 50);
      ADD_FAILURE() << "taken";
    } catch (const rtl::Exception& e) {
      // The reason is checked as well, so a refusal for another cause, such as a lock that timed
      // out, does not pass.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    struct stat st {};
    if (std::string(c.what) == "dangling link") EXPECT_NE(lstat(target.c_str(), &st), 0) << "made through the link";
    // lstat looks at the target itself. A file that existed before must still be there and still
    // be empty; a missing one counts as -1 and fails.
    if (std::string(c.what) == "link to a file") EXPECT_EQ(lstat(target.c_str(), &st) == 0 ? st.st_size : -1, 0);
  }
  unlink(lck.c_str());
  // With the FIFO gone the same path can be locked again, so the earlier refusals leave nothing
  // behind that blocks it.
  kelvo::TNumberLock lock(s.table, 50);  // a plain file again
}

}  // namespace

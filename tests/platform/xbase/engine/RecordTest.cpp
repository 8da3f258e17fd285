// Record access: typed field values, dates under the environment, memos,
// edit states, append and cancel, read-only use, open errors, locks between
// two cursors of one process.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <iterator>
#include <vector>
#include <filesystem>
#include <fstream>
#include <limits>

#include "tests/platform/xbase/engine/EngineTestUtil.h"

namespace {

using xbtest::AddMaterial;
using xbtest::TempDir;

class EngineRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("MAT.DBF");
    xbtest::CreateMaterial(path_);
    env_ = xbtest::SuiteEnv();
    wa_ = std::make_unique<xb::WorkArea>(env_);
    wa_->Open(path_);
  }
  int Code(const std::function<void()>& f) {
    try {
      f();
    } catch (const xb::EngineError& e) {
      return e.code();
    }
    return 0;
  }

  TempDir dir_;
  std::string path_;
  std::shared_ptr<xb::Environment> env_;
  std::unique_ptr<xb::WorkArea> wa_;
};

TEST_F(EngineRecords, TypedValuesAreFittedToTheirFields) {
  struct Case {
    const char* field;
    std::function<void(xb::WorkArea&, int)> set;
    std::string raw;
  };
  const Case cases[] = {
      {"MATNR", [](xb::WorkArea& w, int f) { w.SetString(f, "12345678901234567890"); }, "123456789012345"},
      {"KZ", [](xb::WorkArea& w, int f) { w.SetString(f, ""); }, " "},
      {"MATEK", [](xb::WorkArea& w, int f) { w.SetNumber(f, 12.345); }, "    12.35"},  // half away from zero
      {"MATEK", [](xb::WorkArea& w, int f) { w.SetNumber(f, -0.005); }, "    -0.01"},
      {"MATEK", [](xb::WorkArea& w, int f) { w.SetNumber(f, -0.001); }, "     0.00"},
      {"MATEK", [](xb::WorkArea& w, int f) { w.SetNumber(f, 123456.7); }, "123456.70"},
      {"MATEK", [](xb::WorkArea& w, int f) { w.SetNumber(f, 1234567.0); }, "*********"},  // does not fit
      {"MATEK", [](xb::WorkArea& w, int f) { w.SetString(f, "3,5"); }, "     3.50"},
      {"MATEK", [](xb::WorkArea& w, int f) { w.SetString(f, ""); }, "         "},
      {"DATUM", [](xb::WorkArea& w, int f) { w.SetString(f, "01.02.2027"); }, "20270201"},
      {"DATUM", [](xb::WorkArea& w, int f) { w.SetDate(f, xb::JulianFromYmd(1999, 12, 31)); }, "19991231"},
      {"DATUM", [](xb::WorkArea& w, int f) { w.SetDate(f, xb::JulianFromYmd(1, 1, 1)); }, "00010101"},
      // past the last date a field holds: an empty date, not a cut-off year
      {"DATUM", [](xb::WorkArea& w, int f) { w.SetDate(f, xb::JulianFromYmd(9999, 12, 31) + 1); }, "        "},
      {"DATUM", [](xb::WorkArea& w, int f) { w.SetString(f, "  .  .    "); }, "        "},
      {"INLAGER", [](xb::WorkArea& w, int f) { w.SetLogical(f, true); }, "T"},
      {"INLAGER", [](xb::WorkArea& w, int f) { w.SetString(f, "F"); }, "F"},
  };
  wa_->Append();
  for (const Case& c : cases) {
    const int f = wa_->F(c.field);
    c.set(*wa_, f);
    EXPECT_EQ(wa_->GetRaw(f), c.raw) << c.field;
  }
  EXPECT_EQ(wa_->Post(), 1u);
  EXPECT_EQ(wa_->GetString(wa_->F("MATNR")), "123456789012345");
  EXPECT_EQ(wa_->GetString(wa_->F("MATEK")), "");
  EXPECT_EQ(wa_->GetString(wa_->F("DATUM")), "          ");  // empty date, 10 blanks
  EXPECT_FALSE(wa_->GetLogical(wa_->F("INLAGER")));
}

// Numbers in fields of every width and scale, written as the decimal text
// of the value rounded half away from zero: the same bytes as the value
// printed with std::to_chars (the rounded quotient, no sign for a zero).
TEST(EngineNumbers, FieldTextIsTheRoundedDecimalValue) {
  TempDir dir;
  std::vector<xb::FieldDef> fields;
  const int scales[][2] = {{20, 0}, {20, 2}, {20, 5}, {19, 15}, {11, 2}, {3, 0}, {6, 4}};
  for (std::size_t i = 0; i < std::size(scales); ++i)
    fields.push_back({"N" + std::to_string(i), 'N', scales[i][0], scales[i][1], 0});
  const std::string path = dir.File("NUM.DBF");
  xb::CreateTable(path, fields);
  xb::WorkArea wa(xbtest::SuiteEnv());
  wa.Open(path);
  auto expected = [](double v, int width, int dec) {
    const double p = std::pow(10.0, dec);
    const double scaled = std::round(std::fabs(v) * p);
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, (v < 0 ? -scaled : scaled) / p, std::chars_format::fixed, dec);
    std::string t(buf, res.ptr);
    if (t.size() > 1 && t[0] == '-' && t.find_first_not_of("-0.") == std::string::npos) t.erase(0, 1);
    if (static_cast<int>(t.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
    return std::string(static_cast<std::size_t>(width) - t.size(), ' ') + t;
  };
  std::uint64_t seed = 99;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  };
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 0.005, -0.005, 0.0049999, 1.005, 2.675, 1e15, 4503599627370495.0,
                                4503599627370497.0, 9.999999999999999e14, -123456.789, 1e19, 99999999999999999999.0};
  for (int i = 0; i < 3000; ++i) {
    const double mant = static_cast<double>(next() % 2000000001) - 1000000000.0;
    values.push_back(mant / std::pow(10.0, static_cast<double>(next() % 18)) * std::pow(10.0, static_cast<double>(next() % 8)));
  }
  wa.Append();
  for (double v : values) {
    for (std::size_t i = 0; i < std::size(scales); ++i) {
      wa.SetNumber(static_cast<int>(i), v);
      ASSERT_EQ(wa.GetRaw(static_cast<int>(i)), expected(v, scales[i][0], scales[i][1])) << v << " N" << i;
    }
  }
  wa.Cancel();
}

// A number that is no number once scaled to its decimals (1e308 in an
// N(9,2)) is refused with the range error and the field keeps its value; a
// field that holds such a text ("inf", from a damaged file) reads as 0 and
// takes a new value.
TEST_F(EngineRecords, NumbersBeyondDoubleOnceScaledAreRefused) {
  const int f = wa_->F("MATEK");
  wa_->Append();
  wa_->SetNumber(f, 12);
  const std::function<void()> refused[] = {
      [&] { wa_->SetNumber(f, 1e308); },
      [&] { wa_->SetNumber(f, -1e308); },
      [&] { wa_->SetNumber(f, std::numeric_limits<double>::infinity()); },
      [&] { wa_->SetNumber(f, std::nan("")); },
      [&] { wa_->SetString(f, "1e308"); },
      [&] { wa_->SetValue(f, xb::Value::Num(1.7e308, 9, 2)); },
  };
  for (const auto& set : refused) {
    EXPECT_EQ(Code(set), xb::kErrRange);
    EXPECT_EQ(wa_->GetRaw(f), "    12.00");
  }
  wa_->SetString(f, "1e400");  // no number for the parser: 0, as any other text
  EXPECT_EQ(wa_->GetRaw(f), "     0.00");
  wa_->SetRaw(f, "      inf");
  const std::uint32_t r = wa_->Post();
  EXPECT_EQ(wa_->GetNumber(f), 0.0);
  wa_->Edit();
  wa_->SetNumber(f, wa_->GetNumber(f) + 5);
  wa_->Post();
  wa_->GoTo(r);
  EXPECT_EQ(wa_->GetRaw(f), "     5.00");
}

TEST_F(EngineRecords, DatesFollowTheEnvironment) {
  wa_->Append();
  wa_->SetDate(wa_->F("DATUM"), xb::JulianFromYmd(2026, 3, 7));
  wa_->Post();
  const int f = wa_->F("DATUM");
  EXPECT_EQ(wa_->GetString(f), "07.03.2026");
  env_->SetCentury(false);
  EXPECT_EQ(wa_->GetString(f), "07.03.26");
  env_->SetDateFormat(xb::DateFormat::American);
  EXPECT_EQ(wa_->GetString(f), "03/07/26");
  EXPECT_EQ(wa_->GetValue(f).date, xb::JulianFromYmd(2026, 3, 7));
  env_->SetDateFormat(xb::DateFormat::German);
  env_->SetCentury(true);
  EXPECT_EQ(env_->ParseDate("31.12.1999"), xb::JulianFromYmd(1999, 12, 31));
  EXPECT_EQ(env_->ParseDate(""), 0);
  EXPECT_THROW(env_->ParseDate("31.02.2026"), xb::EngineError);
  EXPECT_THROW(env_->ParseDate("heute"), xb::EngineError);
}

TEST_F(EngineRecords, MemosAreBinarySafeAndWrittenAtPost) {
  std::string blob("\x00\x01TX\x00\xFF", 6);
  blob += std::string(5000, 'x');
  wa_->Append();
  wa_->SetMemo(wa_->F("TXDATA"), blob);
  EXPECT_EQ(wa_->GetMemo(wa_->F("TXDATA")), blob);  // pending, read back from the buffer
  wa_->Post();
  EXPECT_EQ(wa_->MemoLength(wa_->F("TXDATA")), blob.size());
  wa_->Close();
  wa_->Open(path_);
  EXPECT_EQ(wa_->GetMemo(wa_->F("TXDATA")), blob);
  // Read in pieces into a caller's buffer, as blob readers do.
  std::string pieces;
  char part[700];
  std::size_t got;
  for (std::uint32_t off = 0; (got = wa_->ReadMemo(wa_->F("TXDATA"), off, part, sizeof part)) > 0; off += got)
    pieces.append(part, got);
  EXPECT_EQ(pieces, blob);
  // Writing a memo in browse state locks and unlocks the record itself.
  wa_->SetMemo(wa_->F("TXDATA"), "kurz");
  EXPECT_EQ(wa_->GetMemo(wa_->F("TXDATA")), "kurz");
  EXPECT_EQ(wa_->State(), xb::EditState::Browse);
  xb::WorkArea other(env_);
  other.Open(path_);
  EXPECT_EQ(other.GetMemo(other.F("TXDATA")), "kurz");
  other.Edit();  // the lock was released
  other.Cancel();
}

// A Post the index refuses (here: another process died inside an index
// update) changes nothing: not even a memo that would fit its old blocks.
TEST_F(EngineRecords, RefusedPostLeavesTheMemoAsItWas) {
  wa_->Append();
  wa_->SetString(wa_->F("MATNR"), "1");
  wa_->SetMemo(wa_->F("TXDATA"), std::string(300, 'a'));
  wa_->Post();
  wa_->Edit();
  wa_->SetMemo(wa_->F("TXDATA"), "kurz");
  {
    std::fstream f(dir_.File("MAT.NSX"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1016);
    f.write("KXUP", 4);
  }
  try {
    wa_->Post();
    ADD_FAILURE() << "Post did not fail";
  } catch (const xb::EngineError& e) {
    EXPECT_EQ(e.code(), xb::kErrIndexStale);
  }
  wa_->Cancel();
  xb::WorkArea other(env_);
  other.Open(path_, {.openIndex = false});
  EXPECT_EQ(other.GetMemo(other.F("TXDATA")), std::string(300, 'a'));
}

// A date field of another width than 8 (a damaged or foreign file) is read
// as the empty date and refused for writing: never read or written past its
// bytes (here it ends the record).
TEST(EngineForeignFields, DateFieldOfAnotherWidth) {
  TempDir dir;
  const std::string path = dir.File("D.DBF");
  xb::CreateTable(path, {{"NAME", 'C', 5, 0, 0}, {"DT", 'C', 3, 0, 0}});
  {
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(path);
    wa.Append();
    wa.SetString(0, "abc");
    wa.SetString(1, "201");
    wa.Post();
  }
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(32 + 32 + 11);
    f.put('D');
  }
  xb::WorkArea wa(xbtest::SuiteEnv());
  wa.Open(path);
  ASSERT_EQ(wa.Field(1).type, 'D');
  ASSERT_EQ(wa.Field(1).len, 3);
  EXPECT_EQ(wa.GetDate(1), 0);
  EXPECT_EQ(wa.GetValue(1).date, 0);
  wa.Edit();
  int code = 0;
  try {
    wa.SetDate(1, 2451545);
  } catch (const xb::EngineError& e) {
    code = e.code();
  }
  EXPECT_EQ(code, xb::kErrField);
  wa.Post();
  EXPECT_EQ(wa.GetRaw(0), "abc  ");
  EXPECT_EQ(wa.GetRaw(1), "201");
  EXPECT_EQ(wa.RecCount(), 1u);
}

TEST(EngineBlob, OldBinaryBlobFieldReadsAndWritesLikeAMemo) {
  TempDir dir;
  const std::string path = dir.File("OBJ.DBF");
  xb::CreateTable(path, {{"NR", 'C', 5, 0, 0}, {"BILD", 'B', 10, 0, 0}});
  xb::WorkArea wa(xbtest::SuiteEnv());
  wa.Open(path);
  const std::string bytes("\x89PNG\r\n\x1a\n\x00\x00", 10);
  wa.Append();
  wa.SetString(0, "1");
  wa.SetMemo(1, bytes);
  wa.Post();
  wa.Close();
  wa.Open(path);
  EXPECT_EQ(wa.Field(1).type, 'B');
  EXPECT_EQ(wa.MemoLength(1), bytes.size());
  EXPECT_EQ(wa.GetMemo(1), bytes);
  EXPECT_EQ(wa.GetValue(1).str, bytes);
}

TEST_F(EngineRecords, RefreshShowsWhatAnotherCursorWrote) {
  AddMaterial(*wa_, "001", "1", "ALT");
  xb::WorkArea other(env_);
  other.Open(path_);
  other.Edit();
  other.SetString(other.F("SUCH"), "NEU");
  other.Post();
  wa_->Refresh();
  EXPECT_EQ(xbtest::Trim(wa_->GetString(wa_->F("SUCH"))), "NEU");
  EXPECT_EQ(wa_->RecNo(), 1u);
}

TEST_F(EngineRecords, CancelledAppendLeavesNothingAndEditNeedsEditState) {
  wa_->Append();
  wa_->SetString(wa_->F("SUCH"), "WEG");
  wa_->Cancel();
  EXPECT_EQ(wa_->RecCount(), 0u);
  EXPECT_EQ(Code([&] { wa_->SetString(wa_->F("SUCH"), "X"); }), xb::kErrNotEditing);
  EXPECT_EQ(Code([&] { wa_->Post(); }), xb::kErrNotEditing);
  EXPECT_EQ(Code([&] { wa_->Edit(); }), xb::kErrArgument);  // at EOF
  AddMaterial(*wa_, "001", "1", "A");
  wa_->Edit();
  wa_->SetString(wa_->F("SUCH"), "GEAENDERT");
  wa_->Cancel();
  EXPECT_EQ(xbtest::Trim(wa_->GetString(wa_->F("SUCH"))), "A");
  EXPECT_EQ(Code([&] { wa_->F("NOFIELD"); }), xb::kErrField);
  EXPECT_EQ(Code([&] { wa_->GetNumber(wa_->F("SUCH")); }), xb::kErrField);
}

TEST_F(EngineRecords, PostReturnsTheNumberOfTheNewRecord) {
  xb::WorkArea other(env_);
  other.Open(path_);
  EXPECT_EQ(AddMaterial(*wa_, "001", "1", "A"), 1u);
  EXPECT_EQ(AddMaterial(other, "001", "2", "B"), 2u);  // another cursor's append
  EXPECT_EQ(AddMaterial(*wa_, "001", "3", "C"), 3u);
  EXPECT_EQ(wa_->RecNo(), 3u);
  EXPECT_EQ(other.RecCount(), 3u);
  other.SetOrder(other.OrderByName("QSUCH"));
  other.GoBottom();
  EXPECT_EQ(other.RecNo(), 3u);  // the index shows the other cursor's record
  EXPECT_TRUE(xbtest::Verifies(other));
}

TEST_F(EngineRecords, RecordLockConflictBetweenTwoCursors) {
  AddMaterial(*wa_, "001", "1", "A");
  xb::WorkArea other(env_);
  other.Open(path_);
  wa_->GoTo(1);
  wa_->Edit();
  other.GoTo(1);
  EXPECT_THROW(other.Edit(), xb::LockError);
  EXPECT_THROW(other.Delete(), xb::LockError);
  EXPECT_EQ(other.State(), xb::EditState::Browse);
  wa_->SetString(wa_->F("SUCH"), "NEU");
  wa_->Post();
  other.Edit();  // free again, and the edit reads the posted record
  EXPECT_EQ(xbtest::Trim(other.GetString(other.F("SUCH"))), "NEU");
  other.Cancel();
}

TEST_F(EngineRecords, OpenErrorsAndReadOnlyUse) {
  xb::WorkArea w(env_);
  EXPECT_EQ(Code([&] { w.Open(dir_.File("FEHLT.DBF")); }), xb::kErrOpen);
  EXPECT_FALSE(w.IsOpen());
  xb::OpenOptions ro;
  ro.readOnly = true;
  w.Open(path_, ro);
  EXPECT_EQ(Code([&] { w.Append(); }), xb::kErrReadOnly);
  w.Close();
  // Exclusive use keeps everybody else out, and the other way round.
  xb::OpenOptions ex;
  ex.exclusive = true;
  EXPECT_EQ(Code([&] { w.Open(path_, ex); }), xb::kErrExclusive);
  wa_->Close();
  w.Open(path_, ex);
  EXPECT_EQ(Code([&] { wa_->Open(path_); }), xb::kErrExclusive);
  EXPECT_EQ(w.SetSystemProperty(1009, xb::Value{}).type, xb::ValueType::Nil);
}

// An index file that is a symbolic link is refused like a linked table
// file (never read or written through the link), and a tag is never created
// through one.
TEST_F(EngineRecords, LinkedIndexFileIsRefused) {
  wa_->Close();
  TempDir elsewhere;
  const std::string nsx = dir_.File("MAT.NSX");
  std::filesystem::rename(nsx, elsewhere / "MAT.NSX");
  std::filesystem::create_symlink(elsewhere / "MAT.NSX", nsx);
  for (bool readOnly : {true, false}) {
    try {
      wa_->Open(path_, {.readOnly = readOnly});
      ADD_FAILURE() << "opened through the link";
    } catch (const xb::EngineError& e) {
      EXPECT_EQ(e.code(), xb::kErrOpen);
      EXPECT_NE(std::string(e.what()).find("symbolischer Verweis"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(wa_->IsOpen());
  }
  std::filesystem::remove(nsx);
  std::filesystem::create_symlink(elsewhere / "NEU.NSX", nsx);  // dangling
  xb::WorkArea w(env_);
  w.Open(path_, {.exclusive = true});
  EXPECT_EQ(Code([&] { w.CreateTag({"QSUCH", "UPPER(SUCH)", "", false, false}); }), xb::kErrCreate);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "NEU.NSX"));
}

TEST_F(EngineRecords, MissingOrStaleIndexIsReportedNotUsed) {
  AddMaterial(*wa_, "001", "1", "A");
  wa_->Close();
  const std::string nsx = dir_.File("MAT.NSX");
  {
    std::filesystem::resize_file(nsx, 100);  // cut short: not an index any more
  }
  wa_->Open(path_);
  EXPECT_EQ(wa_->GetIndexState(), xb::IndexState::Stale);
  EXPECT_FALSE(wa_->IndexProblem().empty());
  EXPECT_EQ(wa_->OrderCount(), 0);
  EXPECT_EQ(wa_->OrderName(6), "");  // the opener's "last tag missing" test fires
  EXPECT_EQ(wa_->RecCount(), 1u);   // the table itself is fine
  wa_->Close();
  std::filesystem::remove(nsx);
  wa_->Open(path_);
  EXPECT_EQ(wa_->GetIndexState(), xb::IndexState::None);
  EXPECT_EQ(wa_->OrderCount(), 0);
}

TEST_F(EngineRecords, IndexOfAnotherStructureIsStale) {
  // The data file is created anew without the fields the tags name; the old
  // index beside it must not be used.
  wa_->Close();
  xb::CreateTable(path_, {{"NR", 'C', 3, 0, 0}});
  wa_->Open(path_);
  EXPECT_EQ(wa_->GetIndexState(), xb::IndexState::Stale);
  EXPECT_EQ(wa_->OrderCount(), 0);
  // Creating a tag starts the index afresh.
  wa_->Close();
  xb::OpenOptions ex;
  ex.exclusive = true;
  wa_->Open(path_, ex);
  EXPECT_EQ(wa_->CreateTag({"SNR", "UPPER(NR)", ".not.deleted()", true, false}), 1);
  EXPECT_EQ(wa_->GetIndexState(), xb::IndexState::Ok);
  EXPECT_EQ(wa_->OrderCount(), 1);
}

}  // namespace

/*
 * Checks the phrase logic in three layers: pure functions on strings and flags, reads and writes
 * on a FLOSKEL table in a temporary directory, and the hand-over of a phrase to another window
 * through global memory. The table fixture appends rows through a work area of its own, as another
 * station would, and reads them through the dataset objects. The hand-over fixture builds on it:
 * it installs a counting heap and a local message bus, then registers a caller window whose
 * handler collects the replies. A posted reply reaches that collection when the test runs
 * ProcessPostedMessages.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/records/Records.h"
#include "core/tables/TableRegistry.h"
#include "masterdata/floskel/Floskel.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/xbase/Engine.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kelvo::floskel;

TEST(FloskelTypes, VerwendungAndIndex) {
  struct Case {
    const char* dokTyp;
    const char* text;
  };
  // A code just past the last type ("6"), just before the first ("-1"), or no number at all gives
  // an empty text, not an error.
  for (const Case& c : {Case{"0", "allgemein"}, Case{"3", "Rechnung"}, Case{"5", "Text"}, Case{"6", ""},
                        Case{"x", ""}, Case{"", ""}, Case{"-1", ""}}) {
    EXPECT_EQ(VerwendungText(c.dokTyp), c.text) << c.dokTyp;
  }
  EXPECT_EQ(DokTypIndex("2"), 2);
  EXPECT_EQ(DokTypIndex("x"), std::nullopt);
  EXPECT_EQ(DokTypIndex(""), std::nullopt);
}

TEST(FloskelTypes, OnlyOneDigitFromZeroToFourPreselectsATab) {
  struct Case {
    std::optional<std::string> filter;
    std::optional<int> tab;
  };
  // Type 5 has a text of its own but is not preselected, so the upper limit here is 4 and not the
  // last type. A missing filter and an empty one behave alike, and " 3" shows that blanks are not
  // trimmed.
  const Case cases[] = {{"3", 3},           {"0", 0},           {"4", 4},           {"5", std::nullopt},
                        {"9", std::nullopt}, {"12", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt},
                        {"a", std::nullopt}, {" 3", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(FilterTab(c.filter), c.tab) << c.filter.value_or("(none)");
  // A key is sought at exactly three characters; "12" is not padded and "0123" is not cut.
  EXPECT_TRUE(SeekKeySought("012"));
  EXPECT_FALSE(SeekKeySought("12"));
  EXPECT_FALSE(SeekKeySought("0123"));
}

TEST(FloskelTypes, PageWidthFromTheFirstThreeCharacters) {
  // The expected values follow from 56.7 twips per millimetre: 155 * 56.7 = 8788.5, 100 * 56.7 =
  // 5670 and 180 * 56.7 = 10206.
  EXPECT_EQ(PageWidthTwips("155"), 8788);  // 8788.5 rounds to even
  EXPECT_EQ(PageWidthTwips("100 mm"), 5670);
  EXPECT_EQ(PageWidthTwips("1805"), 10206);  // "180"
  EXPECT_EQ(PageWidthTwips("abc"), std::nullopt);
  // A letter within the first three characters spoils the whole value, while in "100 mm" the text
  // after them is ignored.
  EXPECT_EQ(PageWidthTwips("1x5"), std::nullopt);
  EXPECT_EQ(PageWidthTwips(""), std::nullopt);
  EXPECT_NE(PageWidthError("abc").find("\"Gesamtpreis\""), std::string::npos);
}

TEST(FloskelTypes, ButtonsShownPerMode) {
  struct Case {
    bool edit, readOnly, empty;
    TButtons want;
  };
  // Edit mode decides alone: with it set, the other two flags change nothing, as the last two rows
  // show. Outside edit mode the first button needs a phrase and a form that is not read-only, the
  // third only needs a phrase.
  const Case cases[] = {
      {false, false, false, {true, true, true}},  {false, true, false, {false, true, true}},
      {false, false, true, {false, true, false}}, {true, false, false, {true, false, false}},
      {true, true, true, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.edit) + std::to_string(c.readOnly) + std::to_string(c.empty));
    EXPECT_EQ(Buttons(c.edit, c.readOnly, c.empty), c.want);
  }
  // A type tab follows the type of the saved phrase: from tab 2, type 4 leads to tab 4 and type 0
  // to tab 0. Tab 0 lists all types, so the phrase stays visible there and the tab is kept.
  EXPECT_EQ(TabAfterSave(2, 0), 0);
  EXPECT_EQ(TabAfterSave(2, 4), 4);
  EXPECT_EQ(TabAfterSave(0, 4), 0);
}

// ---- on a real FLOSKEL table

class FloskelTable : public ::testing::Test {
 protected:
  // The table is named but left closed. Tests append their rows first and then open it themselves.
  void SetUp() override {
    kelvo::testing::CreateFromDesc(dir_.path(), kelvo::kFLOSKEL);
    source_.SetDataSet(&table_);
    apollo_.SetDataSource(&source_);
    apollo_.SetApolloEnv(&env_);
    env_.SetExact(true);
    table_.SetDatabaseName(dir_.path());
    table_.SetTableName("FLOSKEL.DBF");
  }
  // Writes one row through a separate environment, so the dataset under test has no part in it,
  // and returns the record number the engine assigned. The title is converted to ANSI, the form in
  // which the table stores it. Without fields the memo is not touched and TXFIELDS stays empty.
  std::uint32_t Append(const std::string& nr, const std::string& typ, const std::string& bez,
                       const std::string& fields = {}) {
    xb::WorkArea a(std::make_shared<xb::Environment>());
    a.Open(dir_.path() + "/FLOSKEL.DBF");
    a.Append();
    a.SetRaw(a.F("NR"), nr);
    a.SetRaw(a.F("DOKTYP"), typ);
    a.SetRaw(a.F("BEZ"), charset::Utf8ToAnsi(bez));
    if (!fields.empty()) a.SetMemo(a.F("TXFIELDS"), fields);
    std::uint32_t r = a.Post();
    a.Close();
    return r;
  }
  // Lists the numbers visible under the current query, in table order. It leaves the cursor at the
  // end, so a test that needs a current record must position it again.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (table_.First(); !table_.Eof(); table_.Next()) out.push_back(table_.FieldByName("NR").AsString());
    return out;
  }

  // Members are destroyed in reverse order, so the directory outlives the table objects working in
  // it, and apollo_ goes before the objects it points to.
  testsupport::TempDir dir_{"floskel"};
  db::TApolloEnv env_;
  db::TTable table_;
  db::TDataSource source_;
  db::TApollo apollo_;
};

TEST_F(FloskelTable, ATypeTabShowsTheGeneralPhrasesAndItsOwn) {
  // Each phrase carries its type as its number: "003" is the one of type 3. The expected lists
  // below can therefore be read as lists of types.
  for (int t = 0; t < kDokTypCount; ++t) Append("00" + std::to_string(t), std::to_string(t), "Floskel");
  table_.Open();
  struct Case {
    int tab;
    std::vector<std::string> want;
  };
  for (const Case& c : {Case{3, {"000", "003"}}, Case{5, {"000", "005"}}, Case{1, {"000", "001"}},
                        Case{0, {"000", "001", "002", "003", "004", "005"}}}) {
    SCOPED_TRACE(c.tab);
    apollo_.Query(TabQuery(c.tab));
    EXPECT_EQ(Shown(), c.want);
  }
}

// Another station appends between the post and the writing of the merge
// fields: the fields land on the phrase that was saved.
TEST_F(FloskelTable, FieldsGoToTheRecordTheEngineGaveThePhrase) {
  Append("001", "0", "Erste");
  table_.Open();
  table_.Append();
  table_.FieldByName("NR").SetAsString("002");
  table_.FieldByName("DOKTYP").SetAsString("3");
  table_.FieldByName("BEZ").SetAsString("Zahlungsziel");
  // Record 1 is taken by "001", so the post gives record 2. The foreign append that follows gets
  // record 3, which would receive the fields if the last record were used instead of rec.
  std::uint32_t rec = PostPhrase(apollo_);
  EXPECT_EQ(rec, 2u);
  Append("003", "0", "Fremd");
  // Two field records of 65 bytes each; offsets 64 and 129 are the last byte of each, its type.
  std::string fields(130, '\0');
  fields[64] = 4;
  fields[129] = 53;
  std::string msg;
  ASSERT_TRUE(StoreFields(apollo_, rec, fields, &msg)) << msg;
  apollo_.GoTo(2);
  EXPECT_EQ(apollo_.GetBlob("TXFIELDS"), fields);
  apollo_.GoTo(3);
  EXPECT_EQ(apollo_.BlobLength("TXFIELDS"), 0u);
  // apollo_ and table_ share one cursor, so after GoTo(3) the dataset reads the foreign row.
  EXPECT_EQ(table_.FieldByName("BEZ").AsString(), "Fremd");
}

// A heap that can refuse blocks of one size and counts the live ones.
class RefusingHeap : public win16::GlobalHeap {
 public:
  win16::HGLOBAL Alloc(uint16_t flags, uint32_t size) override {
    // A refused size looks to the caller like a failed allocation: handle 0, and nothing is
    // recorded as live.
    if (size == refuse) return 0;
    win16::HGLOBAL h = inner_->Alloc(flags, size);
    if (h != 0) live.insert(h);
    return h;
  }
  void* Lock(win16::HGLOBAL h) override { return inner_->Lock(h); }
  bool Unlock(win16::HGLOBAL h) override { return inner_->Unlock(h); }
  uint32_t Size(win16::HGLOBAL h) override { return inner_->Size(h); }
  win16::HGLOBAL ReAlloc(win16::HGLOBAL h, uint32_t size, uint16_t flags) override {
    return inner_->ReAlloc(h, size, flags);
  }
  win16::HGLOBAL Free(win16::HGLOBAL h) override {
    win16::HGLOBAL r = inner_->Free(h);
    // Free returns 0 on success, so a handle that could not be freed stays in the set and shows up
    // as a leak.
    if (r == 0) live.erase(h);
    return r;
  }
  uint16_t Flags(win16::HGLOBAL h) override { return inner_->Flags(h); }
  // The initial value is a size no test asks for, so nothing is refused until a test sets it.
  uint32_t refuse = 0xFFFFFFFF;
  std::set<win16::HGLOBAL> live;

 private:
  std::shared_ptr<win16::GlobalHeap> inner_ = win16::MakeLocalGlobalHeap();
};

class FloskelHandOver : public FloskelTable {
 protected:
  void SetUp() override {
    FloskelTable::SetUp();
    win16::SetGlobalHeap(heap_);
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    caller_ = win16::RegisterWindow("Kalkulation", "KALK",
                                    [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
                                      replies_.push_back({m, w, l});
                                      return win16::LRESULT(0);
                                    });
  }
  void TearDown() override {
    table_.Close();
    // Bus and heap are shared by the whole process; resetting them keeps one test's objects from
    // reaching the next.
    win16::SetMessageBus(nullptr);
    win16::SetGlobalHeap(nullptr);
  }
  std::vector<uint8_t> Bytes(win16::HGLOBAL h) {
    std::vector<uint8_t> out(win16::GlobalSize(h));
    std::memcpy(out.data(), win16::GlobalLock(h), out.size());
    win16::GlobalUnlock(h);
    return out;
  }
  // Builds the callback that supplies the phrase text. It notes which form was asked for and keeps
  // the handle of its 40-byte block for comparison; plain is what it reports back, whatever was
  // asked.
  TPhraseTextFn Text(bool plain) {
    return [this, plain](bool wantPlain) {
      askedPlain_ = wantPlain;
      text_ = win16::GlobalAlloc(win16::GMEM_DDESHARE, 40);
      return TPhraseText{text_, plain};
    };
  }
  struct Reply {
    uint16_t msg;
    win16::WPARAM w;
    win16::LPARAM l;
  };
  std::shared_ptr<RefusingHeap> heap_ = std::make_shared<RefusingHeap>();
  win16::HWND caller_ = 0;
  std::vector<Reply> replies_;
  win16::HGLOBAL text_ = 0;
  bool askedPlain_ = false;
};

TEST_F(FloskelHandOver, TheBlockWithTextAndFieldsByteForByte) {
  std::string fields(130, '\0');
  // Since 7 is odd, the 130 byte values all differ, so a shifted or swapped byte is noticed. At i
  // = 73 the value is 512, a zero byte, which would expose a copy that stops at the first zero.
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = static_cast<char>(i * 7 + 1);
  Append("012", "3", "Zahlung ohne Abzug", fields);
  table_.Open();
  THandOverResult r = HandOverPhrase(apollo_, caller_, false, 0, Text(false));
  ASSERT_TRUE(r.Picked()) << r.Message;
  EXPECT_FALSE(askedPlain_);
  // The reply is posted, not sent, so replies_ is still empty before this call.
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0].msg, 3025);
  EXPECT_EQ(replies_[0].l, 3036);
  ASSERT_EQ(replies_[0].w, r.Block);
  std::vector<uint8_t> b = Bytes(r.Block);
  ASSERT_EQ(b.size(), 62u);
  std::vector<uint8_t> want(62, 0);
  // Strings are stored as a length byte followed by the characters: 3 and "012" at offset 0, 18
  // and the title at offset 4. Unused title bytes must be zero up to offset 54, since the whole
  // block is compared.
  want[0] = 3;
  std::memcpy(&want[1], "012", 3);
  want[4] = 18;
  std::memcpy(&want[5], "Zahlung ohne Abzug", 18);
  want[55] = static_cast<uint8_t>(text_ & 0xFF);
  want[56] = static_cast<uint8_t>(text_ >> 8);
  want[57] = 1;  // formatted
  want[58] = 2;  // two field records
  // The field handle is created inside the hand-over and cannot be predicted. It is read from the
  // block, low byte first, copied into the expectation, and then checked through the contents it
  // refers to.
  win16::HGLOBAL hFields = static_cast<win16::HGLOBAL>(b[60] | b[61] << 8);
  want[60] = b[60];
  want[61] = b[61];
  EXPECT_EQ(b, want);
  ASSERT_NE(hFields, 0);
  std::vector<uint8_t> got = Bytes(hFields);
  EXPECT_EQ(std::string(got.begin(), got.end()), fields);
  // The receiver must get the block with no lock left on it.
  EXPECT_EQ(win16::GlobalFlags(r.Block) & win16::GMEM_LOCKCOUNT, 0);
}

TEST_F(FloskelHandOver, APhraseWithoutFieldsAndAsPlainText) {
  Append("001", "0", "Gruß");
  table_.Open();
  THandOverResult r = HandOverPhrase(apollo_, caller_, false, 1, Text(true));
  ASSERT_TRUE(r.Picked());
  EXPECT_TRUE(askedPlain_);
  kelvo::TFloskelUebernahme f;
  std::vector<uint8_t> b = Bytes(r.Block);
  ASSERT_TRUE(f.Read(b.data(), b.size()));
  EXPECT_EQ(f.NR, "001");
  EXPECT_EQ(f.BEZ, "Gruß");
  EXPECT_EQ(f.hText, text_);
  EXPECT_FALSE(f.IsFormatted);
  EXPECT_EQ(f.FieldCount, 0);
  EXPECT_EQ(f.hFields, 0);
}

TEST_F(FloskelHandOver, FailuresAreReportedAndLeaveNoBlockBehind) {
  Append("012", "3", "Mit Feldern", std::string(65, '\x01'));
  table_.Open();
  // Comparing the sets of live handles shows for each failure that every block made on the way was
  // freed, including the text from the callback.
  std::set<win16::HGLOBAL> before = heap_->live;
  // No block for the fields: not handed over without them.
  heap_->refuse = 65;
  // The sizes tell the allocations apart: 65 bytes for the one field record, 40 for the text, 62
  // for the record. Refusing 65 therefore hits only the field block.
  THandOverResult r = HandOverPhrase(apollo_, caller_, false, 0, Text(false));
  EXPECT_EQ(r.Outcome, THandOverOutcome::NoBlock);
  EXPECT_EQ(r.Message, kNoFieldsText);
  EXPECT_EQ(heap_->live, before);
  // No block for the record.
  heap_->refuse = 62;
  r = HandOverPhrase(apollo_, caller_, false, 0, Text(false));
  EXPECT_EQ(r.Outcome, THandOverOutcome::NoBlock);
  EXPECT_EQ(r.Message, kNoBlockText);
  EXPECT_EQ(heap_->live, before);
  // The caller is gone.
  heap_->refuse = 0xFFFFFFFF;
  win16::DestroyWindow(caller_);
  // All allocations succeed now and only the posting fails, so the blocks must be taken back by
  // the sender.
  r = HandOverPhrase(apollo_, caller_, false, 0, Text(false));
  EXPECT_EQ(r.Outcome, THandOverOutcome::NotPosted);
  EXPECT_EQ(r.Message, kNotPostedText);
  EXPECT_EQ(heap_->live, before);
  // Read-only (the test window) and no caller: nothing at all.
  EXPECT_EQ(HandOverPhrase(apollo_, caller_, true, 0, Text(false)).Outcome, THandOverOutcome::Skipped);
  EXPECT_EQ(HandOverPhrase(apollo_, 0, false, 0, Text(false)).Outcome, THandOverOutcome::Skipped);
  EXPECT_TRUE(replies_.empty());
}

}  // namespace

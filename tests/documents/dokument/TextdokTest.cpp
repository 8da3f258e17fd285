/*
 * Tests the picker for text documents against a small register with two text documents and one
 * quote. Open sends a request through ShowTextDokForm and returns the form that the service keeps;
 * the tests then move, filter or search its table and click its buttons. Picks are checked on the
 * messages and the raw memory block sent back, lookups on the record positions of the form's
 * cursors.
 */
#include "documents/dokument/Textdok.h"

#include <gtest/gtest.h>

#include "core/service/Requests.h"
#include "documents/dokument/KeptDocForm.h"
#include "tests/documents/dokument/DocFixture.h"

namespace kelvo::docs {
namespace {

namespace m = ::suitelink::msg;

class TextDokTest : public doctest::DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    // Customer 10001 gets an address row here and 10002 does not; its SUCH value is what KundeSuch
    // returns.
    Insert(kADRESSEN, {{"KU_NR", "10001"}, {"SUCH", "HAEUSLER"}, {"FA_TITEL", "Bäckerei"}, {"NAME", "Häusler"}});
    brief_ = Insert(kDOKUMENT, {{"ID", "G"}, {"NAME", "BRIEF1"}, {"KUNDE", "10001"}, {"BETREFF", "Einladung"},
                                {"TYPUNDNR", "BRIEF1.TXD"}, {"DATUM", "20050301"}, {"BETRAG", "99"},
                                {"BEZUGID", "G"}, {"BEZUGNAME", "VORLAGE"}, {"FAELLIG", "20050310"}});
    Insert(kDOKUMENT, {{"ID", "G"}, {"NAME", "BRIEF2"}, {"KUNDE", "10002"}, {"BETREFF", "Mahnung"},
                       {"DATUM", "20050302"}, {"BEZUGID", "7"}, {"BEZUGNAME", "LS000001"}});
    // This row has ID 1 instead of G, so it must stay out of the picker's list.
    Insert(kDOKUMENT, {{"ID", "1"}, {"NAME", "AF00007A"}, {"BETREFF", "kein Text"}});
  }
  // The service holds the form inside a KeptDocForm wrapper, hence the cast before Get. EXPECT is
  // used because ASSERT macros need a function returning void.
  TTextDokForm& Open(const FormCall& c) {
    EXPECT_TRUE(ShowTextDokForm(c, [] { return std::make_unique<TTextDokForm>(); }));
    auto* k = dynamic_cast<KeptDocForm<TTextDokForm>*>(service_->Form(KeptFormKind::TextDok).Form.get());
    EXPECT_NE(k, nullptr);
    return *k->Get();
  }
  std::uint32_t brief_ = 0;
};

TEST_F(TextDokTest, PickGoesOutAs3057ThenTheHideAs3052WhicheverRequest) {
  for (uint16_t request : {m::TextDok, m::TextDok2}) {
    // Drops the previous round's messages so that the count of two below covers this request
    // alone.
    got_.clear();
    FormCall c = Call(request);
    // The seek key is ID followed by NAME: "G" + "BRIEF1".
    c.Request->SeekKey = "GBRIEF1";
    TTextDokForm& f = Open(c);
    EXPECT_EQ(f.Caption(), "tarvo - Textdokumente");
    EXPECT_EQ(f.BezugText(), "Textdokument  VORLAGE");
    // BRIEF1 was inserted without a PROJNAME, which yields this text.
    EXPECT_EQ(f.ProjektText(), "nicht zugeordnet");
    f.ButtonOkClick();
    auto r = Replies();
    ASSERT_EQ(r.size(), 2u) << request;
    // The pick carries the block's handle and TextDok2 even when TextDok was the request; the hide
    // that follows carries 0 and TextDok.
    EXPECT_EQ(std::get<2>(r[0]), m::TextDok2);
    EXPECT_EQ(r[1], doctest::Msg(m::Reply, 0, m::TextDok));
    win16::HGLOBAL h = std::get<1>(r[0]);
    ASSERT_NE(h, 0);
    const uint8_t* p = static_cast<const uint8_t*>(win16::GlobalLock(h));
    TDokumentUebernahme b;
    ASSERT_TRUE(b.Read(p, TDokumentUebernahme::Size));
    EXPECT_EQ(b.ID, "G");
    EXPECT_EQ(b.NAME, "BRIEF1");
    EXPECT_EQ(b.BETREFF, "Einladung");
    // The stored 20050301 leaves as day, month, year.
    EXPECT_EQ(b.DATUM, "01.03.2005");
    // Checked on the raw bytes, so that leftovers outside the parsed fields would show too.
    for (std::size_t i = 213; i < TDokumentUebernahme::Size; ++i) ASSERT_EQ(p[i], 0) << i;
    win16::GlobalUnlock(h);
    // The block belongs to the receiver once the reply is delivered, so the test unlocks and frees
    // it.
    win16::GlobalFree(h);
  }
}

TEST_F(TextDokTest, FilterNarrowsAndTurnsTheFullTextOff) {
  FormCall c = Call(m::TextDok);
  c.FilterText = "KUNDE='10002'";
  TTextDokForm& f = Open(c);
  EXPECT_FALSE(f.FtsPanelEnabled());
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "BRIEF2");
  EXPECT_EQ(f.BezugText(), "Lieferschein ");
  // One step reaching the end proves that BRIEF2 is the single row left.
  f.Table_Main.Next();
  EXPECT_TRUE(f.Table_Main.Eof());
  f.ButtonCancelClick();
  // An unfinished expression must give an empty list and exactly one line on stderr, counted by
  // its newline.
  c.FilterText = "(";
  ::testing::internal::CaptureStderr();
  TTextDokForm& g = Open(c);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g.Empty());
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(TextDokTest, MissingKeyLastRowAndSearches) {
  FormCall c = Call(m::TextDok2);
  c.Request->SeekKey = "GZZZ";
  TTextDokForm& f = Open(c);
  // No row matches GZZZ, so the list rests on its last row.
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "BRIEF2");
  // The lower-case input still finds BRIEF1.
  f.SearchName("brief1");
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "BRIEF1");
  f.SearchKunde("10002");
  // Searching by customer also switches the list to sort tab 1.
  EXPECT_EQ(f.SortTab(), 1);
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "BRIEF2");
  EXPECT_EQ(f.KundeSuch("10001"), "HAEUSLER");
}

// Every answer block that reaches the picker is freed: another form's, an
// address answer with the high word set, and an address answer it uses.
TEST_F(TextDokTest, UnusedAnswerBlocksAreFreed) {
  TTextDokForm& f = Open(Call(m::TextDok));
  for (win16::LPARAM l : {win16::LPARAM(m::Floskel), win16::LPARAM(0x00013035), win16::LPARAM(m::Adressen)}) {
    // Each round needs a new block, since the form frees the one it receives.
    win16::HGLOBAL h = win16::GlobalAlloc(win16::GMEM_DDESHARE | win16::GMEM_ZEROINIT, TAdressUebernahme::Size);
    win16::SendMessage(f.Handle(), m::Reply, h, l);
    // SendMessage returns after the form has handled the reply, so the size can be read at once; 0
    // means the handle is gone.
    EXPECT_EQ(win16::GlobalSize(h), 0u) << l;
  }
}

// The customer names of the rows come from a cursor of their own: neither
// the address box's record nor the row on screen moves.
TEST_F(TextDokTest, CustomerLookupUsesItsOwnCursor) {
  TTextDokForm& f = Open(Call(m::TextDok));
  f.Table_Main.Last();
  // Both positions are taken before the lookups, one of which hits and one of which misses, and
  // must be unchanged after them.
  const std::uint32_t row = f.Apollo_Main.RecNo();
  const std::uint32_t shown = f.Apollo_Adressen.RecNo();
  EXPECT_EQ(f.KundeSuch("10001"), "HAEUSLER");
  EXPECT_EQ(f.KundeSuch("99999"), "");
  EXPECT_EQ(f.Apollo_Adressen.RecNo(), shown);
  EXPECT_EQ(f.Apollo_Main.RecNo(), row);
}

}  // namespace
}  // namespace kelvo::docs

namespace kelvo::docs {
namespace {

// Order 1 puts the quote first; the picker's list starts on its own first
// row, not on a row it does not show.
TEST_F(TextDokTest, WithoutAKeyTheListStartsOnItsFirstTextDocument) {
  TTextDokForm& f = Open(Call(m::TextDok));
  EXPECT_EQ(f.Table_Main.FieldByName("ID").AsString(), "G");
  EXPECT_EQ(f.Table_Main.FieldByName("NAME").AsString(), "BRIEF1");
  // The block to hand over is built from that same row, not from the quote.
  EXPECT_EQ(f.PickBlock().ID, "G");
}

}  // namespace
}  // namespace kelvo::docs

// Queries: an expression restricts the cursor to its hits in the current
// order; query bits make up the full-text search's result.
#include <gtest/gtest.h>

#include "tests/platform/xbase/engine/EngineTestUtil.h"

namespace {

using xbtest::AddMaterial;
using xbtest::TempDir;

// Checks which records a cursor shows once a query is set, by comparing record numbers with
// hand-worked lists or with a second form of the same query. Each test starts from five fresh
// records. The queries come either from an expression or from single bits, and both feed the same
// view that GoTop, GoBottom and Skip walk. The work area shares env_, so the Exact and
// deleted-hidden switches have to be set before the SetQuery whose hits they shape.
class EngineQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("BESTELL.DBF");
    xbtest::CreateMaterial(path_);
    env_ = xbtest::SuiteEnv();
    wa_ = std::make_unique<xb::WorkArea>(env_);
    wa_->Open(path_);
    // SUCH runs against the record numbers, so the tag QSUCH gives 4, 3, 2, 1, 5 and a walk in the
    // wrong order shows up at once.
    AddMaterial(*wa_, "abc", "1", "D");  // 1
    AddMaterial(*wa_, "ABC", "2", "C");  // 2
    AddMaterial(*wa_, "XYZ", "3", "B");  // 3
    AddMaterial(*wa_, "ABC", "4", "A");  // 4
    AddMaterial(*wa_, "ABD", "5", "E");  // 5
  }
  // Walks the current order from the top and leaves the cursor at Eof, so a test has to check
  // RecNo before it calls this.
  std::vector<std::uint32_t> Visible() {
    std::vector<std::uint32_t> out;
    for (wa_->GoTop(); !wa_->Eof(); wa_->Skip(1)) out.push_back(wa_->RecNo());
    return out;
  }

  // Declared first and so destroyed last: the work area is gone before the directory object that
  // holds its files.
  TempDir dir_;
  std::string path_;
  std::shared_ptr<xb::Environment> env_;
  std::unique_ptr<xb::WorkArea> wa_;
};

using V = std::vector<std::uint32_t>;

TEST_F(EngineQuery, ExpressionRestrictsTheCursorInTheCurrentOrder) {
  struct Case {
    std::string expr;
    bool exact;
    V natural;
  };
  const Case cases[] = {
      {"UPPER(LIEFERANT)==\"ABC\"", true, {1, 2, 4}},
      {"LIEFERANT=\"AB\"", false, {2, 4, 5}},  // Exact off: prefix
      {"LIEFERANT=\"AB\"", true, {}},          // Exact on: whole value
      {"MATEK>100", true, {}},
      {".T.", true, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    env_->SetExact(c.exact);
    // Back to record order, so that the first hit is the front of the natural list. The queries
    // are not cleared between cases: ".T." after a query without hits must still find all five.
    wa_->SetOrder(0);
    EXPECT_EQ(wa_->SetQuery(c.expr), c.natural.size()) << c.expr;
    if (c.natural.empty()) {
      EXPECT_TRUE(wa_->Eof() && wa_->Bof()) << c.expr;
    } else {
      EXPECT_EQ(wa_->RecNo(), c.natural.front()) << "SetQuery moves to the first hit: " << c.expr;
    }
    EXPECT_EQ(Visible(), c.natural) << c.expr;
  }
  env_->SetExact(true);
  wa_->SetQuery("UPPER(LIEFERANT)==\"ABC\"");
  // Changing the order keeps the hits and only rearranges them; record 3 (B) lies between A and C
  // and is stepped over.
  wa_->SetOrder(wa_->OrderByName("QSUCH"));  // A(4) C(2) D(1)
  EXPECT_EQ(Visible(), (V{4, 2, 1}));
  wa_->GoBottom();
  EXPECT_EQ(wa_->RecNo(), 1u);
  wa_->Skip(-1);
  EXPECT_EQ(wa_->RecNo(), 2u);
}

TEST_F(EngineQuery, EmptyExpressionClearsAndKeepsThePosition) {
  wa_->SetQuery("LIEFERANT==\"XYZ\"");
  EXPECT_EQ(wa_->RecNo(), 3u);
  EXPECT_TRUE(wa_->QueryActive());
  // Clearing returns 0, the same as a query without hits; QueryActive tells the two apart.
  EXPECT_EQ(wa_->SetQuery(""), 0u);
  EXPECT_FALSE(wa_->QueryActive());
  EXPECT_EQ(wa_->RecNo(), 3u);
  EXPECT_EQ(Visible(), (V{1, 2, 3, 4, 5}));
}

TEST_F(EngineQuery, BadExpressionKeepsThePreviousQuery) {
  wa_->SetQuery("LIEFERANT==\"XYZ\"");
  // One text fails on its syntax, the other on an unknown field; neither may disturb the hits
  // already in place.
  EXPECT_THROW(wa_->SetQuery("LIEFERANT==="), xb::ExprError);
  EXPECT_THROW(wa_->SetQuery("NOFIELD==1"), xb::ExprError);
  EXPECT_EQ(wa_->QueryText(), "LIEFERANT==\"XYZ\"");
  EXPECT_EQ(Visible(), (V{3}));
}

TEST_F(EngineQuery, DeletingEveryHitEmptiesTheView) {
  // The order-list request deletes the current row until BOF and EOF.
  env_->SetDeletedHidden(true);
  ASSERT_EQ(wa_->SetQuery("UPPER(LIEFERANT)==\"ABC\""), 3u);
  int deleted = 0;
  while (!(wa_->Bof() && wa_->Eof())) {
    wa_->Delete();
    // With deleted records hidden, the row just deleted leaves the view and GoTop lands on the
    // next hit: 1, 2, 4, then Bof and Eof together.
    wa_->GoTop();
    ASSERT_LT(++deleted, 10);
  }
  EXPECT_EQ(deleted, 3);
  wa_->SetQuery("");
  EXPECT_EQ(Visible(), (V{3, 5}));
}

TEST_F(EngineQuery, EmptyQueryThenClearingOneBitLeavesNothingVisible) {
  wa_->SetQuery("");
  // With no query active, the first bit call starts from an empty set, not from all records:
  // clearing bit 1 leaves none visible rather than four.
  wa_->SetQueryBit(1, false);
  EXPECT_TRUE(wa_->QueryActive());
  EXPECT_EQ(Visible(), V{});
  wa_->GoTop();
  EXPECT_TRUE(wa_->Bof() && wa_->Eof());
  wa_->SetQueryBit(4, true);
  wa_->SetQueryBit(2, true);
  EXPECT_EQ(wa_->QueryCount(), 2u);
  EXPECT_EQ(Visible(), (V{2, 4}));
  wa_->SetOrder(wa_->OrderByName("QSUCH"));
  EXPECT_EQ(Visible(), (V{4, 2}));
  wa_->SetQueryBit(4, false);
  EXPECT_FALSE(wa_->QueryBit(4));
  EXPECT_EQ(Visible(), (V{2}));
  // Bits of an expression query can be cleared one by one too.
  env_->SetExact(false);
  wa_->SetQuery("UPPER(LIEFERANT)=\"AB\"");
  // The expression hits 1, 2, 4 and 5. Without 2, the QSUCH order still selected gives A(4), D(1),
  // E(5).
  wa_->SetQueryBit(2, false);
  EXPECT_EQ(Visible(), (V{4, 1, 5}));
}

// A query the engine runs on the record bytes ("text" $ UPPER(F) ...) finds
// what the same query run by the general evaluator finds, with deleted
// records shown and hidden; the cursor walks its hits forwards and
// backwards, also when they are far apart or only at the table's ends.
TEST_F(EngineQuery, QueriesOnTheRecordBytesFindWhatTheGeneralEvaluatorFinds) {
  // records 6..305: texts with umlauts, ß, blanks; every 7th deleted
  const char* const texts[] = {"Kupferrohr 1 mm", "KUPFERROHR 12", "rohr 1", "Stra\xDF" "e", "STRASSE",
                               "M\xFCller", "M\xDCLLER", "", "   rohr 1", "Rohr"};
  for (std::uint32_t i = 0; i < 300; ++i) {
    const std::uint32_t r = AddMaterial(*wa_, "L" + std::to_string(i % 10), std::to_string(i), "S");
    wa_->GoTo(r);
    wa_->Edit();
    wa_->SetString(wa_->F("KURZTEXT"), i == 299 ? "Ende ROHR 1" : texts[i % 10]);
    wa_->SetString(wa_->F("SUCH"), texts[(i / 10) % 10]);
    wa_->Post();
    // Record number is i + 6, so the first deleted one is 9 (i = 3); the last, 305, stays
    // undeleted.
    if (i % 7 == 3) wa_->Delete();
  }
  struct Case {
    // Both texts ask the same question; the general one builds its operand by a concatenation
    // instead of a plain literal.
    std::string fast, general;
  };
  const Case cases[] = {
      {"\"ROHR 1\" $ UPPER(KURZTEXT)", "\"ROHR 1\" + \"\" $ UPPER(KURZTEXT)"},
      {"\"ROHR\" $ UPPER(KURZTEXT)", "\"ROHR\" + \"\" $ UPPER(KURZTEXT)"},
      {"\"M\xDCLLER\" $ UPPER(KURZTEXT)", "\"M\xDCLLER\" + \"\" $ UPPER(KURZTEXT)"},
      {"\"\xDF\" $ UPPER(KURZTEXT)", "\"\xDF\" + \"\" $ UPPER(KURZTEXT)"},
      {"\"Text\" $ KURZTEXT", "\"Text\" + \"\" $ KURZTEXT"},
      {"\"ENDE ROHR 1\" $ UPPER(KURZTEXT)", "\"ENDE ROHR 1\" + \"\" $ UPPER(KURZTEXT)"},  // last record only
      {"\"TEXT \" $ UPPER(KURZTEXT)", "\"TEXT \" + \"\" $ UPPER(KURZTEXT)"},  // the first five only
      {"\"NICHTS\" $ UPPER(KURZTEXT)", "\"NICHTS\" + \"\" $ UPPER(KURZTEXT)"},
      {"UPPER(SUCH) == \"STRASSE\"", "UPPER(SUCH) == \"STRASSE\" + \"\""},
      {"UPPER(SUCH) = \"STRA\"", "UPPER(SUCH) = \"STRA\" + \"\""},
      {"SUCH <> \"\"", "SUCH <> \"\" + \"\""},
  };
  // Collects from the bottom up and returns the list reversed, so it compares directly with
  // Visible.
  auto backwards = [this] {
    V out;
    for (wa_->GoBottom(); !wa_->Bof(); wa_->Skip(-1)) out.push_back(wa_->RecNo());
    return V(out.rbegin(), out.rend());
  };
  for (bool hidden : {false, true}) {
    env_->SetDeletedHidden(hidden);
    for (bool exact : {false, true}) {
      env_->SetExact(exact);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.fast + (hidden ? " deleted hidden" : "") + (exact ? " exact" : ""));
        const std::uint32_t wantCount = wa_->SetQuery(c.general);
        const V want = Visible(), wantBack = backwards();
        EXPECT_EQ(wantBack, want);
        EXPECT_EQ(wa_->SetQuery(c.fast), wantCount);
        // Without hits this compares RecNo with itself and always holds; the Bof and Eof check
        // below covers that case.
        EXPECT_EQ(wa_->RecNo(), want.empty() ? wa_->RecNo() : want.front());
        EXPECT_EQ(wa_->Bof() && wa_->Eof(), want.empty());
        EXPECT_EQ(Visible(), want);
        EXPECT_EQ(backwards(), want);
        // The count must match the records walked, so it leaves out deleted records while they are
        // hidden.
        EXPECT_EQ(wantCount, want.size());
      }
    }
  }
  // The loop ends with deleted records hidden. Record 65 (i = 59, 59 % 7 = 3) is deleted and is
  // expected in the bit query below.
  env_->SetDeletedHidden(false);
  EXPECT_EQ(wa_->SetQuery("\"ENDE ROHR 1\" $ UPPER(KURZTEXT)"), 1u);
  EXPECT_EQ(Visible(), V{305});
  EXPECT_EQ(wa_->SetQuery("\"TEXT \" $ UPPER(KURZTEXT)"), 5u);
  EXPECT_EQ(backwards(), (V{1, 2, 3, 4, 5}));
  // Hits far apart in a query made of bits: past the table's end too.
  wa_->SetQuery("");
  wa_->SetQueryBit(1, false);
  // Bit 400 lies beyond the 305 records: setting it is accepted, but neither walk may stop there.
  for (std::uint32_t r : {1u, 64u, 65u, 200u, 305u, 400u}) wa_->SetQueryBit(r, true);
  EXPECT_EQ(Visible(), (V{1, 64, 65, 200, 305}));
  EXPECT_EQ(backwards(), (V{1, 64, 65, 200, 305}));
}

TEST_F(EngineQuery, QKeyValInAQuery) {
  wa_->SetOrder(0);
  // The key comes from the tag named in the call, although the cursor is in record order.
  EXPECT_EQ(wa_->SetQuery("QKEYVAL(\"QSUCH\")==\"C\""), 1u);
  EXPECT_EQ(wa_->RecNo(), 2u);
  EXPECT_THROW(wa_->SetQuery("QKEYVAL(\"NOPE\")==\"C\""), xb::EngineError);
}

}  // namespace

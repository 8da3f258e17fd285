// The info line an address keeps at its billing recipient: written after Ja,
// brought up to date without a question, found by whole values only, and
// left alone on Nein, on a short number and on another user's lock.
#include <gtest/gtest.h>

#include "masterdata/address/AdressLogic.h"
#include "masterdata/address/Billing.h"
#include "tests/masterdata/address/AdrFixture.h"

namespace kelvo::address {
namespace {

// SetUp stores address 20001, whose RECHANSCHR names 30003 as its billing recipient, so the line
// to be written belongs to 30003 and carries 20001 in FELD1.
class AdrBilling : public adrtest::AdrFixture {
 protected:
  void SetUp() override {
    AdrFixture::SetUp();
    Insert("ADRESSEN", {{"KU_NR", "20001"}, {"SUCH", "MEIER"}, {"FA_TITEL", "Eheleute"}, {"HERRFRAU", "Herr"},
                        {"ANSPRECH", "Meier"}, {"TEL", "08031 / 4711"}, {"RECHANSCHR", "30003"}});
    Insert("ADRESSEN", {{"KU_NR", "30003"}, {"SUCH", "HAUSVERW"}, {"FA_TITEL", "Firma"}});
    // A line of the recipient's own whose first field merely begins with A's number.
    Insert("ADR_INFO", {{"NR", "30003"}, {"FELD1", "20001-Garage"}, {"FELD2", "Stellplatz 4"}});
    Insert("ADR_INFO", {{"NR", "20001"}, {"FELD1", "Heizung"}, {"FELD2", "Gas-Brennwert"}});
  }
  // WriteBillingInfo works from the record main stands on, so the address is sought on opening; a
  // test for another address has to seek again.
  struct Tables {
    adrtest::Set main, info;
    explicit Tables(const std::string& dir) : main(dir, "ADRESSEN.DBF"), info(dir, "ADR_INFO.DBF") {
      EXPECT_TRUE(main.apollo.Seek("20001"));
    }
  };
  std::vector<std::map<std::string, std::string>> LinesAt(const std::string& nr) {
    std::vector<std::map<std::string, std::string>> out;
    for (auto& r : Scan("ADR_INFO"))
      if (r["NR"] == nr) out.push_back(r);
    return out;
  }
  void SetField(adrtest::Set& s, const char* field, const char* value) {
    s.table.Edit();
    s.table.FieldByName(field).SetAsString(value);
    s.table.Post();
  }
  int asked = 0;
  std::function<bool()> Answer(bool yes) {
    // Counts the questions as well as answering them, so a test can tell a line written after Ja
    // from one written unasked. The callback changes the fixture and must not outlive it.
    return [this, yes] {
      ++asked;
      return yes;
    };
  }
};

TEST_F(AdrBilling, AddedAfterJaUpdatedWithoutAsking) {
  Tables t(dir_);
  bool beforePostRan = false;
  // A handler that ran during the write would put XXXXX in place of the recipient's number. The
  // flag shows that it is held back, and the check after the call that it is set again for the
  // view's own new lines.
  t.info.table.BeforePost = [&](db::TTable& s) {
    beforePostRan = true;
    s.FieldByName("NR").SetAsString("XXXXX");  // as the info view numbers its new lines
  };
  TBillingResult r = WriteBillingInfo(t.main.table, t.info.apollo, Answer(true));
  EXPECT_EQ(r.Outcome, TBillingOutcome::Added) << r.Message;
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(beforePostRan);
  ASSERT_TRUE(t.info.table.BeforePost);  // given back
  auto lines = LinesAt("30003");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["FELD1"], "20001-Garage");  // the recipient's own line stays
  EXPECT_EQ(lines[0]["FELD2"], "Stellplatz 4");
  EXPECT_EQ(lines[1]["FELD1"], "20001");
  EXPECT_EQ(lines[1]["FELD2"], "Eheleute");
  EXPECT_EQ(lines[1]["FELD3"], "Herr Meier");
  EXPECT_EQ(lines[1]["FELD4"], "08031 / 4711");
  // The info lines shown are the address's own again.
  EXPECT_TRUE(t.info.apollo.QueryActive());
  t.info.table.First();
  EXPECT_EQ(t.info.Field("NR"), "20001");

  // Saved again with a new number: the line follows without a question.
  SetField(t.main, "TEL", "08031 / 9999");
  r = WriteBillingInfo(t.main.table, t.info.apollo, Answer(true));
  EXPECT_EQ(r.Outcome, TBillingOutcome::Updated) << r.Message;
  // Still 1: the line found by 20001 in FELD1 stands for the earlier Ja.
  EXPECT_EQ(asked, 1);
  lines = LinesAt("30003");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["FELD4"], "08031 / 9999");
  EXPECT_EQ(lines[0]["FELD2"], "Stellplatz 4");
}

TEST_F(AdrBilling, NothingWrittenWithoutAFiveCharacterNumberOrAJa) {
  // 3000 has four characters and ends before the question, as an empty number does; with 30003 the
  // question is asked once and Nein ends it.
  struct Case {
    const char* rech;
    bool yes;
    TBillingOutcome outcome;
    int asked;
  } cases[] = {
      {"", true, TBillingOutcome::None, 0},
      {"3000", true, TBillingOutcome::None, 0},
      {"30003", false, TBillingOutcome::Declined, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rech);
    Tables t(dir_);
    SetField(t.main, "RECHANSCHR", c.rech);
    asked = 0;
    const auto before = Scan("ADR_INFO");
    const TBillingResult r = WriteBillingInfo(t.main.table, t.info.apollo, Answer(c.yes));
    EXPECT_EQ(r.Outcome, c.outcome);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(Scan("ADR_INFO"), before);
  }
}

// Both numbers have five characters and hold quotes or dots that could end a literal in a search
// expression. The second call must find the line the first one added: otherwise it would ask again
// and add another.
TEST_F(AdrBilling, AnyStoredNumberIsALiteral) {
  Insert("ADRESSEN", {{"KU_NR", "4\"'.O"}, {"FA_TITEL", "Quote"}, {"RECHANSCHR", "3\".OR"}});
  Tables t(dir_);
  ASSERT_TRUE(t.main.apollo.Seek("4\"'.O"));
  EXPECT_EQ(WriteBillingInfo(t.main.table, t.info.apollo, Answer(true)).Outcome, TBillingOutcome::Added);
  EXPECT_EQ(WriteBillingInfo(t.main.table, t.info.apollo, Answer(true)).Outcome, TBillingOutcome::Updated);
  EXPECT_EQ(asked, 1);
  const auto lines = LinesAt("3\".OR");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("FELD1"), "4\"'.O");
  EXPECT_EQ(LinesAt("30003").size(), 1u);
}

TEST_F(AdrBilling, ALockOnTheLineLeavesItAsItWas) {
  {
    Tables t(dir_);
    ASSERT_EQ(WriteBillingInfo(t.main.table, t.info.apollo, Answer(true)).Outcome, TBillingOutcome::Added);
  }
  Tables t(dir_);
  // With a changed TEL the update has something to write, so an unchanged table shows that the
  // lock held it off.
  SetField(t.main, "TEL", "0000");
  adrtest::Set other(dir_, "ADR_INFO.DBF");
  // Compares the whole field, so the loop passes 20001-Garage and stops on the written line; Edit
  // then keeps its record locked until Cancel.
  for (other.table.First(); !other.table.Eof() && other.Field("FELD1") != "20001"; other.table.Next()) {
  }
  ASSERT_FALSE(other.table.Eof());
  other.table.Edit();
  const auto before = Scan("ADR_INFO");
  const TBillingResult r = WriteBillingInfo(t.main.table, t.info.apollo, Answer(true));
  EXPECT_EQ(r.Outcome, TBillingOutcome::Locked);
  EXPECT_EQ(r.Message, kLockMessage);
  other.table.Cancel();
  EXPECT_EQ(Scan("ADR_INFO"), before);
  // The refused update must not leave the info table in edit mode.
  EXPECT_EQ(t.info.table.State(), db::TDataSetState::dsBrowse);
}

}  // namespace
}  // namespace kelvo::address

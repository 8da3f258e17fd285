/*
 * Checks the services' key building, seeking, trade list and numbering. Pure functions are tested
 * directly; tests that need records use LeistungLogicTest, whose SetUp writes kRows to a table in
 * a temporary directory, and open a formtest::TableSet on it. A seek first turns the typed text
 * into a TSearchKey and hands that to SeekSearchKey, which returns true for a miss and false for a
 * hit.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/numbers/Numbers.h"
#include "core/ui/MessageBox.h"
#include "masterdata/leistung/LeistungLogic.h"
#include "tests/masterdata/material/Fixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kelvo::leistung;
using formtest::Row;

// Trade 030 has no row and 00019 exists only in 020; the tests of an empty trade and of the next
// free number rest on these gaps.
const std::vector<Row> kRows = {
    {{"GEWERK", "010"}, {"LSTNR", "00017"}, {"SUCH", "STREICHEN"}, {"KURZTEXT", "Wand streichen"}},
    {{"GEWERK", "010"}, {"LSTNR", "00018"}, {"SUCH", "TAPEZIEREN"}, {"KURZTEXT", "Tapezieren"}},
    {{"GEWERK", "020"}, {"LSTNR", "00019"}, {"SUCH", "FLIESEN"}, {"KURZTEXT", "Fliesen legen"}},
    {{"GEWERK", "040"}, {"LSTNR", "00001"}, {"SUCH", "ROHR"}, {"KURZTEXT", "Rohr verlegen"}},
};

class LeistungLogicTest : public ::testing::Test {
 protected:
  void SetUp() override { formtest::Create(dir_.path(), kelvo::kLEISTUNG, kRows); }
  testsupport::TempDir dir_{"leistung"};
};

TEST(LeistungKeys, SearchKeyByOrder) {
  EXPECT_EQ(SortTabs(), (std::vector<std::string>{" Leistungs-Nr  ", "  Suchbegriff  ", " Bezeichnung "}));
  TSearchKey k = SearchKey(kOrderNr, "010", "0001");
  EXPECT_TRUE(k.Seek);
  EXPECT_EQ(k.Key, "0100001");
  EXPECT_EQ(k.Prefix, "010");
  // The key is cut to 18 characters: three for the trade leave 15 of the 18 typed digits.
  EXPECT_EQ(SearchKey(kOrderNr, "010", "123456789012345678").Key, "010123456789012345");
  // The search-term key is put in upper case and holds no trade, so its prefix is empty and a hit
  // may lie in another trade.
  EXPECT_EQ(SearchKey(kOrderSuch, "010", "fliesen").Key, "FLIESEN");
  EXPECT_EQ(SearchKey(kOrderSuch, "010", "fliesen").Prefix, "");
  EXPECT_FALSE(SearchKey(kOrderBez, "010", "x").Seek);
}

TEST_F(LeistungLogicTest, SeekStaysWithinTheTrade) {
  formtest::TableSet t(dir_.path(), kelvo::kLEISTUNG);
  ASSERT_EQ(t.S("GEWERK"), "010");
  EXPECT_FALSE(SeekSearchKey(t.apollo, t.env, SearchKey(kOrderNr, t.S("GEWERK"), "00018")));
  EXPECT_EQ(t.S("LSTNR"), "00018");
  // Nothing of trade 010 begins with 5: one back from trade 020.
  EXPECT_TRUE(SeekSearchKey(t.apollo, t.env, SearchKey(kOrderNr, t.S("GEWERK"), "5")));
  EXPECT_EQ(t.S("GEWERK"), "010");
  EXPECT_EQ(t.S("LSTNR"), "00018");
  // Soft seek must be off again, since env also governs later seeks on this table.
  EXPECT_FALSE(t.env.SoftSeek());
  t.apollo.SetOrder(kOrderSuch);
  // The current trade is 010, yet ROH finds ROHR in 040, because this order's key carries no
  // trade.
  EXPECT_FALSE(SeekSearchKey(t.apollo, t.env, SearchKey(kOrderSuch, t.S("GEWERK"), "ROH")));
  EXPECT_EQ(t.S("GEWERK"), "040");
}

TEST_F(LeistungLogicTest, TradeListChoosesAndSeeks) {
  kelvo::TStringList trades = {{"010 Maler", "010"}, {"020 Fliesen", "020"}, {"030 Elektro", "030"},
                               {"040 Sanitär", "040"}};
  EXPECT_EQ(TradeItemOf(trades, "020"), 1);
  EXPECT_EQ(TradeItemOf(trades, "050"), -1);
  EXPECT_EQ(TradeItemOf(trades, ""), -1);
  EXPECT_EQ(TradeOfText("030 Elektro"), "030");
  formtest::TableSet t(dir_.path(), kelvo::kLEISTUNG);
  SeekTrade(t.apollo, t.env, "020 Fliesen");
  EXPECT_EQ(t.S("LSTNR"), "00019");
  // A trade without services: the first service of the next trade.
  SeekTrade(t.apollo, t.env, "030 Elektro");
  EXPECT_EQ(t.S("GEWERK"), "040");
  EXPECT_FALSE(t.env.SoftSeek());
}

TEST_F(LeistungLogicTest, NextFreeNumberWithinTheTrade) {
  kelvo::ui::RecordingMessageBox boxes;
  kelvo::ui::ScopedMessageBox scope(boxes);
  formtest::TableSet t(dir_.path(), kelvo::kLEISTUNG);
  // Service 00017 of trade 010 is current; 00018 is taken in 010 and 00019
  // only in trade 020.
  t.table.Append();
  db::TField& nr = t.table.FieldByName("LSTNR");
  nr.SetAsString("00017");
  ASSERT_TRUE(kelvo::NextFreeNumber(nr, GewerkPrefix("010"), "", t.apollo));
  EXPECT_EQ(nr.AsString(), "00019");
  // The appended record was needed only to hold the number and is dropped unposted.
  t.table.Cancel();
  EXPECT_TRUE(boxes.shown.empty());
}

TEST(LeistungTexts, KeyCheckAndMessages) {
  EXPECT_TRUE(KeyComplete("010", "1"));
  EXPECT_FALSE(KeyComplete("", "1"));  // no trade chosen
  EXPECT_FALSE(KeyComplete("01", "1"));
  EXPECT_FALSE(KeyComplete("010", ""));
  EXPECT_EQ(std::string(kLockMessage).find("Leistungsposition  wird"), 6u);  // two blanks
  EXPECT_EQ(std::string(kKeyIncomplete), "Gewerk und Leistungs-Nr müssen angegeben werden!");
}

}  // namespace

/*
 * Checks the material master's logic: search keys and tabs, seeks, alternative materials,
 * numbering, captions and the price page without wage part. The table tests share
 * MaterialLogicTest, which writes kRows anew for each test; a key built by SearchKey goes to
 * SeekSearchKey, which moves the table and returns true where a beep is due. The price tests need
 * no table: Page() fills a TOhneLohnPage, Change() applies one input and recalculates what depends
 * on it, and the expected numbers cover markup, discount and the DM and Euro twins.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/money/Money.h"
#include "core/numbers/Numbers.h"
#include "core/ui/MessageBox.h"
#include "masterdata/material/MaterialLogic.h"
#include "tests/masterdata/material/Fixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kelvo::material;
using formtest::Row;

// Three suppliers; ABC 100 names XYZ R15 as its first alternative and a
// material that does not exist as its second.
const std::vector<Row> kRows = {
    {{"LIEFERANT", "ABC"}, {"MATNR", "100"}, {"SUCH", "ROHR"}, {"KURZTEXT", "Kupferrohr 15 mm"},
     {"ALTLIEF1", "XYZ"}, {"ALTMATNR1", "R15"}, {"ALTLIEF2", "DEF"}, {"ALTMATNR2", "GIBTSNICHT"}, {"INLAGER", "T"}},
    {{"LIEFERANT", "ABC"}, {"MATNR", "200"}, {"KZ", "A"}, {"SUCH", "BOGEN"}, {"KURZTEXT", "Bogen 90°"}},
    {{"LIEFERANT", "XYZ"}, {"MATNR", "R15"}, {"SUCH", "ROHR"}, {"KURZTEXT", "Rohr 15 (XYZ)"}},
    {{"LIEFERANT", "DEF"}, {"MATNR", "100"}, {"SUCH", "MUFFE"}, {"KURZTEXT", "Muffe"}},
};

class MaterialLogicTest : public ::testing::Test {
 protected:
  void SetUp() override { formtest::Create(dir_.path(), kelvo::kMATERIAL, kRows); }
  bool Seek(formtest::TableSet& t, const std::string& key) { return t.apollo.Seek(key); }
  testsupport::TempDir dir_{"material"};
};

TEST(MaterialKeys, SearchKeyByTab) {
  struct Case {
    int tab;
    const char* lief;
    const char* text;
    // False for a tab without key lookup; key and prefix are then empty.
    bool seek;
    const char* key;
    // The supplier part a hit must share; empty where the order runs across all suppliers.
    const char* prefix;
  } cases[] = {
      {kTabNr, "ABC", "10", true, "ABC10", "ABC"},
      {kTabAltNr, "ABC", "r1", true, "ABCR1", "ABC"},      // upper case as the order's key
      {kTabNr, "AB", "7", true, "AB 7", "AB "},             // the supplier keeps its width
      {kTabNr, "ABC", "1234567890123456", true, "ABC123456789012345", "ABC"},  // cut to 18
      {kTabSuch, "ABC", "rohr", true, "ROHR", ""},
      {kTabNr1, "ABC", "R15", true, "R15", ""},
      {kTabBez, "ABC", "KUPFER", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tab) + " " + c.text);
    TSearchKey k = SearchKey(c.tab, c.lief, c.text);
    EXPECT_EQ(k.Seek, c.seek);
    EXPECT_EQ(k.Key, c.key);
    EXPECT_EQ(k.Prefix, c.prefix);
  }
}

TEST(MaterialKeys, TabsOrdersAndSearchEdits) {
  EXPECT_EQ(SortTabs(false).size(), 4u);
  ASSERT_EQ(SortTabs(true).size(), 5u);
  EXPECT_EQ(SortTabs(true)[4], " Alternativ-Nr ");
  EXPECT_EQ(SortTabs(false)[3], "Mat-Nr unabhängig vom Lieferant");
  EXPECT_EQ(OrderOfTab(kTabNr1), kOrderNr1);
  EXPECT_EQ(TabOfOrder(kOrderAltNr, 4), kTabNr);  // no alternative tab: tab 0
  EXPECT_EQ(TabOfOrder(kOrderAltNr, 5), kTabAltNr);
  EXPECT_EQ(TabOfOrder(0, 4), kTabNr);
  // The number edit keeps both number orders.
  EXPECT_EQ(TabOfSearchEdit(TSearchEdit::Nr, kTabNr1), kTabNr1);
  EXPECT_EQ(TabOfSearchEdit(TSearchEdit::Nr, kTabSuch), kTabNr);
  EXPECT_EQ(TabOfSearchEdit(TSearchEdit::Such, kTabNr), kTabSuch);
  EXPECT_EQ(TabOfSearchEdit(TSearchEdit::AltNr, kTabNr), kTabAltNr);
  EXPECT_EQ(SearchEditOfOrder(kOrderSuch, true), TSearchEdit::Such);
  // With the flag set, the number order belongs to the AltNr edit, while the search-term order
  // keeps its own. Without it, the description order falls back to Nr.
  EXPECT_EQ(SearchEditOfOrder(kOrderNr, true), TSearchEdit::AltNr);
  EXPECT_EQ(SearchEditOfOrder(kOrderBez, false), TSearchEdit::Nr);
}

TEST_F(MaterialLogicTest, IncrementalSeekStaysWithinTheSupplierAndBeepsOnAMiss) {
  formtest::TableSet t(dir_.path(), kelvo::kMATERIAL);
  ASSERT_TRUE(Seek(t, "ABC100"));
  // Found within the supplier.
  EXPECT_FALSE(SeekSearchKey(t.apollo, t.env, SearchKey(kTabNr, t.S("LIEFERANT"), "2")));
  EXPECT_EQ(t.S("MATNR"), "200");
  EXPECT_FALSE(t.env.SoftSeek());
  // Nothing of ABC begins with 9: the soft seek lands on DEF, one back.
  ASSERT_TRUE(Seek(t, "ABC100"));
  EXPECT_TRUE(SeekSearchKey(t.apollo, t.env, SearchKey(kTabNr, t.S("LIEFERANT"), "9")));
  // In number order the table runs ABC 100, ABC 200 A, DEF 100, XYZ R15. ABC9 sorts behind ABC
  // 200, so the soft seek stops on DEF 100 and the step back gives ABC 200.
  EXPECT_EQ(t.S("LIEFERANT"), "ABC");
  EXPECT_EQ(t.S("MATNR"), "200");
  EXPECT_FALSE(t.env.SoftSeek());
  // The number order independent of the supplier.
  t.apollo.SetOrder(kOrderNr1);
  EXPECT_FALSE(SeekSearchKey(t.apollo, t.env, SearchKey(kTabNr1, t.S("LIEFERANT"), "R1")));
  // The current supplier was still ABC, but this tab's key is only R1, so R15 of XYZ counts as a
  // hit.
  EXPECT_EQ(t.S("LIEFERANT"), "XYZ");
  // The description tab seeks nothing and beeps.
  EXPECT_TRUE(SeekSearchKey(t.apollo, t.env, SearchKey(kTabBez, "", "ROHR")));
}

TEST_F(MaterialLogicTest, OpenerSeekAppendsTheEmptyVariantLetter) {
  formtest::TableSet t(dir_.path(), kelvo::kMATERIAL);
  EXPECT_EQ(OpenerSeekKey("ABC100"), "ABC100 ");
  EXPECT_TRUE(Seek(t, OpenerSeekKey("ABC100")));
  EXPECT_EQ(t.S("MATNR"), "100");
  // ABC10 with its blank does not match ABC100, which has a 0 in that place.
  EXPECT_FALSE(Seek(t, OpenerSeekKey("ABC10")));
  // A variant is not the material without letter.
  EXPECT_FALSE(Seek(t, OpenerSeekKey("ABC200")));
}

TEST(MaterialAltNr, PlainSubstringTest) {
  struct Case {
    const char* list;
    const char* lief;
    bool on;
  } cases[] = {
      {"ABC;XYZ", "ABC", true}, {"ABC;XYZ", "XYZ", true},
      {"ABC;XYZ", "BC", true},  // any text inside the list, as the substring test has it
      {"ABC;XYZ", "C;X", true}, {"ABC;XYZ", "DEF", false}, {"", "ABC", false}, {"ABC;XYZ", "", false},
  };
  // An empty supplier is a rule beyond the substring test: std::string::find("") reports a hit at
  // 0, yet the mode must be off. C;X shows that a match may even span the separator.
  for (const Case& c : cases) EXPECT_EQ(AltNrMode(c.list, c.lief), c.on) << c.list << " / " << c.lief;
}

TEST_F(MaterialLogicTest, AlternativePositionsShownAndVisited) {
  formtest::TableSet t(dir_.path(), kelvo::kMATERIAL);
  // A second cursor on the same file looks the alternatives up, so t stays on its material
  // meanwhile.
  formtest::TableSet alt(dir_.path(), kelvo::kMATERIAL);
  ASSERT_TRUE(Seek(t, "ABC100"));
  auto shown = ShowAlternatives(t.apollo, alt.apollo);
  // The result counts from 0, the fields and GoToAlternative from 1: shown[0] belongs to ALTLIEF1
  // and ALTMATNR1.
  EXPECT_TRUE(shown[0].Found);
  EXPECT_EQ(shown[0].Kurztext, "Rohr 15 (XYZ)");
  EXPECT_FALSE(shown[1].Found);
  EXPECT_EQ(shown[1].Kurztext, "");

  // "gehe dorthin" keeps the order and lands on the alternative ...
  t.apollo.SetOrder(kOrderSuch);
  // The target is known by supplier and number, while the table stands in the search-term order;
  // that order has to be in force again after the jump.
  ASSERT_TRUE(GoToAlternative(t.apollo, 1));
  EXPECT_EQ(t.S("LIEFERANT"), "XYZ");
  EXPECT_EQ(t.apollo.Order(), kOrderSuch);
  // ... and one that is not there keeps the current material.
  t.apollo.SetOrder(kOrderNr);
  ASSERT_TRUE(Seek(t, "ABC100"));
  EXPECT_FALSE(GoToAlternative(t.apollo, 2));
  EXPECT_EQ(t.S("MATNR"), "100");
  EXPECT_EQ(t.S("LIEFERANT"), "ABC");
  EXPECT_EQ(kNotThere, std::string("Das angegebene Material ist nicht vorhanden."));
}

TEST_F(MaterialLogicTest, ChoosingAnAlternativeInEditMode) {
  formtest::TableSet t(dir_.path(), kelvo::kMATERIAL);
  formtest::TableSet alt(dir_.path(), kelvo::kMATERIAL);
  // The key has 19 characters: three for the supplier, the number padded to 15, and the variant
  // letter. Material 200 exists only as variant A, so the letter is needed.
  ASSERT_TRUE(Seek(t, "ABC200            A"));
  t.table.Edit();
  // Nothing chosen yet: the choice starts on the first material.
  PositionAlternative(t.table, alt.apollo, 2);
  EXPECT_EQ(alt.S("LIEFERANT"), "ABC");
  EXPECT_EQ(alt.S("MATNR"), "100");
  ASSERT_TRUE(Seek(alt, "DEF100"));
  // TakeAlternative writes supplier, number and letter of alt's current record into the fields of
  // position 2 and returns its short text.
  EXPECT_EQ(TakeAlternative(t.table, alt.table, 2), "Muffe");
  EXPECT_EQ(t.S("ALTLIEF2"), "DEF");
  EXPECT_EQ(t.S("ALTMATNR2"), "100");
  EXPECT_EQ(t.S("ALTKZ2"), "");
  t.table.Post();
  // alt still stands on DEF 100 from the choice; moving it away makes the next check prove that
  // PositionAlternative finds the record from the stored fields.
  alt.table.First();
  PositionAlternative(t.table, alt.apollo, 2);
  EXPECT_EQ(alt.S("LIEFERANT"), "DEF");
  auto shown = ShowAlternatives(t.apollo, alt.apollo);
  EXPECT_FALSE(shown[0].Found);
  EXPECT_TRUE(shown[1].Found);
  EXPECT_EQ(shown[1].Kurztext, "Muffe");
}

TEST_F(MaterialLogicTest, NewNumbersAndTheVariantLetterSuffix) {
  kelvo::ui::RecordingMessageBox boxes;
  // With No as the default answer, the offer of the next free number is declined and CheckNumber
  // returns false.
  boxes.SetDefault(kelvo::ui::MsgResult::No);
  kelvo::ui::ScopedMessageBox scope(boxes);
  formtest::TableSet t(dir_.path(), kelvo::kMATERIAL);
  t.table.Append();
  db::TField& nr = t.table.FieldByName("MATNR");
  // ABC 200 exists only as variant A: without a letter the number is free.
  nr.SetAsString("200");
  EXPECT_EQ(KzSuffix(""), " ");
  // The key looked up is prefix, number and suffix: ABC, 200 and a blank is free, the same number
  // with A is taken.
  EXPECT_TRUE(kelvo::CheckNumber(nr, LieferantPrefix("ABC"), KzSuffix(""), t.apollo));
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_FALSE(kelvo::CheckNumber(nr, LieferantPrefix("ABC"), KzSuffix("A"), t.apollo));
  ASSERT_EQ(boxes.shown.size(), 1u);  // the question for the next free number
  // The next free number of the supplier with the empty letter.
  nr.SetAsString("100");
  ASSERT_TRUE(kelvo::NextFreeNumber(nr, LieferantPrefix("ABC"), KzSuffix(""), t.apollo));
  EXPECT_EQ(nr.AsString(), "101");
  t.table.Cancel();
}

TEST(MaterialTexts, KeysMessagesAndCaptions) {
  EXPECT_TRUE(KeyComplete("ABC", "1"));
  EXPECT_FALSE(KeyComplete("AB", "1"));
  EXPECT_FALSE(KeyComplete("ABCD", "1"));
  EXPECT_FALSE(KeyComplete("ABC", ""));
  EXPECT_EQ(KzSuffix("V"), "V");
  EXPECT_EQ(LieferantPrefix("AB"), "AB ");
  EXPECT_EQ(DeleteQuestion(true), "Dieses Material wird auch im Lager geführt.\r\nSoll es wirklich gelöscht werden?");
  EXPECT_EQ(DeleteQuestion(false), "Dieses Material wirklich löschen?");
  EXPECT_EQ(AufschlagLabel(true), "Einkaufsrabatt");
  // The label names the mode in force, the hint the one a click leads to: in discount mode the
  // label reads Einkaufsrabatt and the hint offers Aufschlag.
  EXPECT_EQ(AufschlagHint(false), "Hier klicken, um Einkaufsrabatt anzuzeigen!");
  EXPECT_EQ(AufschlagHint(true), "Hier klicken, um Aufschlag anzuzeigen!");
  EXPECT_EQ(WagePageCaption(true), "Lö&hne");
  EXPECT_EQ(WagePageCaption(false), "(Löhne)");
  EXPECT_EQ(AlternativButtonCaption(false), "gehe dorthin");
  EXPECT_EQ(AlternativButtonCaption(true), "auswählen");
  // 1.5 kg entered is stored as 15 and shown (and handed over) as 1.5.
  EXPECT_DOUBLE_EQ(CuGewichtStored(1.5), 15);
  EXPECT_DOUBLE_EQ(CuGewichtShown(15), 1.5);
}

// ---- the price page without wage part

kelvo::catalogue::TPriceDefaults Defaults() {
  kelvo::catalogue::TPriceDefaults d;
  // Markups in percent for the three sales prices, used when markups are kept but the page has no
  // prices to derive them from: a purchase price of 50 then gives 60, 57.5 and 55.
  d.AufschlagMaterial = {20, 15, 10};
  return d;
}

TOhneLohnPage Page(double ek, double vk1, double vk2, double vk3) {
  TOhneLohnPage p(Defaults());
  p.Fields.MatEK = {ek, kelvo::DMToEuro(ek)};
  p.Fields.MatVK = {TTwin{vk1, kelvo::DMToEuro(vk1)}, TTwin{vk2, kelvo::DMToEuro(vk2)},
                    TTwin{vk3, kelvo::DMToEuro(vk3)}};
  // Derives the percentages from the prices just filled in: 100 with 130, 120 and 110 gives 30, 20
  // and 10.
  p.ShowCalculation();
  return p;
}

TEST(MaterialOhneLohn, ChangesOfThePage) {
  using C = TOhneLohnControl;
  struct Case {
    const char* what;
    double ek, vk1, vk2, vk3;
    // With keep, a new EK moves the prices: from 100 to 200 turns 130 into 260. Without it the
    // prices stay and the percentage follows: 130 on 200 is -35. discount changes price 1 only:
    // its percentage is taken off the sales price, so 80 against 100 is 20, not 25, and keeping it
    // for an EK of 60 gives 60 / (1 - 0.20) = 75. Prices 2 and 3 remain markups on EK, as in 60 *
    // 1.20 = 72.
    bool keep, discount;
    C control;
    double value;
    double wantEk, wantVk1, wantVk2, wantVk3, wantP1, wantP2, wantP3;
  } cases[] = {
      {"EK without keeping: percentages follow", 100, 130, 120, 110, false, false, C::EK, 200,
       200, 130, 120, 110, -35, -40, -45},
      {"EK keeping the markups", 100, 130, 120, 110, true, false, C::EK, 200, 200, 260, 240, 220, 30, 20, 10},
      {"EK keeping, empty prices take the defaults", 0, 0, 0, 0, true, false, C::EK, 50,
       50, 60, 57.5, 55, 20, 15, 10},
      {"P1 markup", 100, 130, 120, 110, false, false, C::P1, 50, 100, 150, 120, 110, 50, 20, 10},
      {"P2", 100, 130, 120, 110, false, false, C::P2, 5, 100, 130, 105, 110, 30, 5, 10},
      {"VK3", 100, 130, 120, 110, false, false, C::VK3, 150, 100, 130, 120, 150, 30, 20, 50},
      {"discount: P1 gives the purchase price", 80, 100, 96, 88, false, true, C::P1, 25,
       75, 100, 96, 88, 25, 28, 17.333333333333336},
      {"discount: VK1 gives the discount", 80, 100, 96, 88, false, true, C::VK1, 200, 80, 200, 96, 88, 60, 20, 10},
      {"discount keeping: EK gives VK1 from the margin", 80, 100, 96, 88, true, true, C::EK, 60,
       60, 75, 72, 66, 20, 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOhneLohnPage p = Page(c.ek, c.vk1, c.vk2, c.vk3);
    p.KeepMarkup = c.keep;
    p.DiscountMode = c.discount;
    // Page() calculated before the modes were set. With discount on, P1 must become 20 instead of
    // 25 before Change() uses it.
    p.ShowCalculation();
    ASSERT_TRUE(p.Change(c.control, c.value).Ok);
    EXPECT_DOUBLE_EQ(p.EK(), c.wantEk);
    EXPECT_DOUBLE_EQ(p.VK(1), c.wantVk1);
    EXPECT_DOUBLE_EQ(p.VK(2), c.wantVk2);
    EXPECT_DOUBLE_EQ(p.VK(3), c.wantVk3);
    EXPECT_NEAR(p.P(1), c.wantP1, 1e-9);
    EXPECT_NEAR(p.P(2), c.wantP2, 1e-9);
    EXPECT_NEAR(p.P(3), c.wantP3, 1e-9);
  }
}

TEST(MaterialOhneLohn, TwinsAndArithmeticErrors) {
  // Euro shown: the Euro field is edited, DM follows only with its switch.
  TOhneLohnPage p = Page(100, 130, 120, 110);
  p.EuroShown = true;
  p.ShowCalculation();
  ASSERT_TRUE(p.Change(TOhneLohnControl::VK1, 80).Ok);
  EXPECT_DOUBLE_EQ(p.Fields.MatVK[0].EU, 80);
  EXPECT_DOUBLE_EQ(p.Fields.MatVK[0].DM, kelvo::EuroToDM(80));
  p.SyncDMFromEuro = false;
  ASSERT_TRUE(p.Change(TOhneLohnControl::VK1, 90).Ok);
  EXPECT_DOUBLE_EQ(p.Fields.MatVK[0].EU, 90);
  // With the switch off, DM stays at the value from the previous edit, 80 Euro, while the Euro
  // field holds 90.
  EXPECT_DOUBLE_EQ(p.Fields.MatVK[0].DM, kelvo::EuroToDM(80));

  // A discount of 100 % cannot give a sales price: nothing changes.
  TOhneLohnPage q = Page(80, 100, 96, 88);
  q.KeepMarkup = true;
  q.DiscountMode = true;
  q.ShowCalculation();
  ASSERT_TRUE(q.Change(TOhneLohnControl::VK1, 0).Ok);  // P1 := 0 margin of 0 -> 0
  ASSERT_TRUE(q.Change(TOhneLohnControl::P1, 100).Ok);  // EK := 0
  TOhneLohnPage before = q;
  // Keeping the discount of 100 % would need 50 / (1 - 1), so Change() reports an error through Ok
  // and Error.
  kelvo::catalogue::TPriceResult r = q.Change(TOhneLohnControl::EK, 50);
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.Error.empty());
  EXPECT_EQ(q.Fields, before.Fields);
  EXPECT_DOUBLE_EQ(q.P(1), 100);
}

}  // namespace

/*
 * Drives the price model of a catalogue row and compares stored values, displayed results and
 * enabled states with amounts worked out by hand. Most tests start from one fixed service row with
 * separate DM and Euro amounts; Make loads it, sets currency, price group and switches, begins
 * editing and then takes the references. The larger tests run tables of cases through one loop,
 * with a fresh model per case wherever a change is applied. Changes go in through Change and are
 * read back through Fields for the stored twins and Display for the calculated values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/money/Money.h"
#include "masterdata/catalogue/PriceModel.h"

namespace {

using kelvo::catalogue::TPriceControl;
using kelvo::catalogue::TPriceDefaults;
using kelvo::catalogue::TPriceFields;
using kelvo::catalogue::TPriceModel;
using C = TPriceControl;

// The material markups 20/15/10 equal those of the DM prices in Row (120, 115 and 110 on a
// purchase price of 100), while the Euro prices of groups 2 and 3 give other percentages on 50: 58
// is 16 % and 55 is 10 %.
TPriceDefaults Defaults() {
  TPriceDefaults d;
  d.LohnSatzEinkauf = 40;
  d.LohnSatzVerkauf = {60, 55, 50};
  d.AufschlagMaterial = {20, 15, 10};
  d.AufschlagGeraete = 25;
  d.SumCalcProportional = true;
  return d;
}

// A service row: DM values and round Euro twins of their own (so that a
// test tells which side was read).
TPriceFields Row() {
  TPriceFields f;
  // Minutes, against hourly wage rates: 30 is half an hour, so a rate of 60 gives 30 of wages.
  f.Zeit = 30;
  // Twins are written DM first, then Euro. The Euro amounts are deliberately not conversions: 40
  // DM would be 20.45, not 20.
  f.LohnsatzEK = {40, 20};
  f.Lohnsatz = {{{60, 30}, {55, 28}, {50, 25}}};
  f.MatEK = {100, 50};
  f.MatVK = {{{120, 60}, {115, 58}, {110, 55}}};
  f.GerEK = {10, 5};
  f.GerVK = {12.5, 6};
  return f;
}

// The cases fill this by position, for example {1, true, false, true, false}, so a new field
// belongs at the end. Putting one in the middle would shift the meaning of existing cases. Omitted
// trailing values keep the defaults given here.
struct Setup {
  int group = 1;
  bool euro = false;
  bool keepMarkup = false;
  bool syncDMFromEuro = true;
  bool syncEuroFromDM = true;
  bool discount = false;
};

TPriceModel Make(const Setup& s, bool hasEquipment = true) {
  // This scope ends when the function returns. Tests that convert between DM and Euro afterwards
  // hold a scope of their own.
  kelvo::MoneyFactorsScope factors;
  TPriceModel m(Defaults(), hasEquipment);
  m.SetFields(Row());
  m.SetEuroShown(s.euro);
  m.SetPriceGroup(s.group);
  m.KeepMarkup = s.keepMarkup;
  m.SyncDMFromEuro = s.syncDMFromEuro;
  m.SyncEuroFromDM = s.syncEuroFromDM;
  m.DiscountMode = s.discount;
  m.SetEditMode(true);
  // Must come after the row, the currency and the group are set, because the references are taken
  // in the shown currency: the material prices of this row give 120/115/110 in DM but 60/58/55 in
  // Euro.
  m.TakeReferences();
  return m;
}

// ---- display (ShowCalculation)

struct ShowCase {
  const char* name;
  Setup setup;
  // Order of the numbers in the table: wage purchase and sale, material markup in percent, total
  // purchase and sale, total markup in percent. Group 1 in DM is 20 + 100 + 10 = 130 and 30 + 120
  // + 12.5 = 162.5, a markup of 25 %.
  double lohnEK, lohnVK, pMatAuf, gesEK, gesVK, pGesAuf;
  const char* label;
};

TEST(PriceModelShow, EachGroupAndCurrency) {
  const ShowCase cases[] = {
      {"group 1 DM", {1}, 20, 30, 20, 130, 162.5, 25, "Preis 1:"},
      {"group 2 DM", {2}, 20, 27.5, 15, 130, 155, (155.0 / 130 - 1) * 100, "Preis 2:"},
      {"group 3 DM", {3}, 20, 25, 10, 130, 147.5, (147.5 / 130 - 1) * 100, "Preis 3:"},
      {"group 1 EUR", {1, true}, 10, 15, 20, 65, 81, (81.0 / 65 - 1) * 100, "Preis 1:"},
      {"group 3 EUR", {3, true}, 10, 12.5, 10, 65, 73.5, (73.5 / 65 - 1) * 100, "Preis 3:"},
  };
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPriceModel m = Make(c.setup);
    const auto& d = m.Display();
    EXPECT_DOUBLE_EQ(d.LohnEK, c.lohnEK);
    EXPECT_DOUBLE_EQ(d.LohnVK, c.lohnVK);
    EXPECT_NEAR(d.PMatAuf, c.pMatAuf, 1e-9);  // percentages are not rounded
    EXPECT_DOUBLE_EQ(d.GesEK, c.gesEK);
    EXPECT_DOUBLE_EQ(d.GesVK, c.gesVK);
    // The price shown under the group's label is the sales total again.
    EXPECT_DOUBLE_EQ(d.Preis, c.gesVK);
    EXPECT_NEAR(d.PGesAuf, c.pGesAuf, 1e-9);
    EXPECT_DOUBLE_EQ(d.Stunden, 0.5);
    EXPECT_EQ(m.PriceLabel(), c.label);
  }
}

TEST(PriceModelShow, CurrencySwitchRecalculates) {
  TPriceModel m = Make({});
  EXPECT_DOUBLE_EQ(m.Display().Preis, 162.5);
  m.SetEuroShown(true);
  // 15 + 60 + 6 from the stored Euro side. Converting the DM total of 162.5 would give about
  // 83.09, so the 81 shows that switching reads the other twin.
  EXPECT_DOUBLE_EQ(m.Display().Preis, 81);
  EXPECT_DOUBLE_EQ(m.Shown(C::MatEK), 50);
  m.SetEuroShown(false);
  EXPECT_DOUBLE_EQ(m.Shown(C::MatEK), 100);
}

TEST(PriceModelShow, PriceGroupOnlyOnPriceAndWagePages) {
  EXPECT_FALSE(TPriceModel::PriceGroupVisible(0));
  EXPECT_TRUE(TPriceModel::PriceGroupVisible(1));
  EXPECT_TRUE(TPriceModel::PriceGroupVisible(2));
  EXPECT_FALSE(TPriceModel::PriceGroupVisible(3));
}

// ---- changes (NumEdit_PreisChangeValue and the time handlers)

struct ChangeCase {
  const char* name;
  Setup setup;
  C control;
  double value;
  // Gets the model after the change has succeeded; the loop has already checked the result's Ok.
  std::function<void(const TPriceModel&)> check;
};

TEST(PriceModelChange, TableOfCases) {
  // Has to live as long as the loop below, since both Change and the expectations inside the
  // checks convert amounts.
  kelvo::MoneyFactorsScope factors;
  const std::vector<ChangeCase> cases = {
      {"new EK without keep-markup moves the markup, not the VK", {}, C::MatEK, 80,
       [](const TPriceModel& m) {
         EXPECT_DOUBLE_EQ(m.Fields().MatEK.DM, 80);
         EXPECT_DOUBLE_EQ(m.Fields().MatEK.EU, 40.90);  // DMToEuro(80)
         EXPECT_DOUBLE_EQ(m.Fields().MatVK[0].DM, 120);
         // 120 on a new purchase price of 80 is 50 %, or 40 as an amount.
         EXPECT_DOUBLE_EQ(m.Display().PMatAuf, 50);
         EXPECT_DOUBLE_EQ(m.Display().MatAuf, 40);
         EXPECT_DOUBLE_EQ(m.Display().GesEK, 110);
       }},
      {"new EK with keep-markup in group 1 moves VK 2 and 3 by their starting markups", {1, false, true}, C::MatEK,
       80,
       [](const TPriceModel& m) {
         // The starting markups of 20, 15 and 10 % are applied to the new 80: 96, 92 and 88. The
         // Euro twins of the other groups are rewritten as well.
         EXPECT_DOUBLE_EQ(m.Fields().MatVK[0].DM, 96);
         EXPECT_DOUBLE_EQ(m.Fields().MatVK[1].DM, 92);
         EXPECT_DOUBLE_EQ(m.Fields().MatVK[2].DM, 88);
         EXPECT_DOUBLE_EQ(m.Fields().MatVK[1].EU, kelvo::DMToEuro(92));
         EXPECT_DOUBLE_EQ(m.Display().Preis, 30 + 96 + 12.5);
       }},
      {"keep-markup in group 2 leaves the other groups alone", {2, false, true}, C::MatVK, 130,
       [](const TPriceModel& m) {
         EXPECT_DOUBLE_EQ(m.Fields().MatVK[1].DM, 130);
         EXPECT_DOUBLE_EQ(m.Fields().MatVK[0].DM, 120);
         EXPECT_DOUBLE_EQ(m.Fields().MatVK[2].DM, 110);
         // The changed group's reference follows the new price, so a later spread of a total
         // starts from 130.
         EXPECT_DOUBLE_EQ(m.RefMatVK[1], 130);
       }},
      {"90 hours are 5400 minutes and recalculate as a time change", {}, C::Stunden, 90,
       [](const TPriceModel& m) {
         // 90 * 60 = 5400 minutes. The wage sale of 5400 below is an amount, 90 hours at 60, and
         // matches the minutes by coincidence.
         EXPECT_DOUBLE_EQ(m.Fields().Zeit, 5400);
         EXPECT_DOUBLE_EQ(m.Display().Stunden, 90);
         EXPECT_DOUBLE_EQ(m.Display().LohnEK, 3600);
         EXPECT_DOUBLE_EQ(m.Display().LohnVK, 5400);
       }},
      {"minutes show as hours", {}, C::Zeit, 90,
       [](const TPriceModel& m) {
         EXPECT_DOUBLE_EQ(m.Display().Stunden, 1.5);
         EXPECT_DOUBLE_EQ(m.Display().LohnEK, 60);
       }},
      {"a group's wage rate is its own and becomes its reference", {2}, C::Lohnsatz, 66,
       [](const TPriceModel& m) {
         EXPECT_DOUBLE_EQ(m.Fields().Lohnsatz[1].DM, 66);
         EXPECT_DOUBLE_EQ(m.Fields().Lohnsatz[0].DM, 60);
         // References for wages hold the hourly rate, not the wage amount, which is 33 for half an
         // hour.
         EXPECT_DOUBLE_EQ(m.RefLohnsatz[1], 66);
         EXPECT_DOUBLE_EQ(m.Display().LohnVK, 33);
       }},
      {"a new total is spread by the references", {}, C::GesVK, 200,
       [](const TPriceModel& m) {
         // Each part is scaled by 200 / 162.5: 60 becomes 73.85, 120 becomes 147.69 and 12.5
         // becomes 15.38. The wage amount is then half of the rounded rate, 36.93, and the rounded
         // parts add up to exactly 200.
         EXPECT_DOUBLE_EQ(m.Fields().Lohnsatz[0].DM, 73.85);
         EXPECT_DOUBLE_EQ(m.Display().LohnVK, 36.93);
         EXPECT_DOUBLE_EQ(m.Fields().MatVK[0].DM, 147.69);
         EXPECT_DOUBLE_EQ(m.Fields().GerVK.DM, 15.38);
         EXPECT_DOUBLE_EQ(m.Display().GesVK, 200);
         EXPECT_DOUBLE_EQ(m.Display().Preis, 200);
       }},
      {"a material markup percentage moves the VK", {}, C::PMatAuf, 50,
       [](const TPriceModel& m) {
         EXPECT_DOUBLE_EQ(m.Fields().MatVK[0].DM, 150);
         EXPECT_DOUBLE_EQ(m.Display().PMatAuf, 50);
         EXPECT_DOUBLE_EQ(m.Display().MatAuf, 50);
       }},
      {"an equipment amount moves the equipment VK", {}, C::GerAuf, 5,
       [](const TPriceModel& m) {
         EXPECT_DOUBLE_EQ(m.Fields().GerVK.DM, 15);
         EXPECT_DOUBLE_EQ(m.Display().GerAuf, 5);
         EXPECT_DOUBLE_EQ(m.Display().PGerAuf, 50);
       }},
      {"editing Euro with both switches off leaves DM", {1, true, false, false, false}, C::MatEK, 40,
       [](const TPriceModel& m) {
         // 40 is entered on the Euro side; the DM twin keeps the 100 of the row although the two
         // no longer match.
         EXPECT_DOUBLE_EQ(m.Fields().MatEK.EU, 40);
         EXPECT_DOUBLE_EQ(m.Fields().MatEK.DM, 100);
       }},
      {"editing Euro with Euro->DM rewrites DM", {1, true, false, true, false}, C::MatEK, 40,
       [](const TPriceModel& m) {
         EXPECT_DOUBLE_EQ(m.Fields().MatEK.EU, 40);
         EXPECT_DOUBLE_EQ(m.Fields().MatEK.DM, 78.23);  // EuroToDM(40)
         EXPECT_DOUBLE_EQ(m.Display().GesEK, 10 + 40 + 5);
       }},
      {"editing DM with DM->Euro off leaves Euro", {1, false, false, true, false}, C::MatEK, 80,
       [](const TPriceModel& m) {
         EXPECT_DOUBLE_EQ(m.Fields().MatEK.DM, 80);
         EXPECT_DOUBLE_EQ(m.Fields().MatEK.EU, 50);
       }},
      {"values the change did not move keep both twins as stored", {1, true}, C::MatEK, 40,
       [](const TPriceModel& m) {
         // Rewriting an unchanged Euro value would turn the DM 60 into
         // EuroToDM(30) = 58.67.
         EXPECT_EQ(m.Fields().Lohnsatz[0], (kelvo::catalogue::TTwin{60, 30}));
         EXPECT_EQ(m.Fields().GerVK, (kelvo::catalogue::TTwin{12.5, 6}));
       }},
      {"discount mode: a percentage moves the purchase price", {1, false, false, true, true, true}, C::PMatAuf, 25,
       [](const TPriceModel& m) {
         // In discount mode the percentage counts down from the sales price: 120 * (1 - 0.25) =
         // 90. The sales price is the fixed side here.
         EXPECT_DOUBLE_EQ(m.Fields().MatEK.DM, 90);
         EXPECT_DOUBLE_EQ(m.Fields().MatVK[0].DM, 120);
       }},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPriceModel m = Make(c.setup);
    auto r = m.Change(c.control, c.value);
    EXPECT_TRUE(r.Ok) << r.Error;
    c.check(m);
  }
}

// These values are results of the calculation. Changing one is accepted without an error but must
// leave both the stored fields and the display untouched.
TEST(PriceModelChange, DisplayOnlyValuesAreIgnored) {
  TPriceModel m = Make({});
  const TPriceFields before = m.Fields();
  const auto shown = m.Display();
  for (C c : {C::LohnEK, C::PLohnAuf, C::LohnAuf, C::LohnVK, C::GesEK, C::Preis}) {
    EXPECT_TRUE(m.Change(c, 999).Ok);
    EXPECT_EQ(m.Fields(), before);
    EXPECT_EQ(m.Display(), shown);
  }
}

// A sales price from a discount of 100 % is a division by zero: the
// handler's arithmetic error is reported, nothing turns infinite.
TEST(PriceModelChange, HundredPercentDiscountReportsTheArithmeticError) {
  kelvo::MoneyFactorsScope factors;
  TPriceModel m = Make({1, false, true, true, true, true});
  // Brings the purchase price to 120 * (1 - 1) = 0 and leaves a 100 % discount as the markup to
  // keep. The next purchase price would need 50 / (1 - 1) as its sales price.
  ASSERT_TRUE(m.Change(C::PMatAuf, 100).Ok);
  ASSERT_DOUBLE_EQ(m.Fields().MatEK.DM, 0);
  // Copies taken after the first change, so the comparison covers the failed change alone.
  const auto shown = m.Display();
  const auto vk = m.Fields().MatVK;

  auto r = m.Change(C::MatEK, 50);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "Gleitkommadivision durch Null");
  EXPECT_DOUBLE_EQ(m.Fields().MatEK.DM, 50);  // the entered value stays in its edit
  EXPECT_EQ(m.Fields().MatVK, vk);
  EXPECT_EQ(m.Display(), shown);
  for (int g = 0; g < 3; ++g) EXPECT_TRUE(std::isfinite(m.Fields().MatVK[g].DM));
  EXPECT_TRUE(std::isfinite(m.Display().GesVK));
}

// ---- enabling (RadioGroup_PreiseClick)

TEST(PriceModelEnabled, PurchaseTimeAndEquipmentOnlyInGroupOne) {
  struct Row {
    C control;
    // The group2 column also holds for group 3. The noEquipment column is checked on a second
    // model without equipment, which stays in group 1 and therefore keeps its purchase and time
    // values enabled.
    bool group1, group2, noEquipment;
  };
  const Row rows[] = {
      {C::LohnsatzEK, true, false, true}, {C::Zeit, true, false, true},    {C::Stunden, true, false, true},
      {C::MatEK, true, false, true},      {C::GerEK, true, false, false},  {C::PGerAuf, true, false, false},
      {C::GerAuf, true, false, false},    {C::GerVK, true, false, false},  {C::Lohnsatz, true, true, true},
      {C::PMatAuf, true, true, true},     {C::MatAuf, true, true, true},   {C::MatVK, true, true, true},
      {C::PGesAuf, true, true, true},     {C::GesAuf, true, true, true},   {C::GesVK, true, true, true},
      {C::LohnEK, false, false, false},   {C::LohnVK, false, false, false}, {C::GesEK, false, false, false},
      {C::Preis, false, false, false},
  };
  TPriceModel m = Make({});
  TPriceModel material = Make({}, false);
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.control));
    m.SetPriceGroup(1);
    EXPECT_EQ(m.Enabled(r.control), r.group1);
    m.SetPriceGroup(2);
    EXPECT_EQ(m.Enabled(r.control), r.group2);
    m.SetPriceGroup(3);
    EXPECT_EQ(m.Enabled(r.control), r.group2);
    EXPECT_EQ(material.Enabled(r.control), r.noEquipment);
    // Outside edit mode nothing is enabled, whatever the table says. Edit mode is switched back on
    // for the next row.
    m.SetEditMode(false);
    EXPECT_FALSE(m.Enabled(r.control));
    m.SetEditMode(true);
  }
  // The loop ends in group 3, so that is the group an invalid number must leave in place.
  m.SetPriceGroup(4);  // not a group: stays
  EXPECT_EQ(m.PriceGroup(), 3);
}

// ---- references and defaults

TEST(PriceModelReferences, TakenWhenEditingBegins) {
  TPriceModel m = Make({});
  EXPECT_EQ(m.RefLohnsatz, (std::array<double, 3>{60, 55, 50}));
  EXPECT_EQ(m.RefMatVK, (std::array<double, 3>{120, 115, 110}));
  EXPECT_DOUBLE_EQ(m.RefGerVK, 12.5);
  // Compared with a tolerance because the markups are calculated from the prices rather than
  // copied.
  EXPECT_NEAR(m.MatMarkup[0], 20, 1e-9);
  EXPECT_NEAR(m.MatMarkup[1], 15, 1e-9);
  EXPECT_NEAR(m.MatMarkup[2], 10, 1e-9);
  TPriceModel e = Make({1, true});
  EXPECT_EQ(e.RefMatVK, (std::array<double, 3>{60, 58, 55}));
  // 58 on 50 gives 16 %, which differs from the default of 15 and so proves that the markup comes
  // from the row's Euro prices.
  EXPECT_NEAR(e.MatMarkup[1], 16, 1e-9);
}

TEST(PriceModelReferences, NewRecordDefaultsInEachCurrency) {
  kelvo::MoneyFactorsScope factors;
  for (bool euro : {false, true}) {
    SCOPED_TRACE(euro ? "EUR" : "DM");
    // Built without Make: no row is loaded and TakeReferences is not called, so the references
    // checked here come from SetNewDefaults. A new record has no material prices yet, hence zero
    // references and the markups straight from the defaults.
    TPriceModel m(Defaults());
    m.SetEuroShown(euro);
    m.SetNewDefaults();
    auto conv = [&](double dm) { return euro ? kelvo::DMToEuro(dm) : dm; };
    EXPECT_EQ(m.RefLohnsatz, (std::array<double, 3>{conv(60), conv(55), conv(50)}));
    EXPECT_EQ(m.RefMatVK, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(m.MatMarkup, (std::array<double, 3>{20, 15, 10}));
    EXPECT_DOUBLE_EQ(m.Shown(C::LohnsatzEK), conv(40));
    EXPECT_DOUBLE_EQ(m.Shown(C::Lohnsatz), conv(60));
    m.SetPriceGroup(3);
    EXPECT_DOUBLE_EQ(m.Shown(C::Lohnsatz), conv(50));
    // The other side follows its alignment switch.
    if (euro) {
      EXPECT_DOUBLE_EQ(m.Fields().LohnsatzEK.EU, 20.45);
      EXPECT_DOUBLE_EQ(m.Fields().LohnsatzEK.DM, kelvo::EuroToDM(20.45));
    } else {
      EXPECT_DOUBLE_EQ(m.Fields().LohnsatzEK.EU, kelvo::DMToEuro(40));
    }
  }
}

}  // namespace

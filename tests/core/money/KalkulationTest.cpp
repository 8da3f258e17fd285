/*
 * Pins down the arithmetic of CalculatePosition on items made of wage, material and equipment,
 * each with a purchase side (EK), a sales side (VK) and a markup (Auf). Mode tells which field was
 * just entered; the calculation derives the dependent fields from it and then the totals, or
 * spreads an entered total back over the three parts. The tests change one or more fields of a
 * consistent or empty item, run one mode and check what moved and what stayed. The Ref fields
 * follow a sales price entered or derived for a single part, and serve as weights when a total is
 * spread proportionally.
 */
#include <gtest/gtest.h>

#include "core/money/Kalkulation.h"
#include "core/money/Money.h"
#include "platform/rtl/Exceptions.h"

namespace {

using namespace kelvo;

class Kalkulation : public ::testing::Test {
 protected:
  // One test changes the rounding factor and does not put it back itself; that is left to this
  // scope.
  MoneyFactorsScope factors_;

  // A consistent item: wage 40/60 per hour for 30 minutes (20 / 30),
  // material 100 / 120, equipment 10 / 15; totals 130 / 165.
  static TKalkulation Item() {
    TKalkulation k;
    k.LohnsatzEK = 40;
    k.LohnsatzVK = 60;
    k.Zeit = 30;
    k.LohnEK = 20;
    k.LohnVK = 30;
    k.LohnAuf = 10;
    k.PLohnAuf = 50;
    k.MatEK = 100;
    k.MatVK = 120;
    k.MatAuf = 20;
    k.PMatAuf = 20;
    k.GerEK = 10;
    k.GerVK = 15;
    k.GerAuf = 5;
    k.PGerAuf = 50;
    k.GesEK = 130;
    k.GesVK = 165;
    k.GesAuf = 35;
    // Computed, because 35 / 130 is no round percentage.
    k.PGesAuf = MarkupPercent(130, 165);
    // The defaults differ from the markups above (25 against 20, 10 against 50), so a default
    // applied by mistake would change the results.
    k.DefPMatAuf = 25;
    k.DefPGerAuf = 10;
    k.RefLohnsatzVK = 60;
    k.RefMatVK = 120;
    k.RefGerVK = 15;
    return k;
  }

  // Takes the record by value, so the caller's item stays as it was and several tests run it again
  // with another mode or flag.
  static TKalkulation Run(TKalkulation k, uint8_t mode) {
    k.Mode = mode;
    CalculatePosition(k);
    return k;
  }

  // Checks that amount and percentage of the total markup follow from the two sums, whatever the
  // single parts hold.
  static void ExpectTotals(const TKalkulation& k, double ek, double vk) {
    EXPECT_DOUBLE_EQ(k.GesEK, ek);
    EXPECT_DOUBLE_EQ(k.GesVK, vk);
    EXPECT_DOUBLE_EQ(k.GesAuf, RoundMoney(vk - ek));
    EXPECT_DOUBLE_EQ(k.PGesAuf, MarkupPercent(ek, vk));
  }
};

TEST_F(Kalkulation, RecalculateEverything) {
  TKalkulation in;
  in.LohnsatzEK = 40;
  in.LohnsatzVK = 60;
  in.Zeit = 30;
  in.MatEK = 100;
  in.MatVK = 120;
  in.GerEK = 10;
  in.GerVK = 15;
  TKalkulation k = Run(in, kmRecalc);
  EXPECT_DOUBLE_EQ(k.LohnEK, 20);
  EXPECT_DOUBLE_EQ(k.LohnVK, 30);
  EXPECT_DOUBLE_EQ(k.LohnAuf, 10);
  EXPECT_DOUBLE_EQ(k.PLohnAuf, 50);
  EXPECT_DOUBLE_EQ(k.PMatAuf, 20);
  EXPECT_DOUBLE_EQ(k.MatAuf, 20);
  EXPECT_DOUBLE_EQ(k.PGerAuf, 50);
  EXPECT_DOUBLE_EQ(k.GerAuf, 5);
  ExpectTotals(k, 130, 165);
  EXPECT_EQ(k.RefMatVK, 0) << "recalculation keeps the references";
  EXPECT_EQ(k.RefGerVK, 0);
  EXPECT_EQ(k.RefLohnsatzVK, 0);
}

TEST_F(Kalkulation, WageModes) {
  TKalkulation in = Item();
  in.PMatAuf = 99;  // wage modes leave material and equipment alone
  in.LohnsatzEK = 50;
  TKalkulation k = Run(in, kmLohnsatzEK);
  EXPECT_DOUBLE_EQ(k.LohnEK, 25);
  // The wage costs 50 * 30 / 60 = 25, which leaves 30 - 25 = 5, or 20 % of the purchase side.
  EXPECT_DOUBLE_EQ(k.LohnAuf, 5);
  EXPECT_DOUBLE_EQ(k.PLohnAuf, 20);
  EXPECT_EQ(k.PMatAuf, 99);
  EXPECT_EQ(k.RefLohnsatzVK, 60);
  ExpectTotals(k, 135, 165);

  in = Item();
  in.LohnsatzVK = 80;
  k = Run(in, kmLohnsatzVK);
  EXPECT_DOUBLE_EQ(k.LohnVK, 40);
  EXPECT_DOUBLE_EQ(k.LohnAuf, 20);
  EXPECT_DOUBLE_EQ(k.PLohnAuf, 100);
  EXPECT_EQ(k.RefLohnsatzVK, 80) << "a new sales rate becomes the reference";
  ExpectTotals(k, 130, 175);

  in = Item();
  in.Zeit = 45;
  k = Run(in, kmZeit);
  EXPECT_DOUBLE_EQ(k.LohnEK, 30);
  EXPECT_DOUBLE_EQ(k.LohnVK, 45);
  EXPECT_EQ(k.RefLohnsatzVK, 60);
  ExpectTotals(k, 140, 180);

  in = Item();
  in.Zeit = 7;
  in.LohnsatzVK = 50;
  k = Run(in, kmZeit);
  // 50 * 7 / 60 = 5.833 and 40 * 7 / 60 = 4.667, each rounded to cents. A change of time uses the
  // sales rate in the record, but does not make it the reference.
  EXPECT_DOUBLE_EQ(k.LohnVK, 5.83) << "wage rounded";
  EXPECT_DOUBLE_EQ(k.LohnEK, 4.67);
}

TEST_F(Kalkulation, MaterialPurchasePrice) {
  // Without KeepMarkup the sales price stays and the markup moves.
  TKalkulation in = Item();
  in.MatEK = 110;
  TKalkulation k = Run(in, kmMatEK);
  EXPECT_DOUBLE_EQ(k.MatVK, 120);
  EXPECT_DOUBLE_EQ(k.MatAuf, 10);
  // The markup is measured on the purchase price: 10 / 110.
  EXPECT_NEAR(k.PMatAuf, 9.090909090909, 1e-9);
  EXPECT_EQ(k.RefMatVK, 120);
  ExpectTotals(k, 140, 165);

  // With KeepMarkup the percentage stays and the sales price moves.
  in.KeepMarkup = 1;
  k = Run(in, kmMatEK);
  EXPECT_DOUBLE_EQ(k.PMatAuf, 20);
  // 110 plus the kept 20 % is 132, and the reference moves along with the sales price.
  EXPECT_DOUBLE_EQ(k.MatVK, 132);
  EXPECT_DOUBLE_EQ(k.MatAuf, 22);
  EXPECT_EQ(k.RefMatVK, 132);
  ExpectTotals(k, 140, 177);
}

TEST_F(Kalkulation, NewItemTakesTheDefaultMarkup) {
  TKalkulation in;
  // The default percentage is used only if KeepMarkup is set and both the percentage and the sales
  // price are still 0.
  in.KeepMarkup = 1;
  in.DefPMatAuf = 25;
  in.DefPGerAuf = 10;
  in.MatEK = 80;
  TKalkulation k = Run(in, kmMatEK);
  EXPECT_DOUBLE_EQ(k.PMatAuf, 25);
  EXPECT_DOUBLE_EQ(k.MatVK, PriceWithMarkup(80, 25));
  EXPECT_DOUBLE_EQ(k.MatVK, 100);
  EXPECT_DOUBLE_EQ(k.MatAuf, 20);

  in.GerEK = 20;
  k = Run(in, kmGerEK);
  EXPECT_DOUBLE_EQ(k.PGerAuf, 10);
  EXPECT_DOUBLE_EQ(k.GerVK, 22);
  EXPECT_DOUBLE_EQ(k.GerAuf, 2);

  // Not when a percentage or a sales price is already there.
  in.PMatAuf = 5;
  k = Run(in, kmMatEK);
  EXPECT_DOUBLE_EQ(k.MatVK, 84);
  in.PMatAuf = 0;
  in.MatVK = 90;
  k = Run(in, kmMatEK);
  // The sales price of 90 marks the item as already priced, so the 0 % counts as intended and the
  // price falls to the purchase price of 80.
  EXPECT_DOUBLE_EQ(k.PMatAuf, 0) << "kept percentage of 0";
  EXPECT_DOUBLE_EQ(k.MatVK, 80);
  // Nor without KeepMarkup.
  in = TKalkulation();
  in.DefPMatAuf = 25;
  in.MatEK = 80;
  k = Run(in, kmMatEK);
  EXPECT_EQ(k.MatVK, 0);
  // (0 - 80) / 80 is -100 %.
  EXPECT_DOUBLE_EQ(k.PMatAuf, -100) << "the markup follows the empty sales price";
}

TEST_F(Kalkulation, MaterialPercentageAmountAndSalesPrice) {
  TKalkulation in = Item();
  in.PMatAuf = 50;
  TKalkulation k = Run(in, kmPMatAuf);
  EXPECT_DOUBLE_EQ(k.MatVK, 150);
  EXPECT_DOUBLE_EQ(k.MatAuf, 50);
  EXPECT_EQ(k.PMatAuf, 50);
  EXPECT_EQ(k.RefMatVK, 150);

  in = Item();
  in.MatAuf = 30;
  k = Run(in, kmMatAuf);
  EXPECT_DOUBLE_EQ(k.MatVK, 130);
  EXPECT_DOUBLE_EQ(k.PMatAuf, 30);
  EXPECT_EQ(k.MatAuf, 30) << "the entered amount is kept";
  EXPECT_EQ(k.RefMatVK, 130);

  in = Item();
  in.MatVK = 150;
  k = Run(in, kmMatVK);
  EXPECT_DOUBLE_EQ(k.PMatAuf, 50);
  EXPECT_DOUBLE_EQ(k.MatAuf, 50);
  EXPECT_EQ(k.RefMatVK, 150);
  ExpectTotals(k, 130, 195);
}

TEST_F(Kalkulation, DiscountModeMovesThePurchasePrice) {
  TKalkulation in = Item();
  in.DiscountMode = 1;
  in.PMatAuf = 25;  // 25 % off the sales price of 120
  TKalkulation k = Run(in, kmPMatAuf);
  // In discount mode the percentage refers to the sales price, which stays: 120 less 25 % is 90.
  EXPECT_DOUBLE_EQ(k.MatEK, 90);
  EXPECT_DOUBLE_EQ(k.MatVK, 120);
  EXPECT_DOUBLE_EQ(k.MatAuf, 30);
  ExpectTotals(k, 120, 165);

  in = Item();
  in.DiscountMode = 1;
  in.MatAuf = 30;
  k = Run(in, kmMatAuf);
  EXPECT_DOUBLE_EQ(k.MatEK, 90);
  EXPECT_DOUBLE_EQ(k.MatVK, 120);
  // 30 / 120 is 25 %; measured as a markup on 90 it would be 33.3 %.
  EXPECT_DOUBLE_EQ(k.PMatAuf, 25) << "margin, not markup";

  in = Item();
  in.DiscountMode = 1;
  in.MatVK = 150;
  k = Run(in, kmMatVK);
  EXPECT_NEAR(k.PMatAuf, 100.0 / 3, 1e-9);
  EXPECT_DOUBLE_EQ(k.MatAuf, 50);

  in = Item();
  in.DiscountMode = 1;
  in.KeepMarkup = 1;
  in.MatEK = 80;  // a discount of 20 % keeps: VK = 80 / 0.8
  k = Run(in, kmMatEK);
  EXPECT_DOUBLE_EQ(k.MatVK, 100);
  EXPECT_DOUBLE_EQ(k.MatAuf, 20);

  in = TKalkulation();
  in.DiscountMode = 1;
  in.KeepMarkup = 1;
  in.DefPMatAuf = 25;
  in.MatEK = 80;
  k = Run(in, kmMatEK);
  EXPECT_EQ(k.PMatAuf, 0) << "no default percentage in discount mode";
  // With 0 % discount the sales price equals the purchase price, although a default of 25 is set.
  EXPECT_DOUBLE_EQ(k.MatVK, 80);

  in = Item();
  in.DiscountMode = 1;
  in.MatEK = 90;
  k = Run(in, kmMatEK);
  // Without KeepMarkup the percentage gives way: (120 - 90) / 120 = 25 %.
  EXPECT_DOUBLE_EQ(k.PMatAuf, 25);
  EXPECT_DOUBLE_EQ(k.MatVK, 120);
}

TEST_F(Kalkulation, DiscountOfHundredPercentLeavesTheRecordAsItWas) {
  TKalkulation in = Item();
  in.DiscountMode = 1;
  in.KeepMarkup = 1;
  in.PMatAuf = 100;
  in.MatEK = 50;
  in.Mode = kmMatEK;
  // Run would lose its copy when the call throws, so the record is held here to be inspected
  // afterwards.
  TKalkulation k = in;
  // The sales price would be 50 / (1 - 100 %), a division by zero. Fields already written before
  // the throw would leave a half-calculated record, which the checks below rule out.
  EXPECT_THROW(CalculatePosition(k), rtl::EZeroDivide);
  EXPECT_EQ(k.MatEK, 50);
  EXPECT_EQ(k.MatVK, 120);
  EXPECT_EQ(k.GesEK, 130);
  EXPECT_EQ(k.RefMatVK, 120);
}

TEST_F(Kalkulation, EquipmentModes) {
  TKalkulation in = Item();
  in.GerEK = 12;
  TKalkulation k = Run(in, kmGerEK);
  EXPECT_DOUBLE_EQ(k.GerVK, 15);
  EXPECT_DOUBLE_EQ(k.PGerAuf, 25);
  EXPECT_DOUBLE_EQ(k.GerAuf, 3);
  EXPECT_EQ(k.RefGerVK, 15);

  in.KeepMarkup = 1;
  k = Run(in, kmGerEK);
  EXPECT_DOUBLE_EQ(k.PGerAuf, 50);
  // The purchase price is still the 12 from above: 12 plus 50 % is 18.
  EXPECT_DOUBLE_EQ(k.GerVK, 18);
  EXPECT_DOUBLE_EQ(k.GerAuf, 6);
  EXPECT_EQ(k.RefGerVK, 18);

  in = Item();
  in.DiscountMode = 1;  // equipment has no discount, except for the amount
  in.PGerAuf = 100;
  k = Run(in, kmPGerAuf);
  EXPECT_DOUBLE_EQ(k.GerVK, 20);
  EXPECT_DOUBLE_EQ(k.GerEK, 10);
  EXPECT_DOUBLE_EQ(k.GerAuf, 10);
  EXPECT_EQ(k.RefGerVK, 20);

  in = Item();
  in.GerAuf = 10;
  k = Run(in, kmGerAuf);
  EXPECT_DOUBLE_EQ(k.GerVK, 20);
  EXPECT_DOUBLE_EQ(k.PGerAuf, 100);
  EXPECT_EQ(k.GerAuf, 10);

  in.DiscountMode = 1;
  k = Run(in, kmGerAuf);
  // The entered amount of 10 comes off the sales price of 15, leaving a purchase price of 5. The
  // percentage is then 10 / 5, so 200.
  EXPECT_DOUBLE_EQ(k.GerEK, 5);
  EXPECT_DOUBLE_EQ(k.GerVK, 15);
  EXPECT_DOUBLE_EQ(k.PGerAuf, 200) << "still a markup";

  in = Item();
  in.GerVK = 25;
  k = Run(in, kmGerVK);
  EXPECT_DOUBLE_EQ(k.PGerAuf, 150);
  EXPECT_DOUBLE_EQ(k.GerAuf, 15);
  EXPECT_EQ(k.RefGerVK, 25);
  ExpectTotals(k, 130, 175);
}

TEST_F(Kalkulation, TotalMarkupSpreadsByPurchasePrices) {
  TKalkulation in = Item();
  in.PGesAuf = 50;
  TKalkulation k = Run(in, kmPGesAuf);
  // 130 plus 50 % is 195, spread in the ratio 20 : 100 : 10 of the purchase prices: 30, 150 and
  // 15. The wage share is turned into a rate, 30 for half an hour being 60.
  EXPECT_DOUBLE_EQ(k.GesVK, 195);
  EXPECT_DOUBLE_EQ(k.LohnsatzVK, 60);
  EXPECT_DOUBLE_EQ(k.LohnVK, 30);
  EXPECT_DOUBLE_EQ(k.MatVK, 150);
  EXPECT_DOUBLE_EQ(k.GerVK, 15);
  EXPECT_DOUBLE_EQ(k.PMatAuf, 50);
  EXPECT_DOUBLE_EQ(k.PGerAuf, 50);
  EXPECT_EQ(k.PGesAuf, 50) << "the entered percentage is kept";
  EXPECT_DOUBLE_EQ(k.GesAuf, 65);
  EXPECT_EQ(k.RefMatVK, 120) << "a total does not move the references";

  in = Item();
  in.GesAuf = 65;
  k = Run(in, kmGesAuf);
  EXPECT_DOUBLE_EQ(k.GesVK, 195);
  EXPECT_DOUBLE_EQ(k.MatVK, 150);
  EXPECT_DOUBLE_EQ(k.PGesAuf, 50);
  EXPECT_EQ(k.GesAuf, 65);
}

TEST_F(Kalkulation, TotalSalesPriceSpreadsByPurchasePrices) {
  TKalkulation in = Item();
  in.GesVK = 200;
  TKalkulation k = Run(in, kmGesVK);
  // The wage share is 200 * 20 / 130 = 30.769, which makes a rate of 61.54 and from that a wage of
  // 30.77. The rate is rounded first, so that rate, time and wage agree.
  EXPECT_DOUBLE_EQ(k.LohnsatzVK, 61.54);
  EXPECT_DOUBLE_EQ(k.LohnVK, 30.77);
  EXPECT_DOUBLE_EQ(k.MatVK, 153.85);
  EXPECT_DOUBLE_EQ(k.GerVK, 15.38);
  EXPECT_EQ(k.GesVK, 200);
  EXPECT_NEAR(k.LohnVK + k.MatVK + k.GerVK, 200, 1e-9);
}

TEST_F(Kalkulation, RoundingDifferenceGoesToMaterial) {
  TKalkulation in;
  in.MatEK = 1;
  in.GerEK = 1;
  in.GesEK = 2;
  in.GesVK = 3.01;  // both parts would round to 1.51
  TKalkulation k = Run(in, kmGesVK);
  // 1.51 + 1.51 is 3.02, one cent too much, and material gives up that cent so that the entered
  // total holds.
  EXPECT_DOUBLE_EQ(k.MatVK, 1.50);
  EXPECT_DOUBLE_EQ(k.GerVK, 1.51);
  EXPECT_EQ(k.GesVK, 3.01);

}

TEST_F(Kalkulation, RoundingDifferenceWithoutMaterialAndEquipment) {
  // Wage only: the rounded rate overshoots the total, and the (negative)
  // difference becomes the material sales price.
  TKalkulation in;
  in.LohnsatzEK = 60;
  // 600 minutes are ten hours, so half a cent of rounding in the rate becomes five cents in the
  // wage.
  in.Zeit = 600;
  in.LohnEK = 600;
  in.GesEK = 600;
  in.GesVK = 700.05;  // rate 70.005 rounds up to 70.01: wage 700.10
  TKalkulation k = Run(in, kmGesVK);
  EXPECT_DOUBLE_EQ(k.LohnsatzVK, 70.01);
  EXPECT_DOUBLE_EQ(k.LohnVK, 700.10);
  EXPECT_DOUBLE_EQ(k.MatVK, -0.05);
  EXPECT_EQ(k.GerVK, 0);
  EXPECT_EQ(k.GesVK, 700.05);
  EXPECT_NEAR(k.LohnVK + k.MatVK + k.GerVK, 700.05, 1e-9);
}

TEST_F(Kalkulation, TotalSalesPriceSpreadsByReferences) {
  TKalkulation in = Item();
  in.SumCalcProportional = 1;
  in.GesVK = 330;  // references give 30 + 120 + 15 = 165: factor 2
  TKalkulation k = Run(in, kmGesVK);
  EXPECT_DOUBLE_EQ(k.LohnsatzVK, 120);
  EXPECT_DOUBLE_EQ(k.LohnVK, 60);
  EXPECT_DOUBLE_EQ(k.MatVK, 240);
  EXPECT_DOUBLE_EQ(k.GerVK, 30);
  // The references stay as they are, so a further spread starts from the same weights again.
  EXPECT_EQ(k.RefLohnsatzVK, 60);
  EXPECT_EQ(k.RefMatVK, 120);
  EXPECT_EQ(k.RefGerVK, 15);
  EXPECT_DOUBLE_EQ(k.PMatAuf, 140);
}

TEST_F(Kalkulation, ProportionalSpreadWithoutReferencesPutsAllOnMaterial) {
  TKalkulation in = Item();
  in.SumCalcProportional = 1;
  in.RefLohnsatzVK = 0;
  in.RefMatVK = 0;
  in.RefGerVK = 0;
  in.GesVK = 50;
  TKalkulation k = Run(in, kmGesVK);
  EXPECT_EQ(k.LohnsatzVK, 0);
  EXPECT_EQ(k.LohnVK, 0);
  EXPECT_EQ(k.GerVK, 0);
  // With all weights at 0 there is no factor to apply, so wage and equipment become 0 and material
  // takes the whole total.
  EXPECT_DOUBLE_EQ(k.MatVK, 50) << "MatVK equals the new total";
  EXPECT_EQ(k.GesVK, 50);
  EXPECT_DOUBLE_EQ(k.MatAuf, -50);
  EXPECT_DOUBLE_EQ(k.PMatAuf, -50);
  EXPECT_DOUBLE_EQ(k.LohnAuf, -20);
  EXPECT_DOUBLE_EQ(k.GerAuf, -10);
}

TEST_F(Kalkulation, SpreadWithoutPurchasePrices) {
  // No EK at all and no proportional spread: the difference to the
  // references goes to material (not rounded) ...
  TKalkulation in;
  in.LohnsatzVK = 60;
  in.Zeit = 30;
  in.LohnVK = 30;
  in.RefLohnsatzVK = 60;
  in.RefMatVK = 120;
  in.RefGerVK = 15;
  in.MatVK = 120;
  in.GerVK = 15;
  in.GesVK = 200;
  TKalkulation k = Run(in, kmGesVK);
  // The references add up to 30 + 120 + 15 = 165; the missing 35 goes on top of 120.
  EXPECT_DOUBLE_EQ(k.MatVK, 155);
  EXPECT_DOUBLE_EQ(k.GerVK, 15);
  EXPECT_DOUBLE_EQ(k.LohnVK, 30);

  // ... or to the equipment when there is no material but equipment.
  in.MatVK = 0;
  in.RefMatVK = 0;
  k = Run(in, kmGesVK);
  EXPECT_EQ(k.MatVK, 0);
  // Now they add up to 30 + 15 = 45, and the missing 155 goes on top of 15.
  EXPECT_DOUBLE_EQ(k.GerVK, 170);
}

TEST_F(Kalkulation, ModesAboveFourteenOnlyRecomputeTotals) {
  TKalkulation in = Item();
  in.LohnEK = 1;
  in.LohnVK = 2;
  in.MatEK = 3;
  in.MatVK = 4;
  in.GerEK = 5;
  in.GerVK = 6;
  in.PMatAuf = 77;
  TKalkulation k = Run(in, 15);
  EXPECT_EQ(k.PMatAuf, 77);
  EXPECT_EQ(k.MatAuf, 20);
  EXPECT_EQ(k.LohnAuf, 10);
  // The totals are plain sums, 1 + 3 + 5 = 9 and 2 + 4 + 6 = 12, while the markups of the parts
  // keep their old values.
  ExpectTotals(k, 9, 12);
}

TEST_F(Kalkulation, FiveCentRoundingAppliesThroughout) {
  // A factor of 20 rounds amounts to twentieths, that is to 0.05.
  ASSERT_TRUE(SetRoundingFactor(20));
  TKalkulation in = Item();
  in.PMatAuf = 33;
  TKalkulation k = Run(in, kmPMatAuf);
  EXPECT_DOUBLE_EQ(k.MatVK, 133);
  in.MatEK = 9.99;
  k = Run(in, kmPMatAuf);
  // 9.99 * 1.33 = 13.287, and the nearest multiple of 0.05 is 13.30.
  EXPECT_DOUBLE_EQ(k.MatVK, 13.30);
  EXPECT_DOUBLE_EQ(k.MatAuf, 3.30) << "13.30 - 9.99 = 3.31 rounds to 3.30";
}

}  // namespace

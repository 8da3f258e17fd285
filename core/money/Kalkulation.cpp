/*
 * Recomputes a price record from the one field named by Mode. A changed total is first spread over
 * the parts, then wage, material and equipment bring their own fields into line, and last the
 * totals are renewed. The order matters: the part steps derive markups from the prices the spread
 * has just set.
 */
#include "core/money/Kalkulation.h"

#include "core/money/Money.h"

namespace kelvo {

namespace {

bool Between(int mode, int from, int to) { return mode >= from && mode <= to; }

// A new total sales price is spread over wage, material and equipment.
void SpreadTotal(TKalkulation& k) {
  const double w = WageCost(k.RefLohnsatzVK, k.Zeit) + k.RefMatVK + k.RefGerVK;
  if (k.SumCalcProportional) {
    // Without reference prices all parts become 0, and the rounding step at the end books the
    // whole GesVK as material.
    if (w == 0.0) {
      k.LohnsatzVK = 0;
      k.LohnVK = 0;
      k.MatVK = 0;
      k.GerVK = 0;
    } else {
      double f = SafeDivide(k.GesVK, w);
      k.LohnsatzVK = RoundMoney(k.RefLohnsatzVK * f);
      k.LohnVK = WageCost(k.LohnsatzVK, k.Zeit);
      // The second factor absorbs the rounding of the wage. With a reference wage of 50, material
      // 30, equipment 20 and GesVK 110, f is 1.1, the wage 55 and g = 55 / 50 = 1.1, giving 33 and
      // 22.
      double g = SafeDivide(k.GesVK - k.LohnVK, k.RefMatVK + k.RefGerVK);
      k.MatVK = RoundMoney(k.RefMatVK * g);
      k.GerVK = RoundMoney(k.RefGerVK * g);
    }
  } else if (k.GesEK != 0.0) {
    double f = SafeDivide(k.GesVK, k.GesEK);
    k.LohnsatzVK = RoundMoney(k.LohnsatzEK * f);
    k.LohnVK = WageCost(k.LohnsatzVK, k.Zeit);
    double g = SafeDivide(k.GesVK - k.LohnVK, k.MatEK + k.GerEK);
    k.MatVK = RoundMoney(k.MatEK * g);
    k.GerVK = RoundMoney(k.GerEK * g);
  } else if (k.MatVK != 0.0 || k.GerVK == 0.0) {
    // With no purchase total to scale by, the wage stays and material takes the difference to the
    // reference total.
    k.MatVK = k.RefMatVK + k.GesVK - w;
  } else {
    k.GerVK = k.RefGerVK + k.GesVK - w;
  }
  // The rounding difference goes to material, else equipment.
  const double c = RoundMoney(k.GesVK - k.LohnVK - k.MatVK - k.GerVK);
  if (c != 0.0) {
    if (k.MatVK != 0.0)
      k.MatVK += c;
    else if (k.GerVK != 0.0)
      k.GerVK += c;
    else
      k.MatVK = c;
  }
}

void Material(TKalkulation& k, int mode) {
  const bool discount = k.DiscountMode != 0;
  const bool keep = k.KeepMarkup != 0;
  // The default fills in only while both percentage and sales price are 0.
  if (mode == kmMatEK && !discount && keep && k.PMatAuf == 0.0 && k.MatVK == 0.0) k.PMatAuf = k.DefPMatAuf;
  if (mode == kmMatAuf) {
    if (discount)
      k.MatEK = RoundMoney(k.MatVK - k.MatAuf);
    else
      k.MatVK = RoundMoney(k.MatEK + k.MatAuf);
  }
  if (mode == kmMatAuf || mode == kmMatVK || Between(mode, kmPGesAuf, kmRecalc) || (mode == kmMatEK && !keep))
    k.PMatAuf = discount ? MarginPercent(k.MatEK, k.MatVK) : MarkupPercent(k.MatEK, k.MatVK);
  // The kept percentage now sets the price: EK 80 at 20 gives 100 as a discount, 96 as a markup.
  if (mode == kmMatEK && keep)
    k.MatVK = discount ? PriceFromMargin(k.MatEK, k.PMatAuf) : PriceWithMarkup(k.MatEK, k.PMatAuf);
  if (mode == kmPMatAuf) {
    if (discount)
      k.MatEK = PriceLessPercent(k.MatVK, k.PMatAuf);
    else
      k.MatVK = PriceWithMarkup(k.MatEK, k.PMatAuf);
  }
  if (mode == kmMatEK || mode == kmPMatAuf || mode == kmMatVK || Between(mode, kmPGesAuf, kmRecalc))
    k.MatAuf = RoundMoney(k.MatVK - k.MatEK);
  // Only direct material edits move the reference; a changed total leaves it, so repeated totals
  // spread from the same base.
  if (Between(mode, kmMatEK, kmMatVK)) k.RefMatVK = k.MatVK;
}

// The discount flag matters only when the markup amount was changed.
void Equipment(TKalkulation& k, int mode) {
  const bool keep = k.KeepMarkup != 0;
  if (mode == kmGerEK && keep && k.PGerAuf == 0.0 && k.GerVK == 0.0) k.PGerAuf = k.DefPGerAuf;
  if (mode == kmGerAuf) {
    if (k.DiscountMode)
      k.GerEK = RoundMoney(k.GerVK - k.GerAuf);
    else
      k.GerVK = RoundMoney(k.GerEK + k.GerAuf);
  }
  if (Between(mode, kmGerAuf, kmRecalc) || (mode == kmGerEK && !keep)) k.PGerAuf = MarkupPercent(k.GerEK, k.GerVK);
  if (mode == kmPGerAuf || (mode == kmGerEK && keep)) k.GerVK = PriceWithMarkup(k.GerEK, k.PGerAuf);
  // kmGerAuf is left out so that the typed amount is not overwritten.
  if (mode == kmGerEK || mode == kmPGerAuf || Between(mode, kmGerVK, kmRecalc))
    k.GerAuf = RoundMoney(k.GerVK - k.GerEK);
  if (Between(mode, kmGerEK, kmGerVK)) k.RefGerVK = k.GerVK;
}

}  // namespace

void CalculatePosition(TKalkulation& record) {
  // Work on a copy: an arithmetic error leaves the caller's record whole.
  TKalkulation k = record;
  const int mode = k.Mode;

  // SpreadTotal needs GesVK, so a typed percentage or amount is turned into it first.
  if (mode == kmPGesAuf) k.GesVK = PriceWithMarkup(k.GesEK, k.PGesAuf);
  if (mode == kmGesAuf) k.GesVK = RoundMoney(k.GesEK + k.GesAuf);
  if (Between(mode, kmPGesAuf, kmGesVK)) SpreadTotal(k);

  if (Between(mode, kmLohnsatzEK, kmZeit) || Between(mode, kmPGesAuf, kmRecalc)) {
    k.LohnEK = WageCost(k.LohnsatzEK, k.Zeit);
    k.LohnVK = WageCost(k.LohnsatzVK, k.Zeit);
    k.LohnAuf = RoundMoney(k.LohnVK - k.LohnEK);
    k.PLohnAuf = MarkupPercent(k.LohnEK, k.LohnVK);
  }
  if (mode == kmLohnsatzVK) k.RefLohnsatzVK = k.LohnsatzVK;

  Material(k, mode);
  Equipment(k, mode);

  k.GesEK = RoundMoney(k.LohnEK + k.MatEK + k.GerEK);
  // The guards keep the typed total field as entered; the others are derived anew.
  if (mode != kmGesVK) k.GesVK = RoundMoney(k.LohnVK + k.MatVK + k.GerVK);
  if (mode != kmPGesAuf) k.PGesAuf = MarkupPercent(k.GesEK, k.GesVK);
  if (mode != kmGesAuf) k.GesAuf = RoundMoney(k.GesVK - k.GesEK);

  record = k;
}

}  // namespace kelvo

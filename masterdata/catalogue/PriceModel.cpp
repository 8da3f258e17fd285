/*
 * Keeps the price values of one record consistent while one of them changes. Change stores the
 * entered value, copies the record, the calculated values, the defaults and the references into
 * one calculation, and takes the results back when it succeeds; ShowCalculation does the same for
 * display from the stored fields alone. The chosen group and the shown currency decide which array
 * slot and which side of each twin take part. TakeReferences or SetNewDefaults has to run before
 * the first Change of an edit, because Change works from the references they set.
 */
#include "masterdata/catalogue/PriceModel.h"

#include "core/money/Money.h"
#include "platform/rtl/Exceptions.h"

namespace kelvo::catalogue {

namespace {

using C = TPriceControl;

bool Equipment(C c) { return c == C::GerEK || c == C::PGerAuf || c == C::GerAuf || c == C::GerVK; }

bool DisplayOnly(C c) {
  return c == C::LohnEK || c == C::PLohnAuf || c == C::LohnAuf || c == C::LohnVK || c == C::GesEK || c == C::Preis;
}

// The calculation mode of a change of C (the hours count as the time).
uint8_t ModeOf(C c) {
  // Tells the calculation which value was entered. Change returns early for the display-only
  // controls, so the default case is not reached from there.
  switch (c) {
    case C::LohnsatzEK: return kmLohnsatzEK;
    case C::Lohnsatz: return kmLohnsatzVK;
    case C::Zeit:
    case C::Stunden: return kmZeit;
    case C::MatEK: return kmMatEK;
    case C::PMatAuf: return kmPMatAuf;
    case C::MatAuf: return kmMatAuf;
    case C::MatVK: return kmMatVK;
    case C::GerEK: return kmGerEK;
    case C::PGerAuf: return kmPGerAuf;
    case C::GerAuf: return kmGerAuf;
    case C::GerVK: return kmGerVK;
    case C::PGesAuf: return kmPGesAuf;
    case C::GesAuf: return kmGesAuf;
    case C::GesVK: return kmGesVK;
    default: return kmRecalc;
  }
}

}  // namespace

TPriceModel::TPriceModel(TPriceDefaults defaults, bool hasEquipment)
    : defaults_(defaults), hasEquipment_(hasEquipment) {}

void TPriceModel::SetPriceGroup(int group) {
  // Ignoring other numbers keeps group_ - 1 within 0..2, the index used unchecked into the group
  // arrays.
  if (group < 1 || group > 3) return;
  group_ = group;
  ShowCalculation();
}

std::string TPriceModel::PriceLabel() const { return "Preis " + std::to_string(group_) + ":"; }

void TPriceModel::SetEuroShown(bool euro) {
  // Nothing stored is converted here; the edits turn to the other side of each twin and the
  // calculated values are worked out again in that currency.
  euro_ = euro;
  ShowCalculation();
}

bool TPriceModel::Enabled(TPriceControl c) const {
  if (DisplayOnly(c) || !edit_) return false;
  if (Equipment(c) && !hasEquipment_) return false;
  // Purchase prices, time and equipment belong to all groups alike and are
  // edited in group 1 only.
  if (c == C::LohnsatzEK || c == C::Zeit || c == C::Stunden || c == C::MatEK || Equipment(c)) return group_ == 1;
  return true;
}

double TPriceModel::Shown(TPriceControl c) const {
  const int g = group_ - 1;
  switch (c) {
    case C::LohnsatzEK: return Get(fields_.LohnsatzEK);
    case C::Lohnsatz: return Get(fields_.Lohnsatz[g]);
    case C::Zeit: return fields_.Zeit;
    case C::Stunden: return display_.Stunden;
    case C::MatEK: return Get(fields_.MatEK);
    case C::PMatAuf: return display_.PMatAuf;
    case C::MatAuf: return display_.MatAuf;
    case C::MatVK: return Get(fields_.MatVK[g]);
    case C::GerEK: return Get(fields_.GerEK);
    case C::PGerAuf: return display_.PGerAuf;
    case C::GerAuf: return display_.GerAuf;
    case C::GerVK: return Get(fields_.GerVK);
    case C::PGesAuf: return display_.PGesAuf;
    case C::GesAuf: return display_.GesAuf;
    case C::GesVK: return display_.GesVK;
    case C::LohnEK: return display_.LohnEK;
    case C::PLohnAuf: return display_.PLohnAuf;
    case C::LohnAuf: return display_.LohnAuf;
    case C::LohnVK: return display_.LohnVK;
    case C::GesEK: return display_.GesEK;
    case C::Preis: return display_.Preis;
  }
  return 0;
}

void TPriceModel::Put(TTwin& t, double v) {
  // Change puts back all results, also the untouched ones. Without this test a twin kept apart on
  // purpose would be recalculated: with DM 10 shown and 5 in EU, putting 10 again leaves the 5
  // alone.
  if (Get(t) == v) return;
  if (euro_) {
    t.EU = v;
    if (SyncDMFromEuro) t.DM = EuroToDM(v);
  } else {
    t.DM = v;
    if (SyncEuroFromDM) t.EU = DMToEuro(v);
  }
}

TPriceResult TPriceModel::Run(TKalkulation& k) {
  // Arithmetic errors become a result the form can show; other exceptions pass through to the
  // caller.
  try {
    CalculatePosition(k);
  } catch (const rtl::EMathError& e) {
    return {false, e.what()};
  }
  return {};
}

void TPriceModel::ShowCalculation() {
  const int g = group_ - 1;
  TKalkulation k;
  k.LohnsatzEK = Get(fields_.LohnsatzEK);
  k.LohnsatzVK = Get(fields_.Lohnsatz[g]);
  k.Zeit = fields_.Zeit;
  k.MatEK = Get(fields_.MatEK);
  k.MatVK = Get(fields_.MatVK[g]);
  k.GerEK = Get(fields_.GerEK);
  k.GerVK = Get(fields_.GerVK);
  k.DiscountMode = DiscountMode;
  k.Mode = kmRecalc;
  // Display mode divides by nothing but guarded divisors; should it fail
  // all the same, the values shown stay as they were.
  if (!Run(k).Ok) return;
  display_.LohnEK = k.LohnEK;
  display_.PLohnAuf = k.PLohnAuf;
  display_.LohnAuf = k.LohnAuf;
  display_.LohnVK = k.LohnVK;
  display_.PMatAuf = k.PMatAuf;
  display_.MatAuf = k.MatAuf;
  display_.PGerAuf = k.PGerAuf;
  display_.GerAuf = k.GerAuf;
  display_.GesEK = k.GesEK;
  display_.PGesAuf = k.PGesAuf;
  display_.GesAuf = k.GesAuf;
  display_.GesVK = k.GesVK;
  display_.Preis = k.GesVK;
  // 90 minutes show as 1.5 hours.
  display_.Stunden = fields_.Zeit / 60;
}

void TPriceModel::TakeReferences() {
  // All three groups are recorded, not just the chosen one, since the group can be switched during
  // the edit and Change then reads the slot of the new group.
  for (int g = 0; g < 3; ++g) {
    RefLohnsatz[g] = Get(fields_.Lohnsatz[g]);
    RefMatVK[g] = Get(fields_.MatVK[g]);
    MatMarkup[g] = MarkupPercent(Get(fields_.MatEK), RefMatVK[g]);
  }
  RefGerVK = Get(fields_.GerVK);
}

void TPriceModel::SetNewDefaults() {
  // The defaults are in DM, while the references and Put work in the shown currency.
  auto shown = [&](double dm) { return euro_ ? DMToEuro(dm) : dm; };
  for (int g = 0; g < 3; ++g) {
    RefLohnsatz[g] = shown(defaults_.LohnSatzVerkauf[g]);
    RefMatVK[g] = 0;
    MatMarkup[g] = defaults_.AufschlagMaterial[g];
  }
  Put(fields_.LohnsatzEK, shown(defaults_.LohnSatzEinkauf));
  for (int g = 0; g < 3; ++g) Put(fields_.Lohnsatz[g], RefLohnsatz[g]);
  ShowCalculation();
}

TPriceResult TPriceModel::Change(TPriceControl c, double value) {
  if (DisplayOnly(c)) return {};
  const int g = group_ - 1;
  // The edit holds the new value before its change event runs.
  switch (c) {
    case C::LohnsatzEK: Put(fields_.LohnsatzEK, value); break;
    case C::Lohnsatz: Put(fields_.Lohnsatz[g], value); break;
    case C::Zeit:
      // Time and hours are two views of one value and are set together: 90 minutes give 1.5 hours,
      // and 2 hours entered below give 120 minutes.
      fields_.Zeit = value;
      display_.Stunden = value / 60;
      break;
    case C::Stunden:
      display_.Stunden = value;
      fields_.Zeit = value * 60;
      break;
    case C::MatEK: Put(fields_.MatEK, value); break;
    case C::PMatAuf: display_.PMatAuf = value; break;
    case C::MatAuf: display_.MatAuf = value; break;
    case C::MatVK: Put(fields_.MatVK[g], value); break;
    case C::GerEK: Put(fields_.GerEK, value); break;
    case C::PGerAuf: display_.PGerAuf = value; break;
    case C::GerAuf: display_.GerAuf = value; break;
    case C::GerVK: Put(fields_.GerVK, value); break;
    case C::PGesAuf: display_.PGesAuf = value; break;
    case C::GesAuf: display_.GesAuf = value; break;
    case C::GesVK: display_.GesVK = value; break;
    default: break;
  }

  TKalkulation k;
  k.LohnsatzEK = Get(fields_.LohnsatzEK);
  k.LohnsatzVK = Get(fields_.Lohnsatz[g]);
  k.Zeit = fields_.Zeit;
  // The percentages and amounts exist in display_ alone, so a just entered one reaches the
  // calculation from there.
  k.LohnEK = display_.LohnEK;
  k.PLohnAuf = display_.PLohnAuf;
  k.LohnAuf = display_.LohnAuf;
  k.LohnVK = display_.LohnVK;
  k.MatEK = Get(fields_.MatEK);
  k.PMatAuf = display_.PMatAuf;
  k.MatAuf = display_.MatAuf;
  k.MatVK = Get(fields_.MatVK[g]);
  k.GerEK = Get(fields_.GerEK);
  k.PGerAuf = display_.PGerAuf;
  k.GerAuf = display_.GerAuf;
  k.GerVK = Get(fields_.GerVK);
  k.GesEK = display_.GesEK;
  k.PGesAuf = display_.PGesAuf;
  k.GesAuf = display_.GesAuf;
  k.GesVK = display_.GesVK;
  k.DefPMatAuf = defaults_.AufschlagMaterial[0];
  k.DefPGerAuf = defaults_.AufschlagGeraete;
  k.RefLohnsatzVK = RefLohnsatz[g];
  k.RefMatVK = RefMatVK[g];
  k.RefGerVK = RefGerVK;
  k.SumCalcProportional = defaults_.SumCalcProportional ? 1 : 0;
  k.KeepMarkup = KeepMarkup ? 1 : 0;
  k.DiscountMode = DiscountMode ? 1 : 0;
  k.Mode = ModeOf(c);

  // A failed calculation (a discount of 100 % cannot give a sales price)
  // keeps the entered value and every other value as it was; the form shows
  // the error instead of an infinite price.
  if (TPriceResult r = Run(k); !r.Ok) return r;

  // The calculation may have changed the references; they are taken over after success, so a
  // failed run leaves them as they were.
  RefLohnsatz[g] = k.RefLohnsatzVK;
  RefMatVK[g] = k.RefMatVK;
  RefGerVK = k.RefGerVK;

  Put(fields_.LohnsatzEK, k.LohnsatzEK);
  Put(fields_.Lohnsatz[g], k.LohnsatzVK);
  Put(fields_.MatEK, k.MatEK);
  Put(fields_.MatVK[g], k.MatVK);
  // Without an equipment row the stored equipment prices stay untouched.
  if (hasEquipment_) {
    Put(fields_.GerEK, k.GerEK);
    Put(fields_.GerVK, k.GerVK);
  }
  display_.LohnEK = k.LohnEK;
  display_.PLohnAuf = k.PLohnAuf;
  display_.LohnAuf = k.LohnAuf;
  display_.LohnVK = k.LohnVK;
  display_.PMatAuf = k.PMatAuf;
  display_.MatAuf = k.MatAuf;
  display_.PGerAuf = k.PGerAuf;
  display_.GerAuf = k.GerAuf;
  display_.GesEK = k.GesEK;
  display_.PGesAuf = k.PGesAuf;
  display_.GesAuf = k.GesAuf;
  display_.GesVK = k.GesVK;
  display_.Preis = k.GesVK;

  // "Änderung des EK auf VK umlegen": groups 2 and 3 keep the markups they
  // had when editing began.
  if (KeepMarkup && group_ == 1) {
    try {
      // This is the purchase price as stored after the calculation. Index 1 and 2 are groups 2 and
      // 3; group 1 already went through the calculation with KeepMarkup set.
      const double ek = Get(fields_.MatEK);
      Put(fields_.MatVK[1], PriceWithMarkup(ek, MatMarkup[1]));
      Put(fields_.MatVK[2], PriceWithMarkup(ek, MatMarkup[2]));
    } catch (const rtl::EMathError& e) {
      return {false, e.what()};
    }
  }
  return {};
}

}  // namespace kelvo::catalogue

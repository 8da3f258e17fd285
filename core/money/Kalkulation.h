#pragma once
// The position price calculation: keeps purchase price (EK), markup and
// sales price (VK) of the wage, material and equipment parts of a catalogue
// item and of their total consistent after the user changed one of them.
#include <cstdint>

namespace kelvo {

// Which value the user changed (TKalkulation::Mode).
enum TKalkMode : uint8_t {
  kmLohnsatzEK = 0,
  kmLohnsatzVK = 1,
  kmZeit = 2,
  kmMatEK = 3,
  kmPMatAuf = 4,
  kmMatAuf = 5,
  kmMatVK = 6,
  kmGerEK = 7,
  kmPGerAuf = 8,
  kmGerAuf = 9,
  kmGerVK = 10,
  kmPGesAuf = 11,
  kmGesAuf = 12,
  kmGesVK = 13,
  kmRecalc = 14,  // recompute everything for display
};

// One position price calculation. Money and percentages in DM / percent.
struct TKalkulation {
  double LohnsatzEK = 0;  // purchase wage rate per hour
  double LohnsatzVK = 0;  // sales wage rate per hour
  double Zeit = 0;        // working time in minutes
  double LohnEK = 0;
  double PLohnAuf = 0;
  double LohnAuf = 0;
  double LohnVK = 0;
  double MatEK = 0;
  double PMatAuf = 0;  // markup, or with DiscountMode the discount off MatVK
  double MatAuf = 0;
  double MatVK = 0;
  double GerEK = 0;
  double PGerAuf = 0;
  double GerAuf = 0;
  double GerVK = 0;
  double GesEK = 0;
  double PGesAuf = 0;
  double GesAuf = 0;
  double GesVK = 0;
  double DefPMatAuf = 0;     // default material markup ("Preisaufschlag_Material")
  double DefPGerAuf = 0;     // default equipment markup ("Preisaufschlag_Geraete")
  double RefLohnsatzVK = 0;  // references of the shown price group
  double RefMatVK = 0;
  double RefGerVK = 0;
  uint8_t SumCalcProportional = 0;  // a new total is spread by the references (else by EK)
  uint8_t KeepMarkup = 0;           // a new EK keeps the percentage ("Konstanter_Aufschlag")
  uint8_t DiscountMode = 0;         // material percentage is a discount off VK
  uint8_t Mode = 0;                 // TKalkMode
};

// Completes the record after the change named by k.Mode: the caller fills
// every field from the screen, sets Mode, calls this, then shows all fields
// and keeps the three references. The changed value itself is never
// recomputed. Modes above 14 only recompute the totals.
// On failure (rtl::EZeroDivide: a discount of 100 % with KeepMarkup) the
// record is left as it was.
void CalculatePosition(TKalkulation& k);

}  // namespace kelvo

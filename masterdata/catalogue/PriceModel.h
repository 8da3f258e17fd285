#pragma once
// The price page of the catalogue forms ("&Preise", "&Löhne") as plain
// logic: the service, material and Jumbo forms show its values in their
// edits and pass every change of an editable price value to it.
//
// Every money value of a record is kept twice, in its DM field and its Euro
// twin. The edits show one of the two (the currency switch), and writing
// one rewrites the other only when the matching alignment switch is on
// ("AbgleichDMEuro": editing DM rewrites Euro; "AbgleichEuroDM": editing
// Euro rewrites DM). Everything the page calculates is in the shown
// currency.
//
// The three price groups share the purchase values (wage rate, time,
// material and equipment); each has its own sales wage rate and material
// sales price. While a record is edited, the model keeps per group a
// reference wage rate, a reference material sales price and the material
// markup it had when editing began, so that spreading a new total and
// "Änderung des EK auf VK umlegen" work from stable values.
//
// One thread: the GUI thread.
#include <array>
#include <cstdint>
#include <string>

#include "core/money/Kalkulation.h"

namespace kelvo::catalogue {

// A money value in DM and its EUR twin.
struct TTwin {
  double DM = 0;
  double EU = 0;
  bool operator==(const TTwin&) const = default;
};

// The price fields of a catalogue row (LEISTUNG, MATERIAL, JUMBO header).
struct TPriceFields {
  double Zeit = 0;                 // ZEIT, minutes
  TTwin LohnsatzEK;                // LOHNSATZEK / EULOHNSEK
  std::array<TTwin, 3> Lohnsatz;   // LOHNSATZ1..3 / EULOHNS1..3
  TTwin MatEK;                     // MATEK / EUMATEK
  std::array<TTwin, 3> MatVK;      // MATVK1..3 / EUMATVK1..3
  TTwin GerEK;                     // GEREK / EUGEREK
  TTwin GerVK;                     // GERVK / EUGERVK
  bool operator==(const TPriceFields&) const = default;
};

// The values the page calculates (display-only edits and the percentages
// and amounts, which have no field of their own), in the shown currency.
struct TPriceDisplay {
  double LohnEK = 0, PLohnAuf = 0, LohnAuf = 0, LohnVK = 0;  // also the wage-page copies
  double PMatAuf = 0, MatAuf = 0;
  double PGerAuf = 0, GerAuf = 0;
  double GesEK = 0, PGesAuf = 0, GesAuf = 0, GesVK = 0;
  double Stunden = 0;  // NumEdit_Stunden: ZEIT / 60
  double Preis = 0;    // NumEdit_Preis on the description page: GesVK
  bool operator==(const TPriceDisplay&) const = default;
};

// The controls of the page. Lohnsatz and MatVK are the edits of the chosen
// price group (FLohnsatzEdit, FMatVKEdit).
enum class TPriceControl : uint8_t {
  LohnsatzEK,  // NumDBEdit_LohnsatzEK
  Lohnsatz,    // NumDBEdit_Lohnsatz1..3
  Zeit,        // NumDBEdit_Zeit
  Stunden,     // NumEdit_Stunden
  MatEK,       // NumDBEdit_MatEK
  PMatAuf,     // NumEdit_PMatAuf
  MatAuf,      // NumEdit_MatAuf
  MatVK,       // NumDBEdit_MatVK1..3
  GerEK,       // NumDBEdit_GerEK
  PGerAuf,     // NumEdit_PGerAuf
  GerAuf,      // NumEdit_GerAuf
  GerVK,       // NumDBEdit_GerVK
  PGesAuf,     // NumEdit_PGesAuf
  GesAuf,      // NumEdit_GesAuf
  GesVK,       // NumEdit_GesVK
  // display only, never enabled
  LohnEK,
  PLohnAuf,
  LohnAuf,
  LohnVK,
  GesEK,
  Preis,
};

// The base form's defaults of the calculation (TKeForm, from the main INI).
struct TPriceDefaults {
  double LohnSatzEinkauf = 0;
  std::array<double, 3> LohnSatzVerkauf{};     // groups 1..3
  std::array<double, 3> AufschlagMaterial{};   // groups 1..3
  double AufschlagGeraete = 0;
  bool SumCalcProportional = true;
};

// What a change of a price value came to. A calculation that fails with an
// arithmetic error (a discount of 100 % turned into a sales price) leaves
// every other value as it was and carries the error's text, which the form
// shows in an error box.
struct TPriceResult {
  bool Ok = true;
  std::string Error;
};

class TPriceModel {
 public:
  // hasEquipment: the form has the equipment row (not the material form).
  explicit TPriceModel(TPriceDefaults defaults = {}, bool hasEquipment = true);

  // The record (the current row, or the row being edited).
  const TPriceFields& Fields() const { return fields_; }
  void SetFields(const TPriceFields& f) { fields_ = f; }
  const TPriceDisplay& Display() const { return display_; }

  // RadioGroup_Preise: 1..3 (other values are ignored). Recalculates.
  int PriceGroup() const { return group_; }
  void SetPriceGroup(int group);
  // Label_Preis: "Preis 1:".
  std::string PriceLabel() const;
  // RadioGroup_Preise is shown on the price and wage pages only (1 and 2).
  static bool PriceGroupVisible(int notebookPage) { return notebookPage == 1 || notebookPage == 2; }

  // CurrencyButton: the edits show and edit the Euro twins. Recalculates.
  bool EuroShown() const { return euro_; }
  void SetEuroShown(bool euro);

  // CheckBox_AbgleichEuroDM (editing Euro rewrites DM) and
  // CheckBox_AbgleichDMEuro (editing DM rewrites Euro); the labels toggle.
  bool SyncDMFromEuro = true;
  bool SyncEuroFromDM = true;
  void ToggleSyncDMFromEuro() { SyncDMFromEuro = !SyncDMFromEuro; }
  void ToggleSyncEuroFromDM() { SyncEuroFromDM = !SyncEuroFromDM; }
  // CheckBox_ConstPMatAuf ("Änderung des EK auf VK umlegen"); the label toggles.
  bool KeepMarkup = false;
  void ToggleKeepMarkup() { KeepMarkup = !KeepMarkup; }
  // The material form's discount toggle: the material percentage is a
  // discount off the sales price. Off in the other forms.
  bool DiscountMode = false;

  // Edit mode of the form (enabling only; the form takes the references).
  bool EditMode() const { return edit_; }
  void SetEditMode(bool on) { edit_ = on; }
  // Whether the control is enabled: display-only values never; the others
  // in edit mode; purchase prices, time and the equipment row only in price
  // group 1; the equipment row not at all without one.
  bool Enabled(TPriceControl c) const;

  // The value an edit shows.
  double Shown(TPriceControl c) const;

  // ShowCalculation: the calculated values of the record (display mode).
  void ShowCalculation();
  // The references when edit mode begins.
  void TakeReferences();
  // A new record without template: the default wage rates (converted while
  // Euro is shown) and markups; then ShowCalculation.
  void SetNewDefaults();

  // The edit C now holds VALUE (NumEdit_PreisChangeValue and the time and
  // hours handlers): the value is taken, the position recalculated and every
  // result written into its edit (a data edit writes its field and, by the
  // alignment switches, its twin). Display-only controls are ignored.
  TPriceResult Change(TPriceControl c, double value);

  // The references (FRefLohnsatz, FRefMatVK, FMatMarkup by group 1..3 at
  // index 0..2, FRefGerVK).
  std::array<double, 3> RefLohnsatz{};
  std::array<double, 3> RefMatVK{};
  std::array<double, 3> MatMarkup{};
  double RefGerVK = 0;

 private:
  double Get(const TTwin& t) const { return euro_ ? t.EU : t.DM; }
  // Writes the shown side of T; the other side follows its switch. An
  // unchanged value writes nothing (the edit does not fire on it).
  void Put(TTwin& t, double v);
  TPriceResult Run(TKalkulation& k);

  TPriceDefaults defaults_;
  bool hasEquipment_;
  TPriceFields fields_;
  TPriceDisplay display_;
  int group_ = 1;
  bool euro_ = false;
  bool edit_ = false;
};

}  // namespace kelvo::catalogue

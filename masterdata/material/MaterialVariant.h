#pragma once
// The material form's part of the shared data form: table MATERIAL, key
// supplier + number + variant letter, the supplier list, the sort tabs with
// the alternative-number tab, the second cursor of the alternative
// positions, the price page with or without wage part, the copper weight,
// the wage calculation switch kept in the state INI and the hand-over.
//
// One thread: the GUI thread.
#include <array>
#include <functional>
#include <string>

#include "core/tablemaint/TableMaint.h"
#include "masterdata/catalogue/DataForm.h"
#include "masterdata/catalogue/PriceModel.h"
#include "masterdata/material/MaterialLogic.h"

namespace kelvo::material {

class TMaterialVariant : public catalogue::TDataFormVariant {
 public:
  TMaterialVariant();

  const TTableDesc& TableDesc() const override;
  uint16_t RequestNumber() const override { return 3037; }
  catalogue::TDataFormTexts Texts() const override;
  std::string KeyPrefixField() const override { return "LIEFERANT"; }
  std::string NumberField() const override { return "MATNR"; }
  int TabOfOrder(int order) const override;
  std::string SearchKey(const catalogue::TDataFormCore& form, int order, const std::string& text) const override;
  bool StepBackOnPrefix(int order) const override { return order == kOrderNr || order == kOrderAltNr; }
  std::string OpenerSeekKey(const std::string& requestKey) const override { return material::OpenerSeekKey(requestKey); }
  std::string NumberSuffix(const db::TTable& t) const override;
  bool KeyComplete(const db::TTable& t) const override;
  std::optional<catalogue::TPickListDesc> FirstKeyList() const override;
  std::vector<std::string> TemplateFields(const db::TTable& t) const override;

  void ConfigureFields(db::TTable& t) override;
  bool OpenFurtherTables(catalogue::TDataFormCore& form) override;
  void CloseFurtherTables(catalogue::TDataFormCore& form) override;
  void RecordShown(catalogue::TDataFormCore& form) override;
  void EditModeChanged(catalogue::TDataFormCore& form, bool editMode) override;
  void NewRecordDefaults(catalogue::TDataFormCore& form) override;
  void BeforeSave(catalogue::TDataFormCore& form) override;
  void AfterSave(catalogue::TDataFormCore& form, std::uint32_t recno, bool changed) override;
  void FirstKeyListChanged(catalogue::TDataFormCore& form) override;
  catalogue::TChoiceResult HandOver(catalogue::TDataFormCore& form, const catalogue::THandOverRequest& r) override;
  void RestoreOwnOptions(catalogue::TDataFormCore& form) override;
  void SaveOwnOptions(catalogue::TDataFormCore& form) override;

  // ---- the material form's own state
  bool LohnMode() const { return lohnMode_; }
  void SetLohnMode(catalogue::TDataFormCore& form, bool on);
  bool DiscountMode() const { return discountMode_; }
  void SetDiscountMode(catalogue::TDataFormCore& form, bool on);
  bool AltNrMode() const { return altNrMode_; }
  const std::string& AltMatNrSuche() const { return altMatNrSuche_; }
  // The copper weight in kilograms as the edit shows it.
  double CuGewichtKg = 0;

  // The price pages: "mit Lohn" (no equipment row) and "ohne Lohn".
  catalogue::TPriceModel& Prices() { return prices_; }
  TOhneLohnPage& OhneLohn() { return ohneLohn_; }
  bool PriceChanged(catalogue::TDataFormCore& form, catalogue::TPriceControl c, double value);
  bool OhneLohnChanged(catalogue::TDataFormCore& form, TOhneLohnControl c, double value);
  void SetPriceGroup(catalogue::TDataFormCore& form, int group);
  // NumEdit_Preis: the total with the wage part, else the group's sales price.
  double Preis() const;

  // The alternative positions of the current record, and "gehe dorthin".
  std::array<TAltShown, 2> Alternatives(catalogue::TDataFormCore& form);
  bool GoToAlternative(catalogue::TDataFormCore& form, int pos);
  db::TApollo* AltApollo() { return alt_.Apollo.get(); }
  db::TTable* AltTable() { return alt_.Table.get(); }
  db::TDataSource* AltSource() { return alt_.DataSource.get(); }
  // Re-reads "AltMatNrSuche" (after the supplier form).
  void ReadAltMatNrSuche(catalogue::TDataFormCore& form);

  // The choice of an alternative position in edit mode ("auswählen"): the
  // grid shows the second cursor, and each record it moves to goes into
  // position AltPos() (1 or 2) of the material being edited. Edit mode
  // entered or left and every record page change end it.
  bool AltSelectMode() const { return altSelectMode_; }
  int AltPos() const { return altPos_; }
  // "auswählen" of position POS: the choice mode on, the second cursor on
  // the position's current alternative (else on its first material), which
  // is taken at once.
  void ChooseAlternative(catalogue::TDataFormCore& form, int pos);
  void SetAltSelectMode(catalogue::TDataFormCore& form, bool on);
  // In choice mode, while the grid has no focus: Page Up / Down (by the
  // grid's visible rows), Home, End, Up and Down move the second cursor.
  // KEY is a Windows virtual key; true when it was taken.
  bool AltSelectKey(catalogue::TDataFormCore& form, int key);

  // Told after every recalculation and when the alternative-number mode
  // changes (the widget adds or removes the tab).
  std::function<void()> OnShown;
  std::function<void(bool altNrMode)> OnAltNrModeChanged;
  // The choice mode began or ended (the widget gives the grid and the
  // navigator the second cursor's source or the main one again).
  std::function<void(bool altSelectMode)> OnAltSelectModeChanged;
  // An alternative was taken into position POS; KURZTEXT is its short text.
  std::function<void(int pos, const std::string& kurztext)> OnAlternativeTaken;

 private:
  void ConfigureAltFields();
  void AlternativeMoved(catalogue::TDataFormCore& form);
  void TakeDefaults(catalogue::TDataFormCore& form);

  void Recalculate(catalogue::TDataFormCore& form);
  void Show() {
    if (OnShown) OnShown();
  }

  bool lohnMode_ = false;
  bool discountMode_ = false;
  bool altNrMode_ = false;
  bool altSelectMode_ = false;
  int altPos_ = 1;
  std::string altMatNrSuche_;
  TTableSet alt_;
  catalogue::TPriceModel prices_{{}, false};
  TOhneLohnPage ohneLohn_{{}};
};

}  // namespace kelvo::material

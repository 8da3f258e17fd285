#pragma once
// The service form's part of the shared data form: table LEISTUNG, key
// trade + service number, the trade list, the grid's columns, the full
// price page (wage, material and equipment rows) and the texts.
//
// One thread: the GUI thread.
#include <functional>

#include "masterdata/catalogue/DataForm.h"
#include "masterdata/catalogue/PriceFields.h"
#include "masterdata/catalogue/PriceModel.h"

namespace kelvo::leistung {

class TLeistungVariant : public catalogue::TDataFormVariant {
 public:
  const TTableDesc& TableDesc() const override;
  uint16_t RequestNumber() const override { return 3038; }
  catalogue::TDataFormTexts Texts() const override;
  std::string KeyPrefixField() const override { return "GEWERK"; }
  std::string NumberField() const override { return "LSTNR"; }
  std::optional<catalogue::TPickListDesc> FirstKeyList() const override;
  // The unit list is not loaded from "ME": the defaults at every creation.
  bool LoadsUnitsFromIni() const override { return false; }

  void ConfigureFields(db::TTable& t) override;
  void RecordShown(catalogue::TDataFormCore& form) override;
  void EditModeChanged(catalogue::TDataFormCore& form, bool editMode) override;
  void NewRecordDefaults(catalogue::TDataFormCore& form) override;
  void FirstKeyListChanged(catalogue::TDataFormCore& form) override;

  // The price page: the model and a change of one of its values (the
  // record being edited receives the results). False with the error shown
  // when the calculation failed.
  catalogue::TPriceModel& Prices() { return prices_; }
  bool PriceChanged(catalogue::TDataFormCore& form, catalogue::TPriceControl c, double value);
  // RadioGroup_PreiseClick and CurrencyButtonChange.
  void SetPriceGroup(catalogue::TDataFormCore& form, int group);
  void SetEuroShown(catalogue::TDataFormCore& form, bool euro);

  // Told after every recalculation (the widget shows the values).
  std::function<void()> OnPricesShown;

 private:
  void TakeDefaults(catalogue::TDataFormCore& form);
  void Show();

  catalogue::TPriceModel prices_;
};

}  // namespace kelvo::leistung

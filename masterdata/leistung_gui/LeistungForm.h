#pragma once
// TLeistungForm: the service catalogue (request 3038) on the shared data
// form, with the trade list and its picker, the price page ("&Preise":
// wage, material, equipment and total rows in three price groups) and the
// wage page ("&Löhne").
//
// One thread: the GUI thread.
#include <QToolButton>

#include "core/service/Quelmain.h"
#include "masterdata/catalogue_gui/DataFormWidget.h"
#include "masterdata/catalogue_gui/PricePage.h"
#include "masterdata/leistung/LeistungVariant.h"

namespace kelvo::leistung {

class TLeistungForm : public catalogue::TDataFormWidget {
  Q_OBJECT
 public:
  explicit TLeistungForm(QWidget* parent = nullptr);
  ~TLeistungForm() override;

  TLeistungVariant& Leistung() { return static_cast<TLeistungVariant&>(Variant()); }

  void StateChanged() override;

  // The handlers beyond the pattern.
  void SpeedButton_GewerkClick();
  void RadioGroup_PreiseClick(int group);
  // A value of the price or wage page typed by the user.
  void PriceEdited(catalogue::TPriceControl c, double value);

  QToolButton* SpeedButton_Gewerk = nullptr;
  // The price and wage pages ("&Preise", "&Löhne").
  catalogue::TPricePages* Prices = nullptr;

 private:
  void ShowPrices();
  bool showing_ = false;
};

// The opener of request 3038, for the request service.
bool OpenLeistungForm(const FormCall& call);

}  // namespace kelvo::leistung

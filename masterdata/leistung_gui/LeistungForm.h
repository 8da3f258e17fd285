#pragma once
// TLeistungForm: the service catalogue (request 3038) on the shared data
// form, with the trade list and its picker, the price page ("&Preise":
// wage, material, equipment and total rows in three price groups) and the
// wage page ("&Löhne").
//
// One thread: the GUI thread.
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>

#include <map>

#include "components/controls/Mok_edit.h"
#include "components/controls/Mokdbctl.h"
#include "core/service/Quelmain.h"
#include "masterdata/catalogue_gui/DataFormWidget.h"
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
  QGroupBox* RadioGroup_Preise = nullptr;
  QRadioButton* RadioPreis[3] = {};
  QWidget* Page_Preise = nullptr;
  QWidget* Page_Loehne = nullptr;
  QCheckBox* CheckBox_ConstPMatAuf = nullptr;
  // The edits of both pages, by the value they show (the wage row's copies
  // on the wage page under the copy map).
  std::map<catalogue::TPriceControl, QWidget*> PriceEdits;
  std::map<catalogue::TPriceControl, ctl::TNumEdit*> WageCopies;
  QStackedWidget* Notebook_MatVK = nullptr;
  QStackedWidget* Notebook_LohnVK = nullptr;

 private:
  void BuildPricePage();
  void BuildWagePage();
  void ShowPrices();
  ctl::TNumDBEdit* DbEdit(const char* dm, const char* eu, catalogue::TPriceControl c, QWidget* parent);
  ctl::TNumEdit* ShownEdit(catalogue::TPriceControl c, QWidget* parent, int decimals = 2);
  bool showing_ = false;
};

// The opener of request 3038, for the request service.
bool OpenLeistungForm(const FormCall& call);

}  // namespace kelvo::leistung

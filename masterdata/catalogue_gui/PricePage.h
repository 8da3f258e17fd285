#pragma once
// The price and wage pages of the catalogue forms ("&Preise", "&Löhne") as
// widgets over a TPriceModel: the rows wage, material, equipment (not on
// the material form) and total with purchase, markup percentage, markup
// amount and sales price; the wage page with the cost and calculated wage
// rates, the time in minutes and hours and the wage row's copies. The money
// edits of the record are data edits with their Euro twins; the others show
// the model's values. A form builds the pages, adds them as record pages,
// passes every edit to its model (OnEdited) and calls Show after each
// calculation.
//
// One thread: the GUI thread.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QObject>
#include <QRadioButton>
#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <map>

#include "components/controls/Mok_edit.h"
#include "components/controls/Mokdbctl.h"
#include "masterdata/catalogue/PriceModel.h"
#include "platform/dataset/DataSource.h"

namespace kelvo::catalogue {

class TPricePages : public QObject {
 public:
  // SOURCE: the form's DataSource_Main; HASEQUIPMENT: the equipment row.
  TPricePages(QWidget* owner, db::TDataSource* source, bool hasEquipment);

  QWidget* Page_Preise = nullptr;  // the rows and the price-group choice
  QWidget* Page_Loehne = nullptr;
  QGroupBox* RadioGroup_Preise = nullptr;
  QRadioButton* RadioPreis[3] = {};
  QCheckBox* CheckBox_ConstPMatAuf = nullptr;
  QLabel* Label_Aufschlag = nullptr;  // the header of the percentage column
  QStackedWidget* Notebook_MatVK = nullptr;
  QStackedWidget* Notebook_LohnVK = nullptr;
  // The edits by the value they show; the wage row's copies on the wage page.
  std::map<TPriceControl, QWidget*> Edits;
  std::map<TPriceControl, ctl::TNumEdit*> WageCopies;

  // A value typed by the user; a price group chosen; the keep-markup box.
  std::function<void(TPriceControl c, double value)> OnEdited;
  std::function<void(int group)> OnPriceGroup;
  std::function<void(bool on)> OnKeepMarkup;

  // Shows the model's values and enables the edits by EDITMODE and the
  // model's rules (price group 1 for purchase prices, time and equipment).
  void Show(const TPriceModel& m, bool editMode);
  // The radio buttons follow GROUP (1..3) without telling OnPriceGroup.
  void SelectGroup(int group);

 private:
  ctl::TNumDBEdit* DbEdit(const char* dm, const char* eu, TPriceControl c, QWidget* parent);
  ctl::TNumEdit* ShownEdit(TPriceControl c, QWidget* parent, int decimals = 2);
  void BuildPricePage(QWidget* owner, bool hasEquipment);
  void BuildWagePage(QWidget* owner);

  db::TDataSource* source_;
  bool showing_ = false;
};

}  // namespace kelvo::catalogue

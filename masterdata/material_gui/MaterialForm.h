#pragma once
// TMaterialForm: the material catalogue (request 3037) on the shared data
// form, with the supplier list, the alternative numbers of the suppliers
// that work with them, the price page with or without wage part, the wage
// page, the two alternative positions and the further data (copper,
// packaging, groups, EAN).
//
// One thread: the GUI thread.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <functional>
#include <string>

#include "components/controls/Mok_edit.h"
#include "components/controls/Mokdbctl.h"
#include "core/service/Quelmain.h"
#include "masterdata/catalogue_gui/DataFormWidget.h"
#include "masterdata/catalogue_gui/PricePage.h"
#include "masterdata/material/MaterialVariant.h"

namespace kelvo::material {

class TMaterialForm : public catalogue::TDataFormWidget {
  Q_OBJECT
 public:
  explicit TMaterialForm(QWidget* parent = nullptr);
  ~TMaterialForm() override;

  TMaterialVariant& Material() { return static_cast<TMaterialVariant&>(Variant()); }

  void StateChanged() override;

  // The handlers beyond the pattern.
  void SpeedButton_LieferantClick();
  void HotSpot_NrMouseDown(bool showAltPage);
  void HotSpot_AufschlagMouseDown();
  void CheckBox_LohnModeClick(bool on);
  void Button_AlternativClick(int pos);
  void MOKEdit_FindIndex3KeyUp();
  void RadioGroup_PreiseClick(int group);

  QToolButton* SpeedButton_Lieferant = nullptr;
  // Notebook_MatNr: the number with its variant letter, or the alternative number.
  QLabel* Label_AlternativNr = nullptr;
  ctl::TMOKEdit* MOKEdit_FindIndex3 = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_KZ = nullptr;
  QCheckBox* CheckBox_LohnMode = nullptr;
  QStackedWidget* Notebook_MitOhneLohn = nullptr;
  catalogue::TPricePages* Prices = nullptr;
  QWidget* Page_OhneLohn = nullptr;
  QLabel* Label_Aufschlag_oL = nullptr;
  ctl::TNumDBEdit* NumDBEdit_MatEK_oL = nullptr;
  ctl::TNumEdit* NumEdit_PMatAuf_oL[3] = {};
  ctl::TNumDBEdit* NumDBEdit_MatVK_oL[3] = {};
  QWidget* Page_Preise = nullptr;
  QWidget* Page_Alternativ = nullptr;
  QLabel* Label_AltBez[2] = {};
  QPushButton* Button_Alternativ[2] = {};
  ctl::TNumEdit* NumEdit_CuGewicht = nullptr;
  QWidget* AltFirstEdit = nullptr;  // MOKDBEdit_AltLief1
  ctl::TMOKDBEdit* MOKDBEdit_AltMatNr1 = nullptr;
  QWidget* CuWertEdit = nullptr;    // NumDBEdit_CuWert

  // The service that opened the form (nullptr for a form made by hand): the
  // supplier picker opens the address form through it.
  THiddenMainForm* Service = nullptr;
  // The supplier picker of the supplier form (set by the program; empty:
  // the button refills the list only). SENDER is the form, the picker's
  // owner.
  static std::function<void(TMaterialForm& sender, const std::string& iniFile)>& SelectLieferantHook();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void BuildPricePage();
  void BuildAlternativPage();
  void BuildFurtherData();
  void ShowPrices();
  void AltNrModeChanged(bool on);
  void AltSelectModeChanged(bool on);
  void ShowAlternativButtons();
  void ShowAlternatives();
  void FocusByPage();
  bool showing_ = false;
  bool editing_ = false;
  bool focusPending_ = false;
  bool altPage_ = false;
  int wagePage_ = -1;
  int altTabPage_ = -1;
};

// The opener of request 3037, for the request service.
bool OpenMaterialForm(const FormCall& call);

}  // namespace kelvo::material

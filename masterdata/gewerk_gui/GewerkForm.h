#pragma once
// TGewerkForm: the trades ("Gewerke") in a modal window, shown by the
// service form's trade button (SelectGewerk). Its behaviour is
// TGewerkLogic's (masterdata/gewerk); the widget shows it.
//
// One thread: the GUI thread.
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>

#include "components/controls/Mok_grid.h"
#include "components/controls/Mokdbctl.h"
#include "components/controls/MyNav.h"
#include "core/keform_gui/KeFormWidget.h"
#include "masterdata/gewerk/GewerkLogic.h"

namespace kelvo::gewerk {

class TGewerkForm : public TKeFormWidget {
  Q_OBJECT
 public:
  explicit TGewerkForm(QWidget* parent = nullptr);
  ~TGewerkForm() override;

  TGewerkLogic& Logic() { return logic_; }
  // The form ended with OK (a double click on a trade in browse mode).
  bool ModalResultOk() const { return ok_; }

  // The published handlers.
  void FormShow();
  void FormHide();
  void Button_OkClick();
  void Button_CancelClick();
  void MOK_DBGridDblClick();
  void Button_NeuClick();
  void Button_AendernClick();
  void Button_LoeschenClick();

  // The components, by their names.
  QWidget* Panel1 = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Nr = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Bez = nullptr;
  QPushButton* Button_Ok = nullptr;
  QPushButton* Button_Cancel = nullptr;
  QPushButton* Button_Hilfe = nullptr;
  QPushButton* Button_Neu = nullptr;
  QPushButton* Button_Aendern = nullptr;
  QPushButton* Button_Loeschen = nullptr;
  ctl::TMOK_DBGrid* MOK_DBGrid = nullptr;
  ctl::TDBMyNavigator* DBMyNavigator = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void SetEditMode(bool on);
  void UpdateButtons();
  void ConfigureFields();
  void Finish(bool ok);

  TGewerkLogic logic_;
  bool ok_ = false;
  bool shown_ = false;
};

// Shows the trade form modally on the trades of the main INI INIFILE. An
// exception passes on to the caller; the form is freed on every path.
// Returns whether it ended with OK.
bool SelectGewerk(const std::string& iniFile);

// Replaces the modal show (tests, or a caller that shows it otherwise);
// returns the one set before.
using TSelectGewerkFn = std::function<bool(const std::string& iniFile)>;
TSelectGewerkFn SetSelectGewerkHook(TSelectGewerkFn fn);

}  // namespace kelvo::gewerk

#pragma once
// TFloskelForm: the standard phrases of FLOSKEL in a grid filtered by
// document type, the phrase text with its merge fields below it, edited in
// place, and handed to the program that asked (request 3036).
//
// The rules without widgets are in masterdata/floskel; this class wires
// them to the controls, the text control and the merge-field manager.
#include <memory>
#include <optional>
#include <string>

#include "core/keform_gui/KeFormWidget.h"
#include "core/records/Records.h"
#include "core/service/Requests.h"
#include "platform/win16/Messages.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QMenu;
class QAction;

namespace db {
class TApollo;
class TApolloEnv;
class TDataSource;
class TTable;
}  // namespace db

namespace ctl {
class TMOK_DBGrid;
class TDBMyNavigator;
class TMOKDBEdit;
}  // namespace ctl

namespace txt {
class TMOKTextControl;
class TMOKTXButtonBar;
class TMOKTXRuler;
class TMOKTXStatusBar;
class TTXFields;
}  // namespace txt

namespace kelvo {
class TKeOptions;
class TKeIniFile;
}

namespace kelvo::floskel {

class TFloskelForm : public TKeFormWidget {
  Q_OBJECT
 public:
  TFloskelForm();
  ~TFloskelForm() override;

  // The opener's steps 2 to 12 for the request CALL (the form stays as it
  // is when it returns false: the opener then answers 3025 (0, 3036)).
  bool Open(const FormCall& call);

  // ---- handlers (the controls call them; tests too)
  void DataSource_MainDataChange();
  void TabSet_DokTypChange(int tab);
  void Button_OKClick();
  void Button_CancelClick();
  void Button_NeuClick();
  void Button_AendernClick();
  void Button_LoeschenClick();
  void DatenfeldEinfuegenClick();
  void SetEditMode(bool e);
  void UpdateControls() override;

  // ---- for the tests
  bool EditMode() const { return editMode_; }
  int Tab() const;
  db::TTable& Table() const;
  db::TApollo& Apollo() const;
  txt::TMOKTextControl& TextControl() const { return *text_; }
  txt::TTXFields& Fields() const { return *fields_; }
  ctl::TMOK_DBGrid& Grid() const { return *grid_; }
  QComboBox& DokTypCombo() const { return *dokTyp_; }
  ctl::TMOKDBEdit& NrEdit() const { return *nr_; }
  ctl::TMOKDBEdit& BezEdit() const { return *bez_; }
  QPushButton& OkButton() const { return *ok_; }
  win16::HWND Handle() const { return window_.Handle(); }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void FormShow();
  void FormHide();
  win16::LRESULT Message(uint16_t msg, win16::WPARAM w, win16::LPARAM l);
  bool KeyDown(int key, Qt::KeyboardModifiers mods);
  void LoadFields();
  void Refresh();
  void ResetTextControlToEmpty();

  win16::Window window_;
  std::unique_ptr<db::TApolloEnv> env_;
  std::unique_ptr<db::TTable> table_;
  std::unique_ptr<db::TDataSource> source_;
  std::unique_ptr<db::TApollo> apollo_;
  std::unique_ptr<txt::TTXFields> fields_;
  std::unique_ptr<TKeOptions> options_;
  TAdressUebernahme empfaenger_;

  QWidget* panelTop_ = nullptr;
  QStackedWidget* notebook_ = nullptr;
  ctl::TMOK_DBGrid* grid_ = nullptr;
  QTabBar* tabs_ = nullptr;
  ctl::TDBMyNavigator* navigator_ = nullptr;
  ctl::TMOKDBEdit* nr_ = nullptr;
  QComboBox* dokTyp_ = nullptr;
  ctl::TMOKDBEdit* bez_ = nullptr;
  QPushButton *ok_ = nullptr, *cancel_ = nullptr, *neu_ = nullptr, *aendern_ = nullptr, *loeschen_ = nullptr,
              *hilfe_ = nullptr;
  txt::TMOKTXButtonBar* bar_ = nullptr;
  txt::TMOKTXRuler* ruler_ = nullptr;
  txt::TMOKTextControl* text_ = nullptr;
  txt::TMOKTXStatusBar* status_ = nullptr;
  QMenu* popup_ = nullptr;

  TKeIniFile* prevFieldsIni_ = nullptr;
  TKeIniFile* prevProgramIni_ = nullptr;
  bool recipientKnown_ = false;
  bool editMode_ = false;
  bool showing_ = false;
  bool cancelIsClose_ = true;
  std::uint32_t recNo_ = 0;
  std::string oldNr_;
};

// The opener of request 3036: the form is created once and kept in the
// service's slot; a failure answers 3025 (0, 3036) to the caller.
bool OpenFloskelForm(const FormCall& call);

}  // namespace kelvo::floskel

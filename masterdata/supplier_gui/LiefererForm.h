#pragma once
// TLieferantForm: the suppliers on the screen (request 3056), modal and made
// per call. "&Adressen" in edit mode opens the address form with this
// form's own window as the caller; the form waits, disabled, for the
// address's 3025.
//
// One thread: the GUI thread.
#include <QCheckBox>
#include <QPushButton>

#include <memory>

#include "core/keform_gui/KeFormWidget.h"
#include "masterdata/supplier/Lieferer.h"
#include "platform/win16/Types.h"

class QEventLoop;

namespace ctl {
class TMOKDBEdit;
class TMOK_DBGrid;
class TDBMyNavigator;
}  // namespace ctl

namespace kelvo {
struct FormCall;
class THiddenMainForm;
}  // namespace kelvo

namespace kelvo::supplier {

class TLieferantForm : public TKeFormWidget {
  Q_OBJECT
 public:
  explicit TLieferantForm(QWidget* owner = nullptr);
  ~TLieferantForm() override;

  TLieferantModel& Model() { return model_; }
  // Shows the form and waits until it hides; true when it ended with OK.
  bool ShowModal();
  // The service, for the address form's opener ("&Adressen").
  THiddenMainForm* Service = nullptr;
  // The window the address form answers to.
  win16::HWND Handle() const { return hwnd_; }
  bool WaitingForAddress() const { return waiting_; }

  void Button_OkClick();
  void Button_CancelClick();
  void Button_NeuClick();
  void Button_AendernClick();
  void Button_LoeschenClick();
  void UpdateView();

  ctl::TMOKDBEdit* MOKDBEdit_Nr = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_AdrNr = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Name = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_EigeneKdNr = nullptr;
  QCheckBox* CheckBox_AltNr = nullptr;
  QPushButton* Button_Ok = nullptr;
  QPushButton* Button_Cancel = nullptr;
  QPushButton* Button_Hilfe = nullptr;
  QPushButton* Button_Neu = nullptr;
  QPushButton* Button_Aendern = nullptr;
  QPushButton* Button_Loeschen = nullptr;
  ctl::TMOK_DBGrid* MOK_DBGrid = nullptr;
  ctl::TDBMyNavigator* DBMyNavigator = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Finish(bool ok);
  void OnReply(win16::WPARAM w, win16::LPARAM l);
  TLieferantModel model_{*this};
  win16::HWND hwnd_ = 0;
  bool waiting_ = false;
  bool hidden_ = true;
  bool ok_ = false;
  QEventLoop* loop_ = nullptr;
};

// Request 3056: the form for the caller named in CALL (its IniName).
bool ServeLieferantRequest(const FormCall& call);
// The supplier button of the material form: the form above OWNER, RESULT
// (may be nullptr) filled on OK; true when the form ended with OK. SERVICE
// opens the address form for "&Adressen" (nullptr: the button does nothing).
bool SelectLieferant(QWidget* owner, const std::string& caption, TLieferantResult* result,
                     const std::string& iniName, THiddenMainForm* service = nullptr);

}  // namespace kelvo::supplier

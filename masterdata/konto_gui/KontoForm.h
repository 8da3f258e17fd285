#pragma once
// TKontoForm: the account form on the screen, and its three openers.
//
// The form is modal and made per call: each opener creates it, runs it in a
// nested event loop until it closes, and frees it. The program's message
// pump keeps running in that loop, so the service still answers the sent
// requests, and a form request that arrives meanwhile is served as usual
// (another account form opens above this one; each answers its own caller
// when it hides). The form blocks only the window that opened it (the
// catalogue form of SelectKonto), never the forms that other programs
// asked for.
#include "core/keform_gui/KeFormWidget.h"
#include "masterdata/konto/Konto.h"

#include <memory>
#include <string>

class QButtonGroup;
class QEventLoop;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace ctl {
class TDBMyNavigator;
class TMOKDBEdit;
class TMOK_DBGrid;
}  // namespace ctl

namespace kelvo {
struct FormCall;
}

namespace kelvo::konto {

class TKontoForm : public TKeFormWidget {
  Q_OBJECT
 public:
  explicit TKontoForm(QWidget* owner = nullptr);
  ~TKontoForm() override;

  TKontoModel& Model() { return *model_; }

  // Applies CALL, shows the form and waits in a nested loop until it hides.
  // Returns the modal result (Cancel when the table could not be opened).
  TModalResult ShowModal(const TKontoCall& call);
  // Hides a form that is showing after a failure (its caller is told);
  // nothing for a form that does not show.
  void Abandon();
  // True while ShowModal waits.
  bool InModalLoop() const { return loop_ != nullptr; }

  // Shows the model's view state (also called by the model's hook).
  void UpdateView();

  QWidget* Panel1 = nullptr;
  QWidget* Panel2 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label3 = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Nr = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Bez = nullptr;
  QGroupBox* RadioGroup_Art = nullptr;
  QRadioButton* RadioGroup_ArtItems[3] = {};
  QLabel* Label_StandardText = nullptr;
  QLabel* Label_Standard = nullptr;
  QPushButton* Button_Standard = nullptr;
  QPushButton* Button_Ok = nullptr;
  QPushButton* Button_Cancel = nullptr;
  QPushButton* Button_Hilfe = nullptr;
  QPushButton* Button_Neu = nullptr;
  QPushButton* Button_Aendern = nullptr;
  QPushButton* Button_Loeschen = nullptr;
  ctl::TDBMyNavigator* DBMyNavigator = nullptr;
  ctl::TMOK_DBGrid* MOK_DBGrid = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Finish(TModalResult r);
  void Focus(TKontoFocus f);
  void UpdateJump();

  std::unique_ptr<TKontoModel> model_;
  QButtonGroup* artGroup_ = nullptr;
  QEventLoop* loop_ = nullptr;
  bool hidden_ = true;
};

// Request 3054: the form for the caller, told with 3025 (0, 3054) when it
// closes. Returns whether the form ran (and told the caller); false when it
// could not be made: the reason went to standard error in one line.
bool OpenKontoForm(win16::HWND callerWnd, const std::string& iniName);
// Request 3064 (REQUEST may be nil) and the account buttons of the document
// and journal forms: caption, main INI, form mode and seek key from the
// request; 3025 (0, 3064) when it closes. Returns as OpenKontoForm.
bool ShowKontoForm(win16::HWND callerWnd, const TFormRequest* request);
// The "Erlöskonto" buttons of the catalogue forms: modal above OWNER (may
// be null); CAPTION when not empty; RESULT (may be null) receives the
// chosen account. True when the form closed with OK.
bool SelectKonto(QWidget* owner, const std::string& caption, TKontoResult* result, const std::string& iniName);

// The service's opener of 3054 and 3064.
bool ServeKontoRequest(const FormCall& call);

}  // namespace kelvo::konto

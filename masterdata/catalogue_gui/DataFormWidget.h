#pragma once
// The Qt side of the shared data form: a TKeFormWidget with the grid, the
// navigator, the sort tabs, the two search edits, the record pages, the
// long-text view (text control, button bar, ruler) and the button panel.
//
// The behaviour is TDataFormCore's (masterdata/catalogue/DataForm.h): this
// widget shows its TDataFormViewState and forwards the user's events to it.
// A form derives from TDataFormWidget, passes its variant, adds its own
// record pages and controls (AddRecordPage, the page widgets below) and
// registers its opener with OpenDataForm.
//
// One thread: the GUI thread.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "components/controls/Cbutton.h"
#include "components/controls/Mok_edit.h"
#include "components/controls/Mok_grid.h"
#include "components/controls/MyNav.h"
#include "components/text/MokTx.h"
#include "core/keform_gui/KeFormWidget.h"
#include "core/service/Quelmain.h"
#include "masterdata/catalogue/DataForm.h"
#include "platform/dataset/DataSource.h"

namespace kelvo::catalogue {

// A memo or combo box bound to one field (DBMemo_Kurztext, DBComboBox_ME).
class TDBTextLink;

class TDataFormWidget : public TKeFormWidget, public TDataFormView {
  Q_OBJECT
 public:
  // CLASSNAME names the state-INI section ("TLeistungForm"); VARIANT is the
  // form's own part (owned).
  TDataFormWidget(std::string className, std::unique_ptr<TDataFormVariant> variant, QWidget* parent = nullptr);
  ~TDataFormWidget() override;

  TDataFormCore& Core() { return *core_; }
  TDataFormVariant& Variant() { return *variant_; }

  // A number edit that is never enabled (display only: the calculated
  // values of the price page, NumEdit_Preis).
  static void SetDisplayOnly(ctl::TNumEdit* e);

  // Adds a record page after the description page (in call order before
  // "Weitere &Daten").
  void AddRecordPage(QWidget* page, const QString& caption);

  // ---- TKeForm
  void UpdateControls() override;

  // ---- TDataFormView
  void StateChanged() override;
  void SetFocus(TFocusTarget target) override;
  void Beep() override;
  void CloseSoon() override;
  void CloseForm(bool ok) override;
  void HoldDataEdits(bool hold) override;
  int VisibleRows() const override;
  void LoadGridLayout() override;
  std::optional<double> AskQuantity(const TQuantityDialogText& text) override;
  bool CloseDroppedDownCombo() override;
  bool TextOrMemoFocused() const override;
  bool GridFocused() const override;
  std::optional<bool> FtsQueryFocused() const override;
  void ScrollGrid(int direction) override;
  void BusyCursor(bool on) override;
  // Every data control bound to the record pages' source (the main data
  // source or a record target's, not a form's own other source) gets SOURCE.
  void RecordSourceChanged(db::TDataSource* source) override;

  // The quantity dialog (test seam; empty: TMultiForm, modal).
  std::function<std::optional<double>(const TQuantityDialogText&)> QuantityDialog;
  // The picture-size dialog on a double-clicked picture (test seam; empty:
  // TTXObjectSizeDlg, modal).
  std::function<void(win16::HWND textWindow, uint16_t objectIndex)> ObjectSizeDialog;
  // Whether the form ended with OK (a hand-over) the last time it closed.
  bool ModalResultOk() const { return modalOk_; }
  // A form in select mode (the address form) is neither counted down nor
  // freed by the service's idle timer while hidden.
  virtual bool InSelectMode() const { return false; }
  int BeepCount() const { return beeps_; }

  // ---- the components, by their names
  QWidget* Panel_Grid = nullptr;
  ctl::TMOK_DBGrid* MOK_DBGrid = nullptr;
  ctl::TDBMyNavigator* DBMyNavigator = nullptr;
  QTabBar* TabSet_Sortierung = nullptr;
  QComboBox* ComboBox_FirstKey = nullptr;  // trade / supplier, when the variant has one
  ctl::TMOKEdit* MOKEdit_FindIndex1 = nullptr;
  ctl::TMOKEdit* MOKEdit_FindIndex2 = nullptr;
  QLabel* Label_FindIndex1 = nullptr;
  QLabel* Label_FindIndex2 = nullptr;
  QTabWidget* TabbedNotebook = nullptr;
  QWidget* Page_Beschreibung = nullptr;
  QWidget* Page_Weitere = nullptr;
  QPlainTextEdit* DBMemo_Kurztext = nullptr;
  QComboBox* DBComboBox_ME = nullptr;
  QLabel* Label_Preis = nullptr;
  ctl::TNumEdit* NumEdit_Preis = nullptr;
  QComboBox* ComboBox_ErloesKto = nullptr;
  QToolButton* SpeedButton_Erloeskonto = nullptr;
  ctl::TCurrencyButton* CurrencyButton = nullptr;
  QStackedWidget* Stack_View = nullptr;  // the grid or the long text
  txt::TMOKTextControl* MOKTextControl = nullptr;
  txt::TMOKTXButtonBar* MOKTXButtonBar = nullptr;
  txt::TMOKTXRuler* MOKTXRuler = nullptr;
  QMenu* TXPopupMenu = nullptr;
  QWidget* Panel_Buttons = nullptr;
  QPushButton* Button_OK = nullptr;
  QPushButton* Button_Cancel = nullptr;
  QPushButton* Button_Neu = nullptr;
  QPushButton* Button_Aendern = nullptr;
  QPushButton* Button_Loeschen = nullptr;
  QPushButton* Button_Langtext = nullptr;
  QPushButton* Button_Hilfe = nullptr;
  QCheckBox* CheckBox_Kurztext = nullptr;
  QWidget* Panel_FTSQuery = nullptr;
  QLineEdit* Edit_FTSQuery = nullptr;
  QPushButton* Button_FTSQuery = nullptr;
  QWidget* Panel_EuroAbgleich = nullptr;
  QCheckBox* CheckBox_AbgleichEuroDM = nullptr;
  QCheckBox* CheckBox_AbgleichDMEuro = nullptr;
  QLabel* Label_AbgleichEuroDM = nullptr;  // the check boxes' texts, word-wrapped
  QLabel* Label_AbgleichDMEuro = nullptr;

  // The popup menu's handlers.
  void Ausschneiden1Click();
  void Kopieren1Click();
  void Einfuegen1Click();
  void Loeschen1Click();
  void Allesauswaehlen1Click();
  void Kurztexteinfuegen1Click();
  void ausDateieinfuegen1Click();
  void Grafikeinfuegen1Click();
  // WM_COMMAND from the text control: 1829 (a picture double-clicked)
  // opens the picture-size dialog.
  void TextControlCommand(win16::WPARAM w, win16::LPARAM l);

 protected:
  // Edit mode began or ended and the data controls were enabled or
  // disabled: a form refines the enabling here (the price groups).
  virtual void DataControlsShown(bool editMode) {}

  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  class TextPort;
  void BuildUi();
  void Connect();
  void ApplyMinimumSize();
  QWidget* SearchEditWidget(int edit) const;

  std::unique_ptr<TDataFormVariant> variant_;
  std::unique_ptr<TextPort> port_;
  std::unique_ptr<TDataFormCore> core_;
  std::unique_ptr<TDBTextLink> memoLink_;
  std::unique_ptr<TDBTextLink> meLink_;
  bool applying_ = false;
  std::optional<bool> dataShown_;
  bool shown_ = false;
  bool modalOk_ = false;
  int beeps_ = 0;
  int pageInsert_ = 1;
  db::TDataSource* recordSource_ = nullptr;  // what the record pages' controls show
};

// ---- the opener

// The kept form of a request service slot around a data-form widget.
class TKeptDataForm : public KeptForm {
 public:
  explicit TKeptDataForm(TDataFormWidget* w) : w_(w) {}
  ~TKeptDataForm() override;
  bool Showing() const override { return w_ && w_->isVisible(); }
  bool InSelectMode() const override { return w_ && w_->InSelectMode(); }
  void Close() override;
  TDataFormWidget* Widget() const { return w_.data(); }

 private:
  QPointer<TDataFormWidget> w_;
};

// The opener of a data form (steps 1 - 12): hourglass, idle count, the form
// made on the first request (MAKE) and kept in the service's slot KIND, a
// visible form's pending edit cancelled and the form hidden (3025 (0, N)
// to the previous caller), caption, INI, fonts, FormMode, currency, caller
// and read-only from the request, the show, the key sought, MultiMode.
// Any exception frees the form. Returns false when the form could not be
// made or shown (the service then answers 3025 (0, N)); a failure writes
// one line with the reason on standard error.
bool OpenDataForm(const FormCall& call, KeptFormKind kind, const std::function<TDataFormWidget*()>& make);

// The same without the request service (tests, the Jumbo form's inserts):
// SLOT holds the form.
bool OpenDataFormIn(std::unique_ptr<KeptForm>& slot, uint16_t* idleCount, win16::HWND caller,
                    const TFormRequest* request, const std::function<TDataFormWidget*()>& make);

}  // namespace kelvo::catalogue

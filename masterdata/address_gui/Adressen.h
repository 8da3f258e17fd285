#pragma once
// TAdressForm: the address book on the screen (request 3035), on the shared
// data form with the address's record pages, the appointments, the info
// view, the selection with its list print, and e-mail and web links.
//
// One thread: the GUI thread.
#include <QGroupBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <memory>

#include "masterdata/address/AdrListe.h"
#include "masterdata/address/AdressVariant.h"
#include "masterdata/catalogue_gui/DBComboBox.h"
#include "masterdata/catalogue_gui/DBMemo.h"
#include "masterdata/catalogue_gui/DataFormWidget.h"

class QPrinter;

namespace ctl {
class TMOKDBEdit;
class TNumDBEdit;
class TMOK_DBGrid;
class TDBMyNavigator;
}  // namespace ctl

namespace kelvo {
struct FormCall;
}

namespace kelvo::address {

class TAdressForm : public catalogue::TDataFormWidget {
  Q_OBJECT
 public:
  explicit TAdressForm(QWidget* parent = nullptr);
  ~TAdressForm() override;

  TAdressVariant& Adress() { return *adress_; }
  bool InSelectMode() const override { return adress_->Select.SelectMode(); }
  void StateChanged() override;
  void SetFocus(catalogue::TFocusTarget target) override;

  // The handlers of the address form's own controls.
  void Button_InfoClick();
  // The right mouse button on Button_Info outside the info view: the
  // caption editor over the button; ending it stores the caption.
  void Button_InfoMouseDown();
  void MOKEdit_InfoCaptionExit();
  // "&Bemerkung": the remark view (the memo BEMERKUNG) and back; the info
  // view is left first.
  void Button_LangtextClick();
  // A record page was chosen: DOKUMENT is open while "&Konditionen" is shown.
  void TabbedNotebookChange();
  void Button_FilterClick();
  void Button_DruckClick(bool preview);
  void SpeedButton_eMailClick();
  void SpeedButton_WWWClick();
  void Button_DialClick(const char* field);
  // A click on the salutation in edit mode: "Herr" / "Frau" in turn.
  void MOKDBEdit_HerrFrauClick();
  // "L&öschen": the address, or in the info view the info line.
  void Button_LoeschenClick();
  // "diesen Termin löschen".
  void SpeedButton_TerminLoeschenClick();
  // The focus left the appointment grid: its row is posted or dropped.
  void MOK_DBGrid_TerminExit();
  // The selection dialog (test seam; empty: TAuswDlg, modal).
  std::function<std::optional<TAuswahl>()> AuswahlDialog;
  // The list print (test seam; empty: print, or the preview with Shift).
  std::function<void(const TAdrListHead&, const std::vector<TAdrListRow>&, bool preview)> ListPrint;
  // "Druckereinrichtung": the printer dialog on the list's printer; once it
  // was left with OK, "Auswahl drucken" prints there.
  void SpeedButton_PrinterSetupClick();
  // The dialog (test seam; empty: Qt's printer dialog, modal); true = OK.
  std::function<bool(QPrinter& printer)> PrinterSetupDialog;
  // The printer the set-up chose (nullptr before one was chosen).
  QPrinter* ListPrinter() const { return listPrinter_.get(); }

  QWidget* Page_Anschrift = nullptr;
  QWidget* Page_Bank = nullptr;
  QWidget* Page_Konditionen = nullptr;
  QWidget* Page_Termine = nullptr;
  QWidget* Page_Weiteres = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_FA_Titel = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Name = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Name2 = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_HerrFrau = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Ansprech = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Strasse = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_PLZ = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Ort = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Tel = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Fax = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_Funk = nullptr;
  catalogue::TDBComboBox* DBComboBox_Branche = nullptr;
  catalogue::TDBComboBox* DBComboBox_Art = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_eMail = nullptr;
  ctl::TMOKDBEdit* MOKDBEdit_WWW = nullptr;
  QToolButton* SpeedButton_eMail = nullptr;
  QToolButton* SpeedButton_WWW = nullptr;
  QLineEdit* MOKEdit_LastRech = nullptr;
  QLineEdit* MOKEdit_LastDate = nullptr;
  ctl::TNumEdit* NumEdit_Umsatz = nullptr;
  ctl::TNumEdit* NumEdit_Offen = nullptr;
  ctl::TCurrencyLabel* CurrencyLabel_Umsatz = nullptr;
  ctl::TCurrencyLabel* CurrencyLabel_Offen = nullptr;
  ctl::TMOK_DBGrid* MOK_DBGrid_Termin = nullptr;
  ctl::TDBMyNavigator* DBMyNavigator_Termin = nullptr;
  QToolButton* SpeedButton_TerminLoeschen = nullptr;
  QPushButton* Button_Info = nullptr;
  // The caption editor over Button_Info (a right click on the button).
  QLineEdit* MOKEdit_InfoCaption = nullptr;
  QGroupBox* Panel_Auswahl = nullptr;
  QPushButton* Button_Filter = nullptr;
  QPushButton* Button_Druck = nullptr;
  QToolButton* SpeedButton_PrinterSetup = nullptr;
  QLabel* Label_Records = nullptr;
  // The remark (BEMERKUNG) above the grid: filling the view in the remark
  // view, a strip above the grid in edit mode.
  QWidget* Panel_View = nullptr;
  catalogue::TDBMemo* DBMemo = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ShowKonditionen();
  TAdressVariant* adress_;  // owned by the base
  std::unique_ptr<QPrinter> listPrinter_;
  ctl::TMOKDBEdit* Edit(QWidget* page, const char* field, int chars);
  // The grid shows the addresses, or the info lines (info view and edit
  // mode; editable in edit mode only).
  void SyncGrid();
};

// The opener of request 3035 (and of the test panel's address button).
bool ShowAdressForm(const FormCall& call);
// Request 3115: ends select mode; a hidden form also runs its hide
// processing (reply, state saved, tables closed).
bool HideAdressForm(const FormCall& call);

}  // namespace kelvo::address

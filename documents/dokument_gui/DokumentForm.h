#pragma once
// The Qt form of the document lists (TDokumentForm) and its opener for the
// program: the grid with navigator and sort tabs, the two search edits, the
// subject, derivation and project, the customer's address, the amounts with
// the currency switch, the invoice's state, the remark view and the buttons.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>

#include <memory>

#include "components/controls/Cbutton.h"
#include "components/controls/Mok_edit.h"
#include "documents/dokument/Dokument.h"
#include "documents/dokument_gui/DocListPane.h"

namespace kelvo::docs {

class TDokumentFormQt;

class TDokumentFormWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TDokumentFormWidget(TDokumentFormQt& form);

  // Shows the state and the current row.
  void Refresh();
  void FocusFindEdit();

  TDocListPane* Pane = nullptr;
  ctl::TMOKDokNrEdit* MOKEdit_FindNr = nullptr;
  ctl::TMOKEdit* MOKEdit_FindKunde = nullptr;
  QToolButton* Button_FilterKunde = nullptr;
  QLineEdit* MOKDBEdit1 = nullptr;
  QLabel* DBText1 = nullptr;
  QLabel* Label_vorProjekt = nullptr;
  QLabel* DBText_Projekt = nullptr;
  QGroupBox* GroupBox_Adr = nullptr;
  QLabel* Adr_Name = nullptr;
  QLabel* Adr_Strasse = nullptr;
  QLabel* Adr_Ort = nullptr;
  QLabel* Adr_Tel = nullptr;
  QLabel* Adr_Fax = nullptr;
  QLineEdit* NumDBEdit_Netto = nullptr;
  QLineEdit* NumDBEdit_MwSt = nullptr;
  QLineEdit* NumDBEdit_Betrag = nullptr;
  std::vector<QLabel*> CurrencyLabels;
  QLabel* Panel_ErstelltIn = nullptr;
  ctl::TCurrencyButton* CurrencyButton = nullptr;
  // The invoice's state (type 3).
  QWidget* Panel_Rng = nullptr;
  QStackedWidget* Notebook_InRAB = nullptr;
  QLineEdit* NumDBEdit_Bezahlung = nullptr;
  QLineEdit* NumDBEdit_SkontoIst = nullptr;
  QLineEdit* NumDBEdit_Minderung = nullptr;
  QLineEdit* NumDBEdit_Offen = nullptr;
  QLineEdit* DateDBEdit_Faellig = nullptr;
  QLineEdit* ComboBox_Mahnung = nullptr;
  QCheckBox* DBCheckBox_RechBez = nullptr;
  QLabel* Label_geduldet = nullptr;
  QLabel* Label_NoRAB = nullptr;
  QLabel* Label_Gutschrift = nullptr;
  QLabel* Label_GutschriftDatum = nullptr;
  // The buttons.
  QPushButton* Button_OK = nullptr;
  QPushButton* Button_Cancel = nullptr;
  QPushButton* Button_Hilfe = nullptr;
  QPushButton* Button_Langtext = nullptr;
  QWidget* Panel_FTSQuery = nullptr;
  QLineEdit* Edit_FTSQuery = nullptr;
  QPushButton* Button_FTSQuery = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ShowRow();
  TDokumentFormQt& form_;
  bool filling_ = false;
  TSearchMode search_;
};

// TDokumentForm with its window.
class TDokumentFormQt : public TDokumentForm {
 public:
  TDokumentFormQt();
  ~TDokumentFormQt() override;
  TDokumentFormWidget& Widget() { return *widget_; }

  TWindowPlacement GetWindowPlacement() const override { return PlacementOf(*widget_); }
  void SetWindowPlacement(const TWindowPlacement& p, bool maximised) override { SetPlacementOf(*widget_, p, maximised); }
  TScreenSize ScreenSize() const override { return ScreenOf(*widget_); }
  void UpdateControls() override;

 protected:
  void ShowWindow() override;
  void HideWindow() override;
  void SetFormEnabled(bool enabled) override;
  void StateChanged() override;
  void FocusFindEdit() override;

 private:
  std::unique_ptr<TDokumentFormWidget> widget_;
};

// The opener of 3044 - 3048 and 3051 with the Qt form.
bool OpenDokumentForm(const FormCall& call);

}  // namespace kelvo::docs

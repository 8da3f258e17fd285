/*
 * Splits the picker into a window with its controls and a form class that joins this window to the
 * logic in TTextDokForm. The form owns the window and the window keeps a reference back, so user
 * input travels up through form_ and redraws come down through the overridden hooks.
 */
#pragma once
// The Qt form of the text-document picker (TTextDokForm) and its opener.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <memory>

#include "components/controls/Mok_edit.h"
#include "documents/dokument/Textdok.h"
#include "documents/dokument_gui/DocListPane.h"

namespace kelvo::docs {

class TTextDokFormQt;

class TTextDokFormWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TTextDokFormWidget(TTextDokFormQt& form);
  void Refresh();
  void FocusFindEdit();

  // The controls are plain pointers because Qt's parent and child tree deletes them with the
  // window; they are set once in the constructor.
  TDocListPane* Pane = nullptr;
  ctl::TMOKEdit* MOKEdit_FindNr = nullptr;
  ctl::TMOKEdit* MOKEdit_FindKunde = nullptr;
  QToolButton* Button_FilterKunde = nullptr;
  QLineEdit* MOKDBEdit1 = nullptr;
  QGroupBox* GroupBox_Adr = nullptr;
  QLabel* Adr_Lines = nullptr;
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
  TTextDokFormQt& form_;
  // True while Refresh sets the controls, so that the tab handler can tell its changes from the
  // user's.
  bool filling_ = false;
  // Knows which search edit is being typed into; Refresh doesn't overwrite that one with the row's
  // value.
  TSearchMode search_;
};

class TTextDokFormQt : public TTextDokForm {
 public:
  TTextDokFormQt();
  ~TTextDokFormQt() override;
  // The reference is valid only as long as this form lives.
  TTextDokFormWidget& Widget() { return *widget_; }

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
  // Sole owner of the window, which is made without a Qt parent.
  std::unique_ptr<TTextDokFormWidget> widget_;
};

// The opener of 3052 and 3057 with the Qt form.
bool OpenTextDokForm(const FormCall& call);

}  // namespace kelvo::docs

#pragma once
// The Qt dialog of TNewNumberDlg: "Speichern", the sentence around the
// number, the number edit under the type's mask, "Ok" and "Abbrechen".
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "components/controls/Mok_edit.h"
#include "documents/dokument/NewNr.h"

namespace kelvo::docs {

class TNewNumberDialog;

class TNewNumberDlgQt : public TNewNumberDlg {
 public:
  explicit TNewNumberDlgQt(QWidget* parent = nullptr);
  ~TNewNumberDlgQt() override;
  TNewNumberDialog& Dialog() { return *dialog_; }
  // Shows the dialog non-modally and runs the event loop until it hides.
  bool Run(THiddenMainForm* service);

 protected:
  void ShowWindow() override;
  void HideWindow() override;
  void LayoutChanged() override;

 private:
  TNewNumberDialog* dialog_;
};

class TNewNumberDialog : public QDialog {
  Q_OBJECT
 public:
  TNewNumberDialog(TNewNumberDlgQt& dlg, QWidget* parent);

  QLabel* Label_Oben = nullptr;
  QLabel* Label2 = nullptr;
  ctl::TMOKDokNrEdit* MOKDokNrEdit = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* Button_Ok = nullptr;
  QPushButton* Button_Cancel = nullptr;
  QWidget* Panel_Ableitung = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  TNewNumberDlgQt& dlg_;
};

}  // namespace kelvo::docs

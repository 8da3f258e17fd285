#pragma once
// TGridConfigDlg "Spalteneinstellungen": the column dialog of the data grid.
// It works on a TColumnDialogModel (GridColumns.h) that the grid fills and,
// after OK, applies; the dialog itself only shows the two lists and edits
// titles, widths, order and visibility.
#include <QDialog>

#include "components/controls/GridColumns.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace ctl {

class TNumEdit;

class TGridConfigDlg : public QDialog {
  Q_OBJECT
 public:
  TGridConfigDlg(TColumnDialogModel& model, QWidget* parent = nullptr);

  // Controls, named as in the form.
  QLabel* Label_Headline = nullptr;
  QListWidget* VisibleFields = nullptr;
  QStackedWidget* Notebook = nullptr;
  QLineEdit* Edit_DisplayName = nullptr;
  TNumEdit* Edit_DisplayWidth = nullptr;
  QListWidget* InvisibleFields = nullptr;
  QPushButton* BtnSetInvisible = nullptr;
  QPushButton* BtnSetVisible = nullptr;
  QTabBar* TabSet = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

  // Handlers, named as in the form.
  void TabSetClick(int index);
  void NotebookPageChanged();
  void VisibleFieldsClick();
  void InvisibleFieldsClick();
  void Edit_DisplayNameExit();
  void Edit_DisplayWidthExit();
  void BtnSetInvisibleClick();
  void BtnSetVisibleClick();
  void OKBtnClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FillLists();
  std::vector<int> SelectedRows(QListWidget* list) const;
  TColumnDialogModel& model_;
  int shownRow_ = -1;  // the visible item the edits show
  QString shownTitle_;
  QString shownWidth_;
  bool filling_ = false;
};

}  // namespace ctl

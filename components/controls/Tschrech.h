#pragma once
// The calculator dialog "KELVO - Rechner" (TCalculatorDlg) that a right
// click on a numeric edit opens: an expression typed or built with the
// button pad, its value shown at once (green while valid, red with the
// reason while not), a percent page, and the result taken back into the
// edit.
#include <QDialog>

#include "components/controls/logic/CalcCore.h"
#include "components/controls/logic/NumEditCore.h"

class QLabel;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QGridLayout;
class QWidget;

namespace ctl {

class TMOKEdit;
class TNumEdit;

class TCalculatorDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TCalculatorDlg(QWidget* parent = nullptr);

  bool ResultValid() const { return valid_; }

  // Controls, named as in the form.
  TNumEdit* NumEdit_Result = nullptr;
  QToolButton* SpeedButton_OK = nullptr;
  QToolButton* SpeedButton_Cancel = nullptr;
  QTabBar* TabSet = nullptr;
  QStackedWidget* Notebook = nullptr;
  TMOKEdit* MOKEdit_Input = nullptr;
  QLabel* Label_Fehler = nullptr;  // why the input is not valid
  QToolButton* SpeedButton_Clear = nullptr;
  QToolButton* SpeedButton_GoLeft = nullptr;
  QToolButton* SpeedButton_GoRight = nullptr;
  QToolButton* SpeedButton_DelLeft = nullptr;
  QToolButton* SpeedButton_DelRight = nullptr;
  QLabel* Label1 = nullptr;
  TNumEdit* NumEdit_ProzBasis = nullptr;
  QToolButton* Button_SetProzBasis = nullptr;
  QRadioButton* RadioButton_davon = nullptr;
  QRadioButton* RadioButton_Plus = nullptr;
  QRadioButton* RadioButton_Minus = nullptr;
  QRadioButton* RadioButton_Netto = nullptr;
  TNumEdit* NumEdit_Prozent = nullptr;
  QLabel* Label_Prozent = nullptr;

 public slots:
  void FormShow();
  void Evaluate();
  void SpeedButton_OKClick();
  void SpeedButton_CancelClick();
  void TabSetChange(int index);
  void Button_SetProzBasisClick();
  void CalcProzent();
  void RadioButton_ProzentClick();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QToolButton* PadButton(const QString& caption, const char* name);
  void SendKeyToInput(int key);
  QRadioButton* Chosen() const;
  QGridLayout* prozGrid_ = nullptr;
  bool valid_ = false;
};

// Opens the calculator on VALUE with the calling edit's decimals mode;
// true when the user confirmed. VALUE is read back from the result in every
// case (as displayed, with the decimals mode).
bool ShowCalculator(double& value, TNumEditDecimals decimals, QWidget* caller = nullptr);

}  // namespace ctl

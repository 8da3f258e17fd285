#pragma once
// The dialogs of the merge fields: TFieldSelectForm picks the type of a new
// field and its parameter, TFieldOptDlg is the option pop-up of one field,
// TTXFieldInsertDlg asks what becomes of a pasted field. InstallFieldDialogs
// makes a TTXFields use them.
#include <QDialog>

#include <string>
#include <vector>

#include "components/text/TxFields.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
namespace ctl {
class TNumEdit;
}

namespace txt {

// The ids each list of the selection form offers, in their order.
std::vector<int> FieldListIds(TFeldBereich area);  // the area's own page
std::vector<int> UserFieldIds();                    // 10..17
std::vector<int> RecipientFieldIds();               // 20..40

enum class FieldDataPage { Leer, DateOffset, FixValue, PSkonto };
// kind 2: day offset; kind 1 with the percentage flag: 53 discount, 86 value.
FieldDataPage DataPageFor(int id);
// The day offset a choice starts with: 75/76/77 the options' days (14, 8,
// 365 without options), others 0.
int PreloadedOffset(int id);
// The parameter OK writes for a page ("" / integer / "%f" value).
std::string FieldParameter(FieldDataPage page, int dayOffset, double value);

class TFieldSelectForm : public QDialog {
  Q_OBJECT
 public:
  explicit TFieldSelectForm(QWidget* parent = nullptr);
  void SetFeldBereich(TFeldBereich area);
  TFeldBereich FeldBereich() const { return area_; }
  int SelectedType = 0;
  int DayOffset = 0;
  TxFieldRecord* FieldRecord = nullptr;

  // Selects an entry as a click on it does (tests, FormShow).
  void Choose(QListWidget* list, int id);
  QListWidget* UserList() const { return user_; }
  QListWidget* RecipientList() const { return recipient_; }
  QListWidget* AreaList() const { return areaList_; }
  QPushButton* OkButton() const { return ok_; }
  QSpinBox* DateOffsetSpin() const { return offset_; }
  FieldDataPage Page() const;
  void OkClick();

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void Fill();
  void ListChanged(QListWidget* list);
  QListWidget* user_ = nullptr;
  QListWidget* recipient_ = nullptr;
  QListWidget* areaList_ = nullptr;
  QStackedWidget* data_ = nullptr;
  QSpinBox* offset_ = nullptr;
  ctl::TNumEdit* fixValue_ = nullptr;
  ctl::TNumEdit* pSkonto_ = nullptr;
  QRadioButton* fromAddress_ = nullptr;
  QRadioButton* fixSkonto_ = nullptr;
  QPushButton* ok_ = nullptr;
  TFeldBereich area_ = TFeldBereich::fb_Floskel;
};

// The option pop-up: "&Löschen" (6), OK (1), Cancel (2).
class TFieldOptDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TFieldOptDlg(QWidget* parent = nullptr);
  bool HasParams = false;
  void SetFieldType(int id);
  int FieldType() const { return type_; }
  QPushButton* DeleteButton() const { return delete_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QStackedWidget* Notebook() const { return notebook_; }
  int Offset() const;
  void SetOffset(int v);
  double Value() const;
  void SetValue(double v);
  std::string EditText() const;
  void SetEditText(const std::string& t);
  void SetMaxTextLength(int n);

 private:
  int type_ = 0;
  QLabel* label_ = nullptr;
  QStackedWidget* notebook_ = nullptr;
  QSpinBox* offset_ = nullptr;
  ctl::TNumEdit* amount_ = nullptr;
  QLabel* amountLabel_ = nullptr;
  QLabel* unitLabel_ = nullptr;
  QLineEdit* text_ = nullptr;
  ctl::TNumEdit* pSkonto_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// "Einfügen aus der Zwischenablage": 1 new type, 6 delete keeping the text,
// 7 delete with the text; it closes only through these buttons.
class TTXFieldInsertDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TTXFieldInsertDlg(QWidget* parent = nullptr);
  QPushButton* Button(int result) const;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
};

// The Qt dialogs behind the hooks of FIELDS.
void InstallFieldDialogs(TTXFields& fields, QWidget* parent = nullptr);

}  // namespace txt

/*
 * Lets the user pick a merge field with its parameter, edit or delete an existing field, and
 * decide what becomes of a pasted one. Small lookups map a field id to its list, its parameter
 * page and its starting day offset. In the selection form, clicks, double clicks and the
 * preselection all run through ListChanged, which sets SelectedType, the page and the OK button;
 * OkClick then writes the result to the caller's record. The option pop-up has to learn its field
 * type before it takes values. InstallFieldDialogs ties the dialogs to the hooks of a TTXFields,
 * with a fresh dialog for each call.
 */
#include "components/text/FieldDialogs.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "components/controls/Mok_edit.h"
#include "core/options/Options.h"
#include "platform/rtl/FormatSettings.h"

namespace txt {

using ctl::TNumEdit;
using ctl::TNumEditDecimals;

std::vector<int> UserFieldIds() { return {10, 11, 12, 13, 14, 15, 16, 17}; }
std::vector<int> RecipientFieldIds() {
  std::vector<int> v;
  for (int i = 20; i <= 40; ++i) v.push_back(i);
  return v;
}
// The order of the ids is the order of the entries on screen. Fill looks a preselected id up
// across the three lists and stops at the first match, so an id should stay in only one of the
// lists shown together.
std::vector<int> FieldListIds(TFeldBereich area) {
  switch (area) {
    case TFeldBereich::fb_Floskel:
      return {3, 50, 51, 87, 52, 75, 53, 54, 88, 55, 76, 56, 86, 93, 94, 57, 79, 89, 58, 77, 59, 78, 1, 90, 91, 92, 95, 96, 97};
    case TFeldBereich::fb_Mahnung:
      return {1, 2, 60, 61, 62, 63, 64, 65, 66, 67, 68, 105};
    case TFeldBereich::fb_Vertrag:
      return {1, 2, 70, 71, 72, 98, 99, 100, 101, 102, 103, 104};
    case TFeldBereich::fb_Text:
      return {1, 2};
  }
  return {};
}

// The kind decides first, then the percentage flag, and only then the id. A percentage field other
// than 53 and 86 therefore gets the empty page and is stored without a parameter.
FieldDataPage DataPageFor(int id) {
  FieldInfo fi = FieldCatalogue(id);
  if (fi.kind == kFieldDayOffset) return FieldDataPage::DateOffset;
  if (fi.kind == kFieldValue && (fi.flags & kFlagPercent)) {
    if (id == 53) return FieldDataPage::PSkonto;
    if (id == 86) return FieldDataPage::FixValue;
  }
  return FieldDataPage::Leer;
}

// FieldsOptions may be null; the fixed day counts stand in for it then. An option of 0 days is
// taken as it is and not replaced by the default.
int PreloadedOffset(int id) {
  const kelvo::TKeOptions* o = FieldsOptions;
  switch (id) {
    case 75: return o ? o->TageBisFaellig : 14;
    case 76: return o ? o->SkontoTage : 8;
    case 77: return o ? o->EinbehaltTage : 365;
    default: return 0;
  }
}

std::string FieldParameter(FieldDataPage page, int dayOffset, double value) {
  switch (page) {
    case FieldDataPage::DateOffset: return std::to_string(dayOffset);
    case FieldDataPage::FixValue:
    case FieldDataPage::PSkonto: return FieldValueText(value);
    case FieldDataPage::Leer: break;
  }
  return {};
}

namespace {
// Never returns 0, because the selection form reads a discount of 0 as "take the rate from the
// address data". Options with 2.5 give 2.5, options with 0 give 3, and without options the result
// is 2.
double DefaultSkonto() {
  double s = FieldsOptions ? FieldsOptions->Skonto : 2;
  return s == 0 ? 3 : s;
}
// Wide enough for its longest name beside the scroll bar: no name is cut.
void FitWidth(QListWidget* l) {
  // The horizontal scroll bar is switched off below, so the width has to hold the text, the
  // vertical bar, both frame edges and 8 spare pixels. Text 200, bar 16 and frame 1 give 226; text
  // 60 gives 86 and is raised to 120.
  int text = l->sizeHintForColumn(0);
  int bar = l->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, l);
  l->setMinimumWidth(std::max(120, text + bar + 2 * l->frameWidth() + 8));
  l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QListWidget* MakeList(QWidget* parent, const std::vector<int>& ids) {
  auto* l = new QListWidget(parent);
  for (int id : ids) {
    // Passing the list to the constructor appends the item and makes the list its owner. The id
    // travels in UserRole, so later lookups do not depend on the displayed name.
    auto* item = new QListWidgetItem(QString::fromStdString(FieldName(id)), l);
    item->setData(Qt::UserRole, id);
  }
  FitWidth(l);
  return l;
}
}  // namespace

// ---- selection form

TFieldSelectForm::TFieldSelectForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Einfügen eines Datenfeldes ..."));
  auto* main = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  // Builds one titled list and stores it in the member passed by reference. The member has to be
  // set before the connects: their lambdas copy the pointer at that moment and so stay valid after
  // the constructor returns.
  auto group = [&](const char* title, QListWidget*& list, const std::vector<int>& ids) {
    auto* g = new QGroupBox(QString::fromUtf8(title), this);
    auto* gl = new QVBoxLayout(g);
    list = MakeList(g, ids);
    gl->addWidget(list);
    lists->addWidget(g);
    list->installEventFilter(this);
    connect(list, &QListWidget::itemClicked, this, [this, list] { ListChanged(list); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this, list] {
      ListChanged(list);
      OkClick();
    });
  };
  group(" mit Angaben zur eigenen Firma ", user_, UserFieldIds());
  group(" mit Angaben zum Empfänger ", recipient_, RecipientFieldIds());
  group(" mit Angaben zum Dokument ", areaList_, FieldListIds(area_));
  main->addLayout(lists);

  // The pages have to be added in the order of FieldDataPage (Leer 0, DateOffset 1, FixValue 2,
  // PSkonto 3), because ListChanged and Page() convert between enum and index with a plain cast.
  data_ = new QStackedWidget(this);
  data_->addWidget(new QWidget(data_));  // "leer"
  auto* pOffset = new QWidget(data_);
  auto* lo = new QHBoxLayout(pOffset);
  lo->addWidget(new QLabel(QStringLiteral("gewähltes Datum plus"), pOffset));
  offset_ = new QSpinBox(pOffset);
  offset_->setRange(-999, 9999);
  offset_->installEventFilter(this);
  lo->addWidget(offset_);
  lo->addWidget(new QLabel(QStringLiteral("Tage"), pOffset));
  data_->addWidget(pOffset);
  connect(offset_, &QSpinBox::valueChanged, this, [this](int v) { DayOffset = v; });
  auto* pFix = new QWidget(data_);
  auto* lf = new QHBoxLayout(pFix);
  lf->addWidget(new QLabel(QStringLiteral("fester Wert"), pFix));
  fixValue_ = new TNumEdit(pFix);
  lf->addWidget(fixValue_);
  data_->addWidget(pFix);
  auto* pSk = new QWidget(data_);
  auto* ls = new QHBoxLayout(pSk);
  fromAddress_ = new QRadioButton(QStringLiteral(" Skontosatz aus den Adress-Daten"), pSk);
  fixSkonto_ = new QRadioButton(QStringLiteral(" fester Wert"), pSk);
  pSkonto_ = new TNumEdit(pSk);
  ls->addWidget(fromAddress_);
  ls->addWidget(fixSkonto_);
  ls->addWidget(pSkonto_);
  ls->addWidget(new QLabel(QStringLiteral("%"), pSk));
  data_->addWidget(pSk);
  // The number decides which radio button is on: typing 0 switches to the address data, any other
  // value to the fixed rate. setChecked does not emit clicked, so the two handlers below do not
  // run from here and overwrite what is being typed.
  pSkonto_->OnChangeValue = [this] {
    bool zero = pSkonto_->CurrentValue() == 0;
    fromAddress_->setChecked(zero);
    fixSkonto_->setChecked(!zero);
  };
  connect(fromAddress_, &QRadioButton::clicked, this, [this] { pSkonto_->SetValue(0); });
  // Choosing the fixed rate needs a value other than 0 in the box, which DefaultSkonto supplies.
  // With the focus in the box its value is left alone.
  connect(fixSkonto_, &QRadioButton::clicked, this, [this] {
    if (!pSkonto_->hasFocus()) pSkonto_->SetValue(DefaultSkonto());
  });
  main->addWidget(data_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  main->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &TFieldSelectForm::OkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Refills only the area's own list; the other two do not depend on the area. Call it before the
// form is shown, since Fill searches this list for the preselected id.
void TFieldSelectForm::SetFeldBereich(TFeldBereich area) {
  area_ = area;
  areaList_->clear();
  for (int id : FieldListIds(area)) {
    auto* item = new QListWidgetItem(QString::fromStdString(FieldName(id)), areaList_);
    item->setData(Qt::UserRole, id);
  }
  FitWidth(areaList_);
}

FieldDataPage TFieldSelectForm::Page() const { return static_cast<FieldDataPage>(data_->currentIndex()); }

void TFieldSelectForm::Fill() {
  ok_->setEnabled(false);
  for (QListWidget* l : {user_, recipient_, areaList_}) l->clearSelection();
  // Copied first, because Choose ends in ListChanged, which writes SelectedType again. With 0
  // nothing is preselected and OK stays disabled until an entry is chosen.
  int wanted = SelectedType;
  if (!wanted) return;
  for (QListWidget* l : {user_, recipient_, areaList_}) {
    for (int i = 0; i < l->count(); ++i)
      if (l->item(i)->data(Qt::UserRole).toInt() == wanted) {
        l->setFocus();
        Choose(l, wanted);
        return;
      }
  }
}

// The preselection happens here and not in the constructor, because callers set the area and
// SelectedType after constructing the form.
void TFieldSelectForm::showEvent(QShowEvent* e) {
  Fill();
  QDialog::showEvent(e);
}

// setCurrentRow emits no itemClicked, so ListChanged has to be called by hand to get the effect of
// a click.
void TFieldSelectForm::Choose(QListWidget* list, int id) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(Qt::UserRole).toInt() == id) list->setCurrentRow(i);
  ListChanged(list);
}

void TFieldSelectForm::ListChanged(QListWidget* list) {
  DayOffset = 0;
  QListWidgetItem* item = list->currentItem();
  // The current item outlives clearSelection, so being current is not enough: only an item that is
  // also selected counts. Otherwise the type becomes 0 and OK is disabled below.
  SelectedType = item && item->isSelected() ? item->data(Qt::UserRole).toInt() : 0;
  for (QListWidget* l : {user_, recipient_, areaList_})
    if (l != list) l->clearSelection();
  ok_->setEnabled(SelectedType != 0);
  data_->setCurrentIndex(static_cast<int>(DataPageFor(SelectedType)));
  // A discount field starts with the rate from the address data. The radio buttons are set
  // explicitly here, because SetValue is not meant to raise a change event that would do it.
  if (SelectedType == 53) {
    fromAddress_->setChecked(true);
    fixSkonto_->setChecked(false);
    pSkonto_->SetValue(0);
  } else if (SelectedType == 86) {
    fixValue_->SetValue(0);
  }
  offset_->setValue(PreloadedOffset(SelectedType));
}

bool TFieldSelectForm::eventFilter(QObject* o, QEvent* e) {
  if (o == offset_ && e->type() == QEvent::KeyPress) {
    // Digits and backspace only: negative offsets come from the spin buttons.
    auto* k = static_cast<QKeyEvent*>(e);
    const QString t = k->text();
    // Keys without text, such as the arrows, and control characters such as backspace are not
    // printable and pass on to the spin box; a typed letter or minus is swallowed.
    bool printable = !t.isEmpty() && t.at(0).isPrint();
    if (printable && !t.at(0).isDigit()) return true;
  }
  if (e->type() == QEvent::FocusIn)
    for (QListWidget* l : {user_, recipient_, areaList_})
      if (o == l) {
        for (QListWidget* other : {user_, recipient_, areaList_})
          if (other != l) other->clearSelection();
      }
  return QDialog::eventFilter(o, e);
}

void TFieldSelectForm::OkClick() {
  // A double click also ends up here, so the check for a chosen type cannot be left to the
  // disabled OK button.
  if (SelectedType == 0) return;
  if (FieldRecord) {
    FieldRecord->type = static_cast<uint8_t>(SelectedType);
    // Both number boxes exist all the time, so the page decides which one counts. On the empty and
    // the day offset page FieldParameter ignores this value. The choice "from the address data"
    // has no mark of its own: it is stored as a discount of 0.
    double v = Page() == FieldDataPage::PSkonto ? pSkonto_->CurrentValue() : fixValue_->CurrentValue();
    FieldRecord->parameter = FieldParameter(Page(), DayOffset, v);
  }
  accept();
}

// ---- option pop-up

TFieldOptDlg::TFieldOptDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(4, 4, 4, 4);
  label_ = new QLabel(this);
  main->addWidget(label_);
  // SetFieldType and EditText address these pages by number, so the order of the addWidget calls
  // has to stay as the index remarks say.
  notebook_ = new QStackedWidget(this);
  offset_ = new QSpinBox(notebook_);
  offset_->setRange(-999, 9999);
  auto* pOffset = new QWidget(notebook_);
  auto* lo = new QHBoxLayout(pOffset);
  lo->addWidget(new QLabel(QStringLiteral("?? steht dabei für"), pOffset));
  lo->addWidget(offset_);
  notebook_->addWidget(pOffset);  // 0 "Offset"
  auto* pAmount = new QWidget(notebook_);
  auto* la = new QHBoxLayout(pAmount);
  amountLabel_ = new QLabel(QStringLiteral("Betrag"), pAmount);
  amount_ = new TNumEdit(pAmount);
  unitLabel_ = new QLabel(pAmount);
  la->addWidget(amountLabel_);
  la->addWidget(amount_);
  la->addWidget(unitLabel_);
  notebook_->addWidget(pAmount);  // 1 "Betrag"
  text_ = new QLineEdit(notebook_);
  notebook_->addWidget(text_);  // 2 "Text"
  auto* pSk = new QWidget(notebook_);
  auto* ls = new QHBoxLayout(pSk);
  pSkonto_ = new TNumEdit(pSk);
  ls->addWidget(new QLabel(QStringLiteral("Skonto"), pSk));
  ls->addWidget(pSkonto_);
  ls->addWidget(new QLabel(QStringLiteral("%"), pSk));
  notebook_->addWidget(pSk);  // 3 "pSkonto"
  main->addWidget(notebook_);
  auto* buttons = new QHBoxLayout;
  delete_ = new QPushButton(QStringLiteral("&Löschen"), this);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  cancel_ = new QPushButton(QStringLiteral("Abbrechen"), this);
  buttons->addWidget(delete_);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  main->addLayout(buttons);
  // The codes are the answer the hook passes on: 6 deletes, 1 takes the values over, 2 changes
  // nothing. Esc ends the dialog with Qt's own code 0, which InstallFieldDialogs turns into 2.
  connect(delete_, &QPushButton::clicked, this, [this] { done(6); });
  connect(ok_, &QPushButton::clicked, this, [this] { done(1); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(2); });
}

// Set HasParams before this call, since it decides whether a parameter page appears at all. The
// remembered id also steers Value and SetValue to the right number box.
void TFieldOptDlg::SetFieldType(int id) {
  type_ = id;
  label_->setText(QString::fromStdString(FieldName(id)));
  FieldInfo fi = FieldCatalogue(id);
  if (HasParams && (fi.kind == kFieldValue || fi.kind == kFieldDayOffset)) {
    ok_->show();
    notebook_->show();
    if (fi.kind == kFieldDayOffset) {
      notebook_->setCurrentIndex(0);
    } else if (fi.flags & kFlagPercent) {
      if (id == 53) {
        notebook_->setCurrentIndex(3);
      } else {
        notebook_->setCurrentIndex(1);
        amountLabel_->setText(QStringLiteral("Prozentsatz"));
        unitLabel_->setText(QStringLiteral("%"));
        // Percentages and amounts share this box, so each branch sets both the sign rule and the
        // decimals; otherwise the settings of an earlier field type would remain.
        amount_->SetMinusEnabled(false);
        amount_->SetDecimals(TNumEditDecimals::edLikeInput);
      }
    } else if (fi.flags & kFlagAmount) {
      notebook_->setCurrentIndex(1);
      amountLabel_->setText(QStringLiteral("Betrag"));
      unitLabel_->setText(QString::fromStdString(rtl::FormatSettings().CurrencyString));
      amount_->SetMinusEnabled(true);
      amount_->SetDecimals(TNumEditDecimals::edTwo);
    } else {
      notebook_->setCurrentIndex(2);
    }
  } else {
    // Without a parameter there is nothing to confirm: deleting and cancelling remain, and
    // cancelling becomes the default so that Enter does not delete the field.
    ok_->hide();
    notebook_->hide();
    cancel_->setDefault(true);
    cancel_->setFocus();
  }
}

int TFieldOptDlg::Offset() const { return offset_->value(); }
void TFieldOptDlg::SetOffset(int v) { offset_->setValue(v); }
double TFieldOptDlg::Value() const { return type_ == 53 ? pSkonto_->CurrentValue() : amount_->CurrentValue(); }
void TFieldOptDlg::SetValue(double v) {
  if (type_ == 53)
    pSkonto_->SetValue(v);
  else
    amount_->SetValue(v);
}
// Gives text only while the text page is showing; on the number pages the result is empty,
// whatever the hidden line holds.
std::string TFieldOptDlg::EditText() const {
  return notebook_->currentIndex() == 2 ? text_->text().toStdString() : std::string();
}
void TFieldOptDlg::SetEditText(const std::string& t) { text_->setText(QString::fromStdString(t)); }
// A limit of 0 or less leaves the line's own limit in place. QLineEdit cuts longer text, so with n
// = 5 "Januar" becomes "Janua".
void TFieldOptDlg::SetMaxTextLength(int n) {
  if (n > 0) text_->setMaxLength(n);
}

// ---- insert question

TTXFieldInsertDlg::TTXFieldInsertDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QStringLiteral("Einfügen aus der Zwischenablage"));
  auto* main = new QVBoxLayout(this);
  main->addWidget(new QLabel(QStringLiteral("Die Zwischenablage enthält Datenfelder !"), this));
  auto* why = new QLabel(
      QStringLiteral("Die Typ-Zuordnung des Datenfeldes ist beim Kopieren in die Zwischenablage verloren gegangen. "), this);
  why->setWordWrap(true);
  main->addWidget(why);
  main->addWidget(new QLabel(QStringLiteral("Wie soll das Datenfeld weiter behandelt werden?"), this));
  struct B {
    const char* text;
    int result;
  } buttons[] = {{"Neuen Datentyp zuordnen", 1},
                 {"Datenfeld löschen aber Text erhalten", 6},
                 {"Gesamtes Datenfeld mit Inhalt löschen", 7}};
  for (const B& b : buttons) {
    auto* p = new QPushButton(QString::fromUtf8(b.text), this);
    // The result code doubles as the object name, by which Button() finds the widget; it returns
    // null for a code without a button.
    p->setObjectName(QString::number(b.result));
    if (b.result == 1) p->setDefault(true);
    // Copied because the button table is local to the constructor, while the lambda runs much
    // later.
    int r = b.result;
    connect(p, &QPushButton::clicked, this, [this, r] { done(r); });
    main->addWidget(p);
  }
}

QPushButton* TTXFieldInsertDlg::Button(int result) const {
  return findChild<QPushButton*>(QString::number(result));
}

// The buttons finish through done(), so ignoring the close request here does not hold them up.
void TTXFieldInsertDlg::closeEvent(QCloseEvent* e) { e->ignore(); }
void TTXFieldInsertDlg::reject() {
  // Esc and the window's close request would end it without an answer.
}

// ---- wiring

void InstallFieldDialogs(TTXFields& fields, QWidget* parent) {
  // The hooks keep only the parent pointer, so the parent has to live as long as they can be
  // called.
  fields.OptionDialog = [parent](TTXFields::OptionRequest& req) {
    TFieldOptDlg dlg(parent);
    // The order matters: HasParams steers SetFieldType, and SetFieldType selects the box and the
    // sign rule that SetValue then meets.
    dlg.HasParams = req.hasParams;
    dlg.SetFieldType(req.record.type);
    FieldInfo fi = FieldCatalogue(req.record.type);
    if (fi.kind == kFieldDayOffset) dlg.SetOffset(req.offset);
    if (req.record.type == 53 || req.record.type == 86) dlg.SetValue(req.value);
    if (req.maxTextLength > 0) {
      dlg.SetMaxTextLength(req.maxTextLength);
      dlg.SetEditText(req.text);
    }
    dlg.move(QCursor::pos());
    int r = dlg.exec();
    // The request is changed only on OK; after deleting or cancelling it keeps the caller's
    // values.
    if (r == 1) {
      req.offset = dlg.Offset();
      req.value = dlg.Value();
      req.text = dlg.EditText();
    }
    return r == 6 || r == 1 ? r : 2;
  };
  fields.InsertQuestion = [parent](int) {
    TTXFieldInsertDlg dlg(parent);
    return dlg.exec();
  };
  fields.SelectField = [parent](TFeldBereich area, int preselected, TxFieldRecord& rec) {
    TFieldSelectForm form(parent);
    form.SetFeldBereich(area);
    form.SelectedType = preselected;
    // The form borrows the caller's record for the length of exec and writes to it in OkClick
    // only, so a cancelled choice leaves it unchanged.
    form.FieldRecord = &rec;
    return form.exec() == QDialog::Accepted;
  };
}

}  // namespace txt

/*
 * Binds an editable combo box to one dataset field through a data link. The link's callbacks load
 * the field into the text and write the text back, while typing marks the record as modified if it
 * is being edited. Text set by the program runs under loading_, so it does not count as typing.
 */
#include "masterdata/catalogue_gui/DBComboBox.h"

#include <QLineEdit>

#include <algorithm>

#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"

namespace kelvo::catalogue {

class TDBComboBox::Link : public db::TFieldDataLink {};

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent), link_(std::make_unique<Link>()) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  link_->OnDataChange = [this](db::TFieldDataLink& l) {
    loading_ = true;
    QString t;
    if (l.Field()) {
      // Padding blanks at the end are dropped, so the text compares equal to an unpadded proposal.
      t = QString::fromStdString(l.Field()->AsString());
      while (t.endsWith(' ')) t.chop(1);
    }
    if (lineEdit()) lineEdit()->setMaxLength(l.Field() && l.Field()->Size() > 0 ? l.Field()->Size() : 32767);
    setEditText(t);
    loading_ = false;
  };
  link_->OnUpdateData = [this](db::TFieldDataLink& l) {
    if (l.Field() && l.Field()->CanModify()) l.Field()->SetAsString(currentText().toStdString());
  };
  connect(this, &QComboBox::currentTextChanged, this, [this](const QString&) { TextEdited(); });
  SetEditMode(false);
}

// The link's callbacks capture this widget, so it is detached while the widget's members still
// exist.
TDBComboBox::~TDBComboBox() { link_->SetDataSource(nullptr); }

void TDBComboBox::SetDataSource(db::TDataSource* source) { link_->SetDataSource(source); }
void TDBComboBox::SetDataField(std::string name) { link_->SetFieldName(std::move(name)); }
db::TField* TDBComboBox::Field() const { return link_->Field(); }

void TDBComboBox::SetItems(const std::vector<std::string>& items, bool sorted) {
  QStringList list;
  for (const std::string& s : items) list << QString::fromStdString(s);
  if (sorted) std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
    return QString::localeAwareCompare(a, b) < 0;
  });
  QStringList have;
  for (int i = 0; i < count(); ++i) have << itemText(i);
  if (have == list) return;
  loading_ = true;
  // Clearing the list also empties the text, which may be a value outside the proposals; it is
  // saved here and put back.
  const QString text = currentText();
  clear();
  addItems(list);
  setEditText(text);
  loading_ = false;
}

void TDBComboBox::SetEditMode(bool on) {
  setEnabled(on);
  if (lineEdit()) lineEdit()->setReadOnly(!on);
}

void TDBComboBox::TextEdited() {
  if (loading_) return;
  if (link_->Editing()) link_->Modified();
}

}  // namespace kelvo::catalogue

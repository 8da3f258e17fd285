/*
 * Binds a plain text edit to one dataset field and converts line ends both ways. The data link
 * loads the field, switches writability with the edit state and collects the text on update. User
 * changes are cut to the limit first and then reported to the link; loading_ keeps the program's
 * own text changes out of that path.
 */
#include "masterdata/catalogue_gui/DBMemo.h"

#include "platform/charset/Charset.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"

namespace kelvo::catalogue {

class TDBMemo::Link : public db::TFieldDataLink {};

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), link_(std::make_unique<Link>()) {
  setTabChangesFocus(true);
  setReadOnly(true);
  link_->OnDataChange = [this](db::TFieldDataLink& l) {
    loading_ = true;
    const QString t = l.Field() ? ShownText(l.Field()->AsString()) : QString();
    // Setting equal text again would lose the cursor position and the undo history.
    if (toPlainText() != t) setPlainText(t);
    loading_ = false;
  };
  link_->OnEditingChange = [this](db::TFieldDataLink& l) { setReadOnly(!l.Editing()); };
  link_->OnUpdateData = [this](db::TFieldDataLink& l) {
    if (l.Field() && l.Field()->CanModify()) l.Field()->SetAsString(StoredText(toPlainText()));
  };
  connect(this, &QPlainTextEdit::textChanged, this, [this] { TextEdited(); });
}

TDBMemo::~TDBMemo() { link_->SetDataSource(nullptr); }

void TDBMemo::SetDataSource(db::TDataSource* source) { link_->SetDataSource(source); }
db::TDataSource* TDBMemo::DataSource() const { return link_->DataSource(); }
void TDBMemo::SetDataField(std::string name) { link_->SetFieldName(std::move(name)); }
db::TField* TDBMemo::Field() const { return link_->Field(); }

QString TDBMemo::ShownText(std::string_view stored) {
  std::string s;
  s.reserve(stored.size());
  // "a", CR LF, "b", CR, "c" becomes three lines; the skip after CR keeps a pair from giving two
  // breaks.
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\r') {
      s += '\n';
      if (i + 1 < stored.size() && stored[i + 1] == '\n') ++i;
    } else {
      s += stored[i];
    }
  }
  return QString::fromStdString(s);
}

std::string TDBMemo::StoredText(const QString& shown) {
  const std::string u = shown.toStdString();
  std::string s;
  s.reserve(u.size() + u.size() / 16);
  for (char c : u) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

void TDBMemo::TextEdited() {
  if (loading_) return;
  // The limit counts the stored form, where a line break takes two characters: with a limit of 5,
  // "ab", break, "cd" counts 6 and loses its "d".
  if (maxChars_ > 0 && charset::Utf8ToAnsi(StoredText(toPlainText())).size() > maxChars_) {
    QString cut = toPlainText();
    while (!cut.isEmpty() && charset::Utf8ToAnsi(StoredText(cut)).size() > maxChars_) cut.chop(1);
    loading_ = true;
    setPlainText(cut);
    moveCursor(QTextCursor::End);
    loading_ = false;
  }
  if (link_->Editing()) link_->Modified();
}

}  // namespace kelvo::catalogue

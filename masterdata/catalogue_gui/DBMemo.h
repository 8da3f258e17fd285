#pragma once
// A data-aware memo a data form places on its own pages or views: a plain
// text edit bound to one field of a data source (the remark of an address,
// BEMERKUNG). It shows the field of the current record, is writable only
// while the record is being edited, and writes what the user typed into the
// field when the record is posted.
//
// Lines are stored with CR LF, as dBASE tools and the programs of the suite
// write memos; the edit shows them as lines. MaxChars (0: unlimited) limits
// the text to that many characters of the table's character set.
//
// One thread: the GUI thread.
#include <QPlainTextEdit>

#include <memory>
#include <string>
#include <string_view>

namespace db {
class TDataSource;
class TField;
}  // namespace db

namespace kelvo::catalogue {

class TDBMemo : public QPlainTextEdit {
 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  ~TDBMemo() override;

  void SetDataSource(db::TDataSource* source);
  db::TDataSource* DataSource() const;
  void SetDataField(std::string name);
  db::TField* Field() const;
  void SetMaxChars(std::size_t n) { maxChars_ = n; }

  // The field's text as the edit shows it (CR LF and lone CR -> LF) and the
  // edit's text as the field keeps it (LF -> CR LF).
  static QString ShownText(std::string_view stored);
  static std::string StoredText(const QString& shown);

 private:
  class Link;
  void TextEdited();
  std::unique_ptr<Link> link_;
  std::size_t maxChars_ = 0;
  bool loading_ = false;
};

}  // namespace kelvo::catalogue

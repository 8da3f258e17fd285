#pragma once
// A data-aware combo box a data form places on its pages: the text of one
// field of a data source with a list of proposals (the branch and the type
// of an address). In edit mode it is a drop-down whose text the user types
// or picks; outside edit mode it only shows the field's value (also one
// that is not in the list). What it writes into the field is its text, cut
// to the field's width.
//
// One thread: the GUI thread.
#include <QComboBox>

#include <memory>
#include <string>
#include <vector>

namespace db {
class TDataSource;
class TField;
}  // namespace db

namespace kelvo::catalogue {

class TDBComboBox : public QComboBox {
 public:
  explicit TDBComboBox(QWidget* parent = nullptr);
  ~TDBComboBox() override;

  void SetDataSource(db::TDataSource* source);
  void SetDataField(std::string name);
  db::TField* Field() const;
  // The proposals; SORTED: shown in alphabetical order. The text shown
  // stays as it is.
  void SetItems(const std::vector<std::string>& items, bool sorted);
  // Edit mode: writable drop-down; else a display of the value.
  void SetEditMode(bool on);

 private:
  class Link;
  void TextEdited();
  std::unique_ptr<Link> link_;
  bool loading_ = false;
};

}  // namespace kelvo::catalogue

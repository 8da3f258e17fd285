#pragma once
// The data-aware behaviour of the maker's data-aware edits (TMOKBaseDBEdit,
// TMOKDBEdit, TNumDBEdit, TDateDBEdit) without a window. The core owns the
// field data link; the widget is its view.
//
// The edit shows one field of the data set: read-only unless the data set is
// being edited; the first key puts the data set into edit state (which
// takes the engine's record lock: a lock held elsewhere raises ELockError
// and nothing changes); Escape reloads the field; leaving the edit writes
// the text into the field.
#include <functional>
#include <string>
#include <string_view>

#include "components/controls/logic/NumEditCore.h"
#include "platform/dataset/DataSource.h"

namespace ctl {

// What the core needs of its widget.
class TDBEditView {
 public:
  virtual ~TDBEditView() = default;
  virtual std::string ViewText() const = 0;
  virtual void SetViewText(const std::string& text) = 0;
  virtual void SetViewReadOnly(bool readOnly) = 0;
  virtual void SetViewMaxLength(int length) = 0;  // 0 = no limit
  virtual void SelectAllText() = 0;
  // SelfDisable of the numeric edit: off after a field text that is no number.
  virtual void SetViewEnabled(bool enabled) {}
};

enum class TDBKey {
  Pass,     // the edit takes the key (the data set is in edit state)
  Beep,     // the field refuses the character
  Reset,    // Escape: the field was reloaded and selected
  Dropped,  // nothing happens (no edit state possible)
};

class TDBEditCore {
 public:
  explicit TDBEditCore(TDBEditView& view);
  virtual ~TDBEditCore();
  TDBEditCore(const TDBEditCore&) = delete;
  TDBEditCore& operator=(const TDBEditCore&) = delete;

  db::TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(db::TDataSource* s);
  // The edit's own field name (at most 10 characters, an xBase name).
  const std::string& DataField() const { return dataField_; }
  virtual void SetDataField(std::string_view name);
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool on);
  db::TField* Field() const { return link_.Field(); }
  db::TFieldDataLink& Link() { return link_; }
  // While set, a data change does not reload the text (the forms insert a
  // record from a template meanwhile).
  bool HoldValue = false;

  // ---- keys (each may raise what the data set's Edit raises)
  // Delete and Shift+Insert, Backspace, Ctrl+V, Ctrl+X: edit state.
  TDBKey EditKey();
  // A typed character CH (UTF-8): refused by the field's own test, or edit
  // state; Escape ('\x1b') reloads.
  TDBKey KeyPress(std::string_view ch);
  // The widget changed its text (typing, paste, cut).
  void TextChanged();
  // Reloads the field and selects the whole text.
  void Reset();
  // Leaving the edit: writes the text into the field. Raises the field's
  // conversion error (the widget keeps the focus then).
  void Exit();

  std::function<void()> OnChange;

 protected:
  // Loads the field into the view (the data link's data change).
  virtual void DataChange();
  // Writes the view into the field (only while editing and modified).
  virtual void UpdateData();
  TDBEditView& view_;
  db::TFieldDataLink link_;
  std::string dataField_;
  bool loading_ = false;  // the view's text changes because of a load
};

// TMOKDBEdit adds only the alignment (the widget's).
using TMOKDBEditCore = TDBEditCore;

// TNumDBEdit: the numeric edit on a money field with its DM/EUR twin.
class TNumDBEditCore : public TDBEditCore {
 public:
  explicit TNumDBEditCore(TDBEditView& view);

  TNumEditCore& Num() { return num_; }
  const TNumEditCore& Num() const { return num_; }

  void SetDataField(std::string_view name) override;
  // The EUR twin of DataField (at most 10 characters).
  const std::string& DataFieldEuro() const { return dataFieldEuro_; }
  void SetDataFieldEuro(std::string_view name);
  // Bound to DataFieldEuro instead of DataField (only with a DataFieldEuro).
  bool UseEuroField() const { return useEuroField_; }
  void SetUseEuroField(bool on);
  // The bound field holds DM; the edit shows and takes EUR.
  bool ShowAsEuro() const { return showAsEuro_; }
  void SetShowAsEuro(bool on);
  bool SyncDMFromEuro = true;
  bool SyncEuroFromDM = true;

  // Shows V and, while the record is edited, writes it and its twin.
  void SetValue(double v);
  // The focus came or went: the field is shown again in the format of the
  // new state (unless the edit holds a change not yet written).
  void SetFocused(bool on);
  // A key or paste of the numeric edit: BEFORE the view's state, OP/CH as
  // for TNumEditCore::Edit. Writes the record when the value changed;
  // returns the outcome for the view (valueChanged: fire OnChangeValue).
  TNumEditOutcome Edit(const TEditState& before, TEditOp op, std::string_view ch = {});

 protected:
  void DataChange() override;
  void UpdateData() override;

 private:
  void WriteRecord();
  TNumEditCore num_{true};
  std::string dataFieldEuro_;
  bool useEuroField_ = false;
  bool showAsEuro_ = false;
  bool reading_ = false;
};

// TDateDBEdit: the date edit on a date field.
class TDateDBEditCore : public TDBEditCore {
 public:
  explicit TDateDBEditCore(TDBEditView& view);
  double Date() const { return date_; }
  // Sets the date and its text and marks the edit modified; fires
  // OnDateChange when it changed.
  void SetDate(double d);
  // The date as the text stands (two-digit-year rule; 0 when no date).
  void ParseText();
  std::function<void()> OnDateChange;

 protected:
  void DataChange() override;
  void UpdateData() override;

 private:
  double date_ = 0;
};

}  // namespace ctl

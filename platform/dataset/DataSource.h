#pragma once
// Data sources and data links: how controls (grid, edits, navigator) follow a
// data set without a screen of their own in this layer.
//
//   TTable  <--  TDataSource  <--  TDataLink (one per control)
//
// A data source shows one data set (or none) and passes the data set's
// notifications to its links and to its own events. A link reacts by
// overriding the virtual notifications; TFieldDataLink adds the binding to
// one field. A component that is destroyed detaches from everything that
// points at it: a destroyed table leaves its sources without a data set, a
// destroyed source leaves its links without a source, a destroyed field
// leaves the field links that showed it without a field.
//
// Buffer window: a link that shows several rows (the grid) asks for
// BufferCount rows. The data set then holds up to that many records around
// the current one (the largest BufferCount of its links); RecordCount() is
// the number of rows the link can show, ActiveRecord() the current record's
// row. SetActiveRecord(row) makes the fields read that row without moving the
// data set (the grid sets each row in turn while it draws, then restores
// the active one).
//
// Threads: the GUI thread (like the data set).
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/Table.h"

namespace db {

class TDataLink;

class TDataSource {
 public:
  using TNotifyEvent = std::function<void(TDataSource& sender)>;
  using TDataChangeEvent = std::function<void(TDataSource& sender, TField* field)>;

  TDataSource();
  ~TDataSource();  // links lose their source
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TTable* DataSet() const { return dataSet_; }
  // Relinks; the links see the new data set's state (ActiveChanged when it
  // differs).
  void SetDataSet(TTable* dataSet);
  // Switched off, the source shows its links an inactive data set (printing
  // switches the address source off meanwhile).
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // Editors may put the data set into edit state by themselves (typing).
  bool AutoEdit = true;
  // The data set's state, dsInactive without a data set or while disabled.
  TDataSetState State() const;
  // Edit state on behalf of a control: only with AutoEdit in browse state.
  void Edit();

  // Every data change (a move, a field write with its field, a layout
  // change) while the source is enabled.
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnStateChange;
  // Before a Post, when the editors write their values.
  TNotifyEvent OnUpdateData;

  const std::vector<TDataLink*>& Links() const { return links_; }

 private:
  friend class TTable;
  friend class TDataLink;
  void DataEvent(TDataEvent event, const void* info, int distance);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  void DataSetDestroyed();
  void NotifyState();

  TTable* dataSet_ = nullptr;
  bool enabled_ = true;
  TDataSetState lastState_ = TDataSetState::dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink();
  virtual ~TDataLink();  // detaches from its source
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TTable* DataSet() const;
  // The source is enabled and its data set open.
  bool Active() const { return active_; }
  // Active, the data set in edit or insert state, and the link not
  // read-only.
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);

  // Rows the link shows (at least 1).
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int count);
  // Rows the link can show now (0 when inactive or the view is empty).
  int RecordCount() const;
  // Row of the current record within the link's rows (0 when inactive).
  int ActiveRecord() const;
  // Makes the fields read row ROW of the link's rows (0..RecordCount()-1),
  // without moving the data set; restore with the value ActiveRecord()
  // returned before.
  void SetActiveRecord(int row);

  // Puts the data set into edit state through the source (AutoEdit);
  // returns Editing(). Raises what the data set's Edit raises.
  bool Edit();
  // Lets the link write its control's value (UpdateData), guarded so that
  // the link's own RecordChanged does not run meanwhile.
  void UpdateRecord();

 protected:
  // Notifications. The defaults: DataSetScrolled calls DataSetChanged,
  // DataSetChanged and LayoutChanged call RecordChanged(nullptr).
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The data set moved; DISTANCE is how many rows the link's rows moved
  // (positive: towards the end); 0 when only the current row changed.
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  // The current record's values changed; FIELD is the one written, nullptr
  // for the whole record.
  virtual void RecordChanged(TField* field) {}
  virtual void UpdateData() {}
  // The data set is about to open (accessors apply their environment).
  virtual void DataSetOpening() {}

 private:
  friend class TDataSource;
  friend class TTable;
  void DataEvent(TDataEvent event, const void* info, int distance);
  void UpdateState();
  void UpdateRange();
  void SourceDestroyed();

  TDataSource* source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
  int bufferCount_ = 1;
  int first_ = 0;  // the link's first row in the data set's window
};

// A link to one field of the data set (the data-aware edits).
class TFieldDataLink : public TDataLink {
 public:
  using TNotifyEvent = std::function<void(TFieldDataLink& sender)>;

  // The field of FieldName in the active data set; nullptr otherwise.
  TField* Field() const { return field_; }
  const std::string& FieldName() const { return fieldName_; }
  // Rebinds to the field of that name (without case); OnDataChange follows.
  void SetFieldName(std::string name);
  // Not read-only, a field, and the field can be modified.
  bool CanModify() const;
  // The data set is being edited and the field can be modified: the
  // control accepts input.
  bool Editing() const { return editingShown_; }
  // Edit state through the source when CanModify; returns Editing().
  bool Edit();
  // The control's value differs from the field's: UpdateData will write it.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Reloads the control from the field (OnDataChange), dropping its change.
  void Reset() { RecordChanged(nullptr); }

  // Load the field into the control.
  TNotifyEvent OnDataChange;
  // Editing() changed: the control becomes writable or read-only.
  TNotifyEvent OnEditingChange;
  // Write the control's value into the field (only when Modified).
  TNotifyEvent OnUpdateData;
  TNotifyEvent OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  friend class TTable;
  void UpdateField();
  void SetField(TField* f);
  TField* field_ = nullptr;
  std::string fieldName_;
  bool modified_ = false;
  bool editingShown_ = false;
};

}  // namespace db

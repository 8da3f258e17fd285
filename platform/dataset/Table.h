#pragma once
// TTable: the data set of one xBase table, a thin layer over one engine work
// area (xb::WorkArea) with the behaviour the forms expect of the class
// library's data sets: states, BOF/EOF, navigation, edit/insert/post, field
// objects, events, and notifications to the data sources and links that show
// it.
//
// Navigation goes through the engine's cursor; nothing of the table is copied
// into memory. The only copies are the rows of the buffer window that data
// links ask for (TDataLink::SetBufferCount): up to that many records around
// the current one, read through the cursor when a link needs them, so that a
// grid draws its visible rows without moving the data set. Browsing a large
// table in an index order costs what the rows shown cost.
//
// Positions follow the class library, not xBase: the data set always stands
// on a record of its view (the engine's phantom record after the last one is
// never current, except in an empty view). Bof() is true after First and
// after Prior on the first record; Eof() after Last and after Next on the
// last record; both on an empty view. A positioning call of the accessor
// (TApollo: a seek that misses, GoTo outside the table) that lands on the
// phantom leaves the data set on the last record of the view with Eof()
// set.
//
// States: dsInactive (closed), dsBrowse, dsEdit (Edit: the engine's record
// lock is held), dsInsert (Insert/Append: a new record that exists only in
// the engine's edit buffer until Post). Navigation while editing posts a
// modified record first and cancels an unmodified one (CheckBrowseMode).
//
// Fields: a form may create fields before opening (AddField: persistent
// fields, e.g. calculated fields or a derived number class such as the Euro
// field); they keep their properties across Close and Open, and a persistent
// data field that the file lacks fails the Open with "Feld '...' nicht
// gefunden". Every column of the file without a persistent field gets a
// field object of its type at Open (dynamic fields), destroyed at Close.
// The field list holds the persistent fields in the order they were added,
// then the dynamic fields in file order; SetIndex reorders it.
//
// Errors: EDatabaseError for the class library's errors (state, fields,
// conversions); engine failures as EDBEngineError with the engine's number,
// a lock held by another user as ELockError (raised at once by Edit and
// Delete). An event handler may throw to abort the operation it precedes
// (BeforePost, BeforeEdit, BeforeInsert, BeforeDelete ...).
//
// Threads: one thread at a time, like the work area.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/Errors.h"
#include "platform/dataset/Field.h"
#include "platform/xbase/Engine.h"

namespace db {

class TDataSource;
class TDataLink;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

enum class TDataEvent {
  deFieldChange,      // info: the field
  deRecordChange,     // the current record's values changed (field nullptr)
  deDataSetChange,    // the rows shown changed (open, First, Last, Resync ...)
  deDataSetScroll,    // the data set moved; distance = rows the window moved
  deLayoutChange,     // fields added, removed, reordered, relabelled ...
  deUpdateRecord,     // editors write their text into the fields (before Post)
  deUpdateState,      // state or active changed
  deCheckBrowseMode,  // before the data set leaves the record
};

// A column as the file describes it.
struct TFieldDef {
  std::string Name;  // as stored (UTF-8)
  TFieldType DataType = TFieldType::ftUnknown;
  char TypeLetter = 'C';  // 'C', 'N', 'D', 'L', 'M', 'B' ...
  int Size = 0;           // width in the record
  int Precision = 0;      // decimals of N
};

class TTable {
 public:
  using TDataSetNotifyEvent = std::function<void(TTable& dataSet)>;

  TTable();
  // Closes the table; data sources that show it lose it.
  ~TTable();
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;

  // ---- file (set while closed; kept exactly as set)
  // Directory of the table (a DOS or Linux path, see platform/dos) and file
  // name with extension ("ADRESSEN.DBF").
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(std::string dir);
  const std::string& TableName() const { return tableName_; }
  void SetTableName(std::string name);
  // The engine's table type: 6 DBF with .NSX index and .SMT memo, 4 DBF with
  // .NTX indexes (OEM translation switched on by the opener).
  int TableType() const { return tableType_; }
  void SetTableType(int type);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool on);
  // Opened read-only: Edit, Insert, Append and Delete raise.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  // The file system the next Open reads and writes the table's files through
  // (tests inject faults there); nullptr: the real one. Not owned; it must
  // outlive the open table.
  void SetFileSystem(xb::FileSystem* fs) { fs_ = fs; }
  // The Linux path the table opens: DatabaseName + "\" + TableName mapped by
  // dos::ToLinux.
  std::string FilePath() const;

  // ---- open and close
  // Opens the work area (and its production index), binds the fields,
  // stands on the first record. BeforeOpen, then AfterOpen. On failure the
  // table stays closed: EDBEngineError (11011 the file cannot be opened,
  // 11015 damaged ...) or EDatabaseError (exclusive use refused, code()
  // 11025; a persistent field missing or of another type). REQUIRES: a
  // table name.
  void Open();
  // Cancels a pending edit, closes the work area, destroys the dynamic
  // fields. BeforeClose, AfterClose. Harmless when closed.
  void Close();
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  void SetActive(bool on) { on ? Open() : Close(); }
  TDataSetState State() const { return state_; }

  // ---- position (REQUIRE: open; EDatabaseError otherwise)
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves DISTANCE records in the view (clamped at its ends, which set
  // Bof/Eof); returns the records actually moved (negative backwards).
  // Nothing happens at Eof for a forward move and at Bof for a backward one.
  int MoveBy(int distance);
  // Physical record count of the file (deleted records included).
  std::uint32_t RecordCount();
  // Re-reads what other users changed (header, index, current record) and
  // the rows shown. Posts or cancels a pending edit first.
  void Refresh();
  // Re-reads the rows shown around the current record (after the cursor was
  // moved directly through the work area).
  void Resync();

  // ---- changes
  // Puts the current record into edit state: takes the engine's record lock
  // (ELockError at once when another user or cursor holds it) and re-reads
  // the record. On an empty view: Insert. BeforeEdit, AfterEdit.
  void Edit();
  // A new record (written only by Post). Insert shows it at the current row,
  // Append after the last record of the view. BeforeInsert, OnNewRecord
  // (fields written there do not count as a modification), AfterInsert.
  void Insert();
  void Append();
  // Editors write into the fields (deUpdateRecord), BeforePost, the record
  // is written (the engine keeps every index current) and the lock
  // released; the data set stays on the record (a new one: its number).
  // AfterPost. REQUIRES: edit or insert state.
  void Post();
  // Drops the changes (and the lock); a cancelled insert returns to the
  // record that was current before. BeforeCancel, AfterCancel. Harmless in
  // browse state.
  void Cancel();
  // Marks the current record deleted (the lock taken and released at
  // once: ELockError). A record that the view then hides (conditional
  // orders, deleted records hidden) leaves it: the data set moves to the
  // next record, or to the last one. In insert state: Cancel.
  // BeforeDelete, AfterDelete. REQUIRES: a record (EDatabaseError on an
  // empty view).
  void Delete();
  // Sends deUpdateRecord (the editors write their text into the fields).
  void UpdateRecord();
  // In edit or insert state: UpdateRecord, then Post when modified, else
  // Cancel. Every move calls it first.
  void CheckBrowseMode();
  // A field was written since Edit/Insert (OnNewRecord's writes excluded).
  bool Modified() const { return modified_; }
  // Open, not read-only (neither the table nor the work area).
  bool CanModify() const;
  // Recomputes the calculated fields of the current record (OnCalcFields)
  // and tells the links (RecordChanged(nullptr)): for forms that compute a
  // field from values typed so far.
  void RecalcFields();

  // ---- fields
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) const;
  // Looked up without case. FieldByName raises EDatabaseError "Feld '...'
  // nicht gefunden"; FindField returns nullptr.
  TField& FieldByName(std::string_view name) const;
  TField* FindField(std::string_view name) const;
  // The columns of the file (empty while closed).
  std::vector<TFieldDef> FieldDefs() const;
  // Adds a persistent field (REQUIRES: closed; a name not in use). The
  // table owns it. Examples:
  //   table.AddField<TFloatField>("MATEK");
  //   table.AddField<TStringField>("DOKUMENT", 15, TFieldKind::fkCalculated);
  template <class T, class... A>
  T& AddField(std::string name, A&&... args) {
    auto f = std::make_unique<T>(this, std::move(name), std::forward<A>(args)...);
    T& ref = *f;
    AdoptField(std::move(f));
    return ref;
  }
  // Removes and destroys a persistent field (REQUIRES: closed).
  void RemoveField(TField& field);

  // ---- data-aware controls
  // Counted: while the count is above 0 the data links and data sources get
  // no notifications (the data set's own events still fire; the editors are
  // not asked for their values before a Post either). The last
  // EnableControls sends the state change when there was one, then one
  // layout change, which re-reads the rows shown.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // ---- events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  // A new record was started: set defaults here.
  TDataSetNotifyEvent OnNewRecord;
  // Set the calculated fields of the record being read (state
  // dsCalcFields; field reads give that record). Called when a record's
  // calculated values are first needed and after each write in edit state.
  TDataSetNotifyEvent OnCalcFields;

  // ---- the engine
  // The work area (never null). Calls that move it must be followed by
  // Resync(); edits must go through the data set.
  xb::WorkArea& Cursor() { return *area_; }
  const std::shared_ptr<xb::Environment>& Environment() const { return env_; }
  // The environment the work area follows (TApollo sets its TApolloEnv's).
  void SetEnvironment(std::shared_ptr<xb::Environment> env);
  // After the accessor moved the cursor (seek, go to, query, order): the
  // phantom rule above, the rows shown re-read, BOF/EOF from the engine, a
  // data change and AfterScroll.
  void CursorMoved();

  // Sends EVENT to the data sources (unless controls are disabled).
  void DataEvent(TDataEvent event, const void* info = nullptr, int distance = 0);

  // ---- buffer window (for TDataLink)
  // Rows held in the window and the current one's index; they are read when
  // first asked for.
  int WindowCount();
  int WindowActive();
  // Makes row ROW the one fields read (-1: the current record).
  void SetReadRow(int row);
  int ReadRow() const { return readRow_; }

 private:
  friend class TField;
  friend class TDataSource;
  friend class TDataLink;

  struct Row {
    std::uint32_t recno = 0;  // 0 = the new record of an insert
    std::vector<std::string> raw;
    std::vector<std::string> memo;
    std::vector<bool> memoRead;
    std::vector<xb::Value> calc;
    bool calcValid = false;
  };

  void AdoptField(std::unique_ptr<TField> field);
  void RequireActive() const;
  void SetState(TDataSetState s);
  void BindFields();
  void UnbindFields();
  void FieldListChanged();
  void MoveFieldTo(TField* field, int index);
  void FieldDestroyed(TField* field);
  void DataSourceAdded(TDataSource* s);
  void DataSourceRemoved(TDataSource* s);
  void BufferCountChanged();
  int MaxBufferCount() const;
  void NotifyLinks(TDataEvent event, const void* info, int distance);

  // rows and values
  bool OnPhantom();
  void SettlePhantom();
  void RecordMoved(int desiredRow);
  void InvalidateWindow(int desiredRow);
  void EnsureWindow();
  void FillWindow(int desiredRow);
  bool ShiftWindow(int target);
  Row Snapshot();
  void ClearCurrentValues();
  std::string ReadRaw(int engineIndex) const;
  std::string ReadMemo(int engineIndex) const;
  bool MemoEmpty(int engineIndex) const;
  const xb::Value& ReadCalc(const TField& f) const;
  void EnsureCalc(Row* row) const;
  void WriteCalc(const TField& f, const xb::Value& v);
  void WriteField(TField& f, const xb::Value& v);
  int ScrollDistance(const std::vector<std::uint32_t>& before, int direction) const;

  std::string databaseName_;
  std::string tableName_;
  int tableType_ = 6;
  bool exclusive_ = false;
  bool readOnly_ = false;
  xb::FileSystem* fs_ = nullptr;

  std::shared_ptr<xb::Environment> env_;
  std::unique_ptr<xb::WorkArea> area_;
  TDataSetState state_ = TDataSetState::dsInactive;
  bool bof_ = false;
  bool eof_ = false;
  bool modified_ = false;
  std::uint32_t recnoBeforeInsert_ = 0;
  int activeBeforeInsert_ = 0;

  std::vector<std::unique_ptr<TField>> fields_;  // the field list, in Index order
  int calcCount_ = 0;

  std::vector<TDataSource*> sources_;
  int disableCount_ = 0;
  bool stateChangedWhileDisabled_ = false;

  // buffer window
  std::vector<Row> window_;
  int active_ = 0;
  int desiredRow_ = 0;
  bool windowValid_ = false;
  int windowMax_ = 1;  // the largest BufferCount of the links
  int readRow_ = -1;
  // calculated values of the current record
  mutable std::vector<xb::Value> currentCalc_;
  mutable bool currentCalcValid_ = false;
  mutable bool inCalc_ = false;
  std::vector<xb::Value>* calcTarget_ = nullptr;  // where OnCalcFields writes
};

// The class library's name of the data-set base class.
using TDataSet = TTable;

const char* StateName(TDataSetState state);

}  // namespace db

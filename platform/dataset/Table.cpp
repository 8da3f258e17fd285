/*
 * Turns one xb::WorkArea cursor into a data set with states, field objects, events and linked
 * controls. Fields read through ReadRaw, ReadMemo and ReadCalc, which answer from the cursor's
 * record or, when a link has picked another row, from a cached window of rows around it. A move or
 * change runs its engine call, drops or shifts the cached rows, and then tells the links through
 * DataEvent. The cursor cannot leave a record being edited, so First, Last, MoveBy and Refresh
 * first end a pending edit through CheckBrowseMode. Open binds the field list to the file's
 * columns, and Close undoes that binding.
 */
#include "platform/dataset/Table.h"

#include <algorithm>
#include <cmath>

#include "platform/charset/Charset.h"
#include "platform/dataset/DataSource.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/Format.h"

namespace db {
namespace {

const char* const kNotEditing = "Die Datenmenge ist nicht im Bearbeitungs- oder Einfügemodus.";
const char* const kClosed = "Die Operation ist bei geschlossener Datenmenge nicht möglich.";
const char* const kOpen = "Die Operation ist bei geöffneter Datenmenge nicht möglich.";

// dsCalcFields does not count as an edit state, so WriteField refuses stored columns inside
// OnCalcFields, while WriteCalc tests for that state separately.
bool IsEditState(TDataSetState s) { return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert; }

TFieldType TypeOfColumn(const xb::FieldDef& d) {
  // Memo columns are settled before the switch, so their type letters do not fall into its default
  // branch and come out as strings.
  if (xb::IsMemoField(d)) return d.type == 'M' ? TFieldType::ftMemo : TFieldType::ftBlob;
  switch (d.type) {
    case 'C': return TFieldType::ftString;
    case 'N':
      // Nine digits fit a 32-bit integer (999999999 is below 2147483647), ten may not: N(9,0)
      // becomes ftInteger, N(10,0) and N(5,2) become ftFloat.
      return (d.dec > 0 || d.len > 9) ? TFieldType::ftFloat : TFieldType::ftInteger;
    case 'F': return TFieldType::ftFloat;
    case 'D': return TFieldType::ftDate;
    case 'L': return TFieldType::ftBoolean;
    default: return TFieldType::ftString;
  }
}

// Whether a persistent field of class type FIELD can show a column of type
// COLUMN: numbers take any number column, memo classes any memo column.
bool Compatible(const TField& field, TFieldType column) {
  const TFieldType t = field.DataType();
  const bool fieldNumeric = t == TFieldType::ftInteger || t == TFieldType::ftFloat;
  const bool columnNumeric = column == TFieldType::ftInteger || column == TFieldType::ftFloat;
  if (fieldNumeric || columnNumeric) return fieldNumeric && columnNumeric;
  const bool fieldBlob = t == TFieldType::ftMemo || t == TFieldType::ftBlob;
  const bool columnBlob = column == TFieldType::ftMemo || column == TFieldType::ftBlob;
  if (fieldBlob || columnBlob) return fieldBlob && columnBlob;
  // Numbers and memos have been decided above; the types left, such as string, date and boolean,
  // must match exactly.
  return t == column;
}

// Restores a value on scope exit (state during OnCalcFields and the like).
template <class T>
class Restore {
 public:
  // old_ copies the value before the body overwrites it, and the destructor puts it back even when
  // the guarded handler throws.
  Restore(T& ref, T value) : ref_(ref), old_(ref) { ref_ = value; }
  ~Restore() { ref_ = old_; }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  T& ref_;
  T old_;
};

// The class library's range error for a number wider than its column
// (N(10,2): -999999,99 to 9999999,99).
[[noreturn]] void NumberDoesNotFit(const TField& f, const xb::FieldDef& d, double value) {
  const int decimals = d.dec;
  // The decimal point takes one place of the width: N(5,1) leaves 5 - 1 - 1 = 3 digits before it.
  const int digits = std::max(0, decimals > 0 ? d.len - decimals - 1 : d.len);
  const double unit = std::pow(10.0, -decimals);
  const double max = std::pow(10.0, digits) - unit;
  // The minus sign costs one more digit than the upper bound has. For N(5,1), unit is 0.1, max is
  // 1000 - 0.1 = 999.9 and min is -(100 - 0.1) = -99.9.
  const double min = digits > 0 ? -(std::pow(10.0, digits - 1) - unit) : 0.0;
  throw EDatabaseError(rtl::Format("%g ist kein gültiger Wert für das Feld '%s'. Der zulässige Bereich ist  %g bis %g",
                                   value, f.DisplayName(), min, max),
                       kErrFieldRange);
}

}  // namespace

const char* StateName(TDataSetState state) {
  switch (state) {
    case TDataSetState::dsInactive: return "dsInactive";
    case TDataSetState::dsBrowse: return "dsBrowse";
    case TDataSetState::dsEdit: return "dsEdit";
    case TDataSetState::dsInsert: return "dsInsert";
    case TDataSetState::dsCalcFields: return "dsCalcFields";
  }
  return "?";
}

// area_ is constructed from env_, so env_ has to be declared before area_ in the class; members
// are initialised in declaration order.
TTable::TTable() : env_(std::make_shared<xb::Environment>()), area_(std::make_unique<xb::WorkArea>(env_)) {}

TTable::~TTable() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the work area closes its files anyway.
  }
  // The loop runs over a copy, so a source that takes itself off sources_ when told does not upset
  // the iteration.
  const std::vector<TDataSource*> sources = sources_;
  for (TDataSource* s : sources) s->DataSetDestroyed();
  // Emptied before the fields go: FieldDestroyed walks sources_ and must not reach sources that
  // have already been told the table is gone.
  sources_.clear();
  fields_.clear();
}

// ---- file ----------------------------------------------------------------

void TTable::SetDatabaseName(std::string dir) {
  // Open reads the directory, the name and the sharing settings once. Changing them under an open
  // table would leave them out of step with the file in use, so the setters refuse.
  if (Active()) throw EDatabaseError(kOpen);
  databaseName_ = std::move(dir);
}

void TTable::SetTableName(std::string name) {
  if (Active()) throw EDatabaseError(kOpen);
  tableName_ = std::move(name);
}

void TTable::SetTableType(int type) {
  if (Active()) throw EDatabaseError(kOpen);
  tableType_ = type;
}

void TTable::SetExclusive(bool on) {
  if (Active()) throw EDatabaseError(kOpen);
  exclusive_ = on;
}

void TTable::SetReadOnly(bool on) {
  if (Active()) throw EDatabaseError(kOpen);
  readOnly_ = on;
}

std::string TTable::FilePath() const {
  if (databaseName_.empty()) return dos::ToLinux(tableName_);
  std::string p = databaseName_;
  // A separator is added only where the directory does not end in one: "C:\DATEN" and "KUNDEN"
  // join to "C:\DATEN\KUNDEN" before the conversion. Without a directory the table name is
  // converted alone.
  if (p.back() != '\\' && p.back() != '/') p += '\\';
  return dos::ToLinux(p + tableName_);
}

void TTable::SetEnvironment(std::shared_ptr<xb::Environment> env) {
  // A null pointer leaves the present environment in place. Otherwise env_ and the work area are
  // switched together, so both refer to the same one.
  if (!env || env == env_) return;
  env_ = std::move(env);
  area_->SetEnvironment(env_);
}

// ---- open and close ------------------------------------------------------

void TTable::Open() {
  // Opening an open table does nothing; not even BeforeOpen runs.
  if (Active()) return;
  if (tableName_.empty()) throw EDatabaseError("Der Tabellenname fehlt.");
  if (BeforeOpen) BeforeOpen(*this);
  // Links are told before the file is opened and the fields are bound. Both lists are copied,
  // because a link may change them when it is called.
  for (TDataSource* s : std::vector<TDataSource*>(sources_))
    for (TDataLink* l : std::vector<TDataLink*>(s->links_)) l->DataSetOpening();
  xb::OpenOptions options;
  options.exclusive = exclusive_;
  options.readOnly = readOnly_;
  options.fs = fs_;
  EngineCall([&] { area_->Open(FilePath(), options); });
  // The file is open from here on. If binding or positioning fails, both handlers close it and
  // drop the fields made so far, so a failed Open leaves the table closed and the persistent
  // fields ready for another try.
  try {
    BindFields();
    area_->GoTop();
  } catch (const xb::EngineError& e) {
    area_->Close();
    UnbindFields();
    ThrowEngineError(e);
  } catch (...) {
    area_->Close();
    UnbindFields();
    throw;
  }
  bof_ = true;
  // The cursor stands at the top, so bof_ is set in any case; eof_ joins it only when the view is
  // empty.
  eof_ = area_->Eof();
  modified_ = false;
  // The caches are cleared before the state event goes out, so a link that asks for rows in answer
  // to it gets them read from this file.
  RecordMoved(0);
  SetState(TDataSetState::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterOpen) AfterOpen(*this);
  if (!eof_ && AfterScroll) AfterScroll(*this);
}

void TTable::Close() {
  if (!Active()) return;
  if (BeforeClose) BeforeClose(*this);
  // A pending edit is dropped, not posted, and BeforeCancel and AfterCancel do not run. To keep
  // the changes, a caller has to post before closing.
  area_->Cancel();
  area_->Close();
  window_.clear();
  windowValid_ = false;
  readRow_ = -1;
  currentCalcValid_ = false;
  bof_ = eof_ = false;
  modified_ = false;
  // The state event goes out while the field objects still exist; UnbindFields then destroys those
  // that Open made.
  SetState(TDataSetState::dsInactive);
  UnbindFields();
  if (AfterClose) AfterClose(*this);
}

void TTable::BindFields() {
  const int n = area_->FieldCount();
  // Marks the columns claimed by fields already in the list, so that the second loop makes fields
  // for the remaining ones alone.
  std::vector<bool> used(static_cast<size_t>(n), false);
  for (auto& f : fields_) {
    // Calculated fields keep -1, since no column stands behind them; the others get their column
    // number once it is found and its type accepted.
    f->engineIndex_ = -1;
    if (f->Calculated()) continue;
    const int i = area_->FieldIndex(charset::Utf8ToAnsi(f->FieldName()));
    // A persistent field without its column makes the whole Open fail; it is not skipped.
    if (i < 0) FieldNotFound(f->FieldName());
    const xb::FieldDef& d = area_->Field(i);
    const TFieldType column = TypeOfColumn(d);
    if (!Compatible(*f, column))
      throw EDatabaseError("Feld '" + f->FieldName() + "' hat den falschen Typ: erwartet " +
                           FieldTypeName(f->DataType()) + ", tatsächlich " + FieldTypeName(column) + ".");
    f->engineIndex_ = i;
    // The column's length replaces whatever size the persistent field was given, so the size
    // always follows the file.
    if (f->DataType() == TFieldType::ftString) f->size_ = d.len;
    // Width and decimals exist in numeric field classes alone, hence the cast; other fields pass
    // by.
    if (auto* num = dynamic_cast<TNumericField*>(f.get())) {
      num->decimals_ = d.dec;
      num->width_ = d.len;
    }
    used[static_cast<size_t>(i)] = true;
  }
  for (int i = 0; i < n; ++i) {
    if (used[static_cast<size_t>(i)]) continue;
    const xb::FieldDef& d = area_->Field(i);
    // File names of columns are ANSI and field names UTF-8. The lookup above converts the opposite
    // way, so both directions have to stay in step.
    std::string name = charset::AnsiToUtf8(d.name);
    std::unique_ptr<TField> f;
    switch (TypeOfColumn(d)) {
      case TFieldType::ftString: f = std::make_unique<TStringField>(this, name, d.len); break;
      case TFieldType::ftInteger: f = std::make_unique<TIntegerField>(this, name); break;
      case TFieldType::ftFloat: f = std::make_unique<TFloatField>(this, name); break;
      case TFieldType::ftDate: f = std::make_unique<TDateField>(this, name); break;
      case TFieldType::ftBoolean: f = std::make_unique<TBooleanField>(this, name); break;
      case TFieldType::ftMemo: f = std::make_unique<TMemoField>(this, name); break;
      default: f = std::make_unique<TBlobField>(this, name); break;
    }
    f->engineIndex_ = i;
    if (auto* num = dynamic_cast<TNumericField*>(f.get())) {
      num->decimals_ = d.dec;
      num->width_ = d.len;
    }
    // New fields go behind the persistent ones, in column order.
    fields_.push_back(std::move(f));
  }
  // Slots index the vectors of calculated values, which hold calcCount_ entries. With fields A, B
  // (calculated), C, D (calculated), B gets slot 0 and D slot 1.
  calcCount_ = 0;
  for (auto& f : fields_)
    if (f->Calculated()) f->calcSlot_ = calcCount_++;
}

void TTable::UnbindFields() {
  std::vector<std::unique_ptr<TField>> keep;
  std::vector<std::unique_ptr<TField>> drop;
  for (auto& f : fields_) {
    // Persistent fields survive a close in their order and lose just their column number, which
    // the next BindFields looks up again.
    if (f->persistent_) {
      f->engineIndex_ = -1;
      keep.push_back(std::move(f));
    } else {
      drop.push_back(std::move(f));
    }
  }
  // fields_ is complete again before the dropped fields are destroyed, so code run by their
  // destructors finds no half-moved list.
  fields_ = std::move(keep);
  drop.clear();  // each destructor detaches the field links that show it
}

void TTable::AdoptField(std::unique_ptr<TField> field) {
  if (Active()) throw EDatabaseError(kOpen);
  // The parameter owns the field, so the exception for a duplicate name, like the one for an open
  // table, also destroys the field handed in.
  if (FindField(field->FieldName()))
    throw EDatabaseError("Ein Feld namens '" + field->FieldName() + "' ist bereits vorhanden.");
  // This flag makes UnbindFields keep the field when the table closes.
  field->persistent_ = true;
  fields_.push_back(std::move(field));
  calcCount_ = 0;
  for (auto& f : fields_)
    if (f->Calculated()) f->calcSlot_ = calcCount_++;
}

void TTable::RemoveField(TField& field) {
  if (Active()) throw EDatabaseError(kOpen);
  auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& p) { return p.get() == &field; });
  if (it == fields_.end()) return;
  // The field leaves the list and the slots are renumbered before it is destroyed at the end, so
  // its destructor runs against a list that no longer holds it.
  std::unique_ptr<TField> gone = std::move(*it);
  fields_.erase(it);
  calcCount_ = 0;
  for (auto& f : fields_)
    if (f->Calculated()) f->calcSlot_ = calcCount_++;
  gone.reset();
}

void TTable::FieldDestroyed(TField* field) {
  // Sets the field of the links that show it to null, so that none keeps a pointer to a destroyed
  // object. Links of other kinds fail the cast and are passed over.
  for (TDataSource* s : sources_)
    for (TDataLink* l : s->links_)
      if (auto* fl = dynamic_cast<TFieldDataLink*>(l); fl && fl->field_ == field) fl->SetField(nullptr);
}

TField& TTable::Fields(int index) const {
  if (index < 0 || index >= FieldCount())
    throw EDatabaseError("Feldindex " + std::to_string(index) + " liegt außerhalb des gültigen Bereichs.");
  return *fields_[static_cast<size_t>(index)];
}

TField* TTable::FindField(std::string_view name) const {
  // Same match as SameTextUtf8, but the name is upper-cased once per call and
  // each field's once at its creation. Field names are short ASCII nearly
  // always: those are folded into a buffer on the stack.
  char buf[64];
  // upper is a view into buf or into heap, so both have to live until the search below is done.
  std::string heap;
  std::string_view upper;
  // Names longer than the 64 bytes of buf take the Utf8Upper path even when they are pure ASCII.
  bool ascii = name.size() <= sizeof buf;
  for (size_t i = 0; ascii && i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c & 0x80) ascii = false;
    // Lower-case letters lie 32 above their capitals: 'a' is 97, 'A' is 65. In "Größe" the first
    // byte of the ö ends the loop, and the text in buf is abandoned for Utf8Upper.
    buf[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  if (ascii) {
    upper = std::string_view(buf, name.size());
  } else {
    heap = charset::Utf8Upper(name);
    upper = heap;
  }
  // Linear on purpose: the first of equal names wins, as before, and a few
  // dozen length checks cost less than hashing.
  for (auto& f : fields_)
    if (f->upperName_.size() == upper.size() && std::string_view(f->upperName_) == upper) return f.get();
  return nullptr;
}

TField& TTable::FieldByName(std::string_view name) const {
  // Unlike FindField, which returns null, an unknown name ends in an error here, so callers can
  // use the reference unchecked.
  if (TField* f = FindField(name)) return *f;
  FieldNotFound(std::string(name));
}

std::vector<TFieldDef> TTable::FieldDefs() const {
  std::vector<TFieldDef> out;
  // Describes the columns of the file, not the field list. A closed table gives an empty list
  // instead of an error.
  if (!Active()) return out;
  for (int i = 0; i < area_->FieldCount(); ++i) {
    const xb::FieldDef& d = area_->Field(i);
    out.push_back({charset::AnsiToUtf8(d.name), TypeOfColumn(d), d.type, d.len, d.dec});
  }
  return out;
}

void TTable::MoveFieldTo(TField* field, int index) {
  auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& p) { return p.get() == field; });
  if (it == fields_.end()) return;
  const int from = static_cast<int>(it - fields_.begin());
  index = std::clamp(index, 0, FieldCount() - 1);
  if (from == index) return;
  // Taken out of its place first, so that erase removes an empty pointer and not the field. INDEX
  // counts in the finished list: moving A to 2 in A B C D leaves B C D, then gives B C A D.
  // calcSlot_ needs no renumbering, because slots have to be unique, not in list order.
  std::unique_ptr<TField> f = std::move(*it);
  fields_.erase(it);
  fields_.insert(fields_.begin() + index, std::move(f));
  FieldListChanged();
}

void TTable::FieldListChanged() {
  if (Active()) DataEvent(TDataEvent::deLayoutChange);
}

// ---- state and notifications ---------------------------------------------

void TTable::RequireActive() const {
  if (!Active()) throw EDatabaseError(kClosed);
}

void TTable::SetState(TDataSetState s) {
  // Setting the state it already has sends no event.
  if (state_ == s) return;
  state_ = s;
  DataEvent(TDataEvent::deUpdateState);
}

void TTable::DataEvent(TDataEvent event, const void* info, int distance) {
  if (disableCount_ > 0) {
    // Events are dropped while controls are disabled; a state change alone is remembered.
    // EnableControls makes up for the others with a single deLayoutChange.
    if (event == TDataEvent::deUpdateState) stateChangedWhileDisabled_ = true;
    return;
  }
  NotifyLinks(event, info, distance);
}

void TTable::NotifyLinks(TDataEvent event, const void* info, int distance) {
  // A link's handler may remove sources while the loop runs. The copy keeps the iteration valid,
  // and the search in sources_ skips a source that has gone in the meantime.
  const std::vector<TDataSource*> sources = sources_;
  for (TDataSource* s : sources)
    if (std::find(sources_.begin(), sources_.end(), s) != sources_.end()) s->DataEvent(event, info, distance);
}

void TTable::DisableControls() { ++disableCount_; }

void TTable::EnableControls() {
  // A surplus call is ignored, so the count cannot go below zero. With nested pairs, only the call
  // that brings it back to 0 goes on to notify.
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  if (stateChangedWhileDisabled_) {
    // Cleared before the links are told, so a handler that disables controls again starts with a
    // fresh flag.
    stateChangedWhileDisabled_ = false;
    NotifyLinks(TDataEvent::deUpdateState, nullptr, 0);
  }
  if (Active()) {
    // The moves made meanwhile were not followed by the rows; a record being
    // edited keeps its rows (the cursor cannot move to read others).
    if (state_ == TDataSetState::dsBrowse) InvalidateWindow(active_);
    NotifyLinks(TDataEvent::deLayoutChange, nullptr, 0);
  }
}

void TTable::DataSourceAdded(TDataSource* s) {
  if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) sources_.push_back(s);
  // The new source may bring a link that shows more rows than the present window holds.
  BufferCountChanged();
}

void TTable::DataSourceRemoved(TDataSource* s) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
  BufferCountChanged();
}

int TTable::MaxBufferCount() const {
  // At least one row, even with no links. With links of 3 and 12 rows the window holds 12, enough
  // for the larger.
  int n = 1;
  for (TDataSource* s : sources_)
    for (TDataLink* l : s->links_) n = std::max(n, l->bufferCount_);
  return n;
}

void TTable::BufferCountChanged() {
  const int n = MaxBufferCount();
  if (n == windowMax_) return;
  windowMax_ = n;
  // A window shown during an edit is left alone, because refilling it would need the cursor to
  // move.
  if (windowValid_ && state_ == TDataSetState::dsBrowse) InvalidateWindow(active_);
}

bool TTable::CanModify() const { return Active() && !readOnly_ && !area_->ReadOnly(); }

// ---- rows and the buffer window ------------------------------------------

// The rows shown are re-read lazily: a move only forgets them, and the next
// link that asks for its rows (RecordCount, ActiveRecord, SetActiveRecord)
// reads them through the cursor. So a loop of Next calls with no grid
// watching reads one record per step.
void TTable::InvalidateWindow(int desiredRow) {
  windowValid_ = false;
  window_.clear();
  // Only the lower bound is applied here. FillWindow clamps the upper one, since the buffer count
  // may change before the refill.
  desiredRow_ = std::max(0, desiredRow);
}

void TTable::ClearCurrentValues() {
  // Both belong to the record left behind: its calculated values, and the row a link had selected
  // for reading.
  currentCalcValid_ = false;
  readRow_ = -1;
}

void TTable::RecordMoved(int desiredRow) {
  ClearCurrentValues();
  InvalidateWindow(desiredRow);
}

TTable::Row TTable::Snapshot() {
  Row r;
  const int n = area_->FieldCount();
  // Record number 0 stands for a row that has no stored record.
  r.recno = area_->Eof() ? 0 : area_->RecNo();
  r.raw.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) r.raw.push_back(area_->GetRaw(i));
  r.memo.assign(static_cast<size_t>(n), std::string());
  // Column contents are copied at once but memos are left unread; ReadMemo fetches them when
  // asked, so filling a window costs no memo reads.
  r.memoRead.assign(static_cast<size_t>(n), false);
  return r;
}

void TTable::EnsureWindow() {
  if (windowValid_ || !Active()) return;
  if (state_ != TDataSetState::dsBrowse) {
    // The cursor cannot move while a record is edited: show that one.
    window_.clear();
    window_.push_back(EngineCall([&] { return Snapshot(); }));
    if (state_ == TDataSetState::dsInsert) window_.back().recno = 0;
    active_ = 0;
    windowValid_ = true;
    return;
  }
  // The row wanted was noted by InvalidateWindow at the time of the move; the reading happens now.
  EngineCall([&] { FillWindow(desiredRow_); });
}

// Reads up to BufferCount records around the current one, the current one at
// DESIREDROW when the view allows (fewer rows before it near the top, more
// before it near the end), and puts the cursor back on the current record.
void TTable::FillWindow(int desiredRow) {
  window_.clear();
  active_ = 0;
  // Set before the early return, so that an empty view counts as a valid window without rows and
  // is not read again on each request. The handler below takes it back when reading fails.
  windowValid_ = true;
  readRow_ = -1;
  if (area_->Eof()) return;  // empty view
  const int n = MaxBufferCount();
  const std::uint32_t cur = area_->RecNo();
  Row current = Snapshot();
  if (n == 1) {
    window_.push_back(std::move(current));
    return;
  }
  desiredRow = std::clamp(desiredRow, 0, n - 1);
  std::vector<Row> before;
  std::vector<Row> after;
  try {
    for (int k = 0; k < desiredRow; ++k) {
      area_->Skip(-1);
      // Skipping back from the first record sets Bof without a further record, so the row must not
      // be added a second time.
      if (area_->Bof() || area_->Eof()) break;
      before.push_back(Snapshot());
    }
    const bool hitTop = static_cast<int>(before.size()) < desiredRow;
    area_->GoTo(cur);
    // Rows not found above are asked for below. With n = 5 and desiredRow = 2, two rows above
    // leave 5 - 1 - 2 = 2 to read below; just one above leaves 3.
    const int need = n - 1 - static_cast<int>(before.size());
    for (int k = 0; k < need; ++k) {
      area_->Skip(1);
      if (area_->Eof()) break;
      after.push_back(Snapshot());
    }
    // Short at the end but not at the top: the gap is filled with more rows from above. After a
    // short run above, the view has no more rows there and the window stays smaller.
    if (!hitTop && static_cast<int>(after.size()) < need) {
      // before runs from the nearest row to the farthest, so its last entry is the topmost row
      // read and the place to go on from.
      area_->GoTo(before.empty() ? cur : before.back().recno);
      const int extra = need - static_cast<int>(after.size());
      for (int k = 0; k < extra; ++k) {
        area_->Skip(-1);
        if (area_->Bof() || area_->Eof()) break;
        before.push_back(Snapshot());
      }
    }
    area_->GoTo(cur);
  } catch (...) {
    windowValid_ = false;
    area_->GoTo(cur);
    throw;
  }
  // Reversed to put the rows in view order; the number of rows above then is the index of the
  // current one.
  for (auto it = before.rbegin(); it != before.rend(); ++it) window_.push_back(std::move(*it));
  active_ = static_cast<int>(window_.size());
  window_.push_back(std::move(current));
  for (auto& r : after) window_.push_back(std::move(r));
}

// A short scroll past the bottom (top) of a full window: keeps the rows that
// stay and reads only the new ones, from the current record back (forward)
// to the last (first) row kept, which must follow (precede) them exactly;
// otherwise the caller re-reads the whole window. TARGET is the current
// record's index in the old window's terms.
bool TTable::ShiftWindow(int target) {
  const int count = static_cast<int>(window_.size());
  // A window that is not full would have to grow, not shift; that is left to a full refill.
  if (count < MaxBufferCount() || count < 2) return false;
  const bool down = target >= count;
  // With 10 rows, target 12 gives shift 12 - 9 = 3 downwards, and target -2 gives shift 2 upwards.
  const int shift = down ? target - (count - 1) : -target;
  // A target inside the window gives no positive shift, and one as long as the window keeps no
  // row; both are refused.
  if (shift <= 0 || shift >= count) return false;
  const std::uint32_t cur = area_->RecNo();
  std::vector<Row> fresh;
  // The current record is the first new row, so a shift of 3 reads two more and uses the third
  // step to check the join.
  fresh.push_back(Snapshot());
  bool joined = false;
  try {
    for (int k = 0; k < shift; ++k) {
      area_->Skip(down ? -1 : 1);
      if (area_->Bof() || area_->Eof()) break;
      const std::uint32_t r = area_->RecNo();
      if (k == shift - 1) {
        // A record added, removed or re-sorted in between makes the numbers differ; joining the
        // rows then would show a gap or a duplicate.
        joined = r == window_[static_cast<size_t>(down ? count - 1 : 0)].recno;
        break;
      }
      fresh.push_back(Snapshot());
    }
    area_->GoTo(cur);
  } catch (...) {
    area_->GoTo(cur);
    throw;
  }
  // window_ has not been touched so far and the cursor is back, so the caller can refill from
  // here.
  if (!joined) return false;
  std::vector<Row> rows;
  rows.reserve(static_cast<size_t>(count));
  if (down) {
    for (int i = shift; i < count; ++i) rows.push_back(std::move(window_[static_cast<size_t>(i)]));
    // Going down, the new rows were read backwards from the current one, so they are appended in
    // reverse.
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) rows.push_back(std::move(*it));
    active_ = count - 1;
  } else {
    for (auto& r : fresh) rows.push_back(std::move(r));
    for (int i = 0; i < count - shift; ++i) rows.push_back(std::move(window_[static_cast<size_t>(i)]));
    active_ = 0;
  }
  window_ = std::move(rows);
  readRow_ = -1;
  return true;
}

int TTable::WindowCount() {
  EnsureWindow();
  return static_cast<int>(window_.size());
}

int TTable::WindowActive() {
  EnsureWindow();
  return active_;
}

void TTable::SetReadRow(int row) {
  EnsureWindow();
  // -1 means reading through the cursor. The active row maps to it too, since the cursor holds
  // values written during an edit that the row's snapshot does not have.
  if (row < 0 || row >= static_cast<int>(window_.size()) || row == active_)
    readRow_ = -1;
  else
    readRow_ = row;
}

// How far the rows shown moved, from the record numbers shown before: the
// index a row had minus the index it has now. With no row in common the
// whole window was replaced, towards DIRECTION.
int TTable::ScrollDistance(const std::vector<std::uint32_t>& before, int direction) const {
  // Rows 4, 5, 6 shown before and 5, 6, 7 now: 4 is gone, 5 was at index 1 and is at 0, so the
  // distance is 1. Upward scrolls come out negative.
  for (size_t i = 0; i < before.size(); ++i) {
    for (size_t j = 0; j < window_.size(); ++j)
      if (window_[j].recno == before[i]) return static_cast<int>(i) - static_cast<int>(j);
  }
  const int all = static_cast<int>(std::max(before.size(), window_.size()));
  return direction < 0 ? -all : all;
}

bool TTable::OnPhantom() { return area_->Eof(); }

// The phantom record after the last is never current in a view that has
// records: the data set stands on the last one with Eof set.
void TTable::SettlePhantom() {
  if (!area_->Eof()) {
    bof_ = area_->Bof();
    eof_ = false;
    return;
  }
  // Stepping back from the phantom reaches the last record. If Eof still holds there is no record
  // at all, and both ends are reported.
  area_->Skip(-1);
  if (area_->Eof()) {
    bof_ = eof_ = true;
  } else {
    bof_ = false;
    eof_ = true;
  }
}

std::string TTable::ReadRaw(int engineIndex) const {
  // Rows other than the active one come from their snapshot. A readRow_ that no longer fits the
  // window falls back to the cursor.
  if (readRow_ >= 0 && readRow_ < static_cast<int>(window_.size()) && readRow_ != active_)
    return window_[static_cast<size_t>(readRow_)].raw[static_cast<size_t>(engineIndex)];
  return EngineCall([&] { return area_->GetRaw(engineIndex); });
}

std::string TTable::ReadMemo(int engineIndex) const {
  if (readRow_ >= 0 && readRow_ < static_cast<int>(window_.size()) && readRow_ != active_) {
    Row& r = const_cast<Row&>(window_[static_cast<size_t>(readRow_)]);
    const auto i = static_cast<size_t>(engineIndex);
    if (!r.memoRead[i]) {
      // Another row's memo: fetch it through the cursor and come back. While
      // a record is edited the cursor cannot move; the row shows no memo.
      if (state_ != TDataSetState::dsBrowse) return {};
      auto* self = const_cast<TTable*>(this);
      const std::uint32_t cur = area_->RecNo();
      EngineCall([&] {
        self->area_->GoTo(r.recno);
        r.memo[i] = self->area_->GetMemo(engineIndex);
        self->area_->GoTo(cur);
      });
      // Marked after the call has succeeded, so a failed read is tried again the next time.
      r.memoRead[i] = true;
    }
    return r.memo[i];
  }
  return EngineCall([&] { return area_->GetMemo(engineIndex); });
}

bool TTable::MemoEmpty(int engineIndex) const {
  if (readRow_ >= 0 && readRow_ < static_cast<int>(window_.size()) && readRow_ != active_) {
    const Row& r = window_[static_cast<size_t>(readRow_)];
    const auto i = static_cast<size_t>(engineIndex);
    // A memo already fetched answers for itself. Otherwise the reference in the row's raw column
    // is judged, which needs no cursor move: "0000" is empty, "  12" is not.
    if (r.memoRead[i]) return r.memo[i].empty();
    // The reference: blanks, zeros or NULs mean no memo.
    for (char c : r.raw[i])
      if (c != ' ' && c != '0' && c != '\0') return false;
    return true;
  }
  return EngineCall([&] { return area_->MemoLength(engineIndex) == 0; });
}

void TTable::EnsureCalc(Row* row) const {
  // Fields read by the OnCalcFields handler come back here; without this test the handler would
  // start itself again.
  if (inCalc_) return;
  // A null ROW means the cursor's record, whose values are kept apart from the window rows.
  bool& valid = row ? row->calcValid : currentCalcValid_;
  std::vector<xb::Value>& values = row ? row->calc : currentCalc_;
  if (valid && static_cast<int>(values.size()) == calcCount_) return;
  values.assign(static_cast<size_t>(calcCount_), xb::Value());
  valid = true;
  if (!OnCalcFields || calcCount_ == 0) return;
  auto* self = const_cast<TTable*>(this);
  Restore<bool> guard(self->inCalc_, true);
  // Changed directly and not through SetState, so the links hear nothing of this passing state.
  Restore<TDataSetState> state(self->state_, TDataSetState::dsCalcFields);
  // Tells ReadCalc and WriteCalc which values are being computed while the handler runs.
  Restore<std::vector<xb::Value>*> target(self->calcTarget_, &values);
  self->OnCalcFields(*self);
}

const xb::Value& TTable::ReadCalc(const TField& f) const {
  Row* row = nullptr;
  if (readRow_ >= 0 && readRow_ < static_cast<int>(window_.size()) && readRow_ != active_)
    row = const_cast<Row*>(&window_[static_cast<size_t>(readRow_)]);
  EnsureCalc(row);
  // Inside the handler this reads the values under construction, so one calculated field can build
  // on another set before it.
  std::vector<xb::Value>& values = inCalc_ && calcTarget_ ? *calcTarget_ : (row ? row->calc : currentCalc_);
  // Static, because the function returns a reference that has to outlive the call.
  static const xb::Value kNil;
  if (f.calcSlot_ < 0 || f.calcSlot_ >= static_cast<int>(values.size())) return kNil;
  return values[static_cast<size_t>(f.calcSlot_)];
}

void TTable::WriteCalc(const TField& f, const xb::Value& v) {
  if (state_ != TDataSetState::dsCalcFields && !IsEditState(state_)) throw EDatabaseError(kNotEditing);
  std::vector<xb::Value>* values = calcTarget_;
  if (!values) {
    // Runs the handler first and leaves the values valid, so the value written below is not
    // overwritten by a later first calculation. It lasts until WriteField or a move makes the
    // values invalid again.
    EnsureCalc(nullptr);
    values = &currentCalc_;
  }
  if (f.calcSlot_ < 0) return;
  if (values->size() < static_cast<size_t>(calcCount_)) values->resize(static_cast<size_t>(calcCount_));
  (*values)[static_cast<size_t>(f.calcSlot_)] = v;
  // Values set by the handler send no event. modified_ stays as it is, since no stored column has
  // changed.
  if (state_ != TDataSetState::dsCalcFields) DataEvent(TDataEvent::deFieldChange, &f);
}

void TTable::WriteField(TField& f, const xb::Value& v) {
  if (!IsEditState(state_)) throw EDatabaseError(kNotEditing);
  if (f.ReadOnly()) throw EDatabaseError("Das Feld '" + f.DisplayName() + "' kann nicht geändert werden.");
  const int i = f.engineIndex_;
  if (i < 0) FieldNotFound(f.FieldName());
  const xb::FieldDef& d = area_->Field(i);
  EngineCall([&] {
    if (xb::IsMemoField(d)) {
      // For memo columns Nil clears the memo, and other values are stored through their string
      // part.
      area_->SetMemo(i, v.type == xb::ValueType::Nil ? std::string_view() : std::string_view(v.str));
      return;
    }
    switch (v.type) {
      case xb::ValueType::Nil: area_->SetRaw(i, ""); break;
      case xb::ValueType::Char: area_->SetString(i, v.str); break;
      case xb::ValueType::Numeric: {
        // A number the column cannot hold would be stored as asterisks and
        // read back as 0: refuse it and keep what the field held.
        if (d.type != 'N' && d.type != 'F') {
          area_->SetNumber(i, v.num);
          break;
        }
        // The engine refuses what is no number once scaled (1e308 with two
        // decimals) and writes asterisks for what is too wide.
        const std::string before = area_->GetRaw(i);
        bool refused = false;
        try {
          area_->SetNumber(i, v.num);
        } catch (const xb::EngineError& e) {
          // Just the range error counts as a refused number; other engine errors go on to the
          // caller.
          if (e.code() != xb::kErrRange) throw;
          refused = true;
        }
        // 12345 cannot go into a column four wide. Either sign of that, the error or the
        // asterisks, leads to the old raw content being put back before the error is raised.
        if (refused || area_->GetRaw(i).find('*') != std::string::npos) {
          area_->SetRaw(i, before);
          NumberDoesNotFit(f, d, v.num);
        }
        break;
      }
      case xb::ValueType::Date: area_->SetDate(i, v.date); break;
      case xb::ValueType::Logical: area_->SetLogical(i, v.log); break;
    }
  });
  // Reached after a successful store. The calculated values are marked stale before OnChange runs,
  // so a handler that reads them gets them recomputed from the new content.
  modified_ = true;
  currentCalcValid_ = false;
  if (f.OnChange) f.OnChange(f);
  DataEvent(TDataEvent::deFieldChange, &f);
}

void TTable::RecalcFields() {
  RequireActive();
  // Only the current record is recalculated; other rows in the window keep their values.
  currentCalcValid_ = false;
  DataEvent(TDataEvent::deRecordChange);
}

// ---- navigation ----------------------------------------------------------

void TTable::CheckBrowseMode() {
  RequireActive();
  if (!IsEditState(state_)) return;
  // Links get to write their pending input first, since that may set modified_. Only then can it
  // be decided whether there is something to post; an untouched edit is cancelled.
  UpdateRecord();
  if (modified_)
    Post();
  else
    Cancel();
}

void TTable::First() {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  EngineCall([&] { area_->GoTop(); });
  bof_ = true;
  eof_ = area_->Eof();
  RecordMoved(0);
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::Last() {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  EngineCall([&] { area_->GoBottom(); });
  eof_ = true;
  // The cursor is on the last record, so eof_ is set in any case; bof_ joins it only when the view
  // is empty.
  bof_ = area_->Eof();
  // Asks for the bottom row, so that the window fills with the records above the last one.
  RecordMoved(MaxBufferCount() - 1);
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterScroll) AfterScroll(*this);
}

int TTable::MoveBy(int distance) {
  CheckBrowseMode();
  if (distance == 0) return 0;
  // Tests the flags, not the position. On the last record with eof_ still false, MoveBy(1) goes
  // on, moves 0 records and sets eof_, which is what ends a loop that steps until Eof.
  if ((distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
  if (area_->Eof()) {  // empty view
    bof_ = eof_ = true;
    return 0;
  }
  if (BeforeScroll) BeforeScroll(*this);
  bof_ = eof_ = false;
  std::vector<std::uint32_t> shown;
  // Rows are worth following only when a window of several rows has been read and the links are
  // listening; otherwise the window is just forgotten.
  const bool watched = windowValid_ && MaxBufferCount() > 1 && disableCount_ == 0;
  if (watched)
    for (const Row& r : window_) shown.push_back(r.recno);
  const int oldActive = active_;
  int moved = 0;
  EngineCall([&] {
    // Step by step, so that the count is exact and an end of the view
    // leaves the cursor on the last (first) record.
    const int dir = distance > 0 ? 1 : -1;
    for (int k = 0; k != distance; k += dir) {
      const std::uint32_t prev = area_->RecNo();
      area_->Skip(dir);
      if (dir > 0 && area_->Eof()) {
        area_->GoTo(prev);
        eof_ = true;
        break;
      }
      if (dir < 0 && area_->Bof()) {
        bof_ = true;
        break;
      }
      moved += dir;
    }
  });
  ClearCurrentValues();
  int scroll = moved;
  bool countChanged = false;
  if (watched) {
    // With 5 rows, active row 3 and one step down, target is 4 and still inside. The record number
    // is compared as well, since the view may have changed since the rows were read.
    const int target = oldActive + moved;
    if (target >= 0 && target < static_cast<int>(window_.size()) &&
        window_[static_cast<size_t>(target)].recno == area_->RecNo()) {
      active_ = target;
      // The rows stay where they are and just the active one changes, so the links are told of a
      // scroll by 0.
      scroll = 0;
    } else if (EngineCall([&] { return ShiftWindow(target); })) {
      // Counts the rows shifted: in a window of 10, target 12 gives 12 - 9 = 3, and target -2
      // gives -2.
      scroll = moved > 0 ? target - (static_cast<int>(window_.size()) - 1) : target;
    } else {
      const size_t oldCount = window_.size();
      EngineCall([&] { FillWindow(moved > 0 ? MaxBufferCount() - 1 : 0); });
      scroll = ScrollDistance(shown, moved);
      // A distance cannot describe a window that grew or shrank, so the links are then told of a
      // full change.
      countChanged = window_.size() != oldCount;
    }
  } else {
    // The next refill puts the record at the edge it moved towards; without a move it keeps its
    // row.
    InvalidateWindow(moved > 0 ? MaxBufferCount() - 1 : (moved < 0 ? 0 : active_));
  }
  if (countChanged)
    DataEvent(TDataEvent::deDataSetChange);
  else
    DataEvent(TDataEvent::deDataSetScroll, nullptr, scroll);
  if (AfterScroll) AfterScroll(*this);
  return moved;
}

std::uint32_t TTable::RecordCount() {
  RequireActive();
  return EngineCall([&] { return area_->RecCount(); });
}

void TTable::Refresh() {
  CheckBrowseMode();
  EngineCall([&] {
    area_->Refresh();
    // The current record may have left the view after the refresh, so the cursor and both flags
    // are settled again.
    SettlePhantom();
  });
  RecordMoved(active_);
  DataEvent(TDataEvent::deDataSetChange);
}

void TTable::Resync() {
  RequireActive();
  // During an edit the cursor must stay, so only the current record is announced as changed.
  if (state_ != TDataSetState::dsBrowse) {
    ClearCurrentValues();
    DataEvent(TDataEvent::deRecordChange);
    return;
  }
  EngineCall([&] { SettlePhantom(); });
  RecordMoved(active_);
  DataEvent(TDataEvent::deDataSetChange);
}

void TTable::CursorMoved() {
  RequireActive();
  EngineCall([&] { SettlePhantom(); });
  // Puts the record in the middle: with 9 rows it gets index 4, four rows above and four below.
  RecordMoved((MaxBufferCount() - 1) / 2);
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterScroll) AfterScroll(*this);
}

// ---- changes -------------------------------------------------------------

void TTable::Edit() {
  RequireActive();
  if (IsEditState(state_)) return;
  // There is no record to edit in an empty view, so a new one is started; Insert makes its own
  // check for write access.
  if (area_->Eof()) {
    Insert();
    return;
  }
  if (!CanModify()) throw EDatabaseError("Die Datenmenge kann nicht geändert werden (schreibgeschützt).");
  if (BeforeEdit) BeforeEdit(*this);
  EnsureWindow();  // the rows around stay shown while the record is edited
  EngineCall([&] { area_->Edit(); });
  // Stays false until WriteField stores something, so CheckBrowseMode can drop an edit that
  // changed nothing.
  modified_ = false;
  ClearCurrentValues();
  if (windowValid_ && active_ < static_cast<int>(window_.size())) {
    // The row was read before the engine's Edit; it is taken again to show the record as the
    // cursor now holds it.
    Row fresh = EngineCall([&] { return Snapshot(); });
    window_[static_cast<size_t>(active_)] = std::move(fresh);
  }
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange);
  if (AfterEdit) AfterEdit(*this);
}

void TTable::Insert() {
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError("Die Datenmenge kann nicht geändert werden (schreibgeschützt).");
  if (BeforeInsert) BeforeInsert(*this);
  // Where Cancel has to return to; 0 stands for a view that was empty.
  recnoBeforeInsert_ = area_->Eof() ? 0 : area_->RecNo();
  // Has to come before the engine's Append: afterwards the cursor holds the new record and cannot
  // read the neighbours.
  EnsureWindow();
  activeBeforeInsert_ = active_;
  EngineCall([&] { area_->Append(); });
  Row fresh = EngineCall([&] { return Snapshot(); });
  fresh.recno = 0;
  const int n = MaxBufferCount();
  const int at = window_.empty() ? 0 : active_;
  // The new row takes the active place and pushes the rest down. With three rows 5, 6, 7 and 6
  // active, the window becomes 5, new, 6.
  window_.insert(window_.begin() + at, std::move(fresh));
  if (static_cast<int>(window_.size()) > n) window_.pop_back();
  active_ = at;
  windowValid_ = true;
  bof_ = eof_ = false;
  ClearCurrentValues();
  // Set before OnNewRecord, because WriteField accepts the handler's default values only in an
  // edit state.
  SetState(TDataSetState::dsInsert);
  if (OnNewRecord) {
    try {
      OnNewRecord(*this);
    } catch (...) {
      // Undone step by step and not through Cancel(), so a failing handler does not set off the
      // cancel events.
      area_->Cancel();
      if (recnoBeforeInsert_) area_->GoTo(recnoBeforeInsert_);
      SetState(TDataSetState::dsBrowse);
      SettlePhantom();
      RecordMoved(activeBeforeInsert_);
      DataEvent(TDataEvent::deDataSetChange);
      throw;
    }
  }
  // Defaults written by OnNewRecord do not count as changes, so a new record left untouched is
  // dropped by CheckBrowseMode.
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterInsert) AfterInsert(*this);
}

void TTable::Append() {
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError("Die Datenmenge kann nicht geändert werden (schreibgeschützt).");
  if (BeforeInsert) BeforeInsert(*this);
  recnoBeforeInsert_ = area_->Eof() ? 0 : area_->RecNo();
  activeBeforeInsert_ = active_;
  const int n = MaxBufferCount();
  EngineCall([&] {
    // The new row shows after the last record of the view.
    area_->GoBottom();
    if (n > 1) {
      // Reads the last rows before the engine's Append, while the cursor can still move.
      FillWindow(n - 1);
    } else {
      window_.clear();
      active_ = 0;
      windowValid_ = true;
    }
    area_->Append();
  });
  Row fresh = EngineCall([&] { return Snapshot(); });
  fresh.recno = 0;
  window_.push_back(std::move(fresh));
  // A full window loses its top row: 7, 8, 9 becomes 8, 9, new.
  if (static_cast<int>(window_.size()) > n) window_.erase(window_.begin());
  active_ = static_cast<int>(window_.size()) - 1;
  windowValid_ = true;
  bof_ = eof_ = false;
  ClearCurrentValues();
  SetState(TDataSetState::dsInsert);
  if (OnNewRecord) {
    try {
      OnNewRecord(*this);
    } catch (...) {
      area_->Cancel();
      if (recnoBeforeInsert_) area_->GoTo(recnoBeforeInsert_);
      SetState(TDataSetState::dsBrowse);
      SettlePhantom();
      RecordMoved(activeBeforeInsert_);
      DataEvent(TDataEvent::deDataSetChange);
      throw;
    }
  }
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterInsert) AfterInsert(*this);
}

void TTable::UpdateRecord() {
  if (!IsEditState(state_)) throw EDatabaseError(kNotEditing);
  DataEvent(TDataEvent::deUpdateRecord);
}

void TTable::Post() {
  RequireActive();
  if (!IsEditState(state_)) throw EDatabaseError(kNotEditing);
  // Done before BeforePost, so the handler sees input that the links had not yet written.
  UpdateRecord();
  if (BeforePost) BeforePost(*this);
  // If the engine refuses the record, the lines below do not run: state and modified_ stay, and
  // the user can correct the record or cancel.
  EngineCall([&] { area_->Post(); });
  modified_ = false;
  bof_ = eof_ = false;
  RecordMoved(active_);
  SetState(TDataSetState::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterPost) AfterPost(*this);
}

void TTable::Cancel() {
  RequireActive();
  if (!IsEditState(state_)) return;
  if (BeforeCancel) BeforeCancel(*this);
  const bool wasInsert = state_ == TDataSetState::dsInsert;
  int desired = active_;
  EngineCall([&] {
    area_->Cancel();
    // A cancelled insert goes back to the record and window row it started from. Number 0 means
    // there was none, so the cursor goes to the top.
    if (wasInsert) {
      desired = activeBeforeInsert_;
      if (recnoBeforeInsert_)
        area_->GoTo(recnoBeforeInsert_);
      else
        area_->GoTop();
    } else if (!area_->Eof()) {
      area_->GoTo(area_->RecNo());  // the stored record again
    }
  });
  modified_ = false;
  if (area_->Eof()) {
    bof_ = eof_ = true;
  } else {
    bof_ = eof_ = false;
  }
  RecordMoved(desired);
  SetState(TDataSetState::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterCancel) AfterCancel(*this);
}

void TTable::Delete() {
  RequireActive();
  // A new record is not stored yet, so deleting it means giving it up; the delete events do not
  // run.
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (area_->Eof()) throw EDatabaseError("Die Datenmenge ist leer: kein Datensatz zum Löschen.");
  if (!CanModify()) throw EDatabaseError("Die Datenmenge kann nicht geändert werden (schreibgeschützt).");
  if (BeforeDelete) BeforeDelete(*this);
  if (BeforeScroll) BeforeScroll(*this);
  // A pending edit is dropped by the engine: the record goes as it is
  // stored, under the lock the edit holds (no other user can take it in
  // between).
  const std::uint32_t r = area_->RecNo();
  EngineCall([&] {
    area_->Delete();
    // Does the view still show the record (deleted records visible, an
    // order without a condition on DELETED())? Then stay; else go to the
    // record that follows it, or to the last one.
    area_->Skip(1);
    if (!area_->Eof()) {
      const std::uint32_t follower = area_->RecNo();
      area_->Skip(-1);
      // In a view of 4, 5, 6 with 5 deleted: if 5 is hidden, stepping back from 6 reaches 4, so
      // the cursor goes to 6. If 5 still shows, the step back lands on it and the cursor stays.
      if (area_->RecNo() != r || area_->Eof()) area_->GoTo(follower);
    } else {
      // Nothing follows, so this reaches the last record still in the view: the deleted one if it
      // shows, else the one before it. Eof remains when the view has become empty.
      area_->Skip(-1);
    }
  });
  modified_ = false;
  if (area_->Eof()) {
    bof_ = eof_ = true;
  } else {
    bof_ = eof_ = false;
  }
  // The record now current takes the window row of the deleted one where the view allows, so the
  // rows shown stay in place.
  RecordMoved(active_);
  SetState(TDataSetState::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange);
  if (AfterDelete) AfterDelete(*this);
  if (AfterScroll) AfterScroll(*this);
}

}  // namespace db

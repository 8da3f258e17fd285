/*
 * Carries a table's events to the controls bound to it. An event enters TDataSource::DataEvent,
 * goes to the links, where it becomes a virtual notification, and then to the source's own
 * handlers; TFieldDataLink narrows it to one field. Changes of state take a second path:
 * NotifyState lets the links recompute their cached active and editing flags, and they notify only
 * when a flag differs. Handlers may add or remove links, so both paths walk a copy of the list.
 */
#include "platform/dataset/DataSource.h"

#include <algorithm>

namespace db {
namespace {

// Compares addresses without touching the link, so it can be asked about a link that has since
// been destroyed.
bool Contains(const std::vector<TDataLink*>& v, const TDataLink* l) {
  return std::find(v.begin(), v.end(), l) != v.end();
}

}  // namespace

// ---- TDataSource -----------------------------------------------------------

TDataSource::TDataSource() = default;

TDataSource::~TDataSource() {
  if (dataSet_) dataSet_->DataSourceRemoved(this);
  dataSet_ = nullptr;
  const std::vector<TDataLink*> links = links_;
  // Emptied before the links are told, so handlers that run meanwhile find no links left on this
  // source.
  links_.clear();
  for (TDataLink* l : links) l->SourceDestroyed();
}

void TDataSource::SetDataSet(TTable* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) dataSet_->DataSourceRemoved(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->DataSourceAdded(this);
  // Comes last, when the old table has let go and the new one knows this source, so handlers see a
  // consistent link.
  NotifyState();
}

// While disabled, DataEvent drops the data events. Switching on again turns the links of an open
// table active, and their ActiveChanged makes up for what they missed.
void TDataSource::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  NotifyState();
}

TDataSetState TDataSource::State() const {
  if (!dataSet_ || !enabled_) return TDataSetState::dsInactive;
  return dataSet_->State();
}

void TDataSource::Edit() {
  // State() returns dsBrowse only with a data set present, so dataSet_ needs no check of its own.
  if (AutoEdit && State() == TDataSetState::dsBrowse) dataSet_->Edit();
}

// Unlike SetDataSet(nullptr), this does not call back into the table, which is being destroyed.
void TDataSource::DataSetDestroyed() {
  dataSet_ = nullptr;
  NotifyState();
}

void TDataSource::NotifyState() {
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* l : links)
    if (Contains(links_, l)) l->UpdateState();
  const TDataSetState s = State();
  if (s != lastState_) {
    // Stored before the handler runs, so a nested NotifyState with the same state does not raise
    // the event again.
    lastState_ = s;
    if (OnStateChange) OnStateChange(*this);
  }
}

void TDataSource::DataEvent(TDataEvent event, const void* info, int distance) {
  // Handled before the enabled check, because links must learn of state changes even through a
  // disabled source.
  if (event == TDataEvent::deUpdateState) {
    NotifyState();
    return;
  }
  if (!dataSet_ || !enabled_) return;
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* l : links)
    if (Contains(links_, l)) l->DataEvent(event, info, distance);
  switch (event) {
    case TDataEvent::deFieldChange:
      // Only for deFieldChange is INFO read as a field; the other data changes report nullptr,
      // meaning the whole record.
      if (OnDataChange) OnDataChange(*this, static_cast<TField*>(const_cast<void*>(info)));
      break;
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default: break;
  }
}

void TDataSource::AddLink(TDataLink* link) {
  if (!Contains(links_, link)) links_.push_back(link);
  // The table's window follows the largest BufferCount of its links, so a link that comes or goes
  // can change its size.
  if (dataSet_) dataSet_->BufferCountChanged();
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataSet_) dataSet_->BufferCountChanged();
}

// ---- TDataLink -------------------------------------------------------------

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
  if (source_) source_->RemoveLink(this);
  source_ = nullptr;
}

TTable* TDataLink::DataSet() const { return source_ ? source_->dataSet_ : nullptr; }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  // Needed because UpdateState compares only flags: between two open tables active_ stays true and
  // ActiveChanged would not be raised.
  const TTable* before = active_ ? DataSet() : nullptr;
  if (source_) source_->RemoveLink(this);
  source_ = source;
  if (source_) source_->AddLink(this);
  UpdateState();
  // Moved from one open data set to another: the link's field and row are
  // the new data set's (an edit would otherwise show and write the old one).
  if (before != nullptr && active_ && DataSet() != before) {
    first_ = 0;
    ActiveChanged();
  }
}

void TDataLink::SourceDestroyed() {
  // No RemoveLink here: the source is in its destructor and has already emptied its list.
  source_ = nullptr;
  UpdateState();
}

void TDataLink::SetReadOnly(bool on) {
  if (on == readOnly_) return;
  readOnly_ = on;
  UpdateState();
}

void TDataLink::UpdateState() {
  TTable* ds = DataSet();
  const bool active = source_ && source_->enabled_ && ds && ds->Active();
  if (active != active_) {
    active_ = active;
    first_ = 0;
    ActiveChanged();
  }
  // Worked out after the active flag, so closing a table during an edit raises ActiveChanged first
  // and EditingChanged second.
  const TDataSetState s = active_ && ds ? ds->State() : TDataSetState::dsInactive;
  const bool editing =
      active_ && !readOnly_ && (s == TDataSetState::dsEdit || s == TDataSetState::dsInsert);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::SetBufferCount(int count) {
  // UpdateRange relies on at least one row: with 0 the lower bound of its first clamp would exceed
  // the upper one.
  count = std::max(1, count);
  if (count == bufferCount_) return;
  bufferCount_ = count;
  if (TTable* ds = DataSet()) ds->BufferCountChanged();
}

// Keeps the link's rows a slice of the data set's window that holds the
// current record, moving them as little as possible.
void TDataLink::UpdateRange() {
  TTable* ds = DataSet();
  if (!active_ || !ds) {
    first_ = 0;
    return;
  }
  const int count = ds->WindowCount();
  const int a = ds->WindowActive();
  // Returning here also keeps COUNT - bufferCount_ positive for the second clamp below.
  if (bufferCount_ >= count) {
    first_ = 0;
    return;
  }
  // The first clamp brings the current row into view, the second keeps the slice inside the
  // window. With 5 rows, a window of 12 and current row 9, first_ 2 becomes 5 (rows 5 to 9), while
  // first_ 10 becomes 9 and then 7 (rows 7 to 11).
  first_ = std::clamp(first_, a - bufferCount_ + 1, a);
  first_ = std::clamp(first_, 0, count - bufferCount_);
}

int TDataLink::RecordCount() const {
  if (!active_) return 0;
  auto* self = const_cast<TDataLink*>(this);
  self->UpdateRange();
  return std::min(DataSet()->WindowCount() - first_, bufferCount_);
}

int TDataLink::ActiveRecord() const {
  if (!active_) return 0;
  auto* self = const_cast<TDataLink*>(this);
  self->UpdateRange();
  TTable* ds = DataSet();
  // While SetActiveRecord has a row selected, that row is returned, so a drawing loop must save
  // the value before it starts. UpdateRange goes by WindowActive, so the slice stays put during
  // the loop.
  const int row = ds->ReadRow() >= 0 ? ds->ReadRow() : ds->WindowActive();
  return row - first_;
}

void TDataLink::SetActiveRecord(int row) {
  if (!active_) return;
  UpdateRange();
  // ROW is not range-checked. With first_ 5, row 2 reads window row 7, and ActiveRecord() then
  // gives 2.
  DataSet()->SetReadRow(first_ + row);
}

bool TDataLink::Edit() {
  if (!readOnly_ && source_) source_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  // Writing the field comes back as deFieldChange, which would reload the control in the middle of
  // its own write. The flag is cleared on an exception too, or later changes would stay muted.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::DataEvent(TDataEvent event, const void* info, int distance) {
  if (event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case TDataEvent::deFieldChange:
      if (!updating_) RecordChanged(static_cast<TField*>(const_cast<void*>(info)));
      break;
    case TDataEvent::deRecordChange:
      if (!updating_) RecordChanged(nullptr);
      break;
    case TDataEvent::deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case TDataEvent::deDataSetScroll: {
      // The data set's window moved by DISTANCE rows; where do this link's
      // rows stand now?
      const int shiftedFirst = first_ - distance;
      first_ = shiftedFirst;
      UpdateRange();
      // Passes on only the part of the move the slice could not absorb. With 5 rows, a window of
      // 12, first_ 5 and DISTANCE 1, the shifted first is 4: current row 9 forces it to 5 and
      // reports 1, current row 6 leaves it at 4 and reports 0.
      DataSetScrolled(first_ - shiftedFirst);
      break;
    }
    case TDataEvent::deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case TDataEvent::deUpdateRecord: UpdateRecord(); break;
    case TDataEvent::deCheckBrowseMode: CheckBrowseMode(); break;
    case TDataEvent::deUpdateState: break;
  }
}

// ---- TFieldDataLink ----------------------------------------------------------

void TFieldDataLink::SetFieldName(std::string name) {
  if (name == fieldName_) return;
  fieldName_ = std::move(name);
  UpdateField();
}

// An inactive link or an empty name binds to nullptr, so closing the data set also drops the field
// pointer.
void TFieldDataLink::UpdateField() {
  TField* f = nullptr;
  if (Active() && !fieldName_.empty()) f = DataSet()->FindField(fieldName_);
  SetField(f);
}

void TFieldDataLink::SetField(TField* f) {
  if (f == field_) return;
  field_ = f;
  // Whether the control is writable depends on the new field, so this is settled before its value
  // is loaded.
  EditingChanged();
  RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ && field_->CanModify(); }

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  // Not the base result: a field that cannot be modified stays false even while its table is being
  // edited.
  return editingShown_;
}

void TFieldDataLink::ActiveChanged() {
  // Rebinds first, so the handler already sees the new field.
  UpdateField();
  if (OnActiveChange) OnActiveChange(*this);
}

void TFieldDataLink::EditingChanged() {
  const bool e = TDataLink::Editing() && CanModify();
  if (e == editingShown_) return;
  editingShown_ = e;
  if (OnEditingChange) OnEditingChange(*this);
}

// Fields may have been replaced or reordered, and the rows re-read: the
// control reloads even when its field stayed the same.
void TFieldDataLink::LayoutChanged() {
  TField* const before = field_;
  UpdateField();
  if (field_ == before) RecordChanged(nullptr);
}

void TFieldDataLink::RecordChanged(TField* field) {
  if (field == nullptr || field == field_) {
    if (OnDataChange) OnDataChange(*this);
    // Cleared after the handler, because loading the control may itself call Modified().
    modified_ = false;
  }
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ && OnUpdateData) OnUpdateData(*this);
  // Not reached when the handler throws, so the control's change still counts as unwritten and is
  // tried at the next update.
  modified_ = false;
}

}  // namespace db

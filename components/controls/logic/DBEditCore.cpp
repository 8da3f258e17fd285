/*
 * Ties an edit's view to a data set field through a data link whose callbacks drive the traffic:
 * DataChange loads the field, UpdateData writes it back, and an editing change sets the view's
 * read-only state. loading_ marks text that the core sets itself, so TextChanged does not take it
 * for user input and mark the record modified. The numeric and date variants override both
 * directions and keep a parsed value beside the text. The numeric one also writes a changed value
 * to the record at once while editing, along with its currency twin.
 */
#include "components/controls/logic/DBEditCore.h"

#include <cmath>

#include "components/controls/logic/DateEditCore.h"
#include "core/helpers/DateCentury.h"
#include "core/money/Money.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/win16/Input.h"

namespace ctl {

namespace {
std::string Cut10(std::string_view s) { return std::string(s.substr(0, std::min<std::size_t>(10, s.size()))); }
}  // namespace

TDBEditCore::TDBEditCore(TDBEditView& view) : view_(view) {
  // The callbacks call virtual methods, so the load and write of a derived core run once it is
  // constructed.
  link_.OnDataChange = [this](db::TFieldDataLink&) { DataChange(); };
  link_.OnEditingChange = [this](db::TFieldDataLink&) { view_.SetViewReadOnly(!link_.Editing()); };
  link_.OnUpdateData = [this](db::TFieldDataLink&) { UpdateData(); };
  view_.SetViewReadOnly(true);
}

// link_ is a member and is destroyed after this body; without its callbacks it can no longer call
// into a core whose derived part is already gone.
TDBEditCore::~TDBEditCore() {
  link_.OnDataChange = nullptr;
  link_.OnEditingChange = nullptr;
  link_.OnUpdateData = nullptr;
}

void TDBEditCore::SetDataSource(db::TDataSource* s) {
  link_.SetDataSource(s);
  view_.SetViewReadOnly(!link_.Editing());
}

void TDBEditCore::SetDataField(std::string_view name) {
  dataField_ = Cut10(name);
  link_.SetFieldName(dataField_);
}

void TDBEditCore::SetReadOnly(bool on) {
  link_.SetReadOnly(on);
  view_.SetViewReadOnly(!link_.Editing());
}

void TDBEditCore::DataChange() {
  loading_ = true;
  db::TField* f = link_.Field();
  if (f != nullptr) {
    // Set before the text, so the new text meets the limit of its own field and not that of the
    // previous one. HoldValue keeps the text but not the old limit.
    view_.SetViewMaxLength(f->DataType() == db::TFieldType::ftString ? f->Size() : 0);
    if (!HoldValue) view_.SetViewText(f->Text());
  } else {
    view_.SetViewMaxLength(0);
    view_.SetViewText({});
  }
  loading_ = false;
}

void TDBEditCore::UpdateData() {
  if (!link_.Editing() || link_.Field() == nullptr) return;
  link_.Field()->SetText(view_.ViewText());
}

TDBKey TDBEditCore::EditKey() { return link_.Edit() ? TDBKey::Pass : TDBKey::Dropped; }

// Asks the field before calling Edit, so a refused character does not put the data set into edit
// state. Backspace skips that test, and other control characters pass without edit state.
TDBKey TDBEditCore::KeyPress(std::string_view ch) {
  if (ch == "\x1b") {
    Reset();
    return TDBKey::Reset;
  }
  db::TField* f = link_.Field();
  // The unsigned cast makes UTF-8 lead bytes count as printable: "ä" starts with 0xC3, which is
  // 195 and not negative.
  const bool printable = !ch.empty() && static_cast<unsigned char>(ch[0]) >= 32;
  if (printable && f != nullptr && !f->IsValidChar(ch)) {
    win16::MessageBeep(0);
    return TDBKey::Beep;
  }
  if (printable || ch == "\b") return link_.Edit() ? TDBKey::Pass : TDBKey::Dropped;
  return TDBKey::Pass;
}

void TDBEditCore::TextChanged() {
  if (loading_) return;
  link_.Modified();
  if (OnChange) OnChange();
}

void TDBEditCore::Reset() {
  link_.Reset();
  view_.SelectAllText();
}

void TDBEditCore::Exit() { link_.UpdateRecord(); }

// ---- TNumDBEditCore

TNumDBEditCore::TNumDBEditCore(TDBEditView& view) : TDBEditCore(view) {}

void TNumDBEditCore::SetDataField(std::string_view name) {
  dataField_ = Cut10(name);
  // While the EUR field is bound the name is only stored; SetUseEuroField binds it when switching
  // back.
  if (!useEuroField_) link_.SetFieldName(dataField_);
}

void TNumDBEditCore::SetDataFieldEuro(std::string_view name) {
  dataFieldEuro_ = Cut10(name);
  if (useEuroField_) link_.SetFieldName(dataFieldEuro_.empty() ? dataField_ : dataFieldEuro_);
}

void TNumDBEditCore::SetUseEuroField(bool on) {
  if (on == useEuroField_) return;
  // The caller's settings are kept here and put back once the new field is bound.
  const bool dm = SyncDMFromEuro, eu = SyncEuroFromDM;
  SyncDMFromEuro = SyncEuroFromDM = false;  // a switch never writes a twin
  useEuroField_ = on && !dataFieldEuro_.empty();
  link_.SetFieldName(useEuroField_ ? dataFieldEuro_ : dataField_);
  SyncDMFromEuro = dm;
  SyncEuroFromDM = eu;
}

void TNumDBEditCore::SetShowAsEuro(bool on) {
  if (on == showAsEuro_) return;
  showAsEuro_ = on;
  DataChange();
}

void TNumDBEditCore::SetFocused(bool on) {
  if (num_.Focused() == on) return;
  num_.SetFocused(on);
  if (link_.Field() != nullptr && !link_.IsModified()) DataChange();
}

void TNumDBEditCore::DataChange() {
  db::TField* f = link_.Field();
  if (f == nullptr) {
    TDBEditCore::DataChange();
    return;
  }
  view_.SetViewMaxLength(f->DataType() == db::TFieldType::ftString ? f->Size() : 0);
  if (HoldValue) return;
  // Tells SetValue that the number comes from the field. Without it, loading a record during
  // editing would mark it modified and write it straight back.
  reading_ = true;
  loading_ = true;
  try {
    double v = kelvo::ParseNumber(f->Text());
    if (showAsEuro_) v = kelvo::DMToEuro(v);
    SetValue(v);
  } catch (const rtl::EConvertError&) {
    // A field text that is no number shows as asterisks, and the view may be disabled. The next
    // value that num_ accepts enables it again in SetValue.
    num_.SetText("*****");
    view_.SetViewText(num_.Text());
    if (num_.SelfDisable()) view_.SetViewEnabled(false);
  }
  loading_ = false;
  reading_ = false;
}

void TNumDBEditCore::SetValue(double v) {
  if (!num_.SetValue(v)) return;
  if (num_.SelfDisable()) view_.SetViewEnabled(true);
  if (view_.ViewText() != num_.Text()) {
    // Restored and not simply cleared, because DataChange calls this with loading_ already set and
    // still needs it afterwards.
    const bool wasLoading = loading_;
    loading_ = true;
    view_.SetViewText(num_.Text());
    loading_ = wasLoading;
    if (!reading_) link_.Modified();
  }
  if (!reading_ && link_.Editing()) WriteRecord();
}

void TNumDBEditCore::WriteRecord() {
  // Writes the bound field through the link first; the twin is then set directly in the data set
  // by its name.
  link_.UpdateRecord();
  db::TTable* ds = link_.DataSet();
  if (ds == nullptr) return;
  const double v = num_.CurrentValue();
  if (useEuroField_ && SyncDMFromEuro) {
    ds->FieldByName(dataField_).SetAsFloat(kelvo::EuroToDM(v));
  } else if (!useEuroField_ && SyncEuroFromDM && !dataFieldEuro_.empty()) {
    ds->FieldByName(dataFieldEuro_).SetAsFloat(kelvo::DMToEuro(v));
  }
}

void TNumDBEditCore::UpdateData() {
  if (!link_.Editing() || link_.Field() == nullptr) return;
  double v = num_.CurrentValue();
  if (showAsEuro_) v = kelvo::EuroToDM(v);
  // Writes the number and not the displayed text, so the display format stays out of the field.
  link_.Field()->SetText(rtl::FloatToStr(v));
}

// Lets num_ work out the new state, then shows it. Modified comes before WriteRecord because the
// link writes only a modified edit. A text change that leaves the value as it was marks the link
// but writes nothing yet.
TNumEditOutcome TNumDBEditCore::Edit(const TEditState& before, TEditOp op, std::string_view ch) {
  TNumEditOutcome out = num_.Edit(before, op, ch);
  if (out.discarded || out.restored) return out;
  if (out.state.text != before.text) {
    const bool wasLoading = loading_;
    loading_ = true;
    view_.SetViewText(out.state.text);
    loading_ = wasLoading;
    link_.Modified();
  }
  if (!out.valueChanged) return out;
  if (link_.Editing()) WriteRecord();
  return out;
}

// ---- TDateDBEditCore

TDateDBEditCore::TDateDBEditCore(TDBEditView& view) : TDBEditCore(view) {}

void TDateDBEditCore::SetDate(double d) {
  // An equal date returns before the text is touched, so the view keeps its present spelling.
  if (d == date_) return;
  date_ = d;
  loading_ = true;
  view_.SetViewText(DateText(d));
  loading_ = false;
  link_.Modified();
  if (OnDateChange) OnDateChange();
}

void TDateDBEditCore::ParseText() {
  const double old = date_;
  date_ = ParseDateOrZero(view_.ViewText());
  if (date_ != old && OnDateChange) OnDateChange();
}

// The base method loads the text first, and the date is then derived from what the view holds.
void TDateDBEditCore::DataChange() {
  TDBEditCore::DataChange();
  if (link_.Field() == nullptr || HoldValue) return;
  const std::string text = view_.ViewText();
  if (text.empty()) {
    SetDate(0);
    return;
  }
  // floor drops a time of day: 36526.5 becomes 36526.
  rtl::TDateTime d = 0;
  if (rtl::TryStrToDate(text, d)) SetDate(std::floor(d));  // a text that is no date leaves Date
}

void TDateDBEditCore::UpdateData() {
  if (!link_.Editing() || link_.Field() == nullptr) return;
  const std::string text = view_.ViewText();
  const double d = ParseDateOrZero(text);
  // A recognised date is put into the standard spelling before it is written. Any other text goes
  // to the field as typed, and the field's SetText decides about it.
  if (d > 0) {
    loading_ = true;
    view_.SetViewText(DateText(d));
    loading_ = false;
  }
  link_.Field()->SetText(view_.ViewText());
}

}  // namespace ctl

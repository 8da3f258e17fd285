/*
 * Runs a master-data form with no widgets of its own: it opens the table, browses, searches,
 * edits, saves, deletes and hands the chosen record to a caller. Handlers change the table or
 * state_, and the view is then told to redraw from state_; without a view or long-text port the
 * steps meant for them are skipped. Moving the cursor fires the data source's change event, which
 * refills keys, pickers, prices and long text unless an edit is running. A variant object supplies
 * table, fields, texts and special rules. PrepareRequest comes first, then FormShow, then
 * AfterShowRequest, whose seek needs the open table. While a record target is set, editing and
 * display work on its table instead of the main one.
 */
#include "masterdata/catalogue/DataForm.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/helpers/Helpers.h"
#include "core/money/Money.h"
#include "core/numbers/Numbers.h"
#include "core/options/KeIni.h"
#include "core/ui/MessageBox.h"
#include "masterdata/catalogue/PriceFields.h"
#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"
#include "platform/suitelink/RequestNumbers.h"
#include "platform/win16/Messages.h"

namespace kelvo::catalogue {

namespace {

// The hook lives in a function-local static, so it exists from the first call on, whatever the
// order in which other static objects are built. Setter and getter share it through the returned
// reference.
TSelectKontoFn& KontoHook() {
  static TSelectKontoFn hook;
  return hook;
}

// The first N characters of a UTF-8 text as the table counts them
// (Windows-1252 bytes).
std::string FirstChars(std::string_view utf8, std::size_t n) {
  // The cut is made on the single-byte form, so "m²" counts as 2 although it takes 3 bytes in
  // UTF-8, and no multi-byte character can be split.
  std::string a = charset::Utf8ToAnsi(utf8);
  if (a.size() > n) a.resize(n);
  return charset::AnsiToUtf8(a);
}

// Removes blanks and tabs at both ends; line ends stay. A text of blanks alone is already empty
// after the first loop, so the substr below starts at 0.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// The accessor as the base form's window state needs it.
class ApolloAccessor : public TFormAccessor {
 public:
  explicit ApolloAccessor(db::TApollo& a) : a_(a) {}
  // An exception while asking the table counts as "not open", so that saving or restoring the
  // window state does not fail on the question itself.
  bool Active() const override {
    try {
      return a_.Table().Active();
    } catch (const std::exception&) {
      return false;
    }
  }
  int IndexOrd() const override { return a_.Order(); }
  int SetOrder(int order) override { return a_.SetOrder(order); }
  std::string Order1KeyValue() override {
    // Takes the key of the first tag for the current record, whichever order is active. A key that
    // is not of character type gives an empty string.
    const xb::Value v = a_.KeyValue(a_.TagName(1));
    return v.type == xb::ValueType::Char ? v.str : std::string();
  }
  bool Seek(const std::string& key) override { return a_.Seek(key); }
  void GoTop() override { a_.Table().First(); }

 private:
  db::TApollo& a_;
};

class QueryHolder : public TTextHolder {
 public:
  // Keeps a reference, not a copy: a restored query lands directly in the string passed in, which
  // must outlive the holder.
  explicit QueryHolder(std::string& text) : text_(text) {}
  std::string Text() const override { return text_; }
  void SetText(const std::string& text) override { text_ = text; }

 private:
  std::string& text_;
};

// The dialogs of the full-text search on the message boxes of core/ui.
class BoxFtsMessages : public FtsMessages {
 public:
  // The view may be null; then only the busy cursor is left out, and the message boxes still
  // appear.
  explicit BoxFtsMessages(TDataFormView* view) : view_(view) {}
  bool ConfirmWarning(const std::string& text) override { return ui::AskYesNo(text, ui::MsgIcon::Warning); }
  void Warning(const std::string& text) override { ui::WarningBox(text); }
  void Information(const std::string& text) override { ui::InfoBox(text); }
  void BeginBusy() override {
    if (view_) view_->BusyCursor(true);
  }
  void EndBusy() override {
    if (view_) view_->BusyCursor(false);
  }

 private:
  TDataFormView* view_;
};

}  // namespace

// Returns the hook that was set before, so that a caller can put it back later.
TSelectKontoFn SetSelectKontoHook(TSelectKontoFn fn) { return std::exchange(KontoHook(), std::move(fn)); }
const TSelectKontoFn& SelectKontoHook() { return KontoHook(); }

const std::vector<std::string>& DefaultUnits() {
  static const std::vector<std::string> units = {"Stck.", "m", "m²", "m³", "kg", "t", "l", "Pckg."};
  return units;
}

// The account number is returned with its blank: "8400 Erlöse" gives "8400 ". A text without a
// blank gives an empty string, "8400" alone included, which is why Save completes a typed number
// to its list item first.
std::string KontoOfComboText(std::string_view text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {};
  return std::string(text.substr(0, blank + 1));
}

// Compares without regard to case and returns the first hit, or -1. A text matches an item when it
// is the whole item or its leading part up to a blank. Both callers deal with blank text before
// they come here.
int MatchKontoItem(const TStringList& items, std::string_view text) {
  const std::string t = charset::Utf8Upper(text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string item = charset::Utf8Upper(items[i].Text);
    if (item == t) return static_cast<int>(i);
    // The blank after the match keeps a number from matching a longer one: "840" does not find
    // "8400 Erlöse", "8400" does.
    if (item.size() > t.size() && item.compare(0, t.size(), t) == 0 && item[t.size()] == ' ')
      return static_cast<int>(i);
  }
  return -1;
}

// Scales 640 x 480 from 96 pixels per inch: 120 gives 800 x 600. Multiplying before dividing keeps
// the integer result from losing the fraction early. A zero or negative resolution counts as 96.
TMinSize MinimumFormSize(int pixelsPerInch) {
  if (pixelsPerInch <= 0) pixelsPerInch = 96;
  return {640 * pixelsPerInch / 96, 480 * pixelsPerInch / 96};
}

// ---- the variant's defaults

std::string TDataFormVariant::SearchKey(const TDataFormCore& form, int order, const std::string& text) const {
  // Only order 1 is keyed by prefix and number together. With a prefix field of width 5 holding
  // "AB", the text "12" becomes "AB   12", so the typed part starts where the number starts in the
  // index. The whole key is cut to 18 characters.
  if (order == 1 && !KeyPrefixField().empty()) {
    const db::TField* prefix = form.Table_Main.FindField(KeyPrefixField());
    std::string p = prefix ? prefix->AsString() : std::string();
    // The prefix keeps its full width: a key is the prefix field padded.
    if (prefix) {
      std::string a = charset::Utf8ToAnsi(p);
      if (static_cast<int>(a.size()) < prefix->Size()) a.resize(static_cast<std::size_t>(prefix->Size()), ' ');
      p = charset::AnsiToUtf8(a);
    }
    // The orders are upper case: so is the key, whatever case the record's
    // prefix was stored in.
    return charset::Utf8Upper(FirstChars(p + text, 18));
  }
  return charset::Utf8Upper(FirstChars(text, 18));
}

// The prefix must fill its field completely, counted in single-byte characters after trimming:
// "AB" in a field of width 3 is incomplete. The number need only be non-blank. Save refuses the
// record when this returns false.
bool TDataFormVariant::KeyComplete(const db::TTable& t) const {
  if (!KeyPrefixField().empty()) {
    const db::TField& p = t.FieldByName(KeyPrefixField());
    if (static_cast<int>(charset::Utf8ToAnsi(Trim(p.AsString())).size()) != p.Size()) return false;
  }
  return !Trim(t.FieldByName(NumberField()).AsString()).empty();
}

// The text that Save puts into the full-text index for the record. A table without KURZTEXT is
// indexed with an empty text.
std::string TDataFormVariant::FullText(const db::TTable& t) const {
  const db::TField* k = t.FindField("KURZTEXT");
  return k ? k->AsString() : std::string();
}

std::vector<std::string> TDataFormVariant::TemplateFields(const db::TTable& t) const {
  std::vector<std::string> names;
  for (int i = 0; i < t.FieldCount(); ++i) {
    const db::TField& f = t.Fields(i);
    // Calculated fields such as BROWSTEXT have nothing stored to copy. Memos and blobs are left
    // out too; a long text reaches the new record through the long-text port, which still holds it
    // when the template is used.
    if (f.Calculated() || f.DataType() == db::TFieldType::ftMemo || f.DataType() == db::TFieldType::ftBlob) continue;
    names.push_back(f.FieldName());
  }
  return names;
}

// Bundles what ConfirmChoice needs into two callbacks, so that it need not know form or view.
// Without a long-text port the text handle is a default one, and without a view the quantity is
// 1.0. A table without ME passes an empty unit.
TChoiceResult TDataFormVariant::HandOver(TDataFormCore& form, const THandOverRequest& r) {
  TLongTextPort* port = form.LongText();
  db::TApollo& apollo = form.Apollo_Main;
  const TLongTextFn text = [port, &apollo](bool wantPlain, bool shortText) -> TTextHandle {
    return port ? port->HandOverText(apollo, wantPlain, shortText) : TTextHandle{};
  };
  TDataFormView* view = form.View();
  const TQuantityFn quantity = [view](const TQuantityDialogText& t) -> std::optional<double> {
    return view ? view->AskQuantity(t) : std::optional<double>(1.0);
  };
  const db::TField* me = form.Table_Main.FindField("ME");
  return ConfirmChoice(form.Table_Main, r, form.Form().MultiMode != 0, me ? me->AsString() : std::string(), quantity,
                       text);
}

// ---- the core

TDataFormCore::TDataFormCore(TKeForm& form, TDataFormVariant& variant, TDataFormView* view, TLongTextPort* longText)
    : form_(form), variant_(variant), view_(view), longText_(longText) {
  ApolloEnv1.SetExact(true);
  ApolloEnv1.SetCentury(true);
  ApolloEnv1.SetDateFormat(xb::DateFormat::German);
  // Table, data source and Apollo component are chained here. After that, seeks, orders and record
  // numbers asked of Apollo_Main concern the cursor of Table_Main.
  DataSource_Main.SetDataSet(&Table_Main);
  Apollo_Main.SetDataSource(&DataSource_Main);
  Apollo_Main.SetApolloEnv(&ApolloEnv1);
  // The grid's column of the short text in one line.
  auto& brows = Table_Main.AddField<db::TStringField>("BROWSTEXT", 255, db::TFieldKind::fkCalculated);
  brows.SetDisplayLabel("Bezeichnung");
  brows.SetDisplayWidth(50);
  // The text is made from KURZTEXT each time it is asked for, so it follows the current record and
  // needs no update of its own.
  brows.OnGetText = [this](db::TField&, std::string& text, bool) {
    const db::TField* k = Table_Main.FindField("KURZTEXT");
    text = k ? MemoToLine(k->AsString()) : std::string();
  };
  // A null field means that the record as a whole changed. Changes of a single field are ignored,
  // as they do not put another record on the pages.
  DataSource_Main.OnDataChange = [this](db::TDataSource&, db::TField* field) {
    if (field == nullptr) DataSource_MainDataChange();
  };
  Table_Main.AfterOpen = [this](db::TTable& t) { variant_.ConfigureFields(t); };
  FormCreate();
}

TDataFormCore::~TDataFormCore() {
  // Both handlers capture this, and closing the table could still fire them. They are detached
  // first, and an exception from Close must not leave a destructor.
  DataSource_Main.OnDataChange = nullptr;
  Table_Main.AfterOpen = nullptr;
  try {
    Table_Main.Close();
  } catch (...) {
  }
}

void TDataFormCore::FormCreate() {
  form_.HelpFileName = FirstChars(dos::ProgramDir() + "/QUELM.HLP", 79);
  const TDataFormTexts texts = variant_.Texts();
  form_.DefaultCaption = texts.DefaultCaption;
  state_.Caption = texts.DefaultCaption;
  // Units read from the INI are added without writing them back. Only if none came from there, or
  // the variant does not read them, are the default units taken, and those are written so that the
  // section exists at the next start.
  if (!variant_.HasUnitList()) return;
  if (variant_.LoadsUnitsFromIni()) {
    for (const std::string& u : form_.StateIni->ReadSection("ME")) AddUnit(u, false);
  }
  if (unitOrder_.empty()) {
    for (const std::string& u : DefaultUnits()) AddUnit(u, true);
  }
}

// unitOrder_ keeps the units in the order they arrived and decides what is a duplicate;
// state_.Units is a sorted copy for display. The duplicate test is case-sensitive, so "M" and "m"
// are two units, although sorting treats them as equal.
void TDataFormCore::AddUnit(const std::string& unit, bool write) {
  if (unit.empty()) return;
  if (std::find(unitOrder_.begin(), unitOrder_.end(), unit) != unitOrder_.end()) return;
  unitOrder_.push_back(unit);
  state_.Units = unitOrder_;
  std::sort(state_.Units.begin(), state_.Units.end(), [](const std::string& a, const std::string& b) {
    return charset::Utf8Upper(a) < charset::Utf8Upper(b);
  });
  if (write) {
    try {
      form_.StateIni->WriteString("ME", unit, "");
    } catch (const std::exception&) {
      // The list still holds the unit; only the next start lacks it.
    }
  }
}

// Standing at the beginning and at the end at once means that there are no rows. A closed table
// counts as empty as well, so callers can use this one test before reading fields.
bool TDataFormCore::Empty() const { return !Table_Main.Active() || (Table_Main.Bof() && Table_Main.Eof()); }

// The same test for the table in use, which is the target's while a record target is set. Handlers
// that work through CurTable must ask this one, since the main table may have rows while the
// target has none.
bool TDataFormCore::CurEmpty() const {
  if (!target_) return Empty();
  const db::TTable& t = *target_->Table;
  return !t.Active() || (t.Bof() && t.Eof());
}

std::string TDataFormCore::FtsIndexFile() const {
  return TableFile(Table_Main, WithExtension(Table_Main.TableName(), ".TS1"));
}

void TDataFormCore::Changed() {
  if (view_) view_->StateChanged();
}

// The view's answer decides if it has one. Otherwise the last focus requested through Focus, or
// noted by SearchChange, stands in for it, which keeps the logic working without a view.
bool TDataFormCore::QueryFocused() const {
  if (view_)
    if (std::optional<bool> f = view_->FtsQueryFocused()) return *f;
  return lastFocus_ == TFocusTarget::FtsQuery;
}

void TDataFormCore::Focus(TFocusTarget t) {
  lastFocus_ = t;
  if (view_) view_->SetFocus(t);
}

// ---- opener steps

void TDataFormCore::PrepareRequest(win16::HWND caller, const TFormRequest* request) {
  // Step 3: a visible form ends a pending edit; the hide is the opener's.
  if (FEditMode) Button_CancelClick();
  // Step 4.
  state_.Caption = (request && !request->Caption.empty()) ? request->Caption : form_.DefaultCaption;
  // Step 5.
  bool euro = false;
  // LoadIni comes before the single fields, so that what the request names is set last and wins.
  // An empty font name, a size of 0 or a column width of 0 means "not given" and leaves the
  // current value. Without a request the euro display comes from the stored options.
  if (request) {
    form_.LoadIni(request->IniName);
    if (!request->FontName.empty()) form_.TextFontName = FirstChars(request->FontName, 30);
    if (request->FontSize != 0) form_.TextFontSize = request->FontSize;
    if (request->ColumnWidth != 0) form_.TextPageWidth = request->ColumnWidth;
    form_.FormMode = request->FormMode;
    euro = (request->Flags & TFormRequest::FlagEuro) != 0;
  } else {
    form_.FormMode = 0;
    euro = IniReadBool(Section(), "ShowEuro", false, *form_.StateIni);
  }
  // Step 6.
  state_.ShowEuro = euro;
  // Step 7.
  form_.SetCallerWnd(caller);
  // Choosing a record needs someone to receive it, so the form is read-only without a caller
  // window or a request, even if no flag asks for it.
  form_.SetReadOnly(caller == 0 || request == nullptr || (request->Flags & TFormRequest::FlagReadOnly) != 0);
  Changed();
}

void TDataFormCore::AfterShowRequest(win16::HWND caller, const TFormRequest* request) {
  if (request && !request->SeekKey.empty() && Table_Main.Active()) {
    // The seek runs in order 1 and the old order is put back afterwards, so the tab chosen by the
    // user stays valid. Controls are disabled so that the steps in between are not shown; both the
    // normal and the exception path must enable them again.
    Table_Main.DisableControls();
    try {
      const int old = Apollo_Main.SetOrder(1);
      const bool found = Apollo_Main.Seek(variant_.OpenerSeekKey(request->SeekKey));
      Apollo_Main.SetOrder(old);
      if (!found) Table_Main.First();
    } catch (...) {
      Table_Main.EnableControls();
      throw;
    }
    Table_Main.EnableControls();
  }
  // Several choices in a row make sense only with a caller. The value is set anew for each
  // request, so a multiple choice does not carry over to the next one.
  form_.MultiMode = (caller != 0 && request != nullptr && request->MultiMode != 0) ? 1 : 0;
}

// ---- show, hide, close

bool TDataFormCore::FormShow() {
  // The table can still be open because FormHide may keep it. If the variant agrees, everything is
  // left as it was and only the focus is set; lists, options and price model are not loaded again.
  if (Table_Main.Active() && variant_.ShowKeepsState(*this)) {
    FocusSearchEdit();
    if (view_) view_->BusyCursor(false);
    Changed();
    return true;
  }
  if (longText_) longText_->Configure(form_);
  SetEuroFactor(IniReadFloat("Konstanten", "EuroFaktor", EuroFactor(), *form_.MainIni));
  bool ok = true;
  // The pick lists are read before the table is opened, because showing the first record already
  // looks up its entries in them. One failed list skips the later steps, and the form is asked to
  // close.
  if (auto list = variant_.FirstKeyList()) {
    TStringList items;
    if (FillStrings(*list->Desc, list->Order, form_.MainIni.get(), list->KeyField, list->TextField, items,
                    list->WithKey, list->WithEmpty))
      state_.FirstKeyItems = std::move(items);
    else
      ok = false;
  }
  if (ok && variant_.HasErloesKonto()) {
    TStringList items;
    if (FillStrings(kKONTO, 1, form_.MainIni.get(), "NR", "BEZ", items, true, true))
      state_.KontoItems = std::move(items);
    else
      ok = false;
  }
  if (ok) ok = OpenTable(Apollo_Main, &Fts_Main, variant_.TableDesc(), form_.MainIni.get());
  if (ok) ok = variant_.OpenFurtherTables(*this);
  if (!ok) {
    if (view_) view_->CloseSoon();
    return false;
  }
  // Cleared so that SetEditMode(false) further down leads to the overview; it would otherwise
  // return to the view remembered from an earlier edit.
  FLongTextBeforeEdit = false;
  if (view_) view_->LoadGridLayout();
  // The options must be restored before the price model is built, since the model copies price
  // group and synchronisation flags from state_. On a first show there is no model yet while
  // RestoreOptions runs, so its values are passed on below.
  RestoreOptions();
  // The name is cut to 3 characters and then built into both labels: with the default "DM" the
  // first reads "Bei Euro-Änderung DM mit ändern".
  form_.CurrencyName = FirstChars(form_.MainIni->ReadString("Konstanten", "LandesWährung", "DM"), 3);
  state_.CurrencyName = form_.CurrencyName;
  state_.LabelAbgleichEuroDM = "Bei Euro-Änderung " + form_.CurrencyName + " mit ändern";
  state_.LabelAbgleichDMEuro = "Bei " + form_.CurrencyName + "-Änderung Euro mit ändern";
  if (variant_.HasPricePage()) {
    prices_ = std::make_unique<TPriceModel>(PriceDefaultsOf(form_), variant_.HasEquipment());
    prices_->SetPriceGroup(state_.PriceGroup);
    prices_->SetEuroShown(state_.ShowEuro);
    prices_->SyncDMFromEuro = state_.AbgleichEuroDM;
    prices_->SyncEuroFromDM = state_.AbgleichDMEuro;
    prices_->KeepMarkup = state_.KonstanterAufschlag;
  }
  state_.Tab = variant_.TabOfOrder(Apollo_Main.Order());
  state_.Page = 0;
  // Edit mode has to be off before the record is shown, because DataSource_MainDataChange returns
  // at once while it is on.
  SetEditMode(false);
  DataSource_MainDataChange();
  FocusSearchEdit();
  if (view_) view_->BusyCursor(false);
  Changed();
  return true;
}

void TDataFormCore::FormHide() {
  if (form_.CallerWnd != 0)
    win16::PostMessage(form_.CallerWnd, suitelink::msg::Reply, 0, variant_.RequestNumber());
  // The reply has been posted by now, so the caller gets it whether the tables stay open or not.
  // If they stay, the rest is skipped too: options are not saved and an active filter remains.
  if (variant_.KeepTablesOnHide(*this)) return;
  SaveOptions();
  // Runs after SaveOptions, which stores query and order while the table is still open. The state
  // is reset by hand because SetFtsActive(false) could also clear the query text and move the
  // focus.
  if (FFtsActive && Table_Main.Active()) {
    ClearFilter(Apollo_Main);
    FFtsActive = false;
    state_.FtsQueryColor = TViewColor::clWindow;
    state_.FtsButtonCaption = "&Suchen";
  }
  // The target is dropped before the further tables are closed, so that target_ is not left
  // pointing at a cursor that has just been closed.
  DropTarget();
  variant_.CloseFurtherTables(*this);
  Table_Main.Close();
  Changed();
}

void TDataFormCore::FormClose() {
  if (longText_) longText_->FormClosed(form_);
}

void TDataFormCore::RestoreOptions() {
  ApolloAccessor acc(Apollo_Main);
  QueryHolder q(state_.FtsQuery);
  form_.RestoreFormState(&acc, &q, nullptr);
  const TKeIniFile& st = *form_.StateIni;
  const std::string s = Section();
  state_.KonstanterAufschlag = IniReadBool(s, "Konstanter_Aufschlag", false, st);
  state_.AbgleichEuroDM = IniReadBool(s, "AbgleichEuroDM", true, st);
  state_.AbgleichDMEuro = IniReadBool(s, "AbgleichDMEuro", true, st);
  CheckBox_AbgleichClick(state_.AbgleichEuroDM, state_.AbgleichDMEuro);
  // A request that asks for position blocks decides about the short text itself, and the stored
  // option is not read. ShowEuro is not read here either, as PrepareRequest has already settled
  // it.
  if (form_.FormMode & TFormRequest::FormPosBlocks)
    state_.Kurztext = (form_.FormMode & TFormRequest::FormShortText) != 0;
  else
    state_.Kurztext = IniReadBool(s, "NurKurztext", false, st);
  variant_.RestoreOwnOptions(*this);
}

void TDataFormCore::SaveOptions() {
  ApolloAccessor acc(Apollo_Main);
  QueryHolder q(state_.FtsQuery);
  // With the table closed a null accessor is passed, so that no order or key is asked of it; the
  // query text is still handed over.
  form_.SaveFormState(Table_Main.Active() ? &acc : nullptr, &q, "");
  const std::string s = Section();
  try {
    TKeIniFile& st = *form_.StateIni;
    st.WriteString(s, "Konstanter_Aufschlag", std::string(1, BoolToChar(state_.KonstanterAufschlag)));
    st.WriteString(s, "ShowEuro", std::string(1, BoolToChar(state_.ShowEuro)));
    st.WriteString(s, "AbgleichEuroDM", std::string(1, BoolToChar(state_.AbgleichEuroDM)));
    st.WriteString(s, "AbgleichDMEuro", std::string(1, BoolToChar(state_.AbgleichDMEuro)));
    st.WriteString(s, "NurKurztext", std::string(1, BoolToChar(state_.Kurztext)));
  } catch (const std::exception&) {
    // A state INI that cannot be written loses the options, nothing else.
  }
  variant_.SaveOwnOptions(*this);
}

// ---- browse mode

void TDataFormCore::DataSource_MainDataChange() {
  // Events during an edit are ignored, so that Insert, Edit or Post cannot overwrite what the user
  // is typing. inChange_ stops the method from entering itself when one of its steps causes
  // another event; the Reset object clears it on exceptions as well.
  if (FEditMode || inChange_ || !Table_Main.Active()) return;
  inChange_ = true;
  struct Reset {
    bool& b;
    ~Reset() { b = false; }
  } reset{inChange_};
  // Another main record: the pages show it, not a row of another cursor.
  DropTarget();
  if (FLongTextMode) {
    LoadLongTextOfRecord();
    state_.Langtext.Enabled = true;
  } else {
    state_.Langtext.Enabled = RecordHasLongText();
  }
  CompleteUnitList();
  // FKeyPending is set while a typed key is being looked up, and the record change is then the
  // result of the search. Any other move, for example in the grid, ends search mode. The edit
  // being typed in is left alone by ShowRecordKeys.
  if (FSearchMode && !FKeyPending) SetSearchMode(false);
  ShowRecordKeys(FSearchEdit);
  ShowPickers();
  ShowPrices();
  variant_.RecordShown(*this);
  Changed();
  // Soft seek is on only while MOKEdit_FindIndexKeyUp searches, so the focus is not moved in the
  // middle of a typed search. It also stays put in the long-text view and in the query field.
  if (!FLongTextMode && !FSearchMode && !QueryFocused() && !ApolloEnv1.SoftSeek())
    FocusSearchEdit();
}

// Edits are numbered 1 and 2, so 0 refreshes both. An edit whose field is not named or not in the
// table is emptied, as are the edits when there is no record.
void TDataFormCore::ShowRecordKeys(int exceptEdit) {
  const std::string names[2] = {target_ ? target_->NumberField : variant_.NumberField(),
                                target_ ? target_->SearchTermField : variant_.SearchTermField()};
  const bool empty = CurEmpty();
  for (int e = 1; e <= 2; ++e) {
    if (e == exceptEdit) continue;
    const db::TField* f = names[e - 1].empty() ? nullptr : CurTable().FindField(names[e - 1]);
    state_.SearchText[e - 1] = (f && !empty) ? f->AsString() : std::string();
  }
}

void TDataFormCore::CompleteUnitList() {
  if (!variant_.HasUnitList() || CurEmpty()) return;
  const db::TField* me = CurTable().FindField("ME");
  if (!me) return;
  const std::string unit = me->AsString();
  // A unit met in a record but missing from the list is added and written to the INI, so that the
  // list grows with the data.
  if (unit.empty() || std::find(unitOrder_.begin(), unitOrder_.end(), unit) != unitOrder_.end()) return;
  AddUnit(unit, true);
}

void TDataFormCore::ShowPickers() {
  // The pickers belong to the main record. With a target set, or without records, they keep what
  // they showed last.
  if (Empty() || target_) return;
  if (auto list = variant_.FirstKeyList()) {
    const std::string key = Trim(Table_Main.FieldByName(variant_.KeyPrefixField()).AsString());
    state_.FirstKeyIndex = IndexOfKey(state_.FirstKeyItems, key);
  }
  if (variant_.HasErloesKonto()) {
    const db::TField* k = Table_Main.FindField("ERLOESKTO");
    const std::string nr = k ? Trim(k->AsString()) : std::string();
    state_.ErloesKtoText.clear();
    if (!nr.empty()) {
      for (const TStringItem& item : state_.KontoItems) {
        // The number must be followed by a blank in the item, so "840" does not pick "8400
        // Erlöse". An account that is not in the list leaves the text empty.
        if (item.Text.size() > nr.size() && item.Text.compare(0, nr.size(), nr) == 0 && item.Text[nr.size()] == ' ') {
          state_.ErloesKtoText = item.Text;
          break;
        }
      }
    }
  }
}

void TDataFormCore::ShowPrices() {
  if (!prices_) return;
  if (!CurEmpty()) prices_->SetFields(ReadPriceFields(CurTable()));
  else
    prices_->SetFields({});
  prices_->ShowCalculation();
  state_.Preis = prices_->Display().Preis;
  state_.PriceLabel = prices_->PriceLabel();
}

void TDataFormCore::RadioGroup_PreiseClick(int group) {
  state_.PriceGroup = group;
  if (prices_) {
    prices_->SetPriceGroup(group);
    state_.Preis = prices_->Display().Preis;
    state_.PriceLabel = prices_->PriceLabel();
  } else {
    // Without a price model only the label follows the group: group 2 gives "Preis 2:".
    state_.PriceLabel = "Preis " + std::to_string(group) + ":";
  }
  variant_.RecordShown(*this);
  Changed();
}

TPriceResult TDataFormCore::PriceChange(TPriceControl c, double value) {
  // Prices change only during an edit; otherwise a default result comes back and nothing is
  // touched. The model calculates first. If it refuses, its error is shown and the record is not
  // written; if writing fails, the result is turned into a failure with the exception's text.
  if (!prices_ || !FEditMode) return {};
  TPriceResult r = prices_->Change(c, value);
  if (!r.Ok) {
    ui::ErrorBox(r.Error);
    return r;
  }
  try {
    WritePriceFields(CurTable(), prices_->Fields());
  } catch (const std::exception& e) {
    ui::ShowException(e);
    r.Ok = false;
    r.Error = e.what();
  }
  state_.Preis = prices_->Display().Preis;
  Changed();
  return r;
}

// The edit belongs to the active order, or to order 1 while the table is closed. If that edit is
// disabled, as under a full-text filter, the focus stays where it is.
void TDataFormCore::FocusSearchEdit() {
  const int edit = variant_.SearchEditOfOrder(Table_Main.Active() ? Apollo_Main.Order() : 1);
  if (state_.SearchEnabled[edit - 1]) Focus(edit == 2 ? TFocusTarget::SearchEdit2 : TFocusTarget::SearchEdit1);
}

void TDataFormCore::TabSet_SortierungChange(int tab) {
  state_.Tab = tab;
  if (!Table_Main.Active()) return;
  Apollo_Main.SetOrder(variant_.OrderOfTab(tab));
  Changed();
}

// ---- incremental search

void TDataFormCore::SetSearchMode(bool on, int edit) {
  // Asking for the mode already in force does nothing, even with the other edit number, so
  // changing edits requires leaving search mode first.
  if (on == FSearchMode) return;
  if (on) {
    FSearchMode = true;
    FSearchEdit = edit == 2 ? 2 : 1;
    state_.SearchColor[FSearchEdit - 1] = TViewColor::clYellow;
    // Typing in an edit needs the order that edit searches by. The tab is moved to it here, which
    // switches the index before MOKEdit_FindIndexKeyUp seeks.
    const int tab = variant_.TabOfOrder(variant_.OrderOfSearchEdit(FSearchEdit));
    if (tab != state_.Tab) TabSet_SortierungChange(tab);
  } else {
    FSearchMode = false;
    if (FSearchEdit > 0) state_.SearchColor[FSearchEdit - 1] = TViewColor::clWindow;
    FSearchEdit = 0;
    // After a search both edits show the values of the record found in place of the typed
    // fragment.
    ShowRecordKeys(0);
  }
  Changed();
}

void TDataFormCore::MOKEdit_FindIndexKeyDown(int edit, int key, bool shortcut) {
  if (FEditMode) return;
  // Key codes below 48, the digit 0, are control and navigation keys such as Enter or the arrows
  // and start no search. Backspace, space and delete are let through because they change the text.
  if (key < 48 && key != vk::Back && key != vk::Space && key != vk::Delete) return;
  if (!shortcut) {
    FKeyPending = true;
    SetSearchMode(true, edit);
  }
}

void TDataFormCore::SearchEditChanged(int edit, const std::string& text) {
  if (edit < 1 || edit > 2) return;
  state_.SearchText[edit - 1] = text;
}

void TDataFormCore::MOKEdit_FindIndexKeyUp(int edit) {
  // Only a key that KeyDown accepted leads to a seek. Several key presses before one release cost
  // a single seek, with the text as it then stands.
  if (!FKeyPending) return;
  if (!Table_Main.Active() || FEditMode) {
    FKeyPending = false;
    return;
  }
  const std::string text = state_.SearchText[edit - 1];
  const int order = Apollo_Main.Order();
  std::string key;
  std::string prefixSearched;
  const std::string prefixField = variant_.KeyPrefixField();
  // With soft seek a key that is not found still leaves the cursor at the next greater one. It has
  // to be switched off on both ways out, because other seeks and the focus rule in
  // DataSource_MainDataChange depend on it.
  ApolloEnv1.SetSoftSeek(true);
  try {
    key = variant_.SearchKey(*this, order, text);
    if (!prefixField.empty() && !Empty()) prefixSearched = Table_Main.FieldByName(prefixField).AsString();
    Apollo_Main.Seek(key);
    if (variant_.StepBackOnPrefix(order) && !prefixField.empty() && !Empty()) {
      const std::string found = Table_Main.FieldByName(prefixField).AsString();
      // The soft seek ran past the last number of the searched group. With prefix "A", last number
      // 10 and the text "99", it lands on the first record of "B"; since "B" is greater than "A",
      // one step back shows A 10.
      if (charset::Utf8Upper(found) > charset::Utf8Upper(prefixSearched)) Table_Main.Prior();
    }
  } catch (const std::exception& e) {
    ApolloEnv1.SetSoftSeek(false);
    FKeyPending = false;
    ui::ShowException(e);
    return;
  }
  ApolloEnv1.SetSoftSeek(false);
  FKeyPending = false;
  // The beep: the record found does not start with what was typed.
  std::string current;
  if (!Empty()) {
    const xb::Value v = Apollo_Main.CurrentKey();
    if (v.type == xb::ValueType::Char) current = v.str;
  }
  const std::string wanted = charset::Utf8Upper(key);
  if (Empty() || current.compare(0, wanted.size(), wanted) != 0) {
    if (view_) view_->Beep();
    beeps_++;
  }
  Changed();
}

void TDataFormCore::MOKEdit_FindIndexExit(int edit) {
  // While FormKeyDown scrolls the grid, the edit may lose the focus without the user leaving it,
  // so the search goes on.
  if (!FKeyScrolling) SetSearchMode(false);
}

// Plays one keystroke in the order the handlers need: key down sets FKeyPending, the text is
// stored, key up seeks with it. An empty text is passed as backspace, since something must have
// been deleted.
void TDataFormCore::TypeSearch(int edit, const std::string& text) {
  MOKEdit_FindIndexKeyDown(edit, text.empty() ? vk::Back : 'A', false);
  SearchEditChanged(edit, text);
  MOKEdit_FindIndexKeyUp(edit);
}

// ---- keys

void TDataFormCore::MoveInBrowse(int key) {
  if (Empty()) return;
  switch (key) {
    case vk::Prior: Table_Main.MoveBy(-(view_ ? view_->VisibleRows() : 10)); break;
    case vk::Next: Table_Main.MoveBy(view_ ? view_->VisibleRows() : 10); break;
    case vk::Home: Table_Main.First(); break;
    case vk::End: Table_Main.Last(); break;
    case vk::Up: Table_Main.Prior(); break;
    case vk::Down: Table_Main.Next(); break;
    default: break;
  }
}

TKeyResult TDataFormCore::FormKeyDown(int key, bool shift, bool ctrl) {
  try {
    if (FEditMode) {
      // Return closes an open drop-down list first, belongs to a text or memo that has the focus,
      // and saves only in the remaining case.
      if (key == vk::Return) {
        if (view_ && view_->CloseDroppedDownCombo()) return TKeyResult::Handled;
        if (view_ && view_->TextOrMemoFocused()) return TKeyResult::NotHandled;
        Button_OkClick();
        return TKeyResult::Handled;
      }
      if (key == vk::Escape) {
        Button_CancelClick();
        return TKeyResult::Handled;
      }
      return TKeyResult::NotHandled;
    }
    const bool grid = view_ && view_->GridFocused();
    // With the grid focused or Ctrl held, only scrolling sideways and stepping the first key list
    // are handled here. Other keys are reported as not handled, so that the control with the focus
    // can use them.
    if (grid || ctrl) {
      if (key == vk::Left || key == vk::Right) {
        FKeyScrolling = true;
        if (view_) view_->ScrollGrid(key == vk::Left ? -1 : 1);
        FKeyScrolling = false;
        return TKeyResult::Handled;
      }
      if (ctrl && (key == vk::Up || key == vk::Down)) {
        StepFirstKeyList(key == vk::Up ? -1 : 1);
        return TKeyResult::Handled;
      }
      return TKeyResult::NotHandled;
    }
    if (shift) return TKeyResult::NotHandled;
    switch (key) {
      case vk::Return:
        if (!form_.ReadOnly) Button_OkClick();
        return TKeyResult::Handled;
      case vk::Escape:
        // Escape goes back one level at a time: from the long text to the overview, and from there
        // it closes the form.
        if (FLongTextMode)
          Button_LangtextClick();
        else
          Button_CancelClick();
        return TKeyResult::Handled;
      case vk::Prior:
      case vk::Next:
        // In the long-text view the page keys are left to the text, while Home, End and the arrows
        // still move between records.
        if (FLongTextMode) return TKeyResult::NotHandled;
        MoveInBrowse(key);
        return TKeyResult::Handled;
      case vk::Home:
      case vk::End:
      case vk::Up:
      case vk::Down:
        MoveInBrowse(key);
        return TKeyResult::Handled;
      default:
        return TKeyResult::NotHandled;
    }
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return TKeyResult::Handled;
  }
}

bool TDataFormCore::StepFirstKeyList(int direction) {
  if (!variant_.FirstKeyList() || state_.FirstKeyItems.empty()) return false;
  const int next = state_.FirstKeyIndex + direction;
  // There is no wrap-around: stepping up from entry 0 or down from the last one returns false, as
  // does stepping with no entry selected (-1).
  if (state_.FirstKeyIndex < 0 || next < 0 || next >= static_cast<int>(state_.FirstKeyItems.size())) return false;
  FirstKeyListSelect(next);
  return true;
}

void TDataFormCore::FirstKeyListSelect(int index) {
  if (index < -1 || index >= static_cast<int>(state_.FirstKeyItems.size())) return;
  state_.FirstKeyIndex = index;
  variant_.FirstKeyListChanged(*this);
  Changed();
}

// ---- full-text filter

void TDataFormCore::SetFtsActive(bool on) {
  // A blank query or a closed table turns switching on into switching off, so the rest of the
  // method has only one off path.
  if (Trim(state_.FtsQuery).empty()) on = false;
  if (!Table_Main.Active()) on = false;
  if (on) {
    Focus(TFocusTarget::FtsQuery);
    BoxFtsMessages messages(view_);
    try {
      on = FtsSearch(Apollo_Main.WorkArea(), Table_Main.TableName(), Fts_Main, state_.FtsQuery, true, messages);
    } catch (const std::exception& e) {
      ui::ShowException(e);
      on = false;
    }
    // The table is read again around its position, so that it shows the rows of the new filter. If
    // the search gave no filter, the query is cleared and the focus returns to the search edit.
    Table_Main.Resync();
    if (!on) {
      state_.FtsQuery.clear();
      FocusSearchEdit();
    }
  } else if (!QueryFocused()) {
    state_.FtsQuery.clear();
    FocusSearchEdit();
  }
  if (on) {
    state_.OkIsDefault = true;
  } else if (Table_Main.Active() && Apollo_Main.QueryActive()) {
    ClearFilter(Apollo_Main);
  }
  state_.FtsQueryColor = on ? TViewColor::clAqua : TViewColor::clWindow;
  state_.FtsButtonCaption = on ? "Zurück&setzen" : "&Suchen";
  // The search edits seek in the index and are therefore off while the filter holds. The other
  // condition repeats the rule of SetLongTextMode, so that both methods agree.
  state_.SearchEnabled[0] = state_.SearchEnabled[1] = !on && (!FLongTextMode || FEditMode);
  FFtsActive = on;
  Changed();
}

void TDataFormCore::Button_FTSQueryClick() { SetFtsActive(!FFtsActive); }

void TDataFormCore::SearchChange(const std::string& text) {
  state_.FtsQuery = text;
  // Noted before the filter is dropped: QueryFocused can then report the query field, and
  // SetFtsActive(false) leaves the text just typed in place. The filter goes because it no longer
  // matches that text.
  lastFocus_ = TFocusTarget::FtsQuery;
  if (FFtsActive) SetFtsActive(false);
  state_.OkIsDefault = false;
  Changed();
}

// ---- long-text mode

bool TDataFormCore::RecordHasLongText() {
  if (Empty() || CurEmpty()) return false;
  if (!target_)
    if (const std::optional<bool> own = variant_.HasLongText(*this)) return *own;
  return longText_ && !longText_->MemoIsEmpty(CurApollo());
}

bool TDataFormCore::LoadLongTextOfRecord() {
  if (!longText_) return false;
  if (CurEmpty()) {
    // Without a record the port is emptied, otherwise the text of the record shown before would
    // remain in view.
    longText_->Reset();
    return false;
  }
  return longText_->Load(CurApollo());
}

void TDataFormCore::Button_LangtextClick() {
  SetLongTextMode(!FLongTextMode);
  if (!FLongTextMode) FocusSearchEdit();
}

void TDataFormCore::SetLongTextMode(bool on) {
  FLongTextMode = on;
  SetSearchMode(false);
  state_.Langtext.Caption = on ? "&Übersicht" : variant_.LongTextCaption();
  state_.Langtext.Hint = on ? "zurück zur Übersicht" : variant_.LongTextHint();
  // In the long-text view the button is the way back, whatever the record
  // holds; in the overview it opens only a long text that exists.
  state_.Langtext.Enabled = on || (Table_Main.Active() && RecordHasLongText());
  // The search edits seek main records: off while another record is shown
  // in browse mode.
  const bool keys = (!on || FEditMode) && (FEditMode || !target_);
  for (int i = 0; i < 2; ++i) {
    state_.SearchEnabled[i] = keys && !FFtsActive;
    state_.SearchColor[i] = state_.SearchEnabled[i] ? TViewColor::clWindow : TViewColor::clBtnFace;
  }
  // The first key list follows the same rule as the search edits, except that the full-text filter
  // does not disable it.
  state_.FirstKeyEnabled = keys;
  state_.FirstKeyColor = keys ? TViewColor::clWindow : TViewColor::clBtnFace;
  state_.NavigatorAllButtons = !on;
  state_.PanelGridVisible = !FEditMode;
  if (on) {
    state_.GridVisible = false;
    state_.TabsVisible = false;
    state_.ButtonBarVisible = FEditMode;
    state_.RulerVisible = FEditMode;
    state_.TextVisible = true;
    LoadLongTextOfRecord();
  } else {
    state_.TextVisible = false;
    state_.RulerVisible = false;
    state_.ButtonBarVisible = false;
    state_.TabsVisible = true;
    state_.GridVisible = true;
  }
  UpdateControls();
}

// ---- edit mode

void TDataFormCore::SetEditMode(bool on) {
  FEditMode = on;
  // Must be noted before SetLongTextMode below turns the text view on for the edit. On leaving,
  // that call uses it to return to the view the user came from.
  if (on) FLongTextBeforeEdit = FLongTextMode;
  if (!on) {
    state_.KeyControlsEnabled = true;
    FOldNumber.reset();
  }
  state_.DataEditsEnabled = on;
  state_.DataColor = on ? TViewColor::clWindow : TViewColor::clBtnFace;
  state_.PickerButtonsVisible = !on;
  const TDataFormTexts texts = variant_.Texts();
  state_.OK.Caption = on ? "&Sichern" : "OK";
  state_.OK.Hint = on ? "Änderungen speichern" : texts.OkHint;
  state_.CancelIsCloseKind = !on;
  state_.Cancel.Caption = on ? "&Ungültig" : "Zurück";
  state_.Cancel.Hint = on ? "Änderungen verwerfen" : texts.CloseHint;
  if (prices_) {
    prices_->SetEditMode(on);
    if (on) {
      // The model gets the record's current fields before it takes its references, so these belong
      // to the record about to be edited and not to one shown earlier.
      if (!CurEmpty()) prices_->SetFields(ReadPriceFields(CurTable()));
      prices_->TakeReferences();
    }
  }
  variant_.EditModeChanged(*this, on);
  SetLongTextMode(on || FLongTextBeforeEdit);
  UpdateControls();
  state_.PanelGridVisible = !on;
  state_.TextReadOnly = !on;
  if (longText_) longText_->SetReadOnly(!on);
  if (on)
    Focus(TFocusTarget::TextControl);
  else
    FocusSearchEdit();
  Changed();
}

void TDataFormCore::UpdateControls() {
  const bool empty = Empty();
  const bool ro = form_.ReadOnly;
  // In browse mode OK hands over a record, so it is hidden when the form is read-only or there is
  // nothing to choose. During an edit it is the save button and stays visible even if the table
  // was empty.
  state_.OK.Visible = FEditMode || (!ro && !empty);
  state_.KurztextVisible = !FEditMode && !ro && !empty;
  state_.Neu.Visible = !FEditMode;
  state_.Aendern.Visible = state_.Loeschen.Visible = state_.Langtext.Visible = !FEditMode && !empty;
  state_.FtsPanelVisible = !FLongTextMode && !empty && !target_;
  state_.EuroPanelVisible = FEditMode && !empty;
  Changed();
}

void TDataFormCore::ShowLockMessage() {
  ui::Messages().Show(variant_.Texts().LockMessage, ui::MsgIcon::Warning, ui::MsgButtons::Yes);
}

void TDataFormCore::Button_NeuClick() {
  if (FEditMode || !Table_Main.Active()) return;
  // A new record is always a main record.
  if (target_) {
    DropTarget();
    ShowCurrent();
  }
  bool withTemplate = false;
  if (!Empty()) withTemplate = ui::AskYesNo(variant_.Texts().TemplateQuestion);
  try {
    NewRecord(withTemplate);
  } catch (const std::exception& e) {
    ui::ShowException(e);
    try {
      // Brings the form back to browsing if the new record failed halfway: the insert is
      // cancelled, held controls are released, and the old record is shown again.
      Table_Main.Cancel();
    } catch (...) {
    }
    if (view_) view_->HoldDataEdits(false);
    SetEditMode(false);
    DataSource_MainDataChange();
  }
}

void TDataFormCore::NewRecord(bool withTemplate) {
  // Kept for Button_CancelClick, which goes back to this record. 0 stands for an empty table,
  // where there is nothing to return to.
  FRecNo = Empty() ? 0 : Apollo_Main.RecNo();
  if (FFtsActive) {
    state_.FtsQuery.clear();
    lastFocus_ = TFocusTarget::None;
    SetFtsActive(false);
  }
  // Edit mode comes before Insert, so that the change events of the insert are ignored. It also
  // loads the current record's long text into the port, which is how a template passes its text
  // on.
  SetEditMode(true);
  // What the template carries: every field it names, both currencies of
  // the money fields alike.
  struct Carried {
    std::string name;
    db::TFieldType type;
    bool null;
    std::string text;
    double number;
    bool flag;
    rtl::TDateTime date;
  };
  std::vector<Carried> carried;
  if (withTemplate) {
    if (view_) view_->HoldDataEdits(true);
    // The values are copied out now because Insert moves to a blank record. Numbers, flags and
    // dates keep their type instead of going through text, and null is remembered separately so
    // that it does not turn into 0 or an empty text.
    for (const std::string& name : variant_.TemplateFields(Table_Main)) {
      const db::TField* f = Table_Main.FindField(name);
      if (!f) continue;
      Carried c{name, f->DataType(), f->IsNull(), {}, 0, false, {}};
      switch (c.type) {
        case db::TFieldType::ftInteger:
        case db::TFieldType::ftFloat: c.number = f->AsFloat(); break;
        case db::TFieldType::ftBoolean: c.flag = f->AsBoolean(); break;
        case db::TFieldType::ftDate: c.date = f->AsDateTime(); break;
        default: c.text = f->AsString(); break;
      }
      carried.push_back(std::move(c));
    }
  }
  const std::string prefixField = variant_.KeyPrefixField();
  const std::string prefix = (!prefixField.empty() && !Empty()) ? Table_Main.FieldByName(prefixField).AsString() : "";
  const std::string number = Empty() ? std::string() : Table_Main.FieldByName(variant_.NumberField()).AsString();
  const db::TField* meField = Table_Main.FindField("ME");
  const std::string unit = (meField && !Empty()) ? meField->AsString() : std::string();
  Table_Main.Insert();
  for (const Carried& c : carried) {
    db::TField& f = Table_Main.FieldByName(c.name);
    if (c.null) {
      f.Clear();
      continue;
    }
    switch (c.type) {
      case db::TFieldType::ftInteger:
      case db::TFieldType::ftFloat: f.SetAsFloat(c.number); break;
      case db::TFieldType::ftBoolean: f.SetAsBoolean(c.flag); break;
      case db::TFieldType::ftDate: f.SetAsDateTime(c.date); break;
      default: f.SetAsString(c.text); break;
    }
  }
  // Prefix, number and unit are taken over even without a template; the old number serves as the
  // starting point for the next free one below.
  if (!prefixField.empty()) Table_Main.FieldByName(prefixField).SetAsString(prefix);
  Table_Main.FieldByName(variant_.NumberField()).SetAsString(number);
  if (meField) Table_Main.FieldByName("ME").SetAsString(unit);
  if (withTemplate) {
    if (view_) view_->HoldDataEdits(false);
    if (prices_) prices_->SetFields(ReadPriceFields(Table_Main));
    variant_.NewRecordFromTemplate(*this);
  } else {
    state_.SearchText[1].clear();
    if (!variant_.SearchTermField().empty())
      if (db::TField* s = Table_Main.FindField(variant_.SearchTermField())) s->Clear();
    if (longText_) longText_->Reset();
    if (prices_) {
      prices_->SetFields(ReadPriceFields(Table_Main));
      prices_->SetNewDefaults();
      WritePriceFields(Table_Main, prices_->Fields());
      state_.Preis = prices_->Display().Preis;
    }
    variant_.NewRecordDefaults(*this);
  }
  db::TField& nr = Table_Main.FieldByName(variant_.NumberField());
  // A previous number is passed through NextFreeNumber to find a free one. With no record before,
  // or one without a number, counting starts at "00001".
  if (!Trim(number).empty()) {
    NextFreeNumber(nr, prefix, variant_.NumberSuffix(Table_Main), Apollo_Main);
  } else {
    nr.SetAsString("00001");
  }
  // Save takes the number from this edit and not from the field, so the new number has to be shown
  // here.
  state_.SearchText[0] = nr.AsString();
  if (withTemplate) {
    const db::TField* s = variant_.SearchTermField().empty() ? nullptr : Table_Main.FindField(variant_.SearchTermField());
    state_.SearchText[1] = s ? s->AsString() : std::string();
  }
  ShowPickers();
  Focus(TFocusTarget::SearchEdit1);
  Changed();
}

void TDataFormCore::Button_AendernClick(bool changeNumber) {
  if (FEditMode || Empty() || CurEmpty()) return;
  FRecNo = CurApollo().RecNo();
  SetEditMode(true);
  // The number may change only on request, on a main record and with the variant's consent.
  // FOldNumber is then filled, and that is what makes Save check the number and move dependent
  // rows.
  const bool numberFree = changeNumber && !target_ && variant_.NumberChangeable();
  state_.KeyControlsEnabled = numberFree;
  FOldNumber.reset();
  if (numberFree) FOldNumber = Table_Main.FieldByName(variant_.NumberField()).AsString();
  try {
    CurTable().Edit();
  } catch (const db::EDBEngineError&) {
    ShowLockMessage();
    SetEditMode(false);
    ShowCurrent();
    return;
  } catch (const std::exception& e) {
    ui::ShowException(e);
    SetEditMode(false);
    ShowCurrent();
    return;
  }
  // Save writes the edits back into the record, so they must hold its own keys before the user
  // starts.
  ShowRecordKeys(0);
  ShowPickers();
  Changed();
}

TSaveResult TDataFormCore::Save() {
  if (target_) return SaveTarget();
  db::TTable& t = Table_Main;
  // 1. The search edits and the account into the record.
  try {
    t.FieldByName(variant_.NumberField()).SetAsString(state_.SearchText[0]);
    if (!variant_.SearchTermField().empty())
      if (db::TField* s = t.FindField(variant_.SearchTermField())) s->SetAsString(state_.SearchText[1]);
    if (variant_.HasErloesKonto()) {
      if (db::TField* k = t.FindField("ERLOESKTO")) {
        // An account number typed without leaving the combo counts as its
        // item, so that it is not stored empty.
        std::string text = state_.ErloesKtoText;
        // A typed "8400" is completed to "8400 Erlöse" and stored as "8400 ". If no item matches,
        // the text stays as typed and KontoOfComboText takes what precedes its first blank.
        const int i = Trim(text).empty() ? -1 : MatchKontoItem(state_.KontoItems, text);
        if (i >= 0) text = state_.KontoItems[static_cast<std::size_t>(i)].Text;
        k->SetAsString(KontoOfComboText(text));
      }
    }
    variant_.BeforeSave(*this);
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return TSaveResult::PostFailed;
  }
  // 2.
  const bool changed = t.State() == db::TDataSetState::dsEdit;
  // 3.
  if (!variant_.KeyComplete(t)) {
    // Refusals and failed posts return before edit mode ends, so the user's input remains and can
    // be corrected.
    ui::ErrorBox(variant_.Texts().IncompleteKey);
    Focus(TFocusTarget::SearchEdit1);
    return TSaveResult::IncompleteKey;
  }
  const std::string prefixField = variant_.KeyPrefixField();
  std::uint32_t recno = 0;
  bool rowsMoved = false;  // NumberChanged moved the rows of the old number
  try {
    // The number stays ours from its check to the post: every program of
    // ours allocates numbers under this lock.
    std::optional<TNumberLock> numberLock;
    db::TField& numberField = t.FieldByName(variant_.NumberField());
    // The record's own number typed another way ("1" for "00001") is no
    // change: it keeps its number as stored (else the check below would
    // find it taken - by the record itself).
    if (changed && FOldNumber && SameNumber(numberField, numberField.AsString(), *FOldNumber, Apollo_Main))
      numberField.SetAsString(*FOldNumber);
    // Another number for an existing record: checked as a new record's is
    // (a taken one would give two records one number), and the rows that
    // hang on the old number follow it in the same save.
    if (changed && FOldNumber && !SameNumber(numberField, numberField.AsString(), *FOldNumber, Apollo_Main)) {
      // The lock object is declared in the try block, so it is held through the check, the move of
      // the dependent rows and the post, and released however the block is left.
      numberLock.emplace(t);
      const std::string prefix = prefixField.empty() ? std::string() : t.FieldByName(prefixField).AsString();
      if (!CheckNumber(numberField, prefix, variant_.NumberSuffix(t), Apollo_Main)) {
        Focus(TFocusTarget::SearchEdit1);
        return TSaveResult::NumberRefused;
      }
      // Compared once more after the check, so that the dependent rows move only if the number in
      // the field still differs from the old one.
      if (!SameNumber(numberField, numberField.AsString(), *FOldNumber, Apollo_Main)) {
        if (!variant_.NumberChanged(*this, *FOldNumber)) {
          Focus(TFocusTarget::SearchEdit1);
          return TSaveResult::NumberRefused;
        }
        rowsMoved = true;
      }
    }
    if (!changed) {
      numberLock.emplace(t);
      const std::string prefix = prefixField.empty() ? std::string() : t.FieldByName(prefixField).AsString();
      if (!CheckNumber(t.FieldByName(variant_.NumberField()), prefix, variant_.NumberSuffix(t), Apollo_Main)) {
        Focus(TFocusTarget::SearchEdit1);
        return TSaveResult::NumberRefused;
      }
    }
    t.Post();
    // The engine's number of the row just written: with other stations
    // appending at the same time the last record may be another's.
    recno = Apollo_Main.RecNo();
  } catch (const std::exception& e) {
    ui::ShowException(e);
    // The dependent rows have already moved when the post fails, so the variant is told to deal
    // with the old number. This happens only if NumberChanged returned true; a failure inside it
    // does not lead here.
    if (rowsMoved) {
      try {
        variant_.NumberChangeFailed(*this, *FOldNumber);
      } catch (const std::exception& again) {
        ui::ShowException(again);
      }
    }
    return TSaveResult::PostFailed;
  }
  TSaveResult result = TSaveResult::Saved;
  try {
    Apollo_Main.GoTo(changed ? FRecNo : recno);
    if (changed) recno = FRecNo;
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  // Long text and index entry are tied to the record number. They are written only when the table
  // is browsing and the cursor stands on the record just saved, otherwise they would go to another
  // record.
  if (t.State() == db::TDataSetState::dsBrowse && Apollo_Main.RecNo() == recno) {
    if (longText_ && !longText_->Save(Apollo_Main)) {
      ui::ErrorBox(kLongTextNotSaved);
      result = TSaveResult::LongTextFailed;
    }
    if (variant_.TableDesc().HasFullText) {
      std::string why;
      if (Fts_Main.Open(FtsIndexFile(), TFtsMode::Update) <= 0) {
        why = Fts_Main.LastError();
      } else {
        // Entry n belongs to record n, new or changed alike.
        if (!Fts_Main.Replace(FtsNormalize(variant_.FullText(t)), static_cast<std::int32_t>(recno)))
          why = Fts_Main.LastError();
        // The index is closed even if the entry could not be replaced, and the first error is the
        // one reported. The record itself is already posted, so a failure here changes only the
        // result.
        if (!Fts_Main.Close() && why.empty()) why = Fts_Main.LastError();
      }
      if (!why.empty()) {
        ui::ErrorBox(kFullTextNotSaved + why);
        if (result == TSaveResult::Saved) result = TSaveResult::FullTextFailed;
      }
    }
  }
  // Follows the saving of the long text, because leaving edit mode can load the text from the
  // table again and would replace what is in the port.
  SetEditMode(false);
  try {
    t.Refresh();
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  variant_.AfterSave(*this, recno, changed);
  DataSource_MainDataChange();
  return result;
}

void TDataFormCore::Button_OkClick() {
  if (FEditMode) {
    Save();
    return;
  }
  HandOver();
}

void TDataFormCore::HandOver() {
  // In browse mode OK does nothing without a caller, without a record or in a read-only form.
  if (form_.ReadOnly || form_.CallerWnd == 0 || Empty()) return;
  THandOverRequest r;
  r.Caller = form_.CallerWnd;
  r.RequestNr = variant_.RequestNumber();
  r.ReadOnly = form_.ReadOnly;
  r.FormMode = form_.FormMode;
  r.ShortText = state_.Kurztext;
  TChoiceResult c;
  try {
    c = variant_.HandOver(*this, r);
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return;
  }
  // A message is shown independently of the next step, so the form may still close or stay open
  // after it.
  if (!c.HandOver.Message.empty()) ui::ErrorBox(c.HandOver.Message);
  switch (c.Next) {
    case TAfterChoice::Close:
      if (view_) view_->CloseForm(true);
      break;
    case TAfterChoice::StayOpen:
      FocusSearchEdit();
      break;
    case TAfterChoice::Nothing:
      break;
  }
}

void TDataFormCore::MOK_DBGridDblClick() {
  if (DblClickHandsOver(FEditMode, form_.ReadOnly, Empty())) Button_OkClick();
}

void TDataFormCore::Button_CancelClick() {
  if (FEditMode) {
    try {
      // The variant is told before the table cancels, while the edited record is still current.
      // Each part catches its own errors, so edit mode is left in any case.
      variant_.EditCancelled(*this);
    } catch (const std::exception& e) {
      ui::ShowException(e);
    }
    try {
      CurTable().Cancel();
      // The cursor returns to the record where the edit or the insert began; after an insert into
      // an empty table there is none.
      if (FRecNo != 0) CurApollo().GoTo(FRecNo);
      CurTable().Refresh();
    } catch (const std::exception& e) {
      ui::ShowException(e);
    }
    if (view_) view_->HoldDataEdits(false);
    SetEditMode(false);
    ShowCurrent();
    return;
  }
  if (view_) view_->CloseForm(false);
}

void TDataFormCore::Button_LoeschenClick() {
  if (FEditMode || Empty()) return;
  if (target_) {
    // The form deletes the row of its other cursor itself (its own
    // question, its own consequences).
    if (target_->Delete) {
      // Called through a copy, because deleting can replace or drop the target and would destroy
      // the function while it runs.
      const std::function<void()> del = target_->Delete;
      del();
    }
    UpdateControls();
    FocusSearchEdit();
    return;
  }
  if (!ui::AskYesNo(variant_.Texts().DeleteQuestion)) return;
  // If the variant returns true it has done the deletion itself. Otherwise the standard way is
  // taken, with the index only for tables that have full text; engine errors appear as the lock
  // message.
  if (!variant_.DeleteCurrent(*this))
    DeleteRecord(Apollo_Main, variant_.TableDesc().HasFullText ? &Fts_Main : nullptr, [this](const std::exception& e) {
    if (dynamic_cast<const db::EDBEngineError*>(&e))
      ShowLockMessage();
    else
      ui::ShowException(e);
  });
  UpdateControls();
  DataSource_MainDataChange();
  FocusSearchEdit();
}

// ---- the record target

bool TDataFormCore::SetRecordTarget(std::optional<TRecordTarget> target) {
  // During an edit the target must not change: Save and Cancel work through it and would otherwise
  // act on a different table than the one being edited.
  if (FEditMode) return false;
  if (target && (!target->Table || !target->Source || !target->Apollo)) return false;
  const bool had = target_.has_value();
  target_ = std::move(target);
  if (!had && !target_) return true;
  if (view_) view_->RecordSourceChanged(target_ ? target_->Source : &DataSource_Main);
  // Called with the mode unchanged, only to work out again which controls are enabled, since that
  // depends on whether a target is set.
  SetLongTextMode(FLongTextMode);
  ShowCurrent();
  return true;
}

// Does not show the main record itself; callers that need it call ShowCurrent afterwards. That
// lets DataSource_MainDataChange use it while it is already running.
void TDataFormCore::DropTarget() {
  if (!target_) return;
  target_.reset();
  if (view_) view_->RecordSourceChanged(&DataSource_Main);
  SetLongTextMode(FLongTextMode);
}

void TDataFormCore::ShowCurrent() {
  if (target_)
    RecordTargetDataChange();
  else
    DataSource_MainDataChange();
}

void TDataFormCore::RecordTargetDataChange() {
  // The counterpart of DataSource_MainDataChange for the target's rows, with the same guard
  // against events during an edit or from within itself. Pickers and the variant's RecordShown are
  // left out; the target's own Shown callback runs instead.
  if (!target_ || FEditMode || inChange_ || !target_->Table->Active()) return;
  inChange_ = true;
  struct Reset {
    bool& b;
    ~Reset() { b = false; }
  } reset{inChange_};
  const bool empty = CurEmpty();
  if (FLongTextMode) {
    LoadLongTextOfRecord();
    state_.Langtext.Enabled = true;
  } else {
    state_.Langtext.Enabled = !empty && longText_ && !longText_->MemoIsEmpty(CurApollo());
  }
  CompleteUnitList();
  if (FSearchMode && !FKeyPending) SetSearchMode(false);
  ShowRecordKeys(FSearchEdit);
  ShowPrices();
  if (target_->Shown) {
    const std::function<void()> shown = target_->Shown;
    shown();
  }
  Changed();
  if (!FLongTextMode && !FSearchMode && !QueryFocused()) FocusSearchEdit();
}

// Saves a row of the target's table without number check, number lock or full-text index, which
// belong to main records. A failed post leaves edit mode on.
TSaveResult TDataFormCore::SaveTarget() {
  // A copy: the callbacks may change the target.
  const TRecordTarget target = *target_;
  db::TTable& t = *target.Table;
  try {
    if (!target.NumberField.empty())
      if (db::TField* f = t.FindField(target.NumberField)) f->SetAsString(state_.SearchText[0]);
    if (!target.SearchTermField.empty())
      if (db::TField* f = t.FindField(target.SearchTermField)) f->SetAsString(state_.SearchText[1]);
    variant_.BeforeSave(*this);
    t.Post();
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return TSaveResult::PostFailed;
  }
  TSaveResult result = TSaveResult::Saved;
  try {
    if (FRecNo != 0) target.Apollo->GoTo(FRecNo);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  const std::uint32_t recno = target.Apollo->RecNo();
  // The text is stored only if the cursor is back on the record whose edit began, so that it
  // cannot land in another row.
  if (t.State() == db::TDataSetState::dsBrowse && recno == FRecNo && longText_ && !longText_->Save(*target.Apollo)) {
    ui::ErrorBox(kLongTextNotSaved);
    result = TSaveResult::LongTextFailed;
  }
  if (target.Saved) {
    try {
      target.Saved(recno);
    } catch (const std::exception& e) {
      ui::ShowException(e);
    }
  }
  SetEditMode(false);
  try {
    // The Saved callback has run by now and may have closed the table, hence the question before
    // refreshing.
    if (t.Active()) t.Refresh();
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  ShowCurrent();
  return result;
}

// ---- the rest of the handlers

void TDataFormCore::CheckBox_AbgleichClick(bool euroDM, bool dmEuro) {
  // The flags are kept in state_ even without a price model; FormShow passes them on when it
  // builds one.
  state_.AbgleichEuroDM = euroDM;
  state_.AbgleichDMEuro = dmEuro;
  if (prices_) {
    prices_->SyncDMFromEuro = euroDM;
    prices_->SyncEuroFromDM = dmEuro;
  }
  Changed();
}

void TDataFormCore::CurrencyButtonChange(bool euro) {
  state_.ShowEuro = euro;
  if (prices_) {
    prices_->SetEuroShown(euro);
    state_.Preis = prices_->Display().Preis;
  }
  variant_.RecordShown(*this);
  Changed();
}

void TDataFormCore::FillKontoList() {
  TStringList items;
  // The items are read into a list of their own first, so a failed read leaves the previous list
  // in use.
  if (FillStrings(kKONTO, 1, form_.MainIni.get(), "NR", "BEZ", items, true, true)) state_.KontoItems = std::move(items);
}

void TDataFormCore::SpeedButton_ErloeskontoClick() {
  if (const TSelectKontoFn& pick = SelectKontoHook()) {
    try {
      pick(form_.MainIni->FileName());
    } catch (const std::exception& e) {
      ui::ShowException(e);
    }
  }
  // List and record are read again whether or not a hook is set or it failed, because the accounts
  // may have been changed in the meantime.
  FillKontoList();
  try {
    if (Table_Main.Active()) Table_Main.Refresh();
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  ShowPickers();
  Changed();
}

// Blank text is accepted as "no account". A typed "8400" is replaced by its full item. An unknown
// account is reported, gets the focus back and returns false, while the text stays for correction.
bool TDataFormCore::ComboBox_ErloesKtoExit(const std::string& text) {
  state_.ErloesKtoText = text;
  if (Trim(text).empty()) return true;
  const int i = MatchKontoItem(state_.KontoItems, text);
  if (i < 0) {
    ui::ErrorBox(kKontoMissing);
    Focus(TFocusTarget::ErloesKto);
    return false;
  }
  state_.ErloesKtoText = state_.KontoItems[static_cast<std::size_t>(i)].Text;
  Changed();
  return true;
}

}  // namespace kelvo::catalogue

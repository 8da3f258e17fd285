#include "masterdata/address/AdressVariant.h"

#include "core/tablemaint/TableMaint.h"
#include "core/ui/MessageBox.h"
#include "masterdata/address/AdressLogic.h"
#include "masterdata/address/Billing.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Errors.h"
#include "platform/dataset/Field.h"
#include "platform/xbase/Engine.h"
#include "platform/rtl/DateTime.h"

namespace kelvo::address {

namespace {

bool Editing(const db::TTable& t) {
  return t.Active() && (t.State() == db::TDataSetState::dsEdit || t.State() == db::TDataSetState::dsInsert);
}

// The address number as the dependent rows store it.
std::string UpperNumber(const db::TTable& main) {
  std::string nr = TrimmedField(main, "KU_NR");
  for (char& c : nr)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return nr;
}

// A cascade that was refused or failed: the lock message as the form shows
// it for a locked address, any other failure as an error.
void ShowRefusal(const TDeleteResult& r) {
  if (r.Ok || r.Message.empty()) return;
  if (r.Locked)
    ui::Messages().Show(r.Message, ui::MsgIcon::Warning, ui::MsgButtons::Yes);
  else
    ui::ErrorBox(r.Message);
}


// Deletes the records RECNOS of APOLLO's table (those the engine still has
// undeleted); the cursor ends where it was.
void DeleteRows(db::TApollo& apollo, db::TTable& t, const std::vector<std::uint32_t>& recnos) {
  if (recnos.empty() || !t.Active()) return;
  for (std::uint32_t r : recnos) {
    apollo.GoTo(r);
    if (t.Eof() || apollo.RecNo() != r) continue;
    t.Delete();
  }
}

}  // namespace

void ShowRowError(const std::exception& e) {
  if (dynamic_cast<const db::ELockError*>(&e))
    ui::Messages().Show(kLockMessage, ui::MsgIcon::Warning, ui::MsgButtons::Yes);
  else
    ui::ShowException(e);
}

TAdressVariant::TAdressVariant() {
  DataSource_Info.SetDataSet(&Table_Info);
  Apollo_Info.SetDataSource(&DataSource_Info);
  DataSource_Termin.SetDataSet(&Table_Termin);
  Apollo_Termin.SetDataSource(&DataSource_Termin);
  DataSource_Dokument.SetDataSet(&Table_Dokument);
  Apollo_Dokument.SetDataSource(&DataSource_Dokument);
}

TAdressVariant::~TAdressVariant() = default;

catalogue::TDataFormTexts TAdressVariant::Texts() const {
  catalogue::TDataFormTexts t;
  t.DefaultCaption = "tarvo - Adressen";
  t.LockMessage = kLockMessage;
  t.IncompleteKey = "Die Kunden-Nr muss angegeben werden!";
  t.DeleteQuestion = "Diese Adresse wirklich löschen?";
  t.TemplateQuestion = "Soll die gegenwärtig ausgewählte Adresse als Vorlage für die neue dienen?";
  t.OkHint = "diese Adresse übernehmen";
  t.CloseHint = "Adressfenster schließen";
  t.GridSection = "Adressen";
  for (const char* c : kSortTabCaptions) t.SortTabs.emplace_back(c);
  t.SearchLabel1 = "Kunden-N&r";
  t.SearchLabel2 = "Suchbe&griff";
  return t;
}

std::string TAdressVariant::SearchKey(const catalogue::TDataFormCore&, int order, const std::string& text) const {
  return address::SearchKey(text, order == 1 ? 0 : 1);
}

bool TAdressVariant::KeyComplete(const db::TTable& t) const { return !TrimmedField(t, "KU_NR").empty(); }

std::vector<std::string> TAdressVariant::TemplateFields(const db::TTable& t) const {
  std::vector<std::string> out;
  for (const std::string& n : TDataFormVariant::TemplateFields(t))
    if (n != "KU_NR" && n != "LASTRECH" && n != "LASTRDATE" && n != "UMSATZ" && n != "OFFEN" && n != "AENDERDAT")
      out.push_back(n);
  return out;
}

void TAdressVariant::ConfigureFields(db::TTable& t) {
  struct Col {
    const char* name;
    const char* label;
    int width;
  };
  static const Col shown[] = {{"KU_NR", "Kd-Nr", 5},      {"SUCH", "Suchbegriff", 8}, {"FA_TITEL", "Firma / Titel", 20},
                              {"NAME", "Name 1", 20},     {"STRASSE", "Straße", 20},  {"PLZ", "PLZ", 5},
                              {"ORT", "Ort", 15},         {"TEL", "Telefon", 15},     {"FAX", "Fax", 15},
                              {"FUNK_PRIV", "Funk-Tel / Priv", 15}};
  for (int i = 0; i < t.FieldCount(); ++i) t.Fields(i).SetVisible(false);
  for (const Col& c : shown)
    if (db::TField* f = t.FindField(c.name)) {
      f->SetVisible(true);
      f->SetDisplayLabel(c.label);
      f->SetDisplayWidth(c.width);
    }
  if (db::TField* f = t.FindField("NAME2")) {
    f->SetDisplayLabel("Name 2");
    f->SetDisplayWidth(20);
  }
  if (db::TField* f = t.FindField("EMAIL")) f->SetDisplayLabel("e-Mail");
  if (db::TField* f = t.FindField("AENDERDAT")) f->SetDisplayLabel("Änder-Datum");
  for (const char* n : {"LASTRECH", "LASTRDATE", "UMSATZ", "OFFEN", "BEMERKUNG", "BROWSTEXT"})
    if (db::TField* f = t.FindField(n)) f->Tag = 1;
}

bool TAdressVariant::OpenFurtherTables(catalogue::TDataFormCore& form) {
  Select.BeginShow();
  Apollo_Info.SetApolloEnv(&form.ApolloEnv1);
  Apollo_Termin.SetApolloEnv(&form.ApolloEnv1);
  Apollo_Dokument.SetApolloEnv(&form.ApolloEnv1);
  if (const TKeIniFile* ini = form.Form().MainIni.get()) {
    invoiceMask_ = CutChars(ini->ReadString("Konstanten", "FormatRechnungNr", "nnnnnb/jj"), 15);
    mainIsEuro_ = address::MainIsEuro(*ini, rtl::Date());
  }
  if (!Table_Info.Active() && !OpenTable(Apollo_Info, nullptr, kADR_INFO, form.Form().MainIni.get())) return false;
  if (!Table_Termin.Active()) OpenTable(Apollo_Termin, nullptr, kTERMIN, form.Form().MainIni.get());
  // The fields are new after each open: what the two grids show.
  if (db::TField* f = Table_Info.FindField("NR")) f->SetVisible(false);
  if (Table_Termin.Active()) {
    struct L {
      const char* name;
      const char* label;
    };
    for (const L& l : {L{"DATUM", "Datum"}, L{"ZEIT", "Zeit"}, L{"KURZTEXT", "Text"}})
      if (db::TField* f = Table_Termin.FindField(l.name)) f->SetDisplayLabel(l.label);
    for (const char* n : {"KUNDE", "LANGTEXT"})
      if (db::TField* f = Table_Termin.FindField(n)) f->SetVisible(false);
    InstallTerminDateRule(Table_Termin);
  }
  InstallRowRules(form);
  queriedFor_.clear();
  ReadLists(form);
  WalkLists(form);
  return true;
}

void TAdressVariant::InstallRowRules(catalogue::TDataFormCore& form) {
  db::TTable* main = &form.Table_Main;
  // A new row of either table is remembered while a new address is being
  // edited: Abbruch deletes it again, as no address will own it.
  auto newAddress = [&form] { return form.EditMode() && form.Table_Main.State() == db::TDataSetState::dsInsert; };
  // A new info line belongs to the current address; a line whose number was
  // written on purpose (the one at the billing recipient) keeps it.
  Table_Info.BeforePost = [this, main](db::TTable& t) {
    postingNew_[0] = t.State() == db::TDataSetState::dsInsert;
    db::TField* nr = t.FindField("NR");
    if (postingNew_[0] && nr && TrimmedField(t, "NR").empty()) nr->SetAsString(UpperNumber(*main));
  };
  // The query of the address's rows was evaluated before the new row
  // existed: the row joins it, or the grid would lose it at once.
  Table_Info.AfterPost = [this, main, newAddress](db::TTable& t) {
    if (postingNew_[0]) {
      if (Apollo_Info.QueryActive() && TrimmedField(t, "NR") == UpperNumber(*main))
        Apollo_Info.SetQueryBit(Apollo_Info.RecNo(), true);
      if (newAddress()) addedInfo_.push_back(Apollo_Info.RecNo());
    }
    postingNew_[0] = false;
  };
  Table_Termin.BeforePost = [this, main](db::TTable& t) {
    postingNew_[1] = t.State() == db::TDataSetState::dsInsert;
    if (db::TField* k = t.FindField("KUNDE")) k->SetAsString(UpperNumber(*main));
  };
  Table_Termin.AfterPost = [this, newAddress](db::TTable&) {
    if (postingNew_[1]) {
      if (Apollo_Termin.QueryActive()) Apollo_Termin.SetQueryBit(Apollo_Termin.RecNo(), true);
      if (newAddress()) addedTermin_.push_back(Apollo_Termin.RecNo());
    }
    postingNew_[1] = false;
  };
}

void TAdressVariant::CloseFurtherTables(catalogue::TDataFormCore& form) {
  if (selectionActive_) ClearSelection(form);
  infoMode_ = false;
  Table_Info.Close();
  Table_Termin.Close();
  CloseDokument();
  queriedFor_.clear();
}

bool TAdressVariant::OpenDokument(catalogue::TDataFormCore& form) {
  if (Table_Dokument.Active()) return true;
  try {
    if (!OpenTable(Apollo_Dokument, nullptr, kDOKUMENT, form.Form().MainIni.get())) return false;
    if (const int o = OrderOfTag(Apollo_Dokument, kJournalByNumber)) Apollo_Dokument.SetOrder(o);
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return false;
  }
  return true;
}

void TAdressVariant::CloseDokument() {
  Table_Dokument.Close();
  konditionen_ = TKonditionen{};
}

void TAdressVariant::ShowKonditionen(catalogue::TDataFormCore& form) {
  konditionen_ = TKonditionen{};
  konditionen_.Euro = mainIsEuro_;
  if (!Table_Dokument.Active() || !form.Table_Main.Active() || form.Empty()) return;
  const db::TField* nr = form.Table_Main.FindField("KU_NR");
  if (!nr) return;
  if (form.View()) form.View()->BusyCursor(true);
  try {
    konditionen_ = ComputeKonditionen(Apollo_Dokument, nr->AsString(), invoiceMask_, mainIsEuro_);
  } catch (const std::exception& e) {
    konditionen_ = TKonditionen{};
    konditionen_.Euro = mainIsEuro_;
    if (form.View()) form.View()->BusyCursor(false);
    ui::ShowException(e);
    return;
  }
  if (form.View()) form.View()->BusyCursor(false);
}

void TAdressVariant::QueryDependents(catalogue::TDataFormCore& form) {
  const std::string nr = TrimmedField(form.Table_Main, "KU_NR");
  if (nr == queriedFor_) return;
  // A row still being edited is finished under the address it was begun
  // for, before the rows follow the next one.
  if (!FinishInfoRow() || !FinishTerminRow()) return;
  queriedFor_ = nr;
  try {
    if (Table_Info.Active()) Apollo_Info.Query(InfoQueryExpr(nr));
    if (Table_Termin.Active()) {
      Apollo_Termin.Query(TerminQueryExpr(nr));
      Table_Termin.Last();
    }
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
}

void TAdressVariant::ReadLists(catalogue::TDataFormCore& form) {
  if (listsRead_ || !form.Form().StateIni) return;
  known_[0] = form.Form().StateIni->ReadSection("AdrBranchen");
  known_[1] = form.Form().StateIni->ReadSection("AdrArten");
  listsRead_ = true;
  listsEmpty_ = known_[0].empty() || known_[1].empty();
}

void TAdressVariant::WalkLists(catalogue::TDataFormCore& form) {
  // Once per form: a list that is still empty afterwards (no address has a
  // type) does not make every later show walk the table again.
  if (listsWalked_ || !form.Table_Main.Active()) return;
  listsWalked_ = true;
  if (!listsEmpty_) return;
  db::TTable& t = form.Table_Main;
  const std::uint32_t recno = form.Apollo_Main.RecNo();
  t.DisableControls();
  try {
    // The rows straight from the engine's cursor: only two fields are
    // wanted, and the data set's fields and links would cost more than the
    // read (1,000,000 addresses).
    xb::WorkArea& w = t.Cursor();
    const int branche = w.F("BRANCHE"), art = w.F("ART");
    const bool oem = w.OemTranslation();
    auto text = [oem](std::string raw) {
      while (!raw.empty() && raw.back() == ' ') raw.pop_back();
      return oem ? charset::OemToUtf8(raw) : charset::AnsiToUtf8(raw);
    };
    for (w.GoTop(); !w.Eof(); w.Skip(1)) {
      if (w.Deleted()) continue;
      CollectValue(form, text(w.GetRaw(branche)), "AdrBranchen");
      CollectValue(form, text(w.GetRaw(art)), "AdrArten");
    }
    if (recno > 0)
      form.Apollo_Main.GoTo(recno);
    else
      t.First();
  } catch (const std::exception& e) {
    t.EnableControls();
    ui::ShowException(e);
    return;
  }
  t.EnableControls();
}

void TAdressVariant::CollectListValue(catalogue::TDataFormCore& form, const char* field, const char* section) {
  CollectValue(form, TrimmedField(form.Table_Main, field), section);
}

void TAdressVariant::CollectValue(catalogue::TDataFormCore& form, const std::string& v, const char* section) {
  if (v.empty() || !form.Form().StateIni) return;
  std::vector<std::string>& known = known_[std::string(section) == "AdrBranchen" ? 0 : 1];
  for (const std::string& k : known)
    if (k == v) return;
  known.push_back(v);
  try {
    form.Form().StateIni->WriteString(section, v, "");
  } catch (const std::exception&) {
    // The lists only help the selection dialog; a state INI that cannot be
    // written does not stop the form.
  }
}

void TAdressVariant::RecordShown(catalogue::TDataFormCore& form) {
  if (!form.Table_Main.Active()) return;
  if (Table_Dokument.Active()) ShowKonditionen(form);
  QueryDependents(form);
  if (form.EditMode() || form.Empty()) return;
  ReadLists(form);
  CollectListValue(form, "BRANCHE", "AdrBranchen");
  CollectListValue(form, "ART", "AdrArten");
}

void TAdressVariant::BeforeSave(catalogue::TDataFormCore& form) {
  if (db::TField* f = form.Table_Main.FindField("AENDERDAT")) f->SetAsDateTime(rtl::Date());
  // What is still in a grid's cell editor goes into its row now: leaving
  // edit mode gives the info grid back to the addresses before the rows
  // are posted, and the editor's text would be lost with it.
  for (db::TTable* t : {&Table_Info, &Table_Termin})
    if (Editing(*t)) t->UpdateRecord();
}

catalogue::TChoiceResult TAdressVariant::HandOver(catalogue::TDataFormCore& form, const catalogue::THandOverRequest& r) {
  catalogue::TChoiceResult c;
  const THandOver h = HandOverAddress(form.Table_Main, r.Caller);
  if (h.Posted) {
    c.HandOver.Outcome = catalogue::THandOverOutcome::Posted;
    c.HandOver.Block = h.Block;
  } else {
    c.HandOver.Outcome = catalogue::THandOverOutcome::NoBlock;
    c.HandOver.Message = h.Message;
  }
  // The form hides in every case (its hide answers 3025 (0, 3035) too).
  c.Next = catalogue::TAfterChoice::Close;
  return c;
}

std::string TAdressVariant::FullText(const db::TTable& t) const {
  return TrimmedField(t, "FA_TITEL") + " " + TrimmedField(t, "NAME") + " " + TrimmedField(t, "NAME2") + " " +
         TrimmedField(t, "ANSPRECH") + " " + TrimmedField(t, "ORT");
}

bool TAdressVariant::DeleteCurrent(catalogue::TDataFormCore& form) {
  TAdressTables tabs{&form.Apollo_Main, &form.Fts_Main, Table_Info.Active() ? &Apollo_Info : nullptr,
                     Table_Termin.Active() ? &Apollo_Termin : nullptr};
  try {
    const TDeleteResult r = DeleteAddress(tabs);
    ShowRefusal(r);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  queriedFor_.clear();
  return true;
}

bool TAdressVariant::NumberChanged(catalogue::TDataFormCore& form, const std::string& oldNumber) {
  // A row still being edited is written first: the move below walks the
  // tables' rows.
  if (!FinishInfoRow() || !FinishTerminRow()) return false;
  TAdressTables tabs{&form.Apollo_Main, nullptr, Table_Info.Active() ? &Apollo_Info : nullptr,
                     Table_Termin.Active() ? &Apollo_Termin : nullptr};
  queriedFor_.clear();
  moved_.clear();
  try {
    TDeleteResult r = RenumberAddress(tabs, oldNumber);
    ShowRefusal(r);
    if (!r.Ok) QueryDependents(form);
    if (r.Ok) moved_ = std::move(r.Done);
    return r.Ok;
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  return false;
}

void TAdressVariant::NumberChangeFailed(catalogue::TDataFormCore& form, const std::string& oldNumber) {
  // The address keeps its stored number: so do the rows moved for it.
  const std::size_t left = UndoRowChanges(moved_);
  moved_.clear();
  if (left > 0) {
    std::string old = oldNumber;
    while (!old.empty() && old.back() == ' ') old.pop_back();
    ui::ErrorBox("Die Adresse " + old + " wurde nicht gespeichert.\r\nAchtung: " +
                 (left == 1 ? std::string("1 Zeile trägt") : std::to_string(left) + " Zeilen tragen") +
                 " schon die Nummer " + TrimmedField(form.Table_Main, "KU_NR") + " und " +
                 (left == 1 ? "konnte" : "konnten") + " nicht zurückgesetzt werden.");
  }
  queriedFor_.clear();
  QueryDependents(form);
}

bool TAdressVariant::FinishInfoRow() {
  if (!Editing(Table_Info)) return true;
  try {
    Table_Info.Post();
    return true;
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  return false;
}

bool TAdressVariant::FinishTerminRow() {
  if (!Editing(Table_Termin)) return true;
  try {
    if (TerminRowHasText(Table_Termin))
      Table_Termin.Post();
    else
      Table_Termin.Cancel();
    return true;
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  return false;
}

void TAdressVariant::EditCancelled(catalogue::TDataFormCore& form) {
  // A new address that is not saved leaves no rows behind.
  const bool newAddress = form.Table_Main.State() == db::TDataSetState::dsInsert;
  try {
    if (Table_Info.Active()) Table_Info.Cancel();
    if (Table_Termin.Active()) Table_Termin.Cancel();
    if (newAddress) {
      DeleteRows(Apollo_Info, Table_Info, addedInfo_);
      DeleteRows(Apollo_Termin, Table_Termin, addedTermin_);
    }
  } catch (const std::exception& e) {
    ShowRowError(e);
  }
  addedInfo_.clear();
  addedTermin_.clear();
  moved_.clear();
  queriedFor_.clear();
}

bool TAdressVariant::DeleteInfoLine(catalogue::TDataFormCore& form) {
  if (!Table_Info.Active() || form.EditMode() || (Table_Info.Eof() && Table_Info.Bof())) return false;
  try {
    Table_Info.Cancel();
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return false;
  }
  return DeleteRecord(Apollo_Info, nullptr, ShowRowError);
}

bool TAdressVariant::DeleteTermin(catalogue::TDataFormCore&) {
  if (!Table_Termin.Active()) return false;
  try {
    // A row not yet written is only dropped.
    if (Table_Termin.State() == db::TDataSetState::dsInsert) {
      Table_Termin.Cancel();
      return true;
    }
    Table_Termin.Cancel();
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return false;
  }
  if (Table_Termin.Eof() && Table_Termin.Bof()) return false;
  return DeleteRecord(Apollo_Termin, nullptr, ShowRowError);
}

std::optional<bool> TAdressVariant::HasLongText(const catalogue::TDataFormCore& form) const {
  return RemarkHasText(form.Table_Main);
}

void TAdressVariant::AfterSave(catalogue::TDataFormCore& form, std::uint32_t, bool) {
  // The address is written: its info line and appointment being edited
  // follow it.
  FinishInfoRow();
  FinishTerminRow();
  addedInfo_.clear();
  addedTermin_.clear();
  moved_.clear();
  if (Table_Info.Active() && form.Table_Main.Active()) {
    // Its line at the billing recipient.
    const TBillingResult r =
        WriteBillingInfo(form.Table_Main, Apollo_Info, [] { return ui::AskYesNo(kBillingQuestion); });
    if (r.Outcome == TBillingOutcome::Locked)
      ui::Messages().Show(r.Message, ui::MsgIcon::Warning, ui::MsgButtons::Yes);
    else if (r.Outcome == TBillingOutcome::Failed)
      ui::ErrorBox(r.Message);
  }
  // The rows shown are the saved address's (its number may be new).
  queriedFor_.clear();
  QueryDependents(form);
}

void TAdressVariant::SetInfoCaption(const std::string& text) {
  // An emptied caption would leave a button without a name.
  std::string c = address::InfoCaption(text);
  bool blank = true;
  for (char ch : c)
    if (ch != ' ' && ch != '&') blank = false;
  infoCaption_ = blank ? "&Info" : c;
}

void TAdressVariant::RestoreOwnOptions(catalogue::TDataFormCore& form) {
  if (!form.Form().StateIni) return;
  SetInfoCaption(form.Form().StateIni->ReadString(form.Section(), "Text1", "&Info"));
}

void TAdressVariant::SaveOwnOptions(catalogue::TDataFormCore& form) {
  if (!form.Form().StateIni) return;
  try {
    form.Form().StateIni->WriteString(form.Section(), "Text1", infoCaption_);
  } catch (const std::exception&) {
    // The caption is a convenience; a state INI that cannot be written
    // keeps the default.
  }
}

bool TAdressVariant::KeepTablesOnHide(catalogue::TDataFormCore&) { return Select.Hide(); }

bool TAdressVariant::ShowKeepsState(catalogue::TDataFormCore&) { return !Select.BeginShow(); }

std::uint32_t TAdressVariant::SetSelection(catalogue::TDataFormCore& form, const TAuswahl& auswahl) {
  if (auswahl.Empty()) return 0;
  std::uint32_t n = 0;
  try {
    n = ApplyAuswahl(form.Apollo_Main, Table_Termin.Active() ? &Apollo_Termin : nullptr, auswahl);
  } catch (const std::exception& e) {
    ui::ShowException(e);
    n = 0;
  }
  if (n == 0) {
    ui::InfoBox("Nichts gefunden.");
    selectionActive_ = false;
    recordsText_.clear();
    selectionLines_.clear();
  } else {
    selectionActive_ = true;
    selectionLines_ = auswahl.Lines;
    recordsText_ = RecordsLabel(n);
  }
  queriedFor_.clear();
  form.MutableViewState().Tab = form.Variant().TabOfOrder(form.Apollo_Main.Order());
  form.DataSource_MainDataChange();
  return n;
}

void TAdressVariant::ClearSelection(catalogue::TDataFormCore& form) {
  if (selectionActive_ && form.Table_Main.Active()) ClearFilter(form.Apollo_Main);
  selectionActive_ = false;
  selectionLines_.clear();
  recordsText_.clear();
}

void TAdressVariant::SetInfoMode(catalogue::TDataFormCore& form, bool on) {
  infoMode_ = on && Table_Info.Active() && !form.Empty();
  queriedFor_.clear();
  QueryDependents(form);
}

}  // namespace kelvo::address

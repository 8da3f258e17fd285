/*
 * Answers the hooks of the shared data form for materials and runs two price calculations over the
 * same record, one with and one without wages. Displaying a record pushes the view options and the
 * record's price fields into both calculations; a changed price goes through one of them, is
 * written to the table if that is being edited, and is then handed to the other so the two pages
 * agree. A second cursor on the same data serves the two alternative positions, and in choice mode
 * its moves write into the edited record. It exists only after OpenFurtherTables, so the methods
 * using it test for an open table first. OnShown tells the widget when to redraw.
 */
#include "masterdata/material/MaterialVariant.h"

#include <algorithm>

#include "core/helpers/Helpers.h"
#include "core/options/KeIni.h"
#include "core/ui/MessageBox.h"
#include "masterdata/catalogue/PriceFields.h"
#include "platform/charset/Charset.h"

namespace kelvo::material {

namespace {

// The form's edit mode and the state of the table are separate things; price changes and the
// choice of an alternative test this before they write to the main table.
bool Editing(const db::TTable& t) {
  return t.State() == db::TDataSetState::dsEdit || t.State() == db::TDataSetState::dsInsert;
}

// A column the table lacks reads as empty text, so a missing LIEFERANT counts as an incomplete key
// instead of raising an error.
std::string Str(const db::TTable& t, const char* f) {
  const db::TField* x = t.FindField(f);
  return x ? x->AsString() : std::string();
}

// Cuts in the ANSI code page, where an umlaut is one byte: "MÜL Müller" gives "MÜL", while three
// bytes of the UTF-8 text would give only "MÜ". Shorter text is returned unpadded.
std::string First3(std::string_view text) {
  std::string a = charset::Utf8ToAnsi(text);
  if (a.size() > 3) a.resize(3);
  return charset::AnsiToUtf8(a);
}

}  // namespace

TMaterialVariant::TMaterialVariant() = default;

const TTableDesc& TMaterialVariant::TableDesc() const { return kMATERIAL; }

catalogue::TDataFormTexts TMaterialVariant::Texts() const {
  catalogue::TDataFormTexts t;
  t.DefaultCaption = kDefaultCaption;
  t.LockMessage = kLockMessage;
  t.IncompleteKey = kKeyIncomplete;
  t.DeleteQuestion = DeleteQuestion(false);
  t.TemplateQuestion = kTemplateQuestion;
  t.OkHint = kOkHint;
  t.CloseHint = kCloseHint;
  t.GridSection = kSectionTitle;
  // Starts with the four fixed tabs; the fifth follows through OnAltNrModeChanged once a record's
  // supplier calls for it.
  t.SortTabs = SortTabs(false);
  t.SearchLabel1 = "Mat&erial-Nr";
  t.SearchLabel2 = "Suchbe&griff";
  return t;
}

// With the alternative-number mode off there are four tabs, so order 5 (tab 4) is out of range and
// falls back to tab 0.
int TMaterialVariant::TabOfOrder(int order) const { return material::TabOfOrder(order, altNrMode_ ? 5 : 4); }

// Order minus one is the tab, the reverse of OrderOfTab. On order 1, supplier "AB" and text "12"
// give "AB 12", as the supplier is padded to three characters. An empty table supplies an empty
// supplier.
std::string TMaterialVariant::SearchKey(const catalogue::TDataFormCore& form, int order, const std::string& text) const {
  const std::string lief = form.Empty() ? std::string() : Str(form.Table_Main, "LIEFERANT");
  return material::SearchKey(order - 1, lief, text).Key;
}

std::string TMaterialVariant::NumberSuffix(const db::TTable& t) const { return KzSuffix(Str(t, "KZ")); }

bool TMaterialVariant::KeyComplete(const db::TTable& t) const {
  return material::KeyComplete(Str(t, "LIEFERANT"), Str(t, "MATNR"));
}

std::optional<catalogue::TPickListDesc> TMaterialVariant::FirstKeyList() const {
  return catalogue::TPickListDesc{&kLIEFERER, 1, "NR", "NAME", true, false};
}

std::vector<std::string> TMaterialVariant::TemplateFields(const db::TTable& t) const {
  // The new material starts without variant letter (its number is chosen
  // with a blank letter).
  std::vector<std::string> names = TDataFormVariant::TemplateFields(t);
  std::erase(names, std::string("KZ"));
  return names;
}

// Sets the grid columns of the main table. Fields are looked up by name and absent ones skipped,
// so a table without some of these columns still opens.
void TMaterialVariant::ConfigureFields(db::TTable& t) {
  struct Col {
    const char* field;
    const char* title;  // nullptr: hidden
  };
  static const Col kCols[] = {
      {"LIEFERANT", "Lief"},       {"MATNR", "Material-Nr"},           {"KZ", "KZ"},
      {"SUCH", "Suchbegriff"},     {"KURZTEXT", nullptr},              {"ME", "ME"},
      {"MATEK", "EK"},             {"MATVK1", "Listenpreis"},          {"MATVK2", nullptr},
      {"MATVK3", nullptr},         {"ZEIT", "Zeit (min)"},             {"LOHNSATZEK", "Lohnsatz EK"},
      {"LOHNSATZ1", "Lohnsatz 1"}, {"LOHNSATZ2", nullptr},             {"LOHNSATZ3", nullptr},
      {"EUMATEK", "EK (EUR)"},     {"EUMATVK1", "Listenpreis (EUR)"},  {"EUMATVK2", nullptr},
      {"EUMATVK3", nullptr},       {"EULOHNSEK", "Lohnsatz EK (EUR)"}, {"EULOHNS1", "Lohnsatz 1 (EUR)"},
      {"EULOHNS2", nullptr},       {"EULOHNS3", nullptr},              {"ALTLIEF1", nullptr},
      {"ALTLIEF2", nullptr},       {"ALTMATNR1", nullptr},             {"ALTMATNR2", nullptr},
      {"ALTKZ1", nullptr},         {"ALTKZ2", nullptr},                {"CUKENNZ", nullptr},
      {"CUGEWICHT", nullptr},      {"VERPEINH", nullptr},              {"MEJEVERP", nullptr},
      {"PREISEINH", nullptr},      {"RABGR", nullptr},                 {"WG", nullptr},
      {"EANNR", nullptr},          {"ERLOESKTO", nullptr},             {"USTKZ", nullptr},
      {"INLAGER", nullptr},        {"TXDATA", nullptr},
  };
  for (const Col& c : kCols) {
    db::TField* f = t.FindField(c.field);
    if (f == nullptr) continue;
    if (c.title == nullptr) {
      f->SetVisible(false);
    } else {
      f->SetDisplayLabel(c.title);
    }
  }
  // The loop above has hidden this field; the label only matters once something makes the column
  // visible.
  if (db::TField* a = t.FindField("ALTMATNR1")) a->SetDisplayLabel("Alternativ-Nr");
  if (db::TField* b = t.FindField("BROWSTEXT")) {
    b->SetDisplayLabel("Bezeichnung");
    b->SetDisplayWidth(40);
    // Puts the one-line text directly behind the search term: with SUCH at index 3 it goes to 4.
    if (const db::TField* such = t.FindField("SUCH")) b->SetIndex(such->Index() + 1);
  }
}

// Without a main INI the list is empty and no supplier is found in it. The mode itself is not
// changed here but by the next RecordShown outside edit mode.
void TMaterialVariant::ReadAltMatNrSuche(catalogue::TDataFormCore& form) {
  altMatNrSuche_ = form.Form().MainIni ? form.Form().MainIni->ReadString("Konstanten", "AltMatNrSuche", "") : "";
}

// Builds the second cursor afresh. Choice mode is switched off before the old set is dropped,
// since that flag is what lets cursor moves write into the edited record. False means the cursor
// could not be opened or set up.
bool TMaterialVariant::OpenFurtherTables(catalogue::TDataFormCore& form) {
  altSelectMode_ = false;
  alt_ = TTableSet{};
  if (!OpenSecondCursor(form.Apollo_Main, alt_)) return false;
  if (alt_.Apollo) alt_.Apollo->SetApolloEnv(&form.ApolloEnv1);
  // The short text in one line, for the grid in choice mode.
  try {
    db::TTable& t = *alt_.Table;
    // The calculated column is added while the table is closed and comes into effect when it is
    // opened again. Its handler keeps a reference to the table, which works because the field
    // belongs to that same table.
    t.Close();
    auto& brows = t.AddField<db::TStringField>("BROWSTEXT", 255, db::TFieldKind::fkCalculated);
    brows.OnGetText = [&t](db::TField&, std::string& text, bool) {
      const db::TField* k = t.FindField("KURZTEXT");
      text = k ? MemoToLine(k->AsString()) : std::string();
    };
    t.Open();
    // The keys of the alternative positions are built for order 1, so the cursor has to stand on
    // it before anything is sought.
    alt_.Apollo->SetOrder(1);
    ConfigureAltFields();
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return false;
  }
  // A null field means the cursor moved to another record; a change of a single field is ignored.
  // The handler holds a reference to the form, which is why CloseFurtherTables removes it.
  alt_.DataSource->OnDataChange = [this, &form](db::TDataSource&, db::TField* field) {
    if (field == nullptr && altSelectMode_) AlternativeMoved(form);
  };
  ReadAltMatNrSuche(form);
  discountMode_ = false;
  return true;
}

void TMaterialVariant::ConfigureAltFields() {
  // The columns of the second cursor; the other fields hidden.
  struct Col {
    const char* field;
    const char* title;
  };
  static const Col kCols[] = {
      {"LIEFERANT", "Lief"},       {"MATNR", "Material-Nr"},    {"KZ", "KZ"},          {"SUCH", "Suchbegriff"},
      {"BROWSTEXT", "Kurztext"},   {"ME", "ME"},                {"MATEK", "EK"},       {"MATVK1", "Listenpreis"},
      {"MATVK2", "VK Preisgr. 1"}, {"MATVK3", "VK Preisgr. 2"}, {"ZEIT", "Zeit (min)"}, {"LOHNSATZ1", "Lohnsatz 1"},
      {"VERPEINH", "VERPEINH"},    {"MEJEVERP", "MEJEVERP"},    {"RABGR", "RABGR"},    {"WG", "WG"},
      {"EANNR", "EANNR"},          {"CUKENNZ", "CUKENNZ"},      {"CUGEWICHT", "CUGEWICHT"}, {"USTKZ", "USTKZ"},
  };
  static const char* const kMoney[] = {"MATEK", "MATVK1", "MATVK2", "MATVK3", "LOHNSATZ1"};
  db::TTable& t = *alt_.Table;
  // All columns are hidden first, then the listed ones are shown and numbered from 0. The index
  // advances only for fields that exist: if KZ were missing, SUCH would take 2 and leave no gap.
  for (int i = 0; i < t.FieldCount(); ++i) t.Fields(i).SetVisible(false);
  int index = 0;
  for (const Col& c : kCols) {
    db::TField* f = t.FindField(c.field);
    if (f == nullptr) continue;
    f->SetVisible(true);
    f->SetDisplayLabel(c.title);
    f->SetIndex(index++);
  }
  if (db::TField* b = t.FindField("BROWSTEXT")) b->SetDisplayWidth(40);
  for (const char* m : kMoney)
    if (auto* n = dynamic_cast<db::TNumericField*>(t.FindField(m))) n->SetDisplayFormat("0.00");
}

// The handler goes before the table is closed, so closing cannot trigger another take. The table
// object remains, which is why other methods ask for Active() and not just for a pointer.
void TMaterialVariant::CloseFurtherTables(catalogue::TDataFormCore& form) {
  altSelectMode_ = false;
  if (alt_.DataSource) alt_.DataSource->OnDataChange = nullptr;
  if (alt_.Table) alt_.Table->Close();
}

// Switching on is refused outside edit mode or without an open second cursor; switching off is
// always accepted. Callers have to check AltSelectMode() afterwards.
void TMaterialVariant::SetAltSelectMode(catalogue::TDataFormCore& form, bool on) {
  if (on == altSelectMode_) return;
  if (on && (!form.EditMode() || !alt_.Table || !alt_.Table->Active())) return;
  altSelectMode_ = on;
  // The grid with the second cursor in place of the text control; outside
  // the choice the views of the long-text mode again.
  catalogue::TDataFormViewState& s = form.MutableViewState();
  // In long-text edit mode, switching on hides the text, its button bar and the ruler and shows
  // the grid with all navigator buttons; switching off reverses this. The tabs stay hidden in both
  // cases, as they depend on edit mode alone.
  const bool text = form.LongTextMode();
  s.TabsVisible = !form.EditMode();
  s.TextVisible = !on && text;
  s.ButtonBarVisible = s.RulerVisible = !on && text && form.EditMode();
  s.PanelGridVisible = on || !form.EditMode();
  s.NavigatorAllButtons = on || !text;
  s.GridVisible = on || !text;
  // The widget changes the grid's data source here, before StateChanged makes the view apply the
  // new flags.
  if (OnAltSelectModeChanged) OnAltSelectModeChanged(on);
  if (form.View() != nullptr) form.View()->StateChanged();
}

void TMaterialVariant::ChooseAlternative(catalogue::TDataFormCore& form, int pos) {
  if (!form.EditMode() || !Editing(form.Table_Main) || !alt_.Apollo || !alt_.Table || !alt_.Table->Active()) return;
  // The position is set before the cursor moves, because a move reports to AlternativeMoved, which
  // writes into altPos_. When choice mode was already on for position 1, the old value would send
  // the new record there. Anything but 2 counts as 1.
  altPos_ = pos == 2 ? 2 : 1;
  SetAltSelectMode(form, true);
  if (!altSelectMode_) return;
  try {
    PositionAlternative(form.Table_Main, *alt_.Apollo, altPos_);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  // Taken also when the cursor stood there already (no move to report).
  AlternativeMoved(form);
}

void TMaterialVariant::AlternativeMoved(catalogue::TDataFormCore& form) {
  if (!Editing(form.Table_Main) || !alt_.Table || !alt_.Table->Active()) return;
  // Beginning and end at once means the table is empty, so there is no record to take.
  if (alt_.Table->Bof() && alt_.Table->Eof()) return;  // no material at all
  const std::string text = TakeAlternative(form.Table_Main, *alt_.Table, altPos_);
  if (OnAlternativeTaken) OnAlternativeTaken(altPos_, text);
}

// The moves made here reach the edited record through the cursor's OnDataChange. A key counts as
// taken even if its move failed, since the error has been shown; keys not listed go back to the
// caller.
bool TMaterialVariant::AltSelectKey(catalogue::TDataFormCore& form, int key) {
  if (!altSelectMode_ || !form.EditMode() || !alt_.Table || !alt_.Table->Active()) return false;
  // At least one row, so that the page keys still move in a very small grid; 10 is used when there
  // is no view.
  const int rows = form.View() != nullptr ? std::max(1, form.View()->VisibleRows()) : 10;
  db::TTable& t = *alt_.Table;
  try {
    switch (key) {
      case catalogue::vk::Prior: t.MoveBy(-rows); break;
      case catalogue::vk::Next: t.MoveBy(rows); break;
      case catalogue::vk::Home: t.First(); break;
      case catalogue::vk::End: t.Last(); break;
      case catalogue::vk::Up: t.Prior(); break;
      case catalogue::vk::Down: t.Next(); break;
      default: return false;
    }
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  return true;
}

// Replaces both calculations with new ones built from the current options. Only price group,
// currency and edit mode are carried over; the fields and percentages are lost, so Recalculate has
// to follow.
void TMaterialVariant::TakeDefaults(catalogue::TDataFormCore& form) {
  const TKeForm& k = form.Form();
  catalogue::TPriceDefaults d;
  d.LohnSatzEinkauf = k.LohnSatzEinkauf;
  d.LohnSatzVerkauf = {k.LohnSatzVerkauf, k.LohnSatzVerkauf2, k.LohnSatzVerkauf3};
  d.AufschlagMaterial = {k.AufschlagMaterial, k.AufschlagMaterial2, k.AufschlagMaterial3};
  d.AufschlagGeraete = k.AufschlagGeraete;
  d.SumCalcProportional = k.SumCalcProportional;
  catalogue::TPriceModel m(d, false);
  m.SetPriceGroup(prices_.PriceGroup());
  m.SetEuroShown(form.ViewState().ShowEuro);
  m.SetEditMode(prices_.EditMode());
  prices_ = m;
  TOhneLohnPage o(d);
  ohneLohn_ = o;
}

// Brings both calculations in line with the view options and the record. The price methods call it
// before applying a change, so that the change starts from what the table holds now. A closed
// table gives default price fields.
void TMaterialVariant::Recalculate(catalogue::TDataFormCore& form) {
  const auto& s = form.ViewState();
  if (prices_.EuroShown() != s.ShowEuro) prices_.SetEuroShown(s.ShowEuro);
  prices_.SyncDMFromEuro = ohneLohn_.SyncDMFromEuro = s.AbgleichEuroDM;
  prices_.SyncEuroFromDM = ohneLohn_.SyncEuroFromDM = s.AbgleichDMEuro;
  prices_.KeepMarkup = ohneLohn_.KeepMarkup = s.KonstanterAufschlag;
  prices_.DiscountMode = ohneLohn_.DiscountMode = discountMode_;
  ohneLohn_.EuroShown = s.ShowEuro;
  const catalogue::TPriceFields f = form.Table_Main.Active() ? catalogue::ReadPriceFields(form.Table_Main)
                                                             : catalogue::TPriceFields{};
  prices_.SetFields(f);
  prices_.ShowCalculation();
  ohneLohn_.Fields = f;
  ohneLohn_.ShowCalculation();
}

void TMaterialVariant::RecordShown(catalogue::TDataFormCore& form) {
  // The supplier is judged only while browsing, so typing a new one during an edit does not add or
  // remove the tab under the user.
  if (form.Table_Main.Active() && !form.Empty() && !form.EditMode()) {
    const bool on = material::AltNrMode(altMatNrSuche_, Str(form.Table_Main, "LIEFERANT"));
    if (on != altNrMode_) {
      altNrMode_ = on;
      if (OnAltNrModeChanged) OnAltNrModeChanged(on);
    }
  }
  // The form can already be in edit mode while the price model is not; the defaults are then
  // renewed before the calculation uses them.
  if (!prices_.EditMode() && form.EditMode()) TakeDefaults(form);
  Recalculate(form);
  // Tenths become kilograms: a stored 25 is shown as 2.5. Without an open table or the field, the
  // last weight stays.
  if (const db::TField* cu = form.Table_Main.Active() ? form.Table_Main.FindField("CUGEWICHT") : nullptr)
    CuGewichtKg = CuGewichtShown(cu->AsFloat());
  Show();
}

void TMaterialVariant::EditModeChanged(catalogue::TDataFormCore& form, bool editMode) {
  // The choice ends with the edit (the core sets the views afresh).
  if (altSelectMode_) {
    altSelectMode_ = false;
    if (OnAltSelectModeChanged) OnAltSelectModeChanged(false);
  }
  // TakeDefaults copies the model's old edit flag, so the new one is set after it. The references
  // are taken last, once Recalculate has loaded the record's prices.
  TakeDefaults(form);
  prices_.SetEditMode(editMode);
  Recalculate(form);
  if (editMode) prices_.TakeReferences();
  Show();
}

// The defaults are computed in the model and then written to the new record. The weight only
// starts at 0 here; it gets into CUGEWICHT in BeforeSave.
void TMaterialVariant::NewRecordDefaults(catalogue::TDataFormCore& form) {
  TakeDefaults(form);
  prices_.SetEditMode(true);
  Recalculate(form);
  prices_.SetNewDefaults();
  catalogue::WritePriceFields(form.Table_Main, prices_.Fields());
  CuGewichtKg = 0;
  Show();
}

void TMaterialVariant::BeforeSave(catalogue::TDataFormCore& form) {
  // The variant letter as typed (saved by Enter, its edit not left yet)
  // belongs to the number that is checked.
  if (Editing(form.Table_Main)) form.Table_Main.UpdateRecord();
  if (db::TField* cu = form.Table_Main.FindField("CUGEWICHT")) {
    // Kilograms go back to tenths, 2.5 to 25. The field is assigned only when the value differs,
    // so an unchanged weight does not touch the record.
    const double stored = CuGewichtStored(CuGewichtKg);
    if (cu->AsFloat() != stored) cu->SetAsFloat(stored);
  }
}

void TMaterialVariant::AfterSave(catalogue::TDataFormCore& form, std::uint32_t recno, bool changed) { Show(); }

// The supplier key is the first three characters of the chosen list entry. In edit mode it goes
// into the record, otherwise the table is positioned on that supplier. An index outside the list,
// as with no selection, does nothing.
void TMaterialVariant::FirstKeyListChanged(catalogue::TDataFormCore& form) {
  const auto& s = form.ViewState();
  if (s.FirstKeyIndex < 0 || s.FirstKeyIndex >= static_cast<int>(s.FirstKeyItems.size())) return;
  const std::string lief = First3(s.FirstKeyItems[static_cast<std::size_t>(s.FirstKeyIndex)].Text);
  if (form.EditMode()) {
    if (Editing(form.Table_Main)) form.Table_Main.FieldByName("LIEFERANT").SetAsString(lief);
    return;
  }
  if (!form.Table_Main.Active()) return;
  // The number tab comes first because the supplier alone is a prefix of that order's key. With
  // soft seek on, "ABC" can land on a longer key beginning with it.
  form.TabSet_SortierungChange(kTabNr);
  form.ApolloEnv1.SetSoftSeek(true);
  try {
    form.Apollo_Main.Seek(lief);
  } catch (const std::exception& e) {
    form.ApolloEnv1.SetSoftSeek(false);
    ui::ShowException(e);
    return;
  }
  // Soft seek must be off again on the error path too: the second cursor shares this environment,
  // and its search for alternatives needs exact hits.
  form.ApolloEnv1.SetSoftSeek(false);
  form.FocusSearchEdit();
}

catalogue::TChoiceResult TMaterialVariant::HandOver(catalogue::TDataFormCore& form,
                                                    const catalogue::THandOverRequest& r) {
  // The request is copied so that this form's own wage switch replaces whatever the caller had
  // set.
  catalogue::THandOverRequest mine = r;
  mine.LohnMode = lohnMode_;
  return TDataFormVariant::HandOver(form, mine);
}

void TMaterialVariant::RestoreOwnOptions(catalogue::TDataFormCore& form) {
  if (form.Form().StateIni) lohnMode_ = IniReadBool(form.Section(), "MaterialMitLohn", false, *form.Form().StateIni);
}

void TMaterialVariant::SaveOwnOptions(catalogue::TDataFormCore& form) {
  try {
    if (form.Form().StateIni) form.Form().StateIni->WriteString(form.Section(), "MaterialMitLohn", std::string(1, BoolToChar(lohnMode_)));
  } catch (const std::exception&) {
    // A state INI that cannot be written loses the option, nothing else.
  }
}

void TMaterialVariant::SetLohnMode(catalogue::TDataFormCore& form, bool on) {
  lohnMode_ = on;
  // Without wages the selection returns to group 1, and Preis then reads VK1.
  if (!on) prices_.SetPriceGroup(1);
  Show();
}

void TMaterialVariant::SetDiscountMode(catalogue::TDataFormCore& form, bool on) {
  discountMode_ = on;
  Recalculate(form);
  Show();
}

// A failed calculation shows its message and writes nothing. Outside an edit the result stays in
// the model only, and the next Recalculate replaces it with the record's values.
bool TMaterialVariant::PriceChanged(catalogue::TDataFormCore& form, catalogue::TPriceControl c, double value) {
  Recalculate(form);
  const catalogue::TPriceResult r = prices_.Change(c, value);
  if (!r.Ok) {
    ui::ErrorBox(r.Error);
  } else if (Editing(form.Table_Main)) {
    catalogue::WritePriceFields(form.Table_Main, prices_.Fields());
    ohneLohn_.Fields = prices_.Fields();
    ohneLohn_.ShowCalculation();
  }
  Show();
  return r.Ok;
}

bool TMaterialVariant::OhneLohnChanged(catalogue::TDataFormCore& form, TOhneLohnControl c, double value) {
  Recalculate(form);
  // The copy is made after Recalculate, so a failure, such as a discount of 100 %, returns to the
  // record's current prices and percentages.
  const TOhneLohnPage keep = ohneLohn_;
  const catalogue::TPriceResult r = ohneLohn_.Change(c, value);
  if (!r.Ok) {
    ohneLohn_ = keep;
    ui::ErrorBox(r.Error);
  } else if (Editing(form.Table_Main)) {
    catalogue::WritePriceFields(form.Table_Main, ohneLohn_.Fields);
    // The page with wages takes over the changed fields, the counterpart of what PriceChanged does
    // for this page.
    prices_.SetFields(ohneLohn_.Fields);
    prices_.ShowCalculation();
  }
  Show();
  return r.Ok;
}

// Can end the discount mode as a side effect, so a display of that switch has to read
// DiscountMode() again when OnShown arrives.
void TMaterialVariant::SetPriceGroup(catalogue::TDataFormCore& form, int group) {
  prices_.SetPriceGroup(group);
  // Price groups 2 and 3 switch the discount mode off.
  if (group != 1 && discountMode_) {
    discountMode_ = false;
    Recalculate(form);
  }
  Show();
}

double TMaterialVariant::Preis() const {
  if (lohnMode_) return prices_.Display().GesVK;
  // The price group is held in the wage model for both pages; the page without wages has none of
  // its own.
  return ohneLohn_.VK(prices_.PriceGroup());
}

// Without both tables open the result is two entries with Found false, which leaves both buttons
// disabled.
std::array<TAltShown, 2> TMaterialVariant::Alternatives(catalogue::TDataFormCore& form) {
  if (!alt_.Apollo || !alt_.Table || !alt_.Table->Active() || !form.Table_Main.Active()) return {};
  return ShowAlternatives(form.Apollo_Main, *alt_.Apollo);
}

bool TMaterialVariant::GoToAlternative(catalogue::TDataFormCore& form, int pos) {
  if (!form.Table_Main.Active() || form.Empty()) return false;
  if (material::GoToAlternative(form.Apollo_Main, pos)) return true;
  ui::ErrorBox(kNotThere);
  return false;
}

}  // namespace kelvo::material

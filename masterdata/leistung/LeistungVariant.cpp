/*
 * Supplies the service table's share of the data form and keeps the price model in step with the
 * current record. Each price path runs the same way: settings and record fields go into the model,
 * the model calculates, and Show tells the widget through OnPricesShown. Results go back to the
 * record only for a new record or for a changed price while the table is being edited; merely
 * showing a record or switching the mode writes nothing.
 */
#include "masterdata/leistung/LeistungVariant.h"

#include "core/ui/MessageBox.h"
#include "masterdata/leistung/LeistungLogic.h"

namespace kelvo::leistung {

namespace {

// Tests the table's own state, which is asked separately from the form's edit mode before a field
// is written.
bool Editing(const db::TTable& t) {
  return t.State() == db::TDataSetState::dsEdit || t.State() == db::TDataSetState::dsInsert;
}

}  // namespace

using catalogue::ReadPriceFields;
using catalogue::WritePriceFields;

const TTableDesc& TLeistungVariant::TableDesc() const { return kLEISTUNG; }

catalogue::TDataFormTexts TLeistungVariant::Texts() const {
  catalogue::TDataFormTexts t;
  t.DefaultCaption = kDefaultCaption;
  t.LockMessage = kLockMessage;
  t.IncompleteKey = kKeyIncomplete;
  t.DeleteQuestion = kDeleteQuestion;
  t.TemplateQuestion = kTemplateQuestion;
  t.OkHint = kOkHint;
  t.CloseHint = kCloseHint;
  t.GridSection = kSectionTitle;
  t.SortTabs = SortTabs();
  t.SearchLabel1 = "Leistungs-N&r";
  t.SearchLabel2 = "Suchbe&griff";
  return t;
}

std::optional<catalogue::TPickListDesc> TLeistungVariant::FirstKeyList() const {
  // The same table, order, fields and flags as in the form's reload after the trade picker; change
  // both together, or the list differs after a reload.
  return catalogue::TPickListDesc{&kGEWERK, 1, "NR", "BEZ", true, false};
}

void TLeistungVariant::ConfigureFields(db::TTable& t) {
  struct Col {
    const char* field;
    const char* title;  // nullptr: hidden
  };
  static const Col kCols[] = {
      {"GEWERK", "Gew."},          {"LSTNR", "Leistung-Nr."},        {"SUCH", "Suchbegriff"},
      {"KURZTEXT", nullptr},       {"ME", "ME"},                     {"ZEIT", "Zeitbedarf"},
      {"MATEK", "Material-EK"},    {"MATVK1", "Material-VK 1"},      {"MATVK2", nullptr},
      {"MATVK3", nullptr},         {"LOHNSATZEK", "Lohnsatz EK"},    {"LOHNSATZ1", "Lohnsatz 1"},
      {"LOHNSATZ2", nullptr},      {"LOHNSATZ3", nullptr},           {"GEREK", "Geräte-EK"},
      {"GERVK", "Geräte-VK"},      {"EUMATEK", "Material-EK (EUR)"}, {"EUMATVK1", "Material-VK 1 (EUR)"},
      {"EUMATVK2", nullptr},       {"EUMATVK3", nullptr},            {"EULOHNSEK", "Lohnsatz EK (EUR)"},
      {"EULOHNS1", "Lohnsatz 1 (EUR)"}, {"EULOHNS2", nullptr},        {"EULOHNS3", nullptr},
      {"EUGEREK", "Geräte-EK (EUR)"}, {"EUGERVK", "Geräte-VK (EUR)"}, {"ERLOESKTO", nullptr},
      {"USTKZ", nullptr},          {"TXDATA", nullptr},
  };
  for (const Col& c : kCols) {
    db::TField* f = t.FindField(c.field);
    // A column the table does not have is skipped, so the list may name more fields than are
    // present.
    if (f == nullptr) continue;
    if (c.title == nullptr) {
      f->SetVisible(false);
    } else {
      f->SetDisplayLabel(c.title);
    }
  }
  // The calculated BROWSTEXT of the pattern shows the short text on one line.
  // after the search term, as wide as the tag of the description.
  if (db::TField* b = t.FindField("BROWSTEXT")) {
    b->SetDisplayLabel("Bezeichnung");
    b->SetDisplayWidth(40);
    // Placed relative to SUCH: with SUCH at index 2 the text goes to index 3. Without SUCH it
    // keeps its place.
    if (const db::TField* such = t.FindField("SUCH")) b->SetIndex(such->Index() + 1);
  }
}

void TLeistungVariant::Show() {
  if (OnPricesShown) OnPricesShown();
}

// Builds a new model from the form's current rates and markups, then carries over the price group,
// the shown currency and the edit mode, which would otherwise be lost. The price fields are not
// carried over, so a caller must follow with SetFields before it calculates or shows anything.
void TLeistungVariant::TakeDefaults(catalogue::TDataFormCore& form) {
  const TKeForm& k = form.Form();
  catalogue::TPriceDefaults d;
  d.LohnSatzEinkauf = k.LohnSatzEinkauf;
  d.LohnSatzVerkauf = {k.LohnSatzVerkauf, k.LohnSatzVerkauf2, k.LohnSatzVerkauf3};
  d.AufschlagMaterial = {k.AufschlagMaterial, k.AufschlagMaterial2, k.AufschlagMaterial3};
  d.AufschlagGeraete = k.AufschlagGeraete;
  d.SumCalcProportional = k.SumCalcProportional;
  catalogue::TPriceModel m(d, true);
  m.SetPriceGroup(prices_.PriceGroup());
  m.SetEuroShown(prices_.EuroShown());
  m.SyncDMFromEuro = form.ViewState().AbgleichEuroDM;
  m.SyncEuroFromDM = form.ViewState().AbgleichDMEuro;
  m.KeepMarkup = form.ViewState().KonstanterAufschlag;
  m.SetEditMode(prices_.EditMode());
  prices_ = m;
}

void TLeistungVariant::RecordShown(catalogue::TDataFormCore& form) {
  if (prices_.EuroShown() != form.ViewState().ShowEuro) prices_.SetEuroShown(form.ViewState().ShowEuro);
  prices_.SetFields(ReadPriceFields(form.Table_Main));
  prices_.ShowCalculation();
  Show();
}

void TLeistungVariant::EditModeChanged(catalogue::TDataFormCore& form, bool editMode) {
  TakeDefaults(form);
  prices_.SetEditMode(editMode);
  prices_.SetFields(ReadPriceFields(form.Table_Main));
  // The references are taken from the fields just read, so this must come after SetFields and
  // before the first change.
  if (editMode) prices_.TakeReferences();
  prices_.ShowCalculation();
  Show();
}

void TLeistungVariant::NewRecordDefaults(catalogue::TDataFormCore& form) {
  TakeDefaults(form);
  prices_.SetEditMode(true);
  prices_.SetFields(ReadPriceFields(form.Table_Main));
  prices_.SetNewDefaults();
  // Unlike a mere change of mode, the defaults are written into the new record at once, so that
  // they are there to be saved even if no price is touched.
  WritePriceFields(form.Table_Main, prices_.Fields());
  Show();
}

void TLeistungVariant::FirstKeyListChanged(catalogue::TDataFormCore& form) {
  const auto& s = form.ViewState();
  // The index is -1 or stale when nothing in the list is chosen; then nothing happens.
  if (s.FirstKeyIndex < 0 || s.FirstKeyIndex >= static_cast<int>(s.FirstKeyItems.size())) return;
  const std::string text = s.FirstKeyItems[static_cast<std::size_t>(s.FirstKeyIndex)].Text;
  if (form.EditMode()) {
    // In edit mode the choice changes the record's trade; it never moves to another record.
    if (Editing(form.Table_Main)) form.Table_Main.FieldByName("GEWERK").SetAsString(TradeOfText(text));
    return;
  }
  if (!form.Table_Main.Active()) return;
  // Tab 0 is order 1, whose key starts with the trade. The seek below needs that order, so the tab
  // is switched first.
  form.TabSet_SortierungChange(0);
  SeekTrade(form.Apollo_Main, form.ApolloEnv1, text);
  form.FocusSearchEdit();
}

bool TLeistungVariant::PriceChanged(catalogue::TDataFormCore& form, catalogue::TPriceControl c, double value) {
  prices_.SyncDMFromEuro = form.ViewState().AbgleichEuroDM;
  prices_.SyncEuroFromDM = form.ViewState().AbgleichDMEuro;
  prices_.KeepMarkup = form.ViewState().KonstanterAufschlag;
  // Switches and fields are read anew before each change, because either may have changed since
  // the last calculation.
  prices_.SetFields(ReadPriceFields(form.Table_Main));
  const catalogue::TPriceResult r = prices_.Change(c, value);
  if (!r.Ok) {
    ui::ErrorBox(r.Error);
  } else if (Editing(form.Table_Main)) {
    WritePriceFields(form.Table_Main, prices_.Fields());
  }
  // Also after a failure, so that the page shows the model's values again instead of the rejected
  // input.
  Show();
  return r.Ok;
}

void TLeistungVariant::SetPriceGroup(catalogue::TDataFormCore& form, int group) {
  prices_.SetPriceGroup(group);
  Show();
}

void TLeistungVariant::SetEuroShown(catalogue::TDataFormCore& form, bool euro) {
  prices_.SetEuroShown(euro);
  Show();
}

}  // namespace kelvo::leistung

/*
 * Lays out the price and wage pages and keeps their edits in step with a TPriceModel. What the
 * user types leaves through OnEdited, and Show brings the model's values, price group and enabling
 * back into the widgets. The flag showing_ separates the two directions: while it is set, changes
 * to edits and radio buttons made by code are not reported as user input. Edits maps a value to
 * its widget, which for the two sales values that depend on the price group is a stack of three
 * data edits.
 */
#include "masterdata/catalogue_gui/PricePage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvo::catalogue {

namespace {

using C = TPriceControl;

// First index is the price group minus 1, second is the DM field and its Euro twin: group 2 uses
// MATVK2 and EUMATVK2.
const char* const kMatVK[3][2] = {{"MATVK1", "EUMATVK1"}, {"MATVK2", "EUMATVK2"}, {"MATVK3", "EUMATVK3"}};
const char* const kLohn[3][2] = {{"LOHNSATZ1", "EULOHNS1"}, {"LOHNSATZ2", "EULOHNS2"}, {"LOHNSATZ3", "EULOHNS3"}};

}  // namespace

TPricePages::TPricePages(QWidget* owner, db::TDataSource* source, bool hasEquipment)
    : QObject(owner), source_(source) {
  BuildPricePage(owner, hasEquipment);
  BuildWagePage(owner);
}

// Makes an edit bound to a field of source_. EU may be null for a field without a Euro twin, as
// with ZEIT. The edit reports under C, so several edits may share one C.
ctl::TNumDBEdit* TPricePages::DbEdit(const char* dm, const char* eu, C c, QWidget* parent) {
  auto* e = new ctl::TNumDBEdit(parent);
  e->SetDataSource(source_);
  e->SetDataField(dm);
  if (eu != nullptr) e->SetDataFieldEuro(eu);
  e->SetMinusEnabled(true);
  e->SetDecimals(ctl::TNumEditDecimals::edTwo);
  e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  e->OnChangeValue = [this, e, c] {
    // Without the showing_ test, a form that calls Show from OnEdited would be called again by the
    // values Show sets.
    if (!showing_ && OnEdited) OnEdited(c, e->CurrentValue());
  };
  return e;
}

// Makes an edit with no field behind it; its value comes from Show. It still reports typing
// through OnEdited, so a total or markup can be an input to the model.
ctl::TNumEdit* TPricePages::ShownEdit(C c, QWidget* parent, int decimals) {
  auto* e = new ctl::TNumEdit(parent);
  e->SetDecimals(ctl::DecimalsFromCount(decimals));
  e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  e->OnChangeValue = [this, e, c] {
    if (!showing_ && OnEdited) OnEdited(c, e->CurrentValue());
  };
  return e;
}

void TPricePages::BuildPricePage(QWidget* owner, bool hasEquipment) {
  Page_Preise = new QWidget(owner);
  auto* v = new QVBoxLayout(Page_Preise);
  auto* g = new QGridLayout();
  v->addLayout(g);
  const char* heads[] = {"Einkauf", "Aufschlag %", "Aufschlag", "Verkauf"};
  for (int i = 0; i < 4; ++i) {
    auto* l = new QLabel(QString::fromUtf8(heads[i]), Page_Preise);
    l->setAlignment(Qt::AlignCenter);
    g->addWidget(l, 0, i + 1);
    if (i == 1) Label_Aufschlag = l;
  }
  // The cells have to be in Edits before the grid loop below looks them up, since operator[] on a
  // missing key would insert a null widget.
  Edits[C::LohnEK] = ShownEdit(C::LohnEK, Page_Preise);
  Edits[C::PLohnAuf] = ShownEdit(C::PLohnAuf, Page_Preise, 3);
  Edits[C::LohnAuf] = ShownEdit(C::LohnAuf, Page_Preise);
  Edits[C::LohnVK] = ShownEdit(C::LohnVK, Page_Preise);
  Edits[C::MatEK] = DbEdit("MATEK", "EUMATEK", C::MatEK, Page_Preise);
  Edits[C::PMatAuf] = ShownEdit(C::PMatAuf, Page_Preise, 3);
  Edits[C::MatAuf] = ShownEdit(C::MatAuf, Page_Preise);
  Notebook_MatVK = new QStackedWidget(Page_Preise);
  // All three edits report as C::MatVK. Edits holds the stack, so code that walks the map has to
  // handle a QStackedWidget as well as a single edit.
  for (int i = 0; i < 3; ++i) Notebook_MatVK->addWidget(DbEdit(kMatVK[i][0], kMatVK[i][1], C::MatVK, Notebook_MatVK));
  Edits[C::MatVK] = Notebook_MatVK;
  // Without equipment these keys stay absent from Edits. Look them up with find, not operator[]: a
  // null entry added that way would be dereferenced by the enabling loop in Show.
  if (hasEquipment) {
    Edits[C::GerEK] = DbEdit("GEREK", "EUGEREK", C::GerEK, Page_Preise);
    Edits[C::PGerAuf] = ShownEdit(C::PGerAuf, Page_Preise, 3);
    Edits[C::GerAuf] = ShownEdit(C::GerAuf, Page_Preise);
    Edits[C::GerVK] = DbEdit("GERVK", "EUGERVK", C::GerVK, Page_Preise);
  }
  Edits[C::GesEK] = ShownEdit(C::GesEK, Page_Preise);
  Edits[C::PGesAuf] = ShownEdit(C::PGesAuf, Page_Preise, 3);
  Edits[C::GesAuf] = ShownEdit(C::GesAuf, Page_Preise);
  Edits[C::GesVK] = ShownEdit(C::GesVK, Page_Preise);
  struct RowDef {
    const char* title;
    C cells[4];
  };
  std::vector<RowDef> rows = {{"Lohn", {C::LohnEK, C::PLohnAuf, C::LohnAuf, C::LohnVK}},
                              {"Material", {C::MatEK, C::PMatAuf, C::MatAuf, C::MatVK}}};
  if (hasEquipment) rows.push_back({"Geräte", {C::GerEK, C::PGerAuf, C::GerAuf, C::GerVK}});
  rows.push_back({"Gesamt", {C::GesEK, C::PGesAuf, C::GesAuf, C::GesVK}});
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Row 0 holds the headers and column 0 the titles, hence both offsets: PMatAuf, cell 1 of the
    // second row definition, lands in row 2, column 2.
    const int row = static_cast<int>(r) + 1;
    g->addWidget(new QLabel(QString::fromUtf8(rows[r].title), Page_Preise), row, 0);
    for (int c = 0; c < 4; ++c) g->addWidget(Edits[rows[r].cells[c]], row, c + 1);
  }

  auto* bottom = new QHBoxLayout();
  RadioGroup_Preise = new QGroupBox(owner);
  auto* rg = new QHBoxLayout(RadioGroup_Preise);
  for (int i = 0; i < 3; ++i) {
    RadioPreis[i] = new QRadioButton(QStringLiteral("Preis %1").arg(i + 1), RadioGroup_Preise);
    rg->addWidget(RadioPreis[i]);
  }
  // Checked before the signals are connected, so building the page does not call OnPriceGroup.
  RadioPreis[0]->setChecked(true);
  for (int i = 0; i < 3; ++i) {
    connect(RadioPreis[i], &QRadioButton::toggled, this, [this, i](bool on) {
      // A change of group toggles two buttons, one off and one on; testing ON reports the new
      // group once.
      if (on && !showing_ && OnPriceGroup) OnPriceGroup(i + 1);
    });
  }
  CheckBox_ConstPMatAuf = new QCheckBox(QStringLiteral("Änderung des EK auf VK umlegen"), Page_Preise);
  connect(CheckBox_ConstPMatAuf, &QCheckBox::toggled, this, [this](bool on) {
    // This handler does not test showing_, so a setChecked from code also reaches OnKeepMarkup.
    if (OnKeepMarkup) OnKeepMarkup(on);
  });
  bottom->addWidget(RadioGroup_Preise);
  bottom->addWidget(CheckBox_ConstPMatAuf);
  bottom->addStretch(1);
  v->addLayout(bottom);
  v->addStretch(1);
}

void TPricePages::BuildWagePage(QWidget* owner) {
  Page_Loehne = new QWidget(owner);
  auto* g = new QGridLayout(Page_Loehne);
  g->addWidget(new QLabel(QStringLiteral("Selbstkosten-Lohnsatz"), Page_Loehne), 0, 0);
  Edits[C::LohnsatzEK] = DbEdit("LOHNSATZEK", "EULOHNSEK", C::LohnsatzEK, Page_Loehne);
  g->addWidget(Edits[C::LohnsatzEK], 0, 1);
  g->addWidget(new QLabel(QStringLiteral("kalkulierter Lohnsatz"), Page_Loehne), 1, 0);
  Notebook_LohnVK = new QStackedWidget(Page_Loehne);
  for (int i = 0; i < 3; ++i)
    Notebook_LohnVK->addWidget(DbEdit(kLohn[i][0], kLohn[i][1], C::Lohnsatz, Notebook_LohnVK));
  Edits[C::Lohnsatz] = Notebook_LohnVK;
  g->addWidget(Notebook_LohnVK, 1, 1);
  g->addWidget(new QLabel(QStringLiteral("Zeit (Minuten)"), Page_Loehne), 2, 0);
  Edits[C::Zeit] = DbEdit("ZEIT", nullptr, C::Zeit, Page_Loehne);
  g->addWidget(Edits[C::Zeit], 2, 1);
  g->addWidget(new QLabel(QStringLiteral("Stunden"), Page_Loehne), 2, 2);
  Edits[C::Stunden] = ShownEdit(C::Stunden, Page_Loehne);
  g->addWidget(Edits[C::Stunden], 2, 3);
  const char* heads[] = {"Lohn EK", "Aufschlag %", "Aufschlag", "Lohn VK"};
  // These four values already have their widget on the price page, and a map key holds one widget,
  // so the second set goes into WageCopies.
  const C copies[] = {C::LohnEK, C::PLohnAuf, C::LohnAuf, C::LohnVK};
  for (int i = 0; i < 4; ++i) {
    g->addWidget(new QLabel(QString::fromUtf8(heads[i]), Page_Loehne), 3, i);
    // The percentage column, index 1, gets three decimals as on the price page; the amounts get
    // two.
    WageCopies[copies[i]] = ShownEdit(copies[i], Page_Loehne, i == 1 ? 3 : 2);
    g->addWidget(WageCopies[copies[i]], 4, i);
  }
  g->setRowStretch(5, 1);
}

// Going from 1 to 2, Qt ignores the request to uncheck button 1, because an exclusive group keeps
// one button checked; checking button 2 then clears it. A GROUP outside 1..3 therefore leaves the
// choice as it was.
void TPricePages::SelectGroup(int group) {
  showing_ = true;
  for (int i = 0; i < 3; ++i)
    if (RadioPreis[i]->isChecked() != (i + 1 == group)) RadioPreis[i]->setChecked(i + 1 == group);
  showing_ = false;
}

void TPricePages::Show(const TPriceModel& m, bool editMode) {
  showing_ = true;
  // Price groups count from 1, stack pages from 0: group 3 shows page 2 in both stacks.
  const int grp = m.PriceGroup() - 1;
  Notebook_MatVK->setCurrentIndex(grp);
  Notebook_LohnVK->setCurrentIndex(grp);
  // The stacks fail this cast, so the data edits inside them get no value from the model here.
  for (auto& [c, w] : Edits)
    if (auto* n = qobject_cast<ctl::TNumEdit*>(w)) n->SetValue(m.Shown(c));
  for (auto& [c, n] : WageCopies) n->SetValue(m.Shown(c));
  // findChildren searches recursively and so reaches the data edits inside the stacks, including
  // those of the groups not on display.
  for (QWidget* page : {Page_Preise, Page_Loehne})
    for (ctl::TNumDBEdit* e : page->findChildren<ctl::TNumDBEdit*>()) {
      e->SetUseEuroField(m.EuroShown());
      e->SyncDMFromEuro() = m.SyncDMFromEuro;
      e->SyncEuroFromDM() = m.SyncEuroFromDM;
    }
  showing_ = false;
  // Editing needs both edit mode and the model's consent. For a stack the edits inside are
  // switched, not the stack itself, and all three alike.
  for (auto& [c, w] : Edits) {
    const bool on = editMode && m.Enabled(c);
    if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
      for (int i = 0; i < stack->count(); ++i) stack->widget(i)->setEnabled(on);
    } else {
      w->setEnabled(on);
    }
  }
  // The copies are display only, whatever the model allows for the same value in Edits.
  for (auto& [c, n] : WageCopies) n->setEnabled(false);
  CheckBox_ConstPMatAuf->setEnabled(editMode);
}

}  // namespace kelvo::catalogue

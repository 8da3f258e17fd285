#include "masterdata/leistung_gui/LeistungForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/tablemaint/TableMaint.h"
#include "core/ui/MessageBox.h"
#include "masterdata/gewerk_gui/GewerkForm.h"
#include "masterdata/leistung/LeistungLogic.h"

namespace kelvo::leistung {

namespace {

using C = catalogue::TPriceControl;

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// The edits of the chosen price group (FMatVKEdit, FLohnsatzEdit).
const char* const kMatVK[3][2] = {{"MATVK1", "EUMATVK1"}, {"MATVK2", "EUMATVK2"}, {"MATVK3", "EUMATVK3"}};
const char* const kLohn[3][2] = {{"LOHNSATZ1", "EULOHNS1"}, {"LOHNSATZ2", "EULOHNS2"}, {"LOHNSATZ3", "EULOHNS3"}};

}  // namespace

TLeistungForm::TLeistungForm(QWidget* parent)
    : TDataFormWidget(kClassName, std::make_unique<TLeistungVariant>(), parent) {
  Leistung().OnPricesShown = [this] { ShowPrices(); };
  // The trade picker beside the trade list.
  if (ComboBox_FirstKey != nullptr) {
    ComboBox_FirstKey->setFont([f = ComboBox_FirstKey->font()]() mutable {
      f.setBold(true);
      return f;
    }());
    SpeedButton_Gewerk = new QToolButton(this);
    SpeedButton_Gewerk->setText(QStringLiteral("Gewerk"));
    SpeedButton_Gewerk->setToolTip(QStringLiteral("Gewerke bearbeiten"));
    for (QLayout* l : findChildren<QLayout*>()) {
      const int at = l->indexOf(ComboBox_FirstKey);
      if (at >= 0) {
        if (auto* row = qobject_cast<QBoxLayout*>(l)) row->insertWidget(at + 1, SpeedButton_Gewerk);
        break;
      }
    }
    connect(SpeedButton_Gewerk, &QToolButton::clicked, this, [this] { SpeedButton_GewerkClick(); });
  }
  BuildPricePage();
  BuildWagePage();
  AddRecordPage(Page_Preise, QStringLiteral("&Preise"));
  AddRecordPage(Page_Loehne, QStringLiteral("&Löhne"));
  connect(TabbedNotebook, &QTabWidget::currentChanged, this, [this](int page) {
    RadioGroup_Preise->setVisible(catalogue::TPriceModel::PriceGroupVisible(page));
  });
  RadioGroup_Preise->setVisible(false);
}

TLeistungForm::~TLeistungForm() { Leistung().OnPricesShown = nullptr; }

ctl::TNumDBEdit* TLeistungForm::DbEdit(const char* dm, const char* eu, C c, QWidget* parent) {
  auto* e = new ctl::TNumDBEdit(parent);
  e->SetDataSource(&Core().DataSource_Main);
  e->SetDataField(dm);
  e->SetDataFieldEuro(eu);
  e->SetMinusEnabled(true);
  e->SetDecimals(ctl::TNumEditDecimals::edTwo);
  e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  e->OnChangeValue = [this, e, c] {
    if (!showing_) PriceEdited(c, e->CurrentValue());
  };
  return e;
}

ctl::TNumEdit* TLeistungForm::ShownEdit(C c, QWidget* parent, int decimals) {
  auto* e = new ctl::TNumEdit(parent);
  e->SetDecimals(ctl::DecimalsFromCount(decimals));
  e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  e->OnChangeValue = [this, e, c] {
    if (!showing_) PriceEdited(c, e->CurrentValue());
  };
  return e;
}

void TLeistungForm::BuildPricePage() {
  Page_Preise = new QWidget(this);
  auto* v = new QVBoxLayout(Page_Preise);
  auto* g = new QGridLayout();
  v->addLayout(g);
  const char* heads[] = {"Einkauf", "Aufschlag %", "Aufschlag", "Verkauf"};
  for (int i = 0; i < 4; ++i) {
    auto* l = new QLabel(QString::fromUtf8(heads[i]), Page_Preise);
    l->setAlignment(Qt::AlignCenter);
    g->addWidget(l, 0, i + 1);
  }
  const char* rows[] = {"Lohn", "Material", "Geräte", "Gesamt"};
  for (int r = 0; r < 4; ++r) g->addWidget(new QLabel(QString::fromUtf8(rows[r]), Page_Preise), r + 1, 0);

  // wage (shown)
  PriceEdits[C::LohnEK] = ShownEdit(C::LohnEK, Page_Preise);
  PriceEdits[C::PLohnAuf] = ShownEdit(C::PLohnAuf, Page_Preise, 3);
  PriceEdits[C::LohnAuf] = ShownEdit(C::LohnAuf, Page_Preise);
  PriceEdits[C::LohnVK] = ShownEdit(C::LohnVK, Page_Preise);
  // material
  PriceEdits[C::MatEK] = DbEdit("MATEK", "EUMATEK", C::MatEK, Page_Preise);
  PriceEdits[C::PMatAuf] = ShownEdit(C::PMatAuf, Page_Preise, 3);
  PriceEdits[C::MatAuf] = ShownEdit(C::MatAuf, Page_Preise);
  Notebook_MatVK = new QStackedWidget(Page_Preise);
  for (int i = 0; i < 3; ++i) Notebook_MatVK->addWidget(DbEdit(kMatVK[i][0], kMatVK[i][1], C::MatVK, Notebook_MatVK));
  PriceEdits[C::MatVK] = Notebook_MatVK;
  // equipment
  PriceEdits[C::GerEK] = DbEdit("GEREK", "EUGEREK", C::GerEK, Page_Preise);
  PriceEdits[C::PGerAuf] = ShownEdit(C::PGerAuf, Page_Preise, 3);
  PriceEdits[C::GerAuf] = ShownEdit(C::GerAuf, Page_Preise);
  PriceEdits[C::GerVK] = DbEdit("GERVK", "EUGERVK", C::GerVK, Page_Preise);
  // total
  PriceEdits[C::GesEK] = ShownEdit(C::GesEK, Page_Preise);
  PriceEdits[C::PGesAuf] = ShownEdit(C::PGesAuf, Page_Preise, 3);
  PriceEdits[C::GesAuf] = ShownEdit(C::GesAuf, Page_Preise);
  PriceEdits[C::GesVK] = ShownEdit(C::GesVK, Page_Preise);
  const C grid[4][4] = {{C::LohnEK, C::PLohnAuf, C::LohnAuf, C::LohnVK},
                        {C::MatEK, C::PMatAuf, C::MatAuf, C::MatVK},
                        {C::GerEK, C::PGerAuf, C::GerAuf, C::GerVK},
                        {C::GesEK, C::PGesAuf, C::GesAuf, C::GesVK}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) g->addWidget(PriceEdits[grid[r][c]], r + 1, c + 1);

  auto* bottom = new QHBoxLayout();
  RadioGroup_Preise = new QGroupBox(this);
  auto* rg = new QHBoxLayout(RadioGroup_Preise);
  for (int i = 0; i < 3; ++i) {
    RadioPreis[i] = new QRadioButton(QStringLiteral("Preis %1").arg(i + 1), RadioGroup_Preise);
    rg->addWidget(RadioPreis[i]);
    connect(RadioPreis[i], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) RadioGroup_PreiseClick(i + 1);
    });
  }
  RadioPreis[0]->setChecked(true);
  CheckBox_ConstPMatAuf = new QCheckBox(QStringLiteral("Änderung des EK auf VK umlegen"), Page_Preise);
  connect(CheckBox_ConstPMatAuf, &QCheckBox::toggled, this, [this](bool on) {
    Core().CheckBox_ConstPMatAufClick(on);
  });
  bottom->addWidget(RadioGroup_Preise);
  bottom->addWidget(CheckBox_ConstPMatAuf);
  bottom->addStretch(1);
  v->addLayout(bottom);
  v->addStretch(1);
}

void TLeistungForm::BuildWagePage() {
  Page_Loehne = new QWidget(this);
  auto* g = new QGridLayout(Page_Loehne);
  g->addWidget(new QLabel(QStringLiteral("Selbstkosten-Lohnsatz"), Page_Loehne), 0, 0);
  PriceEdits[C::LohnsatzEK] = DbEdit("LOHNSATZEK", "EULOHNSEK", C::LohnsatzEK, Page_Loehne);
  g->addWidget(PriceEdits[C::LohnsatzEK], 0, 1);
  g->addWidget(new QLabel(QStringLiteral("kalkulierter Lohnsatz"), Page_Loehne), 1, 0);
  Notebook_LohnVK = new QStackedWidget(Page_Loehne);
  for (int i = 0; i < 3; ++i)
    Notebook_LohnVK->addWidget(DbEdit(kLohn[i][0], kLohn[i][1], C::Lohnsatz, Notebook_LohnVK));
  PriceEdits[C::Lohnsatz] = Notebook_LohnVK;
  g->addWidget(Notebook_LohnVK, 1, 1);
  g->addWidget(new QLabel(QStringLiteral("Zeit (Minuten)"), Page_Loehne), 2, 0);
  auto* zeit = new ctl::TNumDBEdit(Page_Loehne);
  zeit->SetDataSource(&Core().DataSource_Main);
  zeit->SetDataField("ZEIT");
  zeit->SetDecimals(ctl::TNumEditDecimals::edTwo);
  zeit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  zeit->OnChangeValue = [this, zeit] {
    if (!showing_) PriceEdited(C::Zeit, zeit->CurrentValue());
  };
  PriceEdits[C::Zeit] = zeit;
  g->addWidget(zeit, 2, 1);
  g->addWidget(new QLabel(QStringLiteral("Stunden"), Page_Loehne), 2, 2);
  PriceEdits[C::Stunden] = ShownEdit(C::Stunden, Page_Loehne);
  g->addWidget(PriceEdits[C::Stunden], 2, 3);
  const char* heads[] = {"Lohn EK", "Aufschlag %", "Aufschlag", "Lohn VK"};
  const C copies[] = {C::LohnEK, C::PLohnAuf, C::LohnAuf, C::LohnVK};
  for (int i = 0; i < 4; ++i) {
    g->addWidget(new QLabel(QString::fromUtf8(heads[i]), Page_Loehne), 3, i);
    WageCopies[copies[i]] = ShownEdit(copies[i], Page_Loehne, i == 1 ? 3 : 2);
    g->addWidget(WageCopies[copies[i]], 4, i);
  }
  g->setRowStretch(5, 1);
}

void TLeistungForm::ShowPrices() {
  if (Notebook_MatVK == nullptr || Notebook_LohnVK == nullptr) return;  // still being built
  catalogue::TPriceModel& m = Leistung().Prices();
  showing_ = true;
  const int grp = m.PriceGroup() - 1;
  Notebook_MatVK->setCurrentIndex(grp);
  Notebook_LohnVK->setCurrentIndex(grp);
  for (auto& [c, w] : PriceEdits) {
    if (auto* n = qobject_cast<ctl::TNumEdit*>(w)) n->SetValue(m.Shown(c));
  }
  for (auto& [c, n] : WageCopies) n->SetValue(m.Shown(c));
  if (NumEdit_Preis != nullptr) NumEdit_Preis->SetValue(m.Display().Preis);
  if (Label_Preis != nullptr) Label_Preis->setText(Q(m.PriceLabel()));
  for (ctl::TNumDBEdit* e : findChildren<ctl::TNumDBEdit*>()) e->SetUseEuroField(m.EuroShown());
  showing_ = false;
  // Enabling by edit mode and price group.
  const bool edit = Core().EditMode();
  for (auto& [c, w] : PriceEdits) {
    const bool on = edit && m.Enabled(c);
    if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
      for (int i = 0; i < stack->count(); ++i) stack->widget(i)->setEnabled(on);
    } else {
      w->setEnabled(on);
    }
  }
  for (auto& [c, n] : WageCopies) n->setEnabled(false);
  CheckBox_ConstPMatAuf->setEnabled(edit);
}

void TLeistungForm::StateChanged() {
  TDataFormWidget::StateChanged();
  if (SpeedButton_Gewerk != nullptr) SpeedButton_Gewerk->setVisible(Core().ViewState().PickerButtonsVisible);
  if (!showing_) ShowPrices();
}

void TLeistungForm::PriceEdited(C c, double value) { Leistung().PriceChanged(Core(), c, value); }

void TLeistungForm::RadioGroup_PreiseClick(int group) {
  Leistung().SetPriceGroup(Core(), group);
  for (int i = 0; i < 3; ++i) {
    if (RadioPreis[i]->isChecked() != (i + 1 == group)) RadioPreis[i]->setChecked(i + 1 == group);
  }
}

void TLeistungForm::SpeedButton_GewerkClick() {
  const std::string ini = MainIni ? MainIni->FileName() : std::string();
  try {
    gewerk::SelectGewerk(ini);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  // The trade list again, whatever the picker returned, and the table.
  catalogue::TDataFormCore& c = Core();
  TStringList items;
  if (FillStrings(kGEWERK, 1, MainIni.get(), "NR", "BEZ", items, true, false)) {
    c.MutableViewState().FirstKeyItems = std::move(items);
  }
  if (c.Table_Main.Active()) c.Table_Main.Refresh();
  c.DataSource_MainDataChange();
  StateChanged();
}

bool OpenLeistungForm(const FormCall& call) {
  return catalogue::OpenDataForm(call, KeptFormKind::Leistung, [] { return new TLeistungForm; });
}

}  // namespace kelvo::leistung

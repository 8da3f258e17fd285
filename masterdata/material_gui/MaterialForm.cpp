/*
 * Builds the material form's widgets in code and keeps them in step with the variant object
 * returned by Material(), which holds the modes and prices. Typed values go from the controls to
 * the variant. The variant answers through its callbacks, and ShowPrices then writes the state
 * back into the controls. The flag showing_ marks that write-back, so that values set by the
 * program are not taken for typing. StateChanged follows the table's edit state and decides about
 * the focus. The constructor must build the pages in its given order, since later steps use page
 * indexes and widgets made earlier.
 */
#include "masterdata/material_gui/MaterialForm.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "core/tablemaint/TableMaint.h"
#include "core/ui/MessageBox.h"

namespace kelvo::material {

namespace {

using C = catalogue::TPriceControl;
using O = TOhneLohnControl;

// Reads up to the first NUL byte, because only the C string is passed on.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// Inserts W into the layout that holds AFTER, behind it.
void InsertAfter(QWidget* root, QWidget* after, QWidget* w) {
  // The search covers nested layouts too and stops at the first one that holds AFTER. Only a box
  // layout has positions to insert at, so in another kind of layout W is left without a place.
  for (QLayout* l : root->findChildren<QLayout*>()) {
    const int at = l->indexOf(after);
    if (at < 0) continue;
    if (auto* row = qobject_cast<QBoxLayout*>(l)) row->insertWidget(at + 1, w);
    return;
  }
}

}  // namespace

// The local static is made at the first call, so it can be set from start-up code in whatever
// order that runs. The reference lets the program assign the hook, and all forms share this one.
std::function<void(TMaterialForm&, const std::string&)>& TMaterialForm::SelectLieferantHook() {
  static std::function<void(TMaterialForm&, const std::string&)> hook;
  return hook;
}

TMaterialForm::TMaterialForm(QWidget* parent)
    : TDataFormWidget(kClassName, std::make_unique<TMaterialVariant>(), parent) {
  // These callbacks capture this form, while the variant belongs to the base class and outlives
  // the form's own part. The destructor therefore has to clear them.
  Material().OnShown = [this] { ShowPrices(); };
  Material().OnAltNrModeChanged = [this](bool on) { AltNrModeChanged(on); };
  Material().OnAltSelectModeChanged = [this](bool on) { AltSelectModeChanged(on); };
  Material().OnAlternativeTaken = [this](int pos, const std::string& text) {
    // Positions count from 1 and the labels from 0: position 2 writes to Label_AltBez[1]. Other
    // positions are ignored.
    if (pos >= 1 && pos <= 2) Label_AltBez[pos - 1]->setText(Q(text));
  };

  // The supplier picker beside the supplier list.
  if (ComboBox_FirstKey != nullptr) {
    QFont f = ComboBox_FirstKey->font();
    f.setBold(true);
    ComboBox_FirstKey->setFont(f);
    SpeedButton_Lieferant = new QToolButton(this);
    SpeedButton_Lieferant->setText(QStringLiteral("Lieferant"));
    SpeedButton_Lieferant->setToolTip(QStringLiteral("Lieferanten bearbeiten"));
    InsertAfter(this, ComboBox_FirstKey, SpeedButton_Lieferant);
    connect(SpeedButton_Lieferant, &QToolButton::clicked, this, [this] { SpeedButton_LieferantClick(); });
    // Reached by the keyboard right after the list it edits.
    setTabOrder(ComboBox_FirstKey, SpeedButton_Lieferant);
  }
  // The variant letter after the number, then the alternative number (its
  // page of Notebook_MatNr), each caption a hot spot in alternative-number mode.
  MOKDBEdit_KZ = new ctl::TMOKDBEdit(this);
  MOKDBEdit_KZ->SetDataSource(&Core().DataSource_Main);
  MOKDBEdit_KZ->SetDataField("KZ");
  MOKDBEdit_KZ->setMaxLength(1);
  MOKDBEdit_KZ->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 10);
  MOKDBEdit_KZ->setToolTip(QStringLiteral("Kennzeichen"));
  // The order of the insertions gives the order in the row: number, letter, caption, alternative
  // number. Each call needs the widget before it to be in the layout already.
  InsertAfter(this, MOKEdit_FindIndex1, MOKDBEdit_KZ);
  Label_AlternativNr = new QLabel(QStringLiteral("Alternativ-Nr"), this);
  MOKEdit_FindIndex3 = new ctl::TMOKEdit(this);
  MOKEdit_FindIndex3->setMaxLength(15);
  MOKEdit_FindIndex3->setMinimumWidth(MOKEdit_FindIndex1->minimumWidth());
  InsertAfter(this, MOKDBEdit_KZ, Label_AlternativNr);
  InsertAfter(this, Label_AlternativNr, MOKEdit_FindIndex3);
  // Matches altPage_ == false: the row starts with the material number. HotSpot_NrMouseDown later
  // swaps the two groups.
  Label_AlternativNr->hide();
  MOKEdit_FindIndex3->hide();
  // A QLabel has no click signal, so eventFilter picks up the mouse presses. For the edit it
  // watches the key releases that start the search.
  Label_FindIndex1->installEventFilter(this);
  Label_AlternativNr->installEventFilter(this);
  MOKEdit_FindIndex3->installEventFilter(this);

  BuildPricePage();
  AddRecordPage(Page_Preise, QStringLiteral("&Preise"));
  // Worked out before the wage page is added. It holds because Preise comes directly behind
  // Page_Beschreibung and the wage page behind that: with Page_Beschreibung at 1, the wage page is
  // at 3.
  wagePage_ = TabbedNotebook->indexOf(Page_Beschreibung) + 2;
  AddRecordPage(Prices->Page_Loehne, Q(WagePageCaption(false)));
  BuildAlternativPage();
  AddRecordPage(Page_Alternativ, QStringLiteral("&Alternativ"));
  // In edit mode the alternative number of the key row and the one of the
  // page mirror each other while the user types into one of them.
  connect(MOKEdit_FindIndex3, &QLineEdit::textEdited, this, [this](const QString& t) {
    // textEdited comes from typing only, not from setText, so the mirroring below does not come
    // back here. The field may be written only while the record is in edit or insert state.
    db::TTable& m = Core().Table_Main;
    const bool editing = m.State() == db::TDataSetState::dsEdit || m.State() == db::TDataSetState::dsInsert;
    if (Core().EditMode() && Material().AltNrMode() && editing) m.FieldByName("ALTMATNR1").SetAsString(t.toStdString());
  });
  // textChanged also comes when the data source fills the field. The focus test lets only the
  // user's own typing through and keeps the two edits from setting each other in a circle.
  connect(MOKDBEdit_AltMatNr1, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (Core().EditMode() && Material().AltNrMode() && MOKDBEdit_AltMatNr1->hasFocus()) MOKEdit_FindIndex3->setText(t);
  });
  altTabPage_ = TabbedNotebook->indexOf(Page_Alternativ);
  BuildFurtherData();
  TabbedNotebook->setTabText(TabbedNotebook->indexOf(Page_Weitere), QStringLiteral("&Weiteres"));
  TabbedNotebook->setTabText(TabbedNotebook->indexOf(Page_Beschreibung), QStringLiteral("&Bezeich."));

  // Connected after the pages are built, because the handler uses Prices and altTabPage_.
  connect(TabbedNotebook, &QTabWidget::currentChanged, this, [this](int page) {
    // Every page change ends the choice of an alternative.
    Material().SetAltSelectMode(Core(), false);
    Prices->RadioGroup_Preise->setVisible(Material().LohnMode() && catalogue::TPriceModel::PriceGroupVisible(page));
    // In edit mode the alternatives are not looked up here; the labels then change through
    // OnAlternativeTaken.
    if (page == altTabPage_ && !Core().EditMode()) ShowAlternatives();
  });
  Prices->RadioGroup_Preise->setVisible(false);
  TabbedNotebook->setTabEnabled(wagePage_, false);
}

// The base class, which owns the variant, is destroyed after this body. A callback that came then
// would reach a form whose own members are gone.
TMaterialForm::~TMaterialForm() {
  Material().OnShown = nullptr;
  Material().OnAltNrModeChanged = nullptr;
  Material().OnAltSelectModeChanged = nullptr;
  Material().OnAlternativeTaken = nullptr;
  // The grid and the navigator may still show the second source taken from the variant. They go
  // back to the main one so that they keep no pointer to it during the teardown.
  MOK_DBGrid->SetDataSource(&Core().DataSource_Main);
  DBMyNavigator->SetDataSource(&Core().DataSource_Main);
}

void TMaterialForm::BuildPricePage() {
  Prices = new catalogue::TPricePages(this, &Core().DataSource_Main, false);
  // ShowPrices fills these edits as well. Without the showing_ test the filling would be reported
  // as a price change and start a new calculation.
  Prices->OnEdited = [this](C c, double v) {
    if (!showing_) Material().PriceChanged(Core(), c, v);
  };
  Prices->OnPriceGroup = [this](int g) { RadioGroup_PreiseClick(g); };
  Prices->OnKeepMarkup = [this](bool on) { Core().CheckBox_ConstPMatAufClick(on); };

  Page_Preise = new QWidget(this);
  auto* v = new QVBoxLayout(Page_Preise);
  CheckBox_LohnMode = new QCheckBox(QStringLiteral("Lohnkalkulation"), Page_Preise);
  // setChecked in ShowPrices also sends toggled, hence the same guard as for the prices.
  connect(CheckBox_LohnMode, &QCheckBox::toggled, this, [this](bool on) {
    if (!showing_) CheckBox_LohnModeClick(on);
  });
  v->addWidget(CheckBox_LohnMode);
  Notebook_MitOhneLohn = new QStackedWidget(Page_Preise);
  v->addWidget(Notebook_MitOhneLohn, 1);

  // "ohne Lohn": purchase price, and per price group the percentage and the sales price.
  Page_OhneLohn = new QWidget(Notebook_MitOhneLohn);
  auto* g = new QGridLayout(Page_OhneLohn);
  g->addWidget(new QLabel(QStringLiteral("Einkauf"), Page_OhneLohn), 0, 0);
  NumDBEdit_MatEK_oL = new ctl::TNumDBEdit(Page_OhneLohn);
  Label_Aufschlag_oL = new QLabel(Q(AufschlagLabel(false)), Page_OhneLohn);
  Label_Aufschlag_oL->setToolTip(Q(AufschlagHint(false)));
  Label_Aufschlag_oL->setCursor(Qt::PointingHandCursor);
  Label_Aufschlag_oL->installEventFilter(this);
  g->addWidget(NumDBEdit_MatEK_oL, 0, 1);
  g->addWidget(Label_Aufschlag_oL, 1, 1, Qt::AlignCenter);
  g->addWidget(new QLabel(QStringLiteral("Verkauf"), Page_OhneLohn), 1, 2, Qt::AlignCenter);
  // Row i belongs to price group i + 1. Both fields are bound to one edit, and ShowPrices chooses
  // between them with SetUseEuroField.
  const char* vk[3][2] = {{"MATVK1", "EUMATVK1"}, {"MATVK2", "EUMATVK2"}, {"MATVK3", "EUMATVK3"}};
  auto bindMoney = [this](ctl::TNumDBEdit* e, const char* dm, const char* eu) {
    e->SetDataSource(&Core().DataSource_Main);
    e->SetDataField(dm);
    e->SetDataFieldEuro(eu);
    e->SetDecimals(ctl::TNumEditDecimals::edTwo);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  };
  bindMoney(NumDBEdit_MatEK_oL, "MATEK", "EUMATEK");
  NumDBEdit_MatEK_oL->OnChangeValue = [this] {
    if (!showing_) Material().OhneLohnChanged(Core(), O::EK, NumDBEdit_MatEK_oL->CurrentValue());
  };
  // Grid rows 0 and 1 hold the purchase price and the captions, so the groups take rows 2 to 4 and
  // row 5 gets the free height.
  for (int i = 0; i < 3; ++i) {
    g->addWidget(new QLabel(QStringLiteral("Preis %1:").arg(i + 1), Page_OhneLohn), i + 2, 0);
    NumEdit_PMatAuf_oL[i] = new ctl::TNumEdit(Page_OhneLohn);
    NumEdit_PMatAuf_oL[i]->SetDecimals(ctl::TNumEditDecimals::edThree);
    NumEdit_PMatAuf_oL[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    NumDBEdit_MatVK_oL[i] = new ctl::TNumDBEdit(Page_OhneLohn);
    bindMoney(NumDBEdit_MatVK_oL[i], vk[i][0], vk[i][1]);
    const O p = i == 0 ? O::P1 : i == 1 ? O::P2 : O::P3;
    const O s = i == 0 ? O::VK1 : i == 1 ? O::VK2 : O::VK3;
    // The index and the control code are captured by value, since the loop variables are gone when
    // the user types. The percentage edit has no table field; its value lives in the variant only.
    NumEdit_PMatAuf_oL[i]->OnChangeValue = [this, i, p] {
      if (!showing_) Material().OhneLohnChanged(Core(), p, NumEdit_PMatAuf_oL[i]->CurrentValue());
    };
    NumDBEdit_MatVK_oL[i]->OnChangeValue = [this, i, s] {
      if (!showing_) Material().OhneLohnChanged(Core(), s, NumDBEdit_MatVK_oL[i]->CurrentValue());
    };
    g->addWidget(NumEdit_PMatAuf_oL[i], i + 2, 1);
    g->addWidget(NumDBEdit_MatVK_oL[i], i + 2, 2);
  }
  g->setRowStretch(5, 1);
  g->setColumnStretch(3, 1);
  // The label of the page with wage part is a switch too; eventFilter treats both labels alike.
  Prices->Label_Aufschlag->setCursor(Qt::PointingHandCursor);
  Prices->Label_Aufschlag->installEventFilter(this);
  // The order counts: ShowPrices selects index 0 for "ohne Lohn" and index 1 for the page with
  // wage part.
  Notebook_MitOhneLohn->addWidget(Page_OhneLohn);
  Notebook_MitOhneLohn->addWidget(Prices->Page_Preise);
}

// Builds two equal rows, one for each alternative position. The edits are bound to the table
// directly; only the description label and the button are filled by the form. The first supplier
// edit is kept as the focus target, and the first number edit for the mirroring with the key row.
void TMaterialForm::BuildAlternativPage() {
  Page_Alternativ = new QWidget(this);
  auto* v = new QVBoxLayout(Page_Alternativ);
  for (int i = 0; i < 2; ++i) {
    auto* box = new QGroupBox(QStringLiteral("Alternativ-Position %1").arg(i + 1), Page_Alternativ);
    auto* h = new QHBoxLayout(box);
    const char* fields[3] = {i == 0 ? "ALTLIEF1" : "ALTLIEF2", i == 0 ? "ALTMATNR1" : "ALTMATNR2",
                             i == 0 ? "ALTKZ1" : "ALTKZ2"};
    const char* hints[3] = {"Lieferant-Nr.", "Material-Nr.", "Kennzeichen"};
    const int widths[3] = {5, 16, 2};
    for (int k = 0; k < 3; ++k) {
      auto* e = new ctl::TMOKDBEdit(box);
      e->SetDataSource(&Core().DataSource_Main);
      e->SetDataField(fields[k]);
      e->setToolTip(QString::fromUtf8(hints[k]));
      // The width is measured with the widest letter: 5 gives room for "WWWWW" plus 10 pixels for
      // the frame.
      e->setMaximumWidth(fontMetrics().horizontalAdvance(QString(widths[k], QChar('W'))) + 10);
      h->addWidget(e);
      if (i == 0 && k == 0) AltFirstEdit = e;
      if (i == 0 && k == 1) MOKDBEdit_AltMatNr1 = e;
    }
    Label_AltBez[i] = new QLabel(box);
    Label_AltBez[i]->setMinimumWidth(200);
    h->addWidget(Label_AltBez[i], 1);
    Button_Alternativ[i] = new QPushButton(Q(AlternativButtonCaption(false)), box);
    // In a dialog an auto-default button would be pressed by Enter while the user is still typing
    // in a field.
    Button_Alternativ[i]->setAutoDefault(false);
    connect(Button_Alternativ[i], &QPushButton::clicked, this, [this, i] { Button_AlternativClick(i + 1); });
    h->addWidget(Button_Alternativ[i]);
    v->addWidget(box);
  }
  v->addStretch(1);
}

// Adds the rows to the grid the base form has already laid out on Page_Weitere. Without such a
// grid nothing is made, NumEdit_CuGewicht stays null, and ShowPrices then returns at once.
void TMaterialForm::BuildFurtherData() {
  auto* g = qobject_cast<QGridLayout*>(Page_Weitere->layout());
  if (g == nullptr) return;
  struct Row {
    const char* label;
    const char* field;  // nullptr: the copper weight in kg
    bool number;
  } rows[] = {{"Cu-Kennzahl", "CUKENNZ", true},     {"Cu-Gewicht", nullptr, true},
              {"Verpackungseinheit", "VERPEINH", false}, {"Menge je Verp.-Einh.", "MEJEVERP", true},
              {"Warengruppe", "WG", false},         {"Rabattgruppe", "RABGR", false},
              {"EAN-Nr", "EANNR", false}};
  // Row 0 is left to what the page already holds.
  int r = 1;
  for (const Row& row : rows) {
    g->addWidget(new QLabel(QString::fromUtf8(row.label), Page_Weitere), r, 0);
    QWidget* w = nullptr;
    if (row.field == nullptr) {
      NumEdit_CuGewicht = new ctl::TNumEdit(Page_Weitere);
      NumEdit_CuGewicht->SetDecimals(ctl::TNumEditDecimals::edThree);
      NumEdit_CuGewicht->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The weight has no table field of its own here. It is kept in the variant, and ShowPrices
      // reads it back from there.
      NumEdit_CuGewicht->OnChangeValue = [this] {
        if (!showing_) Material().CuGewichtKg = NumEdit_CuGewicht->CurrentValue();
      };
      auto* box = new QWidget(Page_Weitere);
      auto* h = new QHBoxLayout(box);
      h->setContentsMargins(0, 0, 0, 0);
      h->addWidget(NumEdit_CuGewicht);
      h->addWidget(new QLabel(QStringLiteral("kg"), box));
      w = box;
    } else if (row.number) {
      auto* e = new ctl::TNumDBEdit(Page_Weitere);
      e->SetDataSource(&Core().DataSource_Main);
      e->SetDataField(row.field);
      e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Keeps the first bound number edit, the one of CUKENNZ, as the focus target of this page.
      // The copper weight takes the other branch and does not count.
      if (CuWertEdit == nullptr) CuWertEdit = e;
      w = e;
    } else {
      auto* e = new ctl::TMOKDBEdit(Page_Weitere);
      e->SetDataSource(&Core().DataSource_Main);
      e->SetDataField(row.field);
      w = e;
    }
    g->addWidget(w, r, 1);
    ++r;
  }
  // Row 1 now holds a field and must not stretch. After seven rows r is 8, so the free height goes
  // below the last field.
  g->setRowStretch(1, 0);
  g->setRowStretch(r, 1);
}

// Writes the variant's state into the controls: modes, prices, captions and what may be edited. It
// runs through OnShown and from StateChanged. The first test covers calls that come while the
// constructor is still building.
void TMaterialForm::ShowPrices() {
  if (Prices == nullptr || Notebook_MitOhneLohn == nullptr || NumEdit_CuGewicht == nullptr) return;  // building
  TMaterialVariant& m = Material();
  // From here until the flag is cleared, the change handlers ignore what the controls report.
  showing_ = true;
  const bool edit = Core().EditMode();
  CheckBox_LohnMode->setChecked(m.LohnMode());
  Notebook_MitOhneLohn->setCurrentIndex(m.LohnMode() ? 1 : 0);
  TabbedNotebook->setTabText(wagePage_, Q(WagePageCaption(m.LohnMode())));
  TabbedNotebook->setTabEnabled(wagePage_, m.LohnMode());
  Prices->Show(m.Prices(), edit);
  Prices->SelectGroup(m.Prices().PriceGroup());
  const TOhneLohnPage& o = m.OhneLohn();
  for (int i = 0; i < 3; ++i) {
    NumEdit_PMatAuf_oL[i]->SetValue(o.P(i + 1));
    // In discount mode only the first percentage can be typed; in markup mode all three can. Both
    // need edit mode.
    NumEdit_PMatAuf_oL[i]->setEnabled(edit && (i == 0 || !m.DiscountMode()));
    NumDBEdit_MatVK_oL[i]->setEnabled(edit);
    NumDBEdit_MatVK_oL[i]->SetUseEuroField(m.Prices().EuroShown());
  }
  NumDBEdit_MatEK_oL->setEnabled(edit);
  NumDBEdit_MatEK_oL->SetUseEuroField(m.Prices().EuroShown());
  Label_Aufschlag_oL->setText(Q(AufschlagLabel(m.DiscountMode())));
  Label_Aufschlag_oL->setToolTip(Q(AufschlagHint(m.DiscountMode())));
  // "mit Lohn": the same switch; the wage and total percentages only as markups.
  Prices->Label_Aufschlag->setText(Q(AufschlagLabel(m.DiscountMode()) + " %"));
  // The switch between markup and discount works in price group 1 only, as
  // HotSpot_AufschlagMouseDown checks. For the other groups both labels are greyed.
  const bool group1 = m.Prices().PriceGroup() == 1;
  Prices->Label_Aufschlag->setToolTip(group1 ? Q(AufschlagHint(m.DiscountMode())) : QString());
  Prices->Label_Aufschlag->setEnabled(group1);
  Label_Aufschlag_oL->setEnabled(group1);
  Prices->Edits[C::PLohnAuf]->setVisible(!m.DiscountMode());
  Prices->Edits[C::PGesAuf]->setVisible(!m.DiscountMode());
  NumEdit_CuGewicht->SetValue(m.CuGewichtKg);
  NumEdit_CuGewicht->setEnabled(edit);
  if (NumEdit_Preis != nullptr) NumEdit_Preis->SetValue(m.Preis());
  if (Label_Preis != nullptr) Label_Preis->setText(Q(m.Prices().PriceLabel()));
  // Outside edit mode the enabling is left to ShowAlternatives, which knows whether the material
  // was found.
  for (QPushButton* b : Button_Alternativ) {
    b->setText(Q(AlternativButtonCaption(edit)));
    // "auswählen" also for a position without alternative yet.
    if (edit) b->setEnabled(true);
  }
  // The variant letter only for a new material.
  MOKDBEdit_KZ->setEnabled(edit && Core().Table_Main.State() == db::TDataSetState::dsInsert);
  showing_ = false;
  // The lookup is done only while its page is visible; otherwise the page change makes up for it.
  if (TabbedNotebook->currentWidget() == Page_Alternativ && !edit) ShowAlternatives();
}

// Picks the first useful control of the page shown. In discount mode that is the purchase price,
// in markup mode a sales price. A page not named here leaves the focus where it is.
void TMaterialForm::FocusByPage() {
  // Aendern: the focus goes by the record page shown.
  QWidget* page = TabbedNotebook->currentWidget();
  QWidget* target = nullptr;
  TMaterialVariant& m = Material();
  if (page == Page_Preise) {
    if (m.LohnMode()) {
      target = m.DiscountMode() ? Prices->Edits[C::MatEK] : Prices->Notebook_MatVK->currentWidget();
    } else {
      target = m.DiscountMode() ? static_cast<QWidget*>(NumDBEdit_MatEK_oL) : NumDBEdit_MatVK_oL[0];
    }
  } else if (page == Prices->Page_Loehne) {
    target = Prices->Notebook_LohnVK->currentWidget();
  } else if (page == Page_Alternativ) {
    target = AltFirstEdit;
  } else if (page == Page_Weitere) {
    target = CuWertEdit;
  }
  if (target != nullptr) target->setFocus();
}

// Called on changes of the form or table state, possibly several times while editing begins. The
// wish to move the focus is therefore remembered in focusPending_ until the table has reached its
// final state.
void TMaterialForm::StateChanged() {
  const bool wasEditing = editing_;
  editing_ = Core().EditMode();
  // Only the step from viewing to editing asks for the focus. Later calls in the same edit must
  // not pull the user out of the field he is typing in.
  if (editing_ && !wasEditing) focusPending_ = true;
  if (!editing_) focusPending_ = false;
  TDataFormWidget::StateChanged();
  // Once Aendern has the record in edit state (Neu keeps the number edit).
  const db::TDataSetState st = Core().Table_Main.State();
  if (focusPending_ && st == db::TDataSetState::dsInsert) focusPending_ = false;
  if (focusPending_ && st == db::TDataSetState::dsEdit) {
    focusPending_ = false;
    // Waits for the event loop, so that the focus moves after the current handling is through.
    // Editing may have ended by then, hence the second test.
    QTimer::singleShot(0, this, [this] {
      if (Core().EditMode()) FocusByPage();
    });
  }
  if (SpeedButton_Lieferant != nullptr) SpeedButton_Lieferant->setVisible(Core().ViewState().PickerButtonsVisible);
  // A call that comes out of ShowPrices itself must not start it again.
  if (!showing_) ShowPrices();
  // While the alternative number is on show, its edit follows the record. The field is read only
  // from an open table with a record; otherwise the edit is emptied.
  if (altPage_) MOKEdit_FindIndex3->setText(Q(Core().Table_Main.Active() && !Core().Empty()
                                                  ? Core().Table_Main.FieldByName("ALTMATNR1").AsString()
                                                  : std::string()));
}

// Fits the sort tabs, the hot spots and the grid column to suppliers with or without alternative
// numbers. The tab count tells whether the fifth tab is there, so a repeated call with the same
// value adds or removes nothing.
void TMaterialForm::AltNrModeChanged(bool on) {
  const int count = TabSet_Sortierung->count();
  if (on && count == 4) {
    TabSet_Sortierung->addTab(Q(SortTabs(true)[kTabAltNr]));
  } else if (!on && count == 5) {
    // The sort order has to leave the tab before it is removed, or the table would stay sorted by
    // a tab that is gone.
    if (TabSet_Sortierung->currentIndex() == kTabAltNr) Core().TabSet_SortierungChange(kTabNr);
    TabSet_Sortierung->removeTab(kTabAltNr);
    // The key row goes back to the material number, since the alternative number cannot be chosen
    // any more.
    HotSpot_NrMouseDown(false);
  }
  for (QLabel* l : {Label_FindIndex1, Label_AlternativNr}) {
    l->setCursor(on ? Qt::UpArrowCursor : Qt::ArrowCursor);
    l->setEnabled(true);
  }
  Label_FindIndex1->setToolTip(on ? QStringLiteral("Hier klicken, um Alternativ-Nr. anzuzeigen!") : QString());
  Label_AlternativNr->setToolTip(on ? QStringLiteral("Hier klicken, um Material-Nr. anzuzeigen!") : QString());
  // ALTMATNR1 takes the place of SUCH in the grid, or goes back behind ALTLIEF1.
  db::TTable& t = Core().Table_Main;
  if (db::TField* f = t.FindField("ALTMATNR1")) {
    const db::TField* anchor = t.FindField(on ? "SUCH" : "ALTLIEF1");
    if (anchor != nullptr && t.Active()) {
      const int at = anchor->Index() + (on ? 0 : 1);
      // Taking the field out from before the target moves the target down by one. With ALTMATNR1
      // at 3 and SUCH at 7 it is set to 6, directly before SUCH, which stays at 7. Coming from 9
      // it is set to 7 and SUCH moves to 8.
      f->SetIndex(f->Index() < at ? at - 1 : at);
    }
    f->SetVisible(on);
  }
}

// Shows one of the two number groups in the key row and puts the focus into it. A request for the
// alternative number outside its mode shows the material number, so altPage_ is true in that mode
// only.
void TMaterialForm::HotSpot_NrMouseDown(bool showAltPage) {
  altPage_ = showAltPage && Material().AltNrMode();
  Label_FindIndex1->setVisible(!altPage_);
  MOKEdit_FindIndex1->setVisible(!altPage_);
  MOKDBEdit_KZ->setVisible(!altPage_);
  Label_AlternativNr->setVisible(altPage_);
  MOKEdit_FindIndex3->setVisible(altPage_);
  if (altPage_) {
    MOKEdit_FindIndex3->setFocus();
    MOKEdit_FindIndex3->selectAll();
  } else {
    Core().FocusSearchEdit();
  }
}

void TMaterialForm::HotSpot_AufschlagMouseDown() {
  if (Material().Prices().PriceGroup() != 1) return;
  Material().SetDiscountMode(Core(), !Material().DiscountMode());
}

// The variant is switched first; the page and the group box then follow the new mode.
void TMaterialForm::CheckBox_LohnModeClick(bool on) {
  Material().SetLohnMode(Core(), on);
  // Without wage part the wage page is disabled, so a user who is on it is taken to the first
  // page.
  if (!on && TabbedNotebook->currentIndex() == wagePage_) TabbedNotebook->setCurrentIndex(0);
  // Repeated here because the page handler runs on a page change only, and the mode can change
  // without one.
  Prices->RadioGroup_Preise->setVisible(on && catalogue::TPriceModel::PriceGroupVisible(TabbedNotebook->currentIndex()));
}

void TMaterialForm::RadioGroup_PreiseClick(int group) { Material().SetPriceGroup(Core(), group); }

// Looks up both alternatives and shows their short texts. When viewing, a button works only if its
// material was found, since there is then something to go to.
void TMaterialForm::ShowAlternatives() {
  const auto shown = Material().Alternatives(Core());
  for (int i = 0; i < 2; ++i) {
    Label_AltBez[i]->setText(Q(shown[static_cast<std::size_t>(i)].Kurztext));
    Button_Alternativ[i]->setEnabled(Core().EditMode() || shown[static_cast<std::size_t>(i)].Found);
  }
}

// The same button has two uses: when viewing it goes to the alternative, when editing it starts
// the choice of one. The first page is opened only if the move succeeded.
void TMaterialForm::Button_AlternativClick(int pos) {
  catalogue::TDataFormCore& c = Core();
  if (!c.EditMode()) {
    if (Material().GoToAlternative(c, pos)) TabbedNotebook->setCurrentIndex(0);
    return;
  }
  // "auswählen": the grid shows the second cursor, on the record's
  // alternative (else on its first material); each material the user goes
  // to there becomes the position's alternative.
  Material().ChooseAlternative(c, pos);
  // The position can change from 1 to 2 while the choice goes on, and the buttons depend on the
  // position as well as on the mode.
  ShowAlternativButtons();
}

// Moves the grid and the navigator together, so that the navigator steps through the rows the user
// sees. Without a second source both stay on the main one.
void TMaterialForm::AltSelectModeChanged(bool on) {
  db::TDataSource* source = on && Material().AltSource() != nullptr ? Material().AltSource() : &Core().DataSource_Main;
  // Skipped when the source is the same, so that the grid is not rebuilt and its columns are not
  // reloaded without need.
  if (MOK_DBGrid->DataSource() != source) {
    MOK_DBGrid->SetDataSource(source);
    DBMyNavigator->SetDataSource(source);
    // The main grid's columns as the user left them.
    if (!on) LoadGridLayout();
  }
  ShowAlternativButtons();
}

void TMaterialForm::ShowAlternativButtons() {
  // While one position is chosen, the button of the other one switches to it.
  const bool choosing = Material().AltSelectMode();
  // While position 1 is being chosen, AltPos() is 1: this button is hidden and the one of position
  // 2 stays. Without a choice both are visible.
  Button_Alternativ[0]->setVisible(!choosing || Material().AltPos() == 2);
  Button_Alternativ[1]->setVisible(!choosing || Material().AltPos() == 1);
}

// Searches the table while the user types an alternative number. In edit mode the same control
// changes the record instead, so no search is made.
void TMaterialForm::MOKEdit_FindIndex3KeyUp() {
  catalogue::TDataFormCore& c = Core();
  if (c.EditMode() || !c.Table_Main.Active()) return;
  // The table must be sorted by alternative number before the search, because the key below is
  // built for that order.
  if (TabSet_Sortierung->count() > kTabAltNr && TabSet_Sortierung->currentIndex() != kTabAltNr) {
    TabSet_Sortierung->setCurrentIndex(kTabAltNr);
    c.TabSet_SortierungChange(kTabAltNr);
  }
  // The supplier is part of the search key, so the search starts from the supplier of the current
  // record. An empty table gives an empty supplier.
  const std::string lief = c.Empty() ? std::string() : c.Table_Main.FieldByName("LIEFERANT").AsString();
  if (SeekSearchKey(c.Apollo_Main, c.ApolloEnv1, SearchKey(kTabAltNr, lief, MOKEdit_FindIndex3->text().toStdString())))
    Beep();
}

void TMaterialForm::SpeedButton_LieferantClick() {
  const std::string ini = MainIni ? MainIni->FileName() : std::string();
  // An error in the picker is shown and goes no further; the lists and the table are refreshed all
  // the same.
  try {
    if (SelectLieferantHook()) SelectLieferantHook()(*this, ini);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  catalogue::TDataFormCore& c = Core();
  TStringList items;
  // The old items stay when the supplier list cannot be read.
  if (FillStrings(kLIEFERER, 1, MainIni.get(), "NR", "NAME", items, true, false))
    c.MutableViewState().FirstKeyItems = std::move(items);
  // The picker may have changed which suppliers have alternative numbers. This is read again
  // before the table and the form are refreshed, so that they show the new mode.
  Material().ReadAltMatNrSuche(c);
  if (c.Table_Main.Active()) c.Table_Main.Refresh();
  c.DataSource_MainDataChange();
  StateChanged();
}

bool TMaterialForm::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) {
    // Outside alternative-number mode this label is a plain caption, and the press goes on to the
    // base class.
    if (o == Label_FindIndex1 && Material().AltNrMode()) {
      HotSpot_NrMouseDown(true);
      return true;
    }
    if (o == Label_AlternativNr) {
      HotSpot_NrMouseDown(false);
      return true;
    }
    // Label_Aufschlag_oL gets its filter while the form is still being built, and other events can
    // pass here before Prices exists.
    if (o == Label_Aufschlag_oL || (Prices != nullptr && o == Prices->Label_Aufschlag)) {
      HotSpot_AufschlagMouseDown();
      return true;
    }
  }
  // While an alternative is being chosen, the movement keys go to the second cursor even if the
  // focus is in an edit. An ignored key event travels up to the parent widgets, so the focus test
  // takes it once only. With the grid focused, the grid gets its keys itself.
  if (e->type() == QEvent::KeyPress && Material().AltSelectMode() && o == QApplication::focusWidget() &&
      !QApplication::activeModalWidget() && !GridFocused()) {
    auto* w = qobject_cast<QWidget*>(o);
    int key = 0;
    switch (static_cast<QKeyEvent*>(e)->key()) {
      case Qt::Key_PageUp: key = catalogue::vk::Prior; break;
      case Qt::Key_PageDown: key = catalogue::vk::Next; break;
      case Qt::Key_Home: key = catalogue::vk::Home; break;
      case Qt::Key_End: key = catalogue::vk::End; break;
      case Qt::Key_Up: key = catalogue::vk::Up; break;
      case Qt::Key_Down: key = catalogue::vk::Down; break;
      default: break;
    }
    // A key the variant does not use goes on to the base class, so it keeps its usual effect in
    // the edit.
    if (key != 0 && w != nullptr && (w == this || isAncestorOf(w)) && Material().AltSelectKey(Core(), key)) return true;
  }
  // At the release the edit already holds the typed character; at the press the search would be
  // one character behind. The event is passed on to the edit.
  if (o == MOKEdit_FindIndex3 && e->type() == QEvent::KeyRelease) {
    MOKEdit_FindIndex3KeyUp();
    return false;
  }
  return TDataFormWidget::eventFilter(o, e);
}

bool OpenMaterialForm(const FormCall& call) {
  // The lambda keeps its own copy of the service pointer and sets it after construction, so the
  // constructor cannot count on Service.
  return catalogue::OpenDataForm(call, KeptFormKind::Material, [service = call.Service] {
    auto* form = new TMaterialForm;
    form->Service = service;
    return form;
  });
}

}  // namespace kelvo::material

/*
 * Gives the document list its Qt window. TDokumentFormWidget builds the controls and passes
 * clicks, keys and typed text to the form; TDokumentFormQt is that form, owns the widget and
 * answers the window calls of its base. Changes of state or row come back through Refresh, which
 * sets the controls anew from the form. While it writes, filling_ is set so that the change
 * signals it causes are not taken for user input, and search_ protects the edit being typed into.
 * Closing the window only hides it, so the same widget serves later requests.
 */
#include "documents/dokument_gui/DokumentForm.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/docregister/DocRegister.h"
#include "core/service/Requests.h"
#include "platform/dataset/Table.h"

namespace kelvo::docs {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Looks like an edit but is for display: the text cannot be changed, and tabbing or clicking
// passes it by, so the keys stay with the search edits and the grid.
QLineEdit* DisplayEdit(QWidget* parent, bool right = false) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  if (right) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return e;
}

// Takes off trailing blanks only; leading ones stay. A field of nothing but blanks becomes empty,
// which is what the callers show for no value.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Has no Qt parent, so the form's unique_ptr is its only owner. The form is held by reference and
// its data source by pointer, so it must outlive the widget.
TDokumentFormWidget::TDokumentFormWidget(TDokumentFormQt& form) : QWidget(nullptr, Qt::Window), form_(form) {
  SetMinimumFormSize(*this);
  resize(980, 660);
  auto* main = new QVBoxLayout(this);

  // The order of the names is the order of the form's sort tabs: position 0 sorts by number, 1 by
  // customer. FocusFindEdit relies on the 1.
  Pane = new TDocListPane(&form.DataSource_Main,
                          {"   Nummer   ", "  Kunden-Nr  ", "     Betreff     ", "     Datum    ", "     Betrag     "},
                          this);
  main->addWidget(Pane, 1);

  // Search edits and the customer filter.
  auto* search = new QHBoxLayout;
  auto* lNr = new QLabel("Nummer", this);
  MOKEdit_FindNr = new ctl::TMOKDokNrEdit(this);
  MOKEdit_FindNr->setMaxLength(15);
  lNr->setBuddy(MOKEdit_FindNr);
  auto* lKu = new QLabel("Kunden-Nr", this);
  MOKEdit_FindKunde = new ctl::TMOKEdit(this);
  MOKEdit_FindKunde->setMaxLength(15);
  lKu->setBuddy(MOKEdit_FindKunde);
  Button_FilterKunde = new QToolButton(this);
  Button_FilterKunde->setText("Suche &Kunden");
  Button_FilterKunde->setToolTip("Kunden auswählen");
  search->addWidget(lNr);
  search->addWidget(MOKEdit_FindNr);
  search->addSpacing(12);
  search->addWidget(lKu);
  search->addWidget(MOKEdit_FindKunde);
  search->addWidget(Button_FilterKunde);
  search->addStretch(1);
  main->addLayout(search);

  // The row: subject, derivation, project | customer | amounts.
  auto* details = new QHBoxLayout;
  auto* left = new QFormLayout;
  MOKDBEdit1 = DisplayEdit(this);
  left->addRow("Betreff", MOKDBEdit1);
  DBText1 = new QLabel(this);
  left->addRow("abgeleitet aus", DBText1);
  Label_vorProjekt = new QLabel("Projekt", this);
  DBText_Projekt = new QLabel(this);
  left->addRow(Label_vorProjekt, DBText_Projekt);
  details->addLayout(left, 3);

  GroupBox_Adr = new QGroupBox("Kundenanschrift", this);
  auto* adr = new QVBoxLayout(GroupBox_Adr);
  Adr_Name = new QLabel(GroupBox_Adr);
  Adr_Strasse = new QLabel(GroupBox_Adr);
  Adr_Ort = new QLabel(GroupBox_Adr);
  Adr_Tel = new QLabel(GroupBox_Adr);
  Adr_Fax = new QLabel(GroupBox_Adr);
  for (QLabel* l : {Adr_Name, Adr_Strasse, Adr_Ort, Adr_Tel, Adr_Fax}) adr->addWidget(l);
  details->addWidget(GroupBox_Adr, 2);

  auto* prices = new QGridLayout;
  NumDBEdit_Netto = DisplayEdit(this, true);
  NumDBEdit_MwSt = DisplayEdit(this, true);
  NumDBEdit_Betrag = DisplayEdit(this, true);
  int r = 0;
  for (auto [label, edit] : {std::pair{"Netto", NumDBEdit_Netto}, std::pair{"+ MwSt", NumDBEdit_MwSt},
                             std::pair{"Gesamt", NumDBEdit_Betrag}}) {
    prices->addWidget(new QLabel(label, this), r, 0);
    prices->addWidget(edit, r, 1);
    auto* cur = new QLabel(this);
    // Collected so that ShowRow can switch the currency beside all three amounts in one go.
    CurrencyLabels.push_back(cur);
    prices->addWidget(cur, r, 2);
    ++r;
  }
  Panel_ErstelltIn = new QLabel(this);
  Panel_ErstelltIn->setFrameShape(QFrame::StyledPanel);
  // The loop leaves r at 3, so this label and the currency button share the row under the total.
  prices->addWidget(Panel_ErstelltIn, r, 0, 1, 2);
  CurrencyButton = new ctl::TCurrencyButton(this);
  prices->addWidget(CurrencyButton, r, 2);
  details->addLayout(prices, 2);
  main->addLayout(details);

  // The invoice's state.
  Panel_Rng = new QWidget(this);
  auto* rng = new QVBoxLayout(Panel_Rng);
  rng->setContentsMargins(0, 0, 0, 0);
  // Page 0 holds the payment state of an invoice, page 1 the credit note; ShowRow chooses by
  // index, so the order of the addWidget calls matters.
  Notebook_InRAB = new QStackedWidget(Panel_Rng);
  auto* page = new QWidget(Notebook_InRAB);
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(0, 0, 0, 0);
  NumDBEdit_Bezahlung = DisplayEdit(page, true);
  NumDBEdit_SkontoIst = DisplayEdit(page, true);
  NumDBEdit_Minderung = DisplayEdit(page, true);
  NumDBEdit_Offen = DisplayEdit(page, true);
  DateDBEdit_Faellig = DisplayEdit(page);
  ComboBox_Mahnung = DisplayEdit(page);
  int c = 0;
  for (auto [label, edit] : {std::pair{"BEZAHLT", NumDBEdit_Bezahlung}, std::pair{"gez. Skonto", NumDBEdit_SkontoIst},
                             std::pair{"Minderung", NumDBEdit_Minderung}, std::pair{"OFFEN", NumDBEdit_Offen}}) {
    grid->addWidget(new QLabel(label, page), 0, c);
    grid->addWidget(edit, 1, c);
    ++c;
  }
  grid->addWidget(new QLabel("fällig zum", page), 0, c);
  // The column moves on only here, after label and edit are both placed: the due date takes column
  // 4 and the reminder column 5.
  grid->addWidget(DateDBEdit_Faellig, 1, c++);
  grid->addWidget(new QLabel("Mahnung", page), 0, c);
  grid->addWidget(ComboBox_Mahnung, 1, c++);
  DBCheckBox_RechBez = new QCheckBox("Rechnung gilt als bezahlt", page);
  // Deaf to mouse and focus instead of disabled: the state cannot be clicked away, yet the box is
  // not greyed out.
  DBCheckBox_RechBez->setAttribute(Qt::WA_TransparentForMouseEvents);
  DBCheckBox_RechBez->setFocusPolicy(Qt::NoFocus);
  grid->addWidget(DBCheckBox_RechBez, 2, 0, 1, 2);
  Label_geduldet = new QLabel(page);
  Label_geduldet->setStyleSheet("color: red");
  grid->addWidget(Label_geduldet, 2, 2, 1, 4);
  Notebook_InRAB->addWidget(page);
  auto* credit = new QWidget(Notebook_InRAB);
  auto* cl = new QHBoxLayout(credit);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->addWidget(new QLabel("Datum", credit));
  Label_GutschriftDatum = new QLabel(credit);
  cl->addWidget(Label_GutschriftDatum);
  cl->addWidget(new QLabel("Gutschrift", credit));
  cl->addStretch(1);
  Notebook_InRAB->addWidget(credit);
  rng->addWidget(Notebook_InRAB);
  // Sits outside the notebook, because it is shown or hidden independently of it.
  Label_NoRAB = new QLabel(Panel_Rng);
  Label_NoRAB->setWordWrap(true);
  rng->addWidget(Label_NoRAB);
  Label_Gutschrift = new QLabel("Gutschrift", Panel_Rng);
  rng->addWidget(Label_Gutschrift);
  main->addWidget(Panel_Rng);

  // The buttons.
  auto* buttons = new QHBoxLayout;
  Button_OK = new QPushButton("OK", this);
  Button_OK->setToolTip("dieses Dokument übernehmen");
  Button_Cancel = new QPushButton("Zurück", this);
  Button_Hilfe = new QPushButton("&Hilfe", this);
  Button_Langtext = new QPushButton("&Bemerkung", this);
  Button_Langtext->setToolTip("Bemerkungen zeigen");
  Panel_FTSQuery = new QWidget(this);
  auto* fts = new QHBoxLayout(Panel_FTSQuery);
  fts->setContentsMargins(0, 0, 0, 0);
  auto* ftsLabel = new QLabel("Suche nach Be&treff, Überschr.", Panel_FTSQuery);
  Edit_FTSQuery = new QLineEdit(Panel_FTSQuery);
  ftsLabel->setBuddy(Edit_FTSQuery);
  Button_FTSQuery = new QPushButton("&Suchen", Panel_FTSQuery);
  fts->addWidget(ftsLabel);
  fts->addWidget(Edit_FTSQuery, 1);
  fts->addWidget(Button_FTSQuery);
  for (QPushButton* b : {Button_OK, Button_Cancel, Button_Hilfe, Button_Langtext}) buttons->addWidget(b);
  buttons->addSpacing(12);
  buttons->addWidget(Panel_FTSQuery, 1);
  // Without the query panel (empty list, caller's filter) the buttons keep
  // their size.
  buttons->addStretch();
  main->addLayout(buttons);

  // Events.
  connect(Button_OK, &QPushButton::clicked, this, [this] { form_.ButtonOkClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { form_.ButtonCancelClick(); });
  connect(Button_Hilfe, &QPushButton::clicked, this, [this] { FocusFindEdit(); });
  connect(Button_Langtext, &QPushButton::clicked, this, [this] {
    // The focus then follows the mode the form reports after the call: the remark when it is on, a
    // search edit when it is off.
    form_.SetLangtextMode(!form_.LangtextMode());
    if (form_.LangtextMode())
      Pane->DBMemo->setFocus();
    else
      FocusFindEdit();
  });
  connect(Button_FilterKunde, &QToolButton::clicked, this, [this] {
    if (form_.KundenFilter())
      form_.EndKundenFilter();
    else
      form_.StartKundenFilter();
  });
  connect(Button_FTSQuery, &QPushButton::clicked, this, [this] {
    // One button for both directions: with the filter on, the click turns it off; otherwise it
    // searches for the typed text.
    form_.SetFtsQuery(!form_.FtsActive(), Edit_FTSQuery->text().toStdString());
  });
  // textEdited comes from the user's typing only, not from setText. Once the query is altered the
  // filtered rows no longer match it, so the filter is dropped.
  connect(Edit_FTSQuery, &QLineEdit::textEdited, this, [this] {
    if (form_.FtsActive()) form_.SetFtsQuery(false);
  });
  connect(Pane->TabSet_Sortierung, &QTabBar::currentChanged, this, [this](int tab) {
    // Refresh also moves the tab, which emits this signal; filling_ and the comparison keep that
    // from sorting again. The index is -1 when the bar has no current tab.
    if (!filling_ && tab >= 0 && tab != form_.SortTab()) form_.SetSortTab(tab);
  });
  connect(MOKEdit_FindNr, &QLineEdit::textChanged, this, [this](const QString& t) {
    // textChanged fires for setText as well, so a number written by ShowRow would start a seek of
    // its own. Only text entered while this edit has the keys may do so.
    if (filling_ || !KeysGoTo(MOKEdit_FindNr)) return;
    // Must live until the seek returns. The seek moves the row, which leads to ShowRow while Busy
    // is still true, and so the typed text is not replaced by that of the row found.
    TSearchMode::Seeking seek(search_, MOKEdit_FindNr);
    form_.SearchNumber(t.toStdString());
  });
  connect(MOKEdit_FindKunde, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (filling_ || !KeysGoTo(MOKEdit_FindKunde)) return;
    TSearchMode::Seeking seek(search_, MOKEdit_FindKunde);
    // Upper case goes to the seek only; the edit keeps what the user typed.
    form_.SearchKunde(t.toUpper().toStdString());
  });
  CurrencyButton->OnChange = [this] { form_.SetEuro(CurrencyButton->IsEuro()); };
  Pane->MOK_DBGrid->OnDblClick = [this](ctl::TMOK_DBGrid&) {
    // Tested here so that a double click in a read-only or empty list has no effect.
    if (!form_.ReadOnly && !form_.Empty()) form_.ButtonOkClick();
  };
  Pane->MOK_DBGrid->OnKeyDown = [this](ctl::TMOK_DBGrid&, int& key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Cleared before the test, so that Enter counts as used in a read-only or empty list too.
      key = 0;
      if (!form_.ReadOnly && !form_.Empty()) form_.ButtonOkClick();
    }
  };
  // HandleListEvent sees only objects filtered here. Without the filter on the memo, a changed
  // remark would not be posted when the user leaves it; without those on the search edits, their
  // yellow would outlast the typing.
  Pane->DBMemo->installEventFilter(this);
  Edit_FTSQuery->installEventFilter(this);
  MOKEdit_FindNr->installEventFilter(this);
  MOKEdit_FindKunde->installEventFilter(this);
}

bool TDokumentFormWidget::eventFilter(QObject* watched, QEvent* e) {
  if (HandleListEvent(form_, *Pane, Edit_FTSQuery, search_, filling_, [this] { form_.ButtonOkClick(); }, watched, e))
    return true;
  return QWidget::eventFilter(watched, e);
}

// Receives the keys that the focused child has not used up itself.
void TDokumentFormWidget::keyPressEvent(QKeyEvent* e) {
  // In the remark Enter makes a new line, so it must not pick the row.
  const bool memo = KeysGoTo(Pane->DBMemo);
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !memo) {
    // The event filter has already dealt with Enter in the query edit; a key that still arrives
    // here must not confirm the row.
    if (KeysGoTo(Edit_FTSQuery)) return;
    if (!form_.ReadOnly) form_.ButtonOkClick();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    // Escape works in two steps: the first press leaves the remark view, the next one closes the
    // list.
    if (form_.LangtextMode()) {
      form_.SetLangtextMode(false);
      FocusFindEdit();
    } else {
      form_.ButtonCancelClick();
    }
    return;
  }
  QWidget::keyPressEvent(e);
}

void TDokumentFormWidget::closeEvent(QCloseEvent* e) {
  // The form stays for the next request: closing hides it (FormHide answers).
  e->ignore();
  form_.ButtonCancelClick();
}

void TDokumentFormWidget::FocusFindEdit() {
  if (!isVisible()) return;
  // Puts the cursor where the current sort is searched: the customer edit for tab 1, otherwise the
  // number edit. If the customer edit is disabled, the number edit is tried instead; with both
  // disabled, as in the remark view, the focus stays where it is.
  if (form_.SortTab() == 1 && MOKEdit_FindKunde->isEnabled()) {
    MOKEdit_FindKunde->setFocus();
    // The whole customer number is selected so that typing replaces it.
    MOKEdit_FindKunde->selectAll();
  } else if (MOKEdit_FindNr->isEnabled()) {
    MOKEdit_FindNr->setFocus();
  }
}

// Expects to be called with filling_ set, as Refresh does: the setText calls on the search edits
// would otherwise look like typing.
void TDokumentFormWidget::ShowRow() {
  db::TTable& t = form_.Table_Main;
  const bool empty = form_.Empty();
  // With an empty list no field is read; texts come out empty and amounts as 0.
  auto str = [&](const char* f) { return empty ? std::string() : Trim(t.FieldByName(f).AsString()); };
  auto num = [&](const char* f) { return empty ? 0.0 : t.FieldByName(f).AsFloat(); };
  // The edit the user types into keeps the typed text; the other shows the
  // row. A row change that is not the seek ends the search mode.
  if (!search_.Busy()) search_.End();
  // Say the user types a customer number: the seek is busy, so the number edit takes the value of
  // the row found while the customer edit keeps the typed text. A later step through the grid is
  // not busy, the mode ends, and both edits show the row.
  if (search_.Edit() != MOKEdit_FindNr) MOKEdit_FindNr->setText(Q(form_.DokumentText()));
  if (search_.Edit() != MOKEdit_FindKunde) MOKEdit_FindKunde->setText(Q(str("KUNDE")));
  MOKDBEdit1->setText(Q(str("BETREFF")));
  DBText1->setText(Q(form_.BezugText()));
  DBText_Projekt->setText(Q(form_.ProjektText()));
  // Comes before the address fields: nothing here positions Table_Adressen, so the reads below
  // depend on this call leaving it on the row's customer.
  const std::string kunde = empty ? std::string() : form_.KundeText();
  GroupBox_Adr->setVisible(!kunde.empty() && !form_.Journal());
  // Without a customer the labels keep their old texts, which is harmless because the box around
  // them is hidden.
  if (!kunde.empty()) {
    db::TTable& a = form_.Table_Adressen;
    Adr_Name->setText(Q(kunde));
    Adr_Strasse->setText(Q(Trim(a.FieldByName("STRASSE").AsString())));
    Adr_Ort->setText(Q(Trim(a.FieldByName("PLZ").AsString()) + " " + Trim(a.FieldByName("ORT").AsString())));
    Adr_Tel->setText(Q("Tel: " + Trim(a.FieldByName("TEL").AsString())));
    Adr_Fax->setText(Q("Fax: " + Trim(a.FieldByName("FAX").AsString())));
  }
  NumDBEdit_Netto->setText(Q(form_.MoneyText(form_.Netto())));
  NumDBEdit_MwSt->setText(Q(form_.MoneyText(num("MWST"))));
  NumDBEdit_Betrag->setText(Q(form_.MoneyText(num("BETRAG"))));
  // Must agree with MoneyText above: the labels name the currency in which the form currently
  // gives its amounts.
  const QString cur = form_.Euro() ? "EUR" : Q(form_.Currency());
  for (QLabel* l : CurrencyLabels) l->setText(cur);
  Panel_ErstelltIn->setText(Q(form_.ErstelltIn()));
  // Only document type 3 has a payment state. Other types, and an empty list, hide the whole
  // panel, so its old values need no clearing.
  if (form_.DokTyp() == 3 && !empty) {
    const RngControls rc = form_.CurrentInvoiceControls();
    Notebook_InRAB->setVisible(rc.NotebookVisible);
    Notebook_InRAB->setCurrentIndex(rc.Credit ? 1 : 0);
    NumDBEdit_Bezahlung->setText(Q(form_.MoneyText(num("BEZAHLUNG"))));
    NumDBEdit_SkontoIst->setText(Q(form_.MoneyText(num("SKONTOIST"))));
    NumDBEdit_Minderung->setText(Q(form_.MoneyText(num("MINDERUNG"))));
    // The open amount is taken from the computed invoice state, as is the overpaid mark that turns
    // it red, so the two cannot disagree.
    NumDBEdit_Offen->setText(Q(form_.MoneyText(rc.Offen)));
    NumDBEdit_Offen->setStyleSheet(rc.State == InvoiceState::Overpaid ? "color: red" : "");
    DateDBEdit_Faellig->setText(Q(str("FAELLIG")));
    ComboBox_Mahnung->setText(
        Q(std::string(docreg::MahnstText(empty ? -1 : t.FieldByName("MAHNST").AsInteger()))));
    DBCheckBox_RechBez->setChecked(!empty && t.FieldByName("RECHBEZ").AsBoolean());
    Label_geduldet->setText(Q(rc.LabelGeduldet));
    Label_GutschriftDatum->setText(Q(str("DATUM")));
    Label_NoRAB->setText(Q(rc.LabelNoRab));
    Label_NoRAB->setVisible(rc.LabelNoRabVisible);
    Label_Gutschrift->setVisible(rc.LabelGutschriftVisible);
    Panel_Rng->setVisible(true);
  } else {
    Panel_Rng->setVisible(false);
  }
  // While the user is writing in the remark it is left alone, or a refresh would wipe the unsaved
  // text; HandleListEvent posts it on leaving.
  if (!KeysGoTo(Pane->DBMemo)) {
    filling_ = true;
    Pane->DBMemo->setPlainText(Q(form_.Remark()));
    // Also ends the guard set by Refresh, so writes to other controls belong before this block.
    filling_ = false;
  }
}

// Reads the form and sets every control that depends on its state, so it may be called at any time
// and as often as needed.
void TDokumentFormWidget::Refresh() {
  filling_ = true;
  setWindowTitle(Q(form_.Caption()));
  Pane->MOK_DBGrid->SectionTitle = form_.SectionTitle();
  // The sort tab is derived from the table's current order, so it is asked for only while the
  // table is open.
  if (form_.Table_Main.Active()) {
    const int tab = form_.SortTab();
    if (tab >= 0 && tab < Pane->TabSet_Sortierung->count()) Pane->TabSet_Sortierung->setCurrentIndex(tab);
  }
  // Each document type has its own number mask. It is set ahead of ShowRow, which writes the
  // number into this edit.
  MOKEdit_FindNr->SetDokNrMask(form_.FMasks[static_cast<std::size_t>(form_.DokTyp())]);
  CurrencyButton->SetCurStr(Q(form_.Currency()));
  CurrencyButton->SetIsEuro(form_.Euro());
  const bool journal = form_.Journal();
  Label_vorProjekt->setVisible(!journal);
  DBText_Projekt->setVisible(!journal);
  const TDokumentForm::Buttons b = form_.ButtonState();
  Button_OK->setVisible(b.Ok);
  Button_Langtext->setVisible(b.Langtext);
  Button_Langtext->setText(form_.LangtextMode() ? "&Übersicht" : "&Bemerkung");
  Button_Langtext->setToolTip(form_.LangtextMode() ? "zurück zur Übersicht" : "Bemerkungen zeigen");
  Button_FilterKunde->setVisible(b.FilterKunde);
  Button_FilterKunde->setText(form_.KundenFilter() ? "&zurücksetzen" : "Suche &Kunden");
  Button_FilterKunde->setToolTip(form_.KundenFilter() ? "Kundenauswahl zurücksetzen" : "Kunden auswählen");
  // An active filter keeps the panel visible whatever ButtonState says: a query without hits
  // empties the list, and the user still needs the button that resets it.
  Panel_FTSQuery->setVisible(b.FtsPanel || form_.FtsActive());
  Button_FTSQuery->setText(form_.FtsActive() ? "Zurück&setzen" : "&Suchen");
  Edit_FTSQuery->setStyleSheet(form_.FtsActive() ? "background: #00ffff" : "");
  // The full-text filter locks the search by number but not the one by customer; the remark view
  // locks both.
  MOKEdit_FindNr->setEnabled(!form_.FtsActive() && !form_.LangtextMode());
  MOKEdit_FindKunde->setEnabled(!form_.LangtextMode());
  Pane->ShowRemark(form_.LangtextMode());
  ShowRow();
  filling_ = false;
}

// ---- TDokumentFormQt

TDokumentFormQt::TDokumentFormQt() {
  widget_ = std::make_unique<TDokumentFormWidget>(*this);
  // The grid keeps its column settings in the same file as the form's own state.
  widget_->Pane->MOK_DBGrid->BrowserDefFile = StateIniFileName();
  DataSource_Main.OnDataChange = [this](db::TDataSource&, db::TField*) {
    // Rows are shown only in browse state. While a record is being edited or inserted its fields
    // change one by one, and a refresh would show it half done.
    if (widget_ && Table_Main.Active() && Table_Main.State() == db::TDataSetState::dsBrowse) widget_->Refresh();
  };
}

// The handler goes first, as it captures this and could still be called while the base closes its
// tables. The widget goes next, while the data source its grid and navigator point to is still
// alive.
TDokumentFormQt::~TDokumentFormQt() {
  DataSource_Main.OnDataChange = nullptr;
  widget_.reset();
}

void TDokumentFormQt::UpdateControls() {
  if (widget_) widget_->Refresh();
}

void TDokumentFormQt::ShowWindow() {
  // The section title tells the grid which settings to load, so it has to be set before
  // LoadColumnSettings.
  widget_->Pane->MOK_DBGrid->SectionTitle = SectionTitle();
  widget_->Pane->MOK_DBGrid->LoadColumnSettings();
  // Filled before it is shown, so the window does not come up with the previous request's row.
  widget_->Refresh();
  widget_->show();
  widget_->raise();
  widget_->activateWindow();
  // Has to follow show(), because FocusFindEdit does nothing while the widget is invisible.
  widget_->FocusFindEdit();
}

void TDokumentFormQt::HideWindow() { widget_->hide(); }

void TDokumentFormQt::SetFormEnabled(bool enabled) {
  TDokumentForm::SetFormEnabled(enabled);
  // A disabled window keeps its children disabled, whatever Refresh enables singly in the
  // meantime.
  widget_->setEnabled(enabled);
}

void TDokumentFormQt::StateChanged() {
  if (widget_) widget_->Refresh();
}

void TDokumentFormQt::FocusFindEdit() {
  if (widget_) widget_->FocusFindEdit();
}

// Supplies only the way to make the Qt form; whether a new one is needed is left to
// ShowDokumentForm.
bool OpenDokumentForm(const FormCall& call) {
  return ShowDokumentForm(call, [] { return std::make_unique<TDokumentFormQt>(); });
}

}  // namespace kelvo::docs

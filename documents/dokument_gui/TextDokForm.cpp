/*
 * Lays out the picker for text documents and ties its controls to the form logic. User actions go
 * from the signal handlers to form_, and the results come back through Refresh, which redraws the
 * controls from the form's state and the current row. The data source, StateChanged and
 * UpdateControls all lead to that one method. Two shared members keep this circle from feeding
 * itself: filling_ marks values set by the program, and search_ remembers the edit the user is
 * typing a search into.
 */
#include "documents/dokument_gui/TextDokForm.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/service/Requests.h"
#include "platform/dataset/Table.h"

namespace kelvo::docs {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
// Cuts trailing spaces only: "AB  " becomes "AB", while leading spaces stay and a blank field
// becomes empty.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

TTextDokFormWidget::TTextDokFormWidget(TTextDokFormQt& form) : QWidget(nullptr, Qt::Window), form_(form) {
  SetMinimumFormSize(*this);
  resize(980, 600);
  auto* main = new QVBoxLayout(this);
  Pane = new TDocListPane(&form.DataSource_Main, {" Dateiname ", "  Kunden-Nr  ", "     Betreff     ", "     Datum    "},
                          this);
  main->addWidget(Pane, 1);

  auto* search = new QHBoxLayout;
  auto* lNr = new QLabel("Dateiname", this);
  MOKEdit_FindNr = new ctl::TMOKEdit(this);
  MOKEdit_FindNr->setMaxLength(8);
  lNr->setBuddy(MOKEdit_FindNr);
  auto* lKu = new QLabel("Kunden-Nr", this);
  MOKEdit_FindKunde = new ctl::TMOKEdit(this);
  MOKEdit_FindKunde->setMaxLength(8);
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

  auto* details = new QHBoxLayout;
  auto* left = new QFormLayout;
  MOKDBEdit1 = new QLineEdit(this);
  MOKDBEdit1->setReadOnly(true);
  MOKDBEdit1->setEnabled(false);
  left->addRow("Betreff", MOKDBEdit1);
  details->addLayout(left, 3);
  GroupBox_Adr = new QGroupBox("Kundenanschrift", this);
  auto* adr = new QVBoxLayout(GroupBox_Adr);
  Adr_Lines = new QLabel(GroupBox_Adr);
  adr->addWidget(Adr_Lines);
  details->addWidget(GroupBox_Adr, 2);
  main->addLayout(details);

  auto* buttons = new QHBoxLayout;
  Button_OK = new QPushButton("OK", this);
  Button_OK->setToolTip("dieses Dokument übernehmen");
  Button_Cancel = new QPushButton("Zurück", this);
  Button_Hilfe = new QPushButton("&Hilfe", this);
  Button_Langtext = new QPushButton("&Bemerkung", this);
  Panel_FTSQuery = new QWidget(this);
  auto* fts = new QHBoxLayout(Panel_FTSQuery);
  fts->setContentsMargins(0, 0, 0, 0);
  auto* ftsLabel = new QLabel("&Suche nach Betreff", Panel_FTSQuery);
  Edit_FTSQuery = new QLineEdit(Panel_FTSQuery);
  ftsLabel->setBuddy(Edit_FTSQuery);
  Button_FTSQuery = new QPushButton("S&uchen", Panel_FTSQuery);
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

  connect(Button_OK, &QPushButton::clicked, this, [this] { form_.ButtonOkClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { form_.ButtonCancelClick(); });
  connect(Button_Hilfe, &QPushButton::clicked, this, [this] { FocusFindEdit(); });
  // The focus follows the mode the form reports after the switch: into the remark when it is
  // shown, otherwise back to the search edit.
  connect(Button_Langtext, &QPushButton::clicked, this, [this] {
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
  // One button starts and ends the query: the negated FtsActive() is the new state, and the text
  // is passed in both cases.
  connect(Button_FTSQuery, &QPushButton::clicked, this,
          [this] { form_.SetFtsQuery(!form_.FtsActive(), Edit_FTSQuery->text().toStdString()); });
  // Changing the query text ends a running query, because the list would no longer match what the
  // edit says. textEdited reports typing only, not setText.
  connect(Edit_FTSQuery, &QLineEdit::textEdited, this, [this] {
    if (form_.FtsActive()) form_.SetFtsQuery(false);
  });
  // Enter in the grid confirms the row unless the form is read-only or the list is empty; the key
  // is cleared in either case.
  Pane->MOK_DBGrid->OnKeyDown = [this](ctl::TMOK_DBGrid&, int& key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      key = 0;
      if (!form_.ReadOnly && !form_.Empty()) form_.ButtonOkClick();
    }
  };
  // setCurrentIndex in Refresh raises this signal too. filling_ and the comparison with SortTab()
  // keep that from sorting again, and tab is -1 when the bar has no current tab.
  connect(Pane->TabSet_Sortierung, &QTabBar::currentChanged, this, [this](int tab) {
    if (!filling_ && tab >= 0 && tab != form_.SortTab()) form_.SetSortTab(tab);
  });
  connect(MOKEdit_FindNr, &QLineEdit::textEdited, this, [this](const QString& t) {
    // The guard lives until the end of the handler, so a Refresh caused by the seek finds search_
    // busy and leaves the typed text alone. The search itself uses capitals: typing "ab1" looks
    // for "AB1", and the edit still shows "ab1".
    TSearchMode::Seeking seek(search_, MOKEdit_FindNr);
    form_.SearchName(t.toUpper().toStdString());
  });
  connect(MOKEdit_FindKunde, &QLineEdit::textEdited, this, [this](const QString& t) {
    TSearchMode::Seeking seek(search_, MOKEdit_FindKunde);
    form_.SearchKunde(t.toUpper().toStdString());
  });
  Pane->MOK_DBGrid->OnDblClick = [this](ctl::TMOK_DBGrid&) {
    if (!form_.ReadOnly && !form_.Empty()) form_.ButtonOkClick();
  };
  // These four controls pass their events through eventFilter first, so list keys can be handled
  // before the edit uses them.
  Pane->DBMemo->installEventFilter(this);
  Edit_FTSQuery->installEventFilter(this);
  MOKEdit_FindNr->installEventFilter(this);
  MOKEdit_FindKunde->installEventFilter(this);
}

bool TTextDokFormWidget::eventFilter(QObject* watched, QEvent* e) {
  // True means the event is used up and the watched control never gets it.
  if (HandleListEvent(form_, *Pane, Edit_FTSQuery, search_, filling_, [this] { form_.ButtonOkClick(); }, watched, e))
    return true;
  return QWidget::eventFilter(watched, e);
}

void TTextDokFormWidget::keyPressEvent(QKeyEvent* e) {
  // Enter confirms the row as in the document lists, unless the remark is
  // being written or the form is read-only.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (!KeysGoTo(Pane->DBMemo) && !KeysGoTo(Edit_FTSQuery) && !form_.ReadOnly) form_.ButtonOkClick();
    // Enter stops here even when it confirmed nothing, so the base class doesn't pass it on.
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    // Escape goes back one step at a time: out of the remark view first, and out of the form with
    // the next press.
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

void TTextDokFormWidget::closeEvent(QCloseEvent* e) {
  // The window must not close by itself; the close box takes the same way as the Zurück button,
  // and the form decides.
  e->ignore();
  form_.ButtonCancelClick();
}

// Puts the cursor into the edit that fits the sort order: tab 1 goes with the customer number, any
// other tab with the file name. A hidden window is left alone, so a call before show() has no
// effect. If the chosen edit is disabled, the focus stays where it is.
void TTextDokFormWidget::FocusFindEdit() {
  if (!isVisible()) return;
  ctl::TMOKEdit* e = form_.SortTab() == 1 ? MOKEdit_FindKunde : MOKEdit_FindNr;
  if (e->isEnabled()) {
    e->setFocus();
    e->selectAll();
  }
}

// Redraws everything from the form and can be called at any time after construction. filling_ must
// stay true until the last control is set, or the tab bar's signal would be taken for a user's
// choice.
void TTextDokFormWidget::Refresh() {
  filling_ = true;
  setWindowTitle(Q(form_.Caption()));
  if (form_.Table_Main.Active()) {
    const int tab = form_.SortTab();
    // An index outside the tab bar is passed over and the shown tab stays.
    if (tab >= 0 && tab < Pane->TabSet_Sortierung->count()) Pane->TabSet_Sortierung->setCurrentIndex(tab);
  }
  const TTextDokForm::Buttons b = form_.ButtonState();
  Button_OK->setVisible(b.Ok);
  Button_Langtext->setVisible(b.Langtext);
  Button_Langtext->setText(form_.LangtextMode() ? "&Übersicht" : "&Bemerkung");
  Button_Langtext->setToolTip(form_.LangtextMode() ? "zurück zur Übersicht" : "Bemerkungen zeigen");
  // The button stays visible while the customer filter is on, whatever ButtonState says, because
  // it is also the way to end the filter. The query panel below follows the same rule.
  Button_FilterKunde->setVisible(b.FilterKunde || form_.KundenFilter());
  Button_FilterKunde->setText(form_.KundenFilter() ? "&zurücksetzen" : "Suche &Kunden");
  Panel_FTSQuery->setVisible(b.FtsPanel || form_.FtsActive());
  Panel_FTSQuery->setEnabled(form_.FtsPanelEnabled());
  Button_FTSQuery->setText(form_.FtsActive() ? "Zurück&setzen" : "S&uchen");
  // A running query blocks the search by name but not the one by customer; the remark view blocks
  // both.
  MOKEdit_FindNr->setEnabled(!form_.FtsActive() && !form_.LangtextMode());
  MOKEdit_FindKunde->setEnabled(!form_.LangtextMode());
  Pane->ShowRemark(form_.LangtextMode());
  db::TTable& t = form_.Table_Main;
  const bool empty = form_.Empty();
  // With an empty list the fields aren't read at all, and each control gets an empty text.
  auto str = [&](const char* f) { return empty ? std::string() : Trim(t.FieldByName(f).AsString()); };
  // The edit the user types into keeps the typed text; the other shows the
  // row. A row change that is not the seek ends the search mode.
  if (!search_.Busy()) search_.End();
  if (search_.Edit() != MOKEdit_FindNr) MOKEdit_FindNr->setText(Q(str("NAME")));
  if (search_.Edit() != MOKEdit_FindKunde) MOKEdit_FindKunde->setText(Q(str("KUNDE")));
  MOKDBEdit1->setText(Q(str("BETREFF")));
  const bool customer = !empty && form_.HasCustomer();
  GroupBox_Adr->setVisible(customer);
  if (customer) {
    db::TTable& a = form_.Table_Adressen;
    auto af = [&](const char* f) { return Trim(a.FieldByName(f).AsString()); };
    // Empty address fields keep their line, so the block always has six lines: PLZ "1010 " and ORT
    // "Wien" give "1010 Wien", and a missing number leaves just "Tel: ".
    Adr_Lines->setText(Q(af("FA_TITEL") + "\n" + af("NAME") + "\n" + af("STRASSE") + "\n" + af("PLZ") + " " +
                         af("ORT") + "\nTel: " + af("TEL") + "\nFax: " + af("FAX")));
  }
  // setPlainText would replace the text under the user's cursor and drop the undo history, so the
  // remark is left alone while the keyboard input goes to it.
  if (!KeysGoTo(Pane->DBMemo)) Pane->DBMemo->setPlainText(Q(form_.Remark()));
  filling_ = false;
}

TTextDokFormQt::TTextDokFormQt() {
  // The widget is made in the body because its constructor already takes the address of
  // DataSource_Main, a member of the finished base class.
  widget_ = std::make_unique<TTextDokFormWidget>(*this);
  // File and section must be known before ShowWindow calls LoadColumnSettings.
  widget_->Pane->MOK_DBGrid->BrowserDefFile = StateIniFileName();
  widget_->Pane->MOK_DBGrid->SectionTitle = kTextDokSection;
  DataSource_Main.OnDataChange = [this](db::TDataSource&, db::TField*) {
    // Only an active table in browse state redraws the window; changes during an edit or insert
    // would otherwise overwrite the controls halfway.
    if (widget_ && Table_Main.Active() && Table_Main.State() == db::TDataSetState::dsBrowse) widget_->Refresh();
  };
}

TTextDokFormQt::~TTextDokFormQt() {
  // The data source belongs to the base class and outlives the widget, so its handler is taken off
  // first; the widget then goes while the data source it points to still exists.
  DataSource_Main.OnDataChange = nullptr;
  widget_.reset();
}

void TTextDokFormQt::UpdateControls() {
  // widget_ is still null while the window is being built, so the calls that may come early test
  // it.
  if (widget_) widget_->Refresh();
}
void TTextDokFormQt::ShowWindow() {
  widget_->Pane->MOK_DBGrid->LoadColumnSettings();
  widget_->Refresh();
  widget_->show();
  widget_->raise();
  widget_->activateWindow();
  // The focus comes last because FocusFindEdit does nothing while the window is hidden.
  widget_->FocusFindEdit();
}
void TTextDokFormQt::HideWindow() { widget_->hide(); }
void TTextDokFormQt::SetFormEnabled(bool enabled) {
  TTextDokForm::SetFormEnabled(enabled);
  // Disabling the window blocks all its child controls along with it.
  widget_->setEnabled(enabled);
}
void TTextDokFormQt::StateChanged() {
  if (widget_) widget_->Refresh();
}
void TTextDokFormQt::FocusFindEdit() {
  if (widget_) widget_->FocusFindEdit();
}

bool OpenTextDokForm(const FormCall& call) {
  // The lambda is a factory: ShowTextDokForm makes the form through it when it needs one.
  return ShowTextDokForm(call, [] { return std::make_unique<TTextDokFormQt>(); });
}

}  // namespace kelvo::docs

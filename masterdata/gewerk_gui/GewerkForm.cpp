/*
 * Shows the trade list in a dialog and turns clicks and keys into calls on the logic object, then
 * sets the widgets to the mode that results. Showing the window opens the table and hiding it
 * drops an open edit, saves the form state and closes the table. Each handler calls the logic
 * first and SetEditMode after it, because the widget states are read from the data set.
 * SelectGewerk runs the whole cycle in a local event loop and returns the result flag that Finish
 * set before closing.
 */
#include "masterdata/gewerk_gui/GewerkForm.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "core/ui/MessageBox.h"

namespace kelvo::gewerk {

namespace {

// A function-local static is built on first use, so a hook can be set from another static's
// initialiser too. An empty hook means the real form is shown.
TSelectGewerkFn& Hook() {
  static TSelectGewerkFn hook;
  return hook;
}

QFont Bold(QFont f) {
  f.setBold(true);
  return f;
}

}  // namespace

TGewerkForm::TGewerkForm(QWidget* parent) : TKeFormWidget("TGewerkForm", parent) {
  setWindowTitle(QString::fromUtf8(kCaption));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  SetDialogBorder(true);
  resize(414, 232);
  setMinimumSize(414, 232);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);
  root->setSpacing(4);

  Panel1 = new QWidget(this);
  auto* top = new QGridLayout(Panel1);
  top->setContentsMargins(0, 0, 0, 0);
  auto* labelNr = new QLabel(QStringLiteral("Nummer"), Panel1);
  auto* labelBez = new QLabel(QStringLiteral("Bezeichnung"), Panel1);
  MOKDBEdit_Nr = new ctl::TMOKDBEdit(Panel1);
  MOKDBEdit_Bez = new ctl::TMOKDBEdit(Panel1);
  MOKDBEdit_Nr->setFont(Bold(MOKDBEdit_Nr->font()));
  MOKDBEdit_Bez->setFont(Bold(MOKDBEdit_Bez->font()));
  MOKDBEdit_Nr->setMaximumWidth(60);
  labelNr->setBuddy(MOKDBEdit_Nr);
  labelBez->setBuddy(MOKDBEdit_Bez);
  top->addWidget(labelNr, 0, 0);
  top->addWidget(labelBez, 0, 1);
  top->addWidget(MOKDBEdit_Nr, 1, 0);
  top->addWidget(MOKDBEdit_Bez, 1, 1);
  top->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout();
  Button_Ok = new QPushButton(QStringLiteral("OK"), Panel1);
  Button_Cancel = new QPushButton(QStringLiteral("Zurück"), Panel1);
  Button_Hilfe = new QPushButton(QStringLiteral("&Hilfe"), Panel1);
  Button_Neu = new QPushButton(QStringLiteral("&Neu"), Panel1);
  Button_Aendern = new QPushButton(QStringLiteral("&Ändern"), Panel1);
  Button_Loeschen = new QPushButton(QStringLiteral("L&öschen"), Panel1);
  Button_Neu->setToolTip(QStringLiteral("neues Gewerk anlegen"));
  Button_Aendern->setToolTip(QStringLiteral("dieses Gewerk ändern"));
  Button_Loeschen->setToolTip(QStringLiteral("dieses Gewerk löschen"));
  for (QPushButton* b : {Button_Ok, Button_Cancel, Button_Hilfe, Button_Neu, Button_Aendern, Button_Loeschen}) {
    b->setFont(Bold(b->font()));
    // Without auto-default, Qt's dialog handling does not bind Enter to a focused button;
    // keyPressEvent decides what Enter does.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  top->addLayout(buttons, 2, 0, 1, 2);
  root->addWidget(Panel1);

  auto* gridRow = new QHBoxLayout();
  gridRow->setSpacing(5);  // the spacer panel between grid and navigator
  MOK_DBGrid = new ctl::TMOK_DBGrid(this);
  MOK_DBGrid->SetOptions(ctl::dgTitles | ctl::dgColumnResize | ctl::dgColLines | ctl::dgRowLines | ctl::dgRowSelect |
                         ctl::dgAlwaysShowSelection | ctl::dgConfirmDelete | ctl::dgCancelOnExit |
                         ctl::dgHideVertScrollbar);
  // Values are changed only through the two edits above; the grid just selects the record.
  MOK_DBGrid->ReadOnly = true;
  DBMyNavigator = new ctl::TDBMyNavigator(this);
  DBMyNavigator->SetHints({"zum ersten Datensatz", "Eine Seite zurück", "Vorheriger Datensatz", "Nächster Datensatz",
                           "Eine Seite vorwärts", "zum letzten Datensatz"});
  gridRow->addWidget(MOK_DBGrid, 1);
  gridRow->addWidget(DBMyNavigator);
  root->addLayout(gridRow, 1);

  MOKDBEdit_Nr->SetDataSource(&logic_.DataSource());
  MOKDBEdit_Nr->SetDataField("NR");
  MOKDBEdit_Bez->SetDataSource(&logic_.DataSource());
  MOKDBEdit_Bez->SetDataField("BEZ");
  MOK_DBGrid->SetDataSource(&logic_.DataSource());
  DBMyNavigator->SetDataSource(&logic_.DataSource());

  connect(Button_Ok, &QPushButton::clicked, this, [this] { Button_OkClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
  connect(Button_Neu, &QPushButton::clicked, this, [this] { Button_NeuClick(); });
  connect(Button_Aendern, &QPushButton::clicked, this, [this] { Button_AendernClick(); });
  connect(Button_Loeschen, &QPushButton::clicked, this, [this] { Button_LoeschenClick(); });
  MOK_DBGrid->OnDblClick = [this](ctl::TMOK_DBGrid&) { MOK_DBGridDblClick(); };
  // The grid has the focus in browse mode: Escape is the close button's
  // (Zurück) there too, not the grid's.
  MOK_DBGrid->OnKeyDown = [this](ctl::TMOK_DBGrid&, int& key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Escape) {
      // The key is passed by reference, and zeroing it marks it as used. The grid is disabled in
      // edit mode, so this call normally closes the form.
      key = 0;
      Button_CancelClick();
    }
  };
  DBMyNavigator->OnClick = [this](ctl::TNavigateBtn) { UpdateButtons(); };
}

// The child widgets are deleted by the QWidget base destructor, after logic_ and its data source
// are gone. Detaching them here keeps them from reaching a destroyed source.
TGewerkForm::~TGewerkForm() {
  MOK_DBGrid->SetDataSource(nullptr);
  DBMyNavigator->SetDataSource(nullptr);
  MOKDBEdit_Nr->SetDataSource(nullptr);
  MOKDBEdit_Bez->SetDataSource(nullptr);
}

void TGewerkForm::showEvent(QShowEvent* e) {
  TKeFormWidget::showEvent(e);
  // Qt can deliver a show event more than once; shown_ pairs each FormShow with one FormHide.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TGewerkForm::hideEvent(QHideEvent* e) {
  if (shown_) {
    shown_ = false;
    FormHide();
  }
  TKeFormWidget::hideEvent(e);
}

void TGewerkForm::ConfigureFields() {
  db::TTable& t = logic_.Table();
  // The fields are looked up only in an open table.
  if (!t.Active()) return;
  t.FieldByName("NR").SetDisplayLabel("Nr");
  db::TField& bez = t.FieldByName("BEZ");
  bez.SetDisplayLabel("Bezeichnung");
  bez.SetDisplayWidth(60);
}

void TGewerkForm::FormShow() {
  HelpFileName = "QUELM.HLP";
  setWindowTitle(QString::fromUtf8(kCaption));
  ok_ = false;
  if (!logic_.Open(MainIni.get())) {
    QPointer<TGewerkForm> self(this);
    // The close is queued because the show event is still being handled. It runs once the event
    // loop turns, and the pointer covers a form that has been destroyed by then.
    QMetaObject::invokeMethod(this, [self] { if (self) self->close(); }, Qt::QueuedConnection);
    return;
  }
  ConfigureFields();
  RestoreFormState(nullptr, nullptr, nullptr);
  SetEditMode(false);
  // At least 1, so that a grid with no visible row still gives the navigator a step.
  DBMyNavigator->Jump = std::max(1, MOK_DBGrid->VisibleRowCount());
}

void TGewerkForm::FormHide() {
  // Closing the window during an edit drops the changes without asking. This must come before the
  // table is closed.
  if (logic_.EditMode()) logic_.Cancel();
  SaveFormState(nullptr, nullptr, "");
  logic_.Close();
}

void TGewerkForm::SetEditMode(bool on) {
  DBMyNavigator->setVisible(!on);
  MOK_DBGrid->setEnabled(!on);
  // The logic must already be in its new state here: the number edit opens only while the data set
  // is inserting, so an existing trade keeps its number.
  MOKDBEdit_Nr->setEnabled(on && logic_.NumberEditable());
  MOKDBEdit_Bez->setEnabled(on);
  const TButtonTexts t = ButtonTexts(on);
  Button_Ok->setText(QString::fromUtf8(t.OkCaption));
  Button_Ok->setToolTip(QString::fromUtf8(t.OkHint));
  Button_Cancel->setText(QString::fromUtf8(t.CancelCaption));
  UpdateButtons();
  // The grid was enabled above; a disabled widget could not take the focus.
  if (!on) MOK_DBGrid->setFocus();
}

void TGewerkForm::UpdateButtons() {
  const TButtons b = logic_.Buttons();
  Button_Ok->setVisible(b.Ok);
  Button_Neu->setVisible(b.Neu);
  Button_Aendern->setVisible(b.Aendern);
  Button_Loeschen->setVisible(b.Loeschen);
}

void TGewerkForm::Finish(bool ok) {
  // Set before close(), since hiding the form ends the loop in SelectGewerk, which then reads the
  // flag.
  ok_ = ok;
  close();
}

void TGewerkForm::Button_OkClick() {
  if (!logic_.EditMode()) {
    Finish(true);
    return;
  }
  if (logic_.Save()) {
    SetEditMode(false);
  } else if (logic_.Table().State() == db::TDataSetState::dsInsert) {
    MOKDBEdit_Nr->setFocus();
  }
}

void TGewerkForm::Button_CancelClick() {
  // In edit mode the first click or Escape only leaves the edit; the next one closes the form.
  if (!logic_.EditMode()) {
    Finish(false);
    return;
  }
  logic_.Cancel();
  SetEditMode(false);
}

void TGewerkForm::MOK_DBGridDblClick() {
  if (!logic_.EditMode()) Finish(true);
}

void TGewerkForm::Button_NeuClick() {
  // Must precede SetEditMode, which would otherwise find no insert state and leave the number edit
  // disabled.
  logic_.Neu();
  SetEditMode(true);
  MOKDBEdit_Bez->setFocus();
}

void TGewerkForm::Button_AendernClick() {
  if (!logic_.Aendern()) {
    SetEditMode(false);
    return;
  }
  SetEditMode(true);
  MOKDBEdit_Bez->setFocus();
}

void TGewerkForm::Button_LoeschenClick() {
  logic_.Delete();
  // Deleting the last trade empties the table, and the change and delete buttons must then go.
  UpdateButtons();
  MOK_DBGrid->setFocus();
}

void TGewerkForm::keyPressEvent(QKeyEvent* e) {
  // Enter saves only during an edit; in browse mode it goes to the base class. Keys used up by the
  // focused child do not arrive here.
  if (logic_.EditMode() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    Button_OkClick();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    Button_CancelClick();
    return;
  }
  TKeFormWidget::keyPressEvent(e);
}

bool SelectGewerk(const std::string& iniFile) {
  if (Hook()) return Hook()(iniFile);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Exactly one override cursor is on Qt's stack at each exit: the wait cursor if building or
  // showing the form throws, the arrow after the swap below. This guard takes off whichever it is.
  struct Restore {
    ~Restore() { QApplication::restoreOverrideCursor(); }
  } restore;
  auto form = std::make_unique<TGewerkForm>();
  form->LoadIni(iniFile);
  // The unique_ptr owns the form, and its result is read after it has closed.
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  form->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  QObject::connect(form.get(), &QObject::destroyed, &loop, &QEventLoop::quit);
  struct HideWatch : QObject {
    QEventLoop* loop;
    explicit HideWatch(QEventLoop* l) : loop(l) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Hide) loop->quit();
      // Returning false lets the hide event go on to the form, so FormHide still runs before the
      // loop returns.
      return false;
    }
  } watch(&loop);
  form->installEventFilter(&watch);
  form->show();
  QApplication::restoreOverrideCursor();
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  // A form already hidden during show() has sent its quit before the loop started; exec() would
  // then wait for a hide that does not come.
  if (form->isVisible()) loop.exec();
  form->removeEventFilter(&watch);
  return form->ModalResultOk();
}

TSelectGewerkFn SetSelectGewerkHook(TSelectGewerkFn fn) {
  // The old hook is handed back so that a test can restore it; passing an empty function brings
  // back the modal show.
  TSelectGewerkFn old = std::move(Hook());
  Hook() = std::move(fn);
  return old;
}

}  // namespace kelvo::gewerk

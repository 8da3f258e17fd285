/*
 * Puts the account form on screen with Qt widgets and runs it as a modal call. The widgets hold no
 * rules of their own: clicks and keys go to the TKontoModel, which answers through its On...
 * hooks, and UpdateView then copies its View() back into the controls. Run carries each request
 * through construction, ShowModal and a nested event loop, until Finish hides the form and ends
 * that loop. The flag hidden_ ties the closing paths together, so that FormHide, which replies to
 * the caller, runs once per showing whether the form closes normally, fails or is destroyed.
 */
#include "masterdata/konto_gui/KontoForm.h"

#include "components/controls/Mok_grid.h"
#include "components/controls/Mokdbctl.h"
#include "components/controls/MyNav.h"
#include "core/service/Requests.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>

namespace kelvo::konto {
namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
QString Q(const char* s) { return QString::fromUtf8(s); }

// The hourglass for the life of the guard, on every way out.
struct BusyCursor {
  // Qt keeps override cursors on a stack, so each set needs exactly one restore; a copied guard
  // would restore twice, hence the deleted copies.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// PARENT owns the returned button. HINT may be null for a button without a tooltip. Auto-default
// is off so that a focused button does not take the default role given to Button_Ok.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* hint) {
  auto* b = new QPushButton(Q(caption), parent);
  b->setObjectName(Q(name));
  if (hint != nullptr) b->setToolTip(Q(hint));
  b->setAutoDefault(false);
  return b;
}

// Hidden controls keep their place, so that the form keeps its size and
// layout in edit mode.
void KeepPlaceWhenHidden(QWidget* w) {
  QSizePolicy p = w->sizePolicy();
  p.setRetainSizeWhenHidden(true);
  w->setSizePolicy(p);
}

}  // namespace

TKontoForm::TKontoForm(QWidget* owner) : TKeFormWidget("TKontoForm", owner) {
  setObjectName(QStringLiteral("KontoForm"));
  // Dialog border with the system menu only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  SetDialogBorder(true);
  // Run holds the form in a unique_ptr and still reads it after it has closed; deletion by Qt on
  // close would leave that pointer dangling.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Made before any control, because the edits, the grid and the navigator are bound to its
  // DataSource_Main below.
  model_ = std::make_unique<TKontoModel>(*this);
  TKontoModel& m = *model_;

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* top = new QGridLayout(Panel1);
  top->setContentsMargins(8, 8, 8, 4);
  Label1 = new QLabel(Q(texts::kNummer), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label3 = new QLabel(Q(texts::kBezeichnung), Panel1);
  Label3->setObjectName(QStringLiteral("Label3"));
  MOKDBEdit_Nr = new ctl::TMOKDBEdit(Panel1);
  MOKDBEdit_Nr->setObjectName(QStringLiteral("MOKDBEdit_Nr"));
  MOKDBEdit_Bez = new ctl::TMOKDBEdit(Panel1);
  MOKDBEdit_Bez->setObjectName(QStringLiteral("MOKDBEdit_Bez"));
  for (ctl::TMOKDBEdit* e : {MOKDBEdit_Nr, MOKDBEdit_Bez}) {
    e->SetDataSource(&m.DataSource_Main);
    e->SetEnabledColor(palette().color(QPalette::Base));
    e->SetDisabledColor(palette().color(QPalette::Button));
  }
  MOKDBEdit_Nr->SetDataField("NR");
  MOKDBEdit_Bez->SetDataField("BEZ");
  // Widths follow the font: with a digit 8 pixels wide the number edit gets 8 * 10 + 12 = 92
  // pixels, room for the 7 characters of an account number.
  const int zero = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  MOKDBEdit_Nr->setFixedWidth(zero * 10 + 12);
  MOKDBEdit_Bez->setMinimumWidth(zero * 40);
  Label1->setBuddy(MOKDBEdit_Nr);
  Label3->setBuddy(MOKDBEdit_Bez);

  RadioGroup_Art = new QGroupBox(Panel1);
  RadioGroup_Art->setObjectName(QStringLiteral("RadioGroup_Art"));
  auto* artLayout = new QVBoxLayout(RadioGroup_Art);
  artLayout->setContentsMargins(8, 4, 8, 4);
  // The button ids are the kind numbers 0 to 2, so the clicked id goes to the model unchanged.
  // idClicked comes from clicks only, not from setChecked, so UpdateView can set the kind without
  // calling the model again.
  artGroup_ = new QButtonGroup(this);
  for (int k = 0; k < 3; ++k) {
    RadioGroup_ArtItems[k] = new QRadioButton(Q(texts::kArten[k]), RadioGroup_Art);
    RadioGroup_ArtItems[k]->setObjectName(QStringLiteral("RadioGroup_Art%1").arg(k));
    artGroup_->addButton(RadioGroup_ArtItems[k], k);
    artLayout->addWidget(RadioGroup_ArtItems[k]);
  }
  RadioGroup_ArtItems[0]->setChecked(true);
  connect(artGroup_, &QButtonGroup::idClicked, this, [this](int id) { model_->RadioGroup_ArtClick(id); });
  KeepPlaceWhenHidden(RadioGroup_Art);

  Label_StandardText = new QLabel(Q(texts::kStandardTexte[0]), Panel1);
  Label_StandardText->setObjectName(QStringLiteral("Label_StandardText"));
  // Wide enough for the longest of the three texts, so that a change of kind does not shift the
  // account number beside it.
  int labelWidth = 0;
  for (const char* t : texts::kStandardTexte)
    labelWidth = std::max(labelWidth, Label_StandardText->fontMetrics().horizontalAdvance(Q(t)));
  Label_StandardText->setMinimumWidth(labelWidth + 4);
  Label_Standard = new QLabel(Panel1);
  Label_Standard->setObjectName(QStringLiteral("Label_Standard"));
  QFont bold = Label_Standard->font();
  bold.setBold(true);
  Label_Standard->setFont(bold);
  Label_Standard->setMinimumWidth(zero * 8);
  Button_Standard = MakeButton(Panel1, "Button_Standard", texts::kButtonStandard, texts::kHintStandard);
  KeepPlaceWhenHidden(Button_Standard);

  top->addWidget(Label1, 0, 0);
  top->addWidget(MOKDBEdit_Nr, 0, 1, Qt::AlignLeft);
  top->addWidget(Label3, 1, 0);
  top->addWidget(MOKDBEdit_Bez, 1, 1);
  auto* standardRow = new QHBoxLayout;
  standardRow->addWidget(Label_StandardText);
  standardRow->addWidget(Label_Standard);
  standardRow->addStretch(1);
  standardRow->addWidget(Button_Standard);
  top->addLayout(standardRow, 2, 0, 1, 2);
  top->addWidget(RadioGroup_Art, 0, 2, 3, 1);
  top->setColumnStretch(1, 1);

  MOK_DBGrid = new ctl::TMOK_DBGrid(this);
  MOK_DBGrid->setObjectName(QStringLiteral("MOK_DBGrid"));
  MOK_DBGrid->SetOptions(ctl::dgTitles | ctl::dgColumnResize | ctl::dgColLines | ctl::dgRowLines | ctl::dgRowSelect |
                         ctl::dgAlwaysShowSelection | ctl::dgConfirmDelete | ctl::dgCancelOnExit |
                         ctl::dgHideVertScrollbar);
  MOK_DBGrid->ReadOnly = true;
  MOK_DBGrid->SetDataSource(&m.DataSource_Main);
  MOK_DBGrid->setMinimumSize(MOK_DBGrid->ZeroWidth() * 66, MOK_DBGrid->DefaultRowHeight() * 13);
  MOK_DBGrid->OnDblClick = [this](ctl::TMOK_DBGrid&) { model_->MOK_DBGridDblClick(); };
  MOK_DBGrid->OnResize = [this](ctl::TMOK_DBGrid&) { UpdateJump(); };
  // The grid keeps the dialog keys for the form: Escape is Zurück, Return
  // the OK button (when it shows).
  MOK_DBGrid->OnKeyDown = [this](ctl::TMOK_DBGrid&, int& key, Qt::KeyboardModifiers mods) {
    // Return or Escape with Shift, Ctrl or Alt stays with the grid unchanged. The keypad modifier
    // is let through because the Enter key of the keypad carries it.
    if (mods != Qt::NoModifier && mods != Qt::KeypadModifier) return;
    if (key == Qt::Key_Escape) {
      key = 0;
      model_->Button_CancelClick();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      key = 0;
      if (Button_Ok->isVisible()) Button_Ok->click();
    }
  };
  KeepPlaceWhenHidden(MOK_DBGrid);

  DBMyNavigator = new ctl::TDBMyNavigator(this);
  DBMyNavigator->setObjectName(QStringLiteral("DBMyNavigator"));
  DBMyNavigator->SetDataSource(&m.DataSource_Main);
  // Holds only until UpdateJump gets a positive row count from the grid.
  DBMyNavigator->Jump = 50;
  KeepPlaceWhenHidden(DBMyNavigator);

  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  auto* buttons = new QVBoxLayout(Panel2);
  buttons->setContentsMargins(4, 0, 0, 0);
  Button_Ok = MakeButton(Panel2, "Button_Ok", texts::kOkBrowse, texts::kOkHintBrowse);
  Button_Cancel = MakeButton(Panel2, "Button_Cancel", texts::kCancelBrowse, texts::kCancelHintBrowse);
  Button_Hilfe = MakeButton(Panel2, "Button_Hilfe", texts::kButtonHilfe, nullptr);
  Button_Neu = MakeButton(Panel2, "Button_Neu", texts::kButtonNeu, texts::kHintNeu);
  Button_Aendern = MakeButton(Panel2, "Button_Aendern", texts::kButtonAendern, texts::kHintAendern);
  Button_Loeschen = MakeButton(Panel2, "Button_Loeschen", texts::kButtonLoeschen, texts::kHintLoeschen);
  for (QPushButton* b : {Button_Ok, Button_Cancel, Button_Hilfe, Button_Neu, Button_Aendern, Button_Loeschen}) {
    b->setMinimumWidth(zero * 12);
    KeepPlaceWhenHidden(b);
  }
  Button_Ok->setDefault(true);
  buttons->addWidget(Button_Ok);
  buttons->addWidget(Button_Cancel);
  buttons->addWidget(Button_Hilfe);
  buttons->addStretch(1);
  buttons->addWidget(Button_Neu);
  buttons->addWidget(Button_Aendern);
  buttons->addWidget(Button_Loeschen);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(8, 4, 8, 8);
  body->setSpacing(2);
  body->addWidget(MOK_DBGrid, 1);
  body->addWidget(DBMyNavigator);
  body->addSpacing(4);
  body->addWidget(Panel2);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(Panel1);
  root->addLayout(body, 1);

  connect(Button_Ok, &QPushButton::clicked, this, [this] { model_->Button_OkClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { model_->Button_CancelClick(); });
  connect(Button_Hilfe, &QPushButton::clicked, this, [this] { model_->Button_HilfeClick(); });
  connect(Button_Neu, &QPushButton::clicked, this, [this] { model_->Button_NeuClick(); });
  connect(Button_Aendern, &QPushButton::clicked, this, [this] { model_->Button_AendernClick(); });
  connect(Button_Loeschen, &QPushButton::clicked, this, [this] { model_->Button_LoeschenClick(); });
  connect(Button_Standard, &QPushButton::clicked, this, [this] { model_->Button_StandardClick(); });

  // The edits, the buttons, the kind and the standard button, then the
  // grid: Shift+Tab from the grid reaches "als Standard setzen".
  QWidget* chain[] = {MOKDBEdit_Nr,    MOKDBEdit_Bez,  Button_Ok,       Button_Cancel,        Button_Neu,
                      Button_Aendern,  Button_Loeschen, Button_Hilfe,   RadioGroup_ArtItems[0], RadioGroup_ArtItems[1],
                      RadioGroup_ArtItems[2], Button_Standard, MOK_DBGrid, DBMyNavigator};
  // Links each neighbouring pair, 13 calls for the 14 controls; a new control has to be put into
  // the array to get its place in the order.
  for (std::size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);

  // Hooked up only now, because UpdateView and Focus touch controls that must all exist by then.
  m.OnViewChanged = [this] { UpdateView(); };
  m.OnFocus = [this](TKontoFocus f) { Focus(f); };
  m.OnClose = [this](TModalResult r) { Finish(r); };

  // A dialog border: the design size, fixed.
  UpdateView();
  adjustSize();
  // The larger value counts for each direction: a hint of 600 x 350 gives a form of 600 x 380.
  // Controls hidden in the current mode are included, since they retain their size.
  setFixedSize(sizeHint().expandedTo(QSize(560, 380)));
}

// A form destroyed while it still counts as showing makes up for its FormHide here. The flag is
// set first, so a Finish reached from inside FormHide returns at once. Exceptions are swallowed
// because one leaving a destructor ends the program.
TKontoForm::~TKontoForm() {
  if (!hidden_) {
    hidden_ = true;
    try {
      model_->FormHide();
    } catch (...) {
    }
  }
  // The controls go before the table set they show.
  MOK_DBGrid->SetDataSource(nullptr);
  // Unbinding is needed because the child widgets are deleted by the QWidget base, after the
  // member model_ and its DataSource_Main are already gone.
  DBMyNavigator->SetDataSource(nullptr);
  MOKDBEdit_Nr->SetDataSource(nullptr);
  MOKDBEdit_Bez->SetDataSource(nullptr);
}

// Copies in one direction, from the model to the controls, and sets everything each time, so it
// may be called at any point after construction.
void TKontoForm::UpdateView() {
  const TKontoViewState& v = model_->View();
  setWindowTitle(Q(model_->Caption()));
  RadioGroup_Art->setVisible(v.BrowseControlsVisible);
  MOK_DBGrid->setVisible(v.BrowseControlsVisible);
  DBMyNavigator->setVisible(v.BrowseControlsVisible);
  MOKDBEdit_Nr->setEnabled(v.EditsEnabled);
  MOKDBEdit_Bez->setEnabled(v.EditsEnabled);
  MOKDBEdit_Nr->setToolTip(Q(v.NrHint));
  // The lookup gives null for a kind outside 0 to 2, and the radio buttons then stay as they are.
  if (QAbstractButton* b = artGroup_->button(v.Kind); b != nullptr && !b->isChecked()) b->setChecked(true);
  Label_StandardText->setText(Q(v.StandardText));
  Label_Standard->setText(Q(v.StandardAccount));
  auto apply = [](QPushButton* b, const TButtonState& s) {
    b->setText(Q(s.Caption));
    b->setToolTip(Q(s.Hint));
    b->setVisible(s.Visible);
  };
  apply(Button_Ok, v.Ok);
  apply(Button_Cancel, v.Cancel);
  apply(Button_Neu, v.Neu);
  apply(Button_Aendern, v.Aendern);
  apply(Button_Loeschen, v.Loeschen);
  apply(Button_Standard, v.Standard);
}

void TKontoForm::Focus(TKontoFocus f) {
  switch (f) {
    case TKontoFocus::Nr: MOKDBEdit_Nr->setFocus(Qt::OtherFocusReason); break;
    case TKontoFocus::Bez: MOKDBEdit_Bez->setFocus(Qt::OtherFocusReason); break;
    case TKontoFocus::Grid:
      // The grid is hidden in edit mode, and a request to focus it is then dropped. The edits need
      // no such test, as they are disabled but not hidden.
      if (MOK_DBGrid->isVisible()) MOK_DBGrid->setFocus(Qt::OtherFocusReason);
      break;
  }
}

// Makes one jump of the navigator as long as the visible part of the grid: 13 visible rows give a
// jump of 13. Without a visible row the last value stays.
void TKontoForm::UpdateJump() {
  const int rows = MOK_DBGrid->VisibleRowCount();
  if (rows > 0) DBMyNavigator->Jump = rows;
}

TModalResult TKontoForm::ShowModal(const TKontoCall& call) {
  {
    // The inner block ends before the event loop starts, so the hourglass covers loading and
    // opening but not the time the user works in the form.
    BusyCursor busy;
    model_->Apply(call);
    // From here Finish is armed: if FormShow or a later step throws, Abandon can still run
    // FormHide and so tell the caller.
    hidden_ = false;
    if (!model_->FormShow()) {
      // KONTO did not open (the table opener's box said why): the form
      // closes at once, and its caller is told as for any close.
      std::fprintf(stderr, "QUELM: Kontenformular: die Tabelle KONTO lässt sich nicht öffnen\n");
      // Set before FormHide so that the destructor does not run it a second time.
      hidden_ = true;
      model_->FormHide();
      return TModalResult::Cancel;
    }
    UpdateView();
    // With an owner only its window is blocked; OpenKontoForm and ShowKontoForm pass none and
    // leave the modality alone.
    if (parentWidget() != nullptr) setWindowModality(Qt::WindowModal);
    show();
    raise();
    activateWindow();
    UpdateJump();
    Focus(TKontoFocus::Grid);
  }
  // The form may already have closed during the steps above. Finish does its work only once per
  // showing, so a loop started now would get no exit from it.
  if (!hidden_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
  }
  // The loop's exit code carries nothing; the result is the one the model recorded.
  return model_->ModalResult();
}

// Called from Run after a failure, outside its try block, so nothing may be thrown from here.
void TKontoForm::Abandon() {
  try {
    Finish(TModalResult::Cancel);
  } catch (...) {
  }
}

// Ends a showing; further calls do nothing until ShowModal clears hidden_. The flag is set before
// FormHide to stop re-entry, and the loop is left last, so ShowModal returns only after the model
// has finished. The result passed in is not used.
void TKontoForm::Finish(TModalResult) {
  if (hidden_) return;
  hidden_ = true;
  model_->FormHide();
  hide();
  if (loop_ != nullptr) loop_->exit(0);
}

// The event is refused so that Qt does not hide the window itself; hiding is left to Finish, which
// also replies to the caller and ends the loop.
void TKontoForm::closeEvent(QCloseEvent* event) {
  // The title bar's close: a pending edit is dropped, then the form closes
  // as Zurück closes it.
  event->ignore();
  // While editing, the first call only leaves edit mode and the second closes. In browse mode just
  // the second runs.
  if (model_->EditMode()) model_->Button_CancelClick();
  if (!hidden_) model_->Button_CancelClick();
}

void TKontoForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      model_->Button_CancelClick();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Clicking the button, not calling the model directly, keeps one path for mouse and
      // keyboard; in edit mode the same key therefore saves. Return with other modifiers goes to
      // the base class.
      if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (Button_Ok->isVisible()) Button_Ok->click();
        return;
      }
      break;
    default:
      break;
  }
  TKeFormWidget::keyPressEvent(event);
}

void TKontoForm::resizeEvent(QResizeEvent* event) {
  TKeFormWidget::resizeEvent(event);
  UpdateJump();
}

namespace {

// Runs one form; OUT receives its modal result. False when the form could
// not be made or failed before its caller was told.
bool Run(QWidget* owner, const TKontoCall& call, TModalResult* out) {
  // Declared outside the try block so that the form survives an exception and can still be closed
  // properly below.
  std::unique_ptr<TKontoForm> form;
  try {
    form = std::make_unique<TKontoForm>(owner);
    const TModalResult r = form->ShowModal(call);
    if (out != nullptr) *out = r;
    // True means the request was dealt with, not that an account was chosen: a table that fails to
    // open also ends here, with Cancel.
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "QUELM: Kontenformular: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "QUELM: Kontenformular: unbekannter Fehler\n");
  }
  // A form that was showing hides now and tells its caller itself; one that
  // never showed leaves the answer to the service.
  if (form == nullptr) return false;
  form->Abandon();
  // True after a failure if the caller already has its reply, so that it is not answered twice.
  return form->Model().Replied();
}

}  // namespace

bool OpenKontoForm(win16::HWND callerWnd, const std::string& iniName) {
  return Run(nullptr, CallForKontoModal(callerWnd, iniName), nullptr);
}

bool ShowKontoForm(win16::HWND callerWnd, const TFormRequest* request) {
  return Run(nullptr, CallForKonto(callerWnd, request), nullptr);
}

// False covers both a cancelled choice and a form that failed; the two cannot be told apart here.
bool SelectKonto(QWidget* owner, const std::string& caption, TKontoResult* result, const std::string& iniName) {
  TModalResult r = TModalResult::Cancel;
  if (!Run(owner, CallForSelect(caption, result, iniName), &r)) return false;
  return r == TModalResult::Ok;
}

bool ServeKontoRequest(const FormCall& call) {
  if (call.Number == ::suitelink::msg::KontoModal) return OpenKontoForm(call.Caller, call.IniName.value_or(""));
  // Every number other than KontoModal lands here. The pointer into CALL stays valid because the
  // form is modal and closes before this returns; without a request it is null.
  return ShowKontoForm(call.Caller, call.Request ? &*call.Request : nullptr);
}

}  // namespace kelvo::konto

/*
 * Shows the phrases of table FLOSKEL in a browse grid with a text preview below, and turns the
 * same window into an editor for one phrase. Open() prepares INI, page width, caller and recipient
 * and then shows the form; the show event opens the table and the hide event saves the state,
 * closes the table and answers the caller. In between, edit mode decides what the OK and cancel
 * buttons, the keys and the record-change handler do. Moving the cursor reloads the text control,
 * so editing must be switched on before a record is changed and off only after its text is stored.
 * OpenFloskelForm() keeps one form in a slot and reuses it for later calls.
 */
#include "masterdata/floskel_gui/FloskelForm.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <exception>

#include "components/controls/Mok_grid.h"
#include "components/controls/Mokdbctl.h"
#include "components/controls/MyNav.h"
#include "components/text/FieldDialogs.h"
#include "components/text/LongText.h"
#include "components/text/MokTx.h"
#include "components/text/TxFrames.h"
#include "components/text/TxFields.h"
#include "core/helpers/Helpers.h"
#include "core/numbers/Numbers.h"
#include "core/options/Options.h"
#include "core/service/Quelmain.h"
#include "core/syncservices/SyncServices.h"
#include "core/tablemaint/TableMaint.h"
#include "core/tables/TableRegistry.h"
#include "core/ui/MessageBox.h"
#include "masterdata/floskel/Floskel.h"
#include "platform/charset/Charset.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Errors.h"
#include "platform/dataset/Table.h"
#include "platform/textcontrol/TxMessages.h"

namespace kelvo::floskel {

namespace {

// The first three are compared with the high word of LPARAM in a command message; kProcessFields
// is compared with the message number itself. Both happen in Message().
constexpr uint16_t kFieldCreated = 1811;
constexpr uint16_t kFieldDblClicked = 1812;
constexpr uint16_t kFieldDeleted = 1813;
constexpr uint16_t kProcessFields = 5670;

// The accessor as the window state sees it.
class StateAccessor : public TFormAccessor {
 public:
  explicit StateAccessor(db::TApollo& a) : a_(a) {}
  // The data source is tested first, so Table() is not asked for while there is none.
  bool Active() const override { return a_.DataSource() && a_.Table().Active(); }
  int IndexOrd() const override { return a_.Order(); }
  int SetOrder(int order) override { return a_.SetOrder(order); }
  std::string Order1KeyValue() override {
    // A key that is not of character type yields an empty string instead of a converted value.
    xb::Value v = a_.KeyValue(a_.TagName(1));
    return v.type == xb::ValueType::Char ? v.str : std::string();
  }
  bool Seek(const std::string& key) override { return a_.Seek(key); }
  void GoTop() override { a_.Table().First(); }

 private:
  db::TApollo& a_;
};

}  // namespace

// Builds the data chain first, then the controls on it, and ends in browse mode. The table is not
// opened here: that waits for FormShow, when INI and caller are known.
TFloskelForm::TFloskelForm()
    : TKeFormWidget("TFloskelForm"),
      window_("Floskeln", "QUELM", [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
        return Message(m, w, l);
      }),
      env_(std::make_unique<db::TApolloEnv>()),
      table_(std::make_unique<db::TTable>()),
      source_(std::make_unique<db::TDataSource>()),
      apollo_(std::make_unique<db::TApollo>()) {
  DefaultCaption = kDefaultCaption;
  setWindowTitle(QString::fromStdString(DefaultCaption));
  env_->SetCentury(true);
  env_->SetDateFormat(xb::DateFormat::German);
  env_->SetExact(true);
  env_->SetDeleted(true);
  // The chain is table, data source, accessor: apollo_ reaches the table through source_, as do
  // the grid, the navigator and the two edits.
  source_->SetDataSet(table_.get());
  apollo_->SetDataSource(source_.get());
  apollo_->SetApolloEnv(env_.get());
  table_->AddField<db::TStringField>("NR", 3).SetDisplayLabel("Nr");
  db::TField& typ = table_->AddField<db::TStringField>("DOKTYP", 1);
  // DOKTYP is hidden but must stay a field: the "Verwendung" column, the combo box and saving all
  // go through it.
  typ.SetVisible(false);
  // A calculated field that is not stored; its text is made from DOKTYP when it is displayed. "2"
  // shows as "Auftragsbest.", which at 13 characters just fills the width given here.
  db::TField& verw = table_->AddField<db::TStringField>("VERWENDG", 13, db::TFieldKind::fkCalculated);
  verw.SetDisplayLabel("Verwendung");
  verw.OnGetText = [this](db::TField&, std::string& text, bool) {
    text = VerwendungText(table_->FieldByName("DOKTYP").AsString());
  };
  db::TField& bez = table_->AddField<db::TStringField>("BEZ", 50);
  bez.SetDisplayLabel("Bezeichnung");
  bez.SetDisplayWidth(52);
  table_->AfterOpen = [](db::TTable& t) {
    for (const char* memo : {"TXDATA", "TXFIELDS"})
      if (db::TField* f = t.FindField(memo)) f->SetVisible(false);
  };
  // A notification without a field concerns the record as a whole and reloads the preview. A
  // change of a single field is ignored.
  source_->OnDataChange = [this](db::TDataSource&, db::TField* field) {
    if (field == nullptr) DataSource_MainDataChange();
  };

  // ---- Panel_Top: the notebook (grid or edits) and the buttons
  panelTop_ = new QWidget(this);
  notebook_ = new QStackedWidget(panelTop_);
  auto* brows = new QWidget(notebook_);
  grid_ = new ctl::TMOK_DBGrid(brows);
  grid_->ReadOnly = true;
  grid_->SetOptions(ctl::dgTitles | ctl::dgColumnResize | ctl::dgColLines | ctl::dgRowLines | ctl::dgRowSelect |
                    ctl::dgAlwaysShowSelection | ctl::dgConfirmDelete | ctl::dgCancelOnExit |
                    ctl::dgHideVertScrollbar);
  grid_->SetDataSource(source_.get());
  // Button_OKClick saves in edit mode and hands over in browse mode, so a double click must get
  // through in browse mode only. Bof and Eof together mean that no phrase is shown.
  grid_->OnDblClick = [this](ctl::TMOK_DBGrid&) {
    if (!editMode_ && !ReadOnly && !(table_->Bof() && table_->Eof())) Button_OKClick();
  };
  navigator_ = new ctl::TDBMyNavigator(brows);
  navigator_->SetDataSource(source_.get());
  tabs_ = new QTabBar(panelTop_);
  for (const char* t : kDokTypTabs) tabs_->addTab(QString::fromUtf8(t));
  tabs_->setShape(QTabBar::TriangularSouth);
  tabs_->setExpanding(false);
  // Connected after the tabs were added, so the index change caused by the first addTab does not
  // reach the handler. The signal comes only when the index really changes, which is why FormShow
  // calls the handler itself.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int t) { TabSet_DokTypChange(t); });
  auto* browsGrid = new QGridLayout(brows);
  browsGrid->setContentsMargins(0, 0, 0, 0);
  browsGrid->setSpacing(2);
  browsGrid->addWidget(grid_, 0, 0);
  browsGrid->addWidget(navigator_, 0, 1, Qt::AlignTop);
  notebook_->addWidget(brows);

  auto* edit = new QWidget(notebook_);
  auto* form = new QGridLayout(edit);
  nr_ = new ctl::TMOKDBEdit(edit);
  nr_->SetDataSource(source_.get());
  nr_->SetDataField("NR");
  dokTyp_ = new QComboBox(edit);
  for (const char* t : kDokTypItems) dokTyp_->addItem(QString::fromUtf8(t));
  bez_ = new ctl::TMOKDBEdit(edit);
  bez_->SetDataSource(source_.get());
  bez_->SetDataField("BEZ");
  auto label = [edit](const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(text), edit);
    l->setBuddy(buddy);
    return l;
  };
  form->addWidget(label("Floskel-&Nr", nr_), 0, 0);
  form->addWidget(nr_, 0, 1);
  form->addWidget(label("&Verwendung", dokTyp_), 1, 0);
  form->addWidget(dokTyp_, 1, 1);
  form->addWidget(label("&Bezeichnung", bez_), 2, 0);
  form->addWidget(bez_, 2, 1, 1, 2);
  form->setColumnStretch(2, 1);
  form->setRowStretch(3, 1);
  nr_->setMaximumWidth(nr_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
  notebook_->addWidget(edit);

  auto* buttons = new QWidget(panelTop_);
  auto* bl = new QGridLayout(buttons);
  bl->setContentsMargins(4, 0, 0, 0);
  ok_ = new QPushButton(QStringLiteral("OK"), buttons);
  cancel_ = new QPushButton(QStringLiteral("Zurück"), buttons);
  neu_ = new QPushButton(QStringLiteral("&Neu"), buttons);
  aendern_ = new QPushButton(QString::fromUtf8("&Ändern"), buttons);
  loeschen_ = new QPushButton(QString::fromUtf8("L&öschen"), buttons);
  hilfe_ = new QPushButton(QStringLiteral("Hilfe"), buttons);
  neu_->setToolTip(QStringLiteral("neue Floskel anlegen"));
  aendern_->setToolTip(QString::fromUtf8("diese Floskel ändern"));
  loeschen_->setToolTip(QString::fromUtf8("diese Floskel / Rubrik löschen"));
  QFont bold = ok_->font();
  bold.setBold(true);
  // Enter is given its meaning in KeyDown, so no button may claim it as an automatic default
  // button.
  for (QPushButton* b : {ok_, cancel_, neu_, aendern_, loeschen_, hilfe_}) {
    b->setFont(bold);
    b->setAutoDefault(false);
  }
  bl->addWidget(ok_, 0, 0);
  bl->addWidget(cancel_, 0, 1);
  bl->addWidget(neu_, 1, 0);
  bl->addWidget(aendern_, 1, 1);
  bl->addWidget(loeschen_, 2, 0);
  bl->addWidget(hilfe_, 2, 1);
  bl->setRowStretch(3, 1);
  connect(ok_, &QPushButton::clicked, this, [this] { Button_OKClick(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (cancelIsClose_)
      hide();  // the close kind closes without the handler
    else
      Button_CancelClick();
  });
  connect(neu_, &QPushButton::clicked, this, [this] { Button_NeuClick(); });
  connect(aendern_, &QPushButton::clicked, this, [this] { Button_AendernClick(); });
  connect(loeschen_, &QPushButton::clicked, this, [this] { Button_LoeschenClick(); });

  // The type tabs below the grid take the width of the whole panel: all six
  // fit without scrolling.
  auto* top = new QGridLayout(panelTop_);
  top->setContentsMargins(4, 4, 4, 2);
  top->setVerticalSpacing(0);
  top->addWidget(notebook_, 0, 0);
  top->addWidget(buttons, 0, 1);
  top->addWidget(tabs_, 1, 0, 1, 2);
  top->setColumnStretch(0, 1);

  // ---- the phrase text
  bar_ = new txt::TMOKTXButtonBar(this);
  ruler_ = new txt::TMOKTXRuler(this);
  text_ = new txt::TMOKTextControl(this);
  status_ = new txt::TMOKTXStatusBar(this);
  text_->SetButtonBar(bar_);
  text_->SetRuler(ruler_);
  ruler_->SetButtonBar(bar_);
  text_->SetStatusBar(status_);
  status_->SetShowPage(false);
  status_->SetShowLine(true);
  status_->SetShowColumn(true);
  status_->SetShowZoom(true);
  status_->SetShowKeyStates(true);
  status_->SetLineText("Zeile");
  status_->SetColumnText("Pos");
  // The text control gets window_ as its parent, and the callback of window_ is Message().
  text_->ParentWindow = window_.Handle();
  text_->OnGetFieldStatusText = [this](txt::TMOKTextControl*, int& id, std::string& s) {
    if (fields_) fields_->GetFieldStatusText(s, id);
  };

  popup_ = new QMenu(this);
  QMenu* bearbeiten = popup_->addMenu(QStringLiteral("&Bearbeiten"));
  // The clipboard commands go to the control as window messages; the handle is asked for at the
  // time of the click, not when the menu is built.
  auto toText = [this](uint16_t msg) { win16::SendMessage(text_->Handle(), msg, 0, 0); };
  bearbeiten->addAction(QStringLiteral("&Ausschneiden"), this, [toText] { toText(tx::WM_CUT); });
  bearbeiten->addAction(QStringLiteral("&Kopieren"), this, [toText] { toText(tx::WM_COPY); });
  bearbeiten->addAction(QString::fromUtf8("&Einfügen"), this, [toText] { toText(tx::WM_PASTE); });
  bearbeiten->addAction(QString::fromUtf8("&Löschen"), this, [toText] { toText(tx::WM_CLEAR); });
  bearbeiten->addAction(QString::fromUtf8("Alles ausw&ählen"), this,
                        [this] { txt::TextControlSelectAll(text_->Handle()); });
  popup_->addAction(QString::fromUtf8("Datenfeld einfügen..."), this, [this] { DatenfeldEinfuegenClick(); });
  popup_->addAction(QString::fromUtf8("&Text-Datei einfügen..."), this, [this] {
    txt::InsertTextFile(text_->Handle());
    text_->setFocus();
  });
  popup_->addAction(QString::fromUtf8("&Grafik einfügen..."), this, [this] {
    txt::InsertImageFile(text_->Handle());
    text_->setFocus();
  });
  text_->SetPopupMenu(popup_);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  main->addWidget(panelTop_, 0);
  main->addWidget(bar_, 0);
  main->addWidget(ruler_, 0);
  main->addWidget(text_, 1);
  main->addWidget(status_, 0);
  resize(632, 453);
  setMinimumSize(480, 360);

  // Key preview: the form sees every key of its controls first.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  // Has to come last: it touches the grid, tabs, notebook, buttons, bar, ruler and text, and sets
  // the first captions as well as cancelIsClose_.
  SetEditMode(false);
}

TFloskelForm::~TFloskelForm() {
  if (table_->Active()) table_->Close();
  fields_.reset();
  FreeGlobal(EmptyDocHandle);
  EmptyDocHandle = 0;
}

int TFloskelForm::Tab() const { return tabs_->currentIndex(); }
db::TTable& TFloskelForm::Table() const { return *table_; }
db::TApollo& TFloskelForm::Apollo() const { return *apollo_; }

// Prepares the form for one call and shows it. Returns false when the page width is no number. A
// table that cannot be opened still returns true, because the form then closes itself and its hide
// answers the caller.
bool TFloskelForm::Open(const FormCall& call) {
  setCursor(Qt::WaitCursor);
  // Takes the wait cursor away on every way out of Open, early returns and exceptions included.
  struct Restore {
    QWidget* w;
    ~Restore() { w->unsetCursor(); }
  } restore{this};
  const std::optional<TFormRequest>& req = call.Request;
  // A form still showing for an earlier call is ended first. hide() runs FormHide, which answers
  // the caller stored until now and gives back the INI references, so this must precede LoadIni
  // and SetCallerWnd.
  if (isVisible()) {
    if (editMode_) Button_CancelClick();
    hide();
  }
  if (req) LoadIni(req->IniName);
  std::string gesamtpreis = MainIni ? MainIni->ReadString("Feldbeschreibung", "Gesamtpreis", "155") : "155";
  // With the default "155" the width is 155 * 56.7 = 8788.5 twips, taken as a whole number.
  std::optional<int> width = PageWidthTwips(gesamtpreis);
  if (!width) {
    // Not a silent failure: the user learns why the phrases do not come.
    ReportServiceError(PageWidthError(gesamtpreis));
    return false;
  }
  TextPageWidth = static_cast<uint16_t>(*width);
  std::string caption = req && !req->Caption.empty() ? req->Caption : DefaultCaption;
  setWindowTitle(QString::fromStdString(caption));
  // An empty font name or a zero size leaves the member as it is. The page width is worked out
  // anew from the INI on each call, and a nonzero ColumnWidth of the request takes precedence over
  // it.
  if (req) {
    if (!req->FontName.empty()) TextFontName = req->FontName;
    if (req->FontSize != 0) TextFontSize = req->FontSize;
    if (req->ColumnWidth != 0) TextPageWidth = req->ColumnWidth;
    FormMode = req->FormMode;
  } else {
    FormMode = 0;
  }
  SetCallerWnd(call.Caller);
  // Without a caller or a request there is nobody to hand a phrase to, so the form is read-only
  // then, whatever the flags say.
  SetReadOnly(call.Caller == 0 || !req || (req->Flags & TFormRequest::FlagReadOnly) != 0);

  // The recipient of the merge fields.
  bool known = false;
  if (req && call.KundeNr) {
    if (call.Service) call.Service->LoadIni(req->IniName);
    std::array<TableSetSlot, kTableSetCount> sets;
    sync::SyncContext ctx(sets);
    ctx.MainIni = MainIni.get();
    TAdressUebernahme a;
    a.KU_NR = *call.KundeNr;
    auto bytes = a.ToBytes();
    // The address goes in as a record holding just the customer number and comes back filled in
    // the same bytes. With a result other than 1, empfaenger_ keeps its old content and
    // recipientKnown_ stays false, so that content is not offered to the merge fields.
    if (sync::ReadAdresse(ctx, bytes) == 1) {
      empfaenger_ = TAdressUebernahme::FromBytes(bytes);
      known = true;
    }
  }
  // Must be set before show(): FormShow creates a new fields_ and takes the recipient from this
  // flag.
  recipientKnown_ = known;
  if (fields_) {
    fields_->Adresse = known ? &empfaenger_ : nullptr;
    fields_->EditableAdresse = known ? &empfaenger_ : nullptr;
  }

  // show() delivers the show event before it returns, so FormShow has already opened the table and
  // restored the saved state. The preselection from the request follows below and thereby wins
  // over the restored position.
  show();
  raise();
  activateWindow();
  if (!table_->Active()) return true;  // FormShow closes the form; its hide answered

  if (std::optional<int> tab = FilterTab(call.FilterText)) tabs_->setCurrentIndex(*tab);
  if (req && SeekKeySought(req->SeekKey)) {
    // The display is frozen while order, tab and position change, so the grid does not follow the
    // intermediate steps.
    table_->DisableControls();
    std::string key = charset::Utf8Upper(req->SeekKey);
    // NR is the key of order 1. That order is set just for the seek and the former one put back
    // afterwards.
    int prev = apollo_->SetOrder(1);
    bool found = apollo_->Seek(key);
    apollo_->SetOrder(prev);
    if (!found) {
      // The filter of a type tab can hide the phrase sought. With tab 1 selected, a phrase of type
      // 4 is not in the view; tab 0 removes the filter through TabSet_DokTypChange and the second
      // seek can reach it. If that fails too, the first phrase is shown.
      tabs_->setCurrentIndex(0);
      prev = apollo_->SetOrder(1);
      found = apollo_->Seek(key);
      apollo_->SetOrder(prev);
      if (!found) table_->First();
    }
    table_->EnableControls();
  }
  // In multi mode the form stays open after a hand-over, so the caller can receive several
  // phrases. Button_OKClick reads this.
  MultiMode = call.Caller != 0 && req && req->MultiMode != 0 ? 1 : 0;
  return true;
}

void TFloskelForm::showEvent(QShowEvent* e) {
  TKeFormWidget::showEvent(e);
  // Show events also come from the window system, for example when a minimized window is restored.
  // showing_ makes FormShow run once per real showing.
  if (!showing_) {
    showing_ = true;
    FormShow();
  }
}

void TFloskelForm::hideEvent(QHideEvent* e) {
  TKeFormWidget::hideEvent(e);
  // Minimizing sends a hide event too, but isVisible() stays true then; the table remains open and
  // the caller gets no answer yet.
  if (showing_ && !isVisible()) {
    showing_ = false;
    FormHide();
  }
}

// Pending changes are discarded before the text is emptied. The base class then closes the window,
// and the hide that follows runs FormHide.
void TFloskelForm::closeEvent(QCloseEvent* e) {
  if (editMode_) Button_CancelClick();
  ResetTextControlToEmpty();
  TKeFormWidget::closeEvent(e);
}

void TFloskelForm::ResetTextControlToEmpty() {
  txt::ResetTextControl(text_->Handle(), EmptyDocHandle);
}

void TFloskelForm::FormShow() {
  // The merge fields read this form's INI and options while it shows; the
  // references of the program are given back on hide.
  prevFieldsIni_ = txt::FieldsMainIni;
  prevProgramIni_ = ProgramMainIni;
  txt::FieldsMainIni = MainIni.get();
  ProgramMainIni = MainIni.get();
  options_ = std::make_unique<TKeOptions>();
  txt::FieldsOptions = options_.get();
  // Created anew for each showing, so no field records of an earlier call remain.
  fields_ = std::make_unique<txt::TTXFields>(text_->Handle());
  fields_->Adresse = recipientKnown_ ? &empfaenger_ : nullptr;
  fields_->EditableAdresse = recipientKnown_ ? &empfaenger_ : nullptr;

  // The control first goes back to the old empty document, which is freed only after that use.
  // Then width and font of this call are applied and the result is captured as the new empty
  // document, the one that new phrases start from.
  if (EmptyDocHandle != 0) {
    txt::ResetTextControl(text_->Handle(), EmptyDocHandle);
    FreeGlobal(EmptyDocHandle);
    EmptyDocHandle = 0;
  }
  text_->SetPageWidth(static_cast<int16_t>(TextPageWidth));
  QFont f = text_->font();
  if (!TextFontName.empty()) f.setFamily(QString::fromStdString(TextFontName));
  if (TextFontSize != 0) f.setPointSize(TextFontSize);
  text_->setFont(f);
  EmptyDocHandle = txt::CopyTextControlToHandle(text_->Handle());

  // This code runs inside show(), so the close is put off until control is back in the event loop.
  // Open sees the inactive table and returns before it seeks anything.
  if (!OpenTable(*apollo_, nullptr, kFLOSKEL, MainIni.get())) {
    QTimer::singleShot(0, this, [this] { close(); });
    return;
  }
  StateAccessor acc(*apollo_);
  RestoreFormState(&acc, nullptr, nullptr);
  // Called directly, because tab changes made while the table was closed had no effect and an
  // unchanged tab sends no signal. It sets the filter that belongs to the selected tab.
  TabSet_DokTypChange(tabs_->currentIndex());
  text_->setFocus();
  SetEditMode(false);
  DataSource_MainDataChange();
}

void TFloskelForm::FormHide() {
  // The closing answer: the same reply number as a hand-over, but with 0 instead of a block.
  // Button_OKClick posts its block before it hides the form, so this message follows the blocks
  // handed over.
  if (CallerWnd != 0) win16::PostMessage(CallerWnd, kReplyHandOver, 0, kRequestFloskel);
  // The table is inactive when opening it failed; there is no state to save then. Otherwise the
  // state is read from the table and must be taken before the close.
  if (table_->Active()) {
    StateAccessor acc(*apollo_);
    SaveFormState(&acc, nullptr, "");
    table_->Close();
  }
  // The global pointer is cleared before the options it points to are destroyed.
  txt::FieldsOptions = nullptr;
  options_.reset();
  txt::FieldsMainIni = prevFieldsIni_;
  ProgramMainIni = prevProgramIni_;
}

// Brings the combo box and the text control to the current record. In edit mode it does nothing,
// else the cursor moves of Append, Post and GoTo would replace the text being typed with the
// stored one.
void TFloskelForm::DataSource_MainDataChange() {
  if (!table_->Active() || editMode_) return;
  // A DOKTYP that is no number or lies outside the list leaves the combo box where it was.
  if (std::optional<int> i = DokTypIndex(table_->FieldByName("DOKTYP").AsString());
      i && *i >= 0 && *i < dokTyp_->count())
    dokTyp_->setCurrentIndex(*i);
  // Redrawing is off until both text and fields are loaded, and the update() afterwards paints the
  // finished state. The text comes first, since LoadFields then updates and marks the fields in
  // it.
  text_->SetRedraw(false);
  txt::ApolloMemoTable memo(*apollo_);
  txt::LoadTxMemo(memo, "TXDATA", text_->Handle(), EmptyDocHandle);
  LoadFields();
  text_->SetRedraw(true);
  text_->update();
  if (grid_->isVisible()) grid_->setFocus();
}

// Replaces the field records with those of the current record. The old ones are dropped even when
// the table is empty or TXFIELDS holds nothing. At 65 bytes each, a blob of 130 bytes stands for
// two fields.
void TFloskelForm::LoadFields() {
  if (!fields_) return;
  fields_->Free();
  if (!(table_->Bof() && table_->Eof()) && apollo_->BlobLength("TXFIELDS") > 0)
    fields_->Load(apollo_->GetBlob("TXFIELDS"));
  fields_->UpdateAllFields();
  fields_->MarkAllFields();
}

// Tab 3 shows the phrases of types 0 and 3; tab 0, or -1 for no tab, removes the filter. The
// filtered view may be empty, hence the update of the buttons.
void TFloskelForm::TabSet_DokTypChange(int tab) {
  if (!table_->Active()) return;
  if (tab <= 0)
    ClearFilter(*apollo_);
  else
    apollo_->Query(TabQuery(tab));
  UpdateControls();
}

// Key presses are offered to KeyDown before the focused control gets them; true keeps them from
// it. isAncestorOf is false for null and for widgets in another window, so keys of a popup list or
// a dialog are not taken here.
bool TFloskelForm::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress && isAncestorOf(qobject_cast<QWidget*>(o))) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (KeyDown(k->key(), k->modifiers())) return true;
  }
  return TKeFormWidget::eventFilter(o, e);
}

// Returns true when the key is used up. In edit mode Enter saves and Escape discards, but Enter
// inside the text stays with the text control and an open combo list is merely closed. In browse
// mode the cursor keys move through the table whichever control has the focus.
bool TFloskelForm::KeyDown(int key, Qt::KeyboardModifiers) {
  if (editMode_) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (dokTyp_->view()->isVisible()) {
        dokTyp_->hidePopup();
        return false;
      }
      QWidget* fw = focusWidget();
      if (!(fw != nullptr && (fw == text_ || text_->isAncestorOf(fw)))) {
        Button_OKClick();
        return true;
      }
      return false;
    }
    if (key == Qt::Key_Escape) {
      Button_CancelClick();
      return true;
    }
    return false;
  }
  if (!table_->Active()) return false;
  // One row of the old page stays in view: 8 visible rows move by 7. With one row or none the step
  // is still 1.
  int rows = std::max(1, grid_->VisibleRowCount() - 1);
  switch (key) {
    case Qt::Key_Up: table_->Prior(); return true;
    case Qt::Key_Down: table_->Next(); return true;
    case Qt::Key_PageUp: table_->MoveBy(-rows); return true;
    case Qt::Key_PageDown: table_->MoveBy(rows); return true;
    case Qt::Key_Home: table_->First(); return true;
    case Qt::Key_End: table_->Last(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // In a read-only form Enter does nothing, yet it is used up.
      if (!ReadOnly) Button_OKClick();
      return true;
    case Qt::Key_Escape: Button_CancelClick(); return true;
    case Qt::Key_Left:
      // The index change triggers the filter through the tab's signal. At the first or last tab
      // nothing moves and the key is used up all the same.
      if (tabs_->currentIndex() > 0) tabs_->setCurrentIndex(tabs_->currentIndex() - 1);
      UpdateControls();
      return true;
    case Qt::Key_Right:
      if (tabs_->currentIndex() + 1 < tabs_->count()) tabs_->setCurrentIndex(tabs_->currentIndex() + 1);
      UpdateControls();
      return true;
    default: return false;
  }
}

// Switches the whole form between browsing and editing. editMode_ is set first, because
// UpdateControls below and the handlers for keys and record changes go by it.
void TFloskelForm::SetEditMode(bool e) {
  editMode_ = e;
  grid_->setVisible(!e);
  tabs_->setVisible(!e);
  notebook_->setCurrentIndex(e ? 1 : 0);
  // The top panel takes the height of the page it shows: the text gets the
  // rest of the window in edit mode.
  for (int i = 0; i < notebook_->count(); ++i)
    notebook_->widget(i)->setSizePolicy(i == notebook_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                        i == notebook_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  notebook_->updateGeometry();
  if (e) {
    ok_->setText(QStringLiteral("&Sichern"));
    ok_->setToolTip(QString::fromUtf8("Änderungen speichern"));
    cancel_->setText(QStringLiteral("&Ungültig"));
    cancel_->setToolTip(QString::fromUtf8("Änderungen verwerfen"));
  } else {
    ok_->setText(QStringLiteral("OK"));
    ok_->setToolTip(QString::fromUtf8("diese Floskel übernehmen"));
    cancel_->setText(QString::fromUtf8("Zurück"));
    cancel_->setToolTip(QString::fromUtf8("Floskelfenster schließen"));
  }
  // While browsing, the cancel button just hides the form; while editing, it goes through
  // Button_CancelClick.
  cancelIsClose_ = !e;
  UpdateControls();
  bar_->setVisible(e);
  ruler_->setVisible(e);
  text_->SetReadOnly(!e);
  if (!e)
    grid_->setFocus();
  else
    text_->setFocus();
}

void TFloskelForm::UpdateControls() {
  if (!ok_) return;
  // A closed table counts as empty, just like a filter that leaves no phrase.
  bool empty = !table_->Active() || (table_->Bof() && table_->Eof());
  TButtons b = Buttons(editMode_, ReadOnly, empty);
  ok_->setVisible(b.Ok);
  neu_->setVisible(b.Neu);
  aendern_->setVisible(b.Aendern);
  loeschen_->setVisible(b.Aendern);
}

// Must be called after edit mode has ended, since DataSource_MainDataChange returns at once while
// editing.
void TFloskelForm::Refresh() {
  if (table_->Active()) table_->Refresh();
  DataSource_MainDataChange();
}

void TFloskelForm::Button_NeuClick() {
  if (!table_->Active()) return;
  // The current record is remembered so that Button_CancelClick can return to it.
  recNo_ = apollo_->RecNo();
  // Edit mode comes before Append, so the move to the new record does not reload the text control.
  // The catch below takes both back.
  SetEditMode(true);
  // Read before Append, while the cursor is still on the old phrase. Its number is put into the
  // new record as the value NextFreeNumber finds there; an empty table gives an empty one.
  std::string nr = table_->Bof() && table_->Eof() ? std::string() : table_->FieldByName("NR").AsString();
  try {
    table_->Append();
    table_->FieldByName("NR").SetAsString(nr);
    NextFreeNumber(table_->FieldByName("NR"), "", "", *apollo_);
  } catch (const std::exception& ex) {
    ui::ShowException(ex);
    table_->Cancel();
    SetEditMode(false);
    return;
  }
  // The new phrase starts with the type of the selected tab: "Rechnung" is tab 3 and item 3. "alle
  // Floskeln" gives item 0, "allgemein".
  dokTyp_->setCurrentIndex(std::max(0, tabs_->currentIndex()));
  bez_->setFocus();
  txt::ResetTextControl(text_->Handle(), EmptyDocHandle);
  if (fields_) fields_->Free();
}

void TFloskelForm::Button_AendernClick() {
  if (!table_->Active() || (table_->Bof() && table_->Eof())) return;
  recNo_ = apollo_->RecNo();
  // Kept for saving, where the number typed is compared with it and which puts it back when the
  // new one is refused.
  oldNr_ = table_->FieldByName("NR").AsString();
  SetEditMode(true);
  try {
    // An engine error here is reported as a lock held by another user, and the form goes back to
    // browsing. Other exceptions are passed on.
    table_->Edit();
  } catch (const db::EDBEngineError&) {
    ui::WarningBox(kLockText);
    SetEditMode(false);
    return;
  }
  text_->setFocus();
}

// In browse mode it hands the current phrase to the caller; in edit mode it saves. A save writes
// the record first and then its text and fields, because those two need the record number the post
// returns.
void TFloskelForm::Button_OKClick() {
  if (!table_->Active()) return;
  if (!editMode_) {
    if (ReadOnly || (table_->Bof() && table_->Eof())) return;
    // The text is fetched through a callback, so HandOverPhrase itself knows nothing of the text
    // control; it says through wantPlain which form it needs.
    THandOverResult r = HandOverPhrase(*apollo_, CallerWnd, ReadOnly, FormMode, [this](bool wantPlain) {
      txt::ApolloMemoTable memo(*apollo_);
      TPhraseText t;
      bool isPlain = true;
      txt::GetMemoTextHandle(memo, "TXDATA", "BEZ", t.Handle, isPlain, wantPlain, false);
      t.IsPlain = isPlain;
      return t;
    });
    if (!r.Message.empty()) ui::ErrorBox(r.Message);
    // Hiding makes FormHide post the closing answer. When nothing was posted, or in multi mode,
    // the form stays open for another choice.
    if (r.Picked() && !MultiMode) hide();
    return;
  }
  // Must be read before the post, which ends the edit state. True means an existing phrase is
  // being changed, false a new one.
  bool changed = table_->State() == db::TDataSetState::dsEdit;
  // The edits into the record first: a number typed and saved with Enter
  // (its edit not yet left) is checked as it was typed.
  table_->UpdateRecord();
  int typ = std::max(0, dokTyp_->currentIndex());
  try {
    // The number stays ours from its check to the post: every program of
    // ours allocates numbers under this lock.
    TNumberLock numberLock(*table_);
    db::TField& nrField = table_->FieldByName("NR");
    // The phrase's own number typed another way ("7" for "007") is no
    // change: it keeps its number as stored (else the check would find it
    // taken - by the phrase itself).
    if (changed && SameNumber(nrField, nrField.AsString(), oldNr_, *apollo_)) {
      nrField.SetAsString(oldNr_);
    } else if (!CheckNumber(nrField, "", "", *apollo_)) {
      // A changed phrase gets its old number back, while a new one keeps what was typed. Either
      // way the form stays in edit mode with the focus on the number, and leaving the block ends
      // the number lock.
      if (changed) nrField.SetAsString(oldNr_);
      nr_->setFocus();
      return;
    }
    if (table_->FieldByName("BEZ").AsString().empty()) {
      bez_->setFocus();
      return;
    }
    table_->FieldByName("DOKTYP").SetAsString(std::to_string(typ));
    recNo_ = PostPhrase(*apollo_);
  } catch (const std::exception& ex) {
    ui::ShowException(ex);
    return;
  }
  apollo_->GoTo(recNo_);
  // The fields are switched to their names before the text is written, so the text is stored in
  // that state.
  if (fields_) fields_->ShowFieldNames();
  txt::ApolloMemoTable memo(*apollo_);
  // The record is already posted at this point. A failure here is reported but not rolled back,
  // and the fields are still written.
  if (!txt::SaveTxMemo(memo, "TXDATA", text_->Handle()))
    ui::ErrorBox("Die Floskel wurde gespeichert, ihr Text aber nicht: Der Text konnte nicht geschrieben werden.");
  std::string msg;
  if (!StoreFields(*apollo_, recNo_, fields_ ? fields_->Data() : std::string(), &msg)) ui::ErrorBox(msg);
  apollo_->GoTo(recNo_);
  // Edit mode ends only now: until the text is stored, a record change must not reload the
  // control.
  SetEditMode(false);
  // On tab 2 a phrase saved as type 4 leads to tab 4, and one of type 0 to tab 0; on tab 0 nothing
  // changes. A changed tab sets another filter, so the cursor is put on the saved phrase again.
  int tab = TabAfterSave(tabs_->currentIndex(), typ);
  if (tab != tabs_->currentIndex()) {
    tabs_->setCurrentIndex(tab);
    apollo_->GoTo(recNo_);
  }
  Refresh();
}

// Discards the edit, or hides the form when browsing. The cancel button itself hides directly, so
// the second case is reached by Escape.
void TFloskelForm::Button_CancelClick() {
  if (editMode_) {
    table_->Cancel();
    // After an abandoned new phrase the cursor goes back to the phrase selected before.
    if (recNo_ != 0) apollo_->GoTo(recNo_);
    SetEditMode(false);
    Refresh();
    return;
  }
  hide();
}

void TFloskelForm::Button_LoeschenClick() {
  if (!table_->Active() || (table_->Bof() && table_->Eof())) return;
  if (!ui::AskYesNo(kAskDelete)) return;
  try {
    // An engine error is shown as a lock by another user and the phrase stays. The buttons are
    // updated either way, since the last phrase of the view may be gone.
    DeleteRecord(*apollo_, nullptr);
  } catch (const db::EDBEngineError&) {
    ui::WarningBox(kLockText);
  }
  UpdateControls();
  grid_->setFocus();
}

void TFloskelForm::DatenfeldEinfuegenClick() {
  if (!fields_) return;
  txt::TFieldSelectForm dlg(this);
  dlg.SetFeldBereich(txt::TFeldBereich::fb_Floskel);
  // The dialog fills this local record through the pointer; it is inserted only when the dialog is
  // accepted.
  txt::TxFieldRecord rec;
  dlg.FieldRecord = &rec;
  if (dlg.exec() == QDialog::Accepted) fields_->InsertField(rec);
  text_->setFocus();
}

// Receives the text control's messages by way of window_ and answers 0 to all of them. Until the
// first FormShow there is no fields_, and messages are dropped.
win16::LRESULT TFloskelForm::Message(uint16_t msg, win16::WPARAM w, win16::LPARAM l) {
  if (!fields_) return 0;
  // Second half of field creation: a new field is only queued when it is reported, and the queue
  // is worked off when this message arrives.
  if (msg == kProcessFields) {
    fields_->ProcessQueuedFields(txt::TFeldBereich::fb_Floskel);
    return 0;
  }
  if (msg != tx::WM_COMMAND_) return 0;
  // The code is the high word of LPARAM: 0x07130000 gives 0x0713 = 1811, a created field. WPARAM
  // tells which field or object is meant.
  auto code = static_cast<uint16_t>(static_cast<uint32_t>(l) >> 16);
  switch (code) {
    case kFieldCreated: fields_->QueueField(w); break;
    case kFieldDeleted: fields_->ClearField(w); break;
    case kFieldDblClicked:
      // A field can be edited in edit mode only; while browsing, the double click has no effect.
      if (editMode_) {
        bool changed = false;
        fields_->EditField(w, true, changed);
      }
      break;
    case tx::TN_OBJECTDBLCLICKED: {
      // A picture double-clicked: its size dialog.
      txt::TTXObjectSizeDlg dlg(this);
      dlg.TextWindow = text_->Handle();
      dlg.ObjectIndex = static_cast<uint16_t>(w);
      dlg.Prepare();
      dlg.exec();
      break;
    }
    default: break;
  }
  return 0;
}

// ---- the opener

namespace {

struct KeptFloskel : KeptForm {
  std::unique_ptr<TFloskelForm> form = std::make_unique<TFloskelForm>();
  ~KeptFloskel() override {
    // Destroyed from inside one of its handlers: delete it once it returned.
    form.release()->deleteLater();
  }
  bool Showing() const override { return form->isVisible(); }
  // Hides the form and does not destroy it; FormHide closes the table and answers the caller, and
  // the form can serve the next call.
  void Close() override { form->hide(); }
};

// The slot for calls that bring no service. It is created on first use and lasts as long as the
// program.
KeptFormSlot& FallbackSlot() {
  static KeptFormSlot slot;
  return slot;
}

}  // namespace

// Opens the kept form for a call and creates it when the slot is empty. Returns false after an
// exception or when Open refuses.
bool OpenFloskelForm(const FormCall& call) {
  KeptFormSlot& slot = call.Service ? call.Service->Form(KeptFormKind::Floskel) : FallbackSlot();
  // Set anew on every call, so the idle time counts from the latest opening.
  slot.IdleCount = KeptFormIdleSeconds(KeptFormKind::Floskel);
  try {
    if (!slot.Form) slot.Form = std::make_unique<KeptFloskel>();
    // The cast relies on this slot holding nothing but a KeptFloskel, the type put in just above.
    if (static_cast<KeptFloskel&>(*slot.Form).form->Open(call)) return true;
  } catch (const std::exception& e) {
    ReportServiceError(e.what());
  }
  // A form that failed is not kept, so the next call starts with a new one.
  slot.Form.reset();
  return false;
}

}  // namespace kelvo::floskel

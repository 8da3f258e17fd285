/*
 * Gives the data form's logic its window. BuildUi creates the controls, Connect sends clicks, text
 * changes and list choices to the core, and the event filter adds keys and focus changes. In the
 * other direction StateChanged copies the core's view state into the controls, with applying_ set
 * so that most signals this causes are not taken for user input. The record itself travels through
 * data links between the controls and the current data source. The functions at the end keep a
 * form between requests and show it again instead of building a new one.
 */
#include "masterdata/catalogue_gui/DataFormWidget.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "components/controls/Mokdbctl.h"
#include "components/text/LongText.h"
#include "components/text/TxFrames.h"
#include "core/keform/ScreenMetrics.h"
#include "core/ui/MessageBox.h"
#include "masterdata/catalogue_gui/MultiForm.h"
#include "platform/charset/Charset.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/win16/GlobalMemory.h"

namespace kelvo::catalogue {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The word-wrapped label of a check box: a click on it toggles the box, as
// a click on a check box's own text does. Its width is what the column
// gives it, never what its text would like.
class TCheckLabel : public QLabel {
 public:
  TCheckLabel(QCheckBox* box, QWidget* parent) : QLabel(parent), box_(box) {
    setWordWrap(true);
    setBuddy(box);
    // Ignored makes the layout disregard the width of the unwrapped text; with Preferred a long
    // text would widen the button column.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    pressed_ = e->button() == Qt::LeftButton;
    // The focus moves on the press and the box toggles on the release, so a press that is dragged
    // off the label and let go there changes nothing.
    if (pressed_ && box_ && box_->isEnabled()) box_->setFocus(Qt::MouseFocusReason);
    QLabel::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (pressed_ && e->button() == Qt::LeftButton && box_ && rect().contains(e->position().toPoint()))
      box_->click();
    pressed_ = false;
    QLabel::mouseReleaseEvent(e);
  }

 private:
  QPointer<QCheckBox> box_;
  bool pressed_ = false;
};

// The right-hand button column. Its width is that of its widest part,
// shown or hidden, so it stays the same when the query panel gives way to
// the currency panel in edit mode, and the key row beside it keeps its room.
class TButtonColumn : public QWidget {
 public:
  explicit TButtonColumn(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return Widened(QWidget::sizeHint()); }
  QSize minimumSizeHint() const override { return Widened(QWidget::minimumSizeHint()); }

 private:
  QSize Widened(QSize s) const {
    int w = 0;
    // Hidden children are counted too, which a layout's own size hint leaves out. With buttons 90
    // wide, a hidden panel 120 wide and no margins, the column is 120 wide in both modes. A
    // child's maximum width caps its share, and children that ignore their width are skipped.
    for (const QWidget* c : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (c->isWindow() || c->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;
      w = std::max(w, std::min(std::max(c->sizeHint().width(), c->minimumSizeHint().width()), c->maximumWidth()));
    }
    if (layout()) {
      const QMargins m = layout()->contentsMargins();
      w += m.left() + m.right();
    }
    s.setWidth(std::max(s.width(), w));
    return s;
  }
};

// The property of the number edits that are never enabled.
constexpr const char* kDisplayOnly = "kelvoDisplayOnly";

QString ColorSheet(TViewColor c) {
  switch (c) {
    case TViewColor::clYellow: return QStringLiteral("background-color: #ffff00;");
    case TViewColor::clAqua: return QStringLiteral("background-color: #00ffff;");
    case TViewColor::clBtnFace: return QStringLiteral("background-color: palette(button);");
    case TViewColor::clWindow: break;
  }
  // An empty sheet gives the control back the background of the current style.
  return QString();
}

void SetColor(QWidget* w, TViewColor c) {
  const QString sheet = ColorSheet(c);
  // Setting a style sheet makes Qt restyle the widget, so an unchanged colour is left alone;
  // StateChanged comes through here on each run.
  if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

// Shows the items in the combo when they differ from what it holds (a
// renamed item as well as an added one); true when they changed.
bool FillCombo(QComboBox* combo, const kelvo::TStringList& items) {
  bool same = combo->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < combo->count(); ++i)
    same = combo->itemText(i).toStdString() == items[static_cast<std::size_t>(i)].Text;
  if (same) return false;
  // Clearing empties the text of an editable combo, so it is kept and put back. For a fixed list
  // the selection is left to the caller, which sets the index or text afterwards.
  const QString text = combo->currentText();
  combo->clear();
  for (const kelvo::TStringItem& item : items) combo->addItem(Q(item.Text));
  if (combo->isEditable()) combo->setEditText(text);
  return true;
}

// Wide enough for the widest item in full (the padding blanks of the names
// not counted): suppliers and trades of the same beginning differ only
// further on.
void FitToItems(QComboBox* combo) {
  const QFontMetrics fm = combo->fontMetrics();
  int text = 0;
  for (int i = 0; i < combo->count(); ++i) text = std::max(text, fm.horizontalAdvance(combo->itemText(i).trimmed()));
  QStyleOptionComboBox opt;
  opt.initFrom(combo);
  // A content of zero width leaves just what the style adds around it. The current geometry gives
  // a second measure, and the larger of the two is used below.
  const QSize frame = combo->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(0, fm.height()), combo);
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
  // What the style takes beside the text field (arrow, frame, margins).
  const int beside = std::max(frame.width(), combo->width() - field.width());
  // With a widest item of 140 pixels, 30 pixels beside the field and an "x" of 7, the minimum
  // becomes 177. The "x" is spare room so that the last letter is not clipped.
  combo->setMinimumWidth(text + beside + fm.horizontalAdvance(QLatin1Char('x')));
}

// The Windows virtual key of a Qt key event, as the handlers test it.
int VirtualKey(const QKeyEvent* e) {
  // For digits and unaccented letters Qt's key codes equal the Windows ones, so they pass
  // unchanged: Key_A is 0x41 in both, with or without Shift or Ctrl.
  const int k = e->key();
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return k;
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;
  switch (k) {
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return vk::Prior;
    case Qt::Key_PageDown: return vk::Next;
    case Qt::Key_End: return vk::End;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Delete: return vk::Delete;
    default: break;
  }
  // Every other printable character (umlauts, "-", ".", "/") comes from a
  // key code above the letters.
  if (!e->text().isEmpty() && e->text().at(0).isPrint()) return 0xBA;
  return 0;
}

}  // namespace

// ---- a memo or combo box bound to one field

class TDBTextLink : public db::TFieldDataLink {
 public:
  // Makes a plain control data-aware through two functions: SET shows the field's text and GET
  // reads the control when the record is updated. loading_ is up while SET runs, because the
  // control's change signal fires inside that call and would otherwise look like typing.
  TDBTextLink(std::function<QString()> get, std::function<void(const QString&)> set)
      : get_(std::move(get)), set_(std::move(set)) {
    OnDataChange = [this](db::TFieldDataLink&) {
      loading_ = true;
      set_(Field() ? Q(Field()->AsString()) : QString());
      loading_ = false;
    };
    OnUpdateData = [this](db::TFieldDataLink&) {
      if (Field() && Field()->CanModify()) Field()->SetAsString(get_().toStdString());
    };
  }
  // The user changed the control's text.
  void Edited() {
    // A change outside edit state does not mark the record as modified.
    if (!loading_ && Editing()) Modified();
  }
  bool Loading() const { return loading_; }

 private:
  std::function<QString()> get_;
  std::function<void(const QString&)> set_;
  bool loading_ = false;
};

// ---- the long text in the form's text control

class TDataFormWidget::TextPort : public TLongTextPort {
 public:
  // The empty document belongs to the form (EmptyDocHandle): the form's
  // destructor frees it.
  explicit TextPort(TDataFormWidget& w) : w_(w) {}
  win16::HWND Window() const { return w_.MOKTextControl ? w_.MOKTextControl->Handle() : 0; }

  void Configure(TKeForm& form) override {
    const win16::HWND h = Window();
    // On a repeated call the old empty document is still there. It is loaded into the control and
    // then freed, so that the copy taken below starts from an empty text and the old handle is not
    // lost.
    if (form.EmptyDocHandle != 0) {
      txt::ResetTextControl(h, form.EmptyDocHandle);
      win16::GlobalFree(form.EmptyDocHandle);
      form.EmptyDocHandle = 0;
    }
    w_.MOKTextControl->SetPageWidth(static_cast<int16_t>(form.TextPageWidth));
    QFont f(Q(form.TextFontName));
    if (form.TextFontSize > 0) f.setPointSize(form.TextFontSize);
    w_.MOKTextControl->setFont(f);
    // The copy is taken after page width and font are set. Load and Reset pass this handle on, so
    // taking it earlier would give them a document from before these settings.
    form.EmptyDocHandle = txt::CopyTextControlToHandle(h);
  }
  void FormClosed(TKeForm& form) override {
    txt::ResetTextControl(Window(), form.EmptyDocHandle);
    QFont f = w_.MOKTextControl->font();
    f.setPointSize(form.TextFontSize + 1);
    w_.MOKTextControl->setFont(f);
  }
  bool Load(db::TApollo& apollo) override {
    txt::ApolloMemoTable t(apollo);
    return txt::LoadTxMemo(t, "TXDATA", Window(), w_.EmptyDocHandle);
  }
  bool Save(db::TApollo& apollo) override {
    txt::ApolloMemoTable t(apollo);
    return txt::SaveTxMemo(t, "TXDATA", Window());
  }
  void Reset() override { txt::ResetTextControl(Window(), w_.EmptyDocHandle); }
  bool MemoIsEmpty(db::TApollo& apollo) override {
    txt::ApolloMemoTable t(apollo);
    return txt::TxMemoIsEmpty(t, "TXDATA");
  }
  TTextHandle HandOverText(db::TApollo& apollo, bool wantPlain, bool shortText) override {
    txt::ApolloMemoTable t(apollo);
    TTextHandle r;
    txt::GetMemoTextHandle(t, "TXDATA", "KURZTEXT", r.Handle, r.IsPlain, wantPlain, shortText);
    return r;
  }
  void SetReadOnly(bool on) override { w_.MOKTextControl->SetReadOnly(on); }

 private:
  TDataFormWidget& w_;
};

// ---- the form

TDataFormWidget::TDataFormWidget(std::string className, std::unique_ptr<TDataFormVariant> variant, QWidget* parent)
    : TKeFormWidget(std::move(className), parent), variant_(std::move(variant)) {
  // Drops the first letter of the class name: TDataFormWidget would give DataFormWidget.
  setObjectName(Q(FormClassName()).mid(1));
  // The order counts: the port and the core work on the controls BuildUi creates, the core
  // receives the port's pointer, and Connect and the data bindings below need the finished core,
  // which owns DataSource_Main.
  BuildUi();
  port_ = std::make_unique<TextPort>(*this);
  core_ = std::make_unique<TDataFormCore>(*this, *variant_, this, port_.get());
  Connect();
  memoLink_->SetDataSource(&core_->DataSource_Main);
  memoLink_->SetFieldName("KURZTEXT");
  meLink_->SetDataSource(&core_->DataSource_Main);
  meLink_->SetFieldName("ME");
  MOK_DBGrid->SetDataSource(&core_->DataSource_Main);
  MOK_DBGrid->SectionTitle = variant_->Texts().GridSection;
  MOK_DBGrid->BrowserDefFile = StateIni->FileName();
  DBMyNavigator->SetDataSource(&core_->DataSource_Main);
  recordSource_ = &core_->DataSource_Main;
  ApplyMinimumSize();
  // StateChanged returns while core_ is still null, so notifications sent during the core's
  // construction have no effect; the first full display of the state is made here.
  StateChanged();
}

TDataFormWidget::~TDataFormWidget() {
  // The filter calls into the core, so it goes first.
  qApp->removeEventFilter(this);
  // The links and controls go before the core's table set.
  memoLink_.reset();
  meLink_.reset();
  if (MOK_DBGrid) MOK_DBGrid->SetDataSource(nullptr);
  if (DBMyNavigator) DBMyNavigator->SetDataSource(nullptr);
  for (ctl::TMOKBaseDBEdit* e : findChildren<ctl::TMOKBaseDBEdit*>()) e->SetDataSource(nullptr);
  // The core goes before the empty document is freed, since it holds the port that passes this
  // handle to the text control.
  core_.reset();
  if (EmptyDocHandle != 0) {
    win16::GlobalFree(EmptyDocHandle);
    EmptyDocHandle = 0;
  }
}

void TDataFormWidget::RecordSourceChanged(db::TDataSource* source) {
  // An unchanged source is left alone, and so is a null one: the controls then stay on the source
  // they have.
  if (source == nullptr || source == recordSource_) return;
  // Just the edits bound to the previous record source move; an edit a form has bound to some
  // other table keeps its source. The grid is not touched here, and the navigator's source is
  // chosen in StateChanged.
  for (ctl::TMOKBaseDBEdit* e : findChildren<ctl::TMOKBaseDBEdit*>())
    if (e->DataSource() == recordSource_) e->SetDataSource(source);
  memoLink_->SetDataSource(source);
  meLink_->SetDataSource(source);
  recordSource_ = source;
}

void TDataFormWidget::BuildUi() {
  const TDataFormTexts texts = variant_->Texts();
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);

  // ---- left: the key row, the grid or the long text, the tabs, the pages
  auto* left = new QVBoxLayout;
  outer->addLayout(left, 1);
  auto* keys = new QHBoxLayout;
  // Without a first key list ComboBox_FirstKey is not created, so every use of it has to test the
  // pointer, as Connect, StateChanged and SetFocus do.
  if (variant_->FirstKeyList()) {
    ComboBox_FirstKey = new QComboBox(this);
    ComboBox_FirstKey->setObjectName("ComboBox_FirstKey");
    // At least 24 characters; wider for longer items (FitToItems).
    ComboBox_FirstKey->setMinimumContentsLength(24);
    ComboBox_FirstKey->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    keys->addWidget(ComboBox_FirstKey);
  }
  Label_FindIndex1 = new QLabel(Q(texts.SearchLabel1), this);
  MOKEdit_FindIndex1 = new ctl::TMOKEdit(this);
  MOKEdit_FindIndex1->setObjectName("MOKEdit_FindIndex1");
  Label_FindIndex2 = new QLabel(Q(texts.SearchLabel2), this);
  MOKEdit_FindIndex2 = new ctl::TMOKEdit(this);
  MOKEdit_FindIndex2->setObjectName("MOKEdit_FindIndex2");
  for (ctl::TMOKEdit* e : {MOKEdit_FindIndex1, MOKEdit_FindIndex2}) {
    e->setMaxLength(15);
    e->ScrollEnabled = true;
    // Half the width of sixteen "W" plus 16 pixels: with a "W" of 12 pixels that is 96 + 16 = 112.
    e->setMinimumWidth(fontMetrics().horizontalAdvance(QString(16, QChar('W'))) / 2 + 16);
  }
  Label_FindIndex1->setBuddy(MOKEdit_FindIndex1);
  Label_FindIndex2->setBuddy(MOKEdit_FindIndex2);
  keys->addWidget(Label_FindIndex1);
  keys->addWidget(MOKEdit_FindIndex1);
  keys->addWidget(Label_FindIndex2);
  keys->addWidget(MOKEdit_FindIndex2);
  keys->addStretch(1);
  CurrencyButton = new ctl::TCurrencyButton(this);
  CurrencyButton->setObjectName("CurrencyButton");
  keys->addWidget(CurrencyButton);
  left->addLayout(keys);

  auto* viewRow = new QHBoxLayout;
  viewRow->setSpacing(2);
  // The order of adding matters: the grid becomes page 0 and the long text page 1, and
  // StateChanged selects them by these numbers.
  Stack_View = new QStackedWidget(this);
  // the overview: the grid
  MOK_DBGrid = new ctl::TMOK_DBGrid(Stack_View);
  MOK_DBGrid->setObjectName("MOK_DBGrid");
  MOK_DBGrid->SetOptions(ctl::dgTitles | ctl::dgColumnResize | ctl::dgColLines | ctl::dgRowLines | ctl::dgRowSelect |
                         ctl::dgAlwaysShowSelection | ctl::dgConfirmDelete | ctl::dgCancelOnExit |
                         ctl::dgHideVertScrollbar);
  Stack_View->addWidget(MOK_DBGrid);
  // the navigator beside the grid and the long text
  Panel_Grid = new QWidget(this);
  Panel_Grid->setObjectName("Panel_Grid");
  // The navigator stands outside the stack, so it remains usable when the view changes from the
  // grid to the long text.
  auto* navCol = new QVBoxLayout(Panel_Grid);
  navCol->setContentsMargins(0, 0, 0, 0);
  DBMyNavigator = new ctl::TDBMyNavigator(Panel_Grid);
  DBMyNavigator->setObjectName("DBMyNavigator");
  DBMyNavigator->SetHints({"zum ersten Datensatz", "Eine Seite zurück", "Vorheriger Datensatz", "Nächster Datensatz",
                           "Eine Seite vorwärts", "zum letzten Datensatz"});
  navCol->addWidget(DBMyNavigator, 1);
  // the long text: bar, ruler, text control
  auto* textPage = new QWidget(Stack_View);
  auto* textCol = new QVBoxLayout(textPage);
  textCol->setContentsMargins(0, 0, 0, 0);
  textCol->setSpacing(0);
  MOKTXButtonBar = new txt::TMOKTXButtonBar(textPage);
  MOKTXButtonBar->setObjectName("MOKTXButtonBar");
  MOKTXRuler = new txt::TMOKTXRuler(textPage);
  MOKTXRuler->setObjectName("MOKTXRuler");
  MOKTXRuler->SetButtonBar(MOKTXButtonBar);
  MOKTextControl = new txt::TMOKTextControl(textPage);
  MOKTextControl->setObjectName("MOKTextControl");
  MOKTextControl->SetButtonBar(MOKTXButtonBar);
  MOKTextControl->SetRuler(MOKTXRuler);
  textCol->addWidget(MOKTXButtonBar);
  textCol->addWidget(MOKTXRuler);
  textCol->addWidget(MOKTextControl, 1);
  Stack_View->addWidget(textPage);
  viewRow->addWidget(Stack_View, 1);
  viewRow->addWidget(Panel_Grid);
  left->addLayout(viewRow, 3);

  TabSet_Sortierung = new QTabBar(this);
  TabSet_Sortierung->setObjectName("TabSet_Sortierung");
  TabSet_Sortierung->setShape(QTabBar::RoundedSouth);
  TabSet_Sortierung->setExpanding(false);
  // A tab's position is the number the core receives and sets as the sort order, so tabs must keep
  // the order of SortTabs.
  for (const std::string& t : texts.SortTabs) TabSet_Sortierung->addTab(Q(t));
  left->addWidget(TabSet_Sortierung);

  TabbedNotebook = new QTabWidget(this);
  TabbedNotebook->setObjectName("TabbedNotebook");
  Page_Beschreibung = new QWidget(TabbedNotebook);
  auto* desc = new QGridLayout(Page_Beschreibung);
  DBMemo_Kurztext = new QPlainTextEdit(Page_Beschreibung);
  DBMemo_Kurztext->setObjectName("DBMemo_Kurztext");
  DBMemo_Kurztext->setTabChangesFocus(true);
  // Room for about three lines of text plus the frame; spare height goes to the empty row below
  // instead.
  DBMemo_Kurztext->setMaximumHeight(fontMetrics().lineSpacing() * 3 + 12);
  auto* labelKurz = new QLabel(QStringLiteral("&Kurztext"), Page_Beschreibung);
  labelKurz->setBuddy(DBMemo_Kurztext);
  desc->addWidget(labelKurz, 0, 0, Qt::AlignTop);
  desc->addWidget(DBMemo_Kurztext, 0, 1, 1, 4);
  DBComboBox_ME = new QComboBox(Page_Beschreibung);
  DBComboBox_ME->setObjectName("DBComboBox_ME");
  DBComboBox_ME->setEditable(true);
  DBComboBox_ME->setInsertPolicy(QComboBox::NoInsert);
  DBComboBox_ME->setMinimumContentsLength(6);
  auto* labelME = new QLabel(QStringLiteral("&ME"), Page_Beschreibung);
  labelME->setBuddy(DBComboBox_ME);
  desc->addWidget(labelME, 1, 0);
  desc->addWidget(DBComboBox_ME, 1, 1);
  Label_Preis = new QLabel(QStringLiteral("Preis 1:"), Page_Beschreibung);
  NumEdit_Preis = new ctl::TNumEdit(Page_Beschreibung);
  NumEdit_Preis->setObjectName("NumEdit_Preis");
  NumEdit_Preis->setEnabled(false);
  // The mark keeps StateChanged from enabling this edit along with the other number edits when
  // edit mode begins.
  SetDisplayOnly(NumEdit_Preis);
  desc->addWidget(Label_Preis, 1, 3, Qt::AlignRight);
  desc->addWidget(NumEdit_Preis, 1, 4);
  desc->setColumnStretch(2, 1);
  desc->setRowStretch(2, 1);
  TabbedNotebook->addTab(Page_Beschreibung, QStringLiteral("&Beschreibung"));
  Page_Weitere = new QWidget(TabbedNotebook);
  auto* further = new QGridLayout(Page_Weitere);
  ComboBox_ErloesKto = new QComboBox(Page_Weitere);
  ComboBox_ErloesKto->setObjectName("ComboBox_ErloesKto");
  ComboBox_ErloesKto->setEditable(true);
  ComboBox_ErloesKto->setInsertPolicy(QComboBox::NoInsert);
  ComboBox_ErloesKto->setMinimumContentsLength(30);
  SpeedButton_Erloeskonto = new QToolButton(Page_Weitere);
  SpeedButton_Erloeskonto->setObjectName("SpeedButton_Erloeskonto");
  SpeedButton_Erloeskonto->setText(QStringLiteral("Erlöskonto"));
  SpeedButton_Erloeskonto->setToolTip(QStringLiteral("Konten bearbeiten"));
  auto* labelKto = new QLabel(QStringLiteral("Erlös&konto"), Page_Weitere);
  labelKto->setBuddy(ComboBox_ErloesKto);
  further->addWidget(labelKto, 0, 0);
  further->addWidget(ComboBox_ErloesKto, 0, 1);
  further->addWidget(SpeedButton_Erloeskonto, 0, 2);
  further->setColumnStretch(3, 1);
  further->setRowStretch(1, 1);
  // The page is built in either case, because StateChanged, Connect and the event filter use its
  // controls without a test. Where the form has no such account, it is just kept out of the tabs
  // and hidden.
  if (variant_->HasErloesKonto()) TabbedNotebook->addTab(Page_Weitere, QStringLiteral("Weitere &Daten"));
  else
    Page_Weitere->hide();
  // Stretch 2 against the view row's 3: of 100 spare pixels about 40 go to the pages and 60 to the
  // grid or long text.
  left->addWidget(TabbedNotebook, 2);

  // ---- right: the buttons
  Panel_Buttons = new TButtonColumn(this);
  Panel_Buttons->setObjectName("Panel_Buttons");
  auto* col = new QVBoxLayout(Panel_Buttons);
  col->setContentsMargins(0, 0, 0, 0);
  auto button = [&](QPushButton*& b, const char* name, const QString& text) {
    b = new QPushButton(text, Panel_Buttons);
    b->setObjectName(name);
    // In a dialog an auto-default button becomes the default one when it gets the focus. Turning
    // this off leaves the choice to StateChanged, which switches between OK and the text search.
    b->setAutoDefault(false);
    col->addWidget(b);
  };
  button(Button_OK, "Button_OK", QStringLiteral("OK"));
  button(Button_Cancel, "Button_Cancel", QStringLiteral("Zurück"));
  col->addSpacing(8);
  button(Button_Neu, "Button_Neu", QStringLiteral("&Neu"));
  Button_Neu->setToolTip(QStringLiteral("neuen Datensatz anlegen"));
  button(Button_Aendern, "Button_Aendern", QStringLiteral("&Ändern"));
  Button_Aendern->setToolTip(QStringLiteral("Datensatz ändern"));
  button(Button_Loeschen, "Button_Loeschen", QStringLiteral("L&öschen"));
  Button_Loeschen->setToolTip(QStringLiteral("Datensatz löschen"));
  button(Button_Langtext, "Button_Langtext", QStringLiteral("&Langtext"));
  button(Button_Hilfe, "Button_Hilfe", QStringLiteral("&Hilfe"));
  CheckBox_Kurztext = new QCheckBox(QStringLiteral("nur Kurztext"), Panel_Buttons);
  CheckBox_Kurztext->setObjectName("CheckBox_Kurztext");
  CheckBox_Kurztext->setToolTip(QStringLiteral("nur Kurztext übergeben"));
  col->addWidget(CheckBox_Kurztext);
  // The stretch pushes the query panel and the currency panel to the bottom of the column, so the
  // buttons above do not move when one replaces the other.
  col->addStretch(1);
  Panel_FTSQuery = new QWidget(Panel_Buttons);
  Panel_FTSQuery->setObjectName("Panel_FTSQuery");
  auto* fts = new QVBoxLayout(Panel_FTSQuery);
  fts->setContentsMargins(0, 0, 0, 0);
  auto* labelFts = new QLabel(QStringLiteral("&Textsuche"), Panel_FTSQuery);
  Edit_FTSQuery = new QLineEdit(Panel_FTSQuery);
  Edit_FTSQuery->setObjectName("Edit_FTSQuery");
  labelFts->setBuddy(Edit_FTSQuery);
  Button_FTSQuery = new QPushButton(QStringLiteral("&Suchen"), Panel_FTSQuery);
  Button_FTSQuery->setObjectName("Button_FTSQuery");
  Button_FTSQuery->setAutoDefault(false);
  fts->addWidget(labelFts);
  fts->addWidget(Edit_FTSQuery);
  fts->addWidget(Button_FTSQuery);
  col->addWidget(Panel_FTSQuery);
  Panel_EuroAbgleich = new QWidget(Panel_Buttons);
  Panel_EuroAbgleich->setObjectName("Panel_EuroAbgleich");
  auto* euro = new QVBoxLayout(Panel_EuroAbgleich);
  euro->setContentsMargins(0, 0, 0, 0);
  // A check box and its own word-wrapped label: the long texts wrap inside
  // the width the buttons give the column instead of widening it.
  auto checkRow = [&](QCheckBox*& box, QLabel*& label, const char* boxName, const char* labelName) {
    box = new QCheckBox(Panel_EuroAbgleich);
    box->setObjectName(boxName);
    label = new TCheckLabel(box, Panel_EuroAbgleich);
    label->setObjectName(labelName);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(box, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    euro->addLayout(row);
  };
  checkRow(CheckBox_AbgleichEuroDM, Label_AbgleichEuroDM, "CheckBox_AbgleichEuroDM", "Label_AbgleichEuroDM");
  checkRow(CheckBox_AbgleichDMEuro, Label_AbgleichDMEuro, "CheckBox_AbgleichDMEuro", "Label_AbgleichDMEuro");
  col->addWidget(Panel_EuroAbgleich);
  outer->addWidget(Panel_Buttons);

  // ---- the popup menu of the text control
  TXPopupMenu = new QMenu(this);
  TXPopupMenu->setObjectName("TXPopupMenu");
  QMenu* edit = TXPopupMenu->addMenu(QStringLiteral("&Bearbeiten"));
  edit->addAction(QStringLiteral("&Ausschneiden"), this, [this] { Ausschneiden1Click(); });
  edit->addAction(QStringLiteral("&Kopieren"), this, [this] { Kopieren1Click(); });
  edit->addAction(QStringLiteral("&Einfügen"), this, [this] { Einfuegen1Click(); });
  edit->addAction(QStringLiteral("&Löschen"), this, [this] { Loeschen1Click(); });
  edit->addAction(QStringLiteral("Alles ausw&ählen"), this, [this] { Allesauswaehlen1Click(); });
  TXPopupMenu->addAction(QStringLiteral("&Kurztext einfügen"), this, [this] { Kurztexteinfuegen1Click(); });
  TXPopupMenu->addAction(QStringLiteral("&Text-Datei einfügen..."), this, [this] { ausDateieinfuegen1Click(); });
  TXPopupMenu->addAction(QStringLiteral("&Grafik einfügen..."), this, [this] { Grafikeinfuegen1Click(); });
  MOKTextControl->SetPopupMenu(TXPopupMenu);

  // The links read and write controls created above. They get their data source in the constructor
  // once the core exists; until then they are bound to nothing.
  memoLink_ = std::make_unique<TDBTextLink>([this] { return DBMemo_Kurztext->toPlainText(); },
                                            [this](const QString& t) { DBMemo_Kurztext->setPlainText(t); });
  meLink_ = std::make_unique<TDBTextLink>([this] { return DBComboBox_ME->currentText(); },
                                          [this](const QString& t) { DBComboBox_ME->setCurrentText(t); });
}

void TDataFormWidget::Connect() {
  // The handlers keep a reference to the core object itself, so it must exist before this call and
  // must not be exchanged for another one while the connections live.
  TDataFormCore& c = *core_;
  connect(Button_OK, &QPushButton::clicked, this, [&c] { c.Button_OkClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this, &c] {
    // The close kind closes the form without the handler.
    if (c.ViewState().CancelIsCloseKind)
      CloseForm(false);
    else
      c.Button_CancelClick();
  });
  connect(Button_Neu, &QPushButton::clicked, this, [&c] { c.Button_NeuClick(); });
  // Ctrl held: the record may get another number (where the form allows it).
  connect(Button_Aendern, &QPushButton::clicked, this, [&c] {
    c.Button_AendernClick(QApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
  });
  connect(Button_Loeschen, &QPushButton::clicked, this, [&c] { c.Button_LoeschenClick(); });
  connect(Button_Langtext, &QPushButton::clicked, this, [&c] { c.Button_LangtextClick(); });
  connect(Button_Hilfe, &QPushButton::clicked, this, [&c] { c.Button_HilfeClick(); });
  connect(Button_FTSQuery, &QPushButton::clicked, this, [this, &c] {
    // The handler gets no text of its own, so the query is put into the view state before it runs.
    c.MutableViewState().FtsQuery = Edit_FTSQuery->text().toStdString();
    c.Button_FTSQueryClick();
  });
  connect(Edit_FTSQuery, &QLineEdit::textEdited, this, [this, &c](const QString& t) {
    // The query edit is lower case.
    const QString l = t.toLower();
    // setText moves the cursor to the end, so it is put back; otherwise a capital typed in the
    // middle of a word would throw the user to its end. setText does not emit textEdited, so the
    // handler does not call itself.
    if (l != t) {
      const int pos = Edit_FTSQuery->cursorPosition();
      Edit_FTSQuery->setText(l);
      Edit_FTSQuery->setCursorPosition(pos);
    }
    c.SearchChange(l.toStdString());
  });
  connect(CheckBox_Kurztext, &QCheckBox::toggled, this, [this, &c](bool on) {
    // setChecked in StateChanged fires this signal too; the flag keeps the core from getting its
    // own state back as a click.
    if (!applying_) c.CheckBox_KurztextClick(on);
  });
  // One handler serves both boxes, because the core takes the two switches together, whichever was
  // clicked.
  auto abgleich = [this, &c] {
    if (!applying_) c.CheckBox_AbgleichClick(CheckBox_AbgleichEuroDM->isChecked(), CheckBox_AbgleichDMEuro->isChecked());
  };
  connect(CheckBox_AbgleichEuroDM, &QCheckBox::toggled, this, abgleich);
  connect(CheckBox_AbgleichDMEuro, &QCheckBox::toggled, this, abgleich);
  CurrencyButton->OnChange = [this, &c] {
    if (!applying_) c.CurrencyButtonChange(CurrencyButton->IsEuro());
  };
  connect(TabSet_Sortierung, &QTabBar::currentChanged, this, [this, &c](int tab) {
    // Qt reports -1 when no tab is current, which is no sort order.
    if (!applying_ && tab >= 0) c.TabSet_SortierungChange(tab);
  });
  connect(TabbedNotebook, &QTabWidget::currentChanged, this, [&c](int page) { c.TabbedNotebookChange(page); });
  MOK_DBGrid->OnDblClick = [&c](ctl::TMOK_DBGrid&) { c.MOK_DBGridDblClick(); };
  for (ctl::TMOKEdit* e : {MOKEdit_FindIndex1, MOKEdit_FindIndex2}) {
    // Upper case, as the number and search-term keys are stored.
    connect(e, &QLineEdit::textEdited, this, [e](const QString& t) {
      const QString u = t.toUpper();
      // The same steps as for the query edit: the text is replaced just when it differs, and the
      // cursor is put back where the user was typing.
      if (u != t) {
        const int pos = e->cursorPosition();
        e->setText(u);
        e->setCursorPosition(pos);
      }
    });
  }
  if (ComboBox_FirstKey) {
    connect(ComboBox_FirstKey, &QComboBox::currentIndexChanged, this, [this, &c](int i) {
      // Refilling the list in StateChanged changes its index several times; none of these changes
      // is a choice by the user.
      if (!applying_) c.FirstKeyListSelect(i);
    });
  }
  // What the user typed or pasted reaches the core at once (a save by Enter
  // leaves no focus-out before it).
  connect(ComboBox_ErloesKto, &QComboBox::currentTextChanged, this, [this, &c](const QString& t) {
    // Outside edit mode the text just shows the record's account and must not flow back into the
    // state.
    if (!applying_ && c.EditMode()) c.MutableViewState().ErloesKtoText = t.toStdString();
  });
  connect(MOKEdit_FindIndex1, &QLineEdit::textChanged, this, [this, &c](const QString& t) {
    if (!applying_) c.SearchEditChanged(1, t.toStdString());
  });
  connect(MOKEdit_FindIndex2, &QLineEdit::textChanged, this, [this, &c](const QString& t) {
    if (!applying_) c.SearchEditChanged(2, t.toStdString());
  });
  connect(SpeedButton_Erloeskonto, &QToolButton::clicked, this, [&c] { c.SpeedButton_ErloeskontoClick(); });
  connect(DBMemo_Kurztext, &QPlainTextEdit::textChanged, this, [this] {
    // Text coming from the field is neither cut nor reported as a change.
    if (memoLink_->Loading()) return;
    // KURZTEXT holds 80 characters.
    const QString t = DBMemo_Kurztext->toPlainText();
    // The length is measured after conversion, since the field counts characters of its own
    // character set. An "ü" takes two bytes in UTF-8 but one in the ANSI set, so 80 of them fit
    // although they are 160 bytes long here.
    if (charset::Utf8ToAnsi(t.toStdString()).size() > 80) {
      QString cut = t;
      while (!cut.isEmpty() && charset::Utf8ToAnsi(cut.toStdString()).size() > 80) cut.chop(1);
      // This fires textChanged again. The nested run finds a text that fits and reports the edit,
      // so the outer run returns without reporting it a second time.
      DBMemo_Kurztext->setPlainText(cut);
      DBMemo_Kurztext->moveCursor(QTextCursor::End);
      return;
    }
    memoLink_->Edited();
  });
  connect(DBComboBox_ME, &QComboBox::currentTextChanged, this, [this](const QString&) {
    // StateChanged refills this list and restores its text; that must not mark the record as
    // modified.
    if (!applying_) meLink_->Edited();
  });
  MOKTextControl->OnCommand = [this](win16::WPARAM w, win16::LPARAM l) { TextControlCommand(w, l); };
}

void TDataFormWidget::SetDisplayOnly(ctl::TNumEdit* e) {
  // The mark is a property of the widget, so StateChanged finds it on number edits that the forms
  // add on their own pages as well.
  e->setProperty(kDisplayOnly, true);
  e->setEnabled(false);
}

void TDataFormWidget::AddRecordPage(QWidget* page, const QString& caption) {
  // Pages stand in the order of the calls. With pageInsert_ at 1, two calls put their pages at 1
  // and 2, and the page that stood at 1 moves to 3.
  TabbedNotebook->insertTab(pageInsert_++, page, caption);
}

void TDataFormWidget::ApplyMinimumSize() {
  // Without a known screen resolution the size is worked out for 96 pixels per inch.
  const TMinSize m = MinimumFormSize(ScreenPixelsPerInchX > 0 ? ScreenPixelsPerInchX : 96);
  setMinimumSize(m.Width, m.Height);
}

void TDataFormWidget::UpdateControls() {
  if (core_) core_->UpdateControls();
}

// ---- the view state

void TDataFormWidget::StateChanged() {
  // Setting a control below can call handlers that ask for another display of the state. Such a
  // nested call returns here, so the state is not applied again in the middle of a run.
  if (!core_ || applying_) return;
  applying_ = true;
  const TDataFormViewState& s = core_->ViewState();
  setWindowTitle(Q(s.Caption));
  auto apply = [](QPushButton* b, const TButtonState& st) {
    b->setVisible(st.Visible);
    b->setEnabled(st.Enabled);
    // An empty caption means that the button keeps the text it has, whereas an empty hint does
    // clear the tooltip.
    if (!st.Caption.empty()) b->setText(Q(st.Caption));
    b->setToolTip(Q(st.Hint));
  };
  apply(Button_OK, s.OK);
  apply(Button_Cancel, s.Cancel);
  Button_Neu->setVisible(s.Neu.Visible);
  Button_Aendern->setVisible(s.Aendern.Visible);
  Button_Loeschen->setVisible(s.Loeschen.Visible);
  apply(Button_Langtext, s.Langtext);
  // Exactly one of the two is made the default button. The event filter tests the same flag for
  // the Return key, so both must follow it.
  Button_OK->setDefault(s.OkIsDefault);
  Button_FTSQuery->setDefault(!s.OkIsDefault);
  CheckBox_Kurztext->setVisible(s.KurztextVisible);
  CheckBox_Kurztext->setChecked(s.Kurztext);
  Panel_FTSQuery->setVisible(s.FtsPanelVisible);
  // The text is set just when it differs, because setText would move the cursor while the user is
  // typing. The search edits below follow the same rule.
  if (Edit_FTSQuery->text().toStdString() != s.FtsQuery) Edit_FTSQuery->setText(Q(s.FtsQuery));
  SetColor(Edit_FTSQuery, s.FtsQueryColor);
  Button_FTSQuery->setText(Q(s.FtsButtonCaption));
  ctl::TMOKEdit* edits[2] = {MOKEdit_FindIndex1, MOKEdit_FindIndex2};
  for (int i = 0; i < 2; ++i) {
    if (edits[i]->text().toStdString() != s.SearchText[i]) edits[i]->setText(Q(s.SearchText[i]));
    // Concerns the first edit alone: while a record is edited with its key controls locked, the
    // edit is disabled and grey even if SearchEnabled allows it. The second edit follows the state
    // directly.
    const bool keyLocked = core_->EditMode() && !s.KeyControlsEnabled && i == 0;
    edits[i]->setEnabled(s.SearchEnabled[i] && !keyLocked);
    SetColor(edits[i], keyLocked ? TViewColor::clBtnFace : s.SearchColor[i]);
  }
  if (ComboBox_FirstKey) {
    if (FillCombo(ComboBox_FirstKey, s.FirstKeyItems)) FitToItems(ComboBox_FirstKey);
    // Set after filling, since rebuilding the list resets the index.
    ComboBox_FirstKey->setCurrentIndex(s.FirstKeyIndex);
    ComboBox_FirstKey->setEnabled(s.FirstKeyEnabled && s.KeyControlsEnabled);
    SetColor(ComboBox_FirstKey, s.FirstKeyEnabled && s.KeyControlsEnabled ? TViewColor::clWindow : TViewColor::clBtnFace);
  }
  Stack_View->setCurrentIndex(s.TextVisible ? 1 : 0);
  MOK_DBGrid->setVisible(s.GridVisible);
  Panel_Grid->setVisible(s.PanelGridVisible);
  // The reduced set has first, prior, next and last, and leaves out the two buttons that move by a
  // page.
  ctl::TButtonSet nav;
  if (s.NavigatorAllButtons) {
    nav = ctl::AllNavButtons();
  } else {
    nav.set(static_cast<std::size_t>(ctl::TNavigateBtn::nbFirst));
    nav.set(static_cast<std::size_t>(ctl::TNavigateBtn::nbPrior));
    nav.set(static_cast<std::size_t>(ctl::TNavigateBtn::nbNext));
    nav.set(static_cast<std::size_t>(ctl::TNavigateBtn::nbLast));
  }
  if (DBMyNavigator->VisibleButtons() != nav) DBMyNavigator->SetVisibleButtons(nav);
  // In the long-text view the navigator moves the record the pages show (a
  // record target's row, the Jumbo form's positions).
  db::TDataSource* navSource = s.TextVisible && recordSource_ ? recordSource_ : &core_->DataSource_Main;
  // Compared first, so that an unchanged source is not bound again on every run.
  if (DBMyNavigator->DataSource() != navSource) DBMyNavigator->SetDataSource(navSource);
  TabSet_Sortierung->setVisible(s.TabsVisible);
  // The state may name a tab this form does not have; the current one then stays. The notebook
  // page below is checked in the same way.
  if (s.Tab >= 0 && s.Tab < TabSet_Sortierung->count()) TabSet_Sortierung->setCurrentIndex(s.Tab);
  MOKTXButtonBar->setVisible(s.ButtonBarVisible);
  MOKTXRuler->setVisible(s.RulerVisible);
  if (TabbedNotebook->currentIndex() != s.Page && s.Page >= 0 && s.Page < TabbedNotebook->count())
    TabbedNotebook->setCurrentIndex(s.Page);
  // the data controls, when edit mode begins or ends (a form refines the
  // enabling afterwards: the price groups)
  if (!dataShown_ || *dataShown_ != s.DataEditsEnabled) {
    // Runs when the mode changes, or after showEvent has cleared dataShown_. Doing it on each call
    // would undo the finer enabling a form has set since, such as purchase prices locked outside
    // price group 1.
    dataShown_ = s.DataEditsEnabled;
    for (ctl::TMOKBaseDBEdit* e : findChildren<ctl::TMOKBaseDBEdit*>()) e->setEnabled(s.DataEditsEnabled);
    // Number edits marked by SetDisplayOnly are passed over and remain disabled.
    for (ctl::TNumEdit* e : findChildren<ctl::TNumEdit*>())
      if (!e->property(kDisplayOnly).toBool()) e->setEnabled(s.DataEditsEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{DBMemo_Kurztext, DBComboBox_ME, ComboBox_ErloesKto}) {
      w->setEnabled(s.DataEditsEnabled);
      SetColor(w, s.DataColor);
    }
    // csDropDown in edit mode, a fixed list else.
    DBComboBox_ME->setEditable(s.DataEditsEnabled);
    ComboBox_ErloesKto->setEditable(s.DataEditsEnabled);
    DBMemo_Kurztext->setReadOnly(!s.DataEditsEnabled);
    // Called after the general enabling, so a form can take back part of it here.
    DataControlsShown(s.DataEditsEnabled);
  }
  SpeedButton_Erloeskonto->setVisible(s.PickerButtonsVisible);
  Panel_EuroAbgleich->setVisible(s.EuroPanelVisible);
  if (Label_AbgleichEuroDM->text() != Q(s.LabelAbgleichEuroDM)) Label_AbgleichEuroDM->setText(Q(s.LabelAbgleichEuroDM));
  if (Label_AbgleichDMEuro->text() != Q(s.LabelAbgleichDMEuro)) Label_AbgleichDMEuro->setText(Q(s.LabelAbgleichDMEuro));
  CheckBox_AbgleichEuroDM->setChecked(s.AbgleichEuroDM);
  CheckBox_AbgleichDMEuro->setChecked(s.AbgleichDMEuro);
  if (CurrencyButton->IsEuro() != s.ShowEuro) CurrencyButton->SetIsEuro(s.ShowEuro);
  if (CurrencyButton->CurStr() != Q(s.CurrencyName)) CurrencyButton->SetCurStr(Q(s.CurrencyName));
  // the lists
  QStringList units;
  for (const std::string& u : s.Units) units << Q(u);
  QStringList have;
  for (int i = 0; i < DBComboBox_ME->count(); ++i) have << DBComboBox_ME->itemText(i);
  if (have != units) {
    // The record's text may be missing from the new list, so it is kept across the refill. An
    // equal list is not rebuilt at all.
    const QString current = DBComboBox_ME->currentText();
    DBComboBox_ME->clear();
    DBComboBox_ME->addItems(units);
    DBComboBox_ME->setCurrentText(current);
  }
  FillCombo(ComboBox_ErloesKto, s.KontoItems);
  // Done after filling, which can change the shown text; the state's text wins. As applying_ is
  // still set, the change is not written back to the core.
  if (ComboBox_ErloesKto->currentText().toStdString() != s.ErloesKtoText)
    ComboBox_ErloesKto->setCurrentText(Q(s.ErloesKtoText));
  applying_ = false;
}

// Any number other than 2 gives the first search edit.
QWidget* TDataFormWidget::SearchEditWidget(int edit) const { return edit == 2 ? MOKEdit_FindIndex2 : MOKEdit_FindIndex1; }

void TDataFormWidget::SetFocus(TFocusTarget target) {
  QWidget* w = nullptr;
  switch (target) {
    case TFocusTarget::SearchEdit1: w = MOKEdit_FindIndex1; break;
    case TFocusTarget::SearchEdit2: w = MOKEdit_FindIndex2; break;
    case TFocusTarget::FtsQuery: w = Edit_FTSQuery; break;
    case TFocusTarget::TextControl: w = MOKTextControl; break;
    case TFocusTarget::ErloesKto: w = ComboBox_ErloesKto; break;
    case TFocusTarget::FirstKeyList: w = ComboBox_FirstKey; break;
    case TFocusTarget::None: break;
  }
  // The first key list does not exist in every form, and a disabled control cannot take the focus;
  // in both cases the focus stays where it is.
  if (!w || !w->isEnabled()) return;
  w->setFocus(Qt::OtherFocusReason);
  // The old text is selected, so the next character typed replaces it.
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
}

void TDataFormWidget::Beep() {
  ++beeps_;
  QApplication::beep();
}

void TDataFormWidget::CloseSoon() {
  // The close waits until the running event handler has returned, which showEvent needs when
  // opening fails. If the form is destroyed before that, the timer call is dropped with it.
  QTimer::singleShot(0, this, [this] { close(); });
}

void TDataFormWidget::CloseForm(bool ok) {
  // Set before closing, so the result is already in place when the close handlers run.
  modalOk_ = ok;
  close();
}

void TDataFormWidget::HoldDataEdits(bool hold) {
  for (ctl::TMOKBaseDBEdit* e : findChildren<ctl::TMOKBaseDBEdit*>()) e->SetHoldValue(hold);
}

// At least one row, since this number is also the navigator's page step and a step of 0 would not
// move.
int TDataFormWidget::VisibleRows() const { return std::max(1, MOK_DBGrid->VisibleRowCount()); }

void TDataFormWidget::LoadGridLayout() {
  MOK_DBGrid->LoadColumnSettings();
  // The page step follows the rows visible now; resizeEvent renews it when the height changes.
  DBMyNavigator->Jump = VisibleRows();
}

std::optional<double> TDataFormWidget::AskQuantity(const TQuantityDialogText& text) {
  // A dialog function that has been set replaces the built-in quantity dialog.
  if (QuantityDialog) return QuantityDialog(text);
  return AskMultiQuantity(this, text);
}

bool TDataFormWidget::CloseDroppedDownCombo() {
  for (QComboBox* c : findChildren<QComboBox*>()) {
    // Closes the first open list it finds and reports it; false means that no list was open.
    if (c->view() && c->view()->isVisible()) {
      c->hidePopup();
      return true;
    }
  }
  return false;
}

bool TDataFormWidget::TextOrMemoFocused() const {
  QWidget* f = QApplication::focusWidget();
  if (!f) return false;
  // The focus may sit on an inner widget of the control, hence the ancestor tests. The last test
  // takes in every other plain text edit, for example a TDBMemo on a form's own page.
  return f == DBMemo_Kurztext || DBMemo_Kurztext->isAncestorOf(f) || f == MOKTextControl ||
         MOKTextControl->isAncestorOf(f) || qobject_cast<QPlainTextEdit*>(f) != nullptr;
}

std::optional<bool> TDataFormWidget::FtsQueryFocused() const {
  return QApplication::focusWidget() == Edit_FTSQuery;
}

bool TDataFormWidget::GridFocused() const {
  QWidget* f = QApplication::focusWidget();
  return f && (f == MOK_DBGrid || MOK_DBGrid->isAncestorOf(f));
}

void TDataFormWidget::ScrollGrid(int direction) {
  // Selection and cursor are read before scrolling, because giving the focus back to a line edit
  // can change them.
  QWidget* had = QApplication::focusWidget();
  QLineEdit* edit = qobject_cast<QLineEdit*>(had);
  const int selStart = edit ? edit->selectionStart() : -1;
  const int selLength = edit ? edit->selectedText().size() : 0;
  const int cursor = edit ? edit->cursorPosition() : 0;
  MOK_DBGrid->horizontalScrollBar()->triggerAction(direction < 0 ? QAbstractSlider::SliderSingleStepSub
                                                                 : QAbstractSlider::SliderSingleStepAdd);
  if (edit && (edit == MOKEdit_FindIndex1 || edit == MOKEdit_FindIndex2)) {
    edit->setFocus(Qt::OtherFocusReason);
    // selectionStart gives -1 when nothing is selected; then just the cursor is put back. With
    // "ABC" selected from position 0, the same three characters are selected again afterwards.
    if (selStart >= 0)
      edit->setSelection(selStart, selLength);
    else
      edit->setCursorPosition(cursor);
  }
}

void TDataFormWidget::BusyCursor(bool on) {
  // Qt stacks override cursors. Switching off removes the whole stack, so two calls with true need
  // just one with false.
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

// ---- the popup menu and the text control's commands

void TDataFormWidget::Ausschneiden1Click() { tx::SendTx(MOKTextControl->Handle(), tx::WM_CUT, 0, 0); }
void TDataFormWidget::Kopieren1Click() { tx::SendTx(MOKTextControl->Handle(), tx::WM_COPY, 0, 0); }
void TDataFormWidget::Einfuegen1Click() { tx::SendTx(MOKTextControl->Handle(), tx::WM_PASTE, 0, 0); }
void TDataFormWidget::Loeschen1Click() { tx::SendTx(MOKTextControl->Handle(), tx::WM_CLEAR, 0, 0); }
void TDataFormWidget::Allesauswaehlen1Click() { txt::TextControlSelectAll(MOKTextControl->Handle()); }

void TDataFormWidget::Kurztexteinfuegen1Click() {
  // Converted first and cut afterwards, so that the 80 counts characters of the table's set and
  // not UTF-8 bytes.
  std::string a = charset::Utf8ToAnsi(DBMemo_Kurztext->toPlainText().toStdString());
  if (a.size() > 80) a.resize(80);
  tx::SendTx(MOKTextControl->Handle(), tx::TX_INSERTTEXT, 0, 0, std::string_view(a));
}

void TDataFormWidget::ausDateieinfuegen1Click() { txt::InsertTextFile(MOKTextControl->Handle()); }
void TDataFormWidget::Grafikeinfuegen1Click() { txt::InsertImageFile(MOKTextControl->Handle()); }

void TDataFormWidget::TextControlCommand(win16::WPARAM w, win16::LPARAM l) {
  // The notification code is in the upper 16 bits of L and the object's number in the lower 16
  // bits of W. Everything but a double click on an object is ignored.
  if (static_cast<uint16_t>(static_cast<uint32_t>(l) >> 16) != tx::TN_OBJECTDBLCLICKED) return;
  const win16::HWND h = MOKTextControl->Handle();
  const auto index = static_cast<uint16_t>(w);
  if (ObjectSizeDialog) {
    ObjectSizeDialog(h, index);
    return;
  }
  txt::TTXObjectSizeDlg dlg(this);
  dlg.TextWindow = h;
  dlg.ObjectIndex = index;
  dlg.Prepare();
  dlg.exec();
}

// ---- events

void TDataFormWidget::showEvent(QShowEvent* e) {
  TKeFormWidget::showEvent(e);
  // A minimized window that is restored gets a show event as well. shown_ lets FormShow run once
  // per opening, and hideEvent clears it again when the form is really hidden.
  if (shown_) return;
  shown_ = true;
  modalOk_ = false;
  // The form's own controls exist now: the enabling of the data controls
  // is applied afresh.
  dataShown_.reset();
  // Installed on the application, because keys go to the child that has the focus and not to the
  // form. It is in place just while the form is shown.
  qApp->installEventFilter(this);
  try {
    core_->FormShow();
  } catch (const std::exception& ex) {
    // An exception must not leave a Qt event handler, so it is shown here and the form is closed
    // once this event is over.
    ui::ShowException(ex);
    CloseSoon();
  }
}

void TDataFormWidget::hideEvent(QHideEvent* e) {
  TKeFormWidget::hideEvent(e);
  // Minimizing also hides the window but does not end the opening, so the form's state and the
  // filter stay.
  if (!shown_ || isMinimized()) return;
  shown_ = false;
  qApp->removeEventFilter(this);
  try {
    core_->FormHide();
  } catch (const std::exception& ex) {
    // The window is already going away, so the error goes to the error output instead of a message
    // box.
    std::fprintf(stderr, "%s: %s\n", FormClassName().c_str(), ex.what());
  }
}

void TDataFormWidget::closeEvent(QCloseEvent* e) {
  // An edit still open is cancelled before the core's close steps run.
  if (core_->EditMode()) core_->Button_CancelClick();
  core_->FormClose();
  TKeFormWidget::closeEvent(e);
}

void TDataFormWidget::resizeEvent(QResizeEvent* e) {
  TKeFormWidget::resizeEvent(e);
  // The page step follows the new height; the test covers a resize that arrives before both
  // controls exist.
  if (DBMyNavigator && MOK_DBGrid) DBMyNavigator->Jump = VisibleRows();
}

bool TDataFormWidget::eventFilter(QObject* o, QEvent* e) {
  if (o == this && e->type() == QEvent::LayoutRequest && layout() != nullptr) {
    // Never narrower than the layout needs: the key row with a long list
    // item and the picker button beside it stays in full (grows only).
    const int need = layout()->totalMinimumSize().width();
    // With a minimum of 640 and a need of 700 the minimum becomes 700; if the need later falls to
    // 600, it stays at 700.
    if (need > minimumWidth()) setMinimumWidth(need);
  }
  auto* w = qobject_cast<QWidget*>(o);
  // The filter sees the events of the whole application; those of other windows go straight on to
  // the base class.
  const bool mine = w && (w == this || isAncestorOf(w));
  if (!mine || !core_) return TKeFormWidget::eventFilter(o, e);
  // 1 or 2 for the search edits, 0 for every other receiver; the cases below use it as a flag and
  // as the edit's number.
  const int edit = o == MOKEdit_FindIndex1 ? 1 : o == MOKEdit_FindIndex2 ? 2 : 0;
  switch (e->type()) {
    case QEvent::KeyPress: {
      // Every key of the form's windows arrives here once, for its receiver.
      auto* k = static_cast<QKeyEvent*>(e);
      // An open list, menu or modal dialog handles its own keys; Escape there must not reach the
      // form.
      if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) break;
      // Keys for a widget without the focus are passed over; the form itself is accepted as
      // receiver too.
      if (w != QApplication::focusWidget() && o != this) break;
      const int key = VirtualKey(k);
      const bool shift = k->modifiers() & Qt::ShiftModifier;
      const bool ctrl = k->modifiers() & Qt::ControlModifier;
      // Return starts the text search while that is the default button and no record is being
      // edited. The text is lowered here as well, to match the form in which the query is kept.
      if (key == vk::Return && !core_->EditMode() && !core_->ViewState().OkIsDefault) {
        // Button_FTSQuery is the default button after typing a query.
        core_->MutableViewState().FtsQuery = Edit_FTSQuery->text().toLower().toStdString();
        core_->Button_FTSQueryClick();
        return true;
      }
      // A handled key ends here and the focused control does not see it. Otherwise the search
      // edit's own handler gets it next, where Alt counts like Ctrl.
      if (core_->FormKeyDown(key, shift, ctrl) == TKeyResult::Handled) return true;
      if (edit) core_->MOKEdit_FindIndexKeyDown(edit, key, ctrl || (k->modifiers() & Qt::AltModifier));
      break;
    }
    case QEvent::KeyRelease:
      if (edit) {
        // At the key press the edit still holds the old text. On release the typed character is in
        // it, so the text is passed on first and the search handler runs after that.
        core_->SearchEditChanged(edit, static_cast<QLineEdit*>(o)->text().toStdString());
        core_->MOKEdit_FindIndexKeyUp(edit);
      }
      break;
    case QEvent::FocusOut:
      if (edit) core_->MOKEdit_FindIndexExit(edit);
      // Moving between the combo and its inner line edit also sends a focus-out. Qt has set the
      // new focus widget by then, so testing it tells whether the focus has really left the combo.
      if ((o == ComboBox_ErloesKto || o == ComboBox_ErloesKto->lineEdit()) && core_->EditMode() &&
          !ComboBox_ErloesKto->isAncestorOf(QApplication::focusWidget()) &&
          QApplication::focusWidget() != ComboBox_ErloesKto) {
        // When the core refuses the account, the focus goes back. The timer delays this because
        // the change of focus is still in progress at this point.
        if (!core_->ComboBox_ErloesKtoExit(ComboBox_ErloesKto->currentText().toStdString()))
          QTimer::singleShot(0, ComboBox_ErloesKto, [this] { ComboBox_ErloesKto->setFocus(); });
      }
      break;
    default:
      break;
  }
  return TKeFormWidget::eventFilter(o, e);
}

// ---- the kept form and the opener

TKeptDataForm::~TKeptDataForm() {
  // Deleted later instead of at once, since one of the form's own handlers may still be running.
  if (w_) w_->deleteLater();
}

void TKeptDataForm::Close() {
  if (!w_) return;
  // Hiding first runs hideEvent and with it the core's FormHide at once; the deletion follows in
  // the event loop. Clearing the pointer keeps the destructor from asking for it again.
  w_->hide();
  w_->deleteLater();
  w_ = nullptr;
}

bool OpenDataFormIn(std::unique_ptr<KeptForm>& slot, uint16_t* idleCount, win16::HWND caller,
                    const TFormRequest* request, const std::function<TDataFormWidget*()>& make) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The destructor restores the cursor on each way out, also when opening fails. It empties the
  // whole stack, including wait cursors set while the form was being opened.
  struct CursorBack {
    ~CursorBack() {
      while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
  } cursorBack;
  // Holds while the form is being opened; OpenDataForm puts the value of the form's kind in its
  // place afterwards.
  if (idleCount) *idleCount = 30;
  std::string reason;
  try {
    auto* kept = dynamic_cast<TKeptDataForm*>(slot.get());
    // A new form is made when the slot is empty, holds another type of kept form, or its widget is
    // already gone. Otherwise the existing one is used again, with the state it had.
    if (!kept || !kept->Widget()) {
      TDataFormWidget* w = make();
      if (!w) throw std::runtime_error("das Formular konnte nicht angelegt werden");
      slot = std::make_unique<TKeptDataForm>(w);
      kept = static_cast<TKeptDataForm*>(slot.get());
    }
    TDataFormWidget* w = kept->Widget();
    if (w->isVisible()) {
      // A form still open from an earlier request loses its unfinished edit. It is hidden so that
      // show() below sends a new show event, which runs FormShow for this request.
      if (w->Core().EditMode()) w->Core().Button_CancelClick();
      w->hide();
    }
    // FormShow runs inside show(), so the request has to be prepared before it; what needs the
    // visible window follows in AfterShowRequest.
    w->Core().PrepareRequest(caller, request);
    w->show();
    w->raise();
    w->activateWindow();
    w->Core().AfterShowRequest(caller, request);
  } catch (const std::exception& e) {
    reason = e.what();
    // An empty reason means success below, so an exception without a text needs a substitute.
    if (reason.empty()) reason = "unbekannter Fehler";
  } catch (...) {
    reason = "unbekannter Fehler";
  }
  if (!reason.empty()) {
    // A form that failed to open is not kept; the next request finds the slot empty and builds a
    // new one.
    slot.reset();
    std::fprintf(stderr, "QUELM: Formular für Anforderung nicht geöffnet: %s\n", reason.c_str());
    return false;
  }
  return true;
}

bool OpenDataForm(const FormCall& call, KeptFormKind kind, const std::function<TDataFormWidget*()>& make) {
  if (!call.Service) return false;
  KeptFormSlot& slot = call.Service->Form(kind);
  // A call without a request passes null on, and the core receives it in that form.
  const TFormRequest* request = call.Request ? &*call.Request : nullptr;
  const bool ok = OpenDataFormIn(slot.Form, &slot.IdleCount, call.Caller, request, make);
  // Set after success and failure alike, in place of the value used while opening.
  slot.IdleCount = KeptFormIdleSeconds(kind);
  if (!ok) std::fprintf(stderr, "QUELM: Anforderung %u beantwortet mit 3025 (0, %u)\n", call.Number, call.Number);
  return ok;
}

}  // namespace kelvo::catalogue

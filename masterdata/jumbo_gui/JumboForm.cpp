/*
 * Shows one Jumbo as an outline, the header line with its positions below, and lets the user edit
 * either, insert picked positions, drag them into another order and delete them. TJumboVariant
 * fits the table, its texts and the save and delete steps into the shared data form; TJumboForm
 * holds a second cursor for the positions. Selecting a position moves that cursor and makes it the
 * core's record target, and the core answers through PositionShown and PositionSaved. model_
 * mirrors the outline, element k - 1 belonging to item k, so both are rebuilt after rows change.
 * building_, dragging_ and showingPrices_ keep callbacks set off by these updates from starting
 * the work again.
 */
#include "masterdata/jumbo_gui/JumboForm.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <vector>

#include "components/controls/Mok_edit.h"
#include "components/controls/Mokdbctl.h"
#include "components/controls/Mokoutln.h"
#include "components/text/LongText.h"
#include "core/fts/Fts16.h"
#include "core/helpers/Helpers.h"
#include "core/money/Money.h"
#include "core/records/Records.h"
#include "core/service/Quelmain.h"
#include "core/service/Requests.h"
#include "core/ui/MessageBox.h"
#include "masterdata/catalogue_gui/PricePage.h"
#include "masterdata/jumbo/Recalc.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Errors.h"
#include "platform/dataset/Table.h"
#include "platform/win16/GlobalMemory.h"

namespace kelvo::jumbo {

// What the shared data form asks or tells the Jumbo form. Owner is still null while the base
// constructor of TJumboForm runs and is set in the body of its own constructor, so a callback that
// uses Owner must not be called before that.
class TJumboVariant : public catalogue::TDataFormVariant {
 public:
  TJumboForm* Owner = nullptr;
  // Filled by NewRecordFromTemplate, used up by AfterSave and emptied when edit mode goes on, so
  // that a list left from a cancelled new record cannot reach a later save. It therefore has to be
  // filled after edit mode was switched on.
  std::vector<std::uint32_t> Template;  // record numbers of the template's positions

  const TTableDesc& TableDesc() const override { return kJUMBO; }
  uint16_t RequestNumber() const override { return 3039; }
  catalogue::TDataFormTexts Texts() const override {
    catalogue::TDataFormTexts t;
    t.DefaultCaption = "tarvo - Jumbostamm";
    t.LockMessage = kLockText;
    t.IncompleteKey = kNoNumber;
    t.DeleteQuestion = kAskDeleteJumbo;
    t.TemplateQuestion = kAskTemplate;
    t.OkHint = "diesen Jumbo übernehmen";
    t.CloseHint = "keine Jumbo-Übernahme";
    t.GridSection = "Jumbo";
    t.SortTabs = {"Jumbo-Nr", "Suchbegriff", "Bezeichnung"};
    t.SearchLabel1 = "Jumbo-&Nr.";
    t.SearchLabel2 = "Such&begriff";
    return t;
  }
  std::string KeyPrefixField() const override { return ""; }
  std::string NumberField() const override { return "JUMBONR"; }
  bool LoadsUnitsFromIni() const override { return false; }
  // The header's prices are the totals of its positions; a position shows
  // its own (per unit of the catalogue item).
  bool HasPricePage() const override { return true; }

  // Sets labels and visibility by field name. A name the table does not have is skipped, and an
  // empty label in the list leaves the field's own label as it is.
  void ConfigureFields(db::TTable& t) override {
    struct Col {
      const char* name;
      const char* label;
      bool visible;
    };
    static const Col cols[] = {
        {"ID", "", false},           {"JUMBONR", "Jumbo-Nr.", true},   {"POSNR", "Pos.", false},
        {"GEW_LIEF", "Gew./Lief.", false}, {"ARTNR", "Mat./Lst.-Nr.", false}, {"SUCH", "Suchbegriff", true},
        {"KURZTEXT", "Bezeichnung", false}, {"MENGE", "Menge", false},   {"ZEIT", "Zeit", false},
        {"LOHNSATZEK", "Lohnsatz EK", false}, {"MATEK", "Material-EK", false}, {"GEREK", "Geräte-EK", false},
        {"GERVK", "Geräte-VK", false}, {"EUMATEK", "Material-EK (EUR)", true},
        {"EUMATVK1", "Material-VK 1 (EUR)", true}, {"EUMATVK2", "Material-VK 2 (EUR)", true},
        {"EUMATVK3", "Material-VK 3 (EUR)", true}, {"EULOHNSEK", "Lohnsatz EK (EUR)", true},
        {"EULOHNS1", "Lohnsatz 1 (EUR)", true}, {"EULOHNS2", "Lohnsatz 2 (EUR)", true},
        {"EULOHNS3", "Lohnsatz 3 (EUR)", true}, {"EUGEREK", "Geräte-EK (EUR)", true},
        {"EUGERVK", "Geräte-VK (EUR)", true}, {"CUKENNZ", "", false}, {"CUGEWICHT", "", false},
        {"INDIV", "", false}, {"ERLOESKTO", "", false}, {"TXDATA", "", false},
    };
    for (const Col& c : cols) {
      db::TField* f = t.FindField(c.name);
      if (f == nullptr) continue;
      if (*c.label) f->SetDisplayLabel(c.label);
      f->SetVisible(c.visible);
    }
    // Number and search term first, then the short text.
    int at = 0;
    // The place counts up only for a field that exists, so those found stand side by side: without
    // SUCH, JUMBONR gets 0 and BROWSTEXT 1.
    for (const char* name : {"JUMBONR", "SUCH", "BROWSTEXT"})
      if (db::TField* f = t.FindField(name)) f->SetIndex(at++);
  }
  bool OpenFurtherTables(catalogue::TDataFormCore&) override { return Owner->OpenPositions(); }
  void CloseFurtherTables(catalogue::TDataFormCore&) override { Owner->ClosePositions(); }
  // Brings the outline in step with the record the core shows. During a drag model_ holds the
  // order the user is making, and a rebuild here would throw it away.
  void RecordShown(catalogue::TDataFormCore&) override {
    if (Owner->dragging_) return;
    // A currency switch or another price group while a position is shown:
    // only the prices again.
    if (Owner->PosMode()) {
      Owner->ShowPrices();
      return;
    }
    if (Owner->largeTable_) {
      // A large table: the positions are queried once the user stops on a
      // Jumbo.
      Owner->model_.clear();
      Owner->ShowOutline();
      // Starting a running timer begins its interval again, so paging through Jumbos faster than
      // 260 ms puts the query off until the last one.
      Owner->timer_->start();
    } else {
      Owner->BuildOutline();
    }
  }
  void EditModeChanged(catalogue::TDataFormCore& form, bool on) override {
    if (!on) return;
    Template.clear();
    // Editing shows the description page, not the outline.
    if (form.ViewState().Page == 0) form.MutableViewState().Page = 1;
  }
  // Neu with template: the template's positions, still those of the
  // position cursor, are copied when the new Jumbo is saved.
  void NewRecordFromTemplate(catalogue::TDataFormCore&) override {
    // Record numbers are kept rather than the cursor's rows, because the filter of the position
    // cursor moves on once an outline is built for another header.
    if (Owner->positions_.Table && Owner->positions_.Table->Active()) Template = PositionOrder(*Owner->positions_.Apollo);
  }
  // The order matters: the template's positions are copied first, then BuildOutline filters the
  // position cursor to the saved Jumbo, so that the spreading also covers the new rows. An error
  // in the copy is shown and the spreading still runs over the rows that were copied.
  void AfterSave(catalogue::TDataFormCore& form, std::uint32_t, bool changed) override {
    if (!changed && !Template.empty() && Owner->positions_.Table && Owner->positions_.Table->Active()) {
      try {
        CopyPositions(*Owner->positions_.Apollo, Template, form.Table_Main.FieldByName("JUMBONR").AsString(),
                      [this](std::uint32_t r) { Owner->AddFullTextEntry(r); });
      } catch (const std::exception& e) {
        ui::ShowException(e);
      }
    }
    // Emptied after a failed copy too, so that the next save does not copy the same positions a
    // second time.
    Template.clear();
    // The saved header's prices, time and copper data are spread over its
    // positions.
    Owner->BuildOutline();
    if (Owner->positions_.Table && Owner->positions_.Table->Active()) {
      try {
        // Works from the header down, the opposite of PositionSaved. With two positions of
        // quantity 1 and MATVK1 40 and 60 the sum is 100; a header value of 120 gives the factor
        // 1.2, and the positions become 48 and 72.
        RecalcJumbo(TRecalcMode::Spread, form.Apollo_Main, *Owner->positions_.Apollo);
      } catch (const std::exception& e) {
        ui::ShowException(e);
      }
    }
  }
  // A Jumbo goes with its positions: they are deleted first; a position
  // locked by another user stops the delete (those deleted before stay
  // deleted, the header stays).
  bool DeleteCurrent(catalogue::TDataFormCore& form) override {
    if (!Owner->positions_.Table || !Owner->positions_.Table->Active()) return false;
    // DeleteAllPositions deletes whatever rows the cursor holds. With a large table the timer may
    // not have run yet and the filter would still be that of a Jumbo shown earlier, so the cursor
    // is filtered to the current header first.
    Owner->BuildOutline();
    try {
      DeleteAllPositions(*Owner->positions_.Apollo);
    } catch (const db::EDBEngineError&) {
      ui::Messages().Show(kLockText, ui::MsgIcon::Warning, ui::MsgButtons::Yes);
      return true;
    } catch (const std::exception& e) {
      ui::ShowException(e);
      return true;
    }
    return false;
  }
  // Makes the blocks for the caller from the header and its positions. The callback for the long
  // text is not told which row is meant; it finds out by counting its calls, so it depends on
  // being called once per block in the order given below.
  catalogue::TChoiceResult HandOver(catalogue::TDataFormCore& form, const catalogue::THandOverRequest& r) override {
    db::TApollo& pos = *Owner->positions_.Apollo;
    catalogue::TLongTextPort* port = form.LongText();
    // The long text is asked on the row whose block is made: the header
    // first (337-byte blocks) or last (older blocks), the positions between.
    int n = static_cast<int>(Owner->model_.size()) - 1;
    bool headerFirst = (r.FormMode & TFormRequest::FormPosBlocks) != 0;
    // The counter is shared because the lambda is stored in a std::function, which may be copied;
    // with a counter of its own each copy would start again at the first row.
    auto calls = std::make_shared<int>(0);
    const catalogue::TLongTextFn text = [=, &form, &pos](bool wantPlain, bool shortText) -> catalogue::TTextHandle {
      int k = ++*calls;
      // With two positions n is 2: if the header comes first, call 1 is the header and calls 2 and
      // 3 the positions; otherwise calls 1 and 2 are the positions and call 3 the header.
      bool header = headerFirst ? k == 1 : k == n + 1;
      if (!port) return {};
      return port->HandOverText(header ? form.Apollo_Main : pos, wantPlain, shortText);
    };
    catalogue::TDataFormView* view = form.View();
    const catalogue::TQuantityFn quantity = [view](const catalogue::TQuantityDialogText& t) {
      // Without a view there is nobody to ask, and the quantity is 1.
      return view ? view->AskQuantity(t) : std::optional<double>(1.0);
    };
    const db::TField* me = form.Table_Main.FindField("ME");
    std::uint32_t back = pos.RecNo();
    catalogue::TChoiceResult res =
        catalogue::ConfirmChoice(form.Table_Main, r, form.Form().MultiMode != 0, me ? me->AsString() : "",
                                 quantity, text, pos.Table().Active() ? &pos.Table() : nullptr);
    // Making the blocks can move the position cursor, so it goes back to the row it stood on; a
    // record number of 0 is not gone to.
    if (back != 0) pos.GoTo(back);
    return res;
  }
};

// Builds the outline page, then the remaining pages, the timer and the popup menu. window_
// receives the pickers' replies, and the sender is asked for inside the handler, while the message
// is being dealt with, because the gate needs it to accept a reply.
TJumboForm::TJumboForm()
    : TDataFormWidget("TJumboForm", std::make_unique<TJumboVariant>()),
      window_("Jumbostamm", "QUELM", [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
        if (m == catalogue::kReplyHandOver) WMUebernahme(w, l, RequestSender());
        return win16::LRESULT(0);
      }) {
  static_cast<TJumboVariant&>(Variant()).Owner = this;

  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  outline_ = new ctl::TMOKOutline(page);
  outline_->SetItemHeight(18);
  outline_->SetScrollBars(ctl::TScrollStyle::ssVertical);
  outline_->AllowCollapse = false;
  outline_->ItemSeparator = "\\";
  outline_->setToolTip(QString::fromUtf8(kOutlineHint));
  outline_->installEventFilter(this);
  outline_->OnChange = [this](ctl::TMOKCustomOutline&, int32_t index) { OutlineChange(index); };
  // Mouse events can arrive at the viewport instead of the outline itself, so the filter sits on
  // both, and eventFilter maps either position to outline coordinates.
  outline_->viewport()->installEventFilter(this);
  gesamtpreis_ = new QLabel(page);
  v->addWidget(outline_, 1);
  v->addWidget(gesamtpreis_, 0);
  AddRecordPage(page, QStringLiteral("&Positionen"));
  TabbedNotebook->setCurrentWidget(page);
  // The outline has to be tab 0: EditModeChanged leaves page 0 when editing starts, and
  // RecordSourceChanged returns to page 0 when the header is shown again.
  TabbedNotebook->tabBar()->moveTab(TabbedNotebook->indexOf(page), 0);
  TabbedNotebook->setCurrentIndex(0);
  BuildPages();

  // Used for large tables, where RecordShown starts it instead of building the outline at once;
  // BuildOutline stops it, so a rebuild from elsewhere also settles a pending one.
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(260);
  connect(timer_, &QTimer::timeout, this, [this] { BuildOutline(); });

  // The captions set here are those for the header line; PrepareOutlineMenu sets captions and
  // visibility anew before the menu pops up.
  menu_ = new QMenu(this);
  materialAction_ = menu_->addAction(QStringLiteral("Material anhängen"), this, [this] { MaterialEinfuegenClick(); });
  leistungAction_ = menu_->addAction(QStringLiteral("Leistung anhängen"), this, [this] { LeistungEinfuegenClick(); });
  menu_->addSeparator();
  textAction_ = menu_->addAction(QString::fromUtf8("Text in Jumbokopf übernehmen"), this, [this] { TextToKopfClick(); });
  separator2_ = menu_->addSeparator();
  loeschenAction_ = menu_->addAction(QString::fromUtf8("Position löschen"), this, [this] { PosLoeschenClick(); });
}

// The position cursor's data source calls back into this form, so the table is closed here, while
// the members and the base class still exist.
TJumboForm::~TJumboForm() { ClosePositions(); }

// Creates the edits for quantity, prices and copper data, bound to the main data source at first.
// StateChanged and RecordSourceChanged may be called before these controls exist, which is why
// they test Prices and Panel_Menge for null.
void TJumboForm::BuildPages() {
  using C = catalogue::TPriceControl;
  const int desc = TabbedNotebook->indexOf(Page_Beschreibung);
  if (desc >= 0) TabbedNotebook->setTabText(desc, QStringLiteral("&Bezeich."));

  NumEdit_Preis->SetDecimals(ctl::TNumEditDecimals::edTwo);

  // Page "Bezeich.": the quantity of a position.
  Panel_Menge = new QWidget(Page_Beschreibung);
  auto* mh = new QHBoxLayout(Panel_Menge);
  mh->setContentsMargins(0, 0, 0, 0);
  auto* mengeLabel = new QLabel(QStringLiteral("M&enge"), Panel_Menge);
  NumDBEdit_Menge1 = new ctl::TNumDBEdit(Panel_Menge);
  NumDBEdit_Menge1->setObjectName("NumDBEdit_Menge1");
  NumDBEdit_Menge1->SetDataSource(&Core().DataSource_Main);
  NumDBEdit_Menge1->SetDataField("MENGE");
  NumDBEdit_Menge1->SetDecimals(ctl::TNumEditDecimals::edThree);
  NumDBEdit_Menge1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  NumDBEdit_Menge1->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000,000")) + 16);
  mengeLabel->setBuddy(NumDBEdit_Menge1);
  DBText_ME = new QLabel(Panel_Menge);
  mh->addWidget(mengeLabel);
  mh->addWidget(NumDBEdit_Menge1);
  mh->addWidget(DBText_ME);
  mh->addStretch(1);
  NumDBEdit_Menge1->OnChangeValue = [this] { NumDBEdit_Menge1ChangeValue(); };
  if (auto* g = qobject_cast<QGridLayout*>(Page_Beschreibung->layout()))
    g->addWidget(Panel_Menge, 2, 0, 1, 5, Qt::AlignLeft | Qt::AlignTop);
  Panel_Menge->hide();

  // Pages "Preise" and "Löhne".
  Prices = new catalogue::TPricePages(this, &Core().DataSource_Main, true);
  Prices->OnEdited = [this](C c, double v) {
    // ShowPrices writes into these same edits. Without the test its values would count as typed
    // ones and start a new calculation.
    if (!showingPrices_) Core().PriceChange(c, v);
  };
  Prices->OnPriceGroup = [this](int g) { Core().RadioGroup_PreiseClick(g); };
  Prices->OnKeepMarkup = [this](bool on) { Core().CheckBox_ConstPMatAufClick(on); };
  Panel_MengeVK = new QWidget(Prices->Page_Preise);
  auto* vh = new QHBoxLayout(Panel_MengeVK);
  vh->setContentsMargins(0, 0, 0, 0);
  vh->addWidget(new QLabel(QString::fromUtf8("Preis für"), Panel_MengeVK));
  NumDBEdit_Menge = new ctl::TNumDBEdit(Panel_MengeVK);
  NumDBEdit_Menge->setObjectName("NumDBEdit_Menge");
  NumDBEdit_Menge->SetDataSource(&Core().DataSource_Main);
  NumDBEdit_Menge->SetDataField("MENGE");
  NumDBEdit_Menge->SetDecimals(ctl::TNumEditDecimals::edTwo);
  NumDBEdit_Menge->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  NumDBEdit_Menge->setMaximumWidth(NumDBEdit_Menge1->maximumWidth());
  // A change of the quantity calculates nothing but the price of it.
  NumDBEdit_Menge->OnChangeValue = [this] {
    if (!showingPrices_) ShowPrices();
  };
  DBText1 = new QLabel(Panel_MengeVK);
  NumEdit_PreisMenge = new ctl::TNumEdit(Panel_MengeVK);
  NumEdit_PreisMenge->setObjectName("NumEdit_PreisMenge");
  NumEdit_PreisMenge->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  NumEdit_PreisMenge->SetDecimals(ctl::TNumEditDecimals::edTwo);
  NumEdit_PreisMenge->setEnabled(false);
  SetDisplayOnly(NumEdit_PreisMenge);
  vh->addWidget(NumDBEdit_Menge);
  vh->addWidget(DBText1);
  vh->addWidget(new QLabel(QStringLiteral("="), Panel_MengeVK));
  vh->addWidget(NumEdit_PreisMenge);
  vh->addStretch(1);
  if (auto* v = qobject_cast<QVBoxLayout*>(Prices->Page_Preise->layout())) v->insertWidget(1, Panel_MengeVK);
  Panel_MengeVK->hide();
  // Shown or hidden with the position mode, the panels keep their room: the
  // pages (and the outline) do not move when a position is selected.
  std::vector<QWidget*> kept = {Panel_Menge, Panel_MengeVK, ComboBox_ErloesKto, SpeedButton_Erloeskonto};
  for (QLabel* l : Page_Weitere->findChildren<QLabel*>())
    if (l->buddy() == ComboBox_ErloesKto) kept.push_back(l);
  for (QWidget* w : kept) {
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
  }
  AddRecordPage(Prices->Page_Preise, QStringLiteral("&Preise"));
  AddRecordPage(Prices->Page_Loehne, QString::fromUtf8("&Löhne"));
  // The price-group choice on the price and wage pages only.
  auto groupVisible = [this](int page) {
    QWidget* w = TabbedNotebook->widget(page);
    Prices->RadioGroup_Preise->setVisible(w == Prices->Page_Preise || w == Prices->Page_Loehne);
  };
  connect(TabbedNotebook, &QTabWidget::currentChanged, this, groupVisible);
  // currentChanged is sent only when the page changes, so the state for the page already open is
  // set by hand.
  groupVisible(TabbedNotebook->currentIndex());

  // Copper data on the page "Weitere Daten".
  if (auto* g = qobject_cast<QGridLayout*>(Page_Weitere->layout())) {
    NumDBEdit_CuWert = new ctl::TNumDBEdit(Page_Weitere);
    NumDBEdit_CuWert->setObjectName("NumDBEdit_CuWert");
    NumDBEdit_CuWert->SetDataSource(&Core().DataSource_Main);
    NumDBEdit_CuWert->SetDataField("CUKENNZ");
    NumDBEdit_CuWert->SetDecimals(ctl::TNumEditDecimals::edInteger);
    NumDBEdit_CuGewicht = new ctl::TNumDBEdit(Page_Weitere);
    NumDBEdit_CuGewicht->setObjectName("NumDBEdit_CuGewicht");
    NumDBEdit_CuGewicht->SetDataSource(&Core().DataSource_Main);
    NumDBEdit_CuGewicht->SetDataField("CUGEWICHT");
    NumDBEdit_CuGewicht->SetDecimals(ctl::TNumEditDecimals::edThree);
    for (ctl::TNumDBEdit* e : {NumDBEdit_CuWert, NumDBEdit_CuGewicht}) {
      e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      e->setMaximumWidth(NumDBEdit_Menge1->maximumWidth());
    }
    auto* cu = new QLabel(QStringLiteral("C&u-Kennzahl"), Page_Weitere);
    cu->setBuddy(NumDBEdit_CuWert);
    auto* cug = new QLabel(QStringLiteral("Cu-&Gewicht"), Page_Weitere);
    cug->setBuddy(NumDBEdit_CuGewicht);
    g->addWidget(cu, 1, 0);
    g->addWidget(NumDBEdit_CuWert, 1, 1, Qt::AlignLeft);
    g->addWidget(cug, 2, 0);
    g->addWidget(NumDBEdit_CuGewicht, 2, 1, Qt::AlignLeft);
    g->addWidget(new QLabel(QStringLiteral("kg"), Page_Weitere), 2, 2);
    // Row 1 now holds the first copper edit and must not stretch; the spare height goes to row 3,
    // below both edits.
    g->setRowStretch(1, 0);
    g->setRowStretch(3, 1);
  }
}

// Opens the second cursor over the table of the header cursor. It gets its filter later, from
// BuildOutline; until then its rows are not those of one Jumbo.
bool TJumboForm::OpenPositions() {
  if (!OpenSecondCursor(Core().Apollo_Main, positions_)) return false;
  // The outline and RecalcJumbo take the rows in the order the cursor gives them, so it has to run
  // in POSNR order.
  positions_.Apollo->SetOrder(kPositionOrder);
  // Decided once at opening: a table that grows past the limit afterwards keeps building its
  // outline at once until it is opened again.
  largeTable_ = positions_.Table->RecordCount() > kLargeTable;
  positions_.DataSource->OnDataChange = [this](db::TDataSource&, db::TField* field) {
    // As in the VCL, a null field means that the whole record changed, for example by a move to
    // another row. Such changes are passed on to the core unless the form itself is walking or
    // reordering the rows.
    if (field == nullptr && !dragging_ && !building_) Core().RecordTargetDataChange();
  };
  return true;
}

// There is no separate flag: the mode is read from the core's record target, so form and core
// cannot disagree about it. The const_cast is needed because Core() is not const.
bool TJumboForm::PosMode() const {
  const catalogue::TRecordTarget* t = const_cast<TJumboForm*>(this)->Core().RecordTarget();
  return t != nullptr && positions_.Table && t->Table == positions_.Table.get();
}

// The pointers in the target belong to positions_, which must outlive its use by the core. The
// core's delete command goes through PosLoeschenClick, the same path as the popup menu, with the
// same question.
catalogue::TRecordTarget TJumboForm::PositionTarget() {
  catalogue::TRecordTarget t;
  t.Table = positions_.Table.get();
  t.Source = positions_.DataSource.get();
  t.Apollo = positions_.Apollo.get();
  t.NumberField = "ARTNR";
  t.SearchTermField = "SUCH";
  t.Shown = [this] { PositionShown(); };
  t.Saved = [this](std::uint32_t) { PositionSaved(); };
  t.Delete = [this] { PosLoeschenClick(); };
  return t;
}

// Does nothing if the mode is already the wanted one, or if positions are asked for while their
// table is closed; a caller cannot count on position mode being on afterwards.
void TJumboForm::SetPosMode(bool on) {
  if (on == PosMode()) return;
  if (on) {
    if (!positions_.Table || !positions_.Table->Active()) return;
    Core().SetRecordTarget(PositionTarget());
  } else {
    // The header view again (it builds the outline anew).
    Core().SetRecordTarget(std::nullopt);
  }
}

// Turns a selection into the record shown: items from 2 up show a position, item 1 or an index
// outside the outline shows the header. In edit mode the record stays as it is and just the price
// line is renewed.
void TJumboForm::OutlineChange(int index) {
  if (dragging_ || building_) return;
  if (Core().EditMode()) {
    UpdatePriceLine();
    return;
  }
  if (index < 2 || index > static_cast<int>(model_.size())) {
    if (PosMode()) SetPosMode(false);
    UpdatePriceLine();
    return;
  }
  const std::uint32_t rec = model_[static_cast<std::size_t>(index - 1)].RecNo;
  try {
    // The cursor must stand on the row before position mode goes on, because switching shows the
    // row it stands on at that moment.
    if (positions_.Apollo->RecNo() != rec) positions_.Apollo->GoTo(rec);
  } catch (const std::exception& e) {
    ui::ShowException(e);
    return;
  }
  if (!PosMode())
    SetPosMode(true);  // shows the row
  else
    Core().RecordTargetDataChange();
}

// Called by the core when a position is displayed. If the cursor's row is not the selected item,
// the outline is searched for it by record number; a row that model_ does not hold leaves the
// selection alone.
void TJumboForm::PositionShown() {
  if (dragging_ || !PosMode()) return;
  // The outline follows the position shown (the navigator moves it too).
  const std::uint32_t rec = positions_.Apollo->RecNo();
  const int s = SelectedItem();
  if (s < 2 || s > static_cast<int>(model_.size()) || model_[static_cast<std::size_t>(s - 1)].RecNo != rec) {
    for (std::size_t k = 1; k < model_.size(); ++k) {
      if (model_[k].RecNo != rec) continue;
      // SetSelectedItem calls OutlineChange, which would show the same row again and come back
      // here; building_ makes it return at once.
      building_ = true;
      outline_->SetSelectedItem(static_cast<int>(k) + 1);
      building_ = false;
      break;
    }
  }
  const db::TField* id = positions_.Table->FindField("ID");
  const std::string ids = id ? id->AsString() : std::string();
  Label_FindIndex1->setText(QString::fromStdString(NumberLabel(true, ids.empty() ? 'M' : ids[0])));
  UpdateOutlineItem();
  ShowPrices();
}

void TJumboForm::PositionSaved() {
  // The header's totals and the odd numbers again; the header's row is
  // written while edit mode still holds, so the pages stay on the position.
  RecalcJumbo(TRecalcMode::Totals, Core().Apollo_Main, *positions_.Apollo);
  UpdateOutlineItem();
}

// Renews the text of the selected item in place, without a rebuild. Model and outline are both
// checked for the item, since the two may differ in length while one is being refilled.
void TJumboForm::UpdateOutlineItem() {
  const int s = SelectedItem();
  if (s < 1 || s > static_cast<int>(model_.size()) || s > outline_->ItemCount()) return;
  std::string text;
  if (s == 1) {
    if (Core().Empty()) return;
    text = HeaderLine(Core().Table_Main);
  } else {
    // Outside position mode the position cursor need not stand on the selected item, and its text
    // would land on the wrong line.
    if (!PosMode()) return;
    text = PositionLine(*positions_.Table);
  }
  TOutlineItem& item = model_[static_cast<std::size_t>(s - 1)];
  if (item.Text == text) return;
  item.Text = text;
  outline_->Items(s).SetText(text);
}

// Carries the quantity typed on the description page over to the price page. The flag keeps the
// second edit's handler quiet while it is set, and it must be down again before ShowPrices, which
// returns at once while it is up.
void TJumboForm::NumDBEdit_Menge1ChangeValue() {
  if (showingPrices_) return;
  showingPrices_ = true;
  if (NumDBEdit_Menge->CurrentValue() != NumDBEdit_Menge1->CurrentValue())
    NumDBEdit_Menge->SetValue(NumDBEdit_Menge1->CurrentValue());
  showingPrices_ = false;
  ShowPrices();
}

double TJumboForm::ShownPrice() const {
  auto& self = const_cast<TJumboForm&>(*this);
  const catalogue::TPriceModel* m = self.Core().Prices();
  const double ges = m ? m->Display().GesVK : 0;
  if (!PosMode()) return ges;
  double menge = 0;
  if (self.Core().EditMode())
    menge = NumDBEdit_Menge1->CurrentValue();
  else if (!self.Core().CurEmpty())
    menge = positions_.Table->FieldByName("MENGE").AsFloat();
  return RoundMoney(menge * ges);
}

// Fills the price controls from the core's price model and then the line below the outline.
// showingPrices_ is set meanwhile, because writing the edits sets off handlers that would call
// this method or start a calculation.
void TJumboForm::ShowPrices() {
  const catalogue::TPriceModel* m = Core().Prices();
  if (Prices == nullptr || showingPrices_) return;
  showingPrices_ = true;
  const bool edit = Core().EditMode();
  const bool pos = PosMode();
  if (m != nullptr) {
    Prices->Show(*m, edit);
    Prices->SelectGroup(m->PriceGroup());
  }
  // The quantity is edited in price group 1 only.
  const bool group1 = m == nullptr || m->PriceGroup() == 1;
  // Without a price model group 1 is assumed. The quantity edit on the description page, in the
  // next line, does not depend on the price group.
  NumDBEdit_Menge->setEnabled(edit && pos && group1);
  NumDBEdit_Menge1->setEnabled(edit && pos);
  const double preis = ShownPrice();
  NumEdit_Preis->SetValue(preis);
  NumEdit_PreisMenge->SetValue(pos ? preis : 0);
  if (m != nullptr) Label_Preis->setText(QString::fromStdString(m->PriceLabel()));
  const db::TField* me = pos && !Core().CurEmpty() ? Core().CurTable().FindField("ME") : nullptr;
  DBText_ME->setText(me ? QString::fromStdString(me->AsString()) : QString());
  DBText1->setText(DBText_ME->text());
  showingPrices_ = false;
  UpdatePriceLine();
}

void TJumboForm::StateChanged() {
  catalogue::TDataFormWidget::StateChanged();
  if (outline_ == nullptr || Prices == nullptr) return;  // still being built
  const bool pos = PosMode();
  // While a record is being edited another one must not be selected or dragged; eventFilter checks
  // edit mode for the mouse as well.
  outline_->setEnabled(!Core().EditMode());
  Button_Aendern->setToolTip(pos ? QString::fromUtf8("diese Position ändern") : QString::fromUtf8("diesen Jumbo ändern"));
  Button_Loeschen->setToolTip(pos ? QString::fromUtf8("diese Position löschen") : QString::fromUtf8("diesen Jumbo löschen"));
  Button_Neu->setToolTip(QStringLiteral("neuen Jumbo anlegen"));
  ShowPrices();
}

// Switches the controls between header and position: the quantity panels belong to positions, the
// revenue account to the header. The source alone decides, as anything but the main data source
// means a position.
void TJumboForm::RecordSourceChanged(db::TDataSource* source) {
  catalogue::TDataFormWidget::RecordSourceChanged(source);
  if (Panel_Menge == nullptr) return;
  const bool pos = source != &Core().DataSource_Main;
  // The search edits are off while a position is shown: the keys go to the
  // outline, not to whatever control follows the edits.
  // (The form's focus child, also while the window is not the active one.)
  QWidget* focus = focusWidget();
  if (pos && (focus == MOKEdit_FindIndex1 || focus == MOKEdit_FindIndex2)) outline_->setFocus();
  Panel_Menge->setVisible(pos);
  Panel_MengeVK->setVisible(pos);
  // The revenue account belongs to the header.
  ComboBox_ErloesKto->setVisible(!pos);
  SpeedButton_Erloeskonto->setVisible(!pos && Core().ViewState().PickerButtonsVisible);
  for (QLabel* l : Page_Weitere->findChildren<QLabel*>())
    if (l->buddy() == ComboBox_ErloesKto) l->setVisible(!pos);
  if (!pos) {
    Label_FindIndex1->setText(QString::fromStdString(Variant().Texts().SearchLabel1));
    // Back from a position: the outline again.
    if (!Core().EditMode()) Core().MutableViewState().Page = 0;
  }
}

void TJumboForm::DataControlsShown(bool) { ShowPrices(); }

// May be called more than once, by the core and again by the destructor; a table already closed is
// left alone.
void TJumboForm::ClosePositions() {
  if (positions_.Table && positions_.Table->Active()) positions_.Table->Close();
}

int TJumboForm::SelectedItem() const { return outline_->SelectedItem(); }

// Reads header and positions anew and refills the outline, in position mode keeping the position
// shown. The record number is taken before the walk, since the walk ends on the first row, and is
// looked up in the new model afterwards.
void TJumboForm::BuildOutline() {
  timer_->stop();
  // In position mode the position shown stays shown (the walk over the
  // positions moves their cursor).
  const bool pos = PosMode();
  const std::uint32_t rec = pos ? positions_.Apollo->RecNo() : 0;
  building_ = true;
  try {
    if (!positions_.Table || !positions_.Table->Active() || !Core().Table_Main.Active()) {
      model_.clear();
    } else {
      // The namespace is needed here: the member function of the same name hides the free one.
      model_ = jumbo::BuildOutline(Core().Table_Main, *positions_.Apollo);
    }
  } catch (...) {
    // If the flag stayed up after an error, OutlineChange would ignore every later selection until
    // something else cleared it.
    building_ = false;
    throw;
  }
  building_ = false;
  ShowOutline();
  if (!pos) return;
  int item = 0;
  for (std::size_t k = 1; k < model_.size(); ++k)
    if (model_[k].RecNo == rec) item = static_cast<int>(k) + 1;
  // The row shown is no longer among the positions, so the header is shown instead. That builds
  // the outline once more, now outside position mode, and so this branch is not reached again.
  if (item == 0) {
    SetPosMode(false);
    return;
  }
  // Cursor and selection are put back silently, then the core is told once. With records 7 and 9
  // below the header and 9 shown, k is 2 and item 3 is selected.
  building_ = true;
  positions_.Apollo->GoTo(rec);
  outline_->SetSelectedItem(item);
  building_ = false;
  Core().RecordTargetDataChange();
}

// Refills the control from model_ without touching the tables. Item 1 is the parent of the other
// lines, so element i becomes item i + 1. In position mode the caller has to set the selection.
// building_ is down on return, whatever it was before.
void TJumboForm::ShowOutline() {
  building_ = true;
  outline_->BeginUpdate();
  outline_->Clear();
  for (std::size_t i = 0; i < model_.size(); ++i) {
    if (i == 0)
      outline_->AddObject(0, model_[i].Text);
    else
      outline_->AddChildObject(1, model_[i].Text);
  }
  if (!model_.empty()) outline_->FullExpand();
  outline_->EndUpdate();
  // The header view: its line is the selected one.
  if (!model_.empty() && !PosMode()) outline_->SetSelectedItem(1);
  building_ = false;
  UpdatePriceLine();
  outline_->setEnabled(!Core().EditMode());
}

void TJumboForm::UpdatePriceLine() {
  // The header's total price, or for the position shown its key, quantity
  // and the price of that quantity; in the chosen price group.
  std::string line;
  const double preis = ShownPrice();
  if (PosMode() && !Core().CurEmpty()) {
    const double menge =
        Core().EditMode() ? NumDBEdit_Menge1->CurrentValue() : positions_.Table->FieldByName("MENGE").AsFloat();
    line = PositionPriceLine(*positions_.Table, menge, preis);
  } else {
    line = GesamtpreisLine(Core().Table_Main.Active() && !Core().Empty() ? preis : 0, Core().ViewState().PriceGroup);
  }
  gesamtpreis_->setText(QString::fromStdString(line));
}

std::string TJumboForm::GesamtpreisText() const { return gesamtpreis_->text().toStdString(); }

void TJumboForm::PrepareOutlineMenu() {
  int s = SelectedItem();
  // No selection counts as the header line, so the captions offer appending; the commands that
  // need a position appear from item 2 up.
  materialAction_->setText(QString::fromStdString(InsertMaterialCaption(s <= 1 ? 1 : s)));
  leistungAction_->setText(QString::fromStdString(InsertLeistungCaption(s <= 1 ? 1 : s)));
  loeschenAction_->setVisible(s >= 2);
  textAction_->setVisible(s >= 2);
  separator2_->setVisible(s >= 2);
}

void TJumboForm::TextToKopfClick() {
  int s = SelectedItem();
  if (s < 2 || s > static_cast<int>(model_.size()) || Core().EditMode()) return;
  try {
    // The cursor is placed by the selected item's record number, because TextToHeader copies from
    // the row it stands on.
    positions_.Apollo->GoTo(model_[s - 1].RecNo);
    TextToHeader(Core().Apollo_Main, *positions_.Apollo, [this](std::uint32_t rec, const std::string& text) {
      TFts fts;
      // The entry is replaced at the header's record number. A failure is reported, but the
      // header's new text is already posted and stays.
      if (fts.Open(Core().FtsIndexFile(), TFtsMode::Update) <= 0 || !fts.Replace(text, static_cast<std::int32_t>(rec)))
        ui::ErrorBox(std::string(catalogue::kFullTextNotSaved) + Core().FtsIndexFile());
      fts.Close();
    });
    Core().Table_Main.Refresh();
  } catch (const db::EDBEngineError&) {
    ui::Messages().Show(kLockText, ui::MsgIcon::Warning, ui::MsgButtons::Yes);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  Core().DataSource_MainDataChange();
}

// Opens the picker for materials or services and disables the form until the picker reports its
// end. The request carries the window handle for the replies and this program's pid as sender.
void TJumboForm::OpenPick(uint16_t requestNr) {
  if (Core().Empty() || Core().EditMode()) return;
  std::string nr = Core().Table_Main.FieldByName("JUMBONR").AsString();
  FormCall call;
  call.Number = requestNr;
  call.Caller = window_.Handle();
  call.Sender = static_cast<int>(::getpid());
  call.Service = Service;
  call.Request = PickRequest(requestNr, nr, MainIni ? MainIni->FileName() : std::string(),
                             Core().ViewState().ShowEuro);
  // The gate opens before the picker does, so that a reply sent during the opening is accepted.
  // The reply this method gives itself when the opening fails also needs the open gate, or the
  // form would stay disabled.
  gate_.Open(requestNr);
  setEnabled(false);
  const FormOpener* opener = Services().Opener(requestNr);
  bool opened = false;
  try {
    opened = opener != nullptr && *opener && (*opener)(call);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  // A picker that cannot be opened answers at once: the form is enabled
  // again.
  if (!opened) WMUebernahme(0, requestNr, static_cast<int>(::getpid()));
}

// Handles one reply of the picker. A position block that passes the gate belongs to this method,
// which frees block and text before inserting, so that an error in the insert leaves neither
// behind.
void TJumboForm::WMUebernahme(win16::WPARAM w, win16::LPARAM l, int sender) {
  switch (gate_.Take(w, l, sender)) {
    case TReply::Ignored: return;
    case TReply::PickEnded:
      setEnabled(true);
      activateWindow();
      return;
    case TReply::Position: break;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(win16::GlobalLock(w));
  TPosUebernahme p;
  bool ok = bytes != nullptr && p.Read(bytes, win16::GlobalSize(w));
  win16::GlobalUnlock(w);
  std::string longText = ok ? TextBlockBytes(p.hText, p.IsFormatted) : std::string();
  // The text handle is known only if the block could be read; otherwise just the block is freed.
  if (ok) FreeGlobal(p.hText);
  FreeGlobal(w);
  if (!ok) return;
  // Remembered before the rebuild, which may change the selection.
  int s = SelectedItem();
  try {
    InsertPosition(Core().Apollo_Main, *positions_.Apollo, p, longText, s, outline_->ItemCount(),
                   [this](std::uint32_t recno) { AddFullTextEntry(recno); });
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  BuildOutline();
  // The new position stands before the selected one and pushes it down by one. With item 3
  // selected the new one becomes item 3 and the selection moves to 4, so the next pick lands
  // behind the first and the picks keep their order. With the header line selected each goes to
  // the end.
  if (s > 1 && s + 1 <= outline_->ItemCount()) outline_->SetSelectedItem(s + 1);
}

void TJumboForm::AddFullTextEntry(std::uint32_t recno) {
  // Every record keeps its entry, so that entry numbers stay record numbers:
  // the entry of the new row is written at its own number.
  TFts fts;
  // The text is empty; the entry just fills the number. A failure is reported and the position
  // stays stored.
  if (fts.Open(Core().FtsIndexFile(), TFtsMode::Update) <= 0 || !fts.Replace("", static_cast<std::int32_t>(recno)))
    ui::ErrorBox(std::string(catalogue::kFullTextNotSaved) + Core().FtsIndexFile());
  fts.Close();
}

// Goes by the selected item, not by the row the cursor happens to be on. DeletePosition closes the
// gap in the numbers: 1, 3, 5 without the second leaves 1, 5 and becomes 1, 3. The outline is
// rebuilt after a refusal as well, to show what is stored.
void TJumboForm::PosLoeschenClick() {
  int s = SelectedItem();
  if (s < 2 || s > static_cast<int>(model_.size())) return;
  if (!ui::AskYesNo(kAskDeletePosition)) return;
  try {
    positions_.Apollo->GoTo(model_[s - 1].RecNo);
    DeletePosition(Core().Apollo_Main, *positions_.Apollo);
  } catch (const db::EDBEngineError&) {
    ui::Messages().Show(kLockText, ui::MsgIcon::Warning, ui::MsgButtons::Yes);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  BuildOutline();
}

// Moves the item in model_ and on the screen; nothing is stored before DragDrop. The flag goes up
// first, so that the new selection is not taken as a wish to show another record. MoveItem returns
// the real place: an item dragged onto the header line ends at 2.
void TJumboForm::DragOver(int from, int to) {
  dragging_ = true;
  dragItem_ = MoveItem(model_, from, to);
  ShowOutline();
  outline_->SetSelectedItem(dragItem_);
}

void TJumboForm::DragDrop() {
  if (!dragging_) return;
  // Taken down before the rows are written and the outline is rebuilt, since the display callbacks
  // ignore changes while it is up.
  dragging_ = false;
  try {
    DropPositions(Core().Apollo_Main, *positions_.Apollo, model_);
  } catch (const db::EDBEngineError&) {
    ui::Messages().Show(kLockText, ui::MsgIcon::Warning, ui::MsgButtons::Yes);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  int item = dragItem_;
  // Reads the stored order back: after a refused write the outline shows what the table really
  // holds, not what was dragged.
  BuildOutline();
  if (item >= 1 && item <= outline_->ItemCount()) outline_->SetSelectedItem(item);
}

// Returns true for its four keys even at the end of the outline where nothing moves, so that they
// do not go on to the form's own key handling.
bool TJumboForm::OutlineKey(int key) {
  // Also with the focus on the outline: the form's browse keys come first.
  if (!outline_->isVisible() || outline_->ItemCount() == 0) return false;
  int s = SelectedItem(), n = outline_->ItemCount();
  switch (key) {
    case Qt::Key_Up:
      if (s > 1) outline_->SetSelectedItem(s - 1);
      return true;
    case Qt::Key_Down:
      if (s < n) outline_->SetSelectedItem(s + 1);
      return true;
    case Qt::Key_Home: outline_->SetSelectedItem(1); return true;
    case Qt::Key_End: outline_->SetSelectedItem(n); return true;
    default: return false;
  }
}

bool TJumboForm::eventFilter(QObject* o, QEvent* e) {
  // Ctrl with Up, Down, Home, End moves in the outline from anywhere.
  // Only keys of this form's own controls (the filter sees the whole
  // program's events, the pickers' too).
  auto* w = qobject_cast<QWidget*>(o);
  if (e->type() == QEvent::KeyPress && w != nullptr && (w == this || isAncestorOf(w))) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->modifiers() & Qt::ControlModifier) && OutlineKey(k->key())) return true;
  }
  if ((o == outline_ || o == outline_->viewport()) && !Core().EditMode()) {
    auto at = [&](QMouseEvent* m) {
      // The position is relative to the widget that got the event, outline or viewport, while
      // GetItem expects outline coordinates.
      QPoint p = static_cast<QWidget*>(o)->mapTo(outline_, m->position().toPoint());
      return outline_->GetItem(p.x(), p.y());
    };
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        int i = at(m);
        // Done for every button, so that the popup menu of the right one works on the item under
        // the mouse.
        if (i > 0) outline_->SetSelectedItem(i);
        // Items from 2 up can be dragged, and with the left button only; 0 means that no drag can
        // start, as on the header line.
        dragStart_ = m->button() == Qt::LeftButton && i > 1 ? i : 0;
        dragItem_ = dragStart_;
        pressPos_ = m->position().toPoint();
        break;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (dragStart_ == 0 || !(m->buttons() & Qt::LeftButton)) break;
        // A click with a slight tremor of the hand stays a click until the mouse has moved Qt's
        // drag distance.
        if (!dragging_ && (m->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
          break;
        int t = at(m);
        if (t <= 0) break;
        // dragItem_ is where the dragged item is now, not where it started, so the outline changes
        // when the mouse reaches another line and each step goes on from the last.
        if (t != dragItem_) DragOver(dragItem_, t);
        dragging_ = true;
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        dragStart_ = 0;
        if (m->button() == Qt::LeftButton && dragging_) {
          DragDrop();
          return true;
        }
        if (m->button() == Qt::RightButton) {
          PrepareOutlineMenu();
          menu_->popup(m->globalPosition().toPoint());
          return true;
        }
        break;
      }
      default: break;
    }
  }
  return TDataFormWidget::eventFilter(o, e);
}

// Leaves opening to the shared code and supplies the function that creates the form. Service is
// set there, before the form is handed over, because OpenPick passes it on to the pickers.
bool OpenJumboForm(const FormCall& call) {
  THiddenMainForm* service = call.Service;
  bool ok = catalogue::OpenDataForm(call, KeptFormKind::Jumbo, [service] {
    auto* f = new TJumboForm;
    f->Service = service;
    return f;
  });
  return ok;
}

}  // namespace kelvo::jumbo

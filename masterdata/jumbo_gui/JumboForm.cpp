#include "masterdata/jumbo_gui/JumboForm.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "components/controls/Mokoutln.h"
#include "components/text/LongText.h"
#include "core/fts/Fts16.h"
#include "core/helpers/Helpers.h"
#include "core/records/Records.h"
#include "core/service/Quelmain.h"
#include "core/service/Requests.h"
#include "core/ui/MessageBox.h"
#include "masterdata/jumbo/Recalc.h"
#include "platform/dataset/Apollo.h"
#include "platform/dataset/Errors.h"
#include "platform/dataset/Table.h"
#include "platform/win16/GlobalMemory.h"

namespace kelvo::jumbo {

class TJumboVariant : public catalogue::TDataFormVariant {
 public:
  TJumboForm* Owner = nullptr;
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
    for (const char* name : {"JUMBONR", "SUCH", "BROWSTEXT"})
      if (db::TField* f = t.FindField(name)) f->SetIndex(at++);
  }
  bool OpenFurtherTables(catalogue::TDataFormCore&) override { return Owner->OpenPositions(); }
  void CloseFurtherTables(catalogue::TDataFormCore&) override { Owner->ClosePositions(); }
  void RecordShown(catalogue::TDataFormCore&) override {
    if (Owner->dragging_) return;
    if (Owner->largeTable_) {
      // A large table: the positions are queried once the user stops on a
      // Jumbo.
      Owner->model_.clear();
      Owner->ShowOutline();
      Owner->timer_->start();
    } else {
      Owner->BuildOutline();
    }
  }
  void EditModeChanged(catalogue::TDataFormCore&, bool on) override {
    if (on) Template.clear();
  }
  // Neu with template: the template's positions, still those of the
  // position cursor, are copied when the new Jumbo is saved.
  void NewRecordFromTemplate(catalogue::TDataFormCore&) override {
    if (Owner->positions_.Table && Owner->positions_.Table->Active()) Template = PositionOrder(*Owner->positions_.Apollo);
  }
  void AfterSave(catalogue::TDataFormCore& form, std::uint32_t, bool changed) override {
    if (!changed && !Template.empty() && Owner->positions_.Table && Owner->positions_.Table->Active()) {
      try {
        CopyPositions(*Owner->positions_.Apollo, Template, form.Table_Main.FieldByName("JUMBONR").AsString(),
                      [this](std::uint32_t r) { Owner->AddFullTextEntry(r); });
      } catch (const std::exception& e) {
        ui::ShowException(e);
      }
    }
    Template.clear();
    // The saved header's prices, time and copper data are spread over its
    // positions.
    Owner->BuildOutline();
    if (Owner->positions_.Table && Owner->positions_.Table->Active()) {
      try {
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
  catalogue::TChoiceResult HandOver(catalogue::TDataFormCore& form, const catalogue::THandOverRequest& r) override {
    db::TApollo& pos = *Owner->positions_.Apollo;
    catalogue::TLongTextPort* port = form.LongText();
    // The long text is asked on the row whose block is made: the header
    // first (337-byte blocks) or last (older blocks), the positions between.
    int n = static_cast<int>(Owner->model_.size()) - 1;
    bool headerFirst = (r.FormMode & TFormRequest::FormPosBlocks) != 0;
    auto calls = std::make_shared<int>(0);
    const catalogue::TLongTextFn text = [=, &form, &pos](bool wantPlain, bool shortText) -> catalogue::TTextHandle {
      int k = ++*calls;
      bool header = headerFirst ? k == 1 : k == n + 1;
      if (!port) return {};
      return port->HandOverText(header ? form.Apollo_Main : pos, wantPlain, shortText);
    };
    catalogue::TDataFormView* view = form.View();
    const catalogue::TQuantityFn quantity = [view](const catalogue::TQuantityDialogText& t) {
      return view ? view->AskQuantity(t) : std::optional<double>(1.0);
    };
    const db::TField* me = form.Table_Main.FindField("ME");
    std::uint32_t back = pos.RecNo();
    catalogue::TChoiceResult res =
        catalogue::ConfirmChoice(form.Table_Main, r, form.Form().MultiMode != 0, me ? me->AsString() : "",
                                 quantity, text, pos.Table().Active() ? &pos.Table() : nullptr);
    if (back != 0) pos.GoTo(back);
    return res;
  }
};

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
  outline_->OnChange = [this](ctl::TMOKCustomOutline&, int32_t) {
    if (!dragging_) UpdatePriceLine();
  };
  outline_->viewport()->installEventFilter(this);
  gesamtpreis_ = new QLabel(page);
  v->addWidget(outline_, 1);
  v->addWidget(gesamtpreis_, 0);
  AddRecordPage(page, QStringLiteral("&Positionen"));
  TabbedNotebook->setCurrentWidget(page);
  TabbedNotebook->tabBar()->moveTab(TabbedNotebook->indexOf(page), 0);
  TabbedNotebook->setCurrentIndex(0);

  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(260);
  connect(timer_, &QTimer::timeout, this, [this] { BuildOutline(); });

  menu_ = new QMenu(this);
  materialAction_ = menu_->addAction(QStringLiteral("Material anhängen"), this, [this] { MaterialEinfuegenClick(); });
  leistungAction_ = menu_->addAction(QStringLiteral("Leistung anhängen"), this, [this] { LeistungEinfuegenClick(); });
  menu_->addSeparator();
  textAction_ = menu_->addAction(QString::fromUtf8("Text in Jumbokopf übernehmen"), this, [this] { TextToKopfClick(); });
  separator2_ = menu_->addSeparator();
  loeschenAction_ = menu_->addAction(QString::fromUtf8("Position löschen"), this, [this] { PosLoeschenClick(); });
}

TJumboForm::~TJumboForm() { ClosePositions(); }

bool TJumboForm::OpenPositions() {
  if (!OpenSecondCursor(Core().Apollo_Main, positions_)) return false;
  positions_.Apollo->SetOrder(kPositionOrder);
  largeTable_ = positions_.Table->RecordCount() > kLargeTable;
  return true;
}

void TJumboForm::ClosePositions() {
  if (positions_.Table && positions_.Table->Active()) positions_.Table->Close();
}

int TJumboForm::SelectedItem() const { return outline_->SelectedItem(); }

void TJumboForm::BuildOutline() {
  timer_->stop();
  if (!positions_.Table || !positions_.Table->Active() || !Core().Table_Main.Active()) {
    model_.clear();
  } else {
    model_ = jumbo::BuildOutline(Core().Table_Main, *positions_.Apollo);
  }
  ShowOutline();
}

void TJumboForm::ShowOutline() {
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
  UpdatePriceLine();
  outline_->setEnabled(!Core().EditMode());
}

void TJumboForm::UpdatePriceLine() {
  // The header's total price, or for a selected position its key, quantity
  // and the price of that quantity.
  const bool euro = Core().ViewState().ShowEuro;
  const int s = SelectedItem();
  std::string line;
  if (s >= 2 && s <= static_cast<int>(model_.size()) && positions_.Table && positions_.Table->Active()) {
    positions_.Apollo->GoTo(model_[s - 1].RecNo);
    line = PositionPriceLine(*positions_.Table, euro);
  } else {
    line = GesamtpreisLine(Core().Table_Main.Active() ? GesamtpreisVK1(Core().Table_Main, euro) : 0);
  }
  gesamtpreis_->setText(QString::fromStdString(line));
}

std::string TJumboForm::GesamtpreisText() const { return gesamtpreis_->text().toStdString(); }

void TJumboForm::PrepareOutlineMenu() {
  int s = SelectedItem();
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
    positions_.Apollo->GoTo(model_[s - 1].RecNo);
    TextToHeader(Core().Apollo_Main, *positions_.Apollo, [this](std::uint32_t rec, const std::string& text) {
      TFts fts;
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
  if (ok) FreeGlobal(p.hText);
  FreeGlobal(w);
  if (!ok) return;
  int s = SelectedItem();
  try {
    InsertPosition(Core().Apollo_Main, *positions_.Apollo, p, longText, s, outline_->ItemCount(),
                   [this](std::uint32_t recno) { AddFullTextEntry(recno); });
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  BuildOutline();
  if (s > 1 && s + 1 <= outline_->ItemCount()) outline_->SetSelectedItem(s + 1);
}

void TJumboForm::AddFullTextEntry(std::uint32_t recno) {
  // Every record keeps its entry, so that entry numbers stay record numbers:
  // the entry of the new row is written at its own number.
  TFts fts;
  if (fts.Open(Core().FtsIndexFile(), TFtsMode::Update) <= 0 || !fts.Replace("", static_cast<std::int32_t>(recno)))
    ui::ErrorBox(std::string(catalogue::kFullTextNotSaved) + Core().FtsIndexFile());
  fts.Close();
}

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

void TJumboForm::DragOver(int from, int to) {
  dragging_ = true;
  dragItem_ = MoveItem(model_, from, to);
  ShowOutline();
  outline_->SetSelectedItem(dragItem_);
}

void TJumboForm::DragDrop() {
  if (!dragging_) return;
  dragging_ = false;
  try {
    DropPositions(Core().Apollo_Main, *positions_.Apollo, model_);
  } catch (const db::EDBEngineError&) {
    ui::Messages().Show(kLockText, ui::MsgIcon::Warning, ui::MsgButtons::Yes);
  } catch (const std::exception& e) {
    ui::ShowException(e);
  }
  int item = dragItem_;
  BuildOutline();
  if (item >= 1 && item <= outline_->ItemCount()) outline_->SetSelectedItem(item);
}

bool TJumboForm::OutlineKey(int key) {
  if (!outline_->isVisible() || outline_->hasFocus() || outline_->ItemCount() == 0) return false;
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
      QPoint p = static_cast<QWidget*>(o)->mapTo(outline_, m->position().toPoint());
      return outline_->GetItem(p.x(), p.y());
    };
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        int i = at(m);
        if (i > 0) outline_->SetSelectedItem(i);
        dragStart_ = m->button() == Qt::LeftButton && i > 1 ? i : 0;
        dragItem_ = dragStart_;
        pressPos_ = m->position().toPoint();
        break;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (dragStart_ == 0 || !(m->buttons() & Qt::LeftButton)) break;
        if (!dragging_ && (m->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
          break;
        int t = at(m);
        if (t <= 0) break;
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

/*
 * Builds the list area shared by the document windows and holds the window and event helpers that
 * go with it. Grid and navigator hang on one data source, so either moves the same current row.
 * The owner connects the tabs and installs the event filters; HandleListEvent then turns the
 * filtered events into calls on the form. TSearchMode remembers which search edit the user is
 * typing into, and its Busy flag tells a row change made by the seek from any other.
 */
#include "documents/dokument_gui/DocListPane.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "core/keform/ScreenMetrics.h"
#include <algorithm>

namespace kelvo::docs {

TDocListPane::TDocListPane(db::TDataSource* source, const std::vector<std::string>& tabs, QWidget* parent)
    : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  Stack = new QStackedWidget(this);
  auto* gridPage = new QWidget(Stack);
  auto* row = new QHBoxLayout(gridPage);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  MOK_DBGrid = new ctl::TMOK_DBGrid(gridPage);
  MOK_DBGrid->ReadOnly = true;
  MOK_DBGrid->SetDataSource(source);
  row->addWidget(MOK_DBGrid, 1);
  // Becomes page 0 and Panel_Memo page 1; ShowRemark selects them by these numbers.
  Stack->addWidget(gridPage);

  Panel_Memo = new QWidget(Stack);
  auto* memo = new QVBoxLayout(Panel_Memo);
  memo->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel("Bemerkung", Panel_Memo);
  DBMemo = new QPlainTextEdit(Panel_Memo);
  label->setBuddy(DBMemo);
  memo->addWidget(label);
  memo->addWidget(DBMemo, 1);
  Stack->addWidget(Panel_Memo);

  auto* top = new QHBoxLayout;
  top->setSpacing(2);
  top->addWidget(Stack, 1);
  Panel_Grid = new QWidget(this);
  auto* nav = new QVBoxLayout(Panel_Grid);
  nav->setContentsMargins(0, 0, 0, 0);
  DBMyNavigator = new ctl::TDBMyNavigator(Panel_Grid);
  DBMyNavigator->SetDataSource(source);
  DBMyNavigator->SetHints({"zum ersten Datensatz", "Eine Seite zurück", "Vorheriger Datensatz", "Nächster Datensatz",
                           "Eine Seite vorwärts", "zum letzten Datensatz"});
  nav->addWidget(DBMyNavigator);
  nav->addStretch(1);
  top->addWidget(Panel_Grid);
  outer->addLayout(top, 1);

  TabSet_Sortierung = new QTabBar(this);
  TabSet_Sortierung->setShape(QTabBar::RoundedSouth);
  TabSet_Sortierung->setExpanding(false);
  // A tab's position is its sort number. Adding the first tab already emits currentChanged, which
  // is harmless while the owner has not connected yet.
  for (const std::string& t : tabs) TabSet_Sortierung->addTab(QString::fromStdString(t));
  outer->addWidget(TabSet_Sortierung);
}

void TDocListPane::ShowRemark(bool on) {
  Stack->setCurrentIndex(on ? 1 : 0);
  TabSet_Sortierung->setVisible(!on);
  // Starts from the full set on each call, so the two paging buttons return when the remark view
  // ends.
  ctl::TButtonSet b = ctl::AllNavButtons();
  if (on) {
    b.reset(static_cast<std::size_t>(ctl::TNavigateBtn::nbRW));
    b.reset(static_cast<std::size_t>(ctl::TNavigateBtn::nbFF));
  }
  DBMyNavigator->SetVisibleButtons(b);
}

bool KeysGoTo(const QWidget* w) { return w != nullptr && w->window()->focusWidget() == w; }

TWindowPlacement PlacementOf(const QWidget& w) {
  // A maximised or minimised window reports the geometry it will return to, so the user's normal
  // size is not lost.
  const QRect r = (w.isMaximized() || w.isMinimized()) ? w.normalGeometry() : w.geometry();
  TWindowPlacement p;
  p.ShowCmd = w.isMaximized() ? 3 : w.isMinimized() ? 2 : 1;
  p.Left = r.left();
  p.Top = r.top();
  // One past QRect::right(): left 100 and width 640 give 740, where right() would say 739. Right
  // minus Left is thus the full width.
  p.Right = r.left() + r.width();
  p.Bottom = r.top() + r.height();
  return p;
}

void SetPlacementOf(QWidget& w, const TWindowPlacement& normal, bool maximised) {
  // Set before maximising, so this becomes the size the window returns to. A stored width below
  // the minimum is raised to it.
  w.setGeometry(normal.Left, normal.Top, std::max(normal.Width(), w.minimumWidth()),
                std::max(normal.Height(), w.minimumHeight()));
  if (maximised) w.setWindowState(w.windowState() | Qt::WindowMaximized);
}

TScreenSize ScreenOf(const QWidget& w) {
  const QScreen* s = w.screen() != nullptr ? w.screen() : QGuiApplication::primaryScreen();
  if (s == nullptr) return {};
  return {s->geometry().width(), s->geometry().height()};
}

void SetMinimumFormSize(QWidget& w) {
  // At 120 dpi this gives 800 x 600.
  w.setMinimumSize(kelvo::MulDiv(640, ScreenPixelsPerInchX, 96), kelvo::MulDiv(480, ScreenPixelsPerInchY, 96));
}

TSearchMode::Seeking::Seeking(TSearchMode& mode, QLineEdit* edit) : m(mode) {
  // Further keystrokes in the same edit keep the mode; changing edits first takes the yellow off
  // the old one.
  if (m.edit_ != edit) {
    m.End();
    m.edit_ = edit;
    edit->setStyleSheet("background: yellow");
  }
  m.seeking_ = true;
}

// Only the busy flag ends with the seek. The edit stays remembered, so the mode lasts until End.
TSearchMode::Seeking::~Seeking() { m.seeking_ = false; }

void TSearchMode::End() {
  if (edit_ == nullptr) return;
  edit_->setStyleSheet("");
  edit_ = nullptr;
}

bool HandleListEvent(TDocListForm& form, TDocListPane& pane, QLineEdit* query, TSearchMode& search, bool& filling,
                     const std::function<void()>& ok, QObject* watched, QEvent* e) {
  if (watched == query && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (!form.FtsActive())
        form.SetFtsQuery(true, query->text().toStdString());
      else if (!form.ReadOnly)
        ok();
      // Swallowed even when the form is read-only and nothing was done.
      return true;
    }
  }
  if (e->type() == QEvent::FocusOut && watched == search.Edit()) search.End();
  if (watched == pane.DBMemo && e->type() == QEvent::FocusOut && !filling) {
    const std::string text = pane.DBMemo->toPlainText().toStdString();
    // Tested in this order so that a post happens only with a row present and a changed text;
    // leaving an untouched remark writes nothing.
    if (!form.Empty() && text != form.Remark() && !form.PostRemark(text)) {
      filling = true;
      pane.DBMemo->setPlainText(QString::fromStdString(form.Remark()));
      filling = false;
    }
  }
  return false;
}

}  // namespace kelvo::docs

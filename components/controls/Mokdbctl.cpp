/*
 * Passes typed keys, input-method text, clipboard commands and the context menu through a
 * TDBEditCore, which decides whether the data set accepts a change before the widget's text is
 * touched. The numeric edit replaces the single text steps by one function, Apply, which hands
 * text and selection to its core and shows the result. Losing the focus to another widget of the
 * window runs Leaving, then the core's Exit, then OnExit, and a refusal or an exception brings the
 * focus back. Errors from the core end in a message box instead of leaving an event handler.
 */
#include "components/controls/Mokdbctl.h"

#include <QInputMethodEvent>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include "components/controls/Mok_edit.h"
#include "components/controls/Tschrech.h"
#include "core/ui/MessageBox.h"

namespace ctl {

namespace {
std::unique_ptr<TDBEditCore> MakeBase(TDBEditView& v) { return std::make_unique<TDBEditCore>(v); }
std::unique_ptr<TDBEditCore> MakeNum(TDBEditView& v) { return std::make_unique<TNumDBEditCore>(v); }

// Focus that leaves for another widget of the same window (not a window
// switch, not a menu or pop-up).
bool InsideWindow(QWidget* self, QFocusEvent* e) {
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return false;
  // Qt has already switched to the new focus widget when the focus-out event arrives, so null
  // means that no widget of the application took the focus.
  QWidget* next = QApplication::focusWidget();
  return next != nullptr && next != self && next->window() == self->window();
}
}  // namespace

TMOKBaseDBEdit::TMOKBaseDBEdit(QWidget* parent) : QLineEdit(parent) {
  core_ = MakeBase(*this);
  Init();
}

TMOKBaseDBEdit::TMOKBaseDBEdit(QWidget* parent, std::unique_ptr<TDBEditCore> (*make)(TDBEditView&))
    : QLineEdit(parent) {
  // The core comes from a function pointer because a virtual call in this constructor would not
  // reach the derived class. The derived part does not exist yet at this point.
  core_ = make(*this);
  Init();
}

// The core was built on this view, so it goes first, while the other members and the QLineEdit
// part still exist.
TMOKBaseDBEdit::~TMOKBaseDBEdit() { core_.reset(); }

void TMOKBaseDBEdit::Init() {
  enabledColor_ = palette().color(QPalette::Base);
  disabledColor_ = ClWindow();
  setAcceptDrops(false);
  setDragEnabled(false);
  core_->OnChange = [this] {
    if (OnChange) OnChange();
  };
  // setText does not emit textEdited, so text that the core puts in through SetViewText does not
  // come back as a change by the user.
  connect(this, &QLineEdit::textEdited, this, [this] { core_->TextChanged(); });
}

void TMOKBaseDBEdit::SetViewText(const std::string& t) {
  const QString s = QString::fromStdString(t);
  // setText moves the cursor to the end and drops the selection, so equal text is left alone.
  if (s != text()) setText(s);
}

void TMOKBaseDBEdit::SetEnabledColor(const QColor& c) {
  enabledColor_ = c;
  ApplyColor();
}

void TMOKBaseDBEdit::SetDisabledColor(const QColor& c) {
  disabledColor_ = c;
  ApplyColor();
}

void TMOKBaseDBEdit::ApplyColor() {
  QPalette p = palette();
  const QColor c = isEnabled() ? enabledColor_ : disabledColor_;
  // Qt picks the colour group by window activity and enabled state; the same base colour in all
  // three keeps the edit from changing colour on a window switch.
  for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(g, QPalette::Base, c);
  // a disabled edit still shows its value legibly on the grey face
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x50, 0x50, 0x50));
  setPalette(p);
}

void TMOKBaseDBEdit::changeEvent(QEvent* e) {
  QLineEdit::changeEvent(e);
  if (e->type() == QEvent::EnabledChange) ApplyColor();
}

bool TMOKBaseDBEdit::Guarded(const std::function<void()>& fn) {
  // The result tells the caller whether FN ran to its end. What FN did before it threw is not
  // undone here.
  try {
    fn();
    return true;
  } catch (const std::exception& ex) {
    kelvo::ui::ShowException(ex);
    return false;
  }
}

bool TMOKBaseDBEdit::Editable() {
  // Stays false when EditKey throws, so callers treat an error like a refusal.
  bool ok = false;
  Guarded([&] { ok = core_->EditKey() == TDBKey::Pass; });
  return ok;
}

void TMOKBaseDBEdit::inputMethodEvent(QInputMethodEvent* e) {
  // Composition in progress and replacements stay with QLineEdit. A plain commit is split into
  // characters: "12" asks KeyPress for "1" and then for "2", and a refused character does not stop
  // the next one.
  if (!e->preeditString().isEmpty() || e->replacementLength() != 0 || e->commitString().isEmpty())
    return QLineEdit::inputMethodEvent(e);
  const QString text = e->commitString();
  e->accept();
  for (QChar c : text) {
    if (!c.isPrint()) continue;
    const QString t(c);
    bool pass = false;
    Guarded([&] { pass = core_->KeyPress(t.toStdString()) == TDBKey::Pass; });
    if (pass && core_->Link().Editing()) TypeText(t);
  }
}

void TMOKBaseDBEdit::keyPressEvent(QKeyEvent* e) {
  // The order of the tests matters. Copy and select-all need no edit state and come first;
  // Shift+Delete is also Key_Delete, so cut must be recognised before the plain delete below.
  if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll)) return QLineEdit::keyPressEvent(e);
  // the field's text comes back by Escape; undo and redo would bypass the edit state and the number rules
  if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
      e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine) ||
      e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfWord)) {
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    Guarded([&] { core_->KeyPress("\x1b"); });
    // An accepted Escape does not travel on to the parent, where a dialog would close on it.
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->ignore();  // left to the form
    return;
  }
  if (e->matches(QKeySequence::Paste) || (e->key() == Qt::Key_Insert && (e->modifiers() & Qt::ShiftModifier))) {
    if (Editable()) DoPaste();
    return;
  }
  if (e->matches(QKeySequence::Cut) || (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ShiftModifier))) {
    if (Editable()) DoCut();
    return;
  }
  // Derived edits get their turn only after the clipboard keys, Escape and Return, so they cannot
  // redefine those.
  if (SpecialKey(e)) return;
  if (e->key() == Qt::Key_Delete) {
    if (Editable()) DoDelete();
    return;
  }
  if (e->key() == Qt::Key_Backspace) {
    bool pass = false;
    Guarded([&] { pass = core_->KeyPress("\b") == TDBKey::Pass; });
    if (pass && core_->Link().Editing()) DoBackspace();
    return;
  }
  const QString t = e->text();
  if (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    bool pass = false;
    Guarded([&] { pass = core_->KeyPress(t.toStdString()) == TDBKey::Pass; });
    // Passing the key is not enough: the text changes only if the data set really is in edit state
    // afterwards.
    if (pass && core_->Link().Editing()) TypeText(t);
    return;
  }
  // Remaining control characters, as Ctrl with a letter produces, end here. Tab and Backtab are
  // exempt so that they can move the focus; keys without text, such as the arrows, reach
  // QLineEdit.
  if (!t.isEmpty() && !t.at(0).isPrint() && e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab) {
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

void TMOKBaseDBEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  // True only when the focus went away by a window switch or pop-up and comes back the same way.
  // That is no new entry, so the selection stays and OnEnter is not called.
  returned_ = away_ && (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason);
  away_ = false;
  if (returned_) return;
  if (AutoSelect && e->reason() != Qt::MouseFocusReason) selectAll();
  Entered();
  if (OnEnter) OnEnter();
}

void TMOKBaseDBEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) {
    away_ = true;
    return;
  }
  // While a refocus is pending, another loss of focus must not start the leaving steps again.
  if (refocusing_ || !InsideWindow(this, e)) return;
  auto keep = [this] {
    refocusing_ = true;
    QPointer<TMOKBaseDBEdit> self(this);
    // The focus is set back from the event loop, after the running focus change is over; the edit
    // may be destroyed by then, hence the QPointer. Its return counts as a new entry, so Entered
    // and OnEnter run again.
    QTimer::singleShot(0, this, [self] {
      if (!self) return;
      self->setFocus(Qt::OtherFocusReason);
      self->selectAll();
      self->refocusing_ = false;
    });
  };
  if (!Leaving(e)) {
    keep();
    return;
  }
  try {
    core_->Exit();
  } catch (const std::exception& ex) {
    keep();
    // the box runs after the focus is back, so that it does not interrupt the focus change
    const std::string msg = ex.what();
    QTimer::singleShot(0, this, [msg] { kelvo::ui::ErrorBox(msg); });
    return;
  }
  // Reached only when Leaving agreed and Exit did not throw.
  if (OnExit) OnExit();
}

void TMOKBaseDBEdit::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu();
  for (QAction* a : menu->actions()) {
    const QString n = a->objectName();
    if (n == QLatin1String("edit-undo") || n == QLatin1String("edit-redo")) {
      a->setEnabled(false);
      continue;
    }
    std::function<void()> fn;
    if (n == QLatin1String("edit-paste")) fn = [this] { if (Editable()) DoPaste(); };
    else if (n == QLatin1String("edit-cut")) fn = [this] { if (Editable()) DoCut(); };
    else if (n == QLatin1String("edit-delete")) fn = [this] { if (Editable()) DoDelete(); };
    else continue;
    // Without this, QLineEdit's own slot would still run and change the text without asking the
    // core.
    disconnect(a, &QAction::triggered, nullptr, nullptr);
    connect(a, &QAction::triggered, this, [fn] { fn(); });
  }
  // popup returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

void TMOKBaseDBEdit::mouseReleaseEvent(QMouseEvent* e) {
  // On X11 QLineEdit pastes the selection on a middle click, which would bypass the edit state.
  if (e->button() == Qt::MiddleButton) {
    e->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(e);
}

// ---- TNumDBEdit

TNumDBEdit::TNumDBEdit(QWidget* parent) : TMOKBaseDBEdit(parent, &MakeNum) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  Num().Num().SetValue(0);
  setText(QString::fromStdString(Num().Num().Text()));
}

void TNumDBEdit::SetValue(double v) {
  Guarded([&] { Num().SetValue(v); });
  if (SelfDisable()) setEnabled(true);
}

void TNumDBEdit::SetDecimals(TNumEditDecimals d) {
  Num().Num().SetDecimals(d);
  SetViewText(Num().Num().Text());
}

void TNumDBEdit::SetMinusEnabled(bool on) {
  if (Num().Num().SetMinusEnabled(on)) {
    SetViewText(Num().Num().Text());
    ChangeValue();
  }
}

void TNumDBEdit::ChangeValue() {
  if (OnChangeValue) OnChangeValue();
}

void TNumDBEdit::Apply(TEditOp op, const std::string& ch) {
  // selectionStart is -1 without a selection, so the cursor stands in. With "1234" and the cursor
  // after the 2 this gives start 2, length 0; with "23" selected it gives start 1, length 2.
  TEditState before{text().toStdString(), hasSelectedText() ? selectionStart() : cursorPosition(),
                    static_cast<int>(selectedText().size())};
  TNumEditOutcome out;
  if (!Guarded([&] { out = Num().Edit(before, op, ch); })) return;
  if (out.discarded) return;
  // Text, cursor, selection, in this order: setting the text moves the cursor, and setting the
  // cursor clears the selection.
  SetViewText(out.state.text);
  setCursorPosition(out.state.selStart);
  if (out.restored && out.state.selLength > 0) setSelection(out.state.selStart, out.state.selLength);
  if (out.valueChanged) ChangeValue();
}

void TNumDBEdit::TypeText(const QString& text) { Apply(TEditOp::Char, text.toStdString()); }

void TNumDBEdit::DoPaste() { Apply(TEditOp::Paste, QApplication::clipboard()->text().toStdString()); }

void TNumDBEdit::DoCut() {
  // Copied before Apply, which may remove the selected text. Without a selection the clipboard
  // keeps its content.
  if (hasSelectedText()) QApplication::clipboard()->setText(selectedText());
  Apply(TEditOp::Cut);
}

void TNumDBEdit::focusInEvent(QFocusEvent* e) {
  // the focused format first, so that the base selects the text shown
  if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) Num().SetFocused(true);
  TMOKBaseDBEdit::focusInEvent(e);
}

void TNumDBEdit::focusOutEvent(QFocusEvent* e) {
  // The base handler goes first, so that Leaving and Exit run while the core still counts as
  // focused.
  TMOKBaseDBEdit::focusOutEvent(e);
  if (!hasFocus() && e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason)
    Num().SetFocused(false);  // written by now: shown in the unfocused format
}

bool TNumDBEdit::Leaving(QFocusEvent*) {
  // Runs before the core's Exit, so the text is settled by then. This edit never holds the focus
  // by itself.
  if (Num().Num().KillFocus()) SetViewText(Num().Num().Text());
  return true;
}

void TNumDBEdit::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton && RechnerOnRightClick && !ReadOnly()) {
    setFocus(Qt::MouseFocusReason);
    double v = CurrentValue();
    QPointer<TNumDBEdit> self(this);
    // The edit may be gone when the calculator returns, so the pointer is tested before any member
    // is used. V is taken over only on a true result.
    if (ShowCalculator(v, Decimals(), this) && self) {
      SetValue(v);
      ChangeValue();
    }
    return;
  }
  TMOKBaseDBEdit::mousePressEvent(e);
}

void TNumDBEdit::contextMenuEvent(QContextMenuEvent* e) {
  // Same condition as in mousePressEvent: the right press has opened the calculator, so no menu
  // may follow.
  if (RechnerOnRightClick && !ReadOnly()) {
    e->accept();
    return;
  }
  TMOKBaseDBEdit::contextMenuEvent(e);
}

}  // namespace ctl

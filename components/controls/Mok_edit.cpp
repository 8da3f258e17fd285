/*
 * Line edits whose text changes through a few overridable steps instead of QLineEdit's own
 * editing. TMOKBaseEdit catches keys, the context menu and focus changes and hands them on as
 * TypeText, DoPaste, DoCut, DoDelete, DoBackspace, Entered and Left. TMOKEdit checks whether the
 * text fits, TNumEdit leaves each edit to its core and shows the core's text, and TMOKDokNrEdit
 * passes single keys through DokNrKeyPress with its mask. A new way of entering text must go
 * through the same steps, or it bypasses these rules.
 */
#include "components/controls/Mok_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include "components/controls/Tschrech.h"
#include "components/controls/logic/Currency.h"
#include "components/controls/logic/DokNrCore.h"
#include "core/ui/MessageBox.h"
#include "platform/win16/Input.h"

namespace ctl {

QColor ClWindow() { return QColor(Qt::white); }
QColor ClBtnFace() { return QColor(0xC0, 0xC0, 0xC0); }

namespace {

// The standard menu with paste, cut and delete routed through FILTER.
void ShowMenu(QLineEdit* edit, QContextMenuEvent* e, const std::function<void()>& pasteFn,
              const std::function<void()>& cutFn, const std::function<void()>& delFn, bool allowUndo) {
  QMenu* menu = edit->createStandardContextMenu();
  for (QAction* a : menu->actions()) {
    // Qt's standard menu marks its actions with these object names, which unlike the captions do
    // not depend on the language.
    const QString n = a->objectName();
    if (!allowUndo && (n == QLatin1String("edit-undo") || n == QLatin1String("edit-redo"))) {
      a->setEnabled(false);
      continue;
    }
    std::function<void()> fn;
    if (n == QLatin1String("edit-paste")) fn = pasteFn;
    else if (n == QLatin1String("edit-cut")) fn = cutFn;
    else if (n == QLatin1String("edit-delete")) fn = delFn;
    else continue;
    // Qt's own connection would otherwise change the text directly, in addition to the routed
    // call.
    QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
    // The function is copied into the lambda because the menu outlives this call. With the edit as
    // context, the connection ends when the edit is destroyed.
    QObject::connect(a, &QAction::triggered, edit, [fn] { fn(); });
  }
  // popup() returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

}  // namespace

// ---- TMOKBaseEdit

TMOKBaseEdit::TMOKBaseEdit(QWidget* parent) : QLineEdit(parent) {
  // Read before ApplyColor changes the palette, so it is the style's normal background.
  enabledColor_ = palette().color(QPalette::Base);
  disabledColor_ = ClWindow();
  // Dropped text would arrive without passing TypeText or DoPaste.
  setAcceptDrops(false);
  setDragEnabled(false);
}

void TMOKBaseEdit::SetEnabledColor(const QColor& c) {
  enabledColor_ = c;
  ApplyColor();
}

void TMOKBaseEdit::SetDisabledColor(const QColor& c) {
  disabledColor_ = c;
  ApplyColor();
}

// Puts one background into all three colour groups, chosen by the current state, so it must run
// again whenever the edit is enabled or disabled; changeEvent sees to that.
void TMOKBaseEdit::ApplyColor() {
  QPalette p = palette();
  const QColor c = isEnabled() ? enabledColor_ : disabledColor_;
  p.setColor(QPalette::Active, QPalette::Base, c);
  p.setColor(QPalette::Inactive, QPalette::Base, c);
  p.setColor(QPalette::Disabled, QPalette::Base, c);
  // a disabled edit still shows its value legibly on the grey face
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x50, 0x50, 0x50));
  setPalette(p);
}

void TMOKBaseEdit::changeEvent(QEvent* e) {
  QLineEdit::changeEvent(e);
  // Setting the palette raises another change event, but of a different type, so this does not
  // call itself again.
  if (e->type() == QEvent::EnabledChange) ApplyColor();
}

// The order of the tests matters: keys that change nothing come first, then the read-only block,
// then the editing steps. What is left, such as arrows, Home and End, goes to QLineEdit.
void TMOKBaseEdit::keyPressEvent(QKeyEvent* e) {
  // Enter and Escape belong to the dialog (its default and cancel buttons)
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    e->ignore();
    return;
  }
  // Handled before the read-only test, so copying also works in a read-only edit.
  if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll)) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  // the line edit's own undo and word or line deletions would change the text past the edit's rules
  if (!AllowUndo() && (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
                       e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine) ||
                       e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfWord))) {
    e->accept();
    return;
  }
  if (isReadOnly()) {
    // a read-only edit still moves its caret, but changes nothing
    const QString t = e->text();
    const bool changes = e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
                         e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete ||
                         (!t.isEmpty() && t.at(0).isPrint());
    if (changes) {
      e->accept();
      return;
    }
  }
  if (e->matches(QKeySequence::Paste)) return DoPaste();
  if (e->matches(QKeySequence::Cut)) return DoCut();
  // Comes before Backspace and Delete, so a derived edit can take these keys for itself.
  if (SpecialKey(e)) return;
  if (e->key() == Qt::Key_Backspace) return DoBackspace();
  if (e->key() == Qt::Key_Delete) {
    // Shift+Delete cuts and Shift+Insert below pastes, also where the platform's own key table
    // does not list them.
    if (e->modifiers() & Qt::ShiftModifier) return DoCut();
    return DoDelete();
  }
  if (e->key() == Qt::Key_Insert && (e->modifiers() & Qt::ShiftModifier)) return DoPaste();
  const QString t = e->text();
  // Keys held with Ctrl or Meta are shortcuts and must not be typed as letters.
  if (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    TypeText(t);
    return;
  }
  // Tab and Backtab also carry a control character but must go on, or the focus could not be moved
  // by keyboard.
  if (!t.isEmpty() && !t.at(0).isPrint() && e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab &&
      !(e->modifiers() & Qt::ControlModifier)) {
    e->accept();  // other control characters never reach the text
    return;
  }
  QLineEdit::keyPressEvent(e);
}

// A return from another window or from a pop-up is no new entry: selection and caret stay, and
// neither Entered nor OnEnter runs. This matches focusOutEvent, which skipped Left and OnExit in
// that case.
void TMOKBaseEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  returned_ = away_ && (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason);
  away_ = false;
  if (returned_) return;
  // After a mouse click the selection is left alone, so that the click can place the caret.
  if (AutoSelect && e->reason() != Qt::MouseFocusReason) selectAll();
  else if (!AutoSelect && e->reason() != Qt::MouseFocusReason) deselect();
  Entered();
  if (OnEnter) OnEnter();
}

void TMOKBaseEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) {
    away_ = true;  // the form keeps its focus here
    return;
  }
  // Runs before OnExit so that the handler sees the text as the edit finished it.
  Left(e);
  if (OnExit) OnExit();
}

void TMOKBaseEdit::contextMenuEvent(QContextMenuEvent* e) {
  ShowMenu(this, e, [this] { DoPaste(); }, [this] { DoCut(); }, [this] { DoDelete(); }, AllowUndo());
}

// The middle button's release is swallowed, so QLineEdit does not insert the X11 selection by
// itself.
void TMOKBaseEdit::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::MiddleButton) {  // the selection paste of X11 goes through the filter too
    e->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(e);
}

// ---- TMOKEdit

TMOKEdit::TMOKEdit(QWidget* parent) : TMOKBaseEdit(parent) {}

// Without scrolling the text must fit the visible width: with 106 pixels inside and no margins,
// 100 are available.
bool TMOKEdit::Fits(const QString& text) const {
  if (ScrollEnabled) return true;
  const int room = contentsRect().width() - textMargins().left() - textMargins().right() - 6;
  return fontMetrics().horizontalAdvance(text) <= room;
}

// Inserts first and measures afterwards, because only then is the result known, including a
// replaced selection. If it is too wide, the old text and caret come back; the selection does not.
void TMOKEdit::TypeText(const QString& text) {
  const QString before = this->text();
  const int pos = cursorPosition();
  insert(text);
  if (!Fits(this->text())) {
    setText(before);
    setCursorPosition(pos);
    win16::MessageBeep(0);
  }
}

void TMOKEdit::DoPaste() {
  // A line break becomes one blank, so "a\r\nb" is pasted as "a b". The paste is taken or refused
  // as a whole.
  TypeText(QApplication::clipboard()->text().remove(QLatin1Char('\r')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

// ---- TNumEdit

TNumEdit::TNumEdit(QWidget* parent) : TMOKBaseEdit(parent) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Composed text comes in by a separate event and not as key presses, so it would get past the
  // core.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  core_.SetValue(0);
  setText(QString::fromStdString(core_.Text()));
}

// Does not report a change; a caller that acts for the user calls ChangeValue itself.
void TNumEdit::SetValue(double v) {
  core_.SetValue(v);
  const QString t = QString::fromStdString(core_.Text());
  // Setting an equal text would still move the caret to the end.
  if (text() != t) setText(t);
  if (core_.SelfDisable()) setEnabled(true);
}

void TNumEdit::SetText(const QString& s) {
  // The core decides what becomes of the text, so the edit shows the core's version and not the
  // one passed in.
  core_.SetText(s.toStdString());
  setText(QString::fromStdString(core_.Text()));
  if (core_.SelfDisable()) setEnabled(core_.Enabled());
}

void TNumEdit::SetDecimals(TNumEditDecimals d) {
  core_.SetDecimals(d);
  setText(QString::fromStdString(core_.Text()));
}

void TNumEdit::SetMaxSetDec(int n) { core_.SetMaxSetDec(n); }

void TNumEdit::SetMinusEnabled(bool on) {
  // The core returns true when the new setting has to be shown and reported.
  if (core_.SetMinusEnabled(on)) {
    setText(QString::fromStdString(core_.Text()));
    ChangeValue();
  }
}

void TNumEdit::ChangeValue() {
  emit changeValue();
  if (OnChangeValue) OnChangeValue();
}

// Hands text and selection to the core and shows what comes back. With "25" selected in "1250" the
// core gets start 1 and length 2; without a selection it gets the caret and length 0. A discarded
// edit leaves the widget untouched.
void TNumEdit::Apply(TEditOp op, const std::string& ch) {
  TEditState before{text().toStdString(), selectionStart() >= 0 ? selectionStart() : cursorPosition(),
                    static_cast<int>(selectedText().size())};
  if (before.selLength == 0) before.selStart = cursorPosition();
  const TNumEditOutcome out = core_.Edit(before, op, ch);
  if (out.discarded) return;
  const QString t = QString::fromStdString(out.state.text);
  // The text goes first, since setting it moves the caret and would undo the selection set below.
  if (text() != t) setText(t);
  if (out.state.selLength > 0) setSelection(out.state.selStart, out.state.selLength);
  else setCursorPosition(out.state.selStart);
  // Last, so that handlers already find the new text and caret.
  if (out.valueChanged) ChangeValue();
}

void TNumEdit::TypeText(const QString& text) { Apply(TEditOp::Char, text.toStdString()); }

void TNumEdit::DoPaste() { Apply(TEditOp::Paste, QApplication::clipboard()->text().toStdString()); }

void TNumEdit::DoCut() {
  // Copied before the core removes the selection. With nothing selected the clipboard keeps its
  // content.
  if (hasSelectedText()) QApplication::clipboard()->setText(selectedText());
  Apply(TEditOp::Cut);
}

void TNumEdit::Entered() { core_.SetFocused(true); }

void TNumEdit::Left(QFocusEvent*) {
  core_.SetFocused(false);
  // The core may want another text once the focus is gone; true means that it must be shown again.
  if (core_.KillFocus()) setText(QString::fromStdString(core_.Text()));
}

void TNumEdit::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton && RechnerOnRightClick && !isReadOnly()) {
    setFocus(Qt::MouseFocusReason);
    double v = core_.CurrentValue();
    // The edit may be destroyed while the calculator is open. The pointer is then null, and the
    // test after the call keeps the members from being used.
    QPointer<TNumEdit> self(this);
    if (ShowCalculator(v, core_.Decimals(), this) && self) {
      SetValue(v);
      ChangeValue();  // also when the value stayed the same
    }
    return;
  }
  TMOKBaseEdit::mousePressEvent(e);
}

void TNumEdit::contextMenuEvent(QContextMenuEvent* e) {
  // The same condition as in mousePressEvent; if the two differ, a right click opens both
  // calculator and menu, or neither.
  if (RechnerOnRightClick && !isReadOnly()) {
    e->accept();  // the right click opened the calculator
    return;
  }
  TMOKBaseEdit::contextMenuEvent(e);
}

// ---- TMOKDokNrEdit

TMOKDokNrEdit::TMOKDokNrEdit(QWidget* parent) : TMOKBaseEdit(parent) {
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setMaxLength(15);
  // textEdited does not come from setText, so text set by Key is reported there and not here.
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (OnChange) OnChange();
  });
}

// Passes one key to the mask's rules together with the whole text and a position. Of a selection
// just the start counts: with characters 2 to 4 selected, the key acts at 2.
void TMOKDokNrEdit::Key(char key) {
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  const TDokNrKey r = DokNrKeyPress(mask_, text().toStdString(), start, key);
  switch (r.action) {
    case TDokNrKey::Applied: {
      const QString t = QString::fromStdString(r.text);
      if (t != text()) {
        setText(t);  // no textEdited: the accepted digit does not count as a change
        if (r.changeEvent && OnChange) OnChange();
      }
      // After setText, which puts the caret at the end. It also moves the caret when the text
      // stayed the same.
      setCursorPosition(r.caret);
      break;
    }
    case TDokNrKey::Refused: win16::MessageBeep(0); break;
    case TDokNrKey::Explain:
      win16::MessageBeep(0);
      kelvo::ui::InfoBox(kDokNrNoDelete);
      break;
    case TDokNrKey::Ignored: break;
  }
}

void TMOKDokNrEdit::TypeText(const QString& text) {
  const QByteArray latin = text.toLatin1();
  // Takes exactly one character of 7 bits: "ä" is 228 in Latin-1 and is refused, as are two
  // characters at once.
  if (text.size() != 1 || latin.isEmpty() || static_cast<unsigned char>(latin[0]) > 127) {
    win16::MessageBeep(0);
    return;
  }
  Key(latin[0]);
}

// Sent as a key of its own, so the mask's rules also decide about deleting.
void TMOKDokNrEdit::DoBackspace() { Key('\b'); }
// Pasting and the cut below just beep, since the mask is applied key by key.
void TMOKDokNrEdit::DoPaste() { win16::MessageBeep(0); }
void TMOKDokNrEdit::DoCut() { win16::MessageBeep(0); }

// ---- TCurrencyLabel

TCurrencyLabel::TCurrencyLabel(QWidget* parent) : QLabel(parent) {
  setText(QString::fromStdString(CurrencyLabelCaption(false)));
}

void TCurrencyLabel::SetIsEURO(bool on) {
  isEuro_ = on;
  setText(QString::fromStdString(CurrencyLabelCaption(on)));
  update();
}

// Does nothing for a null, hidden or disabled edit. The selection is made after setting the focus,
// because an edit with AutoSelect off clears it when the focus comes in.
void FocusAndSelectAll(QLineEdit* edit) {
  if (edit == nullptr || !edit->isVisible() || !edit->isEnabled()) return;
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
}

}  // namespace ctl

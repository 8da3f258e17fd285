/*
 * Gives a line edit a calendar button, a pop-up calendar and a key filter for dates, and builds a
 * plain date edit on top of them. The support object keeps no date of its own: it reads the
 * current one through the callback passed in by its edit, where 0 means no valid date. The edit
 * forwards its events: Enter on focus-in creates the pop-up, KeyDown and then KeyPress see a key
 * before the edit does, and Exit on focus-out decides whether the focus may go. The pop-up
 * therefore exists only from Enter until FreePopup, and code that touches it tests the pointer
 * first.
 */
#include "components/controls/Dateedit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <cmath>

#include "platform/rtl/DateTime.h"
#include "platform/win16/Input.h"

namespace ctl {

namespace {

// The calendar glyph: a sheet with a coloured head and a grid of days.
QIcon CalendarIcon(bool dataAware) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(4, 6, 24, 22), 2, 2);
  // Blue head for a data-aware edit, red for a plain one.
  p.setBrush(dataAware ? QColor(0x00, 0x60, 0xA0) : QColor(0xC0, 0x20, 0x20));
  p.drawRect(QRectF(4, 6, 24, 6));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x50, 0x50, 0x50));
  // The steps keep the days inside the sheet, which ends at 28 both ways: the last column starts
  // at 7.5 + 3 * 5 = 22.5, the last row at 15 + 2 * 4.2 = 23.4.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) p.drawRect(QRectF(7.5 + c * 5, 15 + r * 4.2, 3, 2.6));
  p.setBrush(QColor(0x30, 0x30, 0x30));
  p.drawRect(QRectF(9, 3, 2.5, 6));
  p.drawRect(QRectF(20.5, 3, 2.5, 6));
  return QIcon(pm);
}

// Meant for use during a focus-out, when Qt already reports the widget that receives the focus.
bool IntoOwnPopup(TfrmCalPop* popup) {
  QWidget* next = QApplication::focusWidget();
  return popup != nullptr && next != nullptr && next->window() == popup;
}

}  // namespace

TDateEditSupport::TDateEditSupport(QLineEdit* edit, bool dataAware, std::function<double()> date,
                                   std::function<void(double)> take)
    : QObject(edit), edit_(edit), date_(std::move(date)), take_(std::move(take)) {
  button_ = new QToolButton(edit);
  button_->setObjectName(QStringLiteral("CalendarButton"));
  button_->setIcon(CalendarIcon(dataAware));
  button_->setCursor(Qt::ArrowCursor);
  // Without this a click on the button would take the focus from the edit and run the exit check.
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setToolTip(QStringLiteral("Kalender"));
  connect(button_, &QToolButton::clicked, this, &TDateEditSupport::ButtonClick);
  Resized();
}

TDateEditSupport::~TDateEditSupport() = default;

void TDateEditSupport::SetButtonVisible(bool on) {
  buttonVisible_ = on;
  button_->setVisible(on);
  Resized();
}

// The flag is also remembered, because Enter passes it to a pop-up created later.
void TDateEditSupport::SetNotifyCalpopChanges(bool on) {
  notify_ = on;
  if (popup_) popup_->SetNotifyChanges(on);
}

// Keeps the button a square at the right edge and the text clear of it. An edit 120 wide and 24
// high gets the button at x = 96, a 16 pixel icon and a right text margin of 22; with the button
// hidden the margin is 0.
void TDateEditSupport::Resized() {
  const int h = edit_->height();
  button_->setGeometry(edit_->width() - h, 0, h, h);
  button_->setIconSize(QSize(h - 8, h - 8));
  QMargins m = edit_->textMargins();
  m.setRight(buttonVisible_ ? h - 2 : 0);
  edit_->setTextMargins(m);
}

QRect TDateEditSupport::PopupOwnerRect() const {
  return QRect(edit_->mapToGlobal(QPoint(0, 0)), edit_->size());
}

void TDateEditSupport::PlacePopup() {
  if (popup_) popup_->PlaceAtOwner();
}

void TDateEditSupport::ShowInPopup(double date) {
  if (popup_ && date > 0) popup_->SetDate(date);
}

void TDateEditSupport::FreePopup() { popup_.reset(); }

void TDateEditSupport::TogglePopup() {
  if (!popup_) return;
  if (popup_->isVisible()) {
    popup_->hide();
    return;
  }
  popup_->SetDate(date_());
  popup_->show();
  popup_->raise();
}

// An existing pop-up is toggled first. Focusing the edit then runs its focus-in handler, so the
// pop-up has to be tested again before it is activated.
void TDateEditSupport::ButtonClick() {
  if (popup_) {
    if (popup_->isVisible()) popup_->hide();
    else {
      popup_->SetDate(date_());
      popup_->show();
    }
  }
  if (!edit_->hasFocus()) edit_->setFocus(Qt::OtherFocusReason);  // creates the pop-up
  if (popup_ && popup_->isVisible()) {
    popup_->activateWindow();
    popup_->setFocus(Qt::PopupFocusReason);
  }
}

// Does nothing while a pop-up exists, so coming back from the calendar neither replaces it nor
// shows it again.
void TDateEditSupport::Enter() {
  if (!popup_) {
    popup_ = std::make_unique<TfrmCalPop>(edit_, this);
    popup_->SetNotifyChanges(notify_);
    if (CalendarOnEnter) {
      popup_->show();
      popup_->raise();
    }
  }
}

// Recognises a cancel button by its property, its reject role in a button box, or its caption
// without the mnemonic sign, so "&Abbrechen" matches too.
bool TDateEditSupport::IsCancelButton(QWidget* w) {
  auto* b = qobject_cast<QAbstractButton*>(w);
  if (b == nullptr) return false;
  if (b->property("cancelButton").toBool()) return true;
  if (auto* box = qobject_cast<QDialogButtonBox*>(b->parentWidget()))
    if (box->buttonRole(b) == QDialogButtonBox::RejectRole) return true;
  return b->text().remove(QLatin1Char('&')) == QStringLiteral("Abbrechen");
}

// Returns true when the focus may leave. Window switches and moves into the own calendar pass
// first and keep the pop-up. With no date, leaving is allowed if invalid exits are enabled (the
// text is cleared), if the focus leaves the window, or if it goes to a cancel button; otherwise it
// beeps and returns false. With a date the pop-up is freed.
bool TDateEditSupport::Exit(QFocusEvent* e) {
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return true;
  if (IntoOwnPopup(popup_.get())) return true;
  QWidget* next = QApplication::focusWidget();
  const bool inside = next != nullptr && next->window() == edit_->window();
  if (date_() == 0) {
    if (InvalidExitEnabled) {
      FreePopup();
      edit_->clear();
      return true;
    }
    if (!inside || IsCancelButton(next)) {
      if (popup_) popup_->hide();
      return true;
    }
    win16::MessageBeep(0);
    return false;
  }
  FreePopup();
  return true;
}

// Returns true when the key is used up here; false leaves it to the caller.
bool TDateEditSupport::KeyPress(QKeyEvent* e) {
  if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll)) return false;
  const QString t = e->text();
  char key = 0;
  if (e->key() == Qt::Key_Backspace) key = '\b';
  else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) key = '\r';
  else if (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier))
    key = t.at(0).unicode() < 128 ? static_cast<char>(t.at(0).unicode()) : '\x7f';
  else return false;  // not a character: the edit's own handling
  const TDateKeyAction a =
      DateKeyPress(edit_->text().toStdString(), edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition(),
                   static_cast<int>(edit_->selectedText().size()), key);
  switch (a) {
    case TDateKeyAction::Accept: return false;
    case TDateKeyAction::Discard: e->accept(); return true;
    case TDateKeyAction::Beep: win16::MessageBeep(0); e->accept(); return true;
    case TDateKeyAction::TogglePopup: TogglePopup(); e->accept(); return true;
  }
  return false;
}

// These keys are consumed even when there is no pop-up to toggle.
bool TDateEditSupport::KeyDown(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
      TogglePopup();
      e->accept();
      return true;
    default: return false;
  }
}

// A plain click selects the date part at the cursor; a selection made by dragging is left alone.
void TDateEditSupport::MouseUp() {
  if (edit_->hasSelectedText()) return;
  const TTextRange r = DatePartAt(edit_->text().toStdString(), edit_->cursorPosition());
  if (r.length > 0) edit_->setSelection(r.start, r.length);
}

// ---- TDateEdit

TDateEdit::TDateEdit(QWidget* parent) : TMOKBaseEdit(parent) {
  setAttribute(Qt::WA_InputMethodEnabled, false);
  support_ = std::make_unique<TDateEditSupport>(
      this, false, [this] { return date_; }, [this](double d) { TakeDate(d); });
}

// The support object is also a QObject child of this edit, so it must be gone before the base
// destructor deletes the children.
TDateEdit::~TDateEdit() { support_.reset(); }

// Drops the time of day, so 45000.75 becomes 45000. An equal date returns early and leaves the
// text untouched. OnChangeByUser is not called for a date set by code.
void TDateEdit::SetDate(double d) {
  d = std::floor(d);
  if (d == date_) return;
  date_ = d;
  setModified(false);
  setText(QString::fromStdString(DateText(d)));
  if (OnDateChange) OnDateChange();
}

// The text is rewritten even for an unchanged date, but the handlers run only on a real change.
void TDateEdit::TakeDate(double d) {
  const double old = date_;
  date_ = d;
  setText(QString::fromStdString(DateText(d)));
  if (d != old) {
    if (OnDateChange) OnDateChange();
    if (OnChangeByUser) OnChangeByUser();
  }
}

void TDateEdit::keyPressEvent(QKeyEvent* e) {
  if (support_->KeyDown(e)) return;
  if (support_->KeyPress(e)) return;
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;  // consumed by the filter
  // accepted characters are typed as a plain edit would
  const QString t = e->text();
  if (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier)) {
    insert(t);
    return;
  }
  TMOKBaseEdit::keyPressEvent(e);
}

// The text is parsed on release, when the typed key is already in it. A result of 0 is stored and
// reported as a change, but the calendar keeps its date.
void TDateEdit::keyReleaseEvent(QKeyEvent* e) {
  TMOKBaseEdit::keyReleaseEvent(e);
  const double old = date_;
  date_ = ParseDateOrZero(text().toStdString());
  if (date_ > 0) support_->ShowInPopup(date_);
  if (date_ != old) {
    if (OnDateChange) OnDateChange();
    if (OnChangeByUser) OnChangeByUser();
  }
}

void TDateEdit::mouseReleaseEvent(QMouseEvent* e) {
  TMOKBaseEdit::mouseReleaseEvent(e);
  support_->MouseUp();
}

void TDateEdit::resizeEvent(QResizeEvent* e) {
  TMOKBaseEdit::resizeEvent(e);
  support_->Resized();
}

void TDateEdit::focusInEvent(QFocusEvent* e) {
  TMOKBaseEdit::focusInEvent(e);
  if (Returned()) return;
  // Only an empty edit gets today's date; text that gave no date stays for correction.
  if (date_ == 0 && text().isEmpty()) SetDate(rtl::Date());
  support_->Enter();
}

void TDateEdit::focusOutEvent(QFocusEvent* e) {
  TMOKBaseEdit::focusOutEvent(e);
  if (refocusing_ || e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
  if (!support_->Exit(e)) {
    // The focus change is still under way here, so the focus is taken back from the event loop.
    // Until then the flag makes further focus-outs skip the check.
    refocusing_ = true;
    QPointer<TDateEdit> self(this);
    QTimer::singleShot(0, this, [self] {
      if (!self) return;
      self->setFocus(Qt::OtherFocusReason);
      self->refocusing_ = false;
    });
  }
}

void TDateEdit::DoPaste() {}  // nothing can be pasted into a date
void TDateEdit::DoCut() { TMOKBaseEdit::DoCut(); }

}  // namespace ctl

/*
 * Puts the text control on the screen with Qt: the editor window, the button bar, ruler and status
 * bar around it and a picture preview, each reached through an HWND. A TextWindow edits the very
 * document of the TextControl it owns; selection and view settings are carried across by
 * SyncToControl and SyncFromControl, and the syncing_ flag keeps the two from answering each
 * other. The bars keep only the handle of their target and look it up at each use, so a closed
 * window is simply not found. They learn of changes from WM_COMMAND messages that reach Message.
 * gToolMutex guards the handle maps.
 */
#include "platform/textcontrol/widgets/TxWidgets.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFragment>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/charset/Charset.h"
#include "platform/textcontrol/Picture.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"

namespace tx {

namespace {

// Guards Tools, Widgets and TextWindows. It is not recursive, so none of the lookup functions may
// be called while it is held. It protects the maps only: a pointer that was looked up is good just
// as long as its window lives.
std::mutex gToolMutex;
// A static inside a function is built at its first use, so the map does not depend on the order in
// which globals are initialised.
std::map<HWND, ToolWindow*>& Tools() {
  static std::map<HWND, ToolWindow*> m;
  return m;
}
// The same handles as in Tools, for those tools that are also widgets; Register fills both.
std::map<HWND, QWidget*>& Widgets() {
  static std::map<HWND, QWidget*> m;
  return m;
}

// A null, empty or inverted rectangle gives the default size at 0, 0. Left 10, top 10, right 310,
// bottom 38 gives 300 x 28 at 10, 10.
void Place(QWidget* w, const TxRect* r, int defW, int defH) {
  if (r && r->right > r->left && r->bottom > r->top)
    w->setGeometry(r->left, r->top, r->right - r->left, r->bottom - r->top);
  else
    w->setGeometry(0, 0, defW, defH);
}

}  // namespace

// ---- tool windows ---------------------------------------------------------

ToolWindow::~ToolWindow() {
  // The handle leaves both maps before it is destroyed, so that no lookup returns an object that
  // is being taken down. Erasing a handle that is not in a map does nothing.
  std::lock_guard lock(gToolMutex);
  Tools().erase(hwnd_);
  Widgets().erase(hwnd_);
  if (hwnd_) win16::DestroyWindow(hwnd_);
}

// Called from the constructors of the derived classes, once their base classes exist.
void ToolWindow::Register(HWND parent) {
  parent_ = parent;
  // Raw window messages arrive with an empty argument; SendTool is the way to pass text along. The
  // handler captures this, so the handle has to go when the object does, which the destructor sees
  // to.
  hwnd_ = win16::RegisterWindow("TXTOOL", "QUELM", [this](HWND, uint16_t msg, WPARAM w, LPARAM l) -> LRESULT {
    TxArg none;
    return Message(msg, w, l, none);
  });
  std::lock_guard lock(gToolMutex);
  Tools()[hwnd_] = this;
  // ToolWindow need not be a widget itself. The cast finds the QWidget beside it because a derived
  // constructor is running; from ToolWindow's own constructor it would give null.
  if (auto* qw = dynamic_cast<QWidget*>(this)) Widgets()[hwnd_] = qw;
}

ToolWindow* ToolFromHandle(HWND h) {
  std::lock_guard lock(gToolMutex);
  auto it = Tools().find(h);
  return it == Tools().end() ? nullptr : it->second;
}

QWidget* WidgetFromHandle(HWND h) {
  {
    // The inner block gives up the lock before WindowFromHandle takes the same mutex; holding it
    // across that call would block the thread on itself.
    std::lock_guard lock(gToolMutex);
    auto it = Widgets().find(h);
    if (it != Widgets().end()) return it->second;
  }
  return WindowFromHandle(h);
}

LRESULT SendTool(HWND h, uint16_t msg, WPARAM w, LPARAM l, TxArg arg) {
  // The lock is released again before Message runs, so a handler may look up other windows. An
  // unknown handle gives 0.
  ToolWindow* t = ToolFromHandle(h);
  return t ? t->Message(msg, w, l, arg) : 0;
}

// ---- text window ------------------------------------------------------------

namespace {
// Keyed by the handle of the TextControl, not by one of the widget's own.
std::map<HWND, TextWindow*>& TextWindows() {
  static std::map<HWND, TextWindow*> m;
  return m;
}
}  // namespace

TextWindow::TextWindow(QWidget* host, HWND parent, uint16_t id)
    : QTextEdit(host), control_(std::make_unique<TextControl>(parent, id)) {
  // The editor works on the control's own document, so text never has to be copied between them,
  // only the selection and the settings. The cursor is set before the signals are connected and
  // therefore sends no notification.
  setDocument(control_->Document());
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setTextCursor(control_->Cursor());
  RegisterControl(control_.get());
  {
    std::lock_guard lock(gToolMutex);
    TextWindows()[control_->Handle()] = this;
  }
  // The control calls this when its side has changed. The destructor takes it away again, because
  // it captures this.
  control_->OnViewChanged = [this] { SyncFromControl(); };
  // A move restarts the blinking so that the caret is visible at its new place. While syncing_ is
  // set the move came from the control, which needs neither an answer nor a notification.
  connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
    if (blink_.isActive()) RestartBlink();
    if (syncing_) return;
    SyncToControl();
    control_->Notify(TN_POSCHANGE, 0);
  });
  // Catches changes of the selection as well, but sends no TN_POSCHANGE for them.
  connect(this, &QTextEdit::selectionChanged, this, [this] {
    if (!syncing_) SyncToControl();
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { control_->Notify(TN_HSCROLL, 0); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { control_->Notify(TN_VSCROLL, 0); });
  // After the editor's own reaction to a new document size (connected
  // before this): the scroll ranges of a zoomed view.
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
    if (Custom() || wasCustom_) AdjustScrollRanges();
  });
}

TextWindow::~TextWindow() {
  {
    std::lock_guard lock(gToolMutex);
    TextWindows().erase(control_->Handle());
  }
  // Cleared first, so that nothing the control does from here on calls into a window that is half
  // destroyed.
  control_->OnViewChanged = nullptr;
  control_->OnNotify = nullptr;
  // The editor still refers to the document until its own destructor ran:
  // it becomes the document's owner and deletes it last.
  disconnect(this, nullptr, this, nullptr);
  disconnect(document()->documentLayout(), nullptr, this, nullptr);
  // The control gives up the document here, before it is destroyed as a member. Children of a
  // QObject are deleted in QObject's destructor, which runs after that of QTextEdit.
  control_->ReleaseDocument()->setParent(this);
}

TextWindow* WindowFromHandle(HWND h) {
  std::lock_guard lock(gToolMutex);
  auto it = TextWindows().find(h);
  return it == TextWindows().end() ? nullptr : it->second;
}

// Anchor and position go over separately, so a selection made backwards stays backwards. The flag
// makes SyncFromControl ignore a callback from SetSelection. It ends cleared, so this must not be
// reached from inside SyncFromControl; the signal handlers test the flag first.
void TextWindow::SyncToControl() {
  syncing_ = true;
  QTextCursor c = textCursor();
  control_->SetSelection(c.anchor(), c.position());
  syncing_ = false;
}

// Takes over everything the control decides about the view: cursor, read-only and overwrite state,
// scroll bars, wrap width, colour and redraw.
void TextWindow::SyncFromControl() {
  if (syncing_) return;
  syncing_ = true;
  setTextCursor(control_->Cursor());
  setReadOnly(control_->ReadOnly());
  setOverwriteMode((control_->ModeBits() & 4) && !(control_->ModeBits() & 0x2000));
  uint16_t sb = control_->ScrollBits();
  setVerticalScrollBarPolicy((sb & 0x4000) ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy((sb & 0x8000) ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  // The wrap width is the page's text width whatever the zoom: zooming
  // only scales the painting.
  const txf::Settings& p = control_->Page();
  // 15 twips make one pixel at 96 dpi. A page of 11906 with side margins of 1134 leaves 9638
  // twips, which is 642 pixels. A page width that is not set gives no positive value, and the text
  // wraps at the window.
  int32_t w = p.pageWidth - p.marginLeft - p.marginRight;
  setLineWrapMode(w > 0 ? QTextEdit::FixedPixelWidth : QTextEdit::WidgetWidth);
  if (w > 0) setLineWrapColumnOrWidth(static_cast<int>(w / 15.0));
  QPalette pal = palette();
  uint32_t bc = control_->BackColor();
  // A COLORREF keeps red in the lowest byte: 0x0000FF is pure red.
  pal.setColor(QPalette::Base, QColor(bc & 0xFF, (bc >> 8) & 0xFF, (bc >> 16) & 0xFF));
  setPalette(pal);
  // wasCustom_ lets the scroll ranges be set once more on the way back to the ordinary view.
  if (bool custom = Custom(); custom || wasCustom_) {
    wasCustom_ = custom;
    AdjustScrollRanges();
    EnsureCaretVisible();
  }
  // With redraw off, Qt paints nothing of this window; switching it on again needs the repaint
  // asked for below.
  setUpdatesEnabled(control_->Redraw());
  if (control_->Redraw()) viewport()->update();
  // Cleared last, because the setters above can raise the cursor and selection signals.
  syncing_ = false;
}

// The room in document pixels that the view needs above the document for the top frame line of the
// first paragraph. It is 0 without such a line (bit 4) or before the text is laid out.
double TextWindow::Lead() const {
  QTextBlock b = document()->begin();
  QTextBlockFormat bf = b.blockFormat();
  int flags = bf.intProperty(QTextFormat::UserProperty + 10);
  QTextLayout* tl = b.layout();
  if (!(flags & 4) || !tl || tl->lineCount() == 0) return 0;
  // The first paragraph's top margin merges into the document's: its top
  // line (drawn as PaintOverlays does) may reach above the window.
  double width = std::max(1.0, bf.intProperty(QTextFormat::UserProperty + 11) / 15.0);
  double dist = bf.intProperty(QTextFormat::UserProperty + 12) / 15.0;
  // With the first line at y 4, distance 5 and width 1, the frame reaches -2, and the result below
  // is 4, which leaves 2 pixels spare. A double line (bit 0x40) reaches 3 further up and gives 7.
  double outer = tl->position().y() + tl->lineAt(0).y() - dist - width - ((flags & 0x40) ? width + 2 : 0);
  return std::max(0.0, std::ceil(2 - outer));
}

QPointF TextWindow::ToViewport(const QPointF& doc) const {
  QPointF s(horizontalScrollBar()->value(), verticalScrollBar()->value() - Lead());
  return (doc - s) * Scale();
}

QPointF TextWindow::ToDocument(const QPointF& vp) const {
  // At scale 2, scroll 100 and lead 4, viewport y 28 is document y 28 / 2 + 96 = 110, and
  // ToViewport leads back to 28.
  QPointF s(horizontalScrollBar()->value(), verticalScrollBar()->value() - Lead());
  return vp / Scale() + s;
}

void TextWindow::AdjustScrollRanges() {
  // The scroll bars count document pixels; the viewport shows its size
  // divided by the zoom of them.
  const double z = Scale();
  QSizeF d = document()->documentLayout()->documentSize();
  // A viewport 600 high at scale 2 shows 300 document pixels; a document of 1000 without lead then
  // scrolls from 0 to 700.
  int vw = static_cast<int>(viewport()->width() / z), vh = static_cast<int>(viewport()->height() / z);
  horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(d.width())) - vw));
  horizontalScrollBar()->setPageStep(std::max(1, vw));
  // The lead counts as part of the height, or the last lines could not be scrolled fully into
  // view.
  verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(d.height() + Lead())) - vh));
  verticalScrollBar()->setPageStep(std::max(1, vh));
}

void TextWindow::EnsureCaretVisible() {
  const double z = Scale();
  if (!Custom()) return;  // the editor's own scrolling is right
  const double lead = Lead();
  QPointF s(horizontalScrollBar()->value(), verticalScrollBar()->value());
  // cursorRect counts unzoomed pixels from the scroll position; adding that position gives
  // document coordinates.
  QRectF d = QRectF(cursorRect()).translated(s);
  double vw = viewport()->width() / z, vh = viewport()->height() / z;
  // The view shows the document from scroll - lead for vh pixels. With vh 300, lead 4 and scroll 0
  // it ends at 296; a caret ending at 320 sets the bar to 24, and the view then ends at exactly
  // 320. Rounding goes outward so that the caret is not cut.
  if (d.bottom() > s.y() - lead + vh)
    verticalScrollBar()->setValue(static_cast<int>(std::ceil(d.bottom() - vh + lead)));
  else if (d.top() < s.y() - lead)
    verticalScrollBar()->setValue(static_cast<int>(std::floor(d.top() + lead)));
  if (d.right() > s.x() + vw)
    horizontalScrollBar()->setValue(static_cast<int>(std::ceil(d.right() - vw)));
  else if (d.left() < s.x())
    horizontalScrollBar()->setValue(static_cast<int>(std::floor(d.left())));
}

void TextWindow::resizeEvent(QResizeEvent* e) {
  QTextEdit::resizeEvent(e);
  // Comes after the editor's own handling, which sets ranges for an unzoomed view.
  if (Custom() || wasCustom_) AdjustScrollRanges();
}

void TextWindow::focusInEvent(QFocusEvent* e) {
  QTextEdit::focusInEvent(e);
  // PaintScaled draws the caret itself, so this window needs a blink timer of its own besides the
  // editor's.
  RestartBlink();
}

void TextWindow::focusOutEvent(QFocusEvent* e) {
  blink_.stop();
  QTextEdit::focusOutEvent(e);
}

void TextWindow::RestartBlink() {
  caretOn_ = true;
  // The flash time is a full cycle of on and off, so the timer runs at half of it: 1000 gives a
  // change every 500 ms. With 0 or less the caret does not blink and stays on.
  int t = QApplication::cursorFlashTime();
  if (t > 0)
    blink_.start(t / 2, this);
  else
    blink_.stop();
}

void TextWindow::timerEvent(QTimerEvent* e) {
  // The editor has timers of its own; they must reach it or what it does with them stops working.
  if (e->timerId() != blink_.timerId()) {
    QTextEdit::timerEvent(e);
    return;
  }
  caretOn_ = !caretOn_;
  if (Custom()) viewport()->update();
}

void TextWindow::PassOn(QMouseEvent* e) {
  // Names the base class in each call. Calling the handlers without it would come back to the
  // overrides here and from there to PassOn again.
  auto handle = [this](QMouseEvent* m) {
    switch (m->type()) {
      case QEvent::MouseButtonPress: QTextEdit::mousePressEvent(m); break;
      case QEvent::MouseButtonRelease: QTextEdit::mouseReleaseEvent(m); break;
      case QEvent::MouseButtonDblClick: QTextEdit::mouseDoubleClickEvent(m); break;
      default: QTextEdit::mouseMoveEvent(m); break;
    }
  };
  if (!Custom()) {
    handle(e);
    return;
  }
  // The editor maps a viewport point by adding the scroll position: given
  // the point divided by the zoom, less the lead, it reaches the right
  // document point.
  QMouseEvent scaled(e->type(), e->position() / Scale() - QPointF(0, Lead()), e->scenePosition(), e->globalPosition(), e->button(), e->buttons(),
                     e->modifiers(), e->pointingDevice());
  // At scale 2 and lead 4, the point 200, 100 reaches the editor as 100, 46.
  handle(&scaled);
  // The editor answered the copy; Qt looks at the original to decide whether the parent gets the
  // event too.
  e->setAccepted(scaled.isAccepted());
}

// The index of the character under a viewport point, or -1 when the point is not on text.
int TextWindow::CharAt(const QPoint& vp) const {
  QPointF docPos = ToDocument(vp);
  int p = document()->documentLayout()->hitTest(docPos, Qt::ExactHit);
  if (p < 0) return -1;
  // hitTest gives the nearest boundary: the character is the one on the
  // point's side of it (cursorRect counts unzoomed viewport pixels).
  QTextCursor c(document());
  c.setPosition(p);
  QRect r = cursorRect(c);
  // On the right half of character 7 hitTest gives boundary 8, and the point lies left of it, so
  // the answer is 7; on the left half it gives 7 directly.
  if (vp.x() / Scale() < r.x() && p > 0) return p - 1;
  // The boundary after the last character belongs to that character. In an empty document this
  // gives -1, no character.
  return p < control_->TextLength() ? p : p - 1;
}

// Unlike CharAt this gives a place between characters and has an answer for any point, as a drop
// needs. The clamp also takes up a -1 from hitTest.
int TextWindow::PositionAt(const QPoint& vp) const {
  int p = document()->documentLayout()->hitTest(ToDocument(vp), Qt::FuzzyHit);
  return std::clamp(p, 0, control_->TextLength());
}

// The picture's place in document coordinates, without scroll, lead or zoom. It is empty when no
// picture stands at POS or its block is not laid out.
QRectF TextWindow::PictureRect(int pos) const {
  if (pos < 0 || !control_->ImageAt(pos)) return {};
  QTextBlock b = document()->findBlock(pos);
  QTextLayout* tl = b.layout();
  if (!tl) return {};
  int rel = pos - b.position();
  QTextLine line = tl->lineForTextPosition(rel);
  if (!line.isValid()) return {};
  QTextCursor c(document());
  // A cursor reports the format of the character before it, so it has to stand behind the picture
  // to read the picture's own size.
  c.setPosition(pos + 1);
  QTextImageFormat f = c.charFormat().toImageFormat();
  // A picture stands on the base line of its line.
  double x = line.cursorToX(rel);
  QPointF o = tl->position();
  // With the line at 20, an ascent of 50 and a picture 40 high, the top is at 30 and the lower
  // edge on the base line at 70.
  return QRectF(o.x() + x, o.y() + line.y() + line.ascent() - f.height(), f.width(), f.height());
}

int TextWindow::SelectedPicture() const {
  // In a read-only window no picture counts as selected, which also switches off the handles and
  // sizing.
  if (isReadOnly()) return -1;
  QTextCursor c = textCursor();
  // The selection must cover exactly one character; it may have been made in either direction.
  if (std::abs(c.anchor() - c.position()) != 1) return -1;
  int p = std::min(c.anchor(), c.position());
  return control_->ImageAt(p) ? p : -1;
}

namespace {
constexpr double kHandlePx = 7;  // screen pixels, whatever the zoom

// Centre of handle I of R (see TextWindow::HandleAt).
QPointF HandleCentre(const QRectF& r, int i) {
  // 0 to 3 are the corners clockwise from the top left, 4 to 7 the sides clockwise from the top.
  // SizedRect and FinishSizing rely on corners being below 4.
  switch (i) {
    case 0: return r.topLeft();
    case 1: return r.topRight();
    case 2: return r.bottomRight();
    case 3: return r.bottomLeft();
    case 4: return {r.center().x(), r.top()};
    case 5: return {r.right(), r.center().y()};
    case 6: return {r.center().x(), r.bottom()};
    default: return {r.left(), r.center().y()};
  }
}

Qt::CursorShape HandleCursor(int i) {
  switch (i) {
    case 0:
    case 2: return Qt::SizeFDiagCursor;
    case 1:
    case 3: return Qt::SizeBDiagCursor;
    case 4:
    case 6: return Qt::SizeVerCursor;
    default: return Qt::SizeHorCursor;
  }
}
}  // namespace

int TextWindow::HandleAt(const QPoint& vp) const {
  int sel = SelectedPicture();
  if (sel < 0) return -1;
  QRectF r = PictureRect(sel);
  QPointF d = ToDocument(vp);
  // Half a handle and one more screen pixel, turned into document units: at scale 2 that is 4.5 /
  // 2 = 2.25.
  double half = (kHandlePx / 2 + 1) / Scale();
  // Corners are tried before sides, so they win where the handles of a small picture overlap.
  for (int i = 0; i < 8; ++i) {
    QPointF c = HandleCentre(r, i);
    if (std::abs(d.x() - c.x()) <= half && std::abs(d.y() - c.y()) <= half) return i;
  }
  return -1;
}

// The rectangle the picture would have with the pointer at this document point. It starts from
// startRect_ each time and not from the last result, so rounding does not add up during a drag.
QRectF TextWindow::SizedRect(const QPointF& pointer) const {
  const QRectF& r = startRect_;
  // The proportions below divide by both sides.
  if (r.width() <= 0 || r.height() <= 0) return r;
  const int h = dragHandle_;
  // The handle follows the pointer from where it was grabbed.
  const QPointF pt = HandleCentre(r, h) + (pointer - pressDoc_);
  bool left = h == 0 || h == 3 || h == 7, right = h == 1 || h == 2 || h == 5;
  bool top = h == 0 || h == 1 || h == 4, bottom = h == 2 || h == 3 || h == 6;
  double w = r.width(), ht = r.height();
  if (left) w = r.right() - pt.x();
  if (right) w = pt.x() - r.left();
  if (top) ht = r.bottom() - pt.y();
  if (bottom) ht = pt.y() - r.top();
  // At least one pixel: pulling a side past the opposite one does not turn the picture over.
  w = std::max(1.0, w);
  ht = std::max(1.0, ht);
  if (h < 4) {
    // Corners keep the proportions: the side changed more wins.
    double fx = w / r.width(), fy = ht / r.height();
    // A 100 x 50 picture pulled by its corner to 150 x 60 has the factors 1.5 and 1.2; 1.5 is
    // further from 1, so it becomes 150 x 75.
    double f = std::abs(fx - 1) >= std::abs(fy - 1) ? fx : fy;
    w = r.width() * f;
    ht = r.height() * f;
  }
  QRectF out(r.topLeft(), QSizeF(w, ht));
  // The sides that were not pulled stay where they are: a pull at the left edge keeps the right
  // one in place.
  if (left) out.moveRight(r.right());
  if (top) out.moveBottom(r.bottom());
  return out;
}

// Turns the pulled outline into new scales in percent, measured against the scales the picture has
// now.
void TextWindow::FinishSizing(const QPointF& pt) {
  uint16_t id = control_->ImageAt(dragPicture_);
  TxImageRecord rec;
  // The picture is looked up again by its position, since the document can have changed since the
  // press; without a picture there the sizing is dropped.
  if (!id || !control_->ImageInfo(id, rec) || startRect_.width() <= 0 || startRect_.height() <= 0) return;
  QRectF nr = SizedRect(pt);
  double fx = nr.width() / startRect_.width(), fy = nr.height() / startRect_.height();
  if (dragHandle_ < 4) {
    // One factor for both sides, held where both scales stay in 10..250 %.
    double lo = std::max(10.0 / rec.scaleX, 10.0 / rec.scaleY), hi = std::min(250.0 / rec.scaleX, 250.0 / rec.scaleY);
    // With scales 100 and 50 the factor may run from 0.2 to 2.5, so a pull to 3 gives 250 and 125
    // %. The clamp needs lo <= hi, which holds as long as both scales are already in 10..250.
    fx = fy = std::clamp(fx, lo, hi);
  }
  auto scaled = [](uint16_t s, double f) {
    // The side handles change one scale freely, so the range has to be applied here as well.
    return static_cast<uint16_t>(std::clamp<long>(std::lround(s * f), 10, 250));
  };
  uint16_t sx = scaled(rec.scaleX, fx), sy = scaled(rec.scaleY, fy);
  // A click on a handle without a real pull ends here, with no notification and no edit.
  if (sx == rec.scaleX && sy == rec.scaleY) return;
  // Too large for the page's text area: the picture keeps its size.
  if (!control_->SetImageScale(id, sx, sy)) return;
  control_->Notify(TN_OBJECTSIZED, id);
  control_->UserEdited();
}

void TextWindow::keyPressEvent(QKeyEvent* e) {
  if (drag_ != Drag::None && e->key() == Qt::Key_Escape) {
    // Esc drops a move or size begun with the mouse; the picture stays.
    drag_ = Drag::None;
    dropPosition_ = -1;
    viewport()->update();
    return;
  }
  // Typing replaces the selection, so the control must know the one the editor shows.
  SyncToControl();
  if (blink_.isActive()) RestartBlink();
  const QString t = e->text();
  // Keys with Ctrl, Alt or Meta are commands for the editor even when they carry text.
  bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (plain && !t.isEmpty() && t.at(0).isPrint()) {
    // The control inserts printable text, not the editor. When it refuses, nothing is inserted and
    // no TN_CHANGE is sent, but the key is still used up.
    if (control_->TypeText(t)) {
      SyncFromControl();
      control_->Notify(TN_CHANGE, 0);
    }
    EnsureCaretVisible();
    return;
  }
  // The editor handles the remaining keys. The document's revision tells afterwards whether one of
  // them changed the text or only moved the caret.
  int before = document()->revision();
  QTextEdit::keyPressEvent(e);
  SyncToControl();
  EnsureCaretVisible();
  if (document()->revision() != before) control_->UserEdited();
}

void TextWindow::mousePressEvent(QMouseEvent* e) {
  const QPoint vp = e->position().toPoint();
  if (e->button() == Qt::LeftButton && !isReadOnly()) {
    int sel = SelectedPicture();
    // Handles are tested before pictures because they reach a little beyond the picture's edge.
    // The editor does not see this press, so the selection stays.
    if (int handle = HandleAt(vp); handle >= 0 && sel >= 0) {
      drag_ = Drag::Sizing;
      dragPicture_ = sel;
      dragHandle_ = handle;
      startRect_ = liveRect_ = PictureRect(sel);
      pressPoint_ = vp;
      // SizedRect moves the handle by the distance from this point, so the picture does not jump
      // when the handle was not hit at its centre.
      pressDoc_ = ToDocument(vp);
      return;
    }
    int p = CharAt(vp);
    // CharAt can name the picture for a point beside or above it in the same line; the rectangle
    // makes sure that the picture itself was hit.
    if (p >= 0 && control_->ImageAt(p) && PictureRect(p).contains(ToDocument(vp))) {
      // A click on a picture selects it (its handles show); dragging it on
      // moves it.
      QTextCursor c(document());
      c.setPosition(p);
      c.setPosition(p + 1, QTextCursor::KeepAnchor);
      setTextCursor(c);
      SyncToControl();
      // Still only a click: mouseMoveEvent turns it into Moving once the pointer has gone far
      // enough.
      drag_ = Drag::Pressed;
      dragPicture_ = p;
      pressPoint_ = vp;
      viewport()->update();
      control_->Notify(TN_OBJECTCLICKED, control_->ImageAt(p));
      return;
    }
  }
  PassOn(e);
  // Before the notifications below, so that a host asking for the selection gets the new one.
  SyncToControl();
  if (e->button() != Qt::LeftButton) return;
  int p = CharAt(vp);
  if (p < 0) return;
  // Reached for pictures in read-only windows too. A picture inside a field is reported as a
  // picture.
  if (uint16_t img = control_->ImageAt(p)) {
    control_->Notify(TN_OBJECTCLICKED, img);
  } else if (uint16_t f = control_->FieldAt(p)) {
    control_->Notify(TN_FIELDCLICKED, f);
  }
}

void TextWindow::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint vp = e->position().toPoint();
  // The drag state is cleared before the work, so that anything called from here on finds no drag
  // under way.
  Drag was = drag_;
  drag_ = Drag::None;
  dropPosition_ = -1;
  if (was == Drag::Sizing) {
    FinishSizing(ToDocument(vp));
    viewport()->update();
    return;
  }
  if (was == Drag::Moving) {
    // Read before the move: afterwards another character may stand at dragPicture_.
    uint16_t id = control_->ImageAt(dragPicture_);
    if (id && control_->MovePicture(dragPicture_, PositionAt(vp))) {
      SyncFromControl();
      control_->Notify(TN_OBJECTMOVED, id);
      control_->UserEdited();
    }
    viewport()->update();
    return;
  }
  // The editor never got the press, so it must not get the release either.
  if (was == Drag::Pressed) return;
  PassOn(e);
  SyncToControl();
}

void TextWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  int p = CharAt(e->position().toPoint());
  uint16_t img = p >= 0 ? control_->ImageAt(p) : 0;
  uint16_t f = p >= 0 ? control_->FieldAt(p) : 0;
  // On a picture or field the editor is left out, so its usual selection of a word does not happen
  // there.
  if (!img && !f) PassOn(e);
  SyncToControl();
  // One notification per double click, with the picture before the field and the field before
  // plain text.
  if (img)
    control_->Notify(TN_OBJECTDBLCLICKED, img);
  else if (f)
    control_->Notify(TN_FIELDDBLCLICKED, f);
  else
    control_->Notify(TN_DBLCLICK, 0);
}

void TextWindow::mouseMoveEvent(QMouseEvent* e) {
  const QPoint vp = e->position().toPoint();
  if (drag_ == Drag::Sizing) {
    liveRect_ = SizedRect(ToDocument(vp));
    viewport()->update();
    return;
  }
  // Below the system's drag distance it stays a click, so a slight tremble of the hand does not
  // move the picture.
  if (drag_ == Drag::Pressed && (vp - pressPoint_).manhattanLength() >= QApplication::startDragDistance())
    drag_ = Drag::Moving;
  if (drag_ == Drag::Moving) {
    dropPosition_ = PositionAt(vp);
    viewport()->update();
    return;
  }
  // Withheld from the editor, which saw no press and has no selection of its own to extend.
  if (drag_ == Drag::Pressed) return;
  PassOn(e);
  // The pointer tells what a press would do: size at a handle, move on the
  // selected picture.
  int handle = HandleAt(vp);
  int sel = SelectedPicture();
  // In the same order as mousePressEvent: a handle before the picture's area. The I-beam is
  // restored only when another shape is set.
  if (handle >= 0)
    viewport()->setCursor(HandleCursor(handle));
  else if (sel >= 0 && PictureRect(sel).contains(ToDocument(vp)))
    viewport()->setCursor(Qt::SizeAllCursor);
  else if (viewport()->cursor().shape() != Qt::IBeamCursor && !isReadOnly())
    viewport()->setCursor(Qt::IBeamCursor);
  int p = CharAt(vp);
  uint16_t f = p >= 0 ? control_->FieldAt(p) : 0;
  // Sent with every move over a field, not only on entering it.
  if (f) control_->Notify(TN_FIELDSETCURSOR, f);
  hoverField_ = f;
}

void TextWindow::paintEvent(QPaintEvent* e) {
  if (!Custom())
    QTextEdit::paintEvent(e);
  else
    PaintScaled(e);
  // The overlays open a painter of their own, and a widget takes one at a time: the one used for
  // the text must have ended by now.
  PaintOverlays();
}

// Draws the document through its layout, since the editor itself cannot zoom its painting. Caret
// and selection must therefore be drawn here too.
void TextWindow::PaintScaled(QPaintEvent* e) {
  const double z = Scale();
  // The editor asks for repaints of unzoomed rectangles (the caret): a
  // partial repaint is followed by a whole one.
  if (e->rect() != viewport()->rect() && !fullRepaintPending_) {
    // One request at a time. The whole repaint covers the full viewport and so does not ask for
    // another, which ends the chain. It is queued because this paint is still running.
    fullRepaintPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          fullRepaintPending_ = false;
          viewport()->update();
        },
        Qt::QueuedConnection);
  }
  QPainter p(viewport());
  QPointF s(horizontalScrollBar()->value(), verticalScrollBar()->value() - Lead());
  p.scale(z, z);
  p.translate(-s);
  QAbstractTextDocumentLayout::PaintContext ctx;
  ctx.palette = palette();
  // The repaint area in document units, one pixel larger on each side to cover rounding.
  ctx.clip = QRectF(QPointF(e->rect().topLeft()) / z + s, QSizeF(e->rect().size()) / z).adjusted(-1, -1, 1, 1);
  p.setClipRect(ctx.clip);
  QTextCursor tc = textCursor();
  // Left alone, the position in the context means no caret.
  if (hasFocus() && !isReadOnly() && caretOn_) ctx.cursorPosition = tc.position();
  if (tc.hasSelection()) {
    QAbstractTextDocumentLayout::Selection sel;
    sel.cursor = tc;
    sel.format.setBackground(palette().brush(QPalette::Highlight));
    sel.format.setForeground(palette().brush(QPalette::HighlightedText));
    ctx.selections.append(sel);
  }
  for (const ExtraSelection& x : extraSelections()) ctx.selections.append({x.cursor, x.format});
  document()->documentLayout()->draw(&p, ctx);
}

void TextWindow::PaintOverlays() {
  // Paragraph frames: lines on the chosen sides, joined between framed
  // neighbours unless the frames are separate.
  QPainter pt(viewport());
  pt.scale(Scale(), Scale());
  pt.translate(0, Lead());
  QAbstractTextDocumentLayout* lay = document()->documentLayout();
  // Rectangles in document coordinates need this offset below. What comes from cursorRect already
  // has the scroll position taken off and must not be moved again.
  QPointF off(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    QTextBlockFormat bf = b.blockFormat();
    int flags = bf.intProperty(QTextFormat::UserProperty + 10);
    // Bits 1, 2, 4 and 8 are the left, right, top and bottom lines, 0x10 the tab lines. The bits
    // for double (0x40) and separate frames (0x80) draw nothing by themselves.
    if (!(flags & 0x1F)) continue;
    // The width is stored in twips; a line is at least one pixel wide.
    double width = std::max(1.0, bf.intProperty(QTextFormat::UserProperty + 11) / 15.0);
    double dist = bf.intProperty(QTextFormat::UserProperty + 12) / 15.0;
    // The frame runs in the room the block's margins leave around the text:
    // vertically around the block's lines as laid out, horizontally around
    // the text width between the margins.
    QRectF br = lay->blockBoundingRect(b);
    QRectF lines;
    if (QTextLayout* tl = b.layout())
      for (int i = 0; i < tl->lineCount(); ++i) lines |= tl->lineAt(i).rect().translated(tl->position());
    // Without laid-out lines the block's rectangle less its vertical margins stands in for them.
    if (lines.isNull()) lines = br.adjusted(0, bf.topMargin(), 0, -bf.bottomMargin());
    QRectF r(br.left() + bf.leftMargin(), lines.top(), br.width() - bf.leftMargin() - bf.rightMargin(), lines.height());
    // The pen is centred on the line, so half its width is added to keep the distance clear:
    // distance 4 and width 2 put the line at 5, covering 4 to 6.
    r = r.translated(off).adjusted(-dist - width / 2, -dist - width / 2, dist + width / 2, dist + width / 2);
    auto sameFrame = [&](const QTextBlock& o) {
      return o.isValid() && !(flags & 0x80) && o.blockFormat().intProperty(QTextFormat::UserProperty + 10) == flags;
    };
    pt.setPen(QPen(Qt::black, width));
    const bool left = flags & 1, right = flags & 2;
    // Neighbours with the same flags share one box: the top line is drawn on the first of them
    // only and the bottom line on the last.
    const bool top = (flags & 4) && !sameFrame(b.previous()), bottom = (flags & 8) && !sameFrame(b.next());
    auto sides = [&](const QRectF& q) {
      if (left) pt.drawLine(q.topLeft(), q.bottomLeft());
      if (right) pt.drawLine(q.topRight(), q.bottomRight());
      if (top) pt.drawLine(q.topLeft(), q.topRight());
      if (bottom) pt.drawLine(q.bottomLeft(), q.bottomRight());
    };
    sides(r);
    // Double lines: a second frame outside the first, its corners meeting.
    double s = width + 2;
    // With width 1 the second line is 3 pixels further out, which leaves 2 clear between them.
    // Only sides that have a line are moved, so the outer lines end where the drawn sides are.
    if (flags & 0x40) sides(r.adjusted(left ? -s : 0, top ? -s : 0, right ? s : 0, bottom ? s : 0));
    if (flags & 0x10) {
      // Tab lines: a vertical line at each TAB of the paragraph, splitting it into columns.
      const QString t = b.text();
      for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != QChar('\t')) continue;
        QTextCursor c(b);
        // One past the TAB is where the next column's text begins; the line stands 2 pixels before
        // it.
        c.setPosition(b.position() + static_cast<int>(i) + 1);
        double x = cursorRect(c).x() - 2;
        pt.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
      }
    }
  }
  // The selected picture: a frame with handles; while sizing the new
  // outline, while moving the place it would go to. Lines one screen pixel.
  QPen thin(QColor(0, 0, 0), 0);
  // In document units, since the painter is zoomed: 3.5 at scale 2 comes out as 7 screen pixels.
  const double hs = kHandlePx / Scale();
  if (drag_ == Drag::Sizing) {
    pt.setPen(QPen(QColor(0, 0, 0), 0, Qt::DashLine));
    pt.setBrush(Qt::NoBrush);
    pt.drawRect(liveRect_.translated(off));
  }
  // While sizing, the old outline with its handles stays visible under the dashed new one; while
  // moving, only the drop place is shown.
  if (int sel = SelectedPicture(); sel >= 0 && drag_ != Drag::Moving) {
    QRectF r = PictureRect(sel).translated(off);
    pt.setPen(thin);
    pt.setBrush(Qt::NoBrush);
    pt.drawRect(r);
    pt.setBrush(QColor(255, 255, 255));
    for (int i = 0; i < 8; ++i) {
      QPointF c = HandleCentre(r, i);
      pt.drawRect(QRectF(c.x() - hs / 2, c.y() - hs / 2, hs, hs));
    }
  }
  if (drag_ == Drag::Moving && dropPosition_ >= 0) {
    QTextCursor c(document());
    c.setPosition(dropPosition_);
    QRectF cr = cursorRect(c);
    // Divided by the scale to stay 2 screen pixels wide at any zoom.
    pt.setPen(QPen(QColor(0, 0, 0), 2 / Scale()));
    pt.drawLine(QPointF(cr.left(), cr.top()), QPointF(cr.left(), cr.bottom()));
  }
}

QMimeData* TextWindow::createMimeDataFromSelection() const {
  // Qt declares this function const, but the control must first learn which selection to copy. The
  // document itself is not changed.
  const_cast<TextWindow*>(this)->SyncToControl();
  return control_->CreateMimeData();
}

bool TextWindow::canInsertFromMimeData(const QMimeData* m) const {
  // Says only that the kind of data is welcome; InsertFromMime decides whether anything goes in.
  return m && (m->hasFormat("application/x-kelvo-txd") || m->hasImage() || m->hasText());
}

// Pasted and dropped data both arrive here. The control inserts at its own selection, so that is
// brought up to date first.
void TextWindow::insertFromMimeData(const QMimeData* m) {
  SyncToControl();
  if (control_->InsertFromMime(m)) {
    SyncFromControl();
    control_->Notify(TN_CHANGE, 0);
  }
}

HWND CREATETEXTCONTROL(QWidget* host, HWND parent, uint16_t id, const TxRect* rect, int, int) {
  auto* w = new TextWindow(host, parent, id);
  // Without a handle nobody could reach the window, so it is given up and 0 returned.
  if (!w->Handle()) {
    delete w;
    return 0;
  }
  Place(w, rect, 1000, 500);
  w->show();
  return w->Handle();
}

// ---- button bar -----------------------------------------------------------

namespace {

// One picture of the bar at SIZE logical pixels for a screen of DPR: the
// type styles as letters (the German bold "F", italic "K", underline "U"),
// the alignments as lines of text, the colour as an "A" over a colour bar,
// the paragraph frame as lines in a box.
QPixmap DrawPicture(uint16_t id, int size, qreal dpr) {
  // The pixmap holds SIZE times DPR real pixels, 36 x 36 for 18 at a ratio of 2, while the painter
  // goes on counting logical ones.
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(size / 20.0, size / 20.0);  // drawn on a 20 x 20 grid
  const QColor ink(24, 24, 24);
  auto letter = [&](const QString& t, bool bold, bool italic, QFont::StyleHint hint) {
    QFont f(hint == QFont::Serif ? QStringLiteral("Times New Roman") : QStringLiteral("Arial"));
    f.setStyleHint(hint);
    f.setPixelSize(16);
    f.setBold(bold);
    f.setItalic(italic);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRectF(0, 0, 20, 18), Qt::AlignCenter, t);
  };
  auto textLines = [&](int align, QRectF box) {
    // Four lines of text, long and short by turns, set as the paragraph is.
    for (int i = 0; i < 4; ++i) {
      // In a box 14 wide the lines are 14 and 8.68 long; centred about x 10, a short one starts at
      // 5.66.
      double len = (i % 2) ? box.width() * 0.62 : box.width();
      double x = align == 1 ? box.left() : align == 3 ? box.center().x() - len / 2 : box.right() - len;
      p.fillRect(QRectF(x, box.top() + i * box.height() / 4, len, 1.6), ink);
    }
  };
  switch (id) {
    case 11: letter(QStringLiteral("F"), true, false, QFont::Serif); break;
    case 12: letter(QStringLiteral("K"), false, true, QFont::Serif); break;
    case 13:
      letter(QStringLiteral("U"), false, false, QFont::Serif);
      p.fillRect(QRectF(5, 17, 10, 1.6), ink);
      break;
    case 21: textLines(1, QRectF(3, 4, 14, 13)); break;
    // The ids and the alignment codes do not run in step: 22 is centred, code 3, and 23 is right,
    // code 2.
    case 22: textLines(3, QRectF(3, 4, 14, 13)); break;
    case 23: textLines(2, QRectF(3, 4, 14, 13)); break;
    case 18765:  // text colour
      letter(QStringLiteral("A"), true, false, QFont::SansSerif);
      p.fillRect(QRectF(3, 15.5, 14, 3.5), QColor(210, 30, 30));
      break;
    case 18766: {  // paragraph frame
      p.setPen(QPen(ink, 1.4));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(2.5, 2.5, 15, 15));
      textLines(1, QRectF(5.5, 6, 9, 9));
      break;
    }
    // An id without a picture leaves the pixmap transparent.
    default: break;
  }
  return pm;
}

QString ButtonTip(uint16_t id, uint16_t command) {
  // The ids are tried first, then the command. The text also serves as the button's accessible
  // name.
  switch (id) {
    case 11: return QStringLiteral("Fett");
    case 12: return QStringLiteral("Kursiv");
    case 13: return QStringLiteral("Unterstrichen");
    case 21: return QStringLiteral("Linksbündig");
    case 22: return QStringLiteral("Zentriert");
    case 23: return QStringLiteral("Rechtsbündig");
    default: break;
  }
  if (command == BB_COLOR) return QStringLiteral("Textfarbe");
  if (command == BB_PGFRAME) return QStringLiteral("Absatzrahmen");
  return {};
}

int AlignCodeOf(Qt::Alignment a) {
  if (a & Qt::AlignRight) return 2;
  if (a & Qt::AlignHCenter) return 3;
  // Any other alignment, justified text included, counts as left.
  return 1;
}

}  // namespace

QIcon ButtonPicture(uint16_t id) {
  QIcon icon;
  // One pixmap for ordinary and one for high-density screens; Qt picks the fitting one.
  for (qreal dpr : {1.0, 2.0}) icon.addPixmap(DrawPicture(id, 18, dpr));
  return icon;
}

// What the bar shows for the caret or selection: a type style counts only when all selected text
// has it, and align 0 stands for mixed paragraphs.
SelectionState StateOfSelection(TextControl& c) {
  SelectionState st;
  const QTextCursor& cur = c.Cursor();
  QTextDocument* d = c.Document();
  int a = std::min(cur.anchor(), cur.position()), e = std::max(cur.anchor(), cur.position());
  bool anyText = false;
  if (a != e) {
    // Starts as set, and each piece of text can only clear it: one plain word in a bold selection
    // turns bold off.
    st.bold = st.italic = st.underline = true;
    for (QTextBlock b = d->findBlock(a); b.isValid() && b.position() < e; b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        QTextFragment fr = it.fragment();
        // Blocks are walked whole, so pieces beside the selection are left out: for 5 to 9, a
        // piece covering 0 to 4 ends at 5 and does not count.
        if (fr.position() + fr.length() <= a || fr.position() >= e) continue;
        QTextCharFormat f = fr.charFormat();
        if (f.isImageFormat()) continue;  // a picture has no type style
        anyText = true;
        st.bold = st.bold && f.fontWeight() >= QFont::Bold;
        st.italic = st.italic && f.fontItalic();
        st.underline = st.underline && f.fontUnderline();
      }
  }
  // Without a selection, or with one that holds no text, the format at the caret decides and
  // replaces the starting values.
  if (!anyText) {
    TxCharAttr at = c.CaretAttributes();
    st.bold = at.flags & txf::kBold;
    st.italic = at.flags & txf::kItalic;
    st.underline = at.flags & txf::kUnderline;
  }
  // A selection ending at the start of a paragraph does not take it in.
  QTextBlock first = d->findBlock(a), last = d->findBlock(e);
  // Selecting paragraph one with its break ends at the start of paragraph two; only the first
  // one's alignment should then count.
  if (e > a && last.position() == e && last != first) last = last.previous();
  st.align = AlignCodeOf(first.blockFormat().alignment());
  for (QTextBlock b = first; b.isValid(); b = b.next()) {
    if (AlignCodeOf(b.blockFormat().alignment()) != st.align) {
      // One paragraph that differs is enough, so the search stops and no alignment button will be
      // pressed.
      st.align = 0;
      break;
    }
    if (b == last) break;
  }
  return st;
}

ButtonBar::ButtonBar(QWidget* host, HWND parent, uint32_t flags, std::vector<Button> table)
    : QWidget(host), flags_(flags) {
  Register(parent);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(2, 1, 2, 1);
  lay->setSpacing(1);
  bool first = true;
  auto group = [&](const Button& bt) {
    // Style 4 starts a group: a little room before it.
    if ((bt.style & 4) && !first) lay->addSpacing(6);
    first = false;
  };
  auto tool = [&](const Button& bt, bool checkable) {
    auto* b = new QToolButton(this);
    b->setIcon(ButtonPicture(bt.id));
    b->setIconSize(QSize(18, 18));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setToolTip(ButtonTip(bt.id, bt.command));
    b->setAccessibleName(b->toolTip());
    b->setCheckable(checkable);
    b->setAutoRaise(!(flags_ & 2));
    // Clicking a button leaves the focus in the text window.
    b->setFocusPolicy(Qt::NoFocus);
    lay->addWidget(b);
    buttons_[bt.id] = b;
    return b;
  };
  // Ids 1 and 2 are the font and size boxes, 11 to 13 the type styles, 21 to 23 the alignments.
  // Other entries get a button only for the two commands known below.
  for (const Button& bt : table) {
    switch (bt.id) {
      case 1:
        group(bt);
        font_ = new QComboBox(this);
        font_->setEditable(true);
        font_->addItems({"Arial", "Courier New", "Times New Roman"});
        font_->setToolTip(QStringLiteral("Schriftart"));
        font_->setMinimumContentsLength(14);
        lay->addWidget(font_);
        // This signal comes from a choice by the user, not from setCurrentText, so UpdateState can
        // fill the box without setting the font again.
        connect(font_, &QComboBox::textActivated, this, [this](const QString& f) {
          QByteArray a = QByteArray::fromStdString(charset::Utf8ToAnsi(f.toStdString()));
          // TX_SETFONT carries either the face as an argument or the size as its word, with the
          // other left out. The argument only points into A, which lives until Apply returns.
          Apply(TX_SETFONT, 0, std::string_view(a.constData(), static_cast<size_t>(a.size())));
        });
        break;
      case 2:
        group(bt);
        size_ = new QComboBox(this);
        for (int s : {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36}) size_->addItem(QString::number(s));
        size_->setToolTip(QStringLiteral("Schriftgröße"));
        lay->addWidget(size_);
        connect(size_, &QComboBox::textActivated, this, [this](const QString& s) { Apply(TX_SETFONT, s.toUShort()); });
        break;
      case 11:
      case 12:
      case 13: {
        group(bt);
        static const uint16_t on[] = {4, 8, 16};
        const uint16_t bit = on[bt.id - 11];
        // The low byte switches a style on, the high byte off: bold is sent as 4 or as 0x0400.
        connect(tool(bt, true), &QToolButton::clicked, this,
                [this, bit](bool pressed) { Apply(TX_SETSTYLE, pressed ? bit : static_cast<uint16_t>(bit << 8)); });
        break;
      }
      case 21:
      case 22:
      case 23: {
        group(bt);
        WPARAM code = bt.id == 21 ? 1 : bt.id == 22 ? 3 : 2;
        // The button's new state is ignored: a second click sets the same alignment again, and
        // UpdateState presses the button back in.
        connect(tool(bt, true), &QToolButton::clicked, this, [this, code] { Apply(TX_SETALIGN, code); });
        break;
      }
      default:
        // The program's own buttons send their command to the bar's parent.
        if (bt.command == BB_COLOR || bt.command == BB_PGFRAME) {
          group(bt);
          uint16_t cmd = bt.command;
          connect(tool(bt, false), &QToolButton::clicked, this, [this, cmd] {
            // The low word names the bar as the sender; the high word is 0.
            if (parent_) win16::SendMessage(parent_, win16::WM_COMMAND, cmd, MakeLong(hwnd_, 0));
          });
        }
        break;
    }
  }
  lay->addStretch(1);
}

QToolButton* ButtonBar::ButtonOf(uint16_t id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

// A handle ties the bar to that window; 0 unties it, and the bar then follows whichever text
// window reports next.
void ButtonBar::SetTarget(HWND t) {
  target_ = t;
  linked_ = t != 0;
  UpdateState();
}

void ButtonBar::Apply(uint16_t msg, WPARAM w, TxArg arg) {
  if (!target_) return;
  SendTx(target_, msg, w, 0, std::move(arg));
  // The click has already toggled the button; this puts it back to what the text really has, in
  // case the control refused.
  UpdateState();
  if (QWidget* tw = WindowFromHandle(target_)) tw->setFocus();
}

void ButtonBar::UpdateState() {
  TextControl* c = FromHandle(target_);
  // When the window is gone the bar keeps showing its last state.
  if (!c) return;
  SelectionState st = StateOfSelection(*c);
  auto press = [&](uint16_t id, bool on) {
    // setChecked does not raise the clicked signal, so showing the state does not apply it.
    if (QToolButton* b = ButtonOf(id)) b->setChecked(on);
  };
  press(11, st.bold);
  press(12, st.italic);
  press(13, st.underline);
  press(21, st.align == 1);
  press(22, st.align == 3);
  press(23, st.align == 2);
  TxCharAttr a = c->CaretAttributes();
  if (font_) font_->setCurrentText(QString::fromStdString(a.face));
  // Twentieths of a point to whole points: 200 shows as 10.
  if (size_) size_->setCurrentText(QString::number(a.size20 / 20));
}

LRESULT ButtonBar::Message(uint16_t msg, WPARAM, LPARAM l, TxArg&) {
  if (msg == win16::WM_COMMAND) {
    // Notifications of a text window, passed on by its host; a linked bar
    // stays with its own window.
    if (FromHandle(LoWord(l)) && (!linked_ || !FromHandle(target_))) target_ = LoWord(l);
    // Reports from windows other than the target do not disturb the display.
    if (LoWord(l) == target_) UpdateState();
  }
  return 0;
}

HWND CREATEBUTTONBARCONTROL(QWidget* host, HWND parent, uint16_t, const TxRect* rect, int32_t flags, int count,
                            const uint16_t (*table)[4]) {
  std::vector<ButtonBar::Button> t;
  // A null table gives an empty bar, and at most 64 entries are read whatever the count says.
  for (int i = 0; table && i < count && i < 64; ++i) t.push_back({table[i][0], table[i][1], table[i][2], table[i][3]});
  auto* b = new ButtonBar(host, parent, static_cast<uint32_t>(flags), std::move(t));
  Place(b, rect, 300, 28);
  b->show();
  return b->Handle();
}

// ---- ruler ------------------------------------------------------------------

Ruler::Ruler(QWidget* host, HWND parent, HWND bar, uint32_t style) : QWidget(host), bar_(bar), style_(style) {
  Register(parent);
}

// The ruler keeps the handle of its bar when told, and takes any text window that sends a
// notification as the one to measure.
LRESULT Ruler::Message(uint16_t msg, WPARAM w, LPARAM l, TxArg&) {
  if (msg == TX_RULERLINK) {
    bar_ = w;
    return 1;
  }
  if (msg == win16::WM_COMMAND && FromHandle(LoWord(l))) {
    target_ = LoWord(l);
    update();
  }
  return 0;
}

void Ruler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (!(style_ & 32)) p.drawRect(rect().adjusted(0, 0, -1, -1));
  // a centimetre scale over the text width of the linked window, at its zoom
  double pxPerCm = 1440.0 / 2.54 / 15.0;
  int textWidth = width();
  int left = 4;
  if (TextControl* c = FromHandle(target_)) {
    const txf::Settings& s = c->Page();
    pxPerCm *= c->Zoom() / 100.0;
    // The same conversion as the editor's wrap width, with the zoom applied, so that the band is
    // as wide as the text appears.
    if (s.pageWidth > 0) textWidth = static_cast<int>((s.pageWidth - s.marginLeft - s.marginRight) / 15.0 * c->Zoom() / 100.0);
  }
  // The band stays 4 pixels clear of both ends of the widget.
  QRect band(left, 4, std::min(textWidth, width() - 8), height() - 10);
  p.fillRect(band, Qt::white);
  p.setPen(Qt::black);
  QFont f = font();
  f.setPointSize(7);
  p.setFont(f);
  // At 100 % a centimetre is 1440 / 2.54 / 15, about 37.8 pixels, so a band of 200 gets marks from
  // 0 to 5. The position is computed afresh for each mark, which keeps rounding from adding up.
  for (int cm = 0; cm * pxPerCm <= band.width(); ++cm) {
    int x = band.left() + static_cast<int>(cm * pxPerCm);
    p.drawLine(x, band.bottom() - 4, x, band.bottom());
    if (cm > 0) p.drawText(QRect(x - 10, band.top(), 20, band.height() - 4), Qt::AlignCenter, QString::number(cm));
    int half = x + static_cast<int>(pxPerCm / 2);
    // The half mark after the last centimetre can fall outside the band.
    if (half < band.right()) p.drawLine(half, band.bottom() - 2, half, band.bottom());
  }
}

HWND CREATERULERCONTROL(QWidget* host, HWND parent, uint16_t, const TxRect* rect, HWND bar, int32_t style) {
  auto* r = new Ruler(host, parent, bar, static_cast<uint32_t>(style));
  Place(r, rect, 300, 31);
  r->show();
  return r->Handle();
}

// ---- status bar -------------------------------------------------------------

StatusBar::StatusBar(QWidget* host, HWND parent, const TxLogFont* lf, uint32_t style)
    : QWidget(host), style_(static_cast<uint16_t>(style)) {
  Register(parent);
  if (lf) {
    QFont f(QString::fromStdString(lf->face));
    // A font height can be given as a negative number; its size is what counts. Qt wants a pixel
    // size of at least 1.
    f.setPixelSize(std::max<int>(1, lf->height < 0 ? -lf->height : lf->height));
    f.setBold(lf->weight >= 700);
    f.setItalic(lf->italic);
    f.setUnderline(lf->underline);
    f.setStrikeOut(lf->strikeOut);
    setFont(f);
  }
}

QString StatusBar::Shown() const {
  QStringList parts;
  int line = 0, col = 0, page = 1;
  // Line and column stay 0 while there is no text window to ask.
  if (TextControl* c = FromHandle(target_)) std::tie(line, col) = c->CaretLineColumn();
  auto fmt = [](QString cap, int v) {
    // The number is set to the right in three places, 7 as two spaces and 7, so the text behind it
    // moves less as the caret does.
    cap.replace(QStringLiteral("%3d"), QString::number(v).rightJustified(3, ' '));
    return cap;
  };
  // Bits 8, 16, 32 and 64 each hide a part. A caption that was not supplied leaves its part out as
  // well.
  if (!(style_ & 8) && captions_.size() > 0) parts << fmt(captions_[0], page);
  if (!(style_ & 16) && captions_.size() > 1) parts << fmt(captions_[1], line);
  if (!(style_ & 32) && captions_.size() > 2) parts << fmt(captions_[2], col);
  if (!(style_ & 64)) {
    TextControl* c = FromHandle(target_);
    parts << QStringLiteral("%1%").arg(c ? c->Zoom() : 100);
  }
  if (!status_.isEmpty()) parts << status_;
  return parts.join(QStringLiteral("   "));
}

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (!(style_ & 4)) p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | ((style_ & 2) ? Qt::AlignRight : Qt::AlignLeft), Shown());
}

LRESULT StatusBar::Message(uint16_t msg, WPARAM w, LPARAM l, TxArg& arg) {
  switch (msg) {
    case TX_STATUSSTYLE:
      style_ = static_cast<uint16_t>(l);
      update();
      return 1;
    case TX_STATUSCAPTIONS:
      if (auto* s = std::get_if<std::string_view>(&arg)) {
        // NUL-separated, ending with an empty string; within its length.
        QStringList caps;
        std::string_view rest = *s;
        // From A, NUL, B, NUL, NUL this takes A and B and stops at the empty piece. A last piece
        // without a NUL is still taken.
        while (!rest.empty()) {
          std::size_t z = rest.find('\0');
          std::string_view one = rest.substr(0, z);
          if (one.empty()) break;
          caps << QString::fromStdString(charset::AnsiToUtf8(one));
          if (z == std::string_view::npos) break;
          rest.remove_prefix(z + 1);
        }
        captions_ = caps;
        update();
        return 1;
      }
      return 0;
    case WM_SETTEXT:
      if (auto* s = std::get_if<std::string_view>(&arg)) {
        // Ends at the first NUL, or after 255 bytes when there is none before; a shorter text is
        // taken whole.
        std::string_view t = s->substr(0, std::min<std::size_t>(s->find('\0'), 255));
        status_ = QString::fromStdString(charset::AnsiToUtf8(t));
        update();
        return 1;
      }
      return 0;
    case win16::WM_COMMAND:
      // The message text goes when the window asks for it; the other parts stay.
      if (HiWord(l) == TN_HIDESTATUS) status_.clear();
      if (FromHandle(LoWord(l))) target_ = LoWord(l);
      // Any notification can mean a new caret position or zoom, and Shown asks for these afresh
      // when painting.
      update();
      return 0;
    default:
      (void)w;
      return 0;
  }
}

HWND CREATESTATUSBAR(QWidget* host, HWND parent, uint16_t, const TxRect* rect, const TxLogFont* font, int, int,
                     int32_t style) {
  auto* s = new StatusBar(host, parent, font, static_cast<uint32_t>(style));
  Place(s, rect, 300, 20);
  s->show();
  return s->Handle();
}

// ---- picture preview --------------------------------------------------------

ImageControl::ImageControl(QWidget* host, HWND parent) : QWidget(host) { Register(parent); }

LRESULT ImageControl::Message(uint16_t msg, WPARAM, LPARAM l, TxArg& arg) {
  if (msg == IC_LOADFILE) {
    // Dropped before loading, so a failed load leaves an empty preview and not the former picture.
    image_ = QImage();
    if (auto* s = std::get_if<std::string_view>(&arg)) {
      QFile f(QString::fromStdString(std::string(*s)));
      // Files above 32 MB are not decoded.
      if (f.open(QIODevice::ReadOnly) && f.size() <= 32 * 1024 * 1024) DecodePicture(f.readAll(), QByteArray(), image_, nullptr);
    }
    update();
    // The result carries both sides in 16 bits each, the width in the low word and the height in
    // the high one, so a larger picture is answered with 0.
    if (image_.isNull() || image_.width() > 0xFFFF || image_.height() > 0xFFFF) return 0;
    return MakeLong(static_cast<uint16_t>(image_.width()), static_cast<uint16_t>(image_.height()));
  }
  if (msg == IC_SETZOOM) {
    // Percent for each direction, at least 1.
    zoomX_ = std::max<int>(1, LoWord(l));
    zoomY_ = std::max<int>(1, HiWord(l));
    update();
    return 1;
  }
  return 0;
}

void ImageControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (image_.isNull()) return;
  QSize s(image_.width() * zoomX_ / 100, image_.height() * zoomY_ / 100);
  // A 400 x 300 picture at 50 % is drawn 200 x 150 in the middle. One larger than the widget gets
  // a negative offset and loses the same amount on both sides.
  p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), image_);
}

HWND CREATEIMAGECONTROL(QWidget* host, HWND parent, uint16_t, const TxRect* rect) {
  auto* c = new ImageControl(host, parent);
  Place(c, rect, 200, 150);
  c->show();
  return c->Handle();
}

// Builds the filter list in the form of the Windows file dialogs: name and pattern in turn, each
// ended by a NUL, and one more NUL at the end.
HGLOBAL GETFILTERSTRINGS() {
  // The formats the image plugins read, and metafiles through our player.
  std::string s;
  QList<QByteArray> have = QImageReader::supportedImageFormats();
  auto add = [&](const char* name, const char* ext, const char* fmt) {
    // A format without an image plugin is left out, so the dialog does not offer files that cannot
    // be read.
    if (!have.contains(fmt)) return;
    s += name;
    s += '\0';
    s += ext;
    s += '\0';
  };
  add("Windows Bitmap", "*.bmp", "bmp");
  add("CompuServe GIF", "*.gif", "gif");
  add("TIFF", "*.tif;*.tiff", "tiff");
  // The length must be given because the text holds NULs: 16 + 1 + 5 + 1 = 23. Without it the
  // string would end after the name.
  s += std::string("Windows Metafile\0*.wmf\0", 23);
  s += '\0';
  // The block is handed to the caller; nothing here frees it.
  HGLOBAL h = win16::GlobalAlloc(win16::GMEM_MOVEABLE | win16::GMEM_DDESHARE, static_cast<uint32_t>(s.size()));
  if (auto* p = static_cast<char*>(win16::GlobalLock(h))) {
    std::copy(s.begin(), s.end(), p);
    win16::GlobalUnlock(h);
  }
  return h;
}

}  // namespace tx

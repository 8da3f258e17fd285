/*
 * Wraps a text window and its button bar, ruler and status bar as Qt widgets. Each widget owns a
 * message-layer window that serves as owner of the tool created inside it, and setters turn stored
 * values into messages to that tool. Key presses are watched by an event filter and posted back as
 * commands. Commands and notifications of the text window arrive in its own window procedure, go
 * to the linked tools and the event handlers, and then on to the hosting form. The links between
 * the widgets are weak pointers, so the tools may be freed in any order.
 */
#include "components/text/MokTx.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "components/text/TxFrames.h"
#include "platform/charset/Charset.h"
#include "platform/textcontrol/widgets/TxWidgets.h"

namespace txt {

namespace {

// The layout is created at first use, so Fit can be called again for the same widget without
// stacking layouts.
QVBoxLayout* Host(QWidget* w) {
  auto* lay = qobject_cast<QVBoxLayout*>(w->layout());
  if (!lay) {
    lay = new QVBoxLayout(w);
    lay->setSpacing(0);
  }
  return lay;
}

// The border width is realised as layout margins. The indexOf test adds the child only once, so a
// later call with the same child just changes the margins.
void Fit(QWidget* host, HWND child, int border) {
  QVBoxLayout* lay = Host(host);
  lay->setContentsMargins(border, border, border, border);
  if (QWidget* c = tx::WidgetFromHandle(child); c && lay->indexOf(c) < 0) lay->addWidget(c);
}

// Deleting the widget also takes it out of its host's layout. The caller's handle is not reset, so
// a caller that goes on living must store a new one at once, as CreateBar and CreateRuler do.
void DestroyTool(HWND h) {
  if (QWidget* w = tx::WidgetFromHandle(h)) delete w;
}

// Reads the modifiers from the application and packs them into the bits that KeyCommandFor
// expects.
uint8_t HeldState() {
  Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
  uint8_t s = 0;
  if (m & Qt::ShiftModifier) s |= kShift;
  if (m & Qt::ControlModifier) s |= kCtrl;
  if (m & Qt::AltModifier) s |= kAlt;
  return s;
}

// The Windows virtual key of a Qt key (0 for keys without a command).
int VirtualKey(int key) {
  // Qt numbers the function keys consecutively, as Windows does: F5 gives 0x70 + 4 = 0x74.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 0x70 + (key - Qt::Key_F1);
  // Qt reports a letter key by its capital whether or not Shift is held, so C gives 0x43 in both
  // cases; Shift travels separately in HeldState.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  switch (key) {
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    default: return 0;
  }
}

}  // namespace

// ---- button bar --------------------------------------------------------------

TMOKTXButtonBar::TMOKTXButtonBar(QWidget* parent)
    : QWidget(parent), own_("TMOKTXButtonBar", "QUELM", [this](HWND, uint16_t m, WPARAM w, LPARAM l) {
        return Message(m, w, l);
      }) {
  // The size must be set first, because CreateBar takes the bar's right edge from width().
  resize(300, 29);
  CreateBar();
}

TMOKTXButtonBar::~TMOKTXButtonBar() { DestroyTool(bar_); }

// Border style and dialog flag are handed over only at creation, so changing either means
// destroying the bar and building a new one. The new window has a new handle and no target, which
// is why the text control and the rulers are linked again at the end.
void TMOKTXButtonBar::CreateBar() {
  DestroyTool(bar_);
  // With the default properties both bits are set, giving 3; with double-click dialogs and a
  // border the value is 0.
  int32_t flags = (dblClickDlgs_ ? 0 : 1) + (borderStyle_ == TBorderStyle::bsNone ? 2 : 0);
  // The right edge is held at 0 or more, so a border wider than the widget gives no negative
  // coordinate.
  tx::TxRect r{static_cast<int16_t>(borderWidth_), static_cast<int16_t>(borderWidth_),
               static_cast<int16_t>(std::max(0, width() - borderWidth_)), 28};
  bar_ = tx::CREATEBUTTONBARCONTROL(this, own_.Handle(), 1003, &r, flags, 15, kButtonTable);
  Fit(this, bar_, borderWidth_);
  if (QWidget* b = tx::WidgetFromHandle(bar_)) b->setFixedHeight(28);
  if (TMOKTextControl* c = LinkedTextControl())
    if (auto* b = dynamic_cast<tx::ButtonBar*>(tx::ToolFromHandle(bar_))) b->SetTarget(c->Handle());
  // Rulers linked to this bar learn its new window.
  if (QWidget* form = window())
    for (TMOKTXRuler* r2 : form->findChildren<TMOKTXRuler*>())
      if (r2->ButtonBar() == this && r2->Handle()) tx::SendTool(r2->Handle(), tx::TX_RULERLINK, bar_, 0);
}

// Negative widths count as 0. Only the margins move; the bar keeps its window and its links.
void TMOKTXButtonBar::SetBorderWidth(int w) {
  borderWidth_ = std::max(0, w);
  Fit(this, bar_, borderWidth_);
}
void TMOKTXButtonBar::SetBorderStyle(TBorderStyle s) {
  if (s == borderStyle_) return;
  borderStyle_ = s;
  CreateBar();
}
void TMOKTXButtonBar::SetDblClickDlgs(bool on) {
  if (on == dblClickDlgs_) return;
  dblClickDlgs_ = on;
  CreateBar();
}

// The link is stored on the text control's side alone, so it is searched for at each call, through
// all nested children of the top-level window. A control in another top-level window is not found.
TMOKTextControl* TMOKTXButtonBar::LinkedTextControl() const {
  QWidget* form = window();
  if (!form) return nullptr;
  for (TMOKTextControl* c : form->findChildren<TMOKTextControl*>())
    if (c->ButtonBar() == this && c->Handle()) return c;
  return nullptr;
}

// Handles the two buttons that need a dialog, colour and paragraph frame. An assigned event
// handler replaces the built-in dialog completely; without a handler and without a linked text
// control nothing happens.
LRESULT TMOKTXButtonBar::Message(uint16_t msg, WPARAM w, LPARAM) {
  if (msg != win16::WM_COMMAND) return 0;
  if (w == tx::BB_COLOR) {
    if (OnColorSelect) {
      OnColorSelect(this);
      return 0;
    }
    TMOKTextControl* c = LinkedTextControl();
    if (!c) return 0;
    // The current colour is the dialog's starting value and stays 0 (black) if the message writes
    // none.
    int32_t colour = 0;
    tx::SendTx(c->Handle(), tx::TX_GETCHARATTR, 0, 0, &colour);
    uint32_t chosen = static_cast<uint32_t>(colour);
    bool ok = false;
    if (ColorDialog) {
      ok = ColorDialog(chosen);
    } else {
      // Colours are packed with red in the lowest byte: 0x00FF8000 means red 0, green 128, blue
      // 255. The chosen colour is packed the same way below.
      QColor start(chosen & 0xFF, (chosen >> 8) & 0xFF, (chosen >> 16) & 0xFF);
      QColor q = QColorDialog::getColor(start, this);
      // Qt returns an invalid colour when the dialog is cancelled.
      ok = q.isValid();
      if (ok) chosen = static_cast<uint32_t>(q.red()) | (static_cast<uint32_t>(q.green()) << 8) |
                       (static_cast<uint32_t>(q.blue()) << 16);
    }
    if (ok) tx::SendTx(c->Handle(), tx::TX_SETCHARATTR, 0, static_cast<LPARAM>(chosen & 0xFFFFFF));
    // The focus goes back to the text even after a cancel, so typing can continue there.
    if (c->Window()) c->Window()->setFocus();
    return 0;
  }
  if (w == tx::BB_PGFRAME) {
    if (OnSetPgFrame) {
      OnSetPgFrame(this);
      return 0;
    }
    // The bar's own text control, not whichever window has the focus.
    TMOKTextControl* c = LinkedTextControl();
    if (!c) return 0;
    int32_t wd = 0;
    // The message delivers two results: the flags as return value and width:distance in wd. The
    // dialog changes wd in place and puts its write flags in out; both are sent back only when it
    // was accepted.
    auto flags = static_cast<uint16_t>(tx::SendTx(c->Handle(), tx::TX_GETFRAME, 0, 0, &wd));
    uint16_t out = 0;
    bool ok = FrameDialog ? FrameDialog(flags, wd, out) : RunFrameDialog(window(), flags, wd, out);
    if (ok) {
      tx::SendTx(c->Handle(), tx::TX_SETFRAME, out, wd);
      if (c->Window()) c->Window()->viewport()->update();
    }
    if (c->Window()) c->Window()->setFocus();
    return 0;
  }
  return 0;
}

// ---- ruler ---------------------------------------------------------------------

TMOKTXRuler::TMOKTXRuler(QWidget* parent)
    : QWidget(parent), own_("TMOKTXRuler", "QUELM", [](HWND, uint16_t, WPARAM, LPARAM) -> LRESULT { return 0; }) {
  // CreateRuler takes both width and height from the widget, so the size has to be set before it.
  resize(300, 31);
  CreateRuler();
}

TMOKTXRuler::~TMOKTXRuler() { DestroyTool(ruler_); }

// Builds the ruler anew, since the border style is a creation argument. The last argument is 63
// without a border and 31 with one, a difference of the single bit 32.
void TMOKTXRuler::CreateRuler() {
  DestroyTool(ruler_);
  tx::TxRect r{static_cast<int16_t>(borderWidth_), static_cast<int16_t>(borderWidth_),
               static_cast<int16_t>(std::max(0, width() - borderWidth_)),
               static_cast<int16_t>(std::max(0, height() - borderWidth_))};
  // Created without a bar; linked again when ButtonBar is next written.
  ruler_ = tx::CREATERULERCONTROL(this, own_.Handle(), 1002, &r, 0, borderStyle_ == TBorderStyle::bsNone ? 63 : 31);
  Fit(this, ruler_, borderWidth_);
  if (QWidget* w = tx::WidgetFromHandle(ruler_)) w->setMinimumHeight(24);
}

// The pointer is kept here and the bar's window is sent to the ruler; without a bar, 0 is sent as
// the window.
void TMOKTXRuler::SetButtonBar(TMOKTXButtonBar* bar) {
  bar_ = bar;
  tx::SendTool(ruler_, tx::TX_RULERLINK, bar ? bar->Handle() : 0, 0);
}
void TMOKTXRuler::SetBorderStyle(TBorderStyle s) {
  if (s == borderStyle_) return;
  borderStyle_ = s;
  CreateRuler();
}
void TMOKTXRuler::SetBorderWidth(int w) {
  borderWidth_ = std::max(0, w);
  Fit(this, ruler_, borderWidth_);
}
// Asks the ruler tool itself, not the stored pointer, so the result is the link actually in force;
// 0 when there is no tool.
HWND TMOKTXRuler::LinkedBarWindow() const {
  auto* r = dynamic_cast<tx::Ruler*>(tx::ToolFromHandle(ruler_));
  return r ? r->Bar() : 0;
}

// ---- status bar ----------------------------------------------------------------

TMOKTXStatusBar::TMOKTXStatusBar(QWidget* parent)
    : QWidget(parent), own_("TMOKTXStatusBar", "QUELM", [](HWND, uint16_t, WPARAM, LPARAM) -> LRESULT { return 0; }) {
  resize(300, 50);
  QFont f = font();
  tx::TxLogFont lf;
  // Windows font convention: a negative height means character height in pixels. Qt reports -1 as
  // pixel size for a font set in points, and then 13 is used, giving -13.
  lf.height = static_cast<int16_t>(-std::abs(f.pixelSize() > 0 ? f.pixelSize() : 13));
  lf.weight = f.bold() ? 700 : 400;
  lf.italic = f.italic();
  lf.underline = f.underline();
  lf.strikeOut = f.strikeOut();
  lf.face = f.family().toStdString();
  tx::TxRect r{0, 0, 300, 50};
  status_ = tx::CREATESTATUSBAR(this, own_.Handle(), 1004, &r, &lf, 0, 0, StyleWord());
  Fit(this, status_, 0);
  if (QWidget* w = tx::WidgetFromHandle(status_)) w->setMinimumHeight(20);
  // The captions are no creation argument, so the defaults must be sent once the bar exists.
  SendCaptions();
}

TMOKTXStatusBar::~TMOKTXStatusBar() { DestroyTool(status_); }

tx::StatusBar* TMOKTXStatusBar::Bar() const { return dynamic_cast<tx::StatusBar*>(tx::ToolFromHandle(status_)); }

// The word always holds the complete style. Each setter can therefore store its one value and let
// SendStyle send everything.
uint16_t TMOKTXStatusBar::StyleWord() const {
  return StatusStyleWord(align_ == Align::sbaRightAlign, borderStyle_ == TBorderStyle::bsNone, showPage_, showLine_,
                         showColumn_, showZoom_, showKeyStates_);
}
void TMOKTXStatusBar::SendStyle() { tx::SendTool(status_, tx::TX_STATUSSTYLE, 1, StyleWord()); }
void TMOKTXStatusBar::SendCaptions() {
  std::string list = StatusCaptionList(pageText_, lineText_, columnText_);
  tx::SendTool(status_, tx::TX_STATUSCAPTIONS, 1, 0, std::string_view(list));
}
void TMOKTXStatusBar::SetAlignment(Align a) { align_ = a; SendStyle(); }
void TMOKTXStatusBar::SetBorderStyle(TBorderStyle s) { borderStyle_ = s; SendStyle(); }
void TMOKTXStatusBar::SetShowPage(bool on) { showPage_ = on; SendStyle(); }
void TMOKTXStatusBar::SetShowLine(bool on) { showLine_ = on; SendStyle(); }
void TMOKTXStatusBar::SetShowColumn(bool on) { showColumn_ = on; SendStyle(); }
void TMOKTXStatusBar::SetShowZoom(bool on) { showZoom_ = on; SendStyle(); }
void TMOKTXStatusBar::SetShowKeyStates(bool on) { showKeyStates_ = on; SendStyle(); }
void TMOKTXStatusBar::SetPageText(std::string t) { pageText_ = std::move(t); SendCaptions(); }
void TMOKTXStatusBar::SetLineText(std::string t) { lineText_ = std::move(t); SendCaptions(); }
void TMOKTXStatusBar::SetColumnText(std::string t) { columnText_ = std::move(t); SendCaptions(); }
void TMOKTXStatusBar::SetStatusText(std::string t) {
  if (t.size() > 255) t.resize(255);
  statusText_ = std::move(t);
  // The member stays UTF-8 for StatusText, while the tool gets ANSI bytes.
  std::string ansi = charset::Utf8ToAnsi(statusText_);
  tx::SendTool(status_, tx::WM_SETTEXT, 1, 0, std::string_view(ansi));
}

// ---- text control ---------------------------------------------------------------

TMOKTextControl::TMOKTextControl(QWidget* parent)
    : QWidget(parent), own_("TMOKTextControl", "QUELM", [this](HWND, uint16_t m, WPARAM w, LPARAM l) {
        return Message(m, w, l);
      }) {
  resize(300, 50);
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(10);
  // This may already raise a font change, but ApplyFont returns at once while there is no text
  // window. That is why it is called explicitly further down.
  setFont(f);
  setFocusPolicy(Qt::StrongFocus);
  // Reads away error codes left by earlier calls, since Notification later fetches just one code
  // per error.
  while (tx::GETERRORCODE() != 0) {
  }
  tx::TxRect r{0, 0, 1000, 500};
  HWND h = tx::CREATETEXTCONTROL(this, own_.Handle(), 1001, &r);
  window_ = tx::WindowFromHandle(h);
  // Without a text window the component stays usable: Handle gives 0 and Tx sends nothing.
  if (!window_) return;
  // The popup menu is opened from MT_RBUTTONDOWN, so Qt's own context menu handling is switched
  // off.
  window_->setContextMenuPolicy(Qt::NoContextMenu);
  window_->installEventFilter(this);
  // Two filters are needed: keys arrive at the window, which has the focus, mouse events at its
  // viewport.
  window_->viewport()->installEventFilter(this);
  // Called before the text window acts on a message. For WM_CLEAR the selection is read first, so
  // OnBeforeClear gets the range about to go. WM_SETREDRAW is noted here, which keeps redraw_
  // right even when the message is sent directly to the text window.
  window_->Control().OnBeforeMessage = [this](uint16_t msg, WPARAM w, LPARAM l) {
    if (msg == tx::WM_CLEAR) {
      tx::TxSelection sel = window_->Control().Selection();
      Message(MT_BEFORECLEAR, 0, 0);
      if (OnBeforeClear) OnBeforeClear(this, sel.start, sel.end);
    } else if (msg == tx::WM_SETREDRAW) {
      Message(MT_REDRAWSEEN, w, l);
    }
  };
  Fit(this, h, borderWidth_);
  Tx(tx::TX_SETTEXT, 0, 0, std::string_view(text_));
  Tx(tx::TX_SETBACKCOLOR, 0, 0x00FFFFFF);
  // Sends all modes together once; afterwards each setter sends just the bit of its own property.
  Tx(tx::TX_SETMODES, TextModeWord(borderStyle_ != TBorderStyle::bsNone, insertMode_, replaceSel_, showWhiteSpace_,
                                   showSelNotActive_), 0);
  ApplyFont();
  SetAlignment(alignment_);
  SetPageMargins(marginL_, marginT_, marginR_, marginB_);
}

TMOKTextControl::~TMOKTextControl() {
  if (window_) {
    // The hook and the filters refer to this object and must be gone before the window is deleted.
    // Left to the QWidget base class, the deletion would come only after the members here are
    // destroyed.
    window_->Control().OnBeforeMessage = nullptr;
    window_->removeEventFilter(this);
    window_->viewport()->removeEventFilter(this);
    delete window_;
    window_ = nullptr;
  }
}

HWND TMOKTextControl::Handle() const { return window_ ? window_->Handle() : 0; }

LRESULT TMOKTextControl::Tx(uint16_t msg, WPARAM w, LPARAM l, tx::TxArg arg) {
  HWND h = Handle();
  return h ? tx::SendTx(h, msg, w, l, std::move(arg)) : 0;
}

std::string TMOKTextControl::Text() const {
  if (!window_) return {};
  std::string out;
  tx::SendTx(Handle(), tx::TX_GETTEXT, 255, 0, &out);
  return charset::AnsiToUtf8(out);
}
void TMOKTextControl::SetText(std::string_view text) {
  // Converted before it is cut, so the limit counts ANSI characters: 200 umlauts take 400 bytes in
  // UTF-8 but 200 here, and stay whole.
  text_ = charset::Utf8ToAnsi(text);
  if (text_.size() > 255) text_.resize(255);
  Tx(tx::TX_SETTEXT, 0, 0, std::string_view(text_));
}
void TMOKTextControl::SetBorderWidth(int w) {
  borderWidth_ = std::max(0, w);
  Fit(this, Handle(), borderWidth_);
}
void TMOKTextControl::SetBorderStyle(TBorderStyle s) {
  if (s == borderStyle_) return;
  borderStyle_ = s;
  SendModes(s == TBorderStyle::bsNone ? 0x1000 : 8);
  if (window_) window_->setFrameShape(s == TBorderStyle::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}
void TMOKTextControl::SetAlignment(int a) {
  alignment_ = a;
  // Maps 0, 1, 2 (left, right, centre) to 1, 2, 3; other values fall back to left.
  Tx(tx::TX_SETALIGN, a == 1 ? 2 : a == 2 ? 3 : 1, 0);
}
// Each mode has two bits, one to switch it on and one to switch it off. The on bit is not always
// the higher one: insert mode uses 0x2000 for on and 4 for off, white space 16 for on and 0x0800
// for off.
void TMOKTextControl::SendModes(uint16_t bits) { Tx(tx::TX_SETMODES, bits, 0); }
void TMOKTextControl::SetInsertMode(bool on) { insertMode_ = on; SendModes(on ? 0x2000 : 4); }
void TMOKTextControl::SetReplaceSel(bool on) { replaceSel_ = on; SendModes(on ? 0x4000 : 2); }
void TMOKTextControl::SetShowWhiteSpace(bool on) { showWhiteSpace_ = on; SendModes(on ? 16 : 0x0800); }
void TMOKTextControl::SetShowSelNotActive(bool on) { showSelNotActive_ = on; SendModes(on ? 0x20 : 0x0400); }
void TMOKTextControl::SetZoom(int percent) {
  if (percent == zoom_) return;
  zoom_ = percent;
  Tx(tx::TX_SETZOOM, static_cast<WPARAM>(percent), 0);
  // The ruler's scale follows the zoom.
  if (ruler_ && ruler_->Handle())
    if (QWidget* r = tx::WidgetFromHandle(ruler_->Handle())) r->update();
}
void TMOKTextControl::SetReadOnly(bool on) {
  if (on == readOnly_) return;
  readOnly_ = on;
  Tx(tx::TX_SETREADONLY, on ? 1 : 0x8000, 0);
}
void TMOKTextControl::SendPage() {
  // Takes the margins as left, right, top, bottom, unlike SetPageMargins with left, top, right,
  // bottom. All page values go out together, so a setter for one of them resends the others
  // unchanged.
  PageMessage m = MakePageMessage(showVert_, showHorz_, pageWidth_, pageHeight_, marginL_, marginR_, marginT_, marginB_);
  Tx(tx::TX_SETPAGE, m.wParam, static_cast<LPARAM>(m.lParam));
}
void TMOKTextControl::SetPageWidth(int16_t v) { pageWidth_ = v; SendPage(); }
void TMOKTextControl::SetPageHeight(int16_t v) { pageHeight_ = v; SendPage(); }
void TMOKTextControl::SetPageMargins(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  marginL_ = left;
  marginT_ = top;
  marginR_ = right;
  marginB_ = bottom;
  tx::TxRect r{left, top, right, bottom};
  Tx(tx::TX_SETMARGINS, 0, 0, &r);
  SendPage();
}
void TMOKTextControl::SetShowVertScrollBar(bool on) { showVert_ = on; SendPage(); }
void TMOKTextControl::SetShowHorzScrollBar(bool on) { showHorz_ = on; SendPage(); }
// redraw_ is not set here; the OnBeforeMessage hook does it when the message reaches the text
// window.
void TMOKTextControl::SetRedraw(bool on) { Tx(tx::WM_SETREDRAW, on ? 1 : 0, 0); }

void TMOKTextControl::SetButtonBar(TMOKTXButtonBar* bar) {
  bar_ = bar;
  // The bar's buttons act on this text window, wherever the focus is.
  if (bar_ && Handle())
    if (auto* b = dynamic_cast<tx::ButtonBar*>(tx::ToolFromHandle(bar_->Handle()))) b->SetTarget(Handle());
  // Together with the same line in SetRuler this links ruler and bar in whichever order they are
  // set. A ruler that already has a bar keeps it.
  if (bar_ && ruler_ && !ruler_->ButtonBar()) ruler_->SetButtonBar(bar_);
}
void TMOKTextControl::SetRuler(TMOKTXRuler* ruler) {
  ruler_ = ruler;
  if (ruler_ && Handle())
    if (auto* r = dynamic_cast<tx::Ruler*>(tx::ToolFromHandle(ruler_->Handle()))) r->SetTarget(Handle());
  if (bar_ && ruler_ && !ruler_->ButtonBar()) ruler_->SetButtonBar(bar_);
}

// Gives the whole document the widget's font and text colour. The formatting messages work on the
// selection, so it is saved, widened to everything and restored at the end.
void TMOKTextControl::ApplyFont() {
  if (!window_) return;
  tx::TxSelection saved;
  Tx(tx::TX_GETSEL, 0, 0, &saved);
  // The whole document, however long it is.
  tx::TxSelection all{0, -1};
  Tx(tx::TX_SETSEL, 1, 0, &all);
  QFont f = font();
  std::string face = charset::Utf8ToAnsi(f.family().toStdString());
  // A font set in pixels has point size -1 in Qt; 10 points are used then.
  Tx(tx::TX_SETFONT, static_cast<WPARAM>(f.pointSize() > 0 ? f.pointSize() : 10), 0, std::string_view(face));
  // For each style either the on bit or the off bit is sent, so old formatting is cleared too.
  // Bold alone gives 4 + 0x0800 + 0x1000 + 0x2000 = 0x3804.
  Tx(tx::TX_SETSTYLE, static_cast<WPARAM>((f.bold() ? 4 : 0x0400) | (f.italic() ? 8 : 0x0800) |
                                          (f.underline() ? 16 : 0x1000) | (f.strikeOut() ? 32 : 0x2000)), 0);
  QColor c = palette().color(QPalette::Text);
  // The record starts from the attributes at the caret, so its fields other than the colour hold
  // existing values.
  tx::TxCharAttr rec = window_->Control().CaretAttributes();
  rec.textColor = static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
                  (static_cast<uint32_t>(c.blue()) << 16);
  Tx(tx::TX_SETCHARATTR, 2, 0, &rec);
  Tx(tx::TX_SETSEL, 1, 0, &saved);
}

void TMOKTextControl::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) ApplyFont();
  QWidget::changeEvent(e);
}

void TMOKTextControl::focusInEvent(QFocusEvent*) {
  if (window_) window_->setFocus();
}

// Only watches: the base class result is returned in every case, so the text window still handles
// the event itself.
bool TMOKTextControl::eventFilter(QObject* o, QEvent* e) {
  if (!window_ || (o != window_ && o != window_->viewport())) return QWidget::eventFilter(o, e);
  HWND own = own_.Handle();
  switch (e->type()) {
    case QEvent::KeyPress: {
      // Posted: the form sees the command after the text window handled the key.
      auto* k = static_cast<QKeyEvent*>(e);
      int vk = VirtualKey(k->key());
      uint8_t state = HeldState();
      // A function key goes straight to the form's window. A command goes to the own window
      // instead, packed like a notification with the text window in the low word and the code in
      // the high word, and reaches the form through Message.
      KeyCommand cmd = KeyCommandFor(vk, state);
      if (cmd.postFunctionKey && ParentWindow) win16::PostMessage(ParentWindow, MT_FUNCTIONKEY, vk, state);
      if (cmd.command)
        win16::PostMessage(own, win16::WM_COMMAND, window_->Control().Id(), tx::MakeLong(Handle(), cmd.command));
      break;
    }
    case QEvent::MouseButtonPress: {
      // Points are passed on in viewport coordinates, so presses on the window outside the
      // viewport are left out.
      if (o != window_->viewport()) break;
      auto* m = static_cast<QMouseEvent*>(e);
      QPoint p = m->position().toPoint();
      LPARAM l = tx::MakeLong(static_cast<uint16_t>(p.x()), static_cast<uint16_t>(p.y()));
      // The Windows key bits for mouse messages: 1 left, 2 right, 8 Ctrl. Ctrl with the left
      // button gives 9, which Message turns into ssCtrl alone, because the pressed button is not
      // reported to its own event.
      WPARAM keys = ((m->modifiers() & Qt::ControlModifier) ? 8 : 0) | ((m->buttons() & Qt::RightButton) ? 2 : 0) |
                    ((m->buttons() & Qt::LeftButton) ? 1 : 0);
      if (m->button() == Qt::LeftButton) Message(MT_LBUTTONDOWN, keys, l);
      if (m->button() == Qt::RightButton) Message(MT_RBUTTONDOWN, keys, l);
      break;
    }
    case QEvent::MouseMove:
      if (o == window_->viewport()) SetCursorSeen();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(o, e);
}

// Runs before the text window handles the move. A FieldSetCursor during that handling sets seen_,
// and the next move clears it again. The field text is therefore hidden at the first move that
// finds no such notification since the previous one.
void TMOKTextControl::SetCursorSeen() {
  // A move away from every field hides the field text of the status bar.
  if (!seen_ && shownField_ && status_ && status_->Handle()) {
    tx::SendTool(status_->Handle(), win16::WM_COMMAND, 1001, tx::MakeLong(Handle(), tx::TN_HIDESTATUS));
    // With 0 stored, returning to the same field asks for its text again.
    shownField_ = 0;
  }
  seen_ = false;
}

LRESULT TMOKTextControl::Message(uint16_t msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case MT_LBUTTONDOWN: {
      int shift = ((w & 8) ? ssCtrl : 0) | ((w & 2) ? ssRight : 0);
      if (OnLeftMouseDown) OnLeftMouseDown(this, shift, tx::LoWord(l), tx::HiWord(l));
      return 0;
    }
    case MT_RBUTTONDOWN: {
      int shift = ((w & 8) ? ssCtrl : 0) | ((w & 1) ? ssLeft : 0);
      // The event comes before the menu, so a handler can still change the menu or assign another
      // one. A read-only control opens none.
      if (OnRightMouseDown) OnRightMouseDown(this, shift, tx::LoWord(l), tx::HiWord(l));
      // The point is one of the text window: converted through that window.
      if (popup_ && !readOnly_ && window_)
        popup_->popup(window_->viewport()->mapToGlobal(QPoint(tx::LoWord(l), tx::HiWord(l))));
      return 0;
    }
    case MT_BEFORECLEAR:
      return 0;
    case MT_REDRAWSEEN:
      redraw_ = w != 0;
      return 0;
    case MT_FUNCTIONKEY:
      return 0;
    case MT_PROCESSFIELDS:
      if (ParentWindow) win16::SendMessage(ParentWindow, msg, w, l);
      if (OnCommand) OnCommand(w, l);
      return 0;
    case win16::WM_COMMAND:
      // Only notifications of the own text window are evaluated; other commands are just
      // forwarded. Tools and events come first, then the form's window, then OnCommand.
      if (tx::LoWord(l) == Handle()) Notification(w, l);
      if (ParentWindow) win16::SendMessage(ParentWindow, msg, w, l);
      if (OnCommand) OnCommand(w, l);
      return 0;
    default:
      return 0;
  }
}

void TMOKTextControl::Notification(WPARAM w, LPARAM l) {
  uint16_t code = tx::HiWord(l);
  // The routing depends on the code and on whether redrawing is on. Linked tools are served before
  // the event is raised.
  TxRoute r = RouteNotification(code, redraw_);
  if (r.ruler && ruler_ && ruler_->Handle()) tx::SendTool(ruler_->Handle(), win16::WM_COMMAND, w, l);
  if (r.bar && bar_ && bar_->Handle()) tx::SendTool(bar_->Handle(), win16::WM_COMMAND, w, l);
  if (r.status && status_ && status_->Handle()) tx::SendTool(status_->Handle(), win16::WM_COMMAND, w, l);
  // Handlers get a reference to this local copy; what they write to it is not used afterwards.
  int index = static_cast<int>(w);
  auto fire = [&](const std::function<void(TMOKTextControl*, int&)>& ev) {
    if (ev) ev(this, index);
  };
  auto plain = [&](const std::function<void(TMOKTextControl*)>& ev) {
    if (ev) ev(this);
  };
  switch (r.event) {
    case TxEvent::ErrorCode: {
      QApplication::beep();
      // The code is fetched even without a handler, and the id starts out equal to it.
      int code2 = tx::GETERRORCODE();
      int32_t id = code2;
      if (OnErrorCode) OnErrorCode(this, code2, id);
      break;
    }
    case TxEvent::Change: plain(OnChange); break;
    case TxEvent::PosChange: plain(OnPosChange); break;
    case TxEvent::FieldSetCursor:
      fire(OnFieldSetCursor);
      // The text is requested only when the field changes: for field 5 the first notification asks
      // and stores 5, repeats are skipped, and field 7 asks again.
      if (OnGetFieldStatusText && status_ && status_->Handle() && (shownField_ == 0 || shownField_ != w)) {
        std::string text;
        int idx = static_cast<int>(w);
        OnGetFieldStatusText(this, idx, text);
        status_->SetStatusText(text);
        shownField_ = static_cast<uint16_t>(w);
      }
      // Set even when no text was requested, so the next mouse move leaves the shown text alone.
      seen_ = true;
      break;
    case TxEvent::FieldClicked: fire(OnFieldClicked); break;
    case TxEvent::FieldCreated: fire(OnFieldCreated); break;
    case TxEvent::FieldDblClicked: fire(OnFieldDblClicked); break;
    case TxEvent::FieldDeleted: fire(OnFieldDeleted); break;
    case TxEvent::FieldChanged: fire(OnFieldChanged); break;
    case TxEvent::HScroll: plain(OnHScroll); break;
    case TxEvent::VScroll: plain(OnVScroll); break;
    case TxEvent::ObjectClicked: fire(OnObjectClicked); break;
    case TxEvent::ObjectMoved: fire(OnObjectMoved); break;
    case TxEvent::ObjectSized: fire(OnObjectSized); break;
    case TxEvent::DblClick: plain(OnDblClick); break;
    case TxEvent::ObjectDblClicked: fire(OnObjectDblClicked); break;
    case TxEvent::ObjectDeleted: fire(OnObjectDeleted); break;
    case TxEvent::ObjectCreated: fire(OnObjectCreated); break;
    case TxEvent::None: break;
  }
}

}  // namespace txt

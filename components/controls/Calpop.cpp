/*
 * Paints a one-month calendar and turns keys and mouse events into date choices, while
 * TCalPopModel keeps the date, the cell layout and the rules. Each input handler passes its event
 * to the model and acts on the result: handOvers says how often to send the date to the edit, hide
 * closes the window. Dates travel through HandOver, which queues them on the edit's event loop.
 * The constructor fixes the window size from the font, and each showing places the window anew
 * beside its edit.
 */
#include "components/controls/Calpop.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <cmath>

namespace ctl {

namespace {

const QColor kFace(0xC0, 0xC0, 0xC0);
const QColor kShadow(0x80, 0x80, 0x80);
const QColor kSaturday(0x80, 0x00, 0x00);
const QColor kSunday(0xFF, 0x00, 0x00);

// Columns count from 1 for Monday to 7 for Sunday, so 6 is dark red, 7 bright red and the rest
// black.
QColor DayColor(int column) {
  if (column == 6) return kSaturday;
  if (column == 7) return kSunday;
  return Qt::black;
}

// TRect's right and bottom lie just outside the area, while a QRect built from two points includes
// both, hence the -1: left 4 and right 25 cover pixels 4 to 24.
QRect R(const TRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// A raised (or sunken) 3-D edge inside R.
void Edge(QPainter& p, const QRect& r, bool sunken) {
  p.setPen(sunken ? kShadow : Qt::white);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(sunken ? Qt::white : kShadow);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

// Takes 90% of the edit's size but not less than 7 points: 10 gives 9, 7.5 gives 7. A font set in
// pixels reports -1 and also ends at 7.
QFont CalFont(const QFont& base) {
  QFont f = base;
  f.setPointSizeF(std::max(7.0, base.pointSizeF() * 0.9));
  return f;
}

}  // namespace

TfrmCalPop::TfrmCalPop(QWidget* ownerEdit, TCalPopOwner* owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ownerEdit_(ownerEdit),
      owner_(owner) {
  setObjectName(QStringLiteral("TfrmCalPop"));
  // The font has to be set before the metrics below are taken, because they size the whole window.
  setFont(CalFont(ownerEdit != nullptr ? ownerEdit->font() : font()));
  setFocusPolicy(Qt::StrongFocus);
  const QFontMetrics fm(font());
  // wide enough for the longest title between the arrow buttons
  QFont bold = font();
  bold.setBold(true);
  const int title = QFontMetrics(bold).horizontalAdvance(QStringLiteral("28. September 2026"));
  // The grid is 21 cell units wide, seven columns of three. The bold title needs its own width
  // plus 44 pixels, and + 20 rounds the division up: a title of 130 gives 194 / 21 = 9, and 21 * 9
  // = 189 holds the needed 174.
  const int cw = std::max(static_cast<int>(std::lround(1.6 * fm.averageCharWidth())), (title + 44 + 20) / 21);
  const int rh = static_cast<int>(std::lround(4.0 / 3.0 * fm.height()));
  model_ = TCalPopModel(cw, rh);
  setFixedSize(model_.Width(), model_.Height());
  double d = owner_ != nullptr ? owner_->PopupOwnerDate() : 0;
  model_.SetDate(d);  // 0: today
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kFace);
  setPalette(pal);
}

// Changes the shown date without handing it to the edit.
void TfrmCalPop::SetDate(double date) {
  model_.SetDate(date);
  update();
}

// Moves by whole days, and the edit hears of it just when NotifyChanges is set.
void TfrmCalPop::MoveDate(int days) {
  model_.MoveDate(days);
  if (model_.NotifyChanges) HandOver(1);
  update();
}

// Queues the current date COUNT times; zero, or a missing edit or owner, sends nothing. The edit
// is the receiver, so Qt drops calls still waiting when it is destroyed. OWNER is captured as a
// plain pointer and must live as long as the edit.
void TfrmCalPop::HandOver(int count) {
  if (count <= 0 || owner_ == nullptr || ownerEdit_ == nullptr) return;
  const double d = model_.Date();  // by value: the pop-up may be gone when it arrives
  TCalPopOwner* owner = owner_;
  QPointer<QWidget> edit(ownerEdit_);
  for (int i = 0; i < count; ++i)
    QMetaObject::invokeMethod(
        ownerEdit_,
        [owner, edit, d] {
          if (edit) owner->PopupTakeDate(d);
        },
        Qt::QueuedConnection);
}

// PlaceCalPop works from a screen origin of 0, so the screen's offset is taken off first and added
// back at the end. On a screen starting at x = 1920, an edit at 2000 is passed as 80. The + 1
// turns QRect's inclusive right and bottom into TRect's exclusive ones.
void TfrmCalPop::PlaceAtOwner() {
  QRect o = owner_ != nullptr ? owner_->PopupOwnerRect() : QRect();
  const QScreen* s = ownerEdit_ != nullptr && ownerEdit_->screen() ? ownerEdit_->screen() : QGuiApplication::primaryScreen();
  const QRect sg = s != nullptr ? s->geometry() : QRect(0, 0, 1024, 768);
  // placement relative to the screen's origin
  TRect owner{o.left() - sg.left(), o.top() - sg.top(), o.right() + 1 - sg.left(), o.bottom() + 1 - sg.top()};
  const TRect r = PlaceCalPop(owner, width(), height(), sg.width(), sg.height());
  move(r.left + sg.left(), r.top + sg.top());
}

void TfrmCalPop::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  PlaceAtOwner();
}

void TfrmCalPop::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int cw = model_.CellWidth(), rh = model_.RowHeight();
  p.fillRect(rect(), kFace);
  // the raised frame
  p.setPen(Qt::black);
  // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's size, so it is shrunk
  // to keep the right and bottom lines inside the window.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  Edge(p, rect().adjusted(1, 1, -2, -2), false);
  // the title
  QFont bold = font();
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(Qt::black);
  p.drawText(R(model_.TitleRect()).adjusted(0, 0, 0, 2), Qt::AlignCenter, QString::fromStdString(model_.Title()));
  // the weekday row with its groove
  static const char* const days[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
  p.setFont(font());
  for (int c = 1; c <= 7; ++c) {
    p.setPen(DayColor(c));
    // Each column is 3 * cw wide after a margin of 4: with cw = 10, Wednesday (c = 3) starts at x
    // = 64.
    p.drawText(QRect(4 + 3 * cw * (c - 1), rh + 2, 3 * cw, rh), Qt::AlignCenter, QString::fromLatin1(days[c - 1]));
  }
  // A dark line directly above a white one looks like an engraved groove.
  const int gy = 2 * rh + 1;
  p.setPen(kShadow);
  p.drawLine(4, gy, 21 * cw + 4, gy);
  p.setPen(Qt::white);
  p.drawLine(4, gy + 1, 21 * cw + 4, gy + 1);
  // the days
  for (int k = 1; k <= 42; ++k) {
    // The 42 cells are six weeks of seven days; a cell without text shows no day and is left
    // blank.
    const std::string& t = model_.CellText(k);
    if (t.empty()) continue;
    const QRect cell = R(model_.CellRect(k));
    const bool sel = k == model_.SelectedCell();
    QFont f = font();
    f.setBold(sel);
    p.setFont(f);
    if (sel) {
      p.fillRect(cell, kFace.lighter(108));
      Edge(p, cell.adjusted(1, 0, -1, 0), true);
    }
    p.setPen(DayColor(TCalPopModel::ColumnOf(k)));
    p.drawText(cell, Qt::AlignCenter, QString::fromStdString(t));
  }
  // the arrow buttons
  for (bool left : {true, false}) {
    const QRect b = R(left ? model_.LeftArrow() : model_.RightArrow());
    p.setPen(Qt::black);
    p.drawRect(b);
    Edge(p, b.adjusted(1, 1, -1, -1), false);
    const QPointF c = QRectF(b).center();
    // The arrow's tip lies a quarter of the button's width from the centre and its base 0.7 of
    // that on the other side: 5 and 3.5 pixels for a width of 20.
    const double w = b.width() / 4.0;
    QPolygonF tri;
    if (left) tri << QPointF(c.x() - w, c.y()) << QPointF(c.x() + w * 0.7, c.y() - w) << QPointF(c.x() + w * 0.7, c.y() + w);
    else tri << QPointF(c.x() + w, c.y()) << QPointF(c.x() - w * 0.7, c.y() - w) << QPointF(c.x() - w * 0.7, c.y() + w);
    p.setBrush(Qt::black);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawPolygon(tri);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Without this reset the second button's drawRect would be filled black.
    p.setBrush(Qt::NoBrush);
  }
}

void TfrmCalPop::keyPressEvent(QKeyEvent* e) {
  TCalKey k;
  switch (e->key()) {
    case Qt::Key_Left: k = TCalKey::Left; break;
    case Qt::Key_Right: k = TCalKey::Right; break;
    case Qt::Key_Up: k = TCalKey::Up; break;
    case Qt::Key_Down: k = TCalKey::Down; break;
    case Qt::Key_PageUp: k = TCalKey::PageUp; break;
    case Qt::Key_PageDown: k = TCalKey::PageDown; break;
    case Qt::Key_Home: k = TCalKey::Home; break;
    case Qt::Key_End: k = TCalKey::End; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: k = TCalKey::Enter; break;
    case Qt::Key_Escape: k = TCalKey::Escape; break;
    // Keys the calendar does not use go to QWidget and leave the model untouched.
    default: QWidget::keyPressEvent(e); return;
  }
  const auto r = model_.Key(k);
  HandOver(r.handOvers);
  update();
  if (r.hide) {
    hide();
    if (ownerEdit_ != nullptr) {
      // The pop-up is a window of its own, so the edit's window must become active again before
      // the edit can receive keys.
      ownerEdit_->activateWindow();
      ownerEdit_->setFocus(Qt::PopupFocusReason);
    }
  }
}

void TfrmCalPop::mousePressEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  // The modifiers are compared for equality, so Ctrl counts only when held alone, not as
  // Ctrl+Shift.
  const auto r = model_.MouseDown(pt.x(), pt.y(), e->button() == Qt::RightButton,
                                  e->modifiers() == Qt::ControlModifier);
  HandOver(r.handOvers);
  update();
  if (r.hide) hide();
}

void TfrmCalPop::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  const auto r = model_.MouseMove(pt.x(), pt.y());
  HandOver(r.handOvers);
  // Repaints only when the model reports a changed selection, since move events arrive in quick
  // succession.
  if (r.redrawSelection) update();
}

void TfrmCalPop::mouseReleaseEvent(QMouseEvent*) {
  const auto r = model_.MouseUp();
  HandOver(r.handOvers);
  update();
}

// Qt sends this in place of the second press, so mousePressEvent sees only the first one of a
// double click.
void TfrmCalPop::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  const auto r = model_.DoubleClick(pt.x(), pt.y());
  HandOver(r.handOvers);
  if (r.hide) {
    hide();
    if (ownerEdit_ != nullptr) {
      ownerEdit_->activateWindow();
      ownerEdit_->setFocus(Qt::PopupFocusReason);
    }
  }
}

}  // namespace ctl

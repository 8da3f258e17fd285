/*
 * Draws a small two-state currency button and passes clicks to TCurrencyButtonCore, which holds
 * the state. A press changes the core first, then asks for a repaint and calls the owner's
 * callback; painting reads the caption and the pressed look back from the core.
 */
#include "components/controls/Cbutton.h"

#include <QMouseEvent>
#include <QPainter>

namespace ctl {

namespace {

const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kShadow(0x80, 0x80, 0x80);

// What a bitmap pair shows: the currency's sign.
QString BitmapCaption(const std::string& bitmap) {
  if (bitmap.rfind("EURO", 0) == 0) return QStringLiteral("€");
  if (bitmap.rfind("DM", 0) == 0) return QStringLiteral("DM");
  if (bitmap.rfind("ATS", 0) == 0) return QStringLiteral("öS");
  if (bitmap.rfind("SFr", 0) == 0) return QStringLiteral("SFr");
  return {};
}

}  // namespace

TCurrencyButton::TCurrencyButton(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TCurrencyButton"));
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

QSize TCurrencyButton::sizeHint() const {
  return {TCurrencyButtonCore::Width(single_), TCurrencyButtonCore::Height(single_)};
}

void TCurrencyButton::SetSingleBorder(bool on) {
  single_ = on;
  setFixedSize(sizeHint());
}

// Setting the state from code repaints but does not fire OnChange; only a left press does.
void TCurrencyButton::SetIsEuro(bool on) {
  core_.SetIsEuro(on);
  update();
}

void TCurrencyButton::SetCurStr(const QString& s) {
  core_.SetCurStr(s.toStdString());
  update();
}

// OnChange runs after the core has switched, so the callback already reads the new currency. Qt's
// default double-click handler calls this too, so a quick second click switches again. A right
// press fires OnRightClick only if the core's RightPress agrees.
void TCurrencyButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    core_.LeftPress();
    update();
    if (OnChange) OnChange();
    return;
  }
  if (e->button() == Qt::RightButton && core_.RightPress() && OnRightClick) OnRightClick();
}

void TCurrencyButton::mouseReleaseEvent(QMouseEvent*) {
  core_.Release();
  update();
}

void TCurrencyButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool down = core_.Pressed();
  QRect r = rect();
  if (single_) {
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // The black border takes one pixel on each side, leaving the same face as without it: 42 x 29
    // becomes 40 x 27.
    r.adjust(1, 1, -1, -1);
  }
  p.fillRect(r, kYellow);
  // With a bitmap name the currency's sign is drawn in bold; without one the plain currency string
  // is shown.
  const bool bitmaps = !core_.UpBitmap().empty();
  QString caption = bitmaps ? BitmapCaption(down ? core_.DownBitmap() : core_.UpBitmap()) : CurStr();
  QFont f = font();
  f.setBold(bitmaps);
  if (bitmaps && caption == QStringLiteral("€")) f.setPointSizeF(f.pointSizeF() * 1.35);
  p.setFont(f);
  p.setPen(kBlue);
  // The caption moves one pixel right and down while pressed, along with the sunken edge.
  p.drawText(down ? r.translated(1, 1) : r, Qt::AlignCenter, caption);
  // the 3-D edge: raised, sunken while pressed
  const QRect e = r.adjusted(0, 0, -1, -1);
  p.setPen(down ? kShadow : Qt::white);
  p.drawLine(e.topLeft(), e.topRight());
  p.drawLine(e.topLeft(), e.bottomLeft());
  p.setPen(down ? Qt::white : kShadow);
  p.drawLine(e.bottomLeft(), e.bottomRight());
  p.drawLine(e.topRight(), e.bottomRight());
}

}  // namespace ctl

/*
 * Draws an upright column of record-navigation buttons and turns clicks, a held mouse button and
 * keys into moves of the linked data set. Mouse clicks, timer ticks and the space key meet in
 * BtnClick, which makes the move and then tells the owner. In the other direction the data link
 * calls UpdateStates whenever the data set changes, and that enables or disables the buttons. The
 * keyboard focus stays on the navigator itself; focused_ records which button carries the dotted
 * mark, and the buttons read it while painting.
 */
#include "components/controls/MyNav.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>

#include "core/ui/MessageBox.h"

namespace ctl {

// The data link: the states follow the data set.
class TDBMyNavigator::Link : public db::TDataLink {
 public:
  explicit Link(TDBMyNavigator* nav) : nav_(nav) {}
  ~Link() override { nav_ = nullptr; }

 protected:
  void ActiveChanged() override {
    if (nav_) nav_->UpdateStates();
  }
  void DataSetChanged() override {
    if (nav_) nav_->UpdateStates();
  }
  void EditingChanged() override {
    if (nav_) nav_->UpdateStates();
  }

 private:
  TDBMyNavigator* nav_;
};

namespace {

// The glyphs: bars and triangles pointing up (back) or down (forward), so
// that they read along the upright column.
void DrawGlyph(QPainter& p, const QRectF& r, TNavigateBtn b, const QColor& c) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // Sizes follow the shorter side, so the glyph keeps its proportions in a tall button. With r 21
  // wide and 36 high, s is 21, a triangle is 11.55 wide and 6.3 high, and a bar is 2.1 thick.
  const double s = std::min(r.width(), r.height());
  const double w = s * 0.55, h = s * 0.30;
  const QPointF m = r.center();
  auto tri = [&](double cy, bool up) {
    QPolygonF t;
    if (up) t << QPointF(m.x(), cy - h / 2) << QPointF(m.x() - w / 2, cy + h / 2) << QPointF(m.x() + w / 2, cy + h / 2);
    else t << QPointF(m.x(), cy + h / 2) << QPointF(m.x() - w / 2, cy - h / 2) << QPointF(m.x() + w / 2, cy - h / 2);
    p.drawPolygon(t);
  };
  auto bar = [&](double cy) { p.drawRect(QRectF(m.x() - w / 2, cy - s * 0.05, w, s * 0.10)); };
  switch (b) {
    case TNavigateBtn::nbFirst: bar(m.y() - h * 0.75); tri(m.y() + h * 0.15, true); break;
    case TNavigateBtn::nbRW: tri(m.y() - h * 0.45, true); tri(m.y() + h * 0.45, true); break;
    case TNavigateBtn::nbPrior: tri(m.y(), true); break;
    case TNavigateBtn::nbNext: tri(m.y(), false); break;
    case TNavigateBtn::nbFF: tri(m.y() - h * 0.45, false); tri(m.y() + h * 0.45, false); break;
    case TNavigateBtn::nbLast: tri(m.y() - h * 0.15, false); bar(m.y() + h * 0.75); break;
  }
}

}  // namespace

// ---- TNavButton

TNavButton::TNavButton(TDBMyNavigator* nav, TNavigateBtn index) : QToolButton(nav), nav_(nav), index_(index) {
  setObjectName(QString::fromLatin1(NavGlyphName(index)));
  // The button must not take the focus itself: the arrow and space keys are handled by the
  // navigator, and the dotted mark is drawn only while the navigator has the focus.
  setFocusPolicy(Qt::NoFocus);
  setAutoRaise(false);
}

void TNavButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionToolButton opt;
  initStyleOption(&opt);
  // With text and icon emptied the style draws just the button frame and its pressed look; the
  // glyph is painted over it.
  opt.text.clear();
  opt.icon = QIcon();
  p.drawComplexControl(QStyle::CC_ToolButton, opt);
  const bool down = isDown();
  QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
  if (down) r.translate(1, 1);
  DrawGlyph(p, r, index_, isEnabled() ? QColor(0x20, 0x20, 0x20) : QColor(0xA0, 0xA0, 0xA0));
  if (nav_->hasFocus() && nav_->FocusedButton() == index_) {
    QRect f = rect().adjusted(3, 3, -3, -3);
    if (down) f.translate(1, 1);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black);
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(f.adjusted(0, 0, -1, -1));
  }
}

void TNavButton::mousePressEvent(QMouseEvent* e) {
  QToolButton::mousePressEvent(e);
  if (e->button() != Qt::LeftButton) return;
  // The press only moves the mark. The record move comes from the clicked signal at release, or
  // from Tick while the button is held.
  nav_->ButtonPressed(index_);
  if (!AllowTimer) return;
  if (timer_ == nullptr) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &TNavButton::Tick);
  }
  timer_->start(400);
}

void TNavButton::mouseReleaseEvent(QMouseEvent* e) {
  if (timer_ != nullptr) timer_->stop();
  QToolButton::mouseReleaseEvent(e);
}

void TNavButton::Tick() {
  // The timer starts with the longer first delay; from the first tick on it runs at the repeat
  // rate. The next press starts it with 400 again.
  timer_->setInterval(50);
  // isDown turns false when the pointer is dragged off the button. The timer keeps running, so the
  // repeat resumes when the pointer returns. A button disabled by UpdateStates, for example at the
  // end of the data, makes no more moves.
  if (!isDown() || !isEnabled()) return;
  try {
    nav_->BtnClick(index_);
  } catch (const std::exception& ex) {
    // Stopped before the message is shown, otherwise further ticks could repeat the failing move
    // behind it. The exception is caught here because it must not travel through Qt's event loop.
    timer_->stop();
    kelvo::ui::ShowException(ex);
  }
}

// ---- TDBMyNavigator

TDBMyNavigator::TDBMyNavigator(QWidget* parent) : QWidget(parent), link_(std::make_unique<Link>(this)) {
  setFocusPolicy(Qt::TabFocus);
  for (int i = 0; i < kNavButtons; ++i) {
    auto b = static_cast<TNavigateBtn>(i);
    auto* btn = new TNavButton(this, b);
    btn->AllowTimer = b == TNavigateBtn::nbPrior || b == TNavigateBtn::nbNext;
    connect(btn, &QToolButton::clicked, this, [this, b] { BtnClick(b); });
    buttons_[static_cast<std::size_t>(i)] = btn;
  }
  SetHints(hints_);
  resize(25, 241);
  UpdateStates();
}

// The link goes first, while the buttons still exist: they are child widgets and are deleted later
// by the QWidget destructor, and a notification reaching UpdateStates would use them.
TDBMyNavigator::~TDBMyNavigator() { link_.reset(); }

db::TDataSource* TDBMyNavigator::DataSource() const { return link_->DataSource(); }

void TDBMyNavigator::SetDataSource(db::TDataSource* s) {
  link_->SetDataSource(s);
  UpdateStates();
}

void TDBMyNavigator::SetVisibleButtons(const TButtonSet& b) {
  visible_ = b;
  for (int i = 0; i < kNavButtons; ++i) buttons_[static_cast<std::size_t>(i)]->setVisible(visible_.test(static_cast<std::size_t>(i)));
  updateGeometry();
  // Hiding a button changes the share of the height the others get, so the positions are computed
  // again even though the navigator's own size stays the same.
  Layout();
  update();
}

void TDBMyNavigator::SetHints(const std::vector<std::string>& h) {
  hints_ = h;
  // the defaults of the class, then every non-empty line of the list
  static const char* const defaults[] = {"Erster Datensatz", "Vorheriger Datensatz", "Nächster Datensatz",
                                         "Letzter Datensatz", "", ""};
  for (int i = 0; i < kNavButtons; ++i) {
    QString hint = QString::fromUtf8(defaults[i]);
    // A list shorter than the number of buttons is allowed; missing and empty entries keep the
    // default text.
    if (static_cast<std::size_t>(i) < hints_.size() && !hints_[static_cast<std::size_t>(i)].empty())
      hint = QString::fromStdString(hints_[static_cast<std::size_t>(i)]);
    buttons_[static_cast<std::size_t>(i)]->setToolTip(hint);
  }
}

QSize TDBMyNavigator::sizeHint() const {
  const int n = std::max<int>(1, static_cast<int>(visible_.count()));
  // The height shrinks with the number of visible buttons: six give 241, three give 120. With none
  // visible it is computed as for one.
  return {25, std::max(241 * n / 6, n * 17 + 1)};
}

QSize TDBMyNavigator::minimumSizeHint() const {
  const int n = std::max<int>(1, static_cast<int>(visible_.count()));
  return {20, n * 17 + 1};
}

void TDBMyNavigator::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Layout();
  if (OnResize) OnResize();
}

void TDBMyNavigator::Layout() {
  // in a Qt layout the navigator is "aligned": it keeps the height it is given
  const TNavLayout l = LayoutNavigator(visible_, width(), height(), true);
  for (int i = 0; i < kNavButtons; ++i) {
    const TNavButtonRect& r = l.buttons[static_cast<std::size_t>(i)];
    buttons_[static_cast<std::size_t>(i)]->setGeometry(0, r.top, width(), r.height);
  }
}

void TDBMyNavigator::UpdateStates() {
  db::TTable* ds = link_->DataSet();
  const bool active = link_->Active() && ds != nullptr;
  // The position is asked for only when active is true, which also protects against a null ds.
  const auto s = NavButtonStates(isEnabled(), active, active && ds->Bof(), active && ds->Eof());
  for (int i = 0; i < kNavButtons; ++i) buttons_[static_cast<std::size_t>(i)]->setEnabled(s[static_cast<std::size_t>(i)]);
}

void TDBMyNavigator::BtnClick(TNavigateBtn b) {
  NavigatorAction(link_->DataSet(), b, Jump);
  // Runs after the move, so a handler sees the new record; if the move throws, it is not called.
  if (OnClick) OnClick(b);
}

void TDBMyNavigator::ButtonPressed(TNavigateBtn b) {
  const TNavigateBtn old = focused_;
  focused_ = b;
  // focused_ is already set here, so focusInEvent repaints the right button. Without the focus the
  // old button shows no mark and needs no repaint; with it, both the old and the new one do.
  if (!hasFocus() && focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  else if (hasFocus()) {
    Button(old)->update();
    Button(b)->update();
  }
}

void TDBMyNavigator::keyPressEvent(QKeyEvent* e) {
  const TNavigateBtn old = focused_;
  int i = static_cast<int>(focused_);
  switch (e->key()) {
    case Qt::Key_Right:
      // Hidden buttons are skipped and there is no wrap-around: with only 0 and 5 visible, Right
      // goes from 0 to 5 and then stays. Disabled buttons can still receive the mark.
      for (int k = i + 1; k < kNavButtons; ++k)
        if (visible_.test(static_cast<std::size_t>(k))) {
          focused_ = static_cast<TNavigateBtn>(k);
          break;
        }
      break;
    case Qt::Key_Left:
      for (int k = i - 1; k >= 0; --k)
        if (visible_.test(static_cast<std::size_t>(k))) {
          focused_ = static_cast<TNavigateBtn>(k);
          break;
        }
      break;
    case Qt::Key_Space:
      // The mark may stand on a disabled button, so the state is checked here; the key is consumed
      // either way.
      if (Button(focused_)->isEnabled()) BtnClick(focused_);
      return;
    default: QWidget::keyPressEvent(e); return;
  }
  if (old != focused_) {
    Button(old)->update();
    Button(focused_)->update();
  }
}

void TDBMyNavigator::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  Button(focused_)->update();
}

void TDBMyNavigator::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  Button(focused_)->update();
}

void TDBMyNavigator::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // The navigator's own enabled state is an input of the button states, so they are computed again
  // when it changes.
  if (e->type() == QEvent::EnabledChange) UpdateStates();
}

}  // namespace ctl

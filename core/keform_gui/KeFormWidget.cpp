/*
 * Answers a form's window queries from Qt's widget state and passes Qt events the other way: moves
 * go to listening child objects, activation goes to Activate(). A separate function sets the
 * screen metrics from the primary screen's DPI.
 */
#include "core/keform_gui/KeFormWidget.h"

#include "core/keform/ScreenMetrics.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace kelvo {

TKeFormWidget::TKeFormWidget(std::string className, QWidget* parent)
    : QWidget(parent, Qt::Window), TKeForm(std::move(className)) {}

bool TKeFormWidget::Showing() const { return isVisible(); }

TWindowPlacement TKeFormWidget::GetWindowPlacement() const {
  // A maximised or minimised window reports its restored rectangle, the one SetWindowPlacement
  // takes back as normal.
  const QRect r = (isMaximized() || isMinimized()) ? normalGeometry() : geometry();
  TWindowPlacement p;
  p.ShowCmd = isMaximized() ? 3 : isMinimized() ? 2 : 1;
  p.Left = r.left();
  p.Top = r.top();
  // QRect::right() would be one less than left plus width; Right and Bottom here lie just past the
  // edge.
  p.Right = r.left() + r.width();
  p.Bottom = r.top() + r.height();
  return p;
}

void TKeFormWidget::SetWindowPlacement(const TWindowPlacement& normal, bool maximised) {
  setGeometry(normal.Left, normal.Top, normal.Width(), normal.Height());
  if (maximised) setWindowState(windowState() | Qt::WindowMaximized);
}

TScreenSize TKeFormWidget::ScreenSize() const {
  const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (s == nullptr) return {};
  return {s->geometry().width(), s->geometry().height()};
}

void TKeFormWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The search is recursive, and the listener is no QObject, hence dynamic_cast.
  for (QObject* child : findChildren<QObject*>())
    if (auto* l = dynamic_cast<TKeFormMoveListener*>(child)) l->FormMoved();
}

void TKeFormWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // ActivationChange also arrives when the window loses activation.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Activate();
}

void InitScreenMetricsFromScreen() {
  const QScreen* s = QGuiApplication::primaryScreen();
  if (s == nullptr) return;
  InitScreenMetrics(static_cast<int>(s->logicalDotsPerInchX() + 0.5), static_cast<int>(s->logicalDotsPerInchY() + 0.5));
}

}  // namespace kelvo

/*
 * An application-wide event filter catches tool-tip events and shows the tip itself when the
 * widget's text contains "^"; everything else goes on to Qt.
 */
#include "core/service_gui/Hints.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace kelvo {

QString TMultiLineHints::ShownText(QString hint) { return hint.replace(QLatin1Char('^'), QLatin1Char('\n')); }

bool TMultiLineHints::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ToolTip) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  if (w == nullptr || !w->toolTip().contains(QLatin1Char('^'))) return false;
  const auto* help = static_cast<QHelpEvent*>(event);
  QToolTip::showText(help->globalPos(), ShownText(w->toolTip()), w);
  // True ends the event here, otherwise Qt would show the raw text.
  return true;
}

void InstallMultiLineHints() {
  // Being a direct child of the application, an earlier filter is found here.
  if (qApp == nullptr || qApp->findChild<TMultiLineHints*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) return;
  qApp->installEventFilter(new TMultiLineHints(qApp));
}

}  // namespace kelvo

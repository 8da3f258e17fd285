/*
 * Turns a button's unambiguous shortcut event into an immediate click, through one event filter
 * owned by the application.
 */
#include "core/service_gui/Accelerators.h"

#include <QAbstractButton>
#include <QApplication>
#include <QShortcutEvent>

namespace kelvo {

bool TImmediateAccelerators::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Shortcut) return false;
  auto* button = qobject_cast<QAbstractButton*>(watched);
  // An accelerator that several controls share only moves the focus (Qt's
  // own handling).
  if (button == nullptr || static_cast<QShortcutEvent*>(event)->isAmbiguous()) return false;
  if (button->isEnabled() && button->isVisible()) button->click();
  // Consumed even when the button was disabled or hidden; otherwise Qt's own delayed click would
  // follow.
  return true;
}

void InstallImmediateAccelerators() {
  // Before the QApplication exists this does nothing, so a later call is needed.
  if (qApp == nullptr ||
      qApp->findChild<TImmediateAccelerators*>(QString(), Qt::FindDirectChildrenOnly) != nullptr)
    return;
  qApp->installEventFilter(new TImmediateAccelerators(qApp));
}

}  // namespace kelvo

#include "core/options_gui/INI_Form.h"

#include <QApplication>
#include <QEvent>

#include "core/options/Options.h"

namespace kelvo {

TMOKForm::TMOKForm(QWidget* parent) : QDialog(parent) {
  // Tool tips go to the control under the mouse, so the form watches them
  // application-wide and drops those of its own controls.
  if (qApp) qApp->installEventFilter(this);
}

TMOKForm::~TMOKForm() {
  BeforeDestruction();
  if (qApp) qApp->removeEventFilter(this);
}

void TMOKForm::AfterConstruction() {
  if (created_) return;
  created_ = true;
  showHint_ = MOKFormShowHint(showHint_);
  if (OnAfterCreate) OnAfterCreate(this);
}

void TMOKForm::BeforeDestruction() {
  if (destroying_) return;
  destroying_ = true;
  if (OnBeforeDestroy) OnBeforeDestroy(this);
}

bool TMOKForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip && !showHint_) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && (w == this || isAncestorOf(w))) return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kelvo

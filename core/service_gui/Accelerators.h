#pragma once
// Button accelerators click at once. Qt animates a button pressed by its
// accelerator ("&Neu" and Alt+N) and clicks it 100 ms later; keys typed in
// the meantime would reach the control that had the focus before, while the
// suite's users (and its tests) type on right after Alt+N. The hidden main
// window installs the filter once for the whole application.
#include <QObject>

namespace kelvo {

class TImmediateAccelerators : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs one filter on the application (again: no second one).
void InstallImmediateAccelerators();

}  // namespace kelvo

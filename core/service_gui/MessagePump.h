#pragma once
// Delivers the win16 messages inside the Qt event loop: on the session bus
// whenever its descriptor turns readable, and by a short poll otherwise (the
// in-process bus has no descriptor). Nested Qt loops (modal dialogs) keep
// pumping, so requests are served while a dialog is open.
#include <QObject>

class QSocketNotifier;
class QTimer;

namespace kelvo {

class TMessagePump : public QObject {
  Q_OBJECT
 public:
  explicit TMessagePump(QObject* parent = nullptr);

 private:
  void Pump();

  QSocketNotifier* notifier_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace kelvo

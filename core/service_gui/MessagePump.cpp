/*
 * A timer and, where a descriptor exists, a socket notifier call Pump from the event loop.
 */
#include "core/service_gui/MessagePump.h"

#include "platform/win16/Messages.h"

#include <QSocketNotifier>
#include <QTimer>

namespace kelvo {

TMessagePump::TMessagePump(QObject* parent) : QObject(parent) {
  timer_ = new QTimer(this);
  const int fd = win16::MessageEventFd();
  if (fd >= 0) {
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TMessagePump::Pump);
    // A safety net only: every message also makes the descriptor readable.
    timer_->setInterval(250);
  } else {
    // Without a descriptor the timer is the only trigger, so a message waits about 5 ms while the
    // loop is idle.
    timer_->setInterval(5);
  }
  connect(timer_, &QTimer::timeout, this, &TMessagePump::Pump);
  timer_->start();
}

void TMessagePump::Pump() { win16::ProcessMessages(); }

}  // namespace kelvo

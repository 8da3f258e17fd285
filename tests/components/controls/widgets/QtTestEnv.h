#pragma once
// The widget tests' Qt application (the shared one of every Qt test program)
// and a helper that answers the next modal dialog.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/support/QtTestApp.h"

namespace ctltest {

// Runs FN on the modal dialog that opens next (polled, so it works for any
// exec() started afterwards); gives up after about five seconds.
inline void OnNextModal(std::function<void(QWidget*)> fn) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, fn, tries] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr && ++*tries < 500) return;
    timer->stop();
    timer->deleteLater();
    if (w != nullptr) fn(w);
  });
  timer->start(10);
}

}  // namespace ctltest

#pragma once
// One QApplication for the widget tests (offscreen), German number and date
// settings, and a helper that answers the next modal dialog.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace ctltest {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_controls";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }
  QApplication* app_ = nullptr;
};

// One environment for all test files of the executable (an inline variable
// is one object however many files include this header).
inline ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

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

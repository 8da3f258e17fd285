#pragma once
// The one Qt application of a Qt test program: offscreen, made before the
// first test and deleted after the last, by a gtest environment that
// including this header registers (once per program, however many files
// include it). A static application object would be destroyed after Qt's
// own statics; one per test would lose what Qt keeps per process.
//
// A program linked with Qt Widgets gets a QApplication, one linked with Qt
// Gui only a QGuiApplication.
#if __has_include(<QApplication>)
#include <QApplication>
#define KELVO_TEST_QT_APP QApplication
#else
#include <QGuiApplication>
#define KELVO_TEST_QT_APP QGuiApplication
#endif
#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport {

using QtTestApplication = KELVO_TEST_QT_APP;
#undef KELVO_TEST_QT_APP

class QtTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "kelvo_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) app_ = new QtTestApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QtTestApplication* app_ = nullptr;
};

inline ::testing::Environment* const kQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

// The application, for tests that name it.
inline QtTestApplication& QtApp() { return *static_cast<QtTestApplication*>(QCoreApplication::instance()); }

}  // namespace testsupport

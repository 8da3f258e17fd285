#pragma once
// One QGuiApplication for the whole test program (offscreen platform).
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace txtest {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_textcontrol";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QGuiApplication* app_ = nullptr;
};

using TempDir = testsupport::TempDir;

}  // namespace txtest

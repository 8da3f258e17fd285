#pragma once
// One QGuiApplication for the whole test program (offscreen platform).
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// A unique temporary directory, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string t = "/tmp/txtestXXXXXX";
    char* p = mkdtemp(t.data());
    path_ = p ? p : "/tmp";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (path_.rfind("/tmp/txtest", 0) == 0) [[maybe_unused]] int rc = std::system(cmd.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace txtest

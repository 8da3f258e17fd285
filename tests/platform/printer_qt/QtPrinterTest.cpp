#include "platform/printer_qt/QtPrinter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace {

// The machine may have no printer at all; the service must then behave like
// the null one, and with printers its positions must be consistent.
TEST(QtPrinter, ConsistentWithWhateverIsInstalled) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  printer::QtPrinterService s;
  auto names = s.Printers();
  if (names.empty()) {
    EXPECT_EQ(s.DefaultIndex(), -1);
    EXPECT_EQ(s.CurrentIndex(), -1);
    EXPECT_EQ(s.Select(0), -1);
    EXPECT_EQ(s.DeviceDescription(), "");
    EXPECT_EQ(s.PixelsPerInch(), printer::Point{});
    EXPECT_EQ(s.CurrentPrinter(), nullptr);
    return;
  }
  EXPECT_GE(s.DefaultIndex(), 0);
  EXPECT_EQ(s.CurrentIndex(), s.DefaultIndex());
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    EXPECT_EQ(s.Select(i), i);
    EXPECT_EQ(s.CurrentName(), names[static_cast<size_t>(i)]);
    EXPECT_GT(s.PixelsPerInch().X, 0);
    EXPECT_GE(s.PhysicalOffset().X, 0);
  }
  EXPECT_EQ(s.Select(-1), s.DefaultIndex());
}

}  // namespace

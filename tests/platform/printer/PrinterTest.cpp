/*
 * Checks printer selection against the null service and a fake with two fixed printers, then puts
 * the fake behind the program-wide accessor and takes it out again.
 */
#include "platform/printer/Printer.h"

#include <gtest/gtest.h>

namespace {

using printer::FakePrinterService;
using printer::Point;

FakePrinterService TwoPrinters() {
  return FakePrinterService({{"HP LaserJet", "HP LaserJet,HPPCL5,LPT1:", false, {600, 600}, {50, 60}},
                             {"Farbe", "Farbe,CANON,LPT2:", true, {300, 150}, {10, 20}}},
                            1);
}

TEST(Printer, NullServiceIsAMachineWithoutPrinters) {
  printer::NullPrinterService s;
  EXPECT_TRUE(s.Printers().empty());
  EXPECT_EQ(s.DefaultIndex(), -1);
  EXPECT_EQ(s.Select(0), -1);
  EXPECT_FALSE(s.SelectByName("HP LaserJet"));
  EXPECT_EQ(s.CurrentName(), "");
  EXPECT_EQ(s.DeviceDescription(), "");
  EXPECT_EQ(s.PixelsPerInch(), Point{});
  EXPECT_EQ(s.PhysicalOffset(), Point{});
  // The program-wide service starts as the null one.
  EXPECT_TRUE(printer::Printers().Printers().empty());
}

TEST(Printer, SelectByNameFallsBackToTheDefault) {
  auto s = TwoPrinters();
  EXPECT_EQ(s.CurrentName(), "Farbe");  // starts on the default printer
  EXPECT_TRUE(s.SelectByName("hp laserjet"));
  EXPECT_EQ(s.CurrentIndex(), 0);
  EXPECT_EQ(s.DeviceDescription(), "HP LaserJet,HPPCL5,LPT1:");
  EXPECT_EQ(s.PixelsPerInch(), (Point{600, 600}));
  EXPECT_EQ(s.PhysicalOffset(), (Point{50, 60}));
  EXPECT_FALSE(s.IsColor());
  EXPECT_FALSE(s.SelectByName("\\\\SERVER\\Drucker"));
  EXPECT_EQ(s.CurrentName(), "Farbe");
  EXPECT_TRUE(s.IsColor());
  // Position 7 is past the two printers, so the default at position 1 is selected and returned.
  EXPECT_EQ(s.Select(7), 1);
  // The fake logs the positions asked for, not the resulting ones: the matched name arrives as 0,
  // the unknown name as -1 and the bad position still as 7.
  EXPECT_EQ(s.selections, (std::vector<int>{0, -1, 7}));
}

TEST(Printer, ProgramWideServiceCanBeReplaced) {
  auto s = TwoPrinters();
  printer::SetPrinterService(&s);
  EXPECT_EQ(printer::Printers().CurrentName(), "Farbe");
  // The service was handed over as a pointer to a local, so it is taken out before s goes out of
  // scope.
  printer::SetPrinterService(nullptr);
  EXPECT_EQ(printer::Printers().CurrentName(), "");
}

}  // namespace

#pragma once
// The printers of this machine, as the options and the print functions see
// them: the installed printers by name, the default printer, one current
// printer and its device data.
//
// A machine without any printer is a normal state (NullPrinterService): the
// list is empty, there is no current printer and the device data are empty or
// zero. The program installs its implementation once at start
// (SetPrinterService); the Qt one lives in platform/printer_qt.
//
// Calls come from the main thread.
#include <memory>
#include <string>
#include <vector>

namespace printer {

struct Point {
  int X = 0;
  int Y = 0;
  bool operator==(const Point&) const = default;
};

class PrinterService {
 public:
  virtual ~PrinterService() = default;

  // Names of the installed printers in a stable order (positions count).
  virtual std::vector<std::string> Printers() const = 0;
  // Position of the system's default printer in Printers(), -1 when none.
  virtual int DefaultIndex() const = 0;
  // Position of the current printer, -1 when there is none (no printer
  // installed). Starts at DefaultIndex().
  virtual int CurrentIndex() const = 0;
  // Makes the printer at index current and resets its settings to the
  // printer's defaults; -1 (or any invalid index) selects the default
  // printer. Returns the new CurrentIndex().
  virtual int Select(int index) = 0;

  // Device description of the current printer: device name, driver name and
  // port joined by commas; "" when there is none.
  virtual std::string DeviceDescription() const = 0;
  // Whether the current printer prints in colour.
  virtual bool IsColor() const = 0;
  // Pixel density of the current printer in dots per inch (x and y); 0 when
  // there is no printer.
  virtual Point PixelsPerInch() const = 0;
  // Physical printing offset of the current printer in device pixels: the
  // distance of the printable area's top left corner from the paper's.
  virtual Point PhysicalOffset() const = 0;

  // Helpers over the calls above.
  // Position of the printer with that name (without regard to case), -1 when
  // it is not installed.
  int IndexOf(const std::string& name) const;
  // Selects the printer of that name; when it is not installed, the default
  // printer. Returns true when the named printer was found.
  bool SelectByName(const std::string& name);
  // Name of the current printer, "" when none.
  std::string CurrentName() const;
};

// No printer installed.
class NullPrinterService : public PrinterService {
 public:
  std::vector<std::string> Printers() const override { return {}; }
  int DefaultIndex() const override { return -1; }
  int CurrentIndex() const override { return -1; }
  int Select(int) override { return -1; }
  std::string DeviceDescription() const override { return {}; }
  bool IsColor() const override { return false; }
  Point PixelsPerInch() const override { return {}; }
  Point PhysicalOffset() const override { return {}; }
};

// A configurable set of printers for tests; records the selections.
class FakePrinterService : public PrinterService {
 public:
  struct Printer {
    std::string Name;
    std::string Description;
    bool Color = false;
    Point Dpi{300, 300};
    Point Offset{0, 0};
  };
  FakePrinterService() = default;
  FakePrinterService(std::vector<Printer> printers, int defaultIndex);

  std::vector<std::string> Printers() const override;
  int DefaultIndex() const override { return default_; }
  int CurrentIndex() const override { return current_; }
  int Select(int index) override;
  std::string DeviceDescription() const override;
  bool IsColor() const override;
  Point PixelsPerInch() const override;
  Point PhysicalOffset() const override;

  std::vector<Printer> printers;
  std::vector<int> selections;  // every Select() argument, in order

 private:
  int default_ = -1;
  int current_ = -1;
};

// The program-wide service. Until SetPrinterService is called it is a
// NullPrinterService.
PrinterService& Printers();
// Installs the program-wide service (nullptr goes back to the null one).
// The caller keeps ownership and keeps it alive while it is installed.
void SetPrinterService(PrinterService* service);

}  // namespace printer

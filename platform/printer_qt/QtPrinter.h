#pragma once
// The printers of this machine through Qt Print Support (CUPS on Linux).
#include <memory>

#include "platform/printer/Printer.h"

class QPrinter;

namespace printer {

class QtPrinterService : public PrinterService {
 public:
  // Takes the list of installed printers now (positions stay stable until
  // Refresh) and makes the default printer current.
  QtPrinterService();
  ~QtPrinterService() override;

  // Reads the list of installed printers again; the current printer stays
  // current when it is still installed, else the default printer is.
  void Refresh();

  std::vector<std::string> Printers() const override { return names_; }
  int DefaultIndex() const override;
  int CurrentIndex() const override { return current_; }
  int Select(int index) override;
  std::string DeviceDescription() const override;
  bool IsColor() const override;
  Point PixelsPerInch() const override;
  Point PhysicalOffset() const override;

  // The QPrinter of the current printer, with its default settings after each
  // Select (nullptr when no printer is installed).
  QPrinter* CurrentPrinter() const { return printer_.get(); }

 private:
  std::vector<std::string> names_;
  int current_ = -1;
  std::unique_ptr<QPrinter> printer_;
};

}  // namespace printer

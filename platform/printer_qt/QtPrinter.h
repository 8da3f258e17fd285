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

// The QtPrinterService made on the first call, so that a program's start
// does not wait for the print system (a CUPS server that does not answer).
class LazyQtPrinterService : public PrinterService {
 public:
  LazyQtPrinterService();
  ~LazyQtPrinterService() override;

  std::vector<std::string> Printers() const override { return Qt().Printers(); }
  int DefaultIndex() const override { return Qt().DefaultIndex(); }
  int CurrentIndex() const override { return Qt().CurrentIndex(); }
  int Select(int index) override { return Qt().Select(index); }
  std::string DeviceDescription() const override { return Qt().DeviceDescription(); }
  bool IsColor() const override { return Qt().IsColor(); }
  Point PixelsPerInch() const override { return Qt().PixelsPerInch(); }
  Point PhysicalOffset() const override { return Qt().PhysicalOffset(); }

  // The service behind, made now when it is not there yet.
  QtPrinterService& Qt() const;
  bool Made() const { return qt_ != nullptr; }

 private:
  mutable std::unique_ptr<QtPrinterService> qt_;
};

}  // namespace printer

/*
 * Name lookups here are built on the virtual Printers(), Select() and CurrentIndex(), so they work
 * for whichever service is installed. The fake keeps its state in memory and sends an invalid
 * index to its default. Program code reaches the service through one global pointer that is never
 * null.
 */
#include "platform/printer/Printer.h"

#include "platform/charset/Charset.h"

namespace printer {

int PrinterService::IndexOf(const std::string& name) const {
  auto names = Printers();
  // Names equal but for case resolve to the first position.
  for (size_t i = 0; i < names.size(); ++i)
    if (charset::SameTextUtf8(names[i], name)) return static_cast<int>(i);
  return -1;
}

bool PrinterService::SelectByName(const std::string& name) {
  int i = IndexOf(name);
  // An unknown name passes -1, which selects the default printer; false can therefore still leave
  // a printer current.
  Select(i);
  return i >= 0;
}

std::string PrinterService::CurrentName() const {
  int i = CurrentIndex();
  auto names = Printers();
  return i >= 0 && i < static_cast<int>(names.size()) ? names[static_cast<size_t>(i)] : std::string();
}

FakePrinterService::FakePrinterService(std::vector<Printer> p, int defaultIndex)
    : printers(std::move(p)),
      default_(defaultIndex >= 0 && defaultIndex < static_cast<int>(printers.size()) ? defaultIndex : -1),
      current_(default_) {}

std::vector<std::string> FakePrinterService::Printers() const {
  std::vector<std::string> names;
  for (const auto& p : printers) names.push_back(p.Name);
  return names;
}

int FakePrinterService::Select(int index) {
  // Records the argument as passed, before an invalid index is replaced.
  selections.push_back(index);
  current_ = index >= 0 && index < static_cast<int>(printers.size()) ? index : default_;
  return current_;
}

std::string FakePrinterService::DeviceDescription() const {
  return current_ >= 0 ? printers[static_cast<size_t>(current_)].Description : std::string();
}
bool FakePrinterService::IsColor() const { return current_ >= 0 && printers[static_cast<size_t>(current_)].Color; }
Point FakePrinterService::PixelsPerInch() const {
  return current_ >= 0 ? printers[static_cast<size_t>(current_)].Dpi : Point{};
}
Point FakePrinterService::PhysicalOffset() const {
  return current_ >= 0 ? printers[static_cast<size_t>(current_)].Offset : Point{};
}

namespace {
NullPrinterService g_null;
PrinterService* g_service = &g_null;
}  // namespace

PrinterService& Printers() { return *g_service; }
void SetPrinterService(PrinterService* service) { g_service = service ? service : &g_null; }

}  // namespace printer

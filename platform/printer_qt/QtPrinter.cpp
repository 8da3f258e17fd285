/*
 * Keeps a snapshot of the printer names and one QPrinter for the current position. Refresh() and
 * Select() change that state, and the device queries read it. The lazy service at the end delays
 * all of this until its first use.
 */
#include "platform/printer_qt/QtPrinter.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

namespace printer {

QtPrinterService::QtPrinterService() { Refresh(); }
QtPrinterService::~QtPrinterService() = default;

void QtPrinterService::Refresh() {
  // Remembered by name before the list is cleared, because positions can shift between two
  // snapshots.
  std::string keep = CurrentName();
  names_.clear();
  for (const QString& n : QPrinterInfo::availablePrinterNames()) names_.push_back(n.toStdString());
  int i = keep.empty() ? -1 : IndexOf(keep);
  current_ = -2;  // forces a new QPrinter
  Select(i);
}

int QtPrinterService::DefaultIndex() const {
  QString def = QPrinterInfo::defaultPrinterName();
  // Without a usable system default the first printer serves, so -1 comes back only for an empty
  // list.
  if (def.isEmpty()) return names_.empty() ? -1 : 0;
  int i = IndexOf(def.toStdString());
  return i >= 0 ? i : (names_.empty() ? -1 : 0);
}

int QtPrinterService::Select(int index) {
  if (index < 0 || index >= static_cast<int>(names_.size())) index = DefaultIndex();
  current_ = index;
  // Runs even when the index is unchanged, which resets the settings; pointers obtained earlier
  // from CurrentPrinter() become invalid here.
  printer_.reset();
  if (index >= 0) {
    QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(names_[static_cast<size_t>(index)]));
    printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  return current_;
}

std::string QtPrinterService::DeviceDescription() const {
  if (current_ < 0) return {};
  QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(names_[static_cast<size_t>(current_)]));
  return (info.printerName() + "," + info.makeAndModel() + "," + info.location()).toStdString();
}

bool QtPrinterService::IsColor() const {
  if (current_ < 0) return false;
  QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(names_[static_cast<size_t>(current_)]));
  return info.supportedColorModes().contains(QPrinter::Color);
}

Point QtPrinterService::PixelsPerInch() const {
  if (!printer_) return {};
  return {printer_->logicalDpiX(), printer_->logicalDpiY()};
}

Point QtPrinterService::PhysicalOffset() const {
  if (!printer_) return {};
  QPageLayout layout = printer_->pageLayout();
  int res = printer_->resolution();
  // Both rectangles use the same resolution, so the difference is in device pixels: corners at
  // (150, 100) and (0, 0) give {150, 100}.
  QPoint d = layout.paintRectPixels(res).topLeft() - layout.fullRectPixels(res).topLeft();
  return {d.x(), d.y()};
}

LazyQtPrinterService::LazyQtPrinterService() = default;
LazyQtPrinterService::~LazyQtPrinterService() = default;

QtPrinterService& LazyQtPrinterService::Qt() const {
  // The new service lists the printers in its constructor, so the first call bears that wait.
  if (!qt_) qt_ = std::make_unique<QtPrinterService>();
  return *qt_;
}

}  // namespace printer

/*
 * Paints the laid-out pages of the address list through one routine, Paint, which the PDF, the
 * printer and the preview share. The constructor lays the rows out once; afterwards the object
 * just reads its pages, so one instance can serve several outputs. Each output calls
 * SetUpListPrinter before painting, because positions count from the paper's edge and are scaled
 * from 96 units per inch to the device.
 */
#include "masterdata/address_gui/AdrRepForm.h"

#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

namespace kelvo::address {

namespace {

// The text cut to what fits WIDTH, as the report's fields clip.
QString Fitted(const QFontMetrics& fm, const QString& text, int width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  QString s = text;
  while (!s.isEmpty() && fm.horizontalAdvance(s) > width) s.chop(1);
  return s;
}

void PaintPage(QPainter& p, const TAdrListPage& page, double scale) {
  QPen pen(Qt::black);
  // At 600 dpi the scale is 600 / 96 = 6.25 and so is the line width; the lower bound keeps lines
  // one pixel wide on coarse devices.
  pen.setWidthF(std::max(1.0, scale));
  p.setPen(pen);
  for (const TAdrListItem& it : page.items) {
    if (it.kind == TAdrListItem::Kind::Line) {
      p.drawLine(QPointF(it.x * scale, it.y * scale), QPointF((it.x + it.w) * scale, (it.y + it.h) * scale));
      continue;
    }
    if (it.text.empty()) continue;
    QFont f("Arial");
    // A pixel size ties the text to the same scale as the boxes: 13 at scale 6.25 gives 81.25 +
    // 0.5, cut to 81.
    f.setPixelSize(std::max(1, static_cast<int>(it.pixels * scale + 0.5)));
    f.setBold(it.bold);
    f.setUnderline(it.underline);
    p.setFont(f);
    // Measured on the output device, so that the widths match what drawText produces there.
    const QFontMetrics fm(f, p.device());
    QString text = QString::fromStdString(it.text);
    QRectF box(it.x * scale, it.y * scale, it.w * scale, it.h * scale);
    if (it.clip)
      text = Fitted(fm, text, static_cast<int>(box.width()));
    else
      box.setWidth(std::max<double>(box.width(), fm.horizontalAdvance(text) + 2));
    int flags = Qt::AlignTop | Qt::TextSingleLine;
    flags |= it.align == TAdrListItem::Align::Center  ? Qt::AlignHCenter
             : it.align == TAdrListItem::Align::Right ? Qt::AlignRight
                                                      : Qt::AlignLeft;
    p.drawText(box, flags, text);
  }
}

}  // namespace

void SetUpListPrinter(QPrinter& printer) {
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  printer.setFullPage(true);
}

TAdrRepForm::TAdrRepForm(TAdrListHead head, std::vector<TAdrListRow> rows)
    : pages_(LayoutAdrList(head, rows)) {}

bool TAdrRepForm::Paint(QPrinter& printer, double offsetXmm, double offsetYmm) const {
  QPainter p;
  if (!p.begin(&printer)) return false;
  const double scale = printer.resolution() / 96.0;
  const double mmToDev = printer.resolution() / 25.4;
  // The painter keeps this shift across newPage, so it is set once: 2 mm at 600 dpi are 2 * 23.62,
  // about 47 pixels.
  p.translate(offsetXmm * mmToDev, offsetYmm * mmToDev);
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    // A started printer already stands on its first page; newPage at i = 0 would put out a blank
    // sheet.
    if (i > 0 && !printer.newPage()) {
      p.end();
      return false;
    }
    PaintPage(p, pages_[i], scale);
  }
  return p.end();
}

bool TAdrRepForm::PrintPdf(const QString& fileName) const {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(fileName);
  printer.setCreator("tarvo - Adressen");
  printer.setDocName("Kunden-Stamm");
  SetUpListPrinter(printer);
  return Paint(printer);
}

std::string TAdrRepForm::Print(const TPrintTarget& target) const {
  QPrinter printer(QPrinter::HighResolution);
  QString name = QString::fromStdString(target.Printer);
  if (name.isEmpty() || QPrinterInfo::printerInfo(name).isNull()) name = QPrinterInfo::defaultPrinterName();
  if (name.isEmpty()) return "Es ist kein Drucker eingerichtet.";
  printer.setPrinterName(name);
  printer.setDocName("Kunden-Stamm");
  SetUpListPrinter(printer);
  if (!Paint(printer, target.OffsetXmm, target.OffsetYmm))
    return "Die Adressliste konnte nicht gedruckt werden (Drucker \"" + name.toStdString() + "\").";
  return {};
}

std::string TAdrRepForm::Print(QPrinter& printer, double offsetXmm, double offsetYmm) const {
  printer.setDocName("Kunden-Stamm");
  SetUpListPrinter(printer);
  if (!Paint(printer, offsetXmm, offsetYmm)) {
    const QString name = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    return "Die Adressliste konnte nicht gedruckt werden (Drucker \"" + name.toStdString() + "\").";
  }
  return {};
}

std::unique_ptr<QPrintPreviewDialog> TAdrRepForm::Preview(QWidget* parent) const {
  auto printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
  SetUpListPrinter(*printer);
  auto dlg = std::make_unique<QPrintPreviewDialog>(printer.get(), parent);
  dlg->setWindowTitle("Kunden-Stamm - Vorschau");
  // The destroyed handler frees the printer through this pointer. That signal comes from the
  // QObject base, after the dialog's own destructor has finished with the printer.
  QPrinter* raw = printer.get();
  // The handler paints from this object's pages, so the object must outlive the dialog.
  QObject::connect(dlg.get(), &QPrintPreviewDialog::paintRequested, dlg.get(),
                   [this](QPrinter* pr) { Paint(*pr); });
  // The printer lives with the dialog.
  QObject::connect(dlg.get(), &QObject::destroyed, [raw] { delete raw; });
  printer.release();
  return dlg;
}

}  // namespace kelvo::address

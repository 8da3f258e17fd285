#pragma once
// TAdrRepForm: the address list "Kunden-Stamm" on paper, in a PDF file or in
// the print preview, painted from the layout of masterdata/address.
//
// Printing goes to the printer the options name ("DokDrucker", the
// current printer when empty or not installed) with the options' offsets in
// millimetres, without a print dialog; or to the printer the address form's
// printer set-up chose.
//
// One thread: the GUI thread.
#include <QString>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "masterdata/address/AdrListe.h"

class QPrinter;
class QPrintPreviewDialog;
class QWidget;

namespace kelvo::address {

struct TPrintTarget {
  std::string Printer;   // "" = the current printer
  double OffsetXmm = 0;  // "DruckParameter" offsets
  double OffsetYmm = 0;
};

class TAdrRepForm {
 public:
  TAdrRepForm(TAdrListHead head, std::vector<TAdrListRow> rows);

  int PageCount() const { return static_cast<int>(pages_.size()); }

  // Paints every page on PRINTER (set up for the list: A4 portrait, no
  // margins); false when the printer cannot be started.
  bool Paint(QPrinter& printer, double offsetXmm = 0, double offsetYmm = 0) const;
  // Writes the list as a PDF file.
  bool PrintPdf(const QString& fileName) const;
  // Prints on the target's printer. Returns "" or the message to show.
  std::string Print(const TPrintTarget& target) const;
  // Prints on PRINTER as the printer set-up left it (printer, copies,
  // duplex, colour), on the list's page (A4 portrait, no margins) with the
  // offsets. Returns "" or the message to show.
  std::string Print(QPrinter& printer, double offsetXmm, double offsetYmm) const;
  // The preview window, not yet shown (the caller shows or executes it).
  std::unique_ptr<QPrintPreviewDialog> Preview(QWidget* parent) const;

 private:
  std::vector<TAdrListPage> pages_;
};

// Sets up PRINTER for the list: A4 portrait, full page, no margins.
void SetUpListPrinter(QPrinter& printer);

}  // namespace kelvo::address

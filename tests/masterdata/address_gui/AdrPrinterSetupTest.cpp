// "Druckereinrichtung" of the address form: the printer dialog chooses where
// "Auswahl drucken" prints; Abbrechen keeps the choice before.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPageLayout>
#include <QPushButton>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/ui_gui/QtUi.h"
#include "tests/masterdata/address_gui/AdrFormFixture.h"

namespace {

using kelvo::address::TAdressForm;

// The first test replaces the form's dialog with a function to follow the printer choice through
// to the printed file; the second lets Qt's own dialog open and closes it from a timer.
class AdrPrinterSetup : public adrtest::AdrFormFixture {
 protected:
  static std::string PdfText(const std::string& pdf) {
    const std::string txt = pdf + ".txt";
    const std::string cmd = "pdftotext -layout '" + pdf + "' '" + txt + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "pdftotext (poppler-utils) missing?";
    std::ifstream f(txt);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

TEST_F(AdrPrinterSetup, TheListPrintsWhereTheSetUpChoseAndCancelKeepsTheChoice) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  // No printer is kept until a dialog has been accepted.
  EXPECT_EQ(f->ListPrinter(), nullptr);
  EXPECT_EQ(f->SpeedButton_PrinterSetup->toolTip(), "Druckereinrichtung");
  const std::string pdf = Dir() + "/liste.pdf";
  int shown = 0;
  // OK in the dialog: the list goes to the file chosen there.
  f->PrinterSetupDialog = [&](QPrinter& p) {
    ++shown;
    EXPECT_EQ(p.pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_EQ(p.pageLayout().pageSize().id(), QPageSize::A4);
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(QString::fromStdString(pdf));
    return true;
  };
  f->SpeedButton_PrinterSetupClick();
  ASSERT_NE(f->ListPrinter(), nullptr);
  // Abbrechen: the dialog starts from the choice, which stays.
  f->PrinterSetupDialog = [&](QPrinter& p) {
    ++shown;
    EXPECT_EQ(p.outputFileName().toStdString(), pdf);
    // Changed before refusing, so the test fails if edits made in a cancelled dialog reach the
    // kept printer.
    p.setOutputFileName(QString::fromStdString(Dir() + "/anders.pdf"));
    return false;
  };
  f->SpeedButton_PrinterSetupClick();
  // The checks inside the two functions count only if both were called.
  EXPECT_EQ(shown, 2);
  ASSERT_NE(f->ListPrinter(), nullptr);
  EXPECT_EQ(f->ListPrinter()->outputFileName().toStdString(), pdf);

  f->Button_DruckClick(false);
  EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts();
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Kunden-Stamm"), std::string::npos) << text;
  EXPECT_NE(text.find("10001"), std::string::npos) << text;
  // The stream is good only if the file exists, so nothing was printed to the refused name.
  EXPECT_FALSE(std::ifstream(Dir() + "/anders.pdf").good());
}

// Qt's printer dialog itself, as the button opens it, in German as QUELM
// shows it.
TEST_F(AdrPrinterSetup, TheDialogOpens) {
  // Installed before the dialog is created, so that its buttons get the German texts.
  QTranslator* german = kelvo::ui::InstallGermanQtTexts();
  ASSERT_NE(german, nullptr) << "qtbase_de.qm fehlt (Paket qt6-translations-l10n)";
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  bool seen = false;
  // Must be queued before the click, which blocks in the dialog's own event loop; the timer fires
  // inside that loop, when the dialog is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    seen = true;
    EXPECT_EQ(dlg->windowTitle(), "Druckereinrichtung");
    auto* box = dlg->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->button(QDialogButtonBox::Ok), nullptr);
    EXPECT_EQ(box->button(QDialogButtonBox::Ok)->text(), "OK");
    ASSERT_NE(box->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), "Abbrechen");
    Shot(dlg, "adressen-druckereinrichtung");
    // Ends the modal loop, so that the click below returns.
    dlg->reject();
  });
  f->SpeedButton_PrinterSetupClick();
  // Without this the test would pass even if the timer never found a dialog.
  EXPECT_TRUE(seen);
  // Cancelling with no earlier choice leaves none, rather than a default printer.
  EXPECT_EQ(f->ListPrinter(), nullptr);
  // The translator works application-wide; taking it out keeps later tests in this process free of
  // it.
  QCoreApplication::removeTranslator(german);
  delete german;
}

}  // namespace

// QUELM's Qt forms of the boxes, the "Datenfehler" dialogs and the printers:
// installed by the start-up, the defaults back when it ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "apps/quelm/QuelmApp.h"
#include "core/options/DirError.h"
#include "core/options_gui/DirError.h"
#include "core/ui_gui/QtUi.h"
#include "platform/printer_qt/QtPrinter.h"
#include "tests/support/QtTestApp.h"

namespace {

TEST(QuelmQtServices, BoxesDialogsAndPrintersGoToQt) {
  {
    quelm::QtServices qt;
    auto* boxes = dynamic_cast<kelvo::ui::QtMessageBox*>(&kelvo::ui::Messages());
    ASSERT_NE(boxes, nullptr);
    EXPECT_NE(dynamic_cast<kelvo::QtDirErrorDialogs*>(&kelvo::DirErrors()), nullptr);
    auto* printers = dynamic_cast<printer::LazyQtPrinterService*>(&printer::Printers());
    ASSERT_NE(printers, nullptr);
    EXPECT_FALSE(printers->Made());  // the start does not wait for the print system

    // A box of the core is a QMessageBox on the screen.
    QString shown;
    boxes->OnShow = [&](QMessageBox& box) {
      shown = box.text();
      QTimer::singleShot(0, &box, [&box] { box.accept(); });
    };
    kelvo::ui::ErrorBox("Die Datei fehlt.");
    boxes->OnShow = nullptr;
    EXPECT_EQ(shown, QStringLiteral("Die Datei fehlt."));

    // So is the directory error: the dialog with the message as Label1.
    QString label;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dlg = qobject_cast<kelvo::TDirErrorDlg*>(w); dlg && dlg->isVisible()) {
          label = dlg->Label1->text();
          dlg->accept();
        }
      }
    });
    kelvo::DirErrors().ShowDirError("C:\\KELVOWIN\\ADR");
    EXPECT_EQ(label, QStringLiteral("C:\\KELVOWIN\\ADR"));

    // The printers are asked for on first use.
    printers->CurrentIndex();
    EXPECT_TRUE(printers->Made());
  }
  EXPECT_EQ(dynamic_cast<kelvo::ui::QtMessageBox*>(&kelvo::ui::Messages()), nullptr);
  EXPECT_EQ(dynamic_cast<kelvo::QtDirErrorDialogs*>(&kelvo::DirErrors()), nullptr);
  EXPECT_EQ(dynamic_cast<printer::LazyQtPrinterService*>(&printer::Printers()), nullptr);
}

}  // namespace

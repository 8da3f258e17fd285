// The dialog "Auswahl festlegen": its lists from the state INI, the date
// pull-up, OK and Cancel, a refused input, and its screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>

#include "components/controls/Dateedit.h"
#include "components/controls/Mok_edit.h"
#include "core/ui/MessageBox.h"
#include "masterdata/address_gui/Adrausw.h"
#include "platform/ini/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kelvo::address {
namespace {

// Drives the selection dialog directly, without the address form, against a state INI in a
// temporary directory. Each test gets a fresh INI with three branches and two types, builds its
// own dialog on it, sets the controls and calls the click, enter or change handlers itself. What
// comes out is read back from the dialog's result code and its Result(), or from the recorded
// message boxes when input is refused. The INI belongs to the fixture and the dialog only gets a
// pointer, so the dialog has to go first, as a local of the test does.
class AuswDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = std::make_unique<ini::IniFile>(tmp_ / "taTEMP.INI");
    // The names are the keys and the values stay empty. They are written out of alphabetical
    // order, so the sorted lists expected below can't come from the file order.
    for (const char* b : {"Maler", "Bäcker", "Elektro"}) ini_->WriteString("AdrBranchen", b, "");
    for (const char* a : {"Kunde", "Lieferant"}) ini_->WriteString("AdrArten", a, "");
  }
  static QStringList Items(QComboBox* c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
    return l;
  }
  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  testsupport::TempDir tmp_{"auswdlg"};
  std::unique_ptr<ini::IniFile> ini_;
  ui::RecordingMessageBox box_;
  // Declared after box_ because members are destroyed in reverse: the scope ends while the
  // recorder it refers to still exists.
  ui::ScopedMessageBox scoped_{box_};
};

TEST_F(AuswDlgTest, ListsComeFromTheStateIniWithAnEmptyItem) {
  TAuswDlg dlg(nullptr, ini_.get());
  EXPECT_EQ(Items(dlg.ComboBox_FilterBranche), (QStringList{"", "Bäcker", "Elektro", "Maler"}));
  EXPECT_EQ(Items(dlg.ComboBox_FilterArt), (QStringList{"", "Kunde", "Lieferant"}));
  // A value the address form collected meanwhile shows on the next enter.
  ini_->WriteString("AdrBranchen", "Zimmerei", "");
  dlg.ComboBox_FilterBrancheEnter();
  EXPECT_EQ(Items(dlg.ComboBox_FilterBranche).last(), "Zimmerei");
}

TEST_F(AuswDlgTest, OkBuildsTheSelectionAndCancelEmptiesIt) {
  TAuswDlg dlg(nullptr, ini_.get());
  dlg.Edit_FilterPLZ->setText("70");
  dlg.Edit_FilterOrt->setText("STUTTGART");
  dlg.ComboBox_FilterBranche->setCurrentText("Maler");
  dlg.OKBtnClick();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // PLZ and ORT use "=", which in xBase by default compares only up to the length of the right
  // side, so 70 also finds 70173. The branch uses "==" and is padded to the field's 20 characters,
  // so it must match as a whole.
  EXPECT_EQ(dlg.Result().Filter, R"(UPPER(PLZ)="70".and.UPPER(ORT)="STUTTGART".and.UPPER(BRANCHE)==PADR("MALER",20," "))");
  EXPECT_EQ(dlg.Result().Lines, (std::vector<std::string>{"PLZ = 70", "Ort = STUTTGART", "Branche = Maler"}));
  // Cancel on the same dialog, after an accepted OK, must also drop the selection already built.
  dlg.CancelBtnClick();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_TRUE(dlg.Result().Empty());
  EXPECT_TRUE(dlg.Result().Lines.empty());
}

TEST_F(AuswDlgTest, EditsAreUpperCaseAndAsWideAsTheirFields) {
  TAuswDlg dlg(nullptr, ini_.get());
  EXPECT_EQ(dlg.Edit_FilterKu_Nr->maxLength(), 5);
  EXPECT_EQ(dlg.Edit_FilterSuch->maxLength(), 15);
  EXPECT_EQ(dlg.Edit_FilterOrt->maxLength(), 40);
  dlg.Edit_FilterOrt->setFocus();
  // setText doesn't emit textEdited, so the signal is raised by hand to stand for typing.
  emit dlg.Edit_FilterOrt->textEdited("münchen");
  EXPECT_EQ(dlg.Edit_FilterOrt->text(), "MÜNCHEN");
}

TEST_F(AuswDlgTest, RefusedInputKeepsTheDialogOpen) {
  TAuswDlg dlg(nullptr, ini_.get());
  dlg.Edit_FilterOrt->setText("ŁÓDŹ");
  dlg.OKBtnClick();
  // A fresh QDialog already has the result Rejected, so the check is only that OK did not accept.
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_NE(box_.shown[0].text.find("\"Ort\""), std::string::npos);
}

TEST_F(AuswDlgTest, BisFollowsAVomLaterThanIt) {
  TAuswDlg dlg(nullptr, ini_.get());
  const double feb1 = rtl::EncodeDate(2005, 2, 1), mar1 = rtl::EncodeDate(2005, 3, 1);
  dlg.DateEdit_TermineVon->SetDate(feb1);
  EXPECT_EQ(dlg.DateEdit_TermineBis->Date(), 0.0);  // an empty "bis zum" stays empty
  dlg.DateEdit_TermineBis->SetDate(feb1);
  dlg.DateEdit_TermineVon->SetDate(mar1);
  // From 1 March now lies after to 1 February, so the end date is pulled up to 1 March, leaving a
  // range of one day.
  dlg.DateEdit_TermineVonChange();
  EXPECT_EQ(dlg.DateEdit_TermineBis->Date(), mar1);
  dlg.OKBtnClick();
  EXPECT_EQ(dlg.Result().Von, "01.03.2005");
  EXPECT_EQ(dlg.Result().Lines.front(), "Termine vom 01.03.2005 bis zum 01.03.2005");
}

TEST_F(AuswDlgTest, Screenshot) {
  TAuswDlg dlg(nullptr, ini_.get());
  dlg.Edit_FilterPLZ->setText("70");
  dlg.Edit_FilterOrt->setText("STUTTGART");
  dlg.ComboBox_FilterBranche->setCurrentText("Maler");
  dlg.show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  // QPixmap::save doesn't create missing directories.
  QDir().mkpath(KELVO_BINARY_DIR "/screenshots");
  EXPECT_TRUE(dlg.grab().save(KELVO_BINARY_DIR "/screenshots/adressen-auswahl.png"));
}

}  // namespace
}  // namespace kelvo::address

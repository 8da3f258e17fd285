/*
 * Drives the real services form against tables created for each test. SetUp writes the INI, points
 * the program directory at it and creates the trade, account and service tables where that INI
 * places them; a test then calls LoadIni, shows the form and works through its Core(). Handlers
 * are called directly in place of mouse and keyboard, and changes are checked in the fields of
 * Table_Main. Message boxes go to boxes_, which records them and supplies queued answers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/money/Money.h"
#include "core/options/KeIni.h"
#include "core/tablemaint/TableMaint.h"
#include "core/ui/MessageBox.h"
#include "masterdata/gewerk_gui/GewerkForm.h"
#include "masterdata/leistung_gui/LeistungForm.h"
#include "platform/dos/DosPath.h"
#include "tests/masterdata/material/Fixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/SampleFirm.h"

namespace {

using namespace kelvo::leistung;
using C = kelvo::catalogue::TPriceControl;

// A data directory of its own (tarvo.INI beside the program, so the state
// INI is private) with trades and services.
class LeistungFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary stream closes the INI at the end of this statement, so the file is complete
    // when TKeIniFile reads it below.
    std::ofstream(dir_ / "tarvo.INI") << "[Konstanten]\r\nLaufwerk=" << dir_.path() << "\r\n";
    dos::SetProgramDir(dir_.path());
    kelvo::TKeIniFile ini(dir_ / "tarvo.INI");
    const std::string qdir = dos::ToLinux(kelvo::TableDirectory(kelvo::kLEISTUNG, ini));
    std::filesystem::create_directories(qdir);
    formtest::Create(dos::ToLinux(kelvo::TableDirectory(kelvo::kGEWERK, ini)), kelvo::kGEWERK,
                     {{{"NR", "010"}, {"BEZ", "Maler"}}, {{"NR", "040"}, {"BEZ", "Sanitär und Heizung"}}});
    const std::string kdir = dos::ToLinux(kelvo::TableDirectory(kelvo::kKONTO, ini));
    std::filesystem::create_directories(kdir);
    formtest::Create(kdir, kelvo::kKONTO, {{{"NR", "8400"}, {"BEZ", "Erlöse 16 %"}}});
    // The first service holds its prices twice, in DM and in the EU fields; its wage is a rate per
    // hour with ZEIT in minutes, so the price test can expect 40 * 15 / 60 = 10. The second has no
    // prices. TXDATA is built in its stored form because the fixture writes memo bytes
    // unconverted.
    formtest::Create(qdir, kelvo::kLEISTUNG,
                     {{{"GEWERK", "010"}, {"LSTNR", "00017"}, {"SUCH", "STREICHEN"},
                       {"KURZTEXT", "Wand streichen, zweimal, mit Dispersionsfarbe"}, {"ME", "m²"}, {"ZEIT", "15"},
                       {"LOHNSATZEK", "40"}, {"EULOHNSEK", "20.45"}, {"LOHNSATZ1", "60"}, {"EULOHNS1", "30.68"},
                       {"MATEK", "3.20"}, {"EUMATEK", "1.64"}, {"MATVK1", "4.10"}, {"EUMATVK1", "2.10"},
                       {"GEREK", "0.80"}, {"EUGEREK", "0.41"}, {"GERVK", "1.00"}, {"EUGERVK", "0.51"},
                       {"TXDATA", kelvosetup::LongText({"Wand streichen",
                                                        "Wandflächen zweimal mit Dispersionsfarbe streichen, "
                                                        "einschließlich Abdecken und Reinigen.",
                                                        "Farbton nach Wahl des Auftraggebers."},
                                                       true)}},
                      {{"GEWERK", "040"}, {"LSTNR", "00001"}, {"SUCH", "ROHR"}, {"KURZTEXT", "Kupferrohr verlegen"},
                       {"ME", "m"}}});
  }
  // The program directory setting outlives the fixture, so it is reset before dir_ goes away with
  // the test object.
  void TearDown() override { dos::SetProgramDir(""); }
  static void Shot(QWidget& w, const char* name) {
    // Pending layout and paint events are handled first; otherwise the picture could show the
    // state before the last change.
    QApplication::processEvents();
    const QString dir = QStringLiteral(KELVO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    w.grab().save(dir + "/" + name + ".png");
  }

  testsupport::TempDir dir_{"leistungform"};
  kelvo::ui::RecordingMessageBox boxes_;
  // scope_ refers to boxes_ and so must be declared after it: members are destroyed in reverse
  // order.
  kelvo::ui::ScopedMessageBox scope_{boxes_};
};

TEST_F(LeistungFormTest, BrowsePricesAndLongText) {
  TLeistungForm form;
  form.LoadIni(dir_ / "tarvo.INI");
  form.resize(820, 600);
  form.show();
  QApplication::processEvents();
  kelvo::catalogue::TDataFormCore& core = form.Core();
  ASSERT_TRUE(core.Table_Main.Active()) << boxes_.Texts();
  EXPECT_EQ(form.windowTitle().toStdString(), "tarvo - Leistungsstamm");
  ASSERT_NE(form.ComboBox_FirstKey, nullptr);
  EXPECT_EQ(form.ComboBox_FirstKey->count(), 2);
  EXPECT_EQ(form.ComboBox_FirstKey->currentIndex(), 0);  // trade 010 of the first service
  Shot(form, "leistung-browse");

  // The price page shows the calculation of the record.
  form.TabbedNotebook->setCurrentWidget(form.Prices->Page_Preise);
  // isVisible() is true only when the parents are shown too, so this needs both form.show() and
  // the page just selected.
  EXPECT_TRUE(form.Prices->RadioGroup_Preise->isVisible());
  const auto& shown = form.Leistung().Prices();
  EXPECT_DOUBLE_EQ(shown.Shown(C::LohnEK), 10);   // 40 DM an hour for 15 minutes
  EXPECT_DOUBLE_EQ(shown.Shown(C::LohnVK), 15);
  EXPECT_DOUBLE_EQ(shown.Shown(C::GesVK), 20.1);  // 15 + 4.10 + 1.00
  Shot(form, "leistung-preise");

  // Aendern: a new material sales price in DM; its EUR twin follows.
  core.Button_AendernClick();
  ASSERT_TRUE(core.EditMode());
  EXPECT_TRUE(form.Prices->Edits[C::MatEK]->isEnabled());
  // The wage price of 10 results from LOHNSATZEK and ZEIT; its edit stays locked even in edit
  // mode, while MatEK can be typed.
  EXPECT_FALSE(form.Prices->Edits[C::LohnEK]->isEnabled());
  form.PriceEdited(C::MatVK, 5.0);
  EXPECT_DOUBLE_EQ(core.Table_Main.FieldByName("MATVK1").AsFloat(), 5.0);
  EXPECT_DOUBLE_EQ(core.Table_Main.FieldByName("EUMATVK1").AsFloat(), kelvo::DMToEuro(5.0));
  // Price group 2: purchase prices are edited in group 1 only.
  form.RadioGroup_PreiseClick(2);
  EXPECT_FALSE(form.Prices->Edits[C::MatEK]->isEnabled());
  form.RadioGroup_PreiseClick(1);
  EXPECT_EQ(core.Save(), kelvo::catalogue::TSaveResult::Saved) << boxes_.Texts();
  EXPECT_DOUBLE_EQ(core.Table_Main.FieldByName("MATVK1").AsFloat(), 5.0);

  // The long-text view.
  form.TabbedNotebook->setCurrentIndex(0);
  core.Button_LangtextClick();
  EXPECT_TRUE(core.LongTextMode());
  Shot(form, "leistung-langtext");
  core.Button_LangtextClick();

  // A trade chosen in browse mode moves to its first service.
  form.ComboBox_FirstKey->setCurrentIndex(1);
  // The handler gets the index the list now shows. In browse mode it moves the table, whereas on a
  // new record it sets GEWERK, as the next test shows.
  core.FirstKeyListSelect(1);
  EXPECT_EQ(core.Table_Main.FieldByName("GEWERK").AsString(), "040");
  form.hide();
}

// The trade button: a trade added in the trade form, then chosen for a new
// service.
TEST_F(LeistungFormTest, ATradeAddedInTheTradeFormIsChosenForANewService) {
  TLeistungForm form;
  form.LoadIni(dir_ / "tarvo.INI");
  form.show();
  QApplication::processEvents();
  kelvo::catalogue::TDataFormCore& core = form.Core();
  ASSERT_TRUE(core.Table_Main.Active()) << boxes_.Texts();
  ASSERT_EQ(form.ComboBox_FirstKey->count(), 2);
  std::string iniSeen;
  // The hook takes the place of the trade form. The lambda holds iniSeen by reference, so the
  // previous hook has to be back before this test ends.
  auto previous = kelvo::gewerk::SetSelectGewerkHook([&](const std::string& ini) {
    iniSeen = ini;
    // What the user does in the trade form: Neu, "Elektro", Sichern.
    kelvo::gewerk::TGewerkLogic trades;
    kelvo::TKeIniFile main(ini);
    EXPECT_TRUE(trades.Open(&main));
    // With the last trade, 040, current, the new one is numbered 041.
    trades.Table().Last();
    trades.Neu();
    trades.Table().FieldByName("BEZ").SetAsString("Elektro");
    EXPECT_TRUE(trades.Save());
    // The list must show the new trade although the hook returns false.
    return false;
  });
  form.SpeedButton_GewerkClick();
  kelvo::gewerk::SetSelectGewerkHook(previous);
  EXPECT_EQ(iniSeen, form.MainIni->FileName());
  ASSERT_EQ(form.ComboBox_FirstKey->count(), 3);
  EXPECT_EQ(form.ComboBox_FirstKey->itemText(2).toStdString().substr(0, 11), "041 Elektro");

  // A new service without template in the new trade.
  boxes_.answers.push_back(kelvo::ui::MsgResult::No);
  // Neu asks its question inside this call, so the answer No had to be queued before it.
  core.Button_NeuClick();
  ASSERT_TRUE(core.EditMode());
  core.FirstKeyListSelect(2);
  EXPECT_EQ(core.Table_Main.FieldByName("GEWERK").AsString(), "041");
  core.Table_Main.FieldByName("KURZTEXT").SetAsString("Steckdose setzen");
  EXPECT_EQ(core.Save(), kelvo::catalogue::TSaveResult::Saved) << boxes_.Texts();
  EXPECT_EQ(core.Table_Main.FieldByName("GEWERK").AsString(), "041");
  form.hide();
}

}  // namespace

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/money/Money.h"
#include "core/options/KeIni.h"
#include "core/tablemaint/TableMaint.h"
#include "core/ui/MessageBox.h"
#include "masterdata/material_gui/MaterialForm.h"
#include "platform/dos/DosPath.h"
#include "tests/masterdata/material/Fixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/SampleFirm.h"

namespace {

using namespace kelvo::material;
using C = kelvo::catalogue::TPriceControl;

class MaterialFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "tarvo.INI") << "[Konstanten]\r\nLaufwerk=" << dir_.path() << "\r\nAltMatNrSuche=XYZ;ABC\r\n";
    dos::SetProgramDir(dir_.path());
    kelvo::TKeIniFile ini(dir_ / "tarvo.INI");
    auto dirOf = [&](const kelvo::TTableDesc& d) {
      const std::string p = dos::ToLinux(kelvo::TableDirectory(d, ini));
      std::filesystem::create_directories(p);
      return p;
    };
    formtest::Create(dirOf(kelvo::kKONTO), kelvo::kKONTO, {{{"NR", "8400"}, {"BEZ", "Erlöse 16 %"}}});
    formtest::Create(dirOf(kelvo::kLIEFERER), kelvo::kLIEFERER,
                     {{{"NR", "ABC"}, {"NAME", "Sanitär-Bauer Fachgroßhandel"}},
                      {{"NR", "DEF"}, {"NAME", "Elektro Mayr"}}, {{"NR", "XYZ"}, {"NAME", "Haustechnik Stöckl"}}});
    formtest::Create(dirOf(kelvo::kMATERIAL), kelvo::kMATERIAL,
                     {{{"LIEFERANT", "ABC"}, {"MATNR", "100000-01"}, {"SUCH", "KUPFERROHR"},
                       {"KURZTEXT", "Kupferrohr 15 x 1 mm, Stange 5 m"}, {"ME", "m"}, {"MATEK", "4.20"},
                       {"EUMATEK", "2.15"}, {"MATVK1", "5.46"}, {"EUMATVK1", "2.79"}, {"MATVK2", "5.25"},
                       {"EUMATVK2", "2.68"}, {"MATVK3", "5.04"}, {"EUMATVK3", "2.58"}, {"ZEIT", "6"},
                       {"LOHNSATZEK", "38"}, {"EULOHNSEK", "19.43"}, {"LOHNSATZ1", "89"}, {"EULOHNS1", "45.51"},
                       {"CUKENNZ", "1"}, {"CUGEWICHT", "15"}, {"ALTLIEF1", "XYZ"}, {"ALTMATNR1", "R15"},
                       {"USTKZ", "1"},
                       {"TXDATA", kelvosetup::LongText({"Kupferrohr 15 x 1 mm",
                                                        "Halbhart, in Stangen zu 5 m, nach DIN EN 1057.",
                                                        "Für Trinkwasser- und Heizungsinstallationen."},
                                                       true)}},
                      {{"LIEFERANT", "DEF"}, {"MATNR", "200"}, {"SUCH", "KABEL"}, {"KURZTEXT", "Kabel NYM-J 3x1,5"},
                       {"ME", "m"}, {"MATEK", "0.80"}, {"EUMATEK", "0.41"}, {"MATVK1", "1.04"}, {"EUMATVK1", "0.53"}},
                      {{"LIEFERANT", "XYZ"}, {"MATNR", "R15"}, {"SUCH", "KUPFERROHR"}, {"KURZTEXT", "Rohr 15 (XYZ)"},
                       {"ME", "m"}}});
  }
  void TearDown() override { dos::SetProgramDir(""); }
  static void Shot(QWidget& w, const char* name) {
    QApplication::processEvents();
    const QString dir = QStringLiteral(KELVO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    w.grab().save(dir + "/" + name + ".png");
  }

  testsupport::TempDir dir_{"materialform"};
  kelvo::ui::RecordingMessageBox boxes_;
  kelvo::ui::ScopedMessageBox scope_{boxes_};
};

TEST_F(MaterialFormTest, BrowsePricesAlternativesAndLongText) {
  TMaterialForm form;
  form.LoadIni(dir_ / "tarvo.INI");
  form.resize(860, 620);
  form.show();
  QApplication::processEvents();
  kelvo::catalogue::TDataFormCore& core = form.Core();
  ASSERT_TRUE(core.Table_Main.Active()) << boxes_.Texts();
  EXPECT_EQ(form.windowTitle().toStdString(), "tarvo - Materialstamm");
  ASSERT_NE(form.ComboBox_FirstKey, nullptr);
  EXPECT_EQ(form.ComboBox_FirstKey->count(), 3);
  // Every supplier's number and name fit into the list's text field.
  {
    QComboBox* combo = form.ComboBox_FirstKey;
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i)
      EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->itemText(i)), field.width())
          << combo->itemText(i).toStdString();
  }
  // ABC works with alternative numbers: the fifth tab.
  EXPECT_TRUE(form.Material().AltNrMode());
  EXPECT_EQ(form.TabSet_Sortierung->count(), 5);
  // The alternative number's column stands where the search term stood.
  EXPECT_TRUE(core.Table_Main.FieldByName("ALTMATNR1").Visible());
  EXPECT_LT(core.Table_Main.FieldByName("ALTMATNR1").Index(), core.Table_Main.FieldByName("SUCH").Index());
  EXPECT_DOUBLE_EQ(form.Material().CuGewichtKg, 1.5);
  Shot(form, "material-browse");

  // Without the wage calculation: the page "ohne Lohn", the wage page closed.
  form.TabbedNotebook->setCurrentWidget(form.Page_Preise);
  EXPECT_FALSE(form.Material().LohnMode());
  EXPECT_EQ(form.Notebook_MitOhneLohn->currentWidget(), form.Page_OhneLohn);
  EXPECT_NEAR(form.Material().OhneLohn().P(1), 30, 1e-9);
  Shot(form, "material-preise");
  // The hot spot switches the group-1 percentage to a purchase discount.
  form.HotSpot_AufschlagMouseDown();
  EXPECT_EQ(form.Label_Aufschlag_oL->text().toStdString(), "Einkaufsrabatt");
  EXPECT_EQ(form.Label_Aufschlag_oL->toolTip().toStdString(), "Hier klicken, um Aufschlag anzuzeigen!");
  EXPECT_NEAR(form.Material().OhneLohn().P(1), kelvo::MarginPercent(4.20, 5.46), 1e-9);
  form.HotSpot_AufschlagMouseDown();
  EXPECT_EQ(form.Label_Aufschlag_oL->text().toStdString(), "Aufschlag");
  form.CheckBox_LohnModeClick(true);
  EXPECT_EQ(form.Notebook_MitOhneLohn->currentWidget(), form.Prices->Page_Preise);
  Shot(form, "material-preise-mitlohn");
  form.CheckBox_LohnModeClick(false);

  // A price changed on the page, in DM and then in EUR.
  core.Button_AendernClick();
  ASSERT_TRUE(core.EditMode());
  form.Material().OhneLohnChanged(core, TOhneLohnControl::VK1, 6.00);
  EXPECT_DOUBLE_EQ(core.Table_Main.FieldByName("MATVK1").AsFloat(), 6.00);
  EXPECT_DOUBLE_EQ(core.Table_Main.FieldByName("EUMATVK1").AsFloat(), kelvo::DMToEuro(6.00));
  core.CurrencyButtonChange(true);
  form.Material().OhneLohnChanged(core, TOhneLohnControl::VK2, 3.00);
  EXPECT_DOUBLE_EQ(core.Table_Main.FieldByName("EUMATVK2").AsFloat(), 3.00);
  EXPECT_DOUBLE_EQ(core.Table_Main.FieldByName("MATVK2").AsFloat(), kelvo::EuroToDM(3.00));
  core.CurrencyButtonChange(false);
  EXPECT_EQ(core.Save(), kelvo::catalogue::TSaveResult::Saved) << boxes_.Texts();
  EXPECT_DOUBLE_EQ(core.Table_Main.FieldByName("MATVK1").AsFloat(), 6.00);
  EXPECT_DOUBLE_EQ(core.Table_Main.FieldByName("CUGEWICHT").AsFloat(), 15);

  // The alternative position: shown, and "gehe dorthin".
  form.TabbedNotebook->setCurrentWidget(form.Page_Alternativ);
  EXPECT_EQ(form.Label_AltBez[0]->text().toStdString(), "Rohr 15 (XYZ)");
  Shot(form, "material-alternativ");
  form.Button_AlternativClick(1);
  EXPECT_EQ(core.Table_Main.FieldByName("LIEFERANT").AsString(), "XYZ");
  // DEF works without alternative numbers: the tab goes.
  core.Apollo_Main.SoftSeek("DEF");
  QApplication::processEvents();
  EXPECT_FALSE(form.Material().AltNrMode());
  EXPECT_EQ(form.TabSet_Sortierung->count(), 4);

  // The long-text view of the first material.
  core.Apollo_Main.SoftSeek("ABC");
  form.TabbedNotebook->setCurrentIndex(0);
  core.Button_LangtextClick();
  EXPECT_TRUE(core.LongTextMode());
  Shot(form, "material-langtext");
  core.Button_LangtextClick();
  form.hide();
}

}  // namespace

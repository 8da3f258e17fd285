/*
 * Drives the real material form in Qt on a handful of records and checks that its widgets, the
 * data-form core and the stored fields agree. The fixture writes an INI file and tables with one
 * material for each of three suppliers, and records message boxes instead of showing them. Four
 * tests build the form themselves, load the INI and show it before they use the core; the last
 * goes through the request opener. Actions enter as handler calls or as key and mouse events, and
 * results are read from widgets and from the main table. Where focus matters, the window is
 * activated and events are processed first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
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

// The tables are rebuilt for each test in a directory of its own, so a test may save changes
// without disturbing the next one. The forms are locals of the tests and are gone before TearDown
// clears the program directory.
class MaterialFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // XYZ and ABC are listed as suppliers with alternative numbers, DEF is not. Moving between ABC
    // and DEF therefore switches the mode on and off.
    std::ofstream(dir_ / "tarvo.INI") << "[Konstanten]\r\nLaufwerk=" << dir_.path() << "\r\nAltMatNrSuche=XYZ;ABC\r\n";
    dos::SetProgramDir(dir_.path());
    kelvo::TKeIniFile ini(dir_ / "tarvo.INI");
    // Finds a table's directory from the INI, turns the DOS path into a Linux one and creates it,
    // since the tables may lie in different directories.
    auto dirOf = [&](const kelvo::TTableDesc& d) {
      const std::string p = dos::ToLinux(kelvo::TableDirectory(d, ini));
      std::filesystem::create_directories(p);
      return p;
    };
    formtest::Create(dirOf(kelvo::kKONTO), kelvo::kKONTO, {{{"NR", "8400"}, {"BEZ", "Erlöse 16 %"}}});
    formtest::Create(dirOf(kelvo::kLIEFERER), kelvo::kLIEFERER,
                     {{{"NR", "ABC"}, {"NAME", "Sanitär-Bauer Fachgroßhandel"}},
                      {{"NR", "DEF"}, {"NAME", "Elektro Mayr"}}, {{"NR", "XYZ"}, {"NAME", "Haustechnik Stöckl"}}});
    // The tests lean on these values. In key order the rows are ABC, DEF, XYZ, which the cursor
    // steps count on. The first row's alternative, XYZ and R15, is the third row. Its sales prices
    // are 30, 25 and 20 percent above the purchase price: 4.20 * 1.30 = 5.46, 4.20 * 1.25 = 5.25,
    // 4.20 * 1.20 = 5.04.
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
  // Pending events are processed first so that layout and painting are up to date in the picture.
  // The pictures are for looking at; no test compares them.
  static void Shot(QWidget& w, const char* name) {
    QApplication::processEvents();
    const QString dir = QStringLiteral(KELVO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    w.grab().save(dir + "/" + name + ".png");
  }

  testsupport::TempDir dir_{"materialform"};
  kelvo::ui::RecordingMessageBox boxes_;
  // Declared after boxes_, so it is destroyed first and the recorder is still alive while it is
  // the service in use.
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
    // The part of the list box that holds text, without the arrow, in the combo box's own
    // coordinates; that is why combo->x() is added below before it is compared with the button.
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i)
      EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->itemText(i).trimmed()), field.width())
          << combo->itemText(i).toStdString();
    // ... and the form widened for the key row: the supplier button and the
    // number's label beside the list, not over it.
    EXPECT_GE(form.SpeedButton_Lieferant->x(), combo->x() + field.right());
    EXPECT_GT(form.Label_FindIndex1->x(), form.SpeedButton_Lieferant->x());
  }
  // ABC works with alternative numbers: the fifth tab.
  EXPECT_TRUE(form.Material().AltNrMode());
  EXPECT_EQ(form.TabSet_Sortierung->count(), 5);
  // The alternative number's column stands where the search term stood.
  EXPECT_TRUE(core.Table_Main.FieldByName("ALTMATNR1").Visible());
  // A lower field index means a column further to the left.
  EXPECT_LT(core.Table_Main.FieldByName("ALTMATNR1").Index(), core.Table_Main.FieldByName("SUCH").Index());
  // CUGEWICHT is stored as 15 and worked with as 1.5 kg. The check after the save makes sure that
  // 15, not 1.5, is written back.
  EXPECT_DOUBLE_EQ(form.Material().CuGewichtKg, 1.5);
  Shot(form, "material-browse");

  // Without the wage calculation: the page "ohne Lohn", the wage page closed.
  form.TabbedNotebook->setCurrentWidget(form.Page_Preise);
  EXPECT_FALSE(form.Material().LohnMode());
  EXPECT_EQ(form.Notebook_MitOhneLohn->currentWidget(), form.Page_OhneLohn);
  // (5.46 - 4.20) / 4.20 = 0.30, compared with a tolerance because the quotient is a
  // floating-point result.
  EXPECT_NEAR(form.Material().OhneLohn().P(1), 30, 1e-9);
  Shot(form, "material-preise");
  // The hot spot switches the group-1 percentage to a purchase discount.
  form.HotSpot_AufschlagMouseDown();
  EXPECT_EQ(form.Label_Aufschlag_oL->text().toStdString(), "Einkaufsrabatt");
  // The tooltip names what the next click will show, so it is the opposite of the label.
  EXPECT_EQ(form.Label_Aufschlag_oL->toolTip().toStdString(), "Hier klicken, um Aufschlag anzuzeigen!");
  // The two prices have not changed, only the way their distance is expressed, so the expected
  // value now comes from MarginPercent instead of being 30.
  EXPECT_NEAR(form.Material().OhneLohn().P(1), kelvo::MarginPercent(4.20, 5.46), 1e-9);
  // Back to the markup. The loop below needs this start, as its first click has to arrive at the
  // discount.
  form.HotSpot_AufschlagMouseDown();
  EXPECT_EQ(form.Label_Aufschlag_oL->text().toStdString(), "Aufschlag");
  form.CheckBox_LohnModeClick(true);
  EXPECT_EQ(form.Notebook_MitOhneLohn->currentWidget(), form.Prices->Page_Preise);
  Shot(form, "material-preise-mitlohn");
  // The same hot spot on the page with wage part (a click on its label):
  // the wage and total percentages are markups only.
  for (const char* label : {"Einkaufsrabatt %", "Aufschlag %"}) {
    // The click is sent straight to the label with a local and a global position, so the real
    // mouse pointer plays no part. The first pass switches to the discount, the second back to the
    // markup.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), form.Prices->Label_Aufschlag->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.Prices->Label_Aufschlag, &click);
    EXPECT_EQ(form.Prices->Label_Aufschlag->text().toStdString(), label);
    const bool discount = form.Material().DiscountMode();
    EXPECT_EQ(discount, std::string(label) == "Einkaufsrabatt %");
    // isHidden asks for the widget's own flag and does not depend on whether the page around it is
    // on display.
    EXPECT_EQ(form.Prices->Edits[C::PLohnAuf]->isHidden(), discount);
    EXPECT_EQ(form.Prices->Edits[C::PGesAuf]->isHidden(), discount);
  }
  form.CheckBox_LohnModeClick(false);

  // A price changed on the page, in DM and then in EUR.
  core.Button_AendernClick();
  ASSERT_TRUE(core.EditMode());
  // The form shows DM, so 6.00 is taken as DM and the EUR field is calculated from it.
  form.Material().OhneLohnChanged(core, TOhneLohnControl::VK1, 6.00);
  EXPECT_DOUBLE_EQ(core.Table_Main.FieldByName("MATVK1").AsFloat(), 6.00);
  EXPECT_DOUBLE_EQ(core.Table_Main.FieldByName("EUMATVK1").AsFloat(), kelvo::DMToEuro(6.00));
  // From here a typed price counts as EUR and the DM field is the calculated one. The form is set
  // back to DM before the save.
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
  // The short text is not in the ABC record; it is looked up in the material that ALTLIEF1 and
  // ALTMATNR1 point to.
  EXPECT_EQ(form.Label_AltBez[0]->text().toStdString(), "Rohr 15 (XYZ)");
  Shot(form, "material-alternativ");
  // Outside edit mode the button jumps to the alternative of the given position. In edit mode the
  // same button starts a choice, as the next test shows.
  form.Button_AlternativClick(1);
  EXPECT_EQ(core.Table_Main.FieldByName("LIEFERANT").AsString(), "XYZ");
  // DEF works without alternative numbers: the tab goes.
  core.Apollo_Main.SoftSeek("DEF");
  // The tab row is compared only after the pending events have run.
  QApplication::processEvents();
  EXPECT_FALSE(form.Material().AltNrMode());
  EXPECT_EQ(form.TabSet_Sortierung->count(), 4);

  // The long-text view of the first material.
  core.Apollo_Main.SoftSeek("ABC");
  form.TabbedNotebook->setCurrentIndex(0);
  // The button is a toggle: this click opens the long-text view, the one below closes it.
  core.Button_LangtextClick();
  EXPECT_TRUE(core.LongTextMode());
  Shot(form, "material-langtext");
  core.Button_LangtextClick();
  form.hide();
}


// "auswählen" in edit mode: the grid shows the second cursor, the keys of
// the edits move it, each material it goes to becomes the alternative; a
// page change ends the choice, the save keeps the last one.
TEST_F(MaterialFormTest, AnAlternativeChosenInTheGridOfTheSecondCursor) {
  TMaterialForm form;
  form.LoadIni(dir_ / "tarvo.INI");
  form.resize(860, 620);
  form.show();
  // Without an active window QApplication::focusWidget() may be null, and the keys below are sent
  // to that widget.
  form.activateWindow();
  QApplication::processEvents();
  kelvo::catalogue::TDataFormCore& core = form.Core();
  ASSERT_TRUE(core.Table_Main.Active()) << boxes_.Texts();
  // The choice must start from the ABC material; the steps and the values after the save are
  // worked out from it.
  ASSERT_EQ(core.Table_Main.FieldByName("MATNR").AsString(), "100000-01");
  form.TabbedNotebook->setCurrentWidget(form.Page_Alternativ);
  core.Button_AendernClick();
  ASSERT_TRUE(core.EditMode());
  EXPECT_FALSE(form.Panel_Grid->isVisible()) << "edit mode shows no grid";
  EXPECT_EQ(form.Button_Alternativ[0]->text().toStdString(), "auswählen");
  EXPECT_TRUE(form.Button_Alternativ[1]->isEnabled()) << "also without an alternative yet";

  form.Button_AlternativClick(1);
  QApplication::processEvents();
  EXPECT_TRUE(form.Material().AltSelectMode());
  // The grid is attached to a second data source, so choosing an alternative moves that cursor
  // while the main record stays in edit mode.
  EXPECT_EQ(form.MOK_DBGrid->DataSource(), form.Material().AltSource());
  EXPECT_TRUE(form.Panel_Grid->isVisible());
  EXPECT_TRUE(form.MOK_DBGrid->isVisible());
  EXPECT_EQ(form.Stack_View->currentIndex(), 0) << "the grid in place of the text";
  EXPECT_FALSE(form.TabSet_Sortierung->isVisible());
  // The button of the position being chosen is hidden, the other one stays so that the choice can
  // change position.
  EXPECT_FALSE(!form.Button_Alternativ[0]->isHidden());
  EXPECT_TRUE(!form.Button_Alternativ[1]->isHidden());
  // On the record's alternative.
  EXPECT_EQ(form.Material().AltTable()->FieldByName("MATNR").AsString(), "R15");
  EXPECT_EQ(form.Label_AltBez[0]->text().toStdString(), "Rohr 15 (XYZ)");
  EXPECT_EQ(form.Material().AltTable()->FieldByName("BROWSTEXT").DisplayLabel(), "Kurztext");
  Shot(form, "material-alternativ-auswahl");

  // The keys of the focused edit move the second cursor.
  form.AltFirstEdit->setFocus();
  QApplication::processEvents();
  // Traced over the rows ABC, DEF, XYZ, starting on XYZ: Up goes to DEF, Home to ABC, End to XYZ.
  // PageUp reaches ABC because a page holds more than the three rows, and Down ends on DEF, the
  // value that is saved later.
  struct Step {
    int key;
    const char* lief;
    const char* nr;
    const char* text;
  } steps[] = {{Qt::Key_Up, "DEF", "200", "Kabel NYM-J 3x1,5"},
               {Qt::Key_Home, "ABC", "100000-01", "Kupferrohr 15 x 1 mm, Stange 5 m"},
               {Qt::Key_End, "XYZ", "R15", "Rohr 15 (XYZ)"},
               {Qt::Key_PageUp, "ABC", "100000-01", "Kupferrohr 15 x 1 mm, Stange 5 m"},
               {Qt::Key_Down, "DEF", "200", "Kabel NYM-J 3x1,5"}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.key);
    QKeyEvent press(QEvent::KeyPress, st.key, Qt::NoModifier);
    // sendEvent returns after the key has been handled, so the fields can be checked at once.
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    // A step writes supplier and number into the main record straight away; no separate
    // confirmation is needed.
    EXPECT_EQ(core.Table_Main.FieldByName("ALTLIEF1").AsString(), st.lief);
    EXPECT_EQ(core.Table_Main.FieldByName("ALTMATNR1").AsString(), st.nr);
    EXPECT_EQ(form.Label_AltBez[0]->text().toStdString(), st.text);
  }
  EXPECT_EQ(QApplication::focusWidget(), form.AltFirstEdit);
  EXPECT_EQ(core.Table_Main.FieldByName("ALTLIEF2").AsString(), "") << "position 2 untouched";

  // The other button switches the choice to position 2.
  form.Button_AlternativClick(2);
  EXPECT_TRUE(!form.Button_Alternativ[0]->isHidden());
  EXPECT_FALSE(!form.Button_Alternativ[1]->isHidden());
  EXPECT_EQ(form.Material().AltPos(), 2);
  // Starting the choice already sets a value: with position 2 empty the second cursor stands on
  // the first material, and that one is taken over without a key being pressed.
  EXPECT_EQ(core.Table_Main.FieldByName("ALTLIEF2").AsString(), "ABC") << "no alternative yet: the first material";

  // A page change ends the choice; the grid is the main cursor's again.
  form.TabbedNotebook->setCurrentWidget(form.Page_Weitere);
  QApplication::processEvents();
  EXPECT_FALSE(form.Material().AltSelectMode());
  // The grid has to be back on the main data source, otherwise browsing after the save would still
  // move the second cursor.
  EXPECT_EQ(form.MOK_DBGrid->DataSource(), &core.DataSource_Main);
  EXPECT_FALSE(form.Panel_Grid->isVisible());
  EXPECT_EQ(form.Stack_View->currentIndex(), 1);
  EXPECT_TRUE(!form.Button_Alternativ[0]->isHidden());
  EXPECT_TRUE(!form.Button_Alternativ[1]->isHidden());
  EXPECT_EQ(core.Save(), kelvo::catalogue::TSaveResult::Saved) << boxes_.Texts();
  EXPECT_EQ(core.Table_Main.FieldByName("MATNR").AsString(), "100000-01");
  // DEF comes from the last Down in the steps above; ABC in position 2 is the material the choice
  // started on.
  EXPECT_EQ(core.Table_Main.FieldByName("ALTLIEF1").AsString(), "DEF");
  EXPECT_EQ(core.Table_Main.FieldByName("ALTMATNR1").AsString(), "200");
  EXPECT_EQ(core.Table_Main.FieldByName("ALTLIEF2").AsString(), "ABC");
  EXPECT_TRUE(form.TabSet_Sortierung->isVisible());

  // Choosing, then Ungültig: nothing kept, the grid the main one.
  form.TabbedNotebook->setCurrentWidget(form.Page_Alternativ);
  core.Button_AendernClick();
  QApplication::processEvents();
  // The record now holds DEF, so End moving to XYZ is a real change for the cancel to undo.
  form.Button_AlternativClick(1);
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(QApplication::focusWidget(), &end);
  EXPECT_EQ(core.Table_Main.FieldByName("ALTLIEF1").AsString(), "XYZ");
  core.Button_CancelClick();
  QApplication::processEvents();
  EXPECT_FALSE(form.Material().AltSelectMode());
  EXPECT_EQ(form.MOK_DBGrid->DataSource(), &core.DataSource_Main);
  // DEF is the value of the save before. The table was created with XYZ, so this also shows that
  // the cancel goes back to the last saved state.
  EXPECT_EQ(core.Table_Main.FieldByName("ALTLIEF1").AsString(), "DEF");
  form.hide();
}


// Ctrl+Down and Ctrl+Up in the search edit step through the supplier list:
// the grid goes to the first material of that supplier.
TEST_F(MaterialFormTest, TheSupplierListSteppedByCtrlUpAndDown) {
  TMaterialForm form;
  form.LoadIni(dir_ / "tarvo.INI");
  form.show();
  form.activateWindow();
  QApplication::processEvents();
  kelvo::catalogue::TDataFormCore& core = form.Core();
  ASSERT_TRUE(core.Table_Main.Active()) << boxes_.Texts();
  form.MOKEdit_FindIndex1->setFocus();
  QApplication::processEvents();
  // The list starts on ABC at index 0. The third Down is pressed on the last supplier: index 2 and
  // its material stay, with no wrap to the first.
  struct Step {
    int key;
    int index;
    const char* lief;
    const char* nr;
  } steps[] = {{Qt::Key_Down, 1, "DEF", "200"}, {Qt::Key_Down, 2, "XYZ", "R15"}, {Qt::Key_Down, 2, "XYZ", "R15"},
               {Qt::Key_Up, 1, "DEF", "200"},   {Qt::Key_Up, 0, "ABC", "100000-01"}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.lief);
    QKeyEvent press(QEvent::KeyPress, st.key, Qt::ControlModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    QApplication::processEvents();
    EXPECT_EQ(form.ComboBox_FirstKey->currentIndex(), st.index);
    EXPECT_EQ(core.Table_Main.FieldByName("LIEFERANT").AsString(), st.lief);
    EXPECT_EQ(core.Table_Main.FieldByName("MATNR").AsString(), st.nr);
  }
  // The focus remains in the search edit, so that the steps can be repeated without a click.
  EXPECT_EQ(QApplication::focusWidget(), form.MOKEdit_FindIndex1);
  form.hide();
}


// Edit mode of a supplier with alternative numbers: the alternative number
// typed into the key row goes into the record, the one typed on the page
// into the key row.
TEST_F(MaterialFormTest, TheAlternativeNumbersOfKeyRowAndPageMirrorInEditMode) {
  TMaterialForm form;
  form.LoadIni(dir_ / "tarvo.INI");
  form.show();
  form.activateWindow();
  QApplication::processEvents();
  kelvo::catalogue::TDataFormCore& core = form.Core();
  ASSERT_TRUE(core.Table_Main.Active()) << boxes_.Texts();
  ASSERT_TRUE(form.Material().AltNrMode());
  // Types like a user, with a press and a release for each character. The character code serves as
  // the key code too, which fits the capitals and digits used here.
  auto type = [](QWidget* w, const QString& text) {
    w->setFocus();
    QApplication::processEvents();
    for (QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, ch.unicode(), Qt::NoModifier, ch);
      QApplication::sendEvent(w, &press);
      QKeyEvent release(QEvent::KeyRelease, ch.unicode(), Qt::NoModifier, ch);
      QApplication::sendEvent(w, &release);
    }
  };
  form.HotSpot_NrMouseDown(true);
  form.TabbedNotebook->setCurrentWidget(form.Page_Alternativ);
  core.Button_AendernClick();
  ASSERT_TRUE(core.EditMode());
  QApplication::processEvents();
  // Emptied first, so that R16 replaces the R15 of the record instead of being added to it.
  form.MOKEdit_FindIndex3->clear();
  type(form.MOKEdit_FindIndex3, "R16");
  EXPECT_EQ(core.Table_Main.FieldByName("ALTMATNR1").AsString(), "R16");
  EXPECT_EQ(form.MOKDBEdit_AltMatNr1->text(), "R16");
  // Where the A lands depends on the edit's cursor, so the checks ask only that both edits agree
  // and contain it.
  type(form.MOKDBEdit_AltMatNr1, "A");
  EXPECT_EQ(form.MOKEdit_FindIndex3->text(), form.MOKDBEdit_AltMatNr1->text());
  EXPECT_TRUE(form.MOKEdit_FindIndex3->text().contains('A'));
  core.Button_CancelClick();
  // The changes so far were in the edited record only; cancelling brings back the stored R15.
  EXPECT_EQ(core.Table_Main.FieldByName("ALTMATNR1").AsString(), "R15");
  form.hide();
}


// Opened as the request service opens it (the request's key, the picker
// button shown only after the list is filled): the key row in full, the
// supplier button right of the list's text.
TEST_F(MaterialFormTest, TheKeyRowInFullWhenOpenedForARequest) {
  // The slot owns the opened form, so the test does not delete the widget itself.
  std::unique_ptr<kelvo::KeptForm> slot;
  std::uint16_t idle = 0;
  kelvo::TFormRequest r;
  // Supplier ABC followed by the number, in the order of the table's key.
  r.SeekKey = "ABC100000-01";
  r.IniName = dir_ / "tarvo.INI";
  // The INI comes from the request here, and the opener loads and shows the form; the lambda only
  // supplies a new one.
  ASSERT_TRUE(kelvo::catalogue::OpenDataFormIn(slot, &idle, 0, &r, [] { return new TMaterialForm; })) << boxes_.Texts();
  QApplication::processEvents();
  auto* kept = dynamic_cast<kelvo::catalogue::TKeptDataForm*>(slot.get());
  ASSERT_NE(kept, nullptr);
  // The static cast is sound because the lambda above creates a TMaterialForm.
  auto* form = static_cast<TMaterialForm*>(kept->Widget());
  QApplication::processEvents();
  ASSERT_TRUE(form->SpeedButton_Lieferant->isVisible());
  QComboBox* combo = form->ComboBox_FirstKey;
  QStyleOptionComboBox opt;
  opt.initFrom(combo);
  // This time the arrow is measured, not the text part: the button may not start left of the
  // arrow's right edge.
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, combo);
  EXPECT_GE(form->SpeedButton_Lieferant->x(), combo->x() + field.right()) << "the list's arrow uncovered";
  // At less than the layout's minimum width the widgets of the key row would be squeezed or
  // overlap.
  EXPECT_GE(form->width(), form->layout()->totalMinimumSize().width());
  // Closes the form while the table directory and the message box recorder of the fixture still
  // exist.
  slot.reset();
  QApplication::processEvents();
}

}  // namespace

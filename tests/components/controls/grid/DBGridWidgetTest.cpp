// The data grid offscreen over a real table: rows from the link's buffer,
// the key tables, paging and the scroll bar, clicks, sizing and moving
// columns, in-place editing, the title's right click, and the screenshots
// (grid-*.png under the build tree).
#include "components/controls/Mok_grid.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <filesystem>

#include "components/controls/Gridcfg.h"

#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ui/MessageBox.h"
#include "tests/components/controls/grid/GridTestUtil.h"
#include "tests/components/controls/grid/QtTestEnv.h"

using ctl::TMOK_DBGrid;
using gridtest::Kunden;

namespace {

// A grid of about ten data rows over the table.
struct GridOver {
  // The table and its source are declared before the grid, so the grid is built after them and
  // destroyed first. Swapped, the grid would outlive the source it is attached to.
  Kunden k;
  TMOK_DBGrid g;
  explicit GridOver(int records, ctl::TMOK_DBGridOptions options = ctl::kDefaultDBGridOptions) : k(records) {
    g.SetOptions(options);
    // Room for ten data rows with a line of one pixel under each, the title row with its line and
    // the frame on both sides. The 4 spare pixels are too few for an eleventh row. Tests still ask
    // the grid for its real row count and don't assume ten.
    g.resize(420, 10 * (g.DefaultRowHeight() + 1) + g.FixedRowHeight() + 1 + 2 * g.frameWidth() + 4);
    g.SetDataSource(&k.source);
    g.show();
    g.activateWindow();
    g.setFocus();
    // Showing and focusing queue events; they must run before a test reads cell rectangles or
    // sends keys.
    QApplication::processEvents();
  }
  // Data rows only: RowCount() includes the title row, which TitleOffset() takes off.
  int Rows() const { return g.RowCount() - g.TitleOffset(); }
  // The center of data row R (from 0), column C.
  QPoint Cell(int c, int r) const { return g.CellRect(c, r + g.TitleOffset()).center(); }
  // Reads the records on show by pointing the link's active record at one buffer row after
  // another; k.Nr() then gives that row's number. The data set itself isn't moved, and the old
  // active record is put back so that later checks of k.Nr() see the current record again.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    db::TDataLink& l = g.DataLink();
    const int old = l.ActiveRecord();
    for (int r = 0; r < l.RecordCount(); ++r) {
      l.SetActiveRecord(r);
      out.push_back(k.Nr());
    }
    l.SetActiveRecord(old);
    return out;
  }
};

// mkpath creates missing parents and also succeeds when the directory exists, so the tests can
// call this in any order.
std::string ShotDir() {
  const std::string dir = std::string(KELVO_BINARY_DIR) + "/screenshots";
  QDir().mkpath(QString::fromStdString(dir));
  return dir;
}

}  // namespace

TEST(DBGrid, RowsAreTheRecordsOfTheBufferWindow) {
  GridOver t(50);
  const int rows = t.g.VisibleRowCount();
  EXPECT_GE(rows, 9);
  // The buffer is as long as the page is high: the grid holds just the records it can show, not
  // all 50.
  EXPECT_EQ(t.g.DataLink().BufferCount(), rows);
  EXPECT_EQ(t.Rows(), rows);
  EXPECT_EQ(t.Shown().front(), "00001");
  EXPECT_EQ(t.Shown().back(), gridtest::Nr(rows));
  // one column per visible field, behind the indicator
  EXPECT_EQ(t.g.ColCount(), 1 + 5);
  // Column 0 is the indicator, so field i stands in grid column i + 1. The tests below count on
  // this shift.
  EXPECT_EQ(t.g.ColWidth(0), 11);
  // Hiding a field reaches the grid through the data link, with no call on the grid itself: 6
  // columns become 5.
  t.k.table.FieldByName("ORT").SetVisible(false);
  EXPECT_EQ(t.g.ColCount(), 1 + 4);
  // a small table gives fewer rows
  GridOver small(3);
  EXPECT_EQ(small.Rows(), 3);
}

// One key per case on a fresh grid of 50 records. The start must lie on the first page, which has
// at least 9 rows: only then is record 1 still on top for Ctrl+Up, and only then is the page's
// last record number equal to its row count for Ctrl+PgDn.
TEST(DBGrid, KeyTables) {
  struct Case {
    const char* what;
    ctl::TMOK_DBGridOptions options;
    int start;  // record number the data set stands on (from the first page)
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    // The page's length depends on the font, so 0 stands in for it and is replaced by the row
    // count at run time.
    int expected;  // record afterwards; 0: the last record of the page
  };
  const auto def = ctl::kDefaultDBGridOptions;
  // With row select there is no single column to move to, so Home, End, Left and Right move
  // between records: Left on record 4 gives 3, where plain Home without row select stays on 4.
  const auto rowSel = static_cast<ctl::TMOK_DBGridOptions>((def & ~ctl::dgEditing) | ctl::dgRowSelect);
  const Case cases[] = {
      {"Down", def, 3, Qt::Key_Down, {}, 4},
      {"Up", def, 3, Qt::Key_Up, {}, 2},
      {"Up at the first", def, 1, Qt::Key_Up, {}, 1},
      {"Ctrl+Home", def, 7, Qt::Key_Home, Qt::ControlModifier, 1},
      {"Ctrl+End", def, 3, Qt::Key_End, Qt::ControlModifier, 50},
      {"Ctrl+Up: the first row shown", def, 5, Qt::Key_Up, Qt::ControlModifier, 1},
      {"Ctrl+PgDn: the last row shown", def, 2, Qt::Key_PageDown, Qt::ControlModifier, 0},
      {"Home with one column per field: the first column only", def, 4, Qt::Key_Home, {}, 4},
      {"Home with row select: the first record", rowSel, 4, Qt::Key_Home, {}, 1},
      {"End with row select: the last record", rowSel, 4, Qt::Key_End, {}, 50},
      {"Right with row select moves down", rowSel, 4, Qt::Key_Right, {}, 5},
      {"Left with row select moves up", rowSel, 4, Qt::Key_Left, {}, 3},
      {"Ctrl+Del never deletes", def | ctl::dgConfirmDelete, 4, Qt::Key_Delete, Qt::ControlModifier, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridOver t(50, c.options);
    kelvo::ui::RecordingMessageBox boxes;
    // The message box service is global. The recorder lives only for this pass of the loop, so the
    // old service goes back right after the key, before the recorder is destroyed.
    kelvo::ui::MessageBoxService* old = kelvo::ui::SetMessageBoxService(&boxes);
    t.k.table.MoveBy(c.start - 1);
    QTest::keyClick(&t.g, c.key, c.mods);
    kelvo::ui::SetMessageBoxService(old);
    const int expected = c.expected ? c.expected : t.Rows();
    EXPECT_EQ(t.k.Nr(), gridtest::Nr(expected));
    // Checked for every key in the table: none may leave the data set editing, change the number
    // of records or ask a question. For Ctrl+Del this means that even the confirmation is not
    // shown.
    EXPECT_EQ(t.k.table.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(t.k.table.RecordCount(), 50u);
    EXPECT_TRUE(boxes.shown.empty());
  }
}

TEST(DBGrid, ColumnKeysAndTabs) {
  GridOver t(5);
  EXPECT_EQ(t.g.SelectedIndex(), 0);
  std::vector<std::string> log;
  t.g.OnColExit = [&](TMOK_DBGrid& g) { log.push_back("exit " + std::to_string(g.SelectedIndex())); };
  t.g.OnColEnter = [&](TMOK_DBGrid& g) { log.push_back("enter " + std::to_string(g.SelectedIndex())); };
  QTest::keyClick(&t.g, Qt::Key_Right);
  // Comparing the whole log checks the order too: the exit event still sees the old column, the
  // enter event the new one.
  EXPECT_EQ(log, (std::vector<std::string>{"exit 0", "enter 1"}));
  QTest::keyClick(&t.g, Qt::Key_End);
  EXPECT_EQ(t.g.SelectedIndex(), 4);
  // Tab past the last column: the next row, first column
  QTest::keyClick(&t.g, Qt::Key_Tab);
  // Tab goes on from column 4 of record 1 to column 0 of record 2; Shift+Tab below takes the same
  // way back.
  EXPECT_EQ(t.g.SelectedIndex(), 0);
  EXPECT_EQ(t.k.Nr(), "00002");
  // Shift+Tab before the first column: the previous row, last column
  QTest::keyClick(&t.g, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(t.g.SelectedIndex(), 4);
  EXPECT_EQ(t.k.Nr(), "00001");
  QTest::keyClick(&t.g, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(t.g.SelectedIndex(), 0);
}

TEST(DBGrid, PagingAndTheFivePositionScrollBar) {
  // The default options hide the vertical scroll bar, so the flag has to be cleared here.
  GridOver t(50, ctl::kDefaultDBGridOptions & ~ctl::dgHideVertScrollbar);
  const int page = t.Rows();
  QScrollBar* vs = t.g.verticalScrollBar();
  // The bar doesn't count records. It has the positions 0 to 4 and rests at 0 on the first record,
  // at 4 at the end and at 2 anywhere between.
  EXPECT_EQ(vs->maximum(), 4);
  EXPECT_EQ(vs->value(), 0);
  QTest::keyClick(&t.g, Qt::Key_PageDown);
  // A page is the number of rows shown: with ten rows, record 1 goes to record 11.
  EXPECT_EQ(t.k.Nr(), gridtest::Nr(1 + page));
  EXPECT_EQ(vs->value(), 2);
  EXPECT_EQ(t.Rows(), page);
  QTest::keyClick(&t.g, Qt::Key_PageUp);
  EXPECT_EQ(t.k.Nr(), "00001");
  // page down to the end
  for (int i = 0; i < 10; ++i) QTest::keyClick(&t.g, Qt::Key_PageDown);
  // Ten pages of at least 9 rows are more than 50 records, so the last key presses also check that
  // paging stops at the end.
  EXPECT_EQ(t.k.Nr(), "00050");
  EXPECT_EQ(vs->value(), 4);
  EXPECT_EQ(t.Shown().back(), "00050");
  // scroll-bar actions
  vs->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(t.k.Nr(), "00001");
  EXPECT_EQ(vs->value(), 0);
  t.k.table.MoveBy(2);  // record 3, rows 1..page
  // A single step starts from the edge of the page, not from the current record: with ten rows it
  // goes from record 3 to 11, not to 4.
  vs->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(t.k.Nr(), gridtest::Nr(page + 1));  // the record after the last one shown
  EXPECT_EQ(vs->value(), 2);
  // Read before the step up, because the step scrolls the page. If the page now starts at record
  // 2, the step must land on 1.
  const std::string firstShown = t.Shown().front();
  vs->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(t.k.Nr(), gridtest::Nr(std::stoi(firstShown) - 1));  // the record before the first one shown
  vs->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(t.k.Nr(), "00050");
  vs->triggerAction(QAbstractSlider::SliderPageStepSub);
  // One page back from the end: with ten rows, 50 - 10 = 40.
  EXPECT_EQ(t.k.Nr(), gridtest::Nr(50 - page));
  // the thumb at 0 is the first record
  vs->setSliderDown(true);
  // Moving the position while the slider is held down is what Qt reports as a drag by the user, so
  // this takes the thumb's path and not that of the actions above.
  vs->setSliderPosition(0);
  vs->setSliderDown(false);
  EXPECT_EQ(t.k.Nr(), "00001");
  // without the scroll bar
  GridOver hidden(50, ctl::kDefaultDBGridOptions);
  EXPECT_FALSE(hidden.g.verticalScrollBar()->isVisible());
  GridOver shown(50, ctl::kDefaultDBGridOptions & ~ctl::dgHideVertScrollbar);
  EXPECT_TRUE(shown.g.verticalScrollBar()->isVisible());
}

TEST(DBGrid, AClickMovesTheDataSetByTheRowDifference) {
  GridOver t(50);
  t.k.table.MoveBy(1);  // record 2 on row 1
  // Record 2 is on data row 1 and the click on data row 5, so the data set moves by 4 to record 6.
  t.g.ClickAt(t.Cell(1, 5).x(), t.Cell(1, 5).y());
  EXPECT_EQ(t.k.Nr(), "00006");
  EXPECT_EQ(t.g.Row(), t.g.TitleOffset() + 5);
  // a click on another column selects it; on the current cell it opens the editor
  t.g.ClickAt(t.Cell(3, 5).x(), t.Cell(3, 5).y());
  // Grid column 3 is field 2. The click changed the column, so it only selects; the same click
  // repeated hits the current cell and opens the editor.
  EXPECT_EQ(t.g.SelectedIndex(), 2);
  EXPECT_FALSE(t.g.EditorMode());
  t.g.ClickAt(t.Cell(3, 5).x(), t.Cell(3, 5).y());
  EXPECT_TRUE(t.g.EditorMode());
  // below the last record of a short table nothing moves
  GridOver small(3);
  // The height is made for ten rows and only three are filled, so a point 3 pixels above the lower
  // edge lies below all records.
  small.g.ClickAt(small.Cell(1, 0).x(), small.g.viewport()->height() - 3);
  EXPECT_EQ(small.k.Nr(), "00001");
}

TEST(DBGrid, SizingAColumnWritesTheDisplayWidth) {
  GridOver t(5);
  db::TField& name = t.k.table.FieldByName("NAME");
  // Row 0 is the title row and grid column 2 is NAME, the second field.
  const QRect title = t.g.CellRect(2, 0);
  // QRect::right() is the last pixel inside the cell, so one more is the line between the columns,
  // where sizing starts.
  const QPoint border(title.right() + 1, title.center().y());
  QTest::mousePress(t.g.viewport(), Qt::LeftButton, {}, border);
  QTest::mouseMove(t.g.viewport(), border + QPoint(-50, 0));
  QTest::mouseRelease(t.g.viewport(), Qt::LeftButton, {}, border + QPoint(-50, 0));
  const int zero = t.g.ZeroWidth();
  // The field stores a width in characters, so the pixels of the drag are converted with the width
  // of a zero in the grid's font.
  EXPECT_EQ(name.DisplayWidth(), ctl::DisplayWidthOfColumn(title.width() - 50, zero));
  EXPECT_LT(name.DisplayWidth(), 20);
  // The column then snaps to whole characters plus 4 pixels and need not end where the mouse did.
  // With a zero of 7 pixels, a column dragged to 57 becomes width 8 and is drawn 7 * 8 + 4 = 60
  // wide.
  EXPECT_EQ(t.g.ColWidth(2), zero * name.DisplayWidth() + 4);
  // never narrower than the title: a column of width 1 titled "Kunden-Nr"
  db::TField& nr = t.k.table.FieldByName("KU_NR");
  nr.SetDisplayLabel("Kunden-Nr");
  nr.SetDisplayWidth(1);
  // One character would be narrower than the title, so the title's own width plus the same 4
  // pixels wins.
  EXPECT_EQ(t.g.ColWidth(1), QFontMetrics(t.g.TitleFont()).horizontalAdvance("Kunden-Nr") + 4);
}

TEST(DBGrid, DraggingATitleMovesTheField) {
  GridOver t(5);
  const QPoint from = t.g.CellRect(1, 0).center();
  const QPoint to = t.g.CellRect(3, 0).center();
  QTest::mousePress(t.g.viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(t.g.viewport(), (from + to) / 2);
  QTest::mouseMove(t.g.viewport(), to);
  QTest::mouseRelease(t.g.viewport(), Qt::LeftButton, {}, to);
  // Dragging column 1 onto column 3 changes the table's own field order: KU_NR NAME ORT becomes
  // NAME ORT KU_NR. The link's field map must follow, or the grid would show values under the
  // wrong titles.
  EXPECT_EQ(t.k.table.Fields(0).FieldName(), "NAME");
  EXPECT_EQ(t.k.table.Fields(2).FieldName(), "KU_NR");
  EXPECT_EQ(t.g.DataLink().Fields(2)->FieldName(), "KU_NR");
}

TEST(DBGrid, InPlaceEditingAppendsOnDownAndCancelsOnUp) {
  GridOver t(5);
  t.k.table.Last();
  // Down at the end appends an empty record
  QTest::keyClick(&t.g, Qt::Key_Down);
  EXPECT_EQ(t.k.table.State(), db::TDataSetState::dsInsert);
  // The five records and the empty one, which has a row though it isn't posted yet.
  EXPECT_EQ(t.Rows(), 6);
  // Up from it, unchanged, cancels it
  QTest::keyClick(&t.g, Qt::Key_Up);
  EXPECT_EQ(t.k.table.State(), db::TDataSetState::dsBrowse);
  // The cancelled record leaves no trace, and the data set is back on the record it came from.
  EXPECT_EQ(t.k.table.RecordCount(), 5u);
  EXPECT_EQ(t.k.Nr(), "00005");
  // typing into NAME, then Down: the record is posted
  t.k.table.First();
  // The selected column is still KU_NR, so one step right reaches NAME.
  QTest::keyClick(&t.g, Qt::Key_Right);
  QTest::keyClick(&t.g, Qt::Key_F2);
  ASSERT_TRUE(t.g.EditorMode());
  EXPECT_EQ(t.k.table.State(), db::TDataSetState::dsEdit);
  // The editor takes its limit from the field, so no more can be typed than NAME holds.
  EXPECT_EQ(t.g.InplaceEditor()->maxLength(), 20);
  // With everything selected, the typed text replaces the old name instead of being added to it.
  t.g.InplaceEditor()->selectAll();
  QTest::keyClicks(t.g.InplaceEditor(), "Neuer Name");
  QTest::keyClick(t.g.InplaceEditor(), Qt::Key_Down);
  EXPECT_EQ(t.k.table.State(), db::TDataSetState::dsBrowse);
  // Down in the editor also left the record, so the edited one has to be looked up again.
  t.k.table.First();
  EXPECT_EQ(t.k.table.FieldByName("NAME").AsString(), "Neuer Name");
  // Esc drops what was typed
  QTest::keyClick(&t.g, Qt::Key_F2);
  QTest::keyClicks(t.g.InplaceEditor(), "xyz");
  QTest::keyClick(t.g.InplaceEditor(), Qt::Key_Escape);
  // Esc in the editor brings back the field's text; the browse state is checked only after a
  // second Esc, sent to the grid.
  EXPECT_EQ(t.g.InplaceEditor()->text(), "Neuer Name");
  QTest::keyClick(&t.g, Qt::Key_Escape);
  EXPECT_EQ(t.k.table.State(), db::TDataSetState::dsBrowse);
  EXPECT_EQ(t.k.table.FieldByName("NAME").AsString(), "Neuer Name");
  // ReadOnly: no editor, no insert
  t.g.ReadOnly = true;
  QTest::keyClick(&t.g, Qt::Key_F2);
  EXPECT_FALSE(t.g.EditorMode());
  QTest::keyClick(&t.g, Qt::Key_Insert);
  EXPECT_EQ(t.k.table.State(), db::TDataSetState::dsBrowse);
}

TEST(DBGrid, TitleRightClickOpensTheDialogOnlyWithASection) {
  struct Case {
    const char* what;
    std::string file, section;
    bool opens;
  };
  const Case cases[] = {
      {"file and section", "TATEMP.INI", "Adressen", true},
      {"no section", "TATEMP.INI", "", false},
      {"no file", "", "Adressen", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridOver t(5);
    // The case's file name only decides whether a file is set; the path used is the one in this
    // table's own directory.
    t.g.BrowserDefFile = c.file.empty() ? "" : t.k.Ini();
    t.g.SectionTitle = c.section;
    int shown = 0;
    // The hook takes the place of the modal dialog. Returning true is OK, false is Cancel; index 1
    // of the visible list is NAME.
    t.g.RunColumnDialog = [&](ctl::TColumnDialogModel& m) {
      ++shown;
      m.SetInvisible({1});
      return true;
    };
    QTest::mouseClick(t.g.viewport(), Qt::RightButton, {}, t.g.CellRect(2, 0).center());
    EXPECT_EQ(shown, c.opens ? 1 : 0);
    if (c.opens) {
      // OK stored the layout and the grid shows it
      EXPECT_EQ(t.g.ColCount(), 1 + 4);
      // Hidden fields are stored behind the visible ones: the four visible fields take the keys
      // 000 to 003, so NAME gets 004.
      EXPECT_NE(gridtest::ReadFile(t.k.Ini()).find("004=false;NAME;NAME;20"), std::string::npos);
      // and the stored layout comes back in another grid
      GridOver again(5);
      // The second grid has a table of its own with all five fields visible, so the missing column
      // can only come from the file.
      again.g.BrowserDefFile = t.k.Ini();
      again.g.SectionTitle = "Adressen";
      again.g.LoadColumnSettings();
      EXPECT_EQ(again.g.ColCount(), 1 + 4);
    }
  }
  // the command of the same dialog
  GridOver t(5);
  t.g.BrowserDefFile = t.k.Ini();
  t.g.SectionTitle = "Adressen";
  int shown = 0;
  t.g.RunColumnDialog = [&](ctl::TColumnDialogModel&) { return ++shown, false; };
  t.g.Command(ctl::kColumnDialogCommand);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(std::filesystem::exists(t.k.Ini()));  // Cancel writes nothing
}

TEST(DBGrid, ColumnDialogWidgets) {
  Kunden k(2);
  ctl::TColumnDialogModel m;
  // The dialog works on the model's lists. Nothing here applies them to the table, so the checks
  // read the model and the widgets.
  m.Fill(k.table);
  ctl::TGridConfigDlg dlg(m);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Spalteneinstellungen");
  EXPECT_EQ(dlg.Label_Headline->text(), "Spalten einrichten");
  EXPECT_EQ(dlg.TabSet->tabText(0), "Spalteneinrichtung ");
  EXPECT_EQ(dlg.VisibleFields->count(), 5);
  dlg.VisibleFields->setCurrentRow(1);
  EXPECT_EQ(dlg.Edit_DisplayName->text(), "NAME");
  dlg.Edit_DisplayName->setText("Name");
  // Setting the text from code moves no focus, so the exit handler that stores the title in the
  // model is called directly.
  dlg.Edit_DisplayNameExit();
  EXPECT_EQ(m.VisibleFields[1].Data.Title, "Name");
  // a drop inside the visible list moves the field there (KU_NR behind ORT)
  ASSERT_TRUE(dlg.VisibleFields->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
  // moveRow names the row to insert before, counted before the move: row 0 moved before row 3 ends
  // at row 2, giving NAME ORT KU_NR.
  EXPECT_EQ(m.VisibleFields[2].FieldName, "KU_NR");
  EXPECT_EQ(dlg.VisibleFields->item(2)->text(), "KU_NR");
  EXPECT_EQ(dlg.VisibleFields->currentRow(), 2);
  EXPECT_EQ(m.VisibleFields[0].Data.Title, "Name");
  dlg.TabSetClick(1);
  EXPECT_EQ(dlg.Label_Headline->text(), "Auswahl der anzuzeigenden Datenbankfelder");
  EXPECT_FALSE(dlg.BtnSetInvisible->isEnabled());
  // The current row may still be selected from the steps above and would be moved along with the
  // two chosen here.
  dlg.VisibleFields->clearSelection();
  dlg.VisibleFields->item(0)->setSelected(true);
  // After the move, rows 0 and 3 are NAME and UMSATZ; they keep that order in the invisible list.
  dlg.VisibleFields->item(3)->setSelected(true);
  EXPECT_TRUE(dlg.BtnSetInvisible->isEnabled());
  dlg.BtnSetInvisibleClick();
  EXPECT_EQ(dlg.InvisibleFields->count(), 2);
  EXPECT_EQ(dlg.InvisibleFields->item(1)->text(), "UMSATZ");
  EXPECT_FALSE(dlg.BtnSetInvisible->isEnabled());
  dlg.InvisibleFields->item(0)->setSelected(true);
  dlg.BtnSetVisibleClick();
  // A field made visible again goes to the end of the list, not back to its old place.
  EXPECT_EQ(dlg.VisibleFields->item(dlg.VisibleFields->count() - 1)->text(), "NAME");
  const QString shot = QString::fromStdString(ShotDir() + "/grid-dialog.png");
  EXPECT_TRUE(dlg.grab().save(shot));
}

TEST(DBGrid, Screenshots) {
  // browsing: titles, indicator, a highlighted row
  {
    const auto opts = static_cast<ctl::TMOK_DBGridOptions>((ctl::kDefaultDBGridOptions & ~ctl::dgEditing) |
                                                           ctl::dgRowSelect | ctl::dgAlwaysShowSelection);
    GridOver t(50, opts);
    t.k.table.FieldByName("KU_NR").SetDisplayLabel("Kunden-Nr");
    t.k.table.FieldByName("UMSATZ").SetAlignment(db::TAlignment::taRightJustify);
    t.k.table.MoveBy(3);
    QImage img = t.g.grab().toImage();
    EXPECT_TRUE(img.save(QString::fromStdString(ShotDir() + "/grid-browse.png")));
    const QRect r = t.g.CellRect(2, t.g.Row());
    // The picture covers the whole grid with its frame, while cell rectangles count from the
    // viewport, so the point is mapped. The lower right corner of the cell is clear of the text.
    // It lies in NAME although KU_NR is the selected column, so it also shows that the highlight
    // covers the row.
    const QPoint inRow = t.g.viewport()->mapTo(&t.g, QPoint(r.right() - 2, r.bottom() - 1));
    EXPECT_EQ(img.pixelColor(inRow), t.g.palette().color(QPalette::Highlight));
    // the indicator of the current record: something dark on the button face
    const QRect ind = t.g.CellRect(0, t.g.Row());
    // One dark pixel is enough: the shape of the arrow isn't checked, only that something is drawn
    // in the indicator.
    bool arrow = false;
    for (int x = ind.left(); x <= ind.right(); ++x)
      for (int y = ind.top(); y <= ind.bottom(); ++y)
        arrow = arrow || img.pixelColor(t.g.viewport()->mapTo(&t.g, QPoint(x, y))).lightness() < 60;
    EXPECT_TRUE(arrow);
  }
  // editing: the in-place editor open on NAME
  {
    GridOver t(50);
    t.k.table.MoveBy(2);
    QTest::keyClick(&t.g, Qt::Key_Right);
    QTest::keyClick(&t.g, Qt::Key_F2);
    QTest::keyClicks(t.g.InplaceEditor(), " neu");
    ASSERT_TRUE(t.g.EditorMode());
    EXPECT_TRUE(t.g.grab().save(QString::fromStdString(ShotDir() + "/grid-editing.png")));
  }
}

TEST(DBGrid, DrawingEventsAndKeyHook) {
  GridOver t(5);
  std::vector<std::string> drawn;
  t.g.OnGetDrawValues = [&](TMOK_DBGrid&, db::TField& f, ctl::TGridDrawState, QFont& font, QColor& color) {
    // The colour comes by reference and is changed before the cell is painted; the search for red
    // below looks for its effect.
    if (f.FieldName() == "ORT") color = QColor(200, 0, 0);
  };
  t.g.OnDrawDataCell = [&](TMOK_DBGrid&, QPainter&, const QRect&, db::TField& f, ctl::TGridDrawState) {
    drawn.push_back(f.FieldName() + " " + f.DisplayText());
  };
  QImage img = t.g.grab().toImage();
  // every data cell shown once, each with its own row's values
  size_t shownCols = 0;
  // Columns that start right of the viewport aren't painted, while one cut off at the edge still
  // is. Counting starts at 1 because the indicator is no data cell.
  for (int c = 1; c < t.g.ColCount(); ++c) shownCols += t.g.CellRect(c, 1).left() < t.g.viewport()->width();
  EXPECT_EQ(drawn.size(), 5u * shownCols);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "NAME Kunde 4"), drawn.end());
  // the form's colour reached the text of ORT
  const QRect ort = t.g.CellRect(3, t.g.TitleOffset() + 1);
  bool red = false;
  for (int x = ort.left(); x < ort.right() && !red; ++x)
    for (int y = ort.top(); y < ort.bottom() && !red; ++y) {
      const QColor c = img.pixelColor(t.g.viewport()->mapTo(&t.g, QPoint(x, y)));
      // Smoothed letters mix the text colour with the background, so a range around (200, 0, 0) is
      // accepted, not the exact value.
      red = c.red() > 120 && c.green() < 90 && c.blue() < 90;
    }
  EXPECT_TRUE(red);
  // without DefaultDrawing only the event draws
  drawn.clear();
  t.g.DefaultDrawing = false;
  t.g.grab();
  EXPECT_EQ(drawn.size(), 5u * shownCols);
  // OnKeyDown runs first and may take the key
  t.g.OnKeyDown = [](TMOK_DBGrid&, int& key, Qt::KeyboardModifiers) {
    // A key set to 0 counts as handled: the grid must not act on it, so the data set stays on
    // record 1.
    if (key == Qt::Key_Down) key = 0;
  };
  QTest::keyClick(&t.g, Qt::Key_Down);
  EXPECT_EQ(t.k.Nr(), "00001");
}

TEST(DBGrid, LeavingTheGridCancelsAnUnchangedNewRecord) {
  // Declared before the grid so that it is destroyed after it. The grid becomes its child but is a
  // member of GridOver; a form destroyed first would delete it as a child, though it was never
  // allocated with new.
  QWidget form;
  auto* other = new QLineEdit(&form);
  GridOver t(3);
  // Changing the parent hides a widget in Qt, so this comes before form.show(), which shows the
  // grid together with the form.
  t.g.setParent(&form);
  other->move(0, 300);
  form.resize(450, 360);
  form.show();
  // Focus only changes hands in an active window; without it the grid would get no focus-out
  // event, and the new record would stay.
  form.activateWindow();
  t.g.setFocus();
  QApplication::processEvents();
  t.k.table.Last();
  QTest::keyClick(&t.g, Qt::Key_Down);
  ASSERT_EQ(t.k.table.State(), db::TDataSetState::dsInsert);
  other->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(t.k.table.State(), db::TDataSetState::dsBrowse);
  // Still three: the empty record was cancelled on leaving, not posted.
  EXPECT_EQ(t.k.table.RecordCount(), 3u);
}

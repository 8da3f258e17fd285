// The info lines and the appointments of an address in their grids: edited
// with the address (info lines) or in their own grid (appointments),
// deleted after the question, a lock held elsewhere refused with the lock
// message, and nothing left behind by a new address that is not saved.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>

#include "components/controls/Mok_grid.h"
#include "masterdata/address/AdressLogic.h"
#include "platform/rtl/DateTime.h"
#include "tests/masterdata/address/AdrFixture.h"
#include "tests/masterdata/address_gui/AdrFormFixture.h"

namespace {

using kelvo::address::kLockMessage;
using kelvo::address::TAdressForm;

class AdrGrids : public adrtest::AdrFormFixture {
 protected:
  std::vector<std::string> Questions() const {
    std::vector<std::string> q;
    for (const auto& b : boxes.shown) q.push_back(b.text);
    return q;
  }
};

TEST_F(AdrGrids, InfoLinesAreEditedWithTheAddressAndDeletedInTheInfoView) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  const std::size_t before = Rows("ADR_INFO", "NR", "10001").size();
  db::TTable& info = f->Adress().Table_Info;

  // Ändern: the grid shows the address's info lines, editable.
  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode());
  EXPECT_EQ(f->MOK_DBGrid->DataSource(), &f->Adress().DataSource_Info);
  EXPECT_TRUE(f->MOK_DBGrid->Options() & ctl::dgEditing);
  EXPECT_TRUE(f->MOK_DBGrid->isEnabled());
  Shot(f, "adressen-bearbeiten-info");
  info.Append();
  info.FieldByName("FELD1").SetAsString("Schlüssel beim Nachbarn");
  f->Core().Button_OkClick();  // Sichern: the address and its new line
  ASSERT_FALSE(f->Core().EditMode()) << boxes.Texts();
  EXPECT_EQ(f->MOK_DBGrid->DataSource(), &f->Core().DataSource_Main);
  EXPECT_FALSE(f->MOK_DBGrid->Options() & ctl::dgEditing);
  auto lines = Rows("ADR_INFO", "NR", "10001");
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_EQ(Rows("ADR_INFO", "FELD1", "Schlüssel beim Nachbarn").size(), 1u);
  std::size_t shown = 0;  // the line stays among the address's lines
  for (info.First(); !info.Eof(); info.Next()) ++shown;
  EXPECT_EQ(shown, before + 1);

  // A changed line and Abbruch: nothing written.
  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode());
  info.First();
  const std::string first = Trim(info.FieldByName("FELD1").AsString());
  info.Edit();
  info.FieldByName("FELD1").SetAsString("verworfen");
  f->Core().Button_CancelClick();
  EXPECT_FALSE(f->Core().EditMode());
  EXPECT_TRUE(Rows("ADR_INFO", "FELD1", "verworfen").empty());
  EXPECT_EQ(Rows("ADR_INFO", "NR", "10001").size(), before + 1);

  // The info view: Löschen deletes the line under the cursor, not the address.
  f->Button_InfoClick();
  ASSERT_TRUE(f->Adress().InfoMode());
  EXPECT_TRUE(f->Button_Loeschen->isVisible());
  EXPECT_EQ(f->Button_Loeschen->toolTip(), "diese Info-Zeile löschen");
  for (info.First(); !info.Eof(); info.Next())
    if (Trim(info.FieldByName("FELD1").AsString()) == "Schlüssel beim Nachbarn") break;
  ASSERT_FALSE(info.Eof());
  boxes.shown.clear();
  f->Button_Loeschen->click();
  EXPECT_EQ(Questions(), std::vector<std::string>{"Diese Info-Zeile wirklich löschen?"});
  EXPECT_TRUE(Rows("ADR_INFO", "FELD1", "Schlüssel beim Nachbarn").empty());
  EXPECT_EQ(Rows("ADR_INFO", "NR", "10001").size(), before);
  EXPECT_EQ(Rows("ADRESSEN", "KU_NR", "10001").size(), 1u);

  // Nein keeps the line; a line locked by another user stays, with the
  // lock message.
  info.Append();
  info.FieldByName("FELD1").SetAsString("gesperrt");
  info.Post();
  const auto locked = Rows("ADR_INFO", "FELD1", "gesperrt");
  ASSERT_EQ(locked.size(), 1u);
  EXPECT_EQ(locked[0].at("NR"), "10001");  // a new line belongs to the address
  boxes.answers.push_back(kelvo::ui::MsgResult::No);
  f->Button_Loeschen->click();
  EXPECT_EQ(Rows("ADR_INFO", "FELD1", "gesperrt").size(), 1u);
  adrtest::Set other(TableDir("ADR_INFO"), "ADR_INFO.DBF");
  other.apollo.GoTo(static_cast<std::uint32_t>(std::stoul(locked[0].at("#"))));
  other.table.Edit();
  boxes.shown.clear();
  f->Button_Loeschen->click();
  ASSERT_EQ(boxes.shown.size(), 2u) << boxes.Texts();
  EXPECT_EQ(boxes.shown[1].text, kLockMessage);
  EXPECT_EQ(Rows("ADR_INFO", "FELD1", "gesperrt").size(), 1u);
  other.table.Cancel();
  f->Button_Loeschen->click();
  EXPECT_TRUE(Rows("ADR_INFO", "FELD1", "gesperrt").empty());
}

// Text typed into a cell of the info grid and not yet left when Sichern is
// pressed (Alt+S leaves the focus in the cell) is saved with its line.
TEST_F(AdrGrids, TextStillInTheCellEditorIsSaved) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  f->show();
  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode());
  db::TTable& info = f->Adress().Table_Info;
  info.Append();
  f->MOK_DBGrid->setFocus();
  for (const QString& ch : {QString("G"), QString("a"), QString("s")}) {
    QWidget* to = f->MOK_DBGrid->InplaceEditor()->isVisible() ? static_cast<QWidget*>(f->MOK_DBGrid->InplaceEditor())
                                                             : static_cast<QWidget*>(f->MOK_DBGrid);
    QKeyEvent key(QEvent::KeyPress, ch.at(0).toUpper().unicode(), Qt::NoModifier, ch);
    QApplication::sendEvent(to, &key);
  }
  ASSERT_EQ(f->MOK_DBGrid->InplaceEditor()->text(), "Gas");
  f->Core().Button_OkClick();
  ASSERT_FALSE(f->Core().EditMode()) << boxes.Texts();
  const auto rows = Rows("ADR_INFO", "FELD1", "Gas");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("NR"), "10001");
}

// A new address that is not saved leaves no info lines or appointments
// behind; one that is saved keeps them under its number.
TEST_F(AdrGrids, ANewAddressCancelledLeavesNoRowsAndASavedOneKeepsThem) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  const std::size_t infoRows = Scan("ADR_INFO").size(), terminRows = Scan("TERMIN").size();
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "saved" : "cancelled");
    boxes.answers.push_back(kelvo::ui::MsgResult::No);  // no template
    f->Core().Button_NeuClick();
    ASSERT_TRUE(f->Core().EditMode());
    const std::string nr = Trim(f->Core().Table_Main.FieldByName("KU_NR").AsString());
    ASSERT_NE(nr, "10001");
    // The grid shows the new number's lines (the sample firm has lines
    // left under a number no address has).
    db::TTable& info = f->Adress().Table_Info;
    const std::size_t had = Rows("ADR_INFO", "NR", nr).size(), hadTermine = Rows("TERMIN", "KUNDE", nr).size();
    std::size_t shown = 0;
    for (info.First(); !info.Eof(); info.Next()) ++shown;
    EXPECT_EQ(shown, had);
    info.Append();
    info.FieldByName("FELD1").SetAsString("erste Zeile");
    info.Post();  // the grid posts a line when the cursor leaves it
    info.Append();
    info.FieldByName("FELD1").SetAsString("zweite Zeile");
    db::TTable& termin = f->Adress().Table_Termin;
    termin.Append();
    termin.FieldByName("KURZTEXT").SetAsString("Erstbesuch");
    termin.Post();
    f->Core().MutableViewState().SearchText[1] = "NEUKUNDE";
    if (save)
      f->Core().Button_OkClick();
    else
      f->Core().Button_CancelClick();
    ASSERT_FALSE(f->Core().EditMode()) << boxes.Texts();
    if (save) {
      EXPECT_EQ(Rows("ADR_INFO", "NR", nr).size(), had + 2);
      EXPECT_EQ(Rows("ADR_INFO", "FELD1", "zweite Zeile").size(), 1u);
      const auto t = Rows("TERMIN", "KURZTEXT", "Erstbesuch");
      ASSERT_EQ(t.size(), 1u);
      EXPECT_EQ(t[0].at("KUNDE"), nr);
      EXPECT_EQ(Rows("TERMIN", "KUNDE", nr).size(), hadTermine + 1);
      EXPECT_EQ(Rows("ADRESSEN", "KU_NR", nr).size(), 1u);
    } else {
      // Only what this edit added goes; the lines that were there stay.
      EXPECT_EQ(Rows("ADR_INFO", "NR", nr).size(), had);
      EXPECT_EQ(Rows("TERMIN", "KUNDE", nr).size(), hadTermine);
      EXPECT_EQ(Scan("ADR_INFO").size(), infoRows);
      EXPECT_EQ(Scan("TERMIN").size(), terminRows);
      EXPECT_TRUE(Rows("ADRESSEN", "KU_NR", nr).empty());
    }
  }
}

TEST_F(AdrGrids, AppointmentsAreKeptWithTextDroppedWithoutAndDeletedAfterTheQuestion) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  f->TabbedNotebook->setCurrentIndex(3);
  EXPECT_TRUE(f->MOK_DBGrid_Termin->Options() & ctl::dgEditing);
  EXPECT_EQ(f->SpeedButton_TerminLoeschen->toolTip(), "diesen Termin löschen");
  db::TTable& t = f->Adress().Table_Termin;
  const std::size_t before = Rows("TERMIN", "KUNDE", "10001").size();

  // Which rows count as holding text, on the form's own table.
  struct Case {
    const char* datum;
    const char* zeit;
    const char* text;
    bool kept;
  };
  for (const Case& c : {Case{"", "", "", false}, Case{"", "  ", "   ", false}, Case{"01.02.05", "", "", true},
                        Case{"", "8:30", "", true}, Case{"", "", "Wartung Heizung", true}}) {
    SCOPED_TRACE(std::string(c.datum) + "|" + c.zeit + "|" + c.text);
    t.Append();
    if (*c.datum) t.FieldByName("DATUM").SetAsString(c.datum);
    if (*c.zeit) t.FieldByName("ZEIT").SetAsString(c.zeit);
    if (*c.text) t.FieldByName("KURZTEXT").SetAsString(c.text);
    EXPECT_EQ(kelvo::address::TerminRowHasText(t), c.kept);
    f->MOK_DBGrid_TerminExit();
    EXPECT_EQ(t.State(), db::TDataSetState::dsBrowse);
  }
  const auto rows = Rows("TERMIN", "KUNDE", "10001");
  ASSERT_EQ(rows.size(), before + 3);  // the three with text, under the address
  std::size_t shown = 0;  // and the grid still shows them
  for (t.First(); !t.Eof(); t.Next()) ++shown;
  EXPECT_EQ(shown, before + 3);
  bool dated = false;
  for (const auto& r : rows)
    if (r.at("DATUM") == "20050201") dated = true;  // 1.2.05 is 2005
  EXPECT_TRUE(dated);
  Shot(f, "adressen-termine-bearbeitet");

  // Löschen: the question, then the row goes; Nein keeps it.
  for (t.First(); !t.Eof(); t.Next())
    if (Trim(t.FieldByName("KURZTEXT").AsString()) == "Wartung Heizung") break;
  ASSERT_FALSE(t.Eof());
  boxes.answers.push_back(kelvo::ui::MsgResult::No);
  f->SpeedButton_TerminLoeschenClick();
  EXPECT_EQ(Rows("TERMIN", "KURZTEXT", "Wartung Heizung").size(), 1u);
  boxes.shown.clear();
  f->SpeedButton_TerminLoeschenClick();
  EXPECT_EQ(Questions(), std::vector<std::string>{"Soll dieser Termin wirklich gelöscht werden ?"});
  EXPECT_TRUE(Rows("TERMIN", "KURZTEXT", "Wartung Heizung").empty());

  // A row another user holds: the lock message, the row stays.
  t.First();
  adrtest::Set other(TableDir("TERMIN"), "TERMIN.DBF");
  other.apollo.GoTo(f->Adress().Apollo_Termin.RecNo());
  other.table.Edit();
  boxes.shown.clear();
  f->SpeedButton_TerminLoeschenClick();
  ASSERT_EQ(boxes.shown.size(), 2u) << boxes.Texts();
  EXPECT_EQ(boxes.shown[1].text, kLockMessage);
  EXPECT_EQ(Rows("TERMIN", "KUNDE", "10001").size(), before + 2);
  other.table.Cancel();
}

// A row another user holds, typed into in its grid (an info line while the
// address is edited, an appointment): the form's lock message, as for a
// locked address - not the engine's text naming record and file - and the
// row stays as it is.
TEST_F(AdrGrids, ARowHeldElsewhereTypedIntoGivesTheFormsLockMessage) {
  TAdressForm* f = Open("10001");
  ASSERT_NE(f, nullptr);
  f->show();
  f->Core().Button_AendernClick();
  ASSERT_TRUE(f->Core().EditMode());
  struct C {
    const char* table;
    ctl::TMOK_DBGrid* grid;
    db::TTable* rows;
    db::TApollo* apollo;
  };
  const C cases[] = {
      {"ADR_INFO", f->MOK_DBGrid, &f->Adress().Table_Info, &f->Adress().Apollo_Info},
      {"TERMIN", f->MOK_DBGrid_Termin, &f->Adress().Table_Termin, &f->Adress().Apollo_Termin},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.table);
    if (c.grid == f->MOK_DBGrid_Termin) f->TabbedNotebook->setCurrentWidget(f->Page_Termine);
    QApplication::processEvents();
    ASSERT_EQ(c.grid->DataSource()->DataSet(), c.rows);
    c.rows->First();
    ASSERT_FALSE(c.rows->Eof()) << "the sample address has rows in " << c.table;
    const auto before = Scan(c.table);
    adrtest::Set other(TableDir(c.table), std::string(c.table) + ".DBF");
    other.apollo.GoTo(c.apollo->RecNo());
    other.table.Edit();  // the other user's lock
    boxes.shown.clear();
    c.grid->setFocus();
    QWidget* to = c.grid->InplaceEditor()->isVisible() ? static_cast<QWidget*>(c.grid->InplaceEditor())
                                                       : static_cast<QWidget*>(c.grid);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(to, &key);
    ASSERT_FALSE(boxes.shown.empty()) << "the lock is reported";
    for (const auto& b : boxes.shown) {
      EXPECT_EQ(b.text, kLockMessage);
      EXPECT_EQ(b.buttons, kelvo::ui::MsgButtons::Yes);
    }
    EXPECT_NE(c.rows->State(), db::TDataSetState::dsEdit);
    other.table.Cancel();
    EXPECT_EQ(Scan(c.table), before);
  }
  f->Core().Button_CancelClick();
  EXPECT_FALSE(f->Core().EditMode());
}

}  // namespace

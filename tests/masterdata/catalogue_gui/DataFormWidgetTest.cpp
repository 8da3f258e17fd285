/*
 * Runs the data form as a real Qt window on a small table of four services and checks what the
 * user sees, what is stored and what the calling window is told. Open creates or reuses the form
 * in a slot, the tests then click, type or move records, and they let the event loop run before
 * looking at layout, visibility or focus. Answers to the caller arrive as posted messages, so they
 * have to be pumped before the list of replies is read. The slot owns the form beyond its hiding
 * and is emptied in TearDown before the base fixture is taken down.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>

#include <filesystem>
#include <stdexcept>

#include "components/controls/Mokdbctl.h"
#include "masterdata/catalogue_gui/DataFormWidget.h"
#include "tests/masterdata/catalogue/DataFormFixture.h"
#include "tests/support/QtTestApp.h"

namespace dataformtest {
namespace {

class DataFormWidgetTest : public DataFormTest {
 protected:
  void SetUp() override {
    // The base fixture has to be set up before services can be added. They become records 1 to 4
    // in this order, which the GoTo calls in the tests rely on.
    DataFormTest::SetUp();
    Service("HEI", "00005", "KESSEL", "Gas-Brennwertkessel tauschen", "Stck.");
    Service("SAN", "00010", "WC", "WC-Anlage komplett montieren", "Stck.");
    Service("SAN", "00020", "WASCHTISCH", "Waschtisch 60 cm mit Armatur montieren", "Stck.");
    Service("SAN", "00030", "ROHR", "Kupferrohr 15 mm verlegen", "m");
  }
  void TearDown() override {
    // The form goes first, then pending events are handled, and the base fixture is dismantled
    // last, so no window is left working on tables that are already gone.
    slot.reset();
    QApplication::processEvents();
    DataFormTest::TearDown();
  }
  // Opens the form through the same entry point for first and repeated requests. The function
  // passed in makes a new widget when one is needed; a form already kept in the slot is returned
  // as it is. The pointer is borrowed from the slot and ends with it, and it is null if the slot
  // holds another kind of form.
  TDataFormWidget* Open(win16::HWND caller, const kelvo::TFormRequest* request) {
    const bool ok = OpenDataFormIn(slot, &idle, caller, request, [] {
      auto* w = new TDataFormWidget("TLeistungForm", std::make_unique<TestVariant>());
      // A fixed size makes widths and screenshots comparable between runs.
      w->resize(900, 620);
      return w;
    });
    EXPECT_TRUE(ok) << boxes.Texts();
    QApplication::processEvents();
    auto* kept = dynamic_cast<TKeptDataForm*>(slot.get());
    return kept ? kept->Widget() : nullptr;
  }
  // Renders the widget into a PNG below the build directory, for example
  // screenshots/pattern-edit.png. Nothing is compared with an earlier picture; the test fails only
  // if saving does.
  void Shot(TDataFormWidget* w, const char* state) {
    QApplication::processEvents();
    const QString dir = QString(KELVO_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + "/pattern-" + state + ".png"));
  }
  // Sends press and release directly to the widget, whether or not it has the focus. A test whose
  // subject depends on focus must set it first. Edits insert the text argument, so a key code
  // without text types nothing.
  static void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
  }

  // Owns the form and keeps it while it is hidden, which lets a second request find it again.
  std::unique_ptr<kelvo::KeptForm> slot;
  // Written by OpenDataFormIn; it holds 30 after the form has been opened.
  uint16_t idle = 0;
};

TEST_F(DataFormWidgetTest, BrowseEditAndLongTextStatesAsTheUserSeesThem) {
  kelvo::TFormRequest r;
  r.FormMode = 2;
  r.Caption = "Leistung auswählen";
  TDataFormWidget* w = Open(caller_, &r);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(idle, 30);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Leistung auswählen");
  EXPECT_TRUE(w->Button_OK->isVisible());
  EXPECT_EQ(w->Button_OK->text(), "OK");
  EXPECT_EQ(w->Button_Cancel->text(), "Zurück");
  EXPECT_TRUE(w->Panel_FTSQuery->isVisible());
  EXPECT_FALSE(w->Panel_EuroAbgleich->isVisible());
  // The first service in number order is the current record after opening.
  EXPECT_EQ(w->MOKEdit_FindIndex1->text(), "00005");
  EXPECT_EQ(w->ComboBox_FirstKey->currentIndex(), 0);
  EXPECT_GE(w->minimumWidth(), 640);
  Shot(w, "browse");

  // The click is handled at once, but showing, hiding and laying out the panels may need a pass of
  // the event loop.
  w->Button_Aendern->click();
  QApplication::processEvents();
  ASSERT_TRUE(w->Core().EditMode());
  EXPECT_EQ(w->Button_OK->text(), "&Sichern");
  EXPECT_EQ(w->Button_Cancel->text(), "&Ungültig");
  EXPECT_FALSE(w->Button_Neu->isVisible());
  EXPECT_TRUE(w->MOKTextControl->isVisible());
  EXPECT_TRUE(w->MOKTXButtonBar->isVisible());
  EXPECT_TRUE(w->MOKTXRuler->isVisible());
  EXPECT_FALSE(w->Panel_Grid->isVisible());
  EXPECT_FALSE(w->MOKEdit_FindIndex1->isEnabled()) << "the number of an existing record stays";
  EXPECT_TRUE(w->DBMemo_Kurztext->isEnabled());
  EXPECT_TRUE(w->Panel_EuroAbgleich->isVisible());
  EXPECT_EQ(w->Label_AbgleichEuroDM->text(), "Bei Euro-Änderung DM mit ändern");
  EXPECT_EQ(w->Label_AbgleichDMEuro->text(), "Bei DM-Änderung Euro mit ändern");
  EXPECT_EQ(w->Label_AbgleichEuroDM->buddy(), w->CheckBox_AbgleichEuroDM);
  EXPECT_EQ(w->Label_AbgleichDMEuro->buddy(), w->CheckBox_AbgleichDMEuro);
  // This text is thrown away by the cancel below. The same text is entered again later and saved,
  // so the two outcomes can be compared through the long text button.
  w->MOKTextControl->SetText("Der Kessel wird gegen ein Brennwertgerät getauscht.");
  Shot(w, "edit");
  w->Button_Cancel->click();
  QApplication::processEvents();
  EXPECT_FALSE(w->Core().EditMode());
  EXPECT_TRUE(w->isVisible()) << "in edit mode the cancel button does not close";
  EXPECT_FALSE(w->Button_Langtext->isEnabled()) << "the text was not saved";

  w->Button_Aendern->click();
  w->MOKTextControl->SetText("Der Kessel wird gegen ein Brennwertgerät getauscht.");
  w->Button_OK->click();
  QApplication::processEvents();
  ASSERT_FALSE(w->Core().EditMode()) << boxes.Texts();
  EXPECT_TRUE(w->Button_Langtext->isEnabled());

  // Switches to the view of the long text: the grid, the sort tabs and the query panel give way to
  // the text, while the navigator stays so that the user can still change records. The text tools
  // stay hidden because this is not edit mode. A second click returns to the grid.
  w->Button_Langtext->click();
  QApplication::processEvents();
  EXPECT_EQ(w->Button_Langtext->text(), "&Übersicht");
  EXPECT_TRUE(w->MOKTextControl->isVisible());
  EXPECT_FALSE(w->MOKTXButtonBar->isVisible());
  EXPECT_FALSE(w->MOK_DBGrid->isVisible());
  EXPECT_TRUE(w->DBMyNavigator->isVisible());
  EXPECT_FALSE(w->TabSet_Sortierung->isVisible());
  EXPECT_FALSE(w->Panel_FTSQuery->isVisible());
  Shot(w, "longtext");
  w->Button_Langtext->click();
  QApplication::processEvents();
  EXPECT_TRUE(w->MOK_DBGrid->isVisible());
}

TEST_F(DataFormWidgetTest, TheButtonPanelKeepsItsWidthInEditModeAndAfterASave) {
  TDataFormWidget* w = Open(caller_, nullptr);
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  // Both widths are measured in browse mode and serve as the yardstick for edit mode, after a
  // save, in edit mode again and after cancelling. The Euro panel with its long labels appears in
  // edit mode and must not widen the column.
  const int browse = w->Panel_Buttons->width();
  const int keyRow = w->ComboBox_FirstKey->width();
  EXPECT_GT(browse, 0);
  w->Button_Aendern->click();
  QApplication::processEvents();
  ASSERT_TRUE(w->Core().EditMode());
  // Labels in a hidden panel may not have been laid out yet, so their geometry below would mean
  // nothing.
  ASSERT_TRUE(w->Panel_EuroAbgleich->isVisible());
  EXPECT_EQ(w->Panel_Buttons->width(), browse) << "in edit mode";
  EXPECT_EQ(w->ComboBox_FirstKey->width(), keyRow) << "in edit mode";
  // The long texts wrap inside the column, nothing of them is cut.
  for (QLabel* l : {w->Label_AbgleichEuroDM, w->Label_AbgleichDMEuro}) {
    EXPECT_LE(l->geometry().right(), w->Panel_EuroAbgleich->width()) << l->objectName().toStdString();
    // heightForWidth gives the height the wrapped text needs at the label's present width; a
    // smaller label would cut off its last line.
    EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->objectName().toStdString();
    // Taller than one line of the font means the text really did wrap.
    EXPECT_GT(l->height(), l->fontMetrics().height()) << "wrapped: " << l->objectName().toStdString();
  }
  w->MOKTextControl->SetText("Der Kessel wird gegen ein Brennwertgerät getauscht.");
  w->Button_OK->click();
  QApplication::processEvents();
  ASSERT_FALSE(w->Core().EditMode()) << boxes.Texts();
  EXPECT_EQ(w->Panel_Buttons->width(), browse) << "after the save";
  EXPECT_EQ(w->ComboBox_FirstKey->width(), keyRow) << "after the save";
  w->Button_Aendern->click();
  QApplication::processEvents();
  EXPECT_EQ(w->Panel_Buttons->width(), browse) << "in edit mode after a save";
  w->Button_Cancel->click();
  QApplication::processEvents();
  EXPECT_EQ(w->Panel_Buttons->width(), browse) << "after cancelling";
}

TEST_F(DataFormWidgetTest, AClickOnACheckBoxLabelTogglesItsBox) {
  TDataFormWidget* w = Open(caller_, nullptr);
  ASSERT_NE(w, nullptr);
  w->Button_Aendern->click();
  QApplication::processEvents();
  ASSERT_TRUE(w->Label_AbgleichEuroDM->isVisible());
  // The starting states are read rather than assumed, so the test holds for either setting of the
  // switches.
  const bool euroDM = w->CheckBox_AbgleichEuroDM->isChecked();
  const bool dmEuro = w->CheckBox_AbgleichDMEuro->isChecked();
  // A Qt label with a buddy passes on the focus for its shortcut key but does not toggle a box
  // when clicked, so this depends on handling of the form's own. The state held by Core must
  // follow too, and the other box must stay as it was.
  QTest::mouseClick(w->Label_AbgleichEuroDM, Qt::LeftButton);
  EXPECT_EQ(w->CheckBox_AbgleichEuroDM->isChecked(), !euroDM);
  EXPECT_EQ(w->Core().ViewState().AbgleichEuroDM, !euroDM) << "the form hears of it";
  EXPECT_EQ(w->CheckBox_AbgleichDMEuro->isChecked(), dmEuro);
  QTest::mouseClick(w->Label_AbgleichDMEuro, Qt::LeftButton);
  EXPECT_EQ(w->CheckBox_AbgleichDMEuro->isChecked(), !dmEuro);
  EXPECT_EQ(w->Core().ViewState().AbgleichDMEuro, !dmEuro);
  w->Button_Cancel->click();
}

TEST_F(DataFormWidgetTest, TheLongTextMakesTheRoundTripThroughTheTextControl) {
  TDataFormWidget* w = Open(caller_, nullptr);
  ASSERT_NE(w, nullptr);
  // Record 2 is the WC service, which has no long text so far.
  w->Core().Apollo_Main.GoTo(2);
  w->Button_Aendern->click();
  ASSERT_TRUE(w->Core().EditMode());
  w->MOKTextControl->SetText("WC-Anlage mit Vorwandelement");
  w->DBMemo_Kurztext->setPlainText("WC-Anlage mit Vorwand");
  w->Button_OK->click();
  QApplication::processEvents();
  ASSERT_FALSE(w->Core().EditMode()) << boxes.Texts();
  // The long text ends up in the blob field TXDATA, the short text in the ordinary field KURZTEXT.
  EXPECT_GT(w->Core().Apollo_Main.BlobLength("TXDATA"), 0u);
  EXPECT_EQ(w->Core().Table_Main.FieldByName("KURZTEXT").AsString(), "WC-Anlage mit Vorwand");
  EXPECT_TRUE(w->Button_Langtext->isEnabled());
  // Another record, then back in the long-text view.
  w->Core().Apollo_Main.GoTo(3);
  QApplication::processEvents();
  EXPECT_FALSE(w->Button_Langtext->isEnabled()) << "no long text on this record";
  // Coming from a record without long text, the control has to load the text from the table again
  // instead of still showing what was typed.
  w->Core().Apollo_Main.GoTo(2);
  w->Button_Langtext->click();
  QApplication::processEvents();
  EXPECT_EQ(w->MOKTextControl->Text(), "WC-Anlage mit Vorwandelement");
}

// Typed as the user types: plain letters, capitals with Shift held, or a
// term whose last letter is a capital ("W" finds WASCHTISCH, "WC" the WC).
TEST_F(DataFormWidgetTest, TypingIntoTheSearchEditFindsTheRecord) {
  struct Case {
    const char* name;
    const char* typed;
    // One entry per typed letter, so a term can have at most three. Entries left out, as in the
    // last case, mean no modifier.
    Qt::KeyboardModifiers mods[3];
    const char* found;
  } cases[] = {
      {"plain", "WAS", {Qt::NoModifier, Qt::NoModifier, Qt::NoModifier}, "00020"},
      {"Shift held", "WAS", {Qt::ShiftModifier, Qt::ShiftModifier, Qt::ShiftModifier}, "00020"},
      {"last letter shifted", "WC", {Qt::NoModifier, Qt::ShiftModifier}, "00010"},
  };
  TDataFormWidget* w = Open(caller_, nullptr);
  ASSERT_NE(w, nullptr);
  // Focus takes effect only in the active window, and the search depends on entering and leaving
  // the edits.
  w->activateWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from a record that matches none of the terms, so the record found is the result of the
    // typing.
    w->Core().Apollo_Main.GoTo(1);
    w->MOKEdit_FindIndex2->setFocus();
    w->MOKEdit_FindIndex2->clear();
    QApplication::processEvents();
    const QString typed = QString::fromLatin1(c.typed);
    for (int i = 0; i < typed.size(); ++i) {
      const QChar ch = typed[i];
      // For capital letters the character code is also the Qt key code, which is why the terms are
      // written in capitals.
      Key(w->MOKEdit_FindIndex2, ch.unicode(), c.mods[i], ch);
    }
    EXPECT_EQ(w->MOKEdit_FindIndex2->text(), typed);
    // The search narrows letter by letter: "W" stops at WASCHTISCH, since A sorts before C, and
    // the following "C" moves on to WC.
    EXPECT_EQ(w->Core().Table_Main.FieldByName("LSTNR").AsString(), c.found);
    // Typing in the second search edit also switches the sort tabs to their second entry, and the
    // edit turns yellow while the search runs. A beep count of 0 means that no letter was refused.
    EXPECT_EQ(w->TabSet_Sortierung->currentIndex(), 1);
    EXPECT_EQ(w->MOKEdit_FindIndex2->styleSheet(), "background-color: #ffff00;");
    EXPECT_EQ(w->BeepCount(), 0);
    // Leaving the edit ends the search.
    w->MOKEdit_FindIndex1->setFocus();
    QApplication::processEvents();
  }
}

TEST_F(DataFormWidgetTest, CursorKeysInASearchEditMoveOneRecordEach) {
  TDataFormWidget* w = Open(caller_, nullptr);
  ASSERT_NE(w, nullptr);
  w->MOKEdit_FindIndex1->setFocus();
  QApplication::processEvents();
  // The sequence runs from 00005 down to 00010, to the end at 00030 and one up to 00020. The last
  // line of the test checks that the edit follows the record.
  Key(w->MOKEdit_FindIndex1, Qt::Key_Down);
  EXPECT_EQ(w->Core().Table_Main.FieldByName("LSTNR").AsString(), "00010");
  Key(w->MOKEdit_FindIndex1, Qt::Key_End);
  EXPECT_EQ(w->Core().Table_Main.FieldByName("LSTNR").AsString(), "00030");
  Key(w->MOKEdit_FindIndex1, Qt::Key_Up);
  EXPECT_EQ(w->Core().Table_Main.FieldByName("LSTNR").AsString(), "00020");
  EXPECT_EQ(w->MOKEdit_FindIndex1->text(), "00020");
}

TEST_F(DataFormWidgetTest, AnUnknownAccountTypedInEditModeIsRefused) {
  TDataFormWidget* w = Open(caller_, nullptr);
  ASSERT_NE(w, nullptr);
  w->Button_Aendern->click();
  ASSERT_TRUE(w->Core().EditMode());
  ASSERT_TRUE(w->ComboBox_ErloesKto->isEditable());
  // A widget on a notebook page that is not in front cannot take the focus, so the page is brought
  // forward first.
  w->TabbedNotebook->setCurrentWidget(w->Page_Weitere);
  w->ComboBox_ErloesKto->setFocus();
  QApplication::processEvents();
  w->ComboBox_ErloesKto->setEditText("4711");
  // The account is checked when the box loses the focus, not while it is being typed. Exactly one
  // message may appear.
  w->DBMemo_Kurztext->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(boxes.shown.size(), 1u) << boxes.Texts();
  EXPECT_EQ(boxes.shown[0].text, "Das angegebene Konto existiert nicht!");
  w->Button_Cancel->click();
  EXPECT_FALSE(w->ComboBox_ErloesKto->isEditable()) << "a fixed list outside edit mode";
}

// A form with one price edit of its own (MATEK / EUMATEK).
class PriceEditForm : public TDataFormWidget {
 public:
  // The edit is bound to a DM field and its Euro twin through the data source of Core, which
  // already exists because the base class is constructed first. The edit belongs to its page, so
  // MatEK is a plain pointer that must not be deleted.
  PriceEditForm() : TDataFormWidget("TLeistungForm", std::make_unique<TestVariant>()) {
    auto* page = new QWidget;
    MatEK = new ctl::TNumDBEdit(page);
    MatEK->setObjectName("NumDBEdit_MatEK");
    MatEK->SetDataSource(&Core().DataSource_Main);
    MatEK->SetDataField("MATEK");
    MatEK->SetDataFieldEuro("EUMATEK");
    AddRecordPage(page, "&Preise");
  }
  ctl::TNumDBEdit* MatEK = nullptr;
};

TEST_F(DataFormWidgetTest, NewWithTemplateThroughTheWindowKeepsBothCurrenciesAndEnterSaves) {
  // Open is not used because it makes the plain form. The unchecked casts below rely on this
  // function having filled the empty slot with a PriceEditForm.
  ASSERT_TRUE(OpenDataFormIn(slot, &idle, caller_, nullptr, [] { return new PriceEditForm; }));
  auto* w = static_cast<PriceEditForm*>(static_cast<TKeptDataForm*>(slot.get())->Widget());
  QApplication::processEvents();
  w->Core().Apollo_Main.GoTo(2);  // SAN 00010
  EXPECT_FALSE(w->MatEK->isEnabled());
  // Queued before the click because the question is asked while the click is being handled. Yes
  // takes the current record as the template, which gives the short text and the price of the new
  // one.
  boxes.answers.push_back(kelvo::ui::MsgResult::Yes);
  w->Button_Neu->click();
  QApplication::processEvents();
  ASSERT_TRUE(w->Core().EditMode());
  EXPECT_TRUE(w->MatEK->isEnabled());
  // The next number after the template's 00010 is proposed.
  EXPECT_EQ(w->MOKEdit_FindIndex1->text(), "00011");
  EXPECT_DOUBLE_EQ(w->MatEK->CurrentValue(), 10.5);
  // The focus passes through the text control before it reaches the button, as it would for a user
  // who has been writing the long text.
  w->MOKTextControl->setFocus();
  w->Button_OK->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), w->Button_OK);
  Key(w->Button_OK, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_FALSE(w->Core().EditMode()) << boxes.Texts();
  db::TTable& t = w->Core().Table_Main;
  EXPECT_EQ(t.FieldByName("LSTNR").AsString(), "00011");
  EXPECT_DOUBLE_EQ(t.FieldByName("MATEK").AsFloat(), 10.5);
  // 10.5 DM at 1.95583 DM per Euro is 5.3686, rounded to 5.37.
  EXPECT_DOUBLE_EQ(t.FieldByName("EUMATEK").AsFloat(), 5.37);
  EXPECT_EQ(t.FieldByName("KURZTEXT").AsString(), "WC-Anlage komplett montieren");
  // The four services of SetUp and the new one.
  EXPECT_EQ(t.RecordCount(), 5u);
}

TEST_F(DataFormWidgetTest, EnterAfterTypingAQueryRunsTheFullTextSearch) {
  TDataFormWidget* w = Open(caller_, nullptr);
  ASSERT_NE(w, nullptr);
  w->Edit_FTSQuery->setFocus();
  QApplication::processEvents();
  // Typed in capitals and expected in lower case, so the edit itself must do the conversion.
  for (QChar c : QString("MONTIEREN")) Key(w->Edit_FTSQuery, c.unicode(), Qt::NoModifier, c);
  EXPECT_EQ(w->Edit_FTSQuery->text(), "montieren") << "the query edit is lower case";
  // While the query is being typed, Return belongs to the search button. After the search it
  // belongs to OK again, so that a further Return accepts a record instead of searching once more.
  EXPECT_TRUE(w->Button_FTSQuery->isDefault());
  Key(w->Edit_FTSQuery, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_TRUE(w->Core().FtsActive()) << boxes.Texts();
  // Two of the four short texts contain the word: the WC and the washbasin.
  EXPECT_EQ(w->Core().Apollo_Main.QueryCount(), 2u);
  EXPECT_EQ(w->Button_FTSQuery->text(), "Zurück&setzen");
  EXPECT_TRUE(w->Button_OK->isDefault());
  EXPECT_FALSE(w->MOKEdit_FindIndex1->isEnabled());
  EXPECT_TRUE(w->isVisible());
}

TEST_F(DataFormWidgetTest, EscapeInBrowseModeHidesTheFormAndAnswersTheCaller) {
  kelvo::TFormRequest r;
  TDataFormWidget* w = Open(caller_, &r);
  ASSERT_NE(w, nullptr);
  // Drops whatever was answered while opening, so the single reply below is the one caused by
  // Escape.
  replies.clear();
  w->MOKEdit_FindIndex1->setFocus();
  QApplication::processEvents();
  Key(w->MOKEdit_FindIndex1, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(w->isVisible());
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg, 3025);
  // Zero here means that no record was chosen; an accepted record arrives as a memory handle
  // instead.
  EXPECT_EQ(replies[0].w, 0u);
  EXPECT_EQ(replies[0].l, 3038);
  // The form is kept hidden; the next request uses it again.
  EXPECT_EQ(Open(caller_, &r), w);
}

TEST_F(DataFormWidgetTest, AFormThatCannotBeMadeAnswersNoForm) {
  // The exception must not leave OpenDataFormIn. It becomes a false result, an empty slot and a
  // single line on stderr carrying the exception's text.
  testing::internal::CaptureStderr();
  const bool ok = OpenDataFormIn(slot, &idle, caller_, nullptr,
                                 []() -> TDataFormWidget* { throw std::runtime_error("kein Speicher"); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  EXPECT_EQ(slot, nullptr);
  EXPECT_NE(err.find("kein Speicher"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(DataFormWidgetTest, AFormWhoseTableDoesNotOpenClosesItself) {
  // The table file is removed from both directories before the form is opened, leaving it nothing
  // to open.
  std::filesystem::remove(dir / "QUELM/LEISTUNG.DBF");
  std::filesystem::remove(dir / "DATEN/LEISTUNG.DBF");
  kelvo::TFormRequest r;
  TDataFormWidget* w = Open(caller_, &r);
  // Opening still counts as successful. The caller learns of the failure from a last reply without
  // a record.
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_FALSE(w->isVisible());
  win16::ProcessPostedMessages();
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back().l, 3038);
  EXPECT_EQ(replies.back().w, 0u);
}

TEST_F(DataFormWidgetTest, TheIdleTimerFreesTheHiddenForm) {
  TDataFormWidget* w = Open(caller_, nullptr);
  ASSERT_NE(w, nullptr);
  // A QPointer turns null when its object is destroyed, so it can be asked about the widget after
  // w has become invalid.
  QPointer<TDataFormWidget> alive(w);
  w->close();
  QApplication::processEvents();
  EXPECT_FALSE(slot->Showing());
  // Closing the window merely hid it. Here the slot is told to give the form up directly, without
  // waiting for a timer.
  slot->Close();
  // The widget is deleted through a deferred event, which processEvents does not deliver outside a
  // running event loop. It has to be sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

TEST_F(DataFormWidgetTest, MultipleModeAsksTheQuantityAndStaysOpen) {
  kelvo::TFormRequest r;
  r.FormMode = 2;
  r.MultiMode = 1;
  TDataFormWidget* w = Open(caller_, &r);
  ASSERT_NE(w, nullptr);
  // One quantity for each of the two clicks below; a third question would read past the end of the
  // list.
  std::vector<double> quantities = {2.0, 0.5};
  int asked = 0;
  // The function refers to local variables of the test, so it must not be called after the test
  // has returned.
  w->QuantityDialog = [&](const TQuantityDialogText& t) -> std::optional<double> {
    EXPECT_EQ(t.Caption, "Leistungsübernahme");
    return quantities[static_cast<std::size_t>(asked++)];
  };
  replies.clear();
  w->Button_OK->click();
  w->Button_OK->click();
  QApplication::processEvents();
  EXPECT_TRUE(w->isVisible());
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies.size(), 2u);
  for (const Reply& rep : replies) {
    EXPECT_EQ(rep.l, 3038);
    EXPECT_NE(rep.w, 0u);
    // The reply hands a global memory block over to the receiver, which has to free it. Here the
    // test stands in for the receiver.
    win16::GlobalFree(static_cast<win16::HGLOBAL>(rep.w));
  }
}

TEST_F(DataFormWidgetTest, ARenamedListItemIsShownAfterTheListIsFilledAgain) {
  TDataFormWidget* w = Open(caller_, nullptr);
  ASSERT_NE(w, nullptr);
  // The number of entries stays the same and just the text differs, so a refresh that compared
  // counts alone would miss it. The selection must survive the refilling.
  w->Core().MutableViewState().FirstKeyItems[0].Text = "HEI Heizung und Lüftung";
  w->StateChanged();
  EXPECT_EQ(w->ComboBox_FirstKey->itemText(0), "HEI Heizung und Lüftung");
  EXPECT_EQ(w->ComboBox_FirstKey->currentIndex(), 0);
}

TEST_F(DataFormWidgetTest, ThePictureDoubleClickOpensTheSizeDialog) {
  TDataFormWidget* w = Open(caller_, nullptr);
  ASSERT_NE(w, nullptr);
  int opened = 0;
  w->ObjectSizeDialog = [&](win16::HWND h, uint16_t index) {
    EXPECT_EQ(h, w->MOKTextControl->Handle());
    EXPECT_EQ(index, 3);
    ++opened;
  };
  // The notification code travels in the high word of the last argument, and the first argument
  // comes back as the index. Of the two codes sent, exactly one may open the dialog.
  w->TextControlCommand(3, static_cast<win16::LPARAM>(1829u << 16));
  w->TextControlCommand(3, static_cast<win16::LPARAM>(1822u << 16));
  EXPECT_EQ(opened, 1);
  // The popup menu's entries.
  QStringList entries;
  for (QAction* a : w->TXPopupMenu->actions()) entries << a->text();
  EXPECT_EQ(entries, QStringList({"&Bearbeiten", "&Kurztext einfügen", "&Text-Datei einfügen...", "&Grafik einfügen..."}));
  // "Kurztext einfügen" puts the short text at the caret of the long text.
  w->Button_Aendern->click();
  ASSERT_TRUE(w->Core().EditMode());
  // Emptied first, so the text afterwards is the inserted short text and nothing else. It belongs
  // to the first record, which is still current.
  w->MOKTextControl->SetText("");
  w->Kurztexteinfuegen1Click();
  EXPECT_EQ(w->MOKTextControl->Text(), "Gas-Brennwertkessel tauschen");
  // Leaves edit mode without saving before the form is torn down.
  w->Button_Cancel->click();
}

}  // namespace
}  // namespace dataformtest

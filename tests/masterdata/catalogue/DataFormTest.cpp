/*
 * Drives the data form's core through its button, key and edit handlers and checks what the user
 * would see, what the tables hold and what the calling window receives. The tests cover searching
 * and filtering, creating, changing and deleting, the state of the controls, saved options, prices
 * in two currencies, the hand-over of a record and editing through a second cursor. Most follow
 * one path: add rows, show the form, queue the answers to coming questions, call a handler, then
 * compare. Answers must be queued before the handler runs, because the boxes reply at once.
 */
#include <gtest/gtest.h>

#include "core/fts/Fts16.h"
#include "core/tablemaint/TableMaint.h"
#include "masterdata/catalogue/DataForm.h"
#include "tests/masterdata/catalogue/DataFormFixture.h"
#include "tests/support/LockedElsewhere.h"

namespace dataformtest {
namespace {

using kelvo::ui::MsgButtons;
using kelvo::ui::MsgIcon;
using kelvo::ui::MsgResult;

// ---- search

TEST_F(DataFormTest, IncrementalSearchSeeksWithinThePrefixAndBeepsOnAMiss) {
  Service("HEI", "00005", "KESSEL", "Kessel tauschen");
  Service("SAN", "00010", "WC", "WC montieren");
  Service("SAN", "00020", "WASCHTISCH", "Waschtisch montieren");
  Show();
  ASSERT_EQ(Key(), "HEI/00005");  // order 1, first record

  // Within HEI nothing starts with 0002: the next key is SAN's, one step back
  // stays in HEI, and the mismatch beeps.
  core->TypeSearch(1, "0002");
  EXPECT_EQ(Key(), "HEI/00005");
  EXPECT_EQ(view.beeps, 1);
  EXPECT_TRUE(core->SearchMode());
  EXPECT_EQ(core->ViewState().SearchColor[0], TViewColor::clYellow);

  // Moves to SAN/00020, so the prefix for the next search is SAN. The number 0001 then leads to
  // SAN/00010, and the beep count stays at the 1 from the miss before.
  core->Table_Main.Last();
  core->TypeSearch(1, "0001");
  EXPECT_EQ(Key(), "SAN/00010");
  EXPECT_EQ(view.beeps, 1);
  EXPECT_FALSE(core->ApolloEnv1.SoftSeek()) << "soft seek only around the one seek";

  // Typing into the search-term edit switches tab and order to order 2.
  core->MOKEdit_FindIndexExit(1);
  core->TypeSearch(2, "WAS");
  EXPECT_EQ(core->ViewState().Tab, 1);
  EXPECT_EQ(core->Apollo_Main.Order(), 2);
  EXPECT_EQ(Key(), "SAN/00020");
  // Leaving the edit is what ends the search: the yellow goes and both edits take the current
  // record's keys again. Without this the first edit would still hold the typed 0001.
  core->MOKEdit_FindIndexExit(2);
  EXPECT_FALSE(core->SearchMode());
  EXPECT_EQ(core->ViewState().SearchColor[1], TViewColor::clWindow);
  EXPECT_EQ(core->ViewState().SearchText[0], "00020") << "the other edit shows the record's number";
}

TEST_F(DataFormTest, ARecordWhosePrefixIsStoredInSmallLettersIsFoundWithoutABeep) {
  // The prefix comparison after the seek has to ignore case. If it compared a capital SAN with the
  // stored san exactly, it would take the right record 00020 for a miss, step back and beep.
  Service("san", "00010", "WC", "WC montieren");
  Service("san", "00020", "WASCHTISCH", "Waschtisch");
  Show();
  core->TypeSearch(1, "0002");
  EXPECT_EQ(Field("LSTNR"), "00020");
  EXPECT_EQ(view.beeps, 0);
}

TEST_F(DataFormTest, KeysBelowTheDigitsStartNoSearch) {
  Service("SAN", "00010", "WC", "WC");
  Show();
  // No reset is needed inside this loop, since none of these keys may switch the search on. One
  // that did would fail at its own step.
  for (int key : {vk::Return, vk::Escape, vk::Left, vk::Up, vk::Home}) {
    core->MOKEdit_FindIndexKeyDown(1, key, false);
    EXPECT_FALSE(core->SearchMode()) << key;
  }
  // A plain comparison of key codes with '0' would not be enough: Back (8), Space (32) and Delete
  // (46) lie below '0' (48) and still count as typing, while Left (37) and Up (38) lie between
  // them and do not.
  for (int key : {vk::Back, vk::Space, vk::Delete, int('0'), int('A')}) {
    core->MOKEdit_FindIndexKeyDown(1, key, false);
    EXPECT_TRUE(core->SearchMode()) << key;
    // Switched off by hand so that the next key is judged on its own and not by the state its
    // predecessor left.
    core->SetSearchMode(false);
  }
  core->MOKEdit_FindIndexKeyDown(1, 'A', true);
  EXPECT_FALSE(core->SearchMode()) << "Ctrl or Alt held (a shortcut) starts no search";
}


TEST_F(DataFormTest, FullTextFilterShowsTheHitsAndResets) {
  Service("SAN", "00010", "WC", "WC montieren");
  Service("SAN", "00020", "WASCHTISCH", "Waschtisch montieren");
  Service("HEI", "00005", "KESSEL", "Kessel tauschen");
  Show();
  // Sets the query text without running it. The same button then starts the filter and, once it is
  // active, removes it, which is why the caption changes between the two clicks.
  core->SearchChange("montieren");
  EXPECT_FALSE(core->ViewState().OkIsDefault) << "typing makes the search button the default";
  core->Button_FTSQueryClick();
  ASSERT_TRUE(core->FtsActive()) << boxes.Texts();
  EXPECT_EQ(core->Apollo_Main.QueryCount(), 2u);
  EXPECT_EQ(core->ViewState().FtsButtonCaption, "Zurück&setzen");
  EXPECT_EQ(core->ViewState().FtsQueryColor, TViewColor::clAqua);
  // The key search is closed while the filter is on and opened again by the reset below.
  EXPECT_FALSE(core->ViewState().SearchEnabled[0]);
  EXPECT_TRUE(core->ViewState().OkIsDefault);
  core->Button_FTSQueryClick();
  EXPECT_FALSE(core->FtsActive());
  EXPECT_FALSE(core->Apollo_Main.QueryActive());
  EXPECT_EQ(core->ViewState().FtsButtonCaption, "&Suchen");
  EXPECT_EQ(core->ViewState().FtsQueryColor, TViewColor::clWindow);
  EXPECT_TRUE(core->ViewState().SearchEnabled[0]);

  // Nothing found: the box, the filter stays off and the query is cleared.
  core->SearchChange("xyzzy");
  core->Button_FTSQueryClick();
  EXPECT_FALSE(core->FtsActive());
  EXPECT_EQ(core->ViewState().FtsQuery, "");
  // The recorder joins the texts of the shown boxes into one string, so this looks for the
  // sentence anywhere in it.
  EXPECT_NE(boxes.Texts().find("Nichts gefunden."), std::string::npos);
}

// ---- new, change, delete

TEST_F(DataFormTest, NewOnAnEmptyTableAsksNothingAndNumbersFrom00001) {
  // With no row there is nothing to hand over, change or filter, so these controls are hidden. It
  // also means there is no template to offer, and so Neu goes straight to edit mode without a box.
  Show();
  EXPECT_FALSE(core->ViewState().OK.Visible);
  EXPECT_FALSE(core->ViewState().Aendern.Visible);
  EXPECT_FALSE(core->ViewState().FtsPanelVisible);
  core->Button_NeuClick();
  EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts();
  ASSERT_TRUE(core->EditMode());
  EXPECT_EQ(core->ViewState().SearchText[0], "00001");
  EXPECT_EQ(core->ViewState().OK.Caption, "&Sichern");
  EXPECT_EQ(core->ViewState().Cancel.Caption, "&Ungültig");
  EXPECT_TRUE(core->ViewState().TextVisible) << "edit mode shows the long text";
  // The variant's defaults are asked for because no template fills the record. The template test
  // below expects 0 here.
  EXPECT_EQ(variant.defaults, 1);

  // Without a trade the key is incomplete: the box, edit mode stays.
  EXPECT_EQ(core->Save(), TSaveResult::IncompleteKey);
  EXPECT_EQ(Texts().back(), "Gewerk und Leistungs-Nr müssen angegeben werden!");
  EXPECT_TRUE(core->EditMode());

  // Runs the variant's FirstKeyListChanged, which writes the key of item 1 into GEWERK since the
  // form is in edit mode. This completes the key that the save before refused.
  core->FirstKeyListSelect(1);  // SAN
  core->Table_Main.FieldByName("KURZTEXT").SetAsString("Spülkasten einbauen");
  port.document = "DOC-1";
  EXPECT_EQ(core->Save(), TSaveResult::Saved) << boxes.Texts();
  EXPECT_FALSE(core->EditMode());
  EXPECT_EQ(Key(), "SAN/00001");
  EXPECT_EQ(core->Apollo_Main.GetBlob("TXDATA"), "DOC-1");
}

TEST_F(DataFormTest, NewWithTemplateCopiesBothCurrenciesAndTakesTheNextFreeNumber) {
  Service("SAN", "00010", "WC", "WC montieren");
  Show();
  // Written straight to the current record, past the text port. The refresh makes the table read
  // the changed record again before it serves as a template.
  core->Apollo_Main.PutBlob("TXDATA", "LANGTEXT");
  core->Table_Main.Refresh();
  boxes.answers.push_back(MsgResult::Yes);  // the template question
  core->Button_NeuClick();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].buttons, MsgButtons::YesNo);
  // The proposal is the template's number plus one: 00010 gives 00011. The search term is copied
  // as it is.
  EXPECT_EQ(core->ViewState().SearchText[0], "00011");
  EXPECT_EQ(core->ViewState().SearchText[1], "WC");
  EXPECT_EQ(core->Table_Main.FieldByName("MATEK").AsFloat(), 10.5);
  EXPECT_EQ(core->Table_Main.FieldByName("EUMATEK").AsFloat(), 5.37);
  EXPECT_EQ(Field("KURZTEXT"), "WC montieren");
  EXPECT_EQ(variant.defaults, 0);
  ASSERT_EQ(core->Save(), TSaveResult::Saved) << boxes.Texts();
  EXPECT_EQ(Key(), "SAN/00011");
  EXPECT_EQ(core->Table_Main.FieldByName("EUMATEK").AsFloat(), 5.37);
  // The test sets no document itself, so this text can only come from the template's record.
  EXPECT_EQ(core->Apollo_Main.GetBlob("TXDATA"), "LANGTEXT");
}

TEST_F(DataFormTest, ASavedNewRecordGetsItsLongTextAndIndexEntryAtTheEnginesRecordNumber) {
  Service("SAN", "00010", "WC", "WC montieren");
  Show();
  // Another station appends right after our post: "the last record" is then
  // theirs.
  kelvo::TTableSet other;
  ASSERT_TRUE(kelvo::OpenSecondCursor(core->Apollo_Main, other));
  // Lets the other station append once, even if the save posts the main table more than once. A
  // second foreign row would upset the record numbers checked below.
  bool appended = false;
  core->Table_Main.AfterPost = [&](db::TTable&) {
    if (appended) return;
    appended = true;
    other.Table->Append();
    other.Table->FieldByName("GEWERK").SetAsString("HEI");
    other.Table->FieldByName("LSTNR").SetAsString("00099");
    other.Table->FieldByName("KURZTEXT").SetAsString("Fremder Satz");
    other.Table->Post();
  };
  boxes.answers.push_back(MsgResult::No);
  core->Button_NeuClick();
  core->FirstKeyListSelect(1);
  core->Table_Main.FieldByName("KURZTEXT").SetAsString("Urinal montieren");
  port.document = "MEIN TEXT";
  ASSERT_EQ(core->Save(), TSaveResult::Saved) << boxes.Texts();
  ASSERT_TRUE(appended);
  // Record 1 is the row from the start, 2 is ours and 3 the foreign one. A save that looked up its
  // record by going to the last one would write the long text to 3.
  EXPECT_EQ(port.savedAt, std::vector<std::uint32_t>{2});
  EXPECT_EQ(Field("KURZTEXT"), "Urinal montieren");
  EXPECT_EQ(core->Apollo_Main.RecNo(), 2u);
  core->Apollo_Main.GoTo(3);
  EXPECT_EQ(Field("KURZTEXT"), "Fremder Satz");
  // The other station's record must not have received our text.
  EXPECT_EQ(core->Apollo_Main.BlobLength("TXDATA"), 0u);

  // The full-text entry 2 is ours: the search finds record 2.
  core->SearchChange("urinal");
  // Had the index entry been made under number 3, the hit would lead to the foreign record, though
  // the word urinal stands only in ours.
  core->Button_FTSQueryClick();
  ASSERT_TRUE(core->FtsActive()) << boxes.Texts();
  EXPECT_EQ(core->Apollo_Main.QueryCount(), 1u);
  EXPECT_EQ(core->Apollo_Main.RecNo(), 2u);
}

// The port refuses to write, while nothing else stands in the way of the save. The result must
// name the long text and the user must get an error box; a quiet success would hide that the text
// is lost.
TEST_F(DataFormTest, ALongTextThatCannotBeWrittenIsReportedNotASuccessfulSave) {
  Service("SAN", "00010", "WC", "WC montieren");
  Show();
  core->Button_AendernClick();
  ASSERT_TRUE(core->EditMode());
  port.failSave = true;
  EXPECT_EQ(core->Save(), TSaveResult::LongTextFailed);
  EXPECT_EQ(Texts().back(), kLongTextNotSaved);
  EXPECT_EQ(boxes.shown.back().icon, MsgIcon::Error);
}

TEST_F(DataFormTest, AnIndexThatCannotBeWrittenIsReportedNotASuccessfulSave) {
  Service("SAN", "00010", "WC", "WC montieren");
  Show();
  // The index file is replaced by a directory: it cannot be opened.
  const std::string ts1 = core->FtsIndexFile();
  // The file has to go first, since a directory cannot be created under a name that is still
  // taken.
  std::filesystem::remove(ts1);
  std::filesystem::create_directory(ts1);
  core->Button_AendernClick();
  core->Table_Main.FieldByName("KURZTEXT").SetAsString("WC neu");
  EXPECT_EQ(core->Save(), TSaveResult::FullTextFailed);
  // Compares the beginning only, as rfind with start 0 finds a match at position 0 or none. The
  // message may carry more text after the constant.
  EXPECT_EQ(Texts().back().rfind(kFullTextNotSaved, 0), 0u) << Texts().back();
  // The record is written before the index, so a failing index leaves the new short text in the
  // table. The result reports the index, not a lost record.
  EXPECT_EQ(Field("KURZTEXT"), "WC neu") << "the record itself is stored";
}

TEST_F(DataFormTest, ChangeAndDeleteOfARecordLockedElsewhereShowTheLockMessageAndChangeNothing) {
  Service("SAN", "00010", "WC", "WC montieren");
  Service("SAN", "00020", "WASCHTISCH", "Waschtisch");
  Show();
  kelvo::TTableSet other;
  ASSERT_TRUE(kelvo::OpenSecondCursor(core->Apollo_Main, other));
  other.Apollo->GoTo(1);
  // Edit takes the lock and keeps it until Cancel or Post. The second cursor thus plays another
  // user at the same record.
  other.Table->Edit();  // holds the record lock

  core->Apollo_Main.GoTo(1);
  core->Button_AendernClick();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, variant.Texts().LockMessage);
  EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Warning);
  EXPECT_EQ(boxes.shown[0].buttons, MsgButtons::Yes);
  EXPECT_FALSE(core->EditMode());
  EXPECT_EQ(core->Table_Main.State(), db::TDataSetState::dsBrowse);

  // The lock message of the change was answered by the default, so this answer is the one the
  // delete question gets.
  boxes.answers.push_back(MsgResult::Yes);  // the delete question
  core->Button_LoeschenClick();
  // One box from the change, then the question and the lock message from the delete. The question
  // comes first because the lock is tried only after the user has agreed.
  ASSERT_EQ(boxes.shown.size(), 3u);
  EXPECT_EQ(boxes.shown[1].text, "Diese Leistung wirklich löschen?");
  EXPECT_EQ(boxes.shown[2].text, variant.Texts().LockMessage);
  // The lock is given back before the row is read again, so the checks look at the table as the
  // other user left it.
  other.Table->Cancel();
  core->Table_Main.Refresh();
  core->Apollo_Main.GoTo(1);
  EXPECT_EQ(Key(), "SAN/00010") << "still there";
  EXPECT_EQ(Field("KURZTEXT"), "WC montieren");
}

// Unlike the test before, the lock is not taken by a second cursor of the same engine but on the
// table file itself, at record 1. The form must treat both kinds alike, with the same message and
// no change.
TEST_F(DataFormTest, ARecordLockedByAnotherProgramIsNeitherChangedNorDeleted) {
  Service("SAN", "00010", "WC", "WC montieren");
  Service("SAN", "00020", "WASCHTISCH", "Waschtisch");
  Show();
  testsupport::LockedElsewhere other(core->Table_Main.FilePath(), 1);
  // Without a lock that is really held, the rest would run against a free record and delete it.
  ASSERT_TRUE(other.Held());

  core->Apollo_Main.GoTo(1);
  core->Button_AendernClick();
  EXPECT_FALSE(core->EditMode());
  boxes.answers.push_back(MsgResult::Yes);  // the delete question
  core->Button_LoeschenClick();
  std::vector<std::string> texts;
  for (const auto& b : boxes.shown) texts.push_back(b.text);
  const std::string lock = variant.Texts().LockMessage;
  // Text and order are both compared: the refused change, then the delete question, then the
  // refused delete.
  EXPECT_EQ(texts, (std::vector<std::string>{lock, "Diese Leistung wirklich löschen?", lock}));

  EXPECT_TRUE(other.Release());
  core->Table_Main.Refresh();
  core->Apollo_Main.GoTo(1);
  EXPECT_EQ(Key(), "SAN/00010") << "still there, unchanged";
  EXPECT_EQ(Field("KURZTEXT"), "WC montieren");
  EXPECT_EQ(core->Table_Main.RecordCount(), 2u);
}

TEST_F(DataFormTest, DeleteRemovesTheRecordAndItsIndexEntry) {
  Service("SAN", "00010", "WC", "WC montieren");
  Service("SAN", "00020", "WASCHTISCH", "Waschtisch montieren");
  Show();
  // The cursor ends on the record that follows the deleted one.
  core->Button_LoeschenClick();  // answered Yes
  EXPECT_EQ(Key(), "SAN/00020");
  core->SearchChange("montieren");
  core->Button_FTSQueryClick();
  ASSERT_TRUE(core->FtsActive());
  // Both texts contained the word, so 2 hits would mean that the entry of the deleted record is
  // still counted.
  EXPECT_EQ(core->Apollo_Main.QueryCount(), 1u);
}

TEST_F(DataFormTest, CancelReturnsToTheRecordBeforeAndTheViewBefore) {
  Service("SAN", "00010", "WC", "WC montieren");
  Service("SAN", "00020", "WASCHTISCH", "Waschtisch");
  Show();
  // Puts the cursor on SAN/00020, which is not the first record. A cancel that simply went to the
  // top would end on SAN/00010 and be noticed.
  core->Table_Main.Last();
  boxes.answers.push_back(MsgResult::No);
  core->Button_NeuClick();
  ASSERT_TRUE(core->EditMode());
  core->Button_CancelClick();
  EXPECT_FALSE(core->EditMode());
  EXPECT_EQ(Key(), "SAN/00020");
  EXPECT_FALSE(core->LongTextMode()) << "back to the overview";
  EXPECT_EQ(core->Table_Main.RecordCount(), 2u);
  // Esc in browse mode closes the form; in the long-text view it returns.
  core->Button_LangtextClick();
  // Escape leaves one level at a time: here the long-text view, without closing anything, and with
  // the next press the form. The closed value false tells the window that nothing was picked.
  EXPECT_EQ(core->FormKeyDown(vk::Escape, false, false), TKeyResult::Handled);
  EXPECT_FALSE(core->LongTextMode());
  EXPECT_TRUE(view.closed.empty());
  core->FormKeyDown(vk::Escape, false, false);
  EXPECT_EQ(view.closed, std::vector<bool>{false});
}

TEST_F(DataFormTest, TheWayBackToTheOverviewStaysOpenOnARecordWithoutLongText) {
  // Two records without a long text: "&Langtext" is disabled in the
  // overview. A change shows the long-text view; when the view before the
  // change was the long-text view, the user must still get back.
  Service("SAN", "00010", "WC", "WC montieren");
  Service("SAN", "00020", "WASCHTISCH", "Waschtisch");
  Show();
  core->Table_Main.First();
  ASSERT_FALSE(core->ViewState().Langtext.Enabled);
  // Set directly because the button that normally switches is disabled on this record. It must
  // happen before the change, as Cancel restores the view that was open when editing began.
  core->SetLongTextMode(true);
  core->Button_AendernClick();
  ASSERT_TRUE(core->EditMode());
  core->Button_CancelClick();
  ASSERT_TRUE(core->LongTextMode());
  EXPECT_TRUE(core->ViewState().Langtext.Enabled) << "\"&Übersicht\" must lead back";
  // Moving to another record works out the button's state again. The next one has no long text
  // either, so the button must stay usable because of the view and not because of the record.
  core->Table_Main.Next();
  EXPECT_TRUE(core->ViewState().Langtext.Enabled);
  core->Button_LangtextClick();
  EXPECT_FALSE(core->LongTextMode());
  EXPECT_FALSE(core->ViewState().Langtext.Enabled) << "overview: no long text, nothing to show";
}

// ---- controls, lists, options

TEST_F(DataFormTest, UpdateControlsFollowsTheVisibilityTable) {
  // The first four values set up the situation and the other six are what must be visible. The
  // column aendern also stands for Loeschen and Langtext, which follow the same rule.
  struct Case {
    bool rows, caller, edit, longText;
    bool ok, kurz, neu, aendern, fts, euro;
  };
  const Case cases[] = {
      {false, true, false, false, false, false, true, false, false, false},
      {true, true, false, false, true, true, true, true, true, false},
      {true, false, false, false, false, false, true, true, true, false},  // read-only: no OK
      {true, true, true, false, true, false, false, false, false, true},
      {true, true, false, true, true, true, true, true, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    core.reset();
    // n has already been raised by the trace line, so 2 means the second case, the first one with
    // rows. The row is added once and stays for the cases after it, which all expect rows.
    if (c.rows && n == 2) Service("SAN", "00010", "WC", "WC");
    Show(c.caller);
    if (c.longText) core->Button_LangtextClick();
    if (c.edit) core->Button_AendernClick();
    const TDataFormViewState& s = core->ViewState();
    EXPECT_EQ(s.OK.Visible, c.ok);
    EXPECT_EQ(s.KurztextVisible, c.kurz);
    EXPECT_EQ(s.Neu.Visible, c.neu);
    EXPECT_EQ(s.Aendern.Visible, c.aendern);
    EXPECT_EQ(s.Loeschen.Visible, c.aendern);
    EXPECT_EQ(s.Langtext.Visible, c.aendern);
    EXPECT_EQ(s.FtsPanelVisible, c.fts);
    EXPECT_EQ(s.EuroPanelVisible, c.euro);
    // Ends the edit before the form is hidden, so that no open change or lock is carried into the
    // next case.
    if (c.edit) core->Button_CancelClick();
    core->FormHide();
  }
}

TEST_F(DataFormTest, TheUnitListStartsWithTheDefaultsAndLearnsARecordsUnit) {
  Service("SAN", "00010", "WC", "WC", "Rolle");
  Show();
  // The state INI keeps the units in the order they were added: eight defaults, then Rolle from
  // the record shown. The list in the view state holds the same nine, but sorted without regard to
  // case.
  const std::vector<std::string> ini = form->StateIni->ReadSection("ME");
  const std::vector<std::string> expected = {"Stck.", "m", "m²", "m³", "kg", "t", "l", "Pckg.", "Rolle"};
  EXPECT_EQ(ini, expected);
  const auto& units = core->ViewState().Units;
  EXPECT_TRUE(std::is_sorted(units.begin(), units.end(), [](const std::string& a, const std::string& b) {
    return charset::Utf8Upper(a) < charset::Utf8Upper(b);
  }));
  EXPECT_EQ(units.size(), 9u);
  // The next form loads the list from the state INI.
  core.reset();
  Show();
  EXPECT_EQ(core->ViewState().Units.size(), 9u);
  EXPECT_EQ(form->StateIni->ReadSection("ME"), expected);
}

TEST_F(DataFormTest, OptionsAreKeptInTheFormsSectionOfTheStateIni) {
  Service("SAN", "00010", "WC", "WC");
  Show();
  // The first value is the alignment from Euro to DM, the second from DM to Euro. They are stored
  // under separate keys, which is why the INI is expected to show F for one and T for the other.
  core->CheckBox_AbgleichClick(false, true);
  core->CheckBox_ConstPMatAufClick(true);
  core->CheckBox_KurztextClick(true);
  core->CurrencyButtonChange(true);
  core->FormHide();
  // Hiding posts the answer to the caller and does not wait for it. The window procedure of the
  // fixture runs only while the queue is processed on the next line.
  ASSERT_EQ(replies.size(), 0u) << "posted, not yet delivered";
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].msg, 3025);
  // Nothing was picked, so w is 0 where a hand-over would carry the memory block.
  EXPECT_EQ(replies[0].w, 0u);
  EXPECT_EQ(replies[0].l, 3038);
  const auto& st = *form->StateIni;
  EXPECT_EQ(st.ReadString("TLeistungForm", "ShowEuro", ""), "T");
  EXPECT_EQ(st.ReadString("TLeistungForm", "Konstanter_Aufschlag", ""), "T");
  EXPECT_EQ(st.ReadString("TLeistungForm", "AbgleichEuroDM", ""), "F");
  EXPECT_EQ(st.ReadString("TLeistungForm", "AbgleichDMEuro", ""), "T");
  EXPECT_EQ(st.ReadString("TLeistungForm", "NurKurztext", ""), "T");
  EXPECT_FALSE(st.ValueExists("TLeistungForm", "Text1"));
  // Without a request the currency comes from "ShowEuro"; FormMode 0 takes
  // "NurKurztext"; with FormMode 2 the short-text box follows bit 2.
  core.reset();
  // Built by hand because Show sends a request with FormMode 2 or none through its own path. The
  // currency is already checked between PrepareRequest and FormShow, so it must be known before
  // the form opens.
  core = std::make_unique<TDataFormCore>(*form, variant, &view, &port);
  core->PrepareRequest(0, nullptr);
  EXPECT_TRUE(core->ViewState().ShowEuro);
  EXPECT_TRUE(form->ReadOnly);
  ASSERT_TRUE(core->FormShow());
  EXPECT_TRUE(core->ViewState().Kurztext);
  EXPECT_FALSE(core->ViewState().AbgleichEuroDM);
  EXPECT_TRUE(core->ViewState().KonstanterAufschlag);
}

TEST_F(DataFormTest, TheAccountComboAcceptsOnlyExistingAccounts) {
  Service("SAN", "00010", "WC", "WC");
  Show();
  const kelvo::TStringList& items = core->ViewState().KontoItems;
  // An empty entry for no account, then 8300 and 8400. This gives the positions 1 and 2 expected
  // in the table below.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Text, "");
  struct Case {
    const char* text;
    int item;
  };
  // The whole number has to match: 84 is the beginning of 8400 and is still refused, like the
  // unknown 9999.
  for (const Case& c : {Case{"8400", 2}, Case{"8300", 1}, Case{"84", -1},
                        Case{"9999", -1}}) {
    EXPECT_EQ(MatchKontoItem(items, c.text), c.item) << c.text;
  }
  core->Button_AendernClick();
  // Returns false and sends the focus back to the combo, so the user cannot leave it with an
  // unknown account. Editing goes on, and a valid number afterwards is accepted and saved.
  EXPECT_FALSE(core->ComboBox_ErloesKtoExit("9999"));
  EXPECT_EQ(Texts().back(), "Das angegebene Konto existiert nicht!");
  EXPECT_EQ(core->LastFocus(), TFocusTarget::ErloesKto);
  EXPECT_TRUE(core->ComboBox_ErloesKtoExit("8400"));
  ASSERT_EQ(core->Save(), TSaveResult::Saved) << boxes.Texts();
  EXPECT_EQ(Field("ERLOESKTO"), "8400");
  // A number typed and saved without leaving the combo is its account.
  core->Button_AendernClick();
  // Changes the text without calling the exit handler, as when the user saves by a shortcut while
  // still in the combo. The save itself has to work out the account from the text.
  core->MutableViewState().ErloesKtoText = "8300";
  ASSERT_EQ(core->Save(), TSaveResult::Saved) << boxes.Texts();
  EXPECT_EQ(Field("ERLOESKTO"), "8300");
  // The part up to and including the space is taken, so the result is five characters long. A text
  // without a space gives an empty result, and callers must handle a bare number separately.
  EXPECT_EQ(KontoOfComboText("8400 Erlöse"), "8400 ");
  EXPECT_EQ(KontoOfComboText("8400"), "");
}

TEST_F(DataFormTest, TheAccountPickerIsReachedThroughTheHook) {
  Show();
  std::string asked;
  // The hook plays the user who creates an account in the picker. It gets the path of the main
  // INI, and the row it adds makes the list grow from 3 to 4 entries, which shows that the list is
  // read again after the picker returns.
  TSelectKontoFn previous = SetSelectKontoHook([&](const std::string& ini) {
    asked = ini;
    AppendRow(kelvo::kKONTO, {{"ID", "0"}, {"NR", "8500"}, {"BEZ", "Neu"}});
  });
  core->SpeedButton_ErloeskontoClick();
  // Put back at once because the hook refers to local variables of this test.
  SetSelectKontoHook(previous);
  EXPECT_EQ(asked, form->MainIni->FileName());
  EXPECT_EQ(core->ViewState().KontoItems.size(), 4u) << "the list is filled again";
}

TEST_F(DataFormTest, CtrlUpAndDownStepTheFirstKeyList) {
  Service("SAN", "00010", "WC", "WC");
  Show();
  // The list follows the record shown, and SAN is its second entry.
  EXPECT_EQ(core->ViewState().FirstKeyIndex, 1);
  EXPECT_EQ(core->FormKeyDown(vk::Up, false, true), TKeyResult::Handled);
  EXPECT_EQ(core->ViewState().FirstKeyIndex, 0);
  EXPECT_EQ(variant.listChanges, 1);
  core->FormKeyDown(vk::Up, false, true);
  // At the end of the list the key does not wrap round and does not tell the variant, so the count
  // stays at 1 instead of reporting a change that did not happen.
  EXPECT_EQ(core->ViewState().FirstKeyIndex, 0) << "nothing before the first item";
  EXPECT_EQ(variant.listChanges, 1);
  core->FormKeyDown(vk::Down, false, true);
  EXPECT_EQ(core->ViewState().FirstKeyIndex, 1);
}

TEST_F(DataFormTest, MinimumSizeScalesWithTheScreen) {
  // The basic size of 640 x 480 belongs to 96 dpi and grows in proportion: 640 * 120 / 96 = 800
  // and 480 * 144 / 96 = 720.
  EXPECT_EQ(MinimumFormSize(96).Width, 640);
  EXPECT_EQ(MinimumFormSize(96).Height, 480);
  EXPECT_EQ(MinimumFormSize(120).Width, 800);
  EXPECT_EQ(MinimumFormSize(144).Height, 720);
}

}  // namespace
}  // namespace dataformtest

namespace dataformtest {
namespace {

// Turns on the price page and leaves all else as in the service form, so the core creates its
// price part, which the tests reach through Prices().
class PriceVariant : public TestVariant {
 public:
  bool HasPricePage() const override { return true; }
};

class DataFormPriceTest : public DataFormTest {
 protected:
  // Takes the place of Show for these tests and passes prices instead of variant. Counters such as
  // listChanges must therefore be read from prices; those in variant stay at 0.
  void ShowPrices(bool euro) {
    core = std::make_unique<TDataFormCore>(*form, prices, &view, &port);
    kelvo::TFormRequest r;
    r.FormMode = 2;
    if (euro) r.Flags = kelvo::TFormRequest::FlagEuro;
    core->PrepareRequest(caller_, &r);
    ASSERT_TRUE(core->FormShow()) << boxes.Texts();
    ASSERT_NE(core->Prices(), nullptr);
  }
  double Num(const char* f) const { return core->Table_Main.FieldByName(f).AsFloat(); }
  PriceVariant prices;
};

TEST_F(DataFormPriceTest, ANewRecordWithoutTemplateGetsTheWageRatesOfTheIniInTheShownCurrency) {
  ShowPrices(true);
  core->Button_NeuClick();
  ASSERT_TRUE(core->EditMode());
  // The rates are converted with 1.95583 DM to the Euro: 45 / 1.95583 = 23.008, stored as 23.01,
  // and 25 / 1.95583 = 12.782, stored as 12.78.
  EXPECT_DOUBLE_EQ(Num("EULOHNS1"), 23.01);  // 45 DM
  EXPECT_DOUBLE_EQ(Num("EULOHNSEK"), 12.78);  // 25 DM
  // Allows a cent of difference, since the DM value may be worked back from the rounded Euro
  // amount: 23.01 * 1.95583 = 45.004.
  EXPECT_NEAR(Num("LOHNSATZ1"), 45.0, 0.011) << "the DM twin follows";
}

TEST_F(DataFormPriceTest, APriceChangeWritesTheFieldAndItsTwinAndTheTotal) {
  Service("SAN", "00010", "WC", "WC montieren");
  ShowPrices(false);
  EXPECT_EQ(core->ViewState().PriceLabel, "Preis 1:");
  // Ok is true although nothing is written. It therefore doesn't tell whether the price was taken,
  // and the unchanged field on the next line is the actual check.
  EXPECT_EQ(core->PriceChange(TPriceControl::MatEK, 20.0).Ok, true) << "ignored outside edit mode";
  EXPECT_DOUBLE_EQ(Num("MATEK"), 10.5);
  core->Button_AendernClick();
  ASSERT_TRUE(core->EditMode());
  ASSERT_TRUE(core->PriceChange(TPriceControl::MatEK, 20.0).Ok);
  EXPECT_DOUBLE_EQ(Num("MATEK"), 20.0);
  // The twin is calculated from the new value, 20 / 1.95583 = 10.226, and rounded to 10.23.
  EXPECT_DOUBLE_EQ(Num("EUMATEK"), 10.23);
  // Both alignment switches off: editing DM leaves Euro alone.
  core->CheckBox_AbgleichClick(false, false);
  ASSERT_TRUE(core->PriceChange(TPriceControl::MatEK, 30.0).Ok);
  EXPECT_DOUBLE_EQ(Num("MATEK"), 30.0);
  EXPECT_DOUBLE_EQ(Num("EUMATEK"), 10.23);
  ASSERT_TRUE(core->PriceChange(TPriceControl::MatVK, 39.0).Ok);
  EXPECT_DOUBLE_EQ(Num("MATVK1"), 39.0);
  EXPECT_DOUBLE_EQ(core->ViewState().Preis, core->Prices()->Display().GesVK);
  ASSERT_EQ(core->Save(), TSaveResult::Saved) << boxes.Texts();
  EXPECT_DOUBLE_EQ(Num("MATEK"), 30.0);
  // The value passed is the number of the price shown and goes directly into the label.
  core->RadioGroup_PreiseClick(2);
  EXPECT_EQ(core->ViewState().PriceLabel, "Preis 2:");
}

}  // namespace
}  // namespace dataformtest

namespace dataformtest {
namespace {

// A heap that refuses the blocks of one size.
class RefusingHeap : public win16::GlobalHeap {
 public:
  win16::HGLOBAL Alloc(uint16_t flags, uint32_t size) override {
    if (size == refuseSize) return 0;
    return inner_->Alloc(flags, size);
  }
  void* Lock(win16::HGLOBAL h) override { return inner_->Lock(h); }
  bool Unlock(win16::HGLOBAL h) override { return inner_->Unlock(h); }
  uint32_t Size(win16::HGLOBAL h) override { return inner_->Size(h); }
  win16::HGLOBAL ReAlloc(win16::HGLOBAL h, uint32_t size, uint16_t flags) override {
    return inner_->ReAlloc(h, size, flags);
  }
  win16::HGLOBAL Free(win16::HGLOBAL h) override { return inner_->Free(h); }
  uint16_t Flags(win16::HGLOBAL h) override { return inner_->Flags(h); }
  // The largest 32-bit value, which no ordinary request asks for, so nothing is refused until a
  // test sets a size.
  uint32_t refuseSize = 0xFFFFFFFF;

 private:
  std::shared_ptr<win16::GlobalHeap> inner_ = win16::MakeLocalGlobalHeap();
};

TEST_F(DataFormTest, ASingleHandOverPostsTheBlockClosesAndTheHideAnswersZero) {
  Service("SAN", "00010", "WC", "WC montieren");
  Show();
  replies.clear();
  core->Button_OkClick();
  ASSERT_EQ(view.closed, std::vector<bool>{true}) << boxes.Texts();
  // The view merely records the wish to close, so the hide that follows in a real window is called
  // here. It posts a second answer.
  core->FormHide();  // the close hides the form
  win16::ProcessPostedMessages();
  ASSERT_EQ(replies.size(), 2u);
  // The first answer carries the handle of the block in w, the second has 0. A caller must
  // therefore not take the 0 that follows a hand-over for a withdrawal of it.
  EXPECT_NE(replies[0].w, 0u);
  EXPECT_EQ(replies[0].l, 3038);
  EXPECT_EQ(win16::GlobalSize(static_cast<win16::HGLOBAL>(replies[0].w)), 337u);
  EXPECT_EQ(replies[1].w, 0u);
  EXPECT_EQ(replies[1].l, 3038);
  // The block belongs to the receiver once it is posted. The test is the receiver here and has to
  // free it.
  win16::GlobalFree(static_cast<win16::HGLOBAL>(replies[0].w));
}

TEST_F(DataFormTest, ABlockThatCannotBeHadIsReportedAndTheFormStays) {
  Service("SAN", "00010", "WC", "WC montieren");
  auto heap = std::make_shared<RefusingHeap>();
  // The size of the block a single hand-over allocates, as checked in the test before. If that
  // block changes its size, this number must change too, or the allocation succeeds and the test
  // no longer meets the failure.
  heap->refuseSize = 337;
  win16::SetGlobalHeap(heap);
  Show();
  replies.clear();
  core->Button_OkClick();
  // Delivers whatever was posted. Without it, the empty reply list below would prove nothing.
  win16::ProcessPostedMessages();
  // Removed before the checks, because a failing ASSERT would return from the test and leave this
  // heap in place for the tests that follow.
  win16::SetGlobalHeap(nullptr);
  EXPECT_TRUE(view.closed.empty()) << "no pick: the form stays open";
  EXPECT_TRUE(replies.empty());
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back().text, kNoBlockText);
  EXPECT_EQ(boxes.shown.back().icon, MsgIcon::Error);
}

TEST_F(DataFormTest, ReadOnlyFormsHandNothingOverButStillEdit) {
  Service("SAN", "00010", "WC", "WC montieren");
  Show(false);
  EXPECT_TRUE(form->ReadOnly);
  // Both ways to pick a record are tried, the button and the double click. The handlers themselves
  // must refuse, since a hidden button alone would not stop the double click.
  core->Button_OkClick();
  core->MOK_DBGridDblClick();
  EXPECT_TRUE(view.closed.empty());
  EXPECT_FALSE(core->ViewState().OK.Visible);
  EXPECT_TRUE(core->ViewState().Neu.Visible);
  core->Button_AendernClick();
  EXPECT_TRUE(core->EditMode());
  // One button serves two purposes: it hands over while browsing and saves while editing. Without
  // a caller it is hidden for the first and still needed for the second.
  EXPECT_TRUE(core->ViewState().OK.Visible) << "Sichern in edit mode";
}

TEST_F(DataFormTest, ATakenNumberIsOfferedTheNextFreeOneAndRefusedEditModeStays) {
  Service("SAN", "00010", "WC", "WC montieren");
  Show();
  boxes.answers.push_back(MsgResult::No);  // no template
  core->Button_NeuClick();
  core->FirstKeyListSelect(1);
  // Overwrites the proposed number with one that SAN already has, as if the user had typed it.
  core->MutableViewState().SearchText[0] = "00010";
  boxes.answers.push_back(MsgResult::No);  // not the next free number
  EXPECT_EQ(core->Save(), TSaveResult::NumberRefused) << boxes.Texts();
  // Refusing the offer must not lose the input: the form keeps editing and puts the focus on the
  // number. The edit still holds 00010, so the second save asks again, and with Yes the record
  // gets 00011.
  EXPECT_TRUE(core->EditMode());
  EXPECT_EQ(core->LastFocus(), TFocusTarget::SearchEdit1);
  boxes.answers.push_back(MsgResult::Yes);  // now take it
  EXPECT_EQ(core->Save(), TSaveResult::Saved) << boxes.Texts();
  EXPECT_EQ(Field("LSTNR"), "00011");
}

}  // namespace
}  // namespace dataformtest

namespace dataformtest {
namespace {

using kelvo::ui::MsgResult;

// The record pages on a row of another cursor of the form (the Jumbo
// form's positions): a second cursor on the same table, on another row
// than the main table's.
class DataFormTargetTest : public DataFormPriceTest {
 protected:
  // The form has to be open before the second cursor can be made from its main table. Afterwards
  // the two stand on different rows, 2 and 1, so a test can tell which of them a call has touched.
  void SetUp() override {
    DataFormPriceTest::SetUp();
    Service("SAN", "00010", "WC", "WC montieren");
    Service("SAN", "00020", "WASCHTISCH", "Waschtisch");
    ShowPrices(false);
    ASSERT_TRUE(kelvo::OpenSecondCursor(core->Apollo_Main, second));
    second.Apollo->GoTo(2);
    core->Apollo_Main.GoTo(1);
  }
  // Hands the core plain pointers to objects owned by second, which has to live as long as the
  // target is set. It does, because TearDown destroys the core before the fixture's members go.
  TRecordTarget Target() {
    TRecordTarget t;
    t.Table = second.Table.get();
    t.Source = second.DataSource.get();
    t.Apollo = second.Apollo.get();
    t.NumberField = "LSTNR";
    t.SearchTermField = "SUCH";
    t.Shown = [this] { ++shown; };
    t.Saved = [this](std::uint32_t recno) {
      saved.push_back(recno);
      // Noted inside the callback, because after Save returns edit mode is over and the order of
      // the two could no longer be seen.
      savedInEditMode = core->EditMode();
    };
    t.Delete = [this] { ++deletes; };
    return t;
  }
  std::string Second(const char* f) const { return second.Table->FieldByName(f).AsString(); }
  double SecondNum(const char* f) const { return second.Table->FieldByName(f).AsFloat(); }

  kelvo::TTableSet second;
  int shown = 0, deletes = 0;
  std::vector<std::uint32_t> saved;
  bool savedInEditMode = false;
};

TEST_F(DataFormTargetTest, ThePagesShowTheTargetsRowAndItsKeysAndTheSearchIsOff) {
  ASSERT_TRUE(core->SetRecordTarget(Target()));
  ASSERT_NE(core->RecordTarget(), nullptr);
  EXPECT_EQ(view.sources.back(), second.DataSource.get());
  EXPECT_EQ(shown, 1);
  const auto& s = core->ViewState();
  EXPECT_EQ(s.SearchText[0], "00020");
  EXPECT_EQ(s.SearchText[1], "WASCHTISCH");
  // The edits now show the keys of the target's row. A search typed there would move the main
  // table instead, so both edits and the full-text panel are closed.
  EXPECT_FALSE(s.SearchEnabled[0]);
  EXPECT_FALSE(s.SearchEnabled[1]);
  EXPECT_FALSE(s.FtsPanelVisible);
  EXPECT_DOUBLE_EQ(core->Prices()->Fields().MatEK.DM, 10.5);
  // The target's cursor moves: its data-change handler shows the new row.
  second.Apollo->GoTo(1);
  // The cursor in this test has no handler attached, so the call a form would make from its
  // data-change event is made by hand.
  core->RecordTargetDataChange();
  EXPECT_EQ(core->ViewState().SearchText[0], "00010");
  // Another main record: the pages show the main table again.
  core->Apollo_Main.GoTo(2);
  EXPECT_EQ(core->RecordTarget(), nullptr);
  EXPECT_EQ(view.sources.back(), &core->DataSource_Main);
  EXPECT_TRUE(core->ViewState().SearchEnabled[0]);
  EXPECT_TRUE(core->ViewState().FtsPanelVisible);
}

TEST_F(DataFormTargetTest, ChangeSaveAndCancelWorkOnTheTargetsRowOnly) {
  ASSERT_TRUE(core->SetRecordTarget(Target()));
  core->Button_AendernClick();
  ASSERT_TRUE(core->EditMode());
  EXPECT_EQ(second.Table->State(), db::TDataSetState::dsEdit);
  EXPECT_EQ(core->Table_Main.State(), db::TDataSetState::dsBrowse);
  // Taking the target away now would leave an open edit on a row the pages no longer show. The
  // call returns false and the target stays.
  EXPECT_FALSE(core->SetRecordTarget(std::nullopt)) << "refused in edit mode";
  ASSERT_TRUE(core->PriceChange(TPriceControl::MatEK, 20.0).Ok);
  // In edit mode the two search edits are input fields for the keys, and the save writes this one
  // to the target's SearchTermField, here SUCH. The number edit is left alone, so LSTNR keeps
  // 00020.
  core->MutableViewState().SearchText[1] = "WT60";
  port.document = "Langtext";
  ASSERT_EQ(core->Save(), TSaveResult::Saved) << boxes.Texts();
  EXPECT_FALSE(core->EditMode());
  EXPECT_EQ(saved, std::vector<std::uint32_t>{2});
  // The callback runs before edit mode ends, so the owner of the target can still do its own work
  // as part of the save.
  EXPECT_TRUE(savedInEditMode);
  EXPECT_EQ(port.savedAt, std::vector<std::uint32_t>{2});
  EXPECT_EQ(Second("SUCH"), "WT60");
  EXPECT_EQ(Second("LSTNR"), "00020");
  EXPECT_DOUBLE_EQ(SecondNum("MATEK"), 20.0);
  EXPECT_DOUBLE_EQ(SecondNum("EUMATEK"), 10.23);
  EXPECT_NE(core->RecordTarget(), nullptr) << "the pages stay on the target";
  EXPECT_EQ(core->Apollo_Main.RecNo(), 1u);
  EXPECT_EQ(Field("SUCH"), "WC") << "the main row is untouched";
  EXPECT_DOUBLE_EQ(Num("MATEK"), 10.5);

  // Abbruch: the target's row as it was.
  core->Button_AendernClick();
  ASSERT_TRUE(core->PriceChange(TPriceControl::MatEK, 99.0).Ok);
  core->Button_CancelClick();
  EXPECT_FALSE(core->EditMode());
  EXPECT_EQ(second.Apollo->RecNo(), 2u);
  EXPECT_DOUBLE_EQ(SecondNum("MATEK"), 20.0);
  // Still the one call from the save before: a cancel does not report a saved record. The price of
  // 99 is dropped and the row keeps its 20.
  EXPECT_EQ(saved.size(), 1u);
  EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts();
}

TEST_F(DataFormTargetTest, ALockedTargetRowShowsTheLockMessageAndLoeschenIsTheTargetsOwn) {
  kelvo::TTableSet other;
  ASSERT_TRUE(kelvo::OpenSecondCursor(core->Apollo_Main, other));
  other.Apollo->GoTo(2);
  other.Table->Edit();  // holds the record lock
  // Showing a row that someone else has locked is allowed. The lock matters first when the change
  // begins, and then the target's table must stay in browse mode.
  ASSERT_TRUE(core->SetRecordTarget(Target()));
  core->Button_AendernClick();
  EXPECT_EQ(Texts(), std::vector<std::string>{variant.Texts().LockMessage});
  EXPECT_FALSE(core->EditMode());
  EXPECT_EQ(second.Table->State(), db::TDataSetState::dsBrowse);
  other.Table->Cancel();

  core->Button_LoeschenClick();
  EXPECT_EQ(deletes, 1);
  // The one box is the lock message from the refused change. The question and the deletion itself
  // are left to the target's Delete callback, which only counts here, so both records remain.
  EXPECT_EQ(boxes.shown.size(), 1u) << "the core asks nothing";
  EXPECT_EQ(core->Table_Main.RecordCount(), 2u);
}

TEST_F(DataFormTargetTest, NeuMakesAMainRecord) {
  ASSERT_TRUE(core->SetRecordTarget(Target()));
  boxes.answers.push_back(MsgResult::No);  // no template
  // A new record belongs to the main table, so the target is dropped before the insert starts. The
  // second cursor must not be put into insert or edit mode by it.
  core->Button_NeuClick();
  ASSERT_TRUE(core->EditMode());
  EXPECT_EQ(core->RecordTarget(), nullptr);
  EXPECT_EQ(core->Table_Main.State(), db::TDataSetState::dsInsert);
  EXPECT_EQ(second.Table->State(), db::TDataSetState::dsBrowse);
  // Ends the insert before the fixture is taken down, so no half-made record is left open.
  core->Button_CancelClick();
}

}  // namespace
}  // namespace dataformtest

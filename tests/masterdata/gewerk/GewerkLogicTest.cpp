/*
 * Exercises the rules for trade records without a window: numbering, saving, changing, deleting
 * and the state of the buttons. The fixture creates a GEWERK table from given rows and opens the
 * logic on it, while a recording message box supplies queued answers and keeps the texts shown.
 * Neu or Aendern enters edit mode, the test writes fields through the logic's table, and a
 * successful Save or a Cancel leaves it.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ui/MessageBox.h"
#include "masterdata/gewerk/GewerkLogic.h"
#include "tests/masterdata/material/Fixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kelvo::gewerk;
using kelvo::ui::MsgResult;

class GewerkLogicTest : public ::testing::Test {
 protected:
  // Has to run before anything else in a test. A failed ASSERT in here ends only this helper, not
  // the test that called it.
  void Open(const std::vector<formtest::Row>& rows) {
    formtest::Create(dir_.path(), kelvo::kGEWERK, rows);
    logic_.Table().SetDatabaseName(dir_.path());
    logic_.Table().SetTableName("GEWERK.DBF");
    ASSERT_TRUE(logic_.Open(nullptr));
  }
  std::string Nr() { return logic_.Table().FieldByName("NR").AsString(); }
  std::string Bez() { return logic_.Table().FieldByName("BEZ").AsString(); }

  kelvo::ui::RecordingMessageBox boxes_;
  // Declared after boxes_ and so destroyed before it, which ends the use of the recorder while it
  // still exists.
  kelvo::ui::ScopedMessageBox scope_{boxes_};
  testsupport::TempDir dir_{"gewerk"};
  TGewerkLogic logic_;
};

TEST(GewerkButtons, ByModeAndContents) {
  // The arguments are edit mode and empty table. In browse mode an empty table leaves just the
  // second button; in edit mode just the first is on.
  EXPECT_EQ(UpdateButtons(false, true), (TButtons{false, true, false, false}));
  EXPECT_EQ(UpdateButtons(false, false), (TButtons{false, true, true, true}));
  EXPECT_EQ(UpdateButtons(true, false), (TButtons{true, false, false, false}));
  EXPECT_EQ(ButtonTexts(true).OkCaption, "&Sichern");
  EXPECT_EQ(ButtonTexts(true).CancelCaption, "&Ungültig");
  EXPECT_FALSE(ButtonTexts(true).CancelCloses);
  EXPECT_EQ(ButtonTexts(false).CancelCaption, "Zurück");
  EXPECT_TRUE(ButtonTexts(false).CancelCloses);
}

TEST_F(GewerkLogicTest, NewTradesAreNumberedAndStored) {
  Open({});
  EXPECT_TRUE(logic_.Empty());
  logic_.Neu();
  EXPECT_TRUE(logic_.EditMode());
  EXPECT_TRUE(logic_.NumberEditable());
  EXPECT_EQ(Nr(), "001");
  logic_.Table().FieldByName("BEZ").SetAsString("Heizung");
  ASSERT_TRUE(logic_.Save());
  EXPECT_FALSE(logic_.EditMode());
  EXPECT_EQ(Nr(), "001");
  // The next one follows the current number; "7" typed is stored as "007".
  logic_.Neu();
  EXPECT_EQ(Nr(), "002");
  logic_.Table().FieldByName("NR").SetAsString("7");
  ASSERT_TRUE(logic_.Save());
  EXPECT_EQ(Nr(), "007");
  // An empty name is stored.
  logic_.Neu();
  ASSERT_TRUE(logic_.Save());
  // The number follows the current trade, 007, so the free numbers from 003 to 006 are passed
  // over.
  EXPECT_EQ(Nr(), "008");
  EXPECT_EQ(Bez(), "");
  EXPECT_TRUE(boxes_.shown.empty()) << boxes_.Texts();
}

TEST_F(GewerkLogicTest, ATakenNumberAsksAndKeepsEditMode) {
  Open({{{"NR", "001"}, {"BEZ", "Heizung"}}, {{"NR", "002"}, {"BEZ", "Sanitär"}}});
  logic_.Neu();
  // "1" is padded to "001" before the check and so meets the existing trade. Answering No
  // declines, and the save fails with edit mode kept.
  logic_.Table().FieldByName("NR").SetAsString("1");
  boxes_.answers.push_back(MsgResult::No);
  EXPECT_FALSE(logic_.Save());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_TRUE(logic_.EditMode());
  logic_.Cancel();
  EXPECT_FALSE(logic_.EditMode());
  EXPECT_EQ(Nr(), "001");  // back on the trade current before
}

TEST_F(GewerkLogicTest, ChangeKeepsTheNumberAndALockIsReported) {
  Open({{{"NR", "001"}, {"BEZ", "Heizung"}}, {{"NR", "002"}, {"BEZ", "Sanitär"}}});
  ASSERT_TRUE(logic_.Aendern());
  EXPECT_FALSE(logic_.NumberEditable());
  logic_.Table().FieldByName("BEZ").SetAsString("Heizungsbau");
  ASSERT_TRUE(logic_.Save());
  EXPECT_EQ(Nr(), "001");
  EXPECT_EQ(Bez(), "Heizungsbau");

  // Another station holds trade 001.
  formtest::TableSet other(dir_.path(), kelvo::kGEWERK);
  // A second table on the same files puts its first record, 001, into edit and so holds the lock
  // until Cancel.
  other.table.Edit();
  EXPECT_FALSE(logic_.Aendern());
  EXPECT_FALSE(logic_.EditMode());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, kLockMessage);
  // Yes gets the deletion past its question, so that it fails at the lock and not at the answer.
  boxes_.answers.push_back(MsgResult::Yes);
  EXPECT_FALSE(logic_.Delete());
  EXPECT_EQ(boxes_.shown.back().text, kLockMessage);
  other.table.Cancel();
}

TEST_F(GewerkLogicTest, DeleteAsksFirst) {
  Open({{{"NR", "001"}, {"BEZ", "Heizung"}}, {{"NR", "002"}, {"BEZ", "Sanitär"}}});
  boxes_.answers.push_back(MsgResult::No);
  EXPECT_FALSE(logic_.Delete());
  EXPECT_EQ(boxes_.shown.back().text, kDeleteQuestion);
  EXPECT_EQ(Nr(), "001");
  boxes_.answers.push_back(MsgResult::Yes);
  EXPECT_TRUE(logic_.Delete());
  // After a deletion the next trade becomes current; once the last one is gone the logic reports
  // empty and the buttons follow.
  EXPECT_EQ(Nr(), "002");
  EXPECT_EQ(logic_.Buttons(), (TButtons{false, true, true, true}));
  boxes_.answers.push_back(MsgResult::Yes);
  EXPECT_TRUE(logic_.Delete());
  EXPECT_TRUE(logic_.Empty());
  EXPECT_EQ(logic_.Buttons(), (TButtons{false, true, false, false}));
}

}  // namespace

// The date edits and their calendar pop-up on the screen (offscreen):
// typing, today on entering, the exit check only inside the window, the
// pop-up's hand-over (queued, by value, also after the pop-up is gone) and
// the data-aware edit's write in the short date format.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "QtTestEnv.h"
#include "components/controls/Datedbed.h"
#include "components/controls/Dateedit.h"
#include "core/ui/MessageBox.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/Input.h"
#include "tests/components/controls/logic/ControlsTestUtil.h"

namespace {

// Drives a date edit, a plain edit and a Cancel button in one window, with the day fixed at
// 27.12.2026 and beeps counted instead of sounded. The tests show the form first and then move the
// focus, because entering the edit fills in today and makes the pop-up available, and leaving it
// checks the date. Picked dates travel from the pop-up to the edit through the event queue, so a
// test must run the loop with qWait before it looks at the edit.
struct DateEditsTest : ::testing::Test {
  rtl::FormatSettingsScope settings{rtl::TFormatSettings::German()};
  rtl::FixedClockScope clock{rtl::EncodeDate(2026, 12, 27)};
  kelvo::ui::RecordingMessageBox boxes;
  kelvo::ui::ScopedMessageBox scoped{boxes};
  int beeps = 0;
  // The hook holds a pointer to this fixture and counts into the member declared above it. The
  // previous hook is kept for the destructor.
  win16::BeepHook oldBeep = win16::SetMessageBeepHook([this](unsigned) { ++beeps; });
  QWidget form;
  QVBoxLayout* layout = new QVBoxLayout(&form);
  // The form owns these controls and deletes them with itself.
  ctl::TDateEdit* date = new ctl::TDateEdit(&form);
  ctl::TMOKEdit* other = new ctl::TMOKEdit(&form);
  QPushButton* cancel = new QPushButton(QStringLiteral("Abbrechen"), &form);
  DateEditsTest() {
    layout->addWidget(date);
    layout->addWidget(other);
    layout->addWidget(cancel);
  }
  // Without this a later beep would call into a fixture that no longer exists.
  ~DateEditsTest() override { win16::SetMessageBeepHook(oldBeep); }
  void Show() {
    form.show();
    form.activateWindow();
    // Focus events reach the edits only in an active window. A failure here ends Show, not the
    // test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
};

TEST_F(DateEditsTest, EnteringFillsTodayAndTypingParses) {
  int changes = 0, byUser = 0;
  date->OnDateChange = [&] { ++changes; };
  date->OnChangeByUser = [&] { ++byUser; };
  Show();
  date->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(date->text(), QStringLiteral("27.12.2026"));
  EXPECT_EQ(date->Date(), rtl::EncodeDate(2026, 12, 27));
  EXPECT_EQ(changes, 1);
  // Filling in today counts as a date change but not as one made by the user.
  EXPECT_EQ(byUser, 0);
  date->selectAll();
  QTest::keyClicks(date, "1.2.05");
  EXPECT_EQ(date->text(), QStringLiteral("1.2.05"));  // kept as typed
  // Day comes before month, and the two-digit year 05 is read as 2005.
  EXPECT_EQ(date->Date(), rtl::EncodeDate(2005, 2, 1));
  // Only a lower bound, since one typed date takes six keys.
  EXPECT_GE(byUser, 1);
  // refused: a third digit before a separator, a letter (with a beep)
  date->selectAll();
  QTest::keyClicks(date, "123");
  EXPECT_EQ(date->text(), QStringLiteral("12"));
  // Read after the digits, so that only the letter's beep is counted.
  const int before = beeps;
  QTest::keyClick(date, Qt::Key_X);
  EXPECT_EQ(beeps, before + 1);
  // copy and select-all work; paste does not
  QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(date->selectedText(), QStringLiteral("12"));
  QApplication::clipboard()->setText(QStringLiteral("01.01.2001"));
  QTest::keyClick(date, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(date->text(), QStringLiteral("12"));
}

TEST_F(DateEditsTest, ExitCheckOnlyInsideTheWindow) {
  Show();
  date->setFocus(Qt::TabFocusReason);
  date->clear();
  // clear() only empties the text; it takes a key to have the edit parse it, and Date() then
  // becomes 0, meaning no date.
  QTest::keyClick(date, Qt::Key_Backspace);  // parse: no date
  ASSERT_EQ(date->Date(), 0);
  other->setFocus(Qt::TabFocusReason);
  // Lets queued focus changes run before the check.
  QTest::qWait(20);
  EXPECT_TRUE(date->hasFocus()) << "an empty date cannot be left for another field";
  EXPECT_GE(beeps, 1);
  // a click on Cancel is never trapped
  const int before = beeps;
  // The date is still empty, as in the refused attempt above; only the way out differs.
  QTest::mouseClick(cancel, Qt::LeftButton);
  QTest::qWait(20);
  EXPECT_TRUE(cancel->hasFocus());
  EXPECT_EQ(beeps, before);
  // with InvalidExitEnabled the edit may be left empty
  date->setFocus(Qt::TabFocusReason);
  date->clear();
  QTest::keyClick(date, Qt::Key_Backspace);
  date->Support().InvalidExitEnabled = true;
  other->setFocus(Qt::TabFocusReason);
  QTest::qWait(20);
  EXPECT_TRUE(other->hasFocus());
}

TEST_F(DateEditsTest, PopupHandsOverQueuedAndByValue) {
  Show();
  date->SetDate(rtl::EncodeDate(2005, 1, 31));
  date->setFocus(Qt::TabFocusReason);
  ctl::TfrmCalPop* pop = date->Support().Popup();
  ASSERT_NE(pop, nullptr);
  date->Support().Button()->click();
  EXPECT_TRUE(pop->isVisible());
  EXPECT_EQ(pop->Date(), rtl::EncodeDate(2005, 1, 31));
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  // sendEvent goes straight to the pop-up, whichever window is active, and returns once the key is
  // handled. Whatever the key has queued is still waiting then.
  QApplication::sendEvent(pop, &down);
  // Down moves on by one week: 31 January + 7 days = 7 February.
  EXPECT_EQ(pop->Date(), rtl::EncodeDate(2005, 2, 7));
  EXPECT_EQ(date->Date(), rtl::EncodeDate(2005, 1, 31)) << "the hand-over is queued";
  QTest::qWait(10);
  EXPECT_EQ(date->Date(), rtl::EncodeDate(2005, 2, 7));
  EXPECT_EQ(date->text(), QStringLiteral("07.02.2005"));
  // Escape hides the pop-up and gives the focus back to the edit
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(pop, &esc);
  EXPECT_FALSE(pop->isVisible());
  // The form has to become active again before the focus can be checked.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_TRUE(date->hasFocus());
  // a hand-over still pending when the edit frees its pop-up arrives
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  // Moves to 8 February and leaves that hand-over in the queue.
  QApplication::sendEvent(pop, &right);
  other->setFocus(Qt::TabFocusReason);  // a valid date: the pop-up is freed
  // The pointer in pop must not be used from here on.
  EXPECT_EQ(date->Support().Popup(), nullptr);
  QTest::qWait(10);
  // The date arrives although its sender is gone, so what waits in the queue must not depend on
  // the pop-up.
  EXPECT_EQ(date->Date(), rtl::EncodeDate(2005, 2, 8));
}

TEST_F(DateEditsTest, PopupFollowsItsFormWhenTheFormMoves) {
  form.move(100, 100);
  Show();
  date->SetDate(rtl::EncodeDate(2005, 1, 15));
  date->setFocus(Qt::TabFocusReason);
  ctl::TfrmCalPop* pop = date->Support().Popup();
  ASSERT_NE(pop, nullptr);
  date->Support().TogglePopup();
  ASSERT_TRUE(pop->isVisible());
  // Lower left corner of the edit in screen coordinates, taken before the move; the pop-up sits
  // one pixel right of it and below it.
  const QPoint below = date->mapToGlobal(QPoint(0, date->height()));
  EXPECT_EQ(pop->pos(), below + QPoint(1, 1));
  form.move(140, 130);
  QTest::qWait(10);
  // The form is a plain QWidget here, so the test makes this call itself.
  static_cast<kelvo::TKeFormMoveListener&>(date->Support()).FormMoved();  // what TKeFormWidget calls on a move
  EXPECT_EQ(pop->pos(), date->mapToGlobal(QPoint(0, date->height())) + QPoint(1, 1));
  // Makes sure the pop-up really moved and the line above did not compare the old place with
  // itself.
  EXPECT_NE(pop->pos(), below + QPoint(1, 1));
}

TEST_F(DateEditsTest, WithoutNotifyOnlyEnterHandsOver) {
  Show();
  // Set before the edit is entered, so it holds for the pop-up used below.
  date->Support().SetNotifyCalpopChanges(false);
  date->SetDate(rtl::EncodeDate(2005, 1, 15));
  date->setFocus(Qt::TabFocusReason);
  ctl::TfrmCalPop* pop = date->Support().Popup();
  ASSERT_NE(pop, nullptr);
  QTest::keyClick(date, Qt::Key_Down);  // toggles the pop-up
  EXPECT_TRUE(pop->isVisible());
  // Two days on and then one month: 15 to 17 January, then 17 February.
  for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_PageDown}) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(pop, &e);
  }
  // Had one of the keys queued a hand-over, it would arrive during this wait.
  QTest::qWait(10);
  EXPECT_EQ(date->Date(), rtl::EncodeDate(2005, 1, 15));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Enter closes the pop-up and hands over the date reached by all three keys.
  QApplication::sendEvent(pop, &enter);
  EXPECT_FALSE(pop->isVisible());
  QTest::qWait(10);
  EXPECT_EQ(date->Date(), rtl::EncodeDate(2005, 2, 17));
}

TEST_F(DateEditsTest, DataAwareDateWritesTheShortFormat) {
  ctltest::MatTable mat;
  mat.table.Open();
  auto* dbDate = new ctl::TDateDBEdit(&form);
  layout->addWidget(dbDate);
  dbDate->SetDataSource(&mat.source);
  dbDate->SetDataField("DATUM");
  dbDate->Support().InvalidExitEnabled = true;
  Show();
  dbDate->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(dbDate->text().isEmpty()) << "an optional date is not filled in";
  QTest::keyClicks(dbDate, "1.2.05");
  // Typing alone puts the table into edit state; the test does not call Edit.
  EXPECT_EQ(mat.table.State(), db::TDataSetState::dsEdit);
  EXPECT_EQ(dbDate->Date(), rtl::EncodeDate(2005, 2, 1));
  other->setFocus(Qt::TabFocusReason);
  // Leaving writes the field, and the typed 1.2.05 is shown again with two-digit day and month and
  // a four-digit year.
  EXPECT_EQ(dbDate->text(), QStringLiteral("01.02.2005"));
  EXPECT_EQ(mat.table.FieldByName("DATUM").AsDateTime(), rtl::EncodeDate(2005, 2, 1));
  mat.table.Post();
  // The next record has no date, so the edit must become empty; going back shows that the posted
  // date is read from the table again.
  mat.table.Next();
  EXPECT_TRUE(dbDate->text().isEmpty());
  mat.table.Prior();
  EXPECT_EQ(dbDate->text(), QStringLiteral("01.02.2005"));
}

}  // namespace

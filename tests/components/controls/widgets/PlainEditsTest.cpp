// The plain edits and the calculator on the screen (offscreen): Enter and
// Escape reach the dialog's buttons, paste is filtered, copy and select-all
// work, a right click opens the calculator and its result is taken over.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "QtTestEnv.h"
#include "components/controls/Mok_edit.h"
#include "components/controls/Tschrech.h"
#include "components/controls/logic/DokNrCore.h"
#include "core/ui/MessageBox.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/Input.h"

namespace {

using ctl::TNumEdit;
using ctl::TNumEditDecimals;

// Every test gets German formats, a message box that records instead of showing, and a counter for
// beeps. The order of the members matters: boxes must exist before scoped refers to it and is
// destroyed after it, and beeps is set before the hook that counts it.
struct WidgetTest : ::testing::Test {
  rtl::FormatSettingsScope settings{rtl::TFormatSettings::German()};
  kelvo::ui::RecordingMessageBox boxes;
  kelvo::ui::ScopedMessageBox scoped{boxes};
  int beeps = 0;
  win16::BeepHook oldBeep = win16::SetMessageBeepHook([this](unsigned) { ++beeps; });
  // The hook captures this fixture, so the previous one has to be back before the fixture is gone.
  ~WidgetTest() override { win16::SetMessageBeepHook(oldBeep); }
};

// A dialog with an edit, a default OK and a Cancel button.
struct Dialog {
  QDialog dlg;
  QPushButton* ok;
  QPushButton* cancel;
  // The dialog becomes the edit's parent and deletes it, so EDIT must come from new and must not
  // be deleted by the test.
  explicit Dialog(QWidget* edit) {
    auto* l = new QVBoxLayout(&dlg);
    edit->setParent(&dlg);
    l->addWidget(edit);
    ok = new QPushButton(QStringLiteral("OK"), &dlg);
    // A default button is what QDialog clicks on Enter. Neither Enter nor Escape gets that far
    // unless the edit passes the key on to its parent.
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Abbrechen"), &dlg);
    l->addWidget(ok);
    l->addWidget(cancel);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  }
};

TEST_F(WidgetTest, EnterAndEscapeReachTheDialogsButtons) {
  // Three kinds of edit and two keys make six runs, each with a fresh dialog, since a finished one
  // cannot show whether the next key worked.
  for (int kind = 0; kind < 3; ++kind) {
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
      QLineEdit* edit = kind == 0   ? static_cast<QLineEdit*>(new ctl::TMOKEdit)
                        : kind == 1 ? static_cast<QLineEdit*>(new TNumEdit)
                                    : static_cast<QLineEdit*>(new ctl::TMOKDokNrEdit);
      Dialog d(edit);
      // -1 is neither Accepted nor Rejected, so a dialog that never finished fails for both keys.
      int result = -1;
      QObject::connect(&d.dlg, &QDialog::finished, [&](int r) { result = r; });
      d.dlg.show();
      edit->setFocus();
      QTest::keyClick(edit, static_cast<Qt::Key>(key));
      EXPECT_EQ(result, key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected) << kind;
    }
  }
}

TEST_F(WidgetTest, NumEditTypingAndPasteAreFiltered) {
  TNumEdit e;
  e.show();
  e.setFocus();
  int changes = 0;
  e.OnChangeValue = [&] { ++changes; };
  e.selectAll();
  QTest::keyClicks(&e, "12a34,5");
  EXPECT_EQ(e.text(), QStringLiteral("1 234,5"));
  EXPECT_DOUBLE_EQ(e.CurrentValue(), 1234.5);
  // Seven keys but five changes: "a" is refused, and "," leaves the value at 1234. The values
  // reported are 1, 12, 123, 1234 and 1234,5.
  EXPECT_EQ(changes, 5);
  // paste: a number is regrouped; a letter or a "." restores the old text
  struct Case {
    const char* clip;
    const char* text;
  } cases[] = {{"1234,5", "1 234,5"}, {"12a", "0"}, {"1.5", "0"}};
  for (const Case& c : cases) {
    // Back to 0 before each case, so that a text of "0" afterwards proves that the old text was
    // restored and not that the paste left something behind.
    e.SetValue(0);
    e.selectAll();
    QApplication::clipboard()->setText(QString::fromUtf8(c.clip));
    QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e.text(), QString::fromUtf8(c.text)) << c.clip;
  }
  // Shift+Insert and the context menu's paste go the same way
  e.SetValue(0);
  e.selectAll();
  QApplication::clipboard()->setText(QStringLiteral("x"));
  QTest::keyClick(&e, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(e.text(), QStringLiteral("0"));
}

// Undo would bring back a text without its value (or past the mask).
TEST_F(WidgetTest, UndoCannotBypassTheNumberRules) {
  TNumEdit e;
  e.show();
  e.setFocus();
  e.selectAll();
  QTest::keyClicks(&e, "12");
  // The edit must swallow Ctrl+Z itself. QLineEdit's own undo would change the text while
  // CurrentValue() still gave 12.
  QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e.text(), QStringLiteral("12"));
  EXPECT_DOUBLE_EQ(e.CurrentValue(), 12.0);
  // With the caret at the start both deleting keys have something to delete; at the end of the
  // text they would do nothing in any case.
  e.setCursorPosition(0);
  QTest::keyClick(&e, Qt::Key_K, Qt::ControlModifier);  // delete to the end of the line (X11)
  QTest::keyClick(&e, Qt::Key_Delete, Qt::ControlModifier);  // delete a word
  EXPECT_EQ(e.text(), QStringLiteral("12"));
  EXPECT_DOUBLE_EQ(e.CurrentValue(), 12.0);
  ctl::TMOKEdit plain;  // the plain edit keeps its undo
  plain.show();
  plain.setFocus();
  QTest::keyClicks(&plain, "ab");
  QTest::keyClick(&plain, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NE(plain.text(), QStringLiteral("ab"));
}

TEST_F(WidgetTest, CopyAndSelectAllWorkInEveryEdit) {
  TNumEdit n;
  ctl::TMOKDokNrEdit d;
  n.SetValue(1234.5);
  d.setText(QStringLiteral("12345A/98"));
  // Both edits filter their keys, so Ctrl+A and Ctrl+C could be caught as unwanted input. The same
  // steps run on each through the common base class.
  for (QLineEdit* e : {static_cast<QLineEdit*>(&n), static_cast<QLineEdit*>(&d)}) {
    e->show();
    e->setFocus();
    // Drops any selection that getting the focus may have made, so the selection checked next
    // comes from Ctrl+A.
    e->deselect();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(e->selectedText(), e->text());
    // Emptied first, so a copy that does nothing cannot pass with text left over from before.
    QApplication::clipboard()->clear();
    QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), e->text());
  }
  // A refused key would beep; the shortcuts must not count as refused.
  EXPECT_EQ(beeps, 0);
}

TEST_F(WidgetTest, DokNrEditUnderItsMask) {
  ctl::TMOKDokNrEdit e;
  e.SetDokNrMask("nnnnnb/jj");
  e.setText(QStringLiteral("12345A/98"));
  int changes = 0;
  e.OnChange = [&] { ++changes; };
  e.show();
  e.setFocus();
  // Position 7 is just behind the "/" of "12345A/98". Typed digits replace the ones standing
  // there, so "26" turns 98 into 26 and the length stays 9.
  e.setCursorPosition(7);
  QTest::keyClicks(&e, "26");
  EXPECT_EQ(e.text(), QStringLiteral("12345A/26"));
  EXPECT_EQ(changes, 0);  // accepted digits are swallowed
  // Backspace at 3 would remove the digit "3". The digits of the number are fixed: the text stays
  // and a message is recorded.
  e.setCursorPosition(3);
  QTest::keyClick(&e, Qt::Key_Backspace);
  EXPECT_EQ(e.text(), QStringLiteral("12345A/26"));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, ctl::kDokNrNoDelete);
  // Behind the "A" at index 5, the one place in this number where Backspace goes through. Unlike
  // the overtyped digits, this deletion is reported through OnChange.
  e.setCursorPosition(6);
  QTest::keyClick(&e, Qt::Key_Backspace);  // the letter may go
  EXPECT_EQ(e.text(), QStringLiteral("12345/26"));
  EXPECT_EQ(changes, 1);
  QApplication::clipboard()->setText(QStringLiteral("99999"));
  // Compared with the count so far, because the steps above may have beeped already. The paste is
  // refused as a whole, with one beep and the text untouched.
  const int before = beeps;
  QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e.text(), QStringLiteral("12345/26"));
  EXPECT_EQ(beeps, before + 1);
}

TEST_F(WidgetTest, ColoursFollowTheEnabledState) {
  ctl::TMOKEdit e;
  e.SetEnabledColor(Qt::yellow);
  e.SetDisabledColor(ctl::ClBtnFace());
  EXPECT_EQ(e.palette().color(QPalette::Base), QColor(Qt::yellow));
  e.setEnabled(false);
  // The colour is read from the Disabled group here. Enabling the edit again has to bring the
  // yellow back, so the enabled colour must survive the change.
  EXPECT_EQ(e.palette().color(QPalette::Disabled, QPalette::Base), ctl::ClBtnFace());
  e.setEnabled(true);
  EXPECT_EQ(e.palette().color(QPalette::Base), QColor(Qt::yellow));
}

TEST_F(WidgetTest, FocusAndSelectAll) {
  QWidget w;
  auto* e = new ctl::TMOKEdit(&w);
  e->setText(QStringLiteral("abc"));
  w.show();
  ctl::FocusAndSelectAll(e);
  EXPECT_EQ(e->selectedText(), QStringLiteral("abc"));
  // A disabled edit is left alone. The old selection is removed first, or the check would find
  // "abc" still selected from the call before.
  e->setEnabled(false);
  e->deselect();
  ctl::FocusAndSelectAll(e);
  EXPECT_TRUE(e->selectedText().isEmpty());
}

// ---- the calculator

ctl::TCalculatorDlg* Calc(QWidget* w) { return qobject_cast<ctl::TCalculatorDlg*>(w); }

TEST_F(WidgetTest, RightClickOpensTheCalculatorAndTakesItsResult) {
  QWidget form;
  auto* e = new TNumEdit(&form);
  // Two decimals are set on the edit, and the calculator's result shows them as well: "50,00".
  e->SetDecimals(TNumEditDecimals::edTwo);
  int changes = 0;
  e->OnChangeValue = [&] { ++changes; };
  form.show();
  bool sawZeroStart = false;
  // Has to be set up before the right click, because the click does not return until the
  // calculator is closed. The function runs inside that call, from a timer.
  ctltest::OnNextModal([&](QWidget* w) {
    ctl::TCalculatorDlg* c = Calc(w);
    ASSERT_NE(c, nullptr);
    sawZeroStart = c->MOKEdit_Input->text().isEmpty();
    // The "x" is the multiplication sign. With its second operand missing the expression is
    // incomplete, so the result is invalid, OK and the page tabs are disabled and the error label
    // has a text.
    QTest::keyClicks(c->MOKEdit_Input, "12,5x");
    EXPECT_FALSE(c->ResultValid());
    EXPECT_FALSE(c->SpeedButton_OK->isEnabled());
    EXPECT_FALSE(c->TabSet->isEnabled());
    EXPECT_FALSE(c->Label_Fehler->text().isEmpty());
    // Enter must not close the dialog with an invalid result, although it would otherwise accept.
    QTest::keyClick(c->MOKEdit_Input, Qt::Key_Return);  // not while invalid
    EXPECT_TRUE(c->isVisible());
    // Completes the expression: 12,5 x 4 = 50. The next Enter then accepts.
    QTest::keyClicks(c->MOKEdit_Input, "4");
    EXPECT_TRUE(c->ResultValid());
    EXPECT_EQ(c->NumEdit_Result->text(), QStringLiteral("50,00"));
    QTest::keyClick(c->MOKEdit_Input, Qt::Key_Return);
  });
  QTest::mouseClick(e, Qt::RightButton);
  EXPECT_TRUE(sawZeroStart);
  EXPECT_EQ(e->text(), QStringLiteral("50,00"));
  EXPECT_DOUBLE_EQ(e->CurrentValue(), 50.0);
  // Taking the result over counts as one change of value, however many keys were typed in the
  // calculator.
  EXPECT_EQ(changes, 1);

  // Cancel: the edit keeps its value; the input starts with it
  QString start;
  // A value other than 0 is offered as the start of the input, while 0 gave an empty one. "+1"
  // would make 51, but Escape drops it and no change is reported.
  ctltest::OnNextModal([&](QWidget* w) {
    start = Calc(w)->MOKEdit_Input->text();
    QTest::keyClicks(Calc(w)->MOKEdit_Input, "+1");
    QTest::keyClick(Calc(w)->MOKEdit_Input, Qt::Key_Escape);
  });
  QTest::mouseClick(e, Qt::RightButton);
  EXPECT_EQ(start, QStringLiteral("50,00"));
  EXPECT_DOUBLE_EQ(e->CurrentValue(), 50.0);
  EXPECT_EQ(changes, 1);
}

TEST_F(WidgetTest, CalculatorPadAndPercentPage) {
  ctl::TCalculatorDlg c;
  c.show();
  // The dialog is created directly here, without an edit that opens it, so the test sets the
  // decimals of the result itself.
  c.NumEdit_Result->SetDecimals(TNumEditDecimals::edTwo);
  // Finds a button by its object name, for those without a usable caption; clickText below goes by
  // the caption. Both report a failure if there is no such button.
  auto click = [&](const char* name) {
    auto* b = c.findChild<QToolButton*>(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    b->click();
  };
  auto clickText = [&](const char* caption) {
    for (auto* b : c.findChildren<QToolButton*>())
      if (b->text() == QString::fromUtf8(caption)) return b->click();
    ADD_FAILURE() << caption;
  };
  // "200": the pad types, moves the caret and deletes
  clickText("2");
  EXPECT_EQ(c.MOKEdit_Input->text(), QStringLiteral("2"));
  // setText() leaves the caret at the end. Left and DelLeft remove the "9": "200". Left and
  // DelRight remove the zero behind the "2": "20". Right puts the caret at the end, where "0" is
  // typed again. Each step depends on the caret the previous one left.
  c.MOKEdit_Input->setText(QStringLiteral("2090"));
  click("SpeedButton_GoLeft");
  click("SpeedButton_DelLeft");
  EXPECT_EQ(c.MOKEdit_Input->text(), QStringLiteral("200"));
  click("SpeedButton_GoLeft");
  click("SpeedButton_DelRight");
  EXPECT_EQ(c.MOKEdit_Input->text(), QStringLiteral("20"));
  click("SpeedButton_GoRight");
  clickText("0");
  EXPECT_EQ(c.MOKEdit_Input->text(), QStringLiteral("200"));
  // The tabs are enabled only while the result is valid, so the percent page needs this first.
  ASSERT_TRUE(c.ResultValid());
  // the percent page takes the base over
  c.TabSet->setCurrentIndex(1);
  EXPECT_EQ(c.Notebook->currentIndex(), 1);
  EXPECT_DOUBLE_EQ(c.NumEdit_ProzBasis->CurrentValue(), 200.0);
  // The percentage is set from code and then calculated explicitly. 16 % of 200 is 32.
  c.NumEdit_Prozent->SetValue(16);
  c.CalcProzent();
  EXPECT_EQ(c.NumEdit_Result->text(), QStringLiteral("32,00"));
  // All with base 200 and 16 %. Plus: 200 + 32. Minus: 200 - 32. Netto takes the percentage out of
  // the base: 200 / 1,16 = 172,41. davon is the share itself, which was also the result before any
  // radio button was clicked.
  struct Case {
    QRadioButton* radio;
    const char* text;
  } cases[] = {{c.RadioButton_Plus, "232,00"}, {c.RadioButton_Minus, "168,00"}, {c.RadioButton_Netto, "172,41"},
               {c.RadioButton_davon, "32,00"}};
  for (const Case& k : cases) {
    // Clicking a radio button recalculates by itself; CalcProzent() is not needed.
    k.radio->click();
    EXPECT_EQ(c.NumEdit_Result->text(), QString::fromLatin1(k.text)) << k.text;
  }
  // Netto at -100 %: the message and the base as result
  c.RadioButton_Netto->click();
  // At -100 % the divisor 1 + (-100 / 100) is 0, so Netto cannot be calculated. The base is taken
  // over unchanged instead of dividing.
  c.NumEdit_Prozent->SetValue(-100);
  c.CalcProzent();
  EXPECT_EQ(c.NumEdit_Result->text(), QStringLiteral("200,00"));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, ctl::kNettoMinus100);
  // back to "normal": the input takes the result
  c.TabSet->setCurrentIndex(0);
  // The result travels in both directions: into the base on the way to the percent page, and as
  // formatted text into the input on the way back.
  EXPECT_EQ(c.MOKEdit_Input->text(), QStringLiteral("200,00"));
  click("SpeedButton_Clear");
  EXPECT_TRUE(c.MOKEdit_Input->text().isEmpty());
  EXPECT_DOUBLE_EQ(c.NumEdit_Result->CurrentValue(), 0.0);
}

}  // namespace

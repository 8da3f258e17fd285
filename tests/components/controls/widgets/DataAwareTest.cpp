// The data-aware edits on the screen (offscreen) over a real table: the
// first key puts the data set into edit state and writes the field with its
// EUR twin, Escape restores a plain field's stored text, a record locked by
// another process shows the lock message and changes nothing, a text the
// field refuses keeps the focus in the edit.
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <QInputMethodEvent>
#include <gtest/gtest.h>

#include "QtTestEnv.h"
#include "components/controls/Mokdbctl.h"
#include "core/money/Money.h"
#include "core/ui/MessageBox.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/Input.h"
#include "tests/components/controls/logic/ControlsTestUtil.h"

namespace {

struct DataAwareTest : ::testing::Test {
  rtl::FormatSettingsScope settings{rtl::TFormatSettings::German()};
  kelvo::MoneyFactorsScope money;
  kelvo::ui::RecordingMessageBox boxes;
  kelvo::ui::ScopedMessageBox scoped{boxes};
  win16::BeepHook oldBeep = win16::SetMessageBeepHook([](unsigned) {});
  ctltest::MatTable mat;
  QWidget form;
  QVBoxLayout* layout = new QVBoxLayout(&form);
  ~DataAwareTest() override { win16::SetMessageBeepHook(oldBeep); }
  void Show() {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  template <class T>
  T* Add(const char* field) {
    auto* e = new T(&form);
    layout->addWidget(e);
    e->SetDataSource(&mat.source);
    e->SetDataField(field);
    return e;
  }
};

TEST_F(DataAwareTest, FirstKeyEditsAndWritesFieldAndTwin) {
  mat.table.Open();
  auto* price = Add<ctl::TNumDBEdit>("MATEK");
  price->SetDecimals(ctl::TNumEditDecimals::edTwo);
  price->SetDataFieldEuro("EUMATEK");
  Show();
  price->setFocus();
  EXPECT_TRUE(price->isReadOnly());
  EXPECT_EQ(price->text(), QStringLiteral("19,56"));
  price->setCursorPosition(price->text().size());
  QTest::keyClick(price, Qt::Key_5);
  EXPECT_EQ(mat.table.State(), db::TDataSetState::dsEdit);
  EXPECT_FALSE(price->isReadOnly());
  EXPECT_EQ(price->text(), QStringLiteral("195,65"));
  EXPECT_DOUBLE_EQ(mat.Stored("MATEK"), 195.65);
  EXPECT_DOUBLE_EQ(mat.Stored("EUMATEK"), kelvo::DMToEuro(195.65));
  mat.table.Post();
  EXPECT_TRUE(price->isReadOnly());
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DataAwareTest, EscapeRestoresThePlainFieldsStoredText) {
  mat.table.Open();
  auto* text = Add<ctl::TMOKDBEdit>("KURZTEXT");
  auto* other = Add<ctl::TMOKDBEdit>("NR");
  Show();
  text->setFocus();
  EXPECT_EQ(text->maxLength(), 7);
  text->selectAll();
  QTest::keyClicks(text, "Neu");
  EXPECT_EQ(text->text(), QStringLiteral("Neu"));
  QTest::keyClick(text, Qt::Key_Escape);
  EXPECT_EQ(text->text(), QStringLiteral("Text1"));
  EXPECT_EQ(text->selectedText(), QStringLiteral("Text1"));
  // typed again and left: the field takes the text
  QTest::keyClicks(text, "Andere");
  other->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(mat.table.FieldByName("KURZTEXT").AsString(), "Andere");
  mat.table.Cancel();
  EXPECT_EQ(text->text(), QStringLiteral("Text1"));
}

// X11's compose input context hands typed characters over as committed
// input-method text, not as key events: they edit the record as keys do.
TEST_F(DataAwareTest, InputMethodTextEditsAsTypedKeys) {
  mat.table.Open();
  auto* text = Add<ctl::TMOKDBEdit>("KURZTEXT");
  auto* other = Add<ctl::TMOKDBEdit>("NR");
  Show();
  text->setFocus();
  text->selectAll();
  for (const QString& c : {QStringLiteral("N"), QStringLiteral("e"), QStringLiteral("u"), QStringLiteral("ä")}) {
    QInputMethodEvent e;
    e.setCommitString(c);
    QApplication::sendEvent(text, &e);
  }
  EXPECT_EQ(text->text(), QStringLiteral("Neuä"));
  EXPECT_EQ(mat.table.State(), db::TDataSetState::dsEdit);
  other->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(mat.table.FieldByName("KURZTEXT").AsString(), "Neuä");
  mat.table.Cancel();
}

TEST_F(DataAwareTest, RecordLockedByAnotherProcess) {
  QProcess holder;
  holder.start(QStringLiteral(KELVO_BINARY_DIR "/tests/components/controls/widgets/lockholder/ctl_lockholder"),
               {QString::fromStdString(mat.path), QStringLiteral("1")});
  ASSERT_TRUE(holder.waitForStarted(10000));
  ASSERT_TRUE(holder.waitForReadyRead(10000));
  ASSERT_EQ(holder.readLine().trimmed(), QByteArray("L"));

  mat.table.Open();
  auto* text = Add<ctl::TMOKDBEdit>("KURZTEXT");
  auto* price = Add<ctl::TNumDBEdit>("MATEK");
  Show();
  text->setFocus();
  text->selectAll();
  QTest::keyClick(text, Qt::Key_X);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find("wird gerade von einem anderen Anwender bearbeitet"), std::string::npos)
      << boxes.shown[0].text;
  EXPECT_EQ(boxes.shown[0].icon, kelvo::ui::MsgIcon::Error);
  EXPECT_EQ(text->text(), QStringLiteral("Text1"));
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(mat.table.State(), db::TDataSetState::dsBrowse);
  price->setFocus();
  QTest::keyClick(price, Qt::Key_7);
  EXPECT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(price->text(), QStringLiteral("19,56"));
  EXPECT_EQ(mat.table.State(), db::TDataSetState::dsBrowse);
  EXPECT_DOUBLE_EQ(mat.Stored("MATEK"), 19.56);

  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(10000));
  EXPECT_EQ(holder.exitCode(), 0);
  // free now: the key is taken
  QTest::keyClick(text, Qt::Key_X);
  EXPECT_EQ(mat.table.State(), db::TDataSetState::dsEdit);
  mat.table.Cancel();
}

TEST_F(DataAwareTest, ShowAsEuroAndUseEuroField) {
  mat.table.Open();
  auto* price = Add<ctl::TNumDBEdit>("MATEK");
  price->SetDataFieldEuro("EUMATEK");
  Show();
  price->SetUseEuroField(true);
  EXPECT_EQ(price->text(), QStringLiteral("10"));
  price->SetUseEuroField(false);
  EXPECT_EQ(price->text(), QStringLiteral("19,56"));
  price->SetDataFieldEuro("");
  price->SetShowAsEuro(true);
  EXPECT_EQ(price->text(), QStringLiteral("10"));
}

// The focus changes the format of edLikeInput: up to 9 decimals while
// focused, MaxSetDec without the focus; the field is shown again on each
// change.
TEST_F(DataAwareTest, FocusReloadsInTheFocusedFormat) {
  mat.table.Open();
  mat.table.Edit();
  mat.table.FieldByName("PREIS").SetAsFloat(1.235);
  mat.table.Post();
  auto* price = Add<ctl::TNumDBEdit>("PREIS");
  price->SetMaxSetDec(2);
  auto* other = Add<ctl::TMOKDBEdit>("NR");
  price->SetDataField("NR");
  price->SetDataField("PREIS");  // read again with MaxSetDec 2
  Show();
  other->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(price->text(), QStringLiteral("1,24"));
  price->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(price->text(), QStringLiteral("1,235"));
  EXPECT_EQ(price->selectedText(), QStringLiteral("1,235"));
  // typed while focused, written on leaving, then shown unfocused
  price->setCursorPosition(price->text().size());
  QTest::keyClick(price, Qt::Key_4);
  EXPECT_EQ(price->text(), QStringLiteral("1,2354"));
  other->setFocus(Qt::TabFocusReason);
  EXPECT_DOUBLE_EQ(mat.Stored("PREIS"), 1.235);  // the column has three decimals
  EXPECT_EQ(price->text(), QStringLiteral("1,24"));
  mat.table.Cancel();
}

TEST_F(DataAwareTest, RefusedTextKeepsTheFocus) {
  mat.table.Open();
  auto* text = Add<ctl::TMOKDBEdit>("KURZTEXT");
  auto* menge = Add<ctl::TMOKDBEdit>("DATUM");
  Show();
  menge->setFocus();
  menge->selectAll();
  QTest::keyClicks(menge, "31.02.05");  // no date
  text->setFocus(Qt::TabFocusReason);
  QTest::qWait(20);
  EXPECT_TRUE(menge->hasFocus());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find("31.02.05"), std::string::npos) << boxes.shown[0].text;
  mat.table.Cancel();
}

}  // namespace

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPixmap>
#include <QTimer>

#include <filesystem>
#include <string>

#include "core/ui/MessageBox.h"
#include "masterdata/gewerk_gui/GewerkForm.h"
#include "core/options/KeIni.h"
#include "core/tablemaint/TableMaint.h"
#include "platform/dos/DosPath.h"
#include "tests/masterdata/material/Fixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kelvo::gewerk;

// A data directory whose main INI names it, with a few trades.
class GewerkFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The form keeps its place in the state INI beside the program: here, not
    // beside the test program, which every run and every parallel test shares.
    dos::SetProgramDir(dir_.path());
    std::filesystem::create_directories(dir_.path() + "/QUELM");
    ini_ = dir_.path() + "/tarvo.INI";
    {
      kelvo::TKeIniFile ini(ini_);
      ini.WriteString("Konstanten", "Laufwerk", dir_.path());
    }
    formtest::Create(TableDir(), kelvo::kGEWERK,
                     {{{"NR", "010"}, {"BEZ", "Maler und Lackierer"}},
                      {{"NR", "020"}, {"BEZ", "Fliesenleger"}},
                      {{"NR", "040"}, {"BEZ", "Sanitär und Heizung"}}});
  }
  void TearDown() override { dos::SetProgramDir(""); }
  std::string TableDir() const {
    kelvo::TKeIniFile ini(ini_);
    return dos::ToLinux(kelvo::TableDirectory(kelvo::kGEWERK, ini));
  }
  static void Shot(QWidget& w, const char* name) {
    const QString dir = QStringLiteral(KELVO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    w.grab().save(dir + "/" + name + ".png");
  }

  testsupport::TempDir dir_{"gewerkform"};
  std::string ini_;
  kelvo::ui::RecordingMessageBox boxes_;
  kelvo::ui::ScopedMessageBox scope_{boxes_};
};

TEST_F(GewerkFormTest, BrowseEditAndClose) {
  TGewerkForm form;
  form.LoadIni(ini_);
  form.show();
  QApplication::processEvents();
  ASSERT_TRUE(form.Logic().Table().Active()) << boxes_.Texts();
  EXPECT_EQ(form.windowTitle().toStdString(), "tarvo - Gewerke");
  EXPECT_FALSE(form.Button_Ok->isVisible());
  EXPECT_TRUE(form.Button_Aendern->isVisible());
  EXPECT_EQ(form.Button_Cancel->text().toStdString(), "Zurück");
  EXPECT_FALSE(form.MOKDBEdit_Bez->isEnabled());
  Shot(form, "gewerk-browse");

  form.Button_NeuClick();
  EXPECT_EQ(form.Button_Ok->text().toStdString(), "&Sichern");
  EXPECT_EQ(form.Button_Cancel->text().toStdString(), "&Ungültig");
  EXPECT_TRUE(form.MOKDBEdit_Nr->isEnabled());
  EXPECT_FALSE(form.DBMyNavigator->isVisible());
  EXPECT_EQ(form.Logic().Table().FieldByName("NR").AsString(), "011");
  form.Logic().Table().FieldByName("BEZ").SetAsString("Elektro");
  Shot(form, "gewerk-edit");
  form.Button_OkClick();
  EXPECT_FALSE(form.Logic().EditMode());
  EXPECT_EQ(form.Logic().Table().FieldByName("NR").AsString(), "011");

  // Aendern keeps the number.
  form.Button_AendernClick();
  EXPECT_FALSE(form.MOKDBEdit_Nr->isEnabled());
  EXPECT_TRUE(form.MOKDBEdit_Bez->isEnabled());
  form.Button_CancelClick();

  // A double click in browse mode closes with OK.
  form.MOK_DBGridDblClick();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.ModalResultOk());
  EXPECT_FALSE(form.Logic().Table().Active());
  EXPECT_TRUE(boxes_.shown.empty()) << boxes_.Texts();
}

// The grid has the focus after the show and after a save: Escape there
// leaves the form as "Zurück" does.
TEST_F(GewerkFormTest, EscapeOnTheGridClosesTheForm) {
  TGewerkForm form;
  form.LoadIni(ini_);
  form.show();
  form.activateWindow();
  QApplication::processEvents();
  ASSERT_TRUE(form.Logic().Table().Active()) << boxes_.Texts();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form.MOK_DBGrid, &press);
  QApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.ModalResultOk());
}

// Neu, a number typed over the proposal and Enter at once: the typed
// number is checked. A taken one is refused (its question answered No), so
// no second trade of that number is stored; a free one is stored.
TEST_F(GewerkFormTest, ANumberTypedAndSavedByEnterIsTheOneChecked) {
  TGewerkForm form;
  form.LoadIni(ini_);
  form.show();
  form.activateWindow();
  QApplication::processEvents();
  ASSERT_TRUE(form.Logic().Table().Active()) << boxes_.Texts();
  auto key = [](QWidget* w, int k, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
  };
  struct Case {
    const char* typed;
    bool stored;
  } cases[] = {{"010", false}, {"030", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    if (!form.Logic().EditMode()) form.Button_NeuClick();
    ASSERT_TRUE(form.Logic().EditMode());
    form.MOKDBEdit_Nr->setFocus();
    QApplication::processEvents();
    key(form.MOKDBEdit_Nr, Qt::Key_End);
    for (int i = 0; i < 3; ++i) key(form.MOKDBEdit_Nr, Qt::Key_Backspace);
    for (QChar ch : QString::fromLatin1(c.typed)) key(form.MOKDBEdit_Nr, ch.unicode(), ch);
    ASSERT_EQ(form.MOKDBEdit_Nr->text(), QString::fromLatin1(c.typed));
    key(form.MOKDBEdit_Nr, Qt::Key_Return);
    EXPECT_EQ(form.Logic().EditMode(), !c.stored);
    EXPECT_EQ(!boxes_.shown.empty(), !c.stored) << boxes_.Texts();
    boxes_.shown.clear();
  }
  form.Button_CancelClick();
  form.hide();
  formtest::TableSet t(TableDir(), kelvo::kGEWERK);
  int count010 = 0;
  for (t.table.First(); !t.table.Eof(); t.table.Next()) count010 += t.S("NR") == "010";
  EXPECT_EQ(count010, 1);
  EXPECT_TRUE(t.apollo.Seek("030"));
}

TEST_F(GewerkFormTest, SelectGewerkIsModalAndEndsWithTheForm) {
  // The user adds a trade and leaves with "Zurück".
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* f = dynamic_cast<TGewerkForm*>(w); f && f->isVisible()) {
        f->Button_NeuClick();
        f->Logic().Table().FieldByName("NR").SetAsString("7");
        f->Logic().Table().FieldByName("BEZ").SetAsString("Schreiner");
        f->Button_OkClick();
        f->Button_CancelClick();
      }
    }
  });
  EXPECT_FALSE(SelectGewerk(ini_));
  formtest::TableSet t(TableDir(), kelvo::kGEWERK);
  ASSERT_TRUE(t.apollo.Seek("007"));
  EXPECT_EQ(t.S("BEZ"), "Schreiner");
  EXPECT_TRUE(boxes_.shown.empty()) << boxes_.Texts();
}

}  // namespace

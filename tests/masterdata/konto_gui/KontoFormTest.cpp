// The account form offscreen: its controls in browse and edit mode, a new
// account typed into the real edits, the modal loop and a request that
// arrives while it runs; and the screenshots of the form under
// <build>/screenshots/.
#include "masterdata/konto_gui/KontoForm.h"

#include "components/controls/Mok_grid.h"
#include "components/controls/Mokdbctl.h"
#include "components/controls/MyNav.h"
#include "core/keform/Params.h"
#include "core/service/Requests.h"
#include "core/ui/MessageBox.h"
#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/Messages.h"
#include "platform/xbase/Engine.h"
#include "tests/core/syncservices/DescTables.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kelvo::konto::TKontoForm;
using kelvo::konto::TModalResult;
using Msg = std::tuple<uint16_t, win16::WPARAM, win16::LPARAM>;

// Types TEXT into W key by key, also characters beyond ASCII (QTest's key
// clicks take ASCII only).
void TypeText(QWidget* w, const QString& text) {
  for (QChar c : text) {
    // Qt's key codes for ASCII letters and digits are their upper-case characters, so b goes out
    // as key B with the text "b". Other characters such as ü or a blank get key 0, and the edit
    // takes them from the text alone.
    QKeyEvent press(QEvent::KeyPress, c.isLetterOrNumber() && c.unicode() < 128 ? c.toUpper().unicode() : 0,
                    Qt::NoModifier, QString(c));
    // sendEvent delivers at once and does not take the event over, so one on the stack is enough.
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

// Runs the real form with its widgets on a real table. Since the form's modal loop blocks the
// test, the steps are queued beforehand and run from inside that loop; results are checked there
// or after it returns.
class KontoFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prog_ = tmp_.path();
    dos::ResetDriveMap();
    dos::SetDriveMapFile(prog_ + "/none.ini");
    dos::SetProgramDir(prog_);
    kelvo::SetProgramParams({});
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    std::filesystem::create_directory(prog_ + "/D");
    kelvo::testing::CreateFromDesc(prog_ + "/D", kelvo::kKONTO);
    ini_ = prog_ + "/tarvo.INI";
    // The standard revenue account is already set, in Windows characters, so that the form has
    // something to show in its label from the start.
    std::ofstream(ini_, std::ios::binary) << "[Konstanten]\r\nLaufwerk=" << prog_ << "\r\nDIR_DATEN=\\D\r\n"
                                          << "[Defaultwerte]\r\nStdErl\xF6sKonto=8400\r\n";
    // The revenue accounts are out of order on purpose of the checks: the list begins with 8120,
    // the third record, followed by 8300.
    for (auto [id, nr, bez] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"0", "8400", "Erlöse 16 % USt"},
             {"0", "8300", "Erlöse 7 % USt"},
             {"0", "8120", "steuerfreie Umsätze"},
             {"0", "8519", "Provisionserlöse"},
             {"1", "3400", "Wareneingang 16 % Vorsteuer"},
             {"1", "4000", "Materialeinkauf"},
             {"2", "1000", "Werkstatt"},
         })
      Add(id, nr, bez);
    client_ = std::make_unique<win16::Window>("Client", "CLIENT",
                                              [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
                                                got_.emplace_back(m, w, l);
                                                return win16::LRESULT{0};
                                              });
  }
  // The forms live inside the tests and are gone by now; what remains is the client window, which
  // goes before the bus it is registered with.
  void TearDown() override {
    client_.reset();
    win16::SetMessageBus(nullptr);
    dos::ResetDriveMap();
    dos::SetProgramDir("");
  }

  void Add(const char* id, const char* nr, const char* bez) {
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(prog_ + "/D/KONTO.DBF");
    w.Append();
    w.SetRaw(w.F("ID"), id);
    w.SetRaw(w.F("NR"), nr);
    w.SetRaw(w.F("BEZ"), charset::Utf8ToAnsi(bez));
    w.Post();
    w.Close();
  }
  // Rows "ID|NR|BEZ" of the file, trimmed.
  std::vector<std::string> Rows() {
    xb::WorkArea w(std::make_shared<xb::Environment>());
    w.Open(prog_ + "/D/KONTO.DBF");
    std::vector<std::string> out;
    // In record order, so the account saved last is Rows().back().
    for (uint32_t r = 1; r <= w.RecCount(); ++r) {
      w.GoTo(r);
      auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
      };
      out.push_back(trim(w.GetString(w.F("ID"))) + "|" + trim(w.GetString(w.F("NR"))) + "|" +
                    trim(charset::AnsiToUtf8(w.GetString(w.F("BEZ")))));
    }
    return out;
  }
  std::vector<Msg> Received() {
    // Works off posted replies until none is left, then hands them out and empties got_; a later
    // call sees only newer ones.
    while (win16::ProcessPostedMessages() != 0) {
    }
    return std::exchange(got_, {});
  }
  // Runs STEPS inside the form's modal loop, then closes it if the steps
  // did not.
  TModalResult RunModal(TKontoForm& form, const kelvo::konto::TKontoCall& call, std::function<void()> steps) {
    bool ran = false;
    // Queued before ShowModal, because that call returns only when the form has closed. The timer
    // fires as soon as the form's loop handles events.
    QTimer::singleShot(0, &form, [&] {
      ran = true;
      // Checks on the focus widget need an active window, and input during the activation could go
      // astray.
      EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
      steps();
      // Steps may end with the form still open, and a failed ASSERT leaves only the steps, not
      // this function. The click on Zurück ends the loop in browse mode.
      if (form.isVisible()) form.Button_Cancel->click();
    });
    const TModalResult r = form.ShowModal(call);
    // Catches a ShowModal that returned without running its loop, where the expectations in the
    // steps would have been skipped without notice.
    EXPECT_TRUE(ran);
    return r;
  }
  static void Shoot(QWidget& w, const char* name) {
    const QString dir = QStringLiteral(KELVO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    QCoreApplication::sendPostedEvents();  // the layout after the last change
    const QString file = dir + QStringLiteral("/%1.png").arg(QString::fromUtf8(name));
    // An ASSERT needs a function without a return value; on failure it leaves only this helper,
    // and the calling test continues.
    ASSERT_TRUE(w.grab().save(file)) << file.toStdString();
  }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  testsupport::TempDir tmp_{"kontoform_test"};
  std::string prog_, ini_;
  kelvo::ui::RecordingMessageBox boxes_;
  kelvo::ui::ScopedMessageBox scope_{boxes_};
  std::unique_ptr<win16::Window> client_;
  std::vector<Msg> got_;
};

TEST_F(KontoFormTest, BrowseAndEditModeShowTheRightControls) {
  TKontoForm form;
  const TModalResult r = RunModal(form, kelvo::konto::CallForKontoModal(client_->Handle(), ini_), [&] {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("tarvo - Konten"));
    EXPECT_TRUE(form.RadioGroup_Art->isVisible());
    EXPECT_TRUE(form.MOK_DBGrid->isVisible());
    EXPECT_TRUE(form.DBMyNavigator->isVisible());
    EXPECT_FALSE(form.MOKDBEdit_Nr->isEnabled());
    EXPECT_FALSE(form.Button_Ok->isVisible()) << "no result record";
    EXPECT_EQ(form.Button_Cancel->text(), QStringLiteral("Zurück"));
    EXPECT_EQ(form.Label_StandardText->text(), QStringLiteral("Standard-Erlöskonto"));
    EXPECT_EQ(form.Label_Standard->text(), QStringLiteral("8400"));
    EXPECT_TRUE(form.Label_Standard->font().bold());
    EXPECT_EQ(form.MOKDBEdit_Nr->text(), QStringLiteral("8120"));
    // The jump follows from how many rows fit into the grid, which depends on font and style, so
    // only a plausible range is checked.
    EXPECT_GT(form.DBMyNavigator->Jump, 1) << "a page of the grid";
    EXPECT_LT(form.DBMyNavigator->Jump, 50);
    Shoot(form, "konto-browse");

    // The index of a radio button is the kind: 2 lists the cost centres, 1 the cost accounts.
    form.RadioGroup_ArtItems[2]->click();
    EXPECT_EQ(form.Label_StandardText->text(), QStringLiteral("Standard-Kostenstelle"));
    EXPECT_EQ(form.MOKDBEdit_Nr->text(), QStringLiteral("1000"));
    EXPECT_TRUE(form.MOKDBEdit_Nr->toolTip().startsWith(QStringLiteral("Soll eine Datenübergabe an DATEV")));
    form.RadioGroup_ArtItems[1]->click();
    EXPECT_EQ(form.MOKDBEdit_Nr->text(), QStringLiteral("3400"));

    form.Button_Aendern->click();
    EXPECT_FALSE(form.RadioGroup_Art->isVisible());
    EXPECT_FALSE(form.MOK_DBGrid->isVisible());
    EXPECT_FALSE(form.DBMyNavigator->isVisible());
    EXPECT_TRUE(form.MOKDBEdit_Bez->isEnabled());
    EXPECT_TRUE(form.Button_Ok->isVisible());
    EXPECT_EQ(form.Button_Ok->text(), QStringLiteral("&Sichern"));
    EXPECT_EQ(form.Button_Cancel->text(), QStringLiteral("&Ungültig"));
    EXPECT_FALSE(form.Button_Neu->isVisible());
    // In edit mode the number edit comes first on the form, but a change starts in the
    // description.
    EXPECT_EQ(QApplication::focusWidget(), form.MOKDBEdit_Bez);
    Shoot(form, "konto-edit");
    form.Button_Cancel->click();
    EXPECT_TRUE(form.MOK_DBGrid->isVisible());
    EXPECT_TRUE(form.isVisible()) << "Ungültig leaves edit mode only";
    ASSERT_TRUE(form.MOK_DBGrid->isVisible());
    // The grid was hidden during the edit, so it gets the focus back explicitly before the key is
    // sent. Escape closes here because the form is browsing again.
    form.MOK_DBGrid->setFocus();
    QTest::keyClick(form.MOK_DBGrid, Qt::Key_Escape);  // Zurück
    EXPECT_FALSE(form.isVisible());
  });
  EXPECT_EQ(r, TModalResult::Cancel);
  // Exactly one reply: leaving edit mode with the same button before did not send one.
  EXPECT_EQ(Received(), (std::vector<Msg>{{3025, 0, 3054}}));
  EXPECT_FALSE(form.InModalLoop());
}

// A new account typed into the real edits, as a user types it.
TEST_F(KontoFormTest, NewAccountTypedIntoTheEdits) {
  TKontoForm form;
  RunModal(form, kelvo::konto::CallForKontoModal(client_->Handle(), ini_), [&] {
    // The cost accounts are not empty, so Neu proposes no number and the typed 4980 is the whole
    // content of the edit.
    form.RadioGroup_ArtItems[1]->click();
    form.Button_Neu->click();  // Alt+N: the end-to-end test presses it
    ASSERT_TRUE(form.Model().EditMode());
    // Stops before any typing if the focus is elsewhere, because the keys are sent straight to the
    // edit and would hide a wrong focus.
    ASSERT_EQ(QApplication::focusWidget(), form.MOKDBEdit_Nr);
    QTest::keyClicks(form.MOKDBEdit_Nr, "4980");
    QTest::keyClick(form.MOKDBEdit_Nr, Qt::Key_Tab);
    // The ü is beyond what QTest's key clicks accept; the digits of the number are not.
    TypeText(form.MOKDBEdit_Bez, QStringLiteral("Bürobedarf"));
    Shoot(form, "konto-new");
    form.Button_Ok->click();  // Alt+S
    EXPECT_FALSE(form.Model().EditMode()) << boxes_.Texts();
    EXPECT_EQ(form.MOKDBEdit_Nr->text(), QStringLiteral("4980"));
    // By keyboard, as the end-to-end test does it: Shift+Tab from the grid.
    ASSERT_EQ(QApplication::focusWidget(), form.MOK_DBGrid);
    // Depends on the tab order: the button for the standard account comes directly before the
    // grid, which has the focus after saving.
    QTest::keyClick(form.MOK_DBGrid, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), form.Button_Standard);
    QTest::keyClick(form.Button_Standard, Qt::Key_Space);
    EXPECT_EQ(form.Label_Standard->text(), QStringLiteral("4980"));
  });
  // Read after the modal loop has ended. The 1 in front comes from the chosen kind and was typed
  // nowhere.
  EXPECT_EQ(Rows().back(), "1|4980|Bürobedarf");
  std::ifstream in(ini_, std::ios::binary);
  const std::string ini((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(ini.find("StdKostenKonto=4980\r\n"), std::string::npos) << ini;
}

TEST_F(KontoFormTest, SelectKontoHandsTheChosenAccountBack) {
  kelvo::konto::TKontoResult result;
  QWidget owner;
  owner.show();
  bool modal = false;
  // SelectKonto creates the form itself and blocks until it closes, so the steps are queued first
  // and look the form up as a child of the owner.
  QTimer::singleShot(0, [&] {
    auto* form = owner.findChild<TKontoForm*>();
    ASSERT_NE(form, nullptr);
    // Noted while the form is open and checked afterwards, when SelectKonto has returned.
    modal = form->windowModality() == Qt::WindowModal;
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Erlöskonto wählen"));
    EXPECT_TRUE(form->Button_Ok->isVisible());
    form->MOK_DBGrid->setFocus();
    // One row down from 8120, the lowest number, to 8300. A result of 8120 would mean that the
    // selection had ignored the move.
    QTest::keyClick(form->MOK_DBGrid, Qt::Key_Down);
    form->Button_Ok->click();
  });
  EXPECT_TRUE(kelvo::konto::SelectKonto(&owner, "Erlöskonto wählen", &result, ini_));
  EXPECT_TRUE(modal) << "modal above the form that asked";
  EXPECT_EQ(result.NR, "8300");
  EXPECT_EQ(result.BEZ, "Erlöse 7 % USt");
  // The account comes back through the result record, so no window is sent a reply.
  EXPECT_TRUE(Received().empty());
}

// 3064 is answered with its own number, and a request that arrives while
// the form runs its loop is served at once: its form opens above, and each
// form tells its own caller when it hides.
TEST_F(KontoFormTest, ARequestArrivingMeanwhileGetsItsOwnForm) {
  // Both windows record into got_. This one adds 1000 to the first parameter, so a reply with 0
  // shows up as 1000 here and reveals which window received it.
  win16::Window other("Other", "CLIENT", [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
    got_.emplace_back(m, static_cast<win16::WPARAM>(w + 1000), l);
    return win16::LRESULT{0};
  });
  kelvo::TFormRequest req;
  req.SeekKey = "24000";
  req.IniName = ini_;
  int inner = -1;
  QTimer::singleShot(0, [&] {
    auto forms = QApplication::topLevelWidgets();
    TKontoForm* outer = nullptr;
    for (QWidget* w : forms)
      if (auto* f = dynamic_cast<TKontoForm*>(w); f && f->isVisible()) outer = f;
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->MOKDBEdit_Nr->text(), QStringLiteral("4000"));
    // Queued before the second form opens and therefore run by that form's own loop, while the
    // outer one waits below it. It counts both forms and closes only the inner one.
    QTimer::singleShot(0, [&] {
      int visible = 0;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<TKontoForm*>(w); f && f->isVisible()) {
          ++visible;
          if (f != outer) {
            inner = 1;
            f->Button_Cancel->click();
          }
        }
      EXPECT_EQ(visible, 2);
    });
    // Returns after the inner form has closed, so the variables used by the queued steps are still
    // alive when those run.
    EXPECT_TRUE(kelvo::konto::OpenKontoForm(other.Handle(), ini_));
    // At this point only the inner form may have answered. Received() also empties the record, so
    // the check at the end sees just the outer form's reply with 3064.
    EXPECT_EQ(Received(), (std::vector<Msg>{{3025, 1000, 3054}}));
    outer->Button_Cancel->click();
  });
  EXPECT_TRUE(kelvo::konto::ShowKontoForm(client_->Handle(), &req));
  // Still -1 if the inner steps never ran or found no second form.
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(Received(), (std::vector<Msg>{{3025, 0, 3064}}));
}

TEST_F(KontoFormTest, FormThatCannotOpenItsTableStillTellsItsCaller) {
  std::filesystem::remove_all(prog_ + "/D");
  kelvo::FormCall call;
  call.Number = 3054;
  call.Caller = client_->Handle();
  call.IniName = ini_;
  testing::internal::CaptureStderr();
  // A request counts as served even if its form could not open; the failure shows in the message
  // box and on stderr instead.
  EXPECT_TRUE(kelvo::konto::ServeKontoRequest(call));
  const std::string err = testing::internal::GetCapturedStderr();
  // Compares the complete output, so a second line or a different reason would fail as well.
  EXPECT_EQ(err, "QUELM: Kontenformular: die Tabelle KONTO lässt sich nicht öffnen\n") << "one line with the reason";
  EXPECT_EQ(Received(), (std::vector<Msg>{{3025, 0, 3054}}));
  EXPECT_FALSE(boxes_.shown.empty());
}

}  // namespace

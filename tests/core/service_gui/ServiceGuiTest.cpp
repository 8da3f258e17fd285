/*
 * Runs the hidden main window, the form base class and two application-wide event filters on a
 * real QApplication. The fixture gives every test a fresh local message bus, heap and service
 * table, and main() creates the one application that all tests share. Tests drive the widgets by
 * clicks, events sent directly or posted window messages, then look at geometry, recorded calls,
 * files or the saved form state. Waits run the event loop, since posted messages and window
 * exposure need it.
 */
#include "core/keform/Params.h"
#include "core/keform/ScreenMetrics.h"
#include "core/keform_gui/KeFormWidget.h"
#include "core/service_gui/Accelerators.h"
#include "core/service_gui/Hints.h"
#include "core/service_gui/MessagePump.h"
#include "core/service_gui/Quelmain_gui.h"
#include "platform/dos/DosPath.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcutEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <tuple>
#include <vector>

namespace {

// The application lives in main(), on its stack: a static one would be
// destroyed after Qt's own statics (the test's input devices).
QApplication* g_app = nullptr;
// Usable only after main() has set g_app, which it does before the tests run.
QApplication& App() { return *g_app; }

class ServiceGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    prog_ = tmp_.path();
    dos::SetProgramDir(prog_);
    win16::SetMessageBus(win16::MakeLocalMessageBus());
    win16::SetGlobalHeap(win16::MakeLocalGlobalHeap());
    kelvo::Services().Clear();
  }
  void TearDown() override {
    // Openers set by a test hold references to its local variables, so they are cleared before
    // anything else.
    kelvo::Services().Clear();
    win16::SetGlobalHeap(nullptr);
    win16::SetMessageBus(nullptr);
    kelvo::SetProgramParams({});
    dos::SetProgramDir("");
  }
  testsupport::TempDir tmp_{"service_gui"};  // removed with the fixture
  std::string prog_;
};

TEST_F(ServiceGuiTest, TestPanelShowsTwelveButtonsCentred) {
  // The parameter /M switches on the test mode; without it ShowIfTestMode leaves the window
  // hidden, as a later test shows.
  kelvo::SetProgramParams({"/M"});
  kelvo::THiddenMainWidget w;
  w.ShowIfTestMode();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("tarvo Stammdaten"));
  EXPECT_EQ(w.size(), QSize(320, 200));
  EXPECT_EQ(w.minimumSize(), w.maximumSize());  // a fixed border
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // On a screen 800 wide this is (800 - 320) / 2 = 240. The tolerance of 1 allows for rounding on
  // odd sizes.
  EXPECT_NEAR(w.x(), (screen.width() - 320) / 2, 1);
  EXPECT_NEAR(w.y(), (screen.height() - 200) / 2, 1);

  // Object name, caption and top left corner. Rows lie 32 apart from 12 on; the third column uses
  // only the rows at 12 and 76.
  const std::tuple<const char*, const char*, int, int> buttons[] = {
      {"Button_GetAdresse", "Adressen", 19, 12},   {"Button_Floskel", "Floskeln", 19, 44},
      {"Button_Material", "Material", 19, 76},     {"Button_Leistung", "Leistungen", 19, 108},
      {"Button_Jumbo", "Jumbos", 19, 140},         {"Button_Angebot", "Angebot", 116, 12},
      {"Button_AuftBest", "AuftBest", 116, 44},    {"Button_Rechnung", "Rechnung", 116, 76},
      {"Button_Bestellung", "Bestellung", 116, 108}, {"Button_Nachkalk", "Nachkalk", 116, 140},
      {"Button_Projekt", "Projekt", 212, 12},      {"Button_TextDok", "TextDok", 212, 76},
  };
  int visible = 0;
  for (auto [name, caption, x, y] : buttons) {
    auto* b = w.findChild<QPushButton*>(QString::fromUtf8(name));
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->text(), QString::fromUtf8(caption));
    EXPECT_EQ(b->geometry(), QRect(x, y, 89, 26)) << name;
    // Adds 1 for a visible button, so the total of 12 also proves that none of them is hidden.
    visible += b->isVisible();
  }
  EXPECT_EQ(visible, 12);
  EXPECT_FALSE(w.Button1->isVisible());

  const QString png = QStringLiteral(KELVO_BINARY_DIR "/testpanel.png");
  ASSERT_TRUE(w.grab().save(png));
  QImage img(png);
  // The saved image is in device pixels, hence the factor on a scaled screen.
  EXPECT_EQ(img.size(), QSize(320, 200) * w.devicePixelRatio());
}

// A button asks its form with the panel as the caller; without the form the
// reply comes back to the panel, and the hand-over file exists afterwards.
TEST_F(ServiceGuiTest, TestButtonsCallTheOpenerWithThePanelAsCaller) {
  kelvo::SetProgramParams({"/M"});
  kelvo::THiddenMainWidget w;
  std::vector<std::tuple<uint16_t, win16::HWND, bool>> calls;
  for (uint16_t n : {3035, 3045, 3051})
    kelvo::Services().SetOpener(n, [&](const kelvo::FormCall& c) {
      calls.emplace_back(c.Number, c.Caller, c.Request.has_value());
      // True tells the service table that the form has taken the call, so no reply goes back to
      // the panel.
      return true;
    });
  QTest::mouseClick(w.Button_GetAdresse, Qt::LeftButton);
  QTest::mouseClick(w.Button_Angebot, Qt::LeftButton);
  QTest::mouseClick(w.Button_Nachkalk, Qt::LeftButton);
  const win16::HWND self = w.Service().Handle();
  EXPECT_EQ(calls, (std::vector<std::tuple<uint16_t, win16::HWND, bool>>{
                       {3035, self, false}, {3045, self, false}, {3051, self, false}}));
  kelvo::TMessagePump pump;
  QTest::mouseClick(w.Button_Material, Qt::LeftButton);  // no opener: 3025 (0, 3037) to the panel
  // The reply travels as a message, so the loop waits with qWait, which keeps events running, and
  // gives up after 30 seconds.
  QElapsedTimer t;
  t.start();
  while (!std::filesystem::exists(prog_ + "/$KELVO$.INI") && t.elapsed() < 30000) QTest::qWait(10);
  EXPECT_TRUE(std::filesystem::exists(prog_ + "/$KELVO$.INI"));
}

TEST_F(ServiceGuiTest, WithoutTestModeNothingIsShownAndShutdownEndsTheLoop) {
  kelvo::THiddenMainWidget w;
  kelvo::TMessagePump pump;
  w.ShowIfTestMode();
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.isEnabled());
  EXPECT_EQ(w.pos(), QPoint(-1000, -1000));
  // The zero timer fires only once exec() is running, so the shutdown message arrives inside the
  // loop that it has to end.
  QTimer::singleShot(0, [&] { win16::PostMessage(w.Service().Handle(), 3024, 0, 0); });
  // A way out if the shutdown does not work: exec() then returns 1 and the test fails instead of
  // hanging.
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(App().exec(), 0);
  EXPECT_TRUE(w.Service().Closed());
}

TEST_F(ServiceGuiTest, IdleTimerRunsEverySecond) {
  kelvo::THiddenMainWidget w;
  EXPECT_EQ(w.Timer_Close->interval(), 1000);
  EXPECT_TRUE(w.Timer_Close->isActive());
}

TEST_F(ServiceGuiTest, CaretInAHintIsALineBreak) {
  EXPECT_EQ(kelvo::TMultiLineHints::ShownText(QStringLiteral("Neu^Strg+N")), QStringLiteral("Neu\nStrg+N"));
  kelvo::THiddenMainWidget w;  // installs the filter
  // The widget has installed the filter already; a second call must not add another, or the event
  // would be handled twice.
  kelvo::InstallMultiLineHints();
  EXPECT_EQ(qApp->findChildren<kelvo::TMultiLineHints*>().size(), 1);
  QPushButton b(QStringLiteral("x"));
  b.setToolTip(QStringLiteral("Erste Zeile^Zweite Zeile"));
  b.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
  // The event is sent directly, so the test needs neither a mouse nor the delay before a tip.
  QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), b.mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(&b, &e);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Erste Zeile\nZweite Zeile"));
}

// A button's accelerator clicks it at once (Qt alone would click 100 ms
// later), so that what is typed right after it reaches what the click
// focused; a shared accelerator still only moves the focus.
TEST_F(ServiceGuiTest, AcceleratorsClickButtonsAtOnce) {
  kelvo::THiddenMainWidget w;  // installs the filter
  kelvo::InstallImmediateAccelerators();
  EXPECT_EQ(qApp->findChildren<kelvo::TImmediateAccelerators*>().size(), 1);
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* neu = new QPushButton(QStringLiteral("&Neu"), &form);
  layout->addWidget(neu);
  int clicks = 0;
  QObject::connect(neu, &QPushButton::clicked, [&] { ++clicks; });
  form.show();
  // The last argument says whether the key is ambiguous. False means that this button alone owns
  // it and must be clicked inside sendEvent, with no event loop run in between.
  QShortcutEvent once(QKeySequence(QStringLiteral("Alt+N")), 0, false);
  QApplication::sendEvent(neu, &once);
  EXPECT_EQ(clicks, 1);
  QShortcutEvent shared(QKeySequence(QStringLiteral("Alt+N")), 0, true);
  QApplication::sendEvent(neu, &shared);
  EXPECT_EQ(clicks, 1);
  // A disabled button must not be clicked by its accelerator, so the count stays at 1.
  neu->setEnabled(false);
  QApplication::sendEvent(neu, &once);
  EXPECT_EQ(clicks, 1);
}

// The name given here is also the section under which the form's state is stored.
class StateForm : public kelvo::TKeFormWidget {
 public:
  StateForm() : TKeFormWidget("TStateForm") {}
};

TEST_F(ServiceGuiTest, FormSavedMaximisedReopensMaximisedWithItsNormalSize) {
  // Sizes are stored relative to 96: with metrics of 120 the width 500 is saved as 500 * 96 / 120
  // = 400, and the height 400 as 320.
  kelvo::InitScreenMetrics(120, 120);
  {
    StateForm f;
    f.setGeometry(60, 70, 500, 400);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.SaveFormState(nullptr, nullptr, "");
    EXPECT_EQ(f.StateIni->ReadInteger("TStateForm", "Width", 0), 400);
    // Written after SaveFormState, so that the saved state says maximised although the form was
    // shown at its normal size.
    f.StateIni->WriteInteger("TStateForm", "Show", 3);
  }
  kelvo::InitScreenMetrics(96, 96);
  {
    StateForm f;
    f.RestoreFormState(nullptr, nullptr, nullptr);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_TRUE(f.isMaximized());
    const QRect n = f.normalGeometry();
    // The stored 400 by 320 comes back unscaled at 96, and only as the normal size, since the
    // window itself is maximised.
    EXPECT_EQ(n.size(), QSize(400, 320));
  }
}

}  // namespace

// The platform has to be chosen before QApplication is constructed, because the constructor loads
// the platform plugin. A value set from outside is kept.
int main(int argc, char** argv) {
  // Also when the test list is read, which runs without the test's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  g_app = &app;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

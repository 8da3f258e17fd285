#include "apps/quelm/QuelmApp.h"

#include "components/textserver/TextServer.h"
#include "core/keform/Params.h"
#include "core/keform_gui/KeFormWidget.h"
#include "core/options_gui/DirError.h"
#include "core/service/ExitProcs.h"
#include "core/service/SuiteLink.h"
#include "core/service_gui/MessagePump.h"
#include "core/service_gui/Quelmain_gui.h"
#include "core/tablemaint/TableMaint.h"
#include "core/ui_gui/QtUi.h"
#include "platform/printer_qt/QtPrinter.h"
#include "platform/win16/Session.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace quelm {
namespace {

// A signal to end (logout, kill) ends the loop the regular way, so that the
// exit procedures still tell the text-control server and the suite.
int g_signalPipe[2] = {-1, -1};
void OnEndSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

void CatchEndSignals() {
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa = {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h" || a == "/?") return true;
  }
  return false;
}

void PrintUsage() {
  std::printf(
      "Aufruf: QUELM [/M] [NAME.INI]\n"
      "Der Stammdaten-Dienst der KELVO-Suite. Sein Fenster bleibt verborgen; er bedient die Programme der Suite\n"
      "desselben Benutzers über die Sitzung %s.\n"
      "  /M         das Testfeld mit einem Knopf je Formular zeigen\n"
      "  NAME.INI   die Haupt-INI; ohne Laufwerk oder \"/\" neben dem Programm, Vorgabe tarvo.INI\n"
      "  --help     diese Hilfe\n"
      "Je Sitzung läuft ein QUELM; ein zweiter endet gleich wieder (Ende 1). Beenden: suitecall post 3024 0.\n"
      "Ohne Bildschirm verdeckt starten: QT_QPA_PLATFORM=offscreen QUELM &\n",
      win16::SessionDirectory().c_str());
}

// Qt's platform would end the program with its own message when there is
// no screen to connect to; say it in the program's words instead.
bool HasScreen() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0;
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

QtServices::QtServices()
    : dirErrors_(std::make_unique<kelvo::QtDirErrorDialogs>()),
      printers_(std::make_unique<printer::LazyQtPrinterService>()) {
  kelvo::ui::InstallQtUi();
  kelvo::SetDirErrorDialogs(dirErrors_.get());
  printer::SetPrinterService(printers_.get());
}

QtServices::~QtServices() {
  printer::SetPrinterService(nullptr);
  kelvo::SetDirErrorDialogs(nullptr);
  kelvo::ui::SetMessageBoxService(nullptr);
  kelvo::SetGaugeViewFactory(nullptr);
  kelvo::SetBusyCursorHook(nullptr);
  kelvo::SetMainWindowEnabler(nullptr);
}

int RunQuelm(int argc, char** argv, const std::function<void()>& registerForms) {
  if (AsksForHelp(argc, argv)) {
    PrintUsage();
    return 0;
  }
  if (!HasScreen()) {
    std::fprintf(stderr,
                 "QUELM: kein Bildschirm (DISPLAY und WAYLAND_DISPLAY sind leer).\n"
                 "Den Dienst verdeckt starten: QT_QPA_PLATFORM=offscreen QUELM &\n");
    return 1;
  }
  // Before anything shows: a second QUELM of the session would take the
  // requests meant for the first.
  std::string error;
  int running = 0;
  if (!win16::JoinSessionAlone("QUELM", &running, &error)) {
    if (running != 0) {
      std::fprintf(stderr, "QUELM: %s; dieser Aufruf endet.\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "QUELM: %s\nDie Programme der Suite erreichen diesen Dienst nicht.\n", error.c_str());
  }

  QApplication app(argc, argv);
  // The hidden window is never shown; the program ends by 3024 or by closing
  // the test panel, not when a form's window closes.
  app.setQuitOnLastWindowClosed(false);
  kelvo::ui::InstallGermanQtTexts();

  std::vector<std::string> params;
  const QStringList args = QCoreApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) params.push_back(args[i].toStdString());
  kelvo::SetProgramParams(std::move(params));
  // Before any unit or window can show a box.
  QtServices qtServices;

  kelvo::InitScreenMetricsFromScreen();
  kelvo::SetTextServerMessageBox([](const std::string& caption, const std::string& text) {
    // Without owner, the OK button only.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
  });
  kelvo::InitTextServerUnit();
  if (registerForms) registerForms();
  kelvo::InitSuiteLinkUnit();
  kelvo::InstallServiceErrorBox();

  CatchEndSignals();
  {
    kelvo::THiddenMainWidget hiddenMainForm;
    // A reorganisation disables the window while it runs (the test panel).
    kelvo::ui::InstallQtUi(&hiddenMainForm);
    kelvo::TMessagePump pump;
    std::unique_ptr<QSocketNotifier> ending;
    if (g_signalPipe[0] >= 0) {
      ending = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
      QObject::connect(ending.get(), &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    }
    hiddenMainForm.ShowIfTestMode();
    app.exec();
  }
  // The window is gone before the exit procedures look for windows.
  kelvo::RunExitProcs();
  kelvo::SetServiceErrorReporter(nullptr);
  win16::LeaveSession();
  return 0;
}

}  // namespace quelm

#include "apps/quelm/QuelmApp.h"

#include "components/textserver/TextServer.h"
#include "core/keform/Params.h"
#include "core/keform_gui/KeFormWidget.h"
#include "core/service/ExitProcs.h"
#include "core/service/SuiteLink.h"
#include "core/service_gui/MessagePump.h"
#include "core/service_gui/Quelmain_gui.h"
#include "platform/win16/Session.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

namespace quelm {

int RunQuelm(int argc, char** argv, const std::function<void()>& registerForms) {
  QApplication app(argc, argv);
  // The hidden window is never shown; the program ends by 3024 or by closing
  // the test panel, not when a form's window closes.
  app.setQuitOnLastWindowClosed(false);

  std::vector<std::string> params;
  const QStringList args = QCoreApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) params.push_back(args[i].toStdString());
  kelvo::SetProgramParams(std::move(params));

  std::string error;
  if (!win16::JoinSession("QUELM", &error))
    std::fprintf(stderr, "QUELM: %s\nDie Programme der Suite erreichen diesen Dienst nicht.\n", error.c_str());

  kelvo::InitScreenMetricsFromScreen();
  kelvo::SetTextServerMessageBox([](const std::string& caption, const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(caption), QString::fromStdString(text),
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
  });
  kelvo::InitTextServerUnit();
  if (registerForms) registerForms();
  kelvo::InitSuiteLinkUnit();
  kelvo::InstallServiceErrorBox();

  {
    kelvo::THiddenMainWidget hiddenMainForm;
    kelvo::TMessagePump pump;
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

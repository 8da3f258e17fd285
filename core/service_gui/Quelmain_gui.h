#pragma once
// THiddenMainWidget: the window of THiddenMainForm. Started with "/M" it is
// the test panel (320 x 200, one button per form, centred, fixed border);
// otherwise it is never shown: it stays at -1000,-1000, disabled, without a
// taskbar entry. It runs the idle timer and ends the Qt loop when the
// service closes it.
#include "core/service/Quelmain.h"

#include <QWidget>

#include <memory>

class QPushButton;
class QTimer;

namespace kelvo {

class THiddenMainWidget : public QWidget {
  Q_OBJECT
 public:
  explicit THiddenMainWidget(QWidget* parent = nullptr);
  ~THiddenMainWidget() override;

  THiddenMainForm& Service() { return *service_; }

  // Shows the window in test mode; does nothing otherwise.
  void ShowIfTestMode();

  QTimer* Timer_Close = nullptr;
  QPushButton* Button_GetAdresse = nullptr;
  QPushButton* Button_Floskel = nullptr;
  QPushButton* Button_Material = nullptr;
  QPushButton* Button_Leistung = nullptr;
  QPushButton* Button_Jumbo = nullptr;
  QPushButton* Button_Angebot = nullptr;
  QPushButton* Button_AuftBest = nullptr;
  QPushButton* Button_Rechnung = nullptr;
  QPushButton* Button_Bestellung = nullptr;
  QPushButton* Button_Nachkalk = nullptr;
  QPushButton* Button_Projekt = nullptr;
  QPushButton* Button_TextDok = nullptr;
  QPushButton* Button1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class Form;
  QPushButton* TestButton(const char* name, const char* caption, int x, int y, uint16_t request);

  std::unique_ptr<THiddenMainForm> service_;
};

// Shows the service's failures in a message box once the request that
// failed has returned (a sent request's sender must get its answer first).
void InstallServiceErrorBox();

}  // namespace kelvo

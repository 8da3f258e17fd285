#pragma once
// The Qt forms of the service core's message boxes and of the progress
// window TGaugeForm. Install them once the application object exists.
#include <functional>
#include <memory>

#include <QDialog>

#include "core/tablemaint/Gaugform.h"
#include "core/ui/MessageBox.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QWidget;

class QTranslator;

namespace kelvo::ui {

// Message boxes as QMessageBox with the German buttons "OK", "Abbrechen",
// "Ja", "Nein" (object names "OK", "Abbrechen", "Ja", "Nein"), the
// application's display name as caption.
class QtMessageBox : public MessageBoxService {
 public:
  MsgResult Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
  // Called with the box just before it runs (tests answer it from here).
  std::function<void(QMessageBox& box)> OnShow;
};

// The progress window: caption "Einen Moment bitte...", bold, centred, no
// border icons; Gauge1 (0-100, blue on white), Label_Oben, Label_Unten.
class TGaugeWindow : public QDialog {
 public:
  explicit TGaugeWindow(QWidget* parent = nullptr);
  QProgressBar* Gauge1;
  QLabel* Label_Oben;
  QLabel* Label_Unten;
};

// The GaugeView of TGaugeForm on a TGaugeWindow.
class QtGaugeView : public kelvo::GaugeView {
 public:
  QtGaugeView();
  ~QtGaugeView() override;
  void SetLabels(const std::string& oben, const std::string& unten) override;
  void Show() override;
  void SetPosition(int percent) override;
  void ProcessMessages() override;
  void Close() override;
  TGaugeWindow& Window() { return *window_; }

 private:
  std::unique_ptr<TGaugeWindow> window_;
};

// Installs the Qt message boxes (a process-wide QtMessageBox), the progress
// windows, the hourglass and, when MAINWINDOW is given, its disabling
// during a reorganisation.
void InstallQtUi(QWidget* mainWindow = nullptr);

// Qt's own dialogs and menus (printer set-up, the edits' context menu) speak
// German like the rest of the suite, whatever the user's locale. Without the
// translation files they stay English (nullptr). The translator belongs to
// the application.
QTranslator* InstallGermanQtTexts();

}  // namespace kelvo::ui

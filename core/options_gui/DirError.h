#pragma once
// The "Datenfehler" dialog and the dialog service that shows it.
#include <QDialog>

#include "core/options/DirError.h"

class QLabel;
class QPushButton;

namespace kelvo {

// Modal, bold font, centred on the screen, a warning picture; Label1 holds
// the message set by the caller, Label2 and Label3 the fixed texts.
class TDirErrorDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TDirErrorDlg(QWidget* parent = nullptr);

  QLabel* Image = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* OKBtn = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Shows each message in a TDirErrorDlg and waits until the user closed it.
// Install it with SetDirErrorDialogs() once the application object exists.
class QtDirErrorDialogs : public DirErrorDialogs {
 public:
  void ShowDirError(const std::string& message) override;
};

}  // namespace kelvo

#pragma once
// Multi-line hints: a "^" in any tool tip of the program is a line break
// (the forms' hint texts are written that way). The hidden main window
// installs the filter once for the whole application.
#include <QObject>
#include <QString>

namespace kelvo {

class TMultiLineHints : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The text as shown: every "^" becomes a line break.
  static QString ShownText(QString hint);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs one filter on the application (again: no second one).
void InstallMultiLineHints();

}  // namespace kelvo

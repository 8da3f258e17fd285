#pragma once
// TCurrencyButton: the panel-sized toggle between the national currency
// and EUR. A left press switches (and fires OnChange), a right press fires
// OnRightClick; with SetCurrencyString the button switches the program's
// current currency (ProgramCurrency()).
#include <QWidget>

#include <functional>

#include "components/controls/logic/Currency.h"

namespace ctl {

class TCurrencyButton : public QWidget {
  Q_OBJECT
 public:
  explicit TCurrencyButton(QWidget* parent = nullptr);

  bool IsEuro() const { return core_.IsEuro(); }
  void SetIsEuro(bool on);
  QString CurStr() const { return QString::fromStdString(core_.CurStr()); }
  void SetCurStr(const QString& s);
  bool SetCurrencyString() const { return core_.SetCurrencyString; }
  void SetSetCurrencyString(bool on) { core_.SetCurrencyString = on; }
  // A single border: 42 x 29 instead of 40 x 27.
  bool SingleBorder() const { return single_; }
  void SetSingleBorder(bool on);
  const TCurrencyButtonCore& Core() const { return core_; }

  std::function<void()> OnChange;
  std::function<void()> OnRightClick;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TCurrencyButtonCore core_;
  bool single_ = false;
};

}  // namespace ctl

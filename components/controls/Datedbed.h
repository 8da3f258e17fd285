#pragma once
// TDateDBEdit: the date edit on a date field of a data set, with the
// calendar pop-up of TDateEdit and the data-aware behaviour of
// TMOKBaseDBEdit. A typed date is rewritten in the short date format when it
// is written into the field.
#include <functional>
#include <memory>

#include "components/controls/Dateedit.h"
#include "components/controls/Mokdbctl.h"

namespace ctl {

class TDateDBEdit : public TMOKBaseDBEdit {
  Q_OBJECT
 public:
  explicit TDateDBEdit(QWidget* parent = nullptr);
  ~TDateDBEdit() override;

  double Date() const { return DateCore().Date(); }
  void SetDate(double d) { DateCore().SetDate(d); }
  TDateEditSupport& Support() { return *support_; }
  void PlacePopup() { support_->PlacePopup(); }
  std::function<void()> OnDateChange;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void DoPaste() override {}
  bool Leaving(QFocusEvent* e) override;

 private:
  TDateDBEditCore& DateCore() { return static_cast<TDateDBEditCore&>(Core()); }
  const TDateDBEditCore& DateCore() const { return const_cast<TDateDBEdit*>(this)->DateCore(); }
  void TakeDate(double d);
  std::unique_ptr<TDateEditSupport> support_;
};

}  // namespace ctl

#pragma once
// TMOKForm: base of the maker's dialog forms.
//
// OnAfterCreate runs at the end of creation, when the subclass is
// complete, and OnBeforeDestroy before anything is torn down. A C++ base
// constructor or destructor cannot see the subclass, so the subclass calls
// AfterConstruction() as the last statement of its constructor and
// BeforeDestruction() as the first of its destructor (the base destructor
// calls the latter when the subclass did not).
#include <QDialog>
#include <functional>

namespace kelvo {

class TMOKForm : public QDialog {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(TMOKForm* sender)>;

  explicit TMOKForm(QWidget* parent = nullptr);
  ~TMOKForm() override;

  // ShowHint := the options' "HilfenZeigen" (when an options object exists),
  // then OnAfterCreate when assigned. Runs once.
  void AfterConstruction();
  // OnBeforeDestroy when assigned. Runs once.
  void BeforeDestruction();

  // Whether the tool tips of this form and its controls show.
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool show) { showHint_ = show; }

  TNotifyEvent OnAfterCreate;
  TNotifyEvent OnBeforeDestroy;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool showHint_ = true;
  bool created_ = false;
  bool destroying_ = false;
};

}  // namespace kelvo

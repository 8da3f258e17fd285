#pragma once
// The date edits' common part (TDateEditSupport: the calendar button inside
// the edit, the pop-up, the typing filter, the exit check) and the free date
// edit TDateEdit. The data-aware TDateDBEdit is in Datedbed.h.
//
// The exit check (an empty or invalid date cannot be left) applies only to
// focus moves inside the same window: a click on a Cancel button, a window
// switch and the edit's own pop-up never trap the focus.
#include <QObject>

#include <functional>
#include <memory>

#include "components/controls/Calpop.h"
#include "components/controls/Mok_edit.h"
#include "core/keform_gui/KeFormWidget.h"

class QFocusEvent;
class QKeyEvent;
class QLineEdit;
class QToolButton;

namespace ctl {

class TDateEditSupport : public QObject, public TCalPopOwner, public kelvo::TKeFormMoveListener {
  Q_OBJECT
 public:
  // DATE: the edit's date; TAKE: a date chosen in the pop-up (queued).
  TDateEditSupport(QLineEdit* edit, bool dataAware, std::function<double()> date,
                   std::function<void(double)> take);
  ~TDateEditSupport() override;

  bool CalendarOnEnter = false;
  bool InvalidExitEnabled = false;
  bool ButtonVisible() const { return buttonVisible_; }
  void SetButtonVisible(bool on);
  bool NotifyCalpopChanges() const { return notify_; }
  void SetNotifyCalpopChanges(bool on);
  TfrmCalPop* Popup() const { return popup_.get(); }
  QToolButton* Button() const { return button_; }

  // The edit's events.
  void Resized();
  void ButtonClick();
  void Enter();
  // False: the edit keeps the focus (beep; the focus comes back).
  bool Exit(QFocusEvent* e);
  // True when the key was handled here (refused, toggled).
  bool KeyPress(QKeyEvent* e);
  bool KeyDown(QKeyEvent* e);
  void KeyUp();
  void MouseUp();
  void TogglePopup();
  void PlacePopup();
  // A date shown by the edit: the pop-up follows.
  void ShowInPopup(double date);

  // TCalPopOwner
  double PopupOwnerDate() const override { return date_(); }
  void PopupTakeDate(double date) override { take_(date); }
  QRect PopupOwnerRect() const override;
  // TKeFormMoveListener
  void FormMoved() override { PlacePopup(); }

  // The focus went to a button that cancels (its "cancelButton" property,
  // the reject role of a button box, or the caption "Abbrechen").
  static bool IsCancelButton(QWidget* w);

 private:
  void FreePopup();
  QLineEdit* edit_;
  QToolButton* button_;
  std::unique_ptr<TfrmCalPop> popup_;
  std::function<double()> date_;
  std::function<void(double)> take_;
  bool buttonVisible_ = true;
  bool notify_ = true;
};

class TDateEdit : public TMOKBaseEdit {
  Q_OBJECT
 public:
  explicit TDateEdit(QWidget* parent = nullptr);
  ~TDateEdit() override;

  double Date() const { return date_; }
  void SetDate(double d);
  TDateEditSupport& Support() { return *support_; }
  void PlacePopup() { support_->PlacePopup(); }

  std::function<void()> OnDateChange;
  std::function<void()> OnChangeByUser;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void DoPaste() override;
  void DoCut() override;

 private:
  void TakeDate(double d);
  double date_ = 0;
  std::unique_ptr<TDateEditSupport> support_;
  bool refocusing_ = false;
};

}  // namespace ctl

#pragma once
// The calendar pop-up of the date edits (TfrmCalPop): a small borderless
// window that stays on top, shows one month and lets the user pick a day
// with the mouse or the keyboard. Its edit is its owner; the pop-up asks it
// for its date and screen rectangle and hands chosen dates to it queued and
// by value, so a date chosen just before the edit frees the pop-up still
// arrives.
#include <QWidget>

#include "components/controls/logic/DateEditCore.h"

namespace ctl {

// What the pop-up needs of its edit.
class TCalPopOwner {
 public:
  virtual ~TCalPopOwner() = default;
  virtual double PopupOwnerDate() const = 0;   // 0 = none
  virtual void PopupTakeDate(double date) = 0;  // called queued
  virtual QRect PopupOwnerRect() const = 0;     // screen coordinates
};

class TfrmCalPop : public QWidget {
  Q_OBJECT
 public:
  // OWNEREDIT receives the queued hand-overs (they are dropped when it is gone).
  TfrmCalPop(QWidget* ownerEdit, TCalPopOwner* owner);

  bool NotifyChanges() const { return model_.NotifyChanges; }
  void SetNotifyChanges(bool on) { model_.NotifyChanges = on; }
  void SetDate(double date);
  double Date() const { return model_.Date(); }
  void PlaceAtOwner();
  void MoveDate(int days);
  const TCalPopModel& Model() const { return model_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void HandOver(int count);
  QWidget* ownerEdit_;
  TCalPopOwner* owner_;
  TCalPopModel model_;
};

}  // namespace ctl

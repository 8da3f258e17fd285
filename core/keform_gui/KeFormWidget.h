#pragma once
// The Qt side of TKeForm: a data form is a TKeFormWidget, whose window calls
// (showing, placement, screen, border) are answered by the widget. The
// behaviour stays in TKeForm and in the form's own plain classes.
#include "core/keform/Keform.h"

#include <QWidget>

namespace kelvo {

// A control whose pop-up must follow its form when the form moves (the date
// edits' calendar pop-up).
class TKeFormMoveListener {
 public:
  virtual ~TKeFormMoveListener() = default;
  virtual void FormMoved() = 0;
};

class TKeFormWidget : public QWidget, public TKeForm {
  Q_OBJECT
 public:
  TKeFormWidget(std::string className, QWidget* parent = nullptr);

  bool Showing() const override;
  TWindowPlacement GetWindowPlacement() const override;
  void SetWindowPlacement(const TWindowPlacement& normal, bool maximised) override;
  TScreenSize ScreenSize() const override;
  bool HasDialogBorder() const override { return dialogBorder_; }

  // A form with a dialog border keeps its design size on restore.
  void SetDialogBorder(bool on) { dialogBorder_ = on; }

 protected:
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool dialogBorder_ = false;
};

// Reads the pixels per inch of the primary screen into the screen metrics.
void InitScreenMetricsFromScreen();

}  // namespace kelvo

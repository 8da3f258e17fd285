#pragma once
// The maker's single-line edits on Qt: TMOKBaseEdit (colours for the
// enabled and disabled state, select-all on keyboard focus, Enter and
// Escape left to the dialog), TMOKEdit (alignment), TNumEdit (numbers with
// live German formatting and the calculator on a right click),
// TMOKDokNrEdit (a document number edited digit by digit under its mask),
// the currency label TCurrencyLabel and FocusAndSelectAll.
//
// The widgets are thin: what a key does is decided by the plain classes of
// components/controls/logic; the widgets feed them the text and selection
// and show the answer. Copy and select-all shortcuts work in every edit;
// paste, cut and delete go through the edit's filter (keyboard, context
// menu and middle button alike).
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <string>

#include "components/controls/logic/NumEditCore.h"

namespace ctl {

class TMOKBaseEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TMOKBaseEdit(QWidget* parent = nullptr);

  QColor EnabledColor() const { return enabledColor_; }
  void SetEnabledColor(const QColor& c);
  QColor DisabledColor() const { return disabledColor_; }
  void SetDisabledColor(const QColor& c);
  // Select the whole text when the focus comes from the keyboard.
  bool AutoSelect = true;

  std::function<void()> OnEnter;
  std::function<void()> OnExit;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

  // The text-changing requests; the defaults act as a plain line edit.
  // A typed text (one character) arrives at TypeText.
  virtual void TypeText(const QString& text) { insert(text); }
  virtual void DoBackspace() { backspace(); }
  virtual void DoDelete() { del(); }
  virtual void DoPaste() { paste(); }
  virtual void DoCut() { cut(); }
  // Keys that are not text (arrows, Home, End ...): true when consumed.
  virtual bool SpecialKey(QKeyEvent* e) { return false; }
  virtual void Entered() {}
  virtual void Left(QFocusEvent* e) {}
  // Undo and redo would bring back a text past the edit's rules (and its
  // value): only the plain edit allows them.
  virtual bool AllowUndo() const { return false; }

  void ApplyColor();
  // The last focus-in only brought the focus back after a window switch or
  // a pop-up (no OnEnter then, as the focus never left the form).
  bool Returned() const { return returned_; }

 private:
  QColor enabledColor_;
  QColor disabledColor_;
  bool away_ = false;
  bool returned_ = false;
};

class TMOKEdit : public TMOKBaseEdit {
  Q_OBJECT
 public:
  explicit TMOKEdit(QWidget* parent = nullptr);
  Qt::Alignment Alignment() const { return alignment(); }
  void SetAlignment(Qt::Alignment a) { setAlignment(a | Qt::AlignVCenter); }
  // False: the text cannot run past the visible width.
  bool ScrollEnabled = false;

 protected:
  void TypeText(const QString& text) override;
  void DoPaste() override;
  bool AllowUndo() const override { return true; }

 private:
  bool Fits(const QString& text) const;
};

class TNumEdit : public TMOKBaseEdit {
  Q_OBJECT
 public:
  explicit TNumEdit(QWidget* parent = nullptr);

  double CurrentValue() const { return core_.CurrentValue(); }
  // Shows V; never fires OnChangeValue.
  void SetValue(double v);
  // Parses and shows a number text ("*****" when it is none).
  void SetText(const QString& s);
  TNumEditDecimals Decimals() const { return core_.Decimals(); }
  void SetDecimals(TNumEditDecimals d);
  int MaxSetDec() const { return core_.MaxSetDec(); }
  void SetMaxSetDec(int n);
  bool SelfDisable() const { return core_.SelfDisable(); }
  void SetSelfDisable(bool on) { core_.SetSelfDisable(on); }
  bool MinusEnabled() const { return core_.MinusEnabled(); }
  void SetMinusEnabled(bool on);
  bool RechnerOnRightClick = true;
  std::function<void()> OnChangeValue;
  TNumEditCore& Core() { return core_; }

 signals:
  void changeValue();

 protected:
  void TypeText(const QString& text) override;
  void DoBackspace() override { Apply(TEditOp::Backspace); }
  void DoDelete() override { Apply(TEditOp::Delete); }
  void DoPaste() override;
  void DoCut() override;
  void Entered() override;
  void Left(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void Apply(TEditOp op, const std::string& ch = {});
  void ChangeValue();
  TNumEditCore core_;
};

class TMOKDokNrEdit : public TMOKBaseEdit {
  Q_OBJECT
 public:
  explicit TMOKDokNrEdit(QWidget* parent = nullptr);
  const std::string& DokNrMask() const { return mask_; }
  void SetDokNrMask(const std::string& mask) { mask_ = mask.substr(0, 15); }
  Qt::Alignment Alignment() const { return alignment(); }
  void SetAlignment(Qt::Alignment a) { setAlignment(a | Qt::AlignVCenter); }
  bool ScrollEnabled = false;
  // The text changed, except by an accepted digit (which the edit swallows).
  std::function<void()> OnChange;

 protected:
  void TypeText(const QString& text) override;
  void DoBackspace() override;
  void DoPaste() override;
  void DoCut() override;

 private:
  void Key(char key);
  std::string mask_ = "nnnnnb/jj";
};

// "EUR" or the national currency of ProgramCurrency().
class TCurrencyLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TCurrencyLabel(QWidget* parent = nullptr);
  bool IsEURO() const { return isEuro_; }
  void SetIsEURO(bool on);

 private:
  bool isEuro_ = false;
};

// Focus and the whole text selected, when the edit is visible and enabled.
void FocusAndSelectAll(QLineEdit* edit);

// The colours of the forms ("clWindow", "clBtnFace").
QColor ClWindow();
QColor ClBtnFace();

}  // namespace ctl

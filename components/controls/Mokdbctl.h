#pragma once
// The data-aware edits on Qt: TMOKBaseDBEdit (one field of a data set,
// read-only unless the data set is edited, the first key puts it into edit
// state, Escape reloads, leaving writes), TMOKDBEdit (alignment) and
// TNumDBEdit (the numeric edit on a money field with its DM/EUR twin).
//
// The behaviour lives in components/controls/logic/DBEditCore.h; errors of
// the data set (a record locked by another user, a text the field refuses)
// are shown in the application's error box and change nothing.
#include <QLineEdit>

#include <functional>
#include <memory>
#include <string>

#include "components/controls/logic/DBEditCore.h"

namespace ctl {

class TMOKBaseDBEdit : public QLineEdit, public TDBEditView {
  Q_OBJECT
 public:
  explicit TMOKBaseDBEdit(QWidget* parent = nullptr);
  ~TMOKBaseDBEdit() override;

  db::TDataSource* DataSource() const { return core_->DataSource(); }
  void SetDataSource(db::TDataSource* s) { core_->SetDataSource(s); }
  const std::string& DataField() const { return core_->DataField(); }
  void SetDataField(const std::string& name) { core_->SetDataField(name); }
  bool ReadOnly() const { return core_->ReadOnly(); }
  void SetReadOnly(bool on) { core_->SetReadOnly(on); }
  db::TField* Field() const { return core_->Field(); }
  bool HoldValue() const { return core_->HoldValue; }
  void SetHoldValue(bool on) { core_->HoldValue = on; }

  QColor EnabledColor() const { return enabledColor_; }
  void SetEnabledColor(const QColor& c);
  QColor DisabledColor() const { return disabledColor_; }
  void SetDisabledColor(const QColor& c);
  bool AutoSelect = true;

  std::function<void()> OnChange;
  std::function<void()> OnEnter;
  std::function<void()> OnExit;

  // TDBEditView
  std::string ViewText() const override { return text().toStdString(); }
  void SetViewText(const std::string& t) override;
  void SetViewReadOnly(bool r) override { setReadOnly(r); }
  void SetViewMaxLength(int l) override {
    // setMaxLength sets the text again and loses the selection: only on a change
    const int m = l > 0 ? l : 32767;
    if (m != maxLength()) setMaxLength(m);
  }
  void SelectAllText() override { selectAll(); }
  void SetViewEnabled(bool on) override { setEnabled(on); }

 protected:
  // Derived edits bring their own core (numbers, dates).
  TMOKBaseDBEdit(QWidget* parent, std::unique_ptr<TDBEditCore> (*make)(TDBEditView&));
  TDBEditCore& Core() { return *core_; }

  void keyPressEvent(QKeyEvent* e) override;
  // Text an input method commits (X11's compose input context delivers
  // typed characters this way) takes the way of typed keys.
  void inputMethodEvent(QInputMethodEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

  // Runs FN; an error of the data set goes to the error box. False then.
  bool Guarded(const std::function<void()>& fn);
  // Puts the data set into edit state for a change; false when it cannot.
  bool Editable();

  virtual void TypeText(const QString& text) { insert(text); }
  virtual void DoBackspace() { backspace(); }
  virtual void DoDelete() { del(); }
  virtual void DoPaste() { paste(); }
  virtual void DoCut() { cut(); }
  virtual bool SpecialKey(QKeyEvent* e) { return false; }
  virtual void Entered() {}
  // Leaving the edit inside its window; false keeps the focus here.
  virtual bool Leaving(QFocusEvent* e) { return true; }

  void ApplyColor();

 private:
  void Init();
  std::unique_ptr<TDBEditCore> core_;
  QColor enabledColor_;
  QColor disabledColor_;
  bool refocusing_ = false;
  bool away_ = false;

 protected:
  bool returned_ = false;  // see TMOKBaseEdit::Returned
};

class TMOKDBEdit : public TMOKBaseDBEdit {
  Q_OBJECT
 public:
  explicit TMOKDBEdit(QWidget* parent = nullptr) : TMOKBaseDBEdit(parent) {}
  Qt::Alignment Alignment() const { return alignment(); }
  void SetAlignment(Qt::Alignment a) { setAlignment(a | Qt::AlignVCenter); }
};

class TNumDBEdit : public TMOKBaseDBEdit {
  Q_OBJECT
 public:
  explicit TNumDBEdit(QWidget* parent = nullptr);

  double CurrentValue() const { return Num().Num().CurrentValue(); }
  void SetValue(double v);
  TNumEditDecimals Decimals() const { return Num().Num().Decimals(); }
  void SetDecimals(TNumEditDecimals d);
  int MaxSetDec() const { return Num().Num().MaxSetDec(); }
  void SetMaxSetDec(int n) { Num().Num().SetMaxSetDec(n); }
  bool MinusEnabled() const { return Num().Num().MinusEnabled(); }
  void SetMinusEnabled(bool on);
  bool SelfDisable() const { return Num().Num().SelfDisable(); }
  void SetSelfDisable(bool on) { Num().Num().SetSelfDisable(on); }
  bool RechnerOnRightClick = true;
  const std::string& DataFieldEuro() const { return Num().DataFieldEuro(); }
  void SetDataFieldEuro(const std::string& n) { Num().SetDataFieldEuro(n); }
  bool UseEuroField() const { return Num().UseEuroField(); }
  void SetUseEuroField(bool on) { Num().SetUseEuroField(on); }
  bool ShowAsEuro() const { return Num().ShowAsEuro(); }
  void SetShowAsEuro(bool on) { Num().SetShowAsEuro(on); }
  bool& SyncDMFromEuro() { return Num().SyncDMFromEuro; }
  bool& SyncEuroFromDM() { return Num().SyncEuroFromDM; }
  std::function<void()> OnChangeValue;

 protected:
  void TypeText(const QString& text) override;
  void DoBackspace() override { Apply(TEditOp::Backspace); }
  void DoDelete() override { Apply(TEditOp::Delete); }
  void DoPaste() override;
  void DoCut() override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool Leaving(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  TNumDBEditCore& Num() { return static_cast<TNumDBEditCore&>(Core()); }
  const TNumDBEditCore& Num() const { return const_cast<TNumDBEdit*>(this)->Num(); }
  void Apply(TEditOp op, const std::string& ch = {});
  void ChangeValue();
};

}  // namespace ctl

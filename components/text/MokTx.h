#pragma once
// The text control and its tool windows as form components: TMOKTextControl
// hosts one text window, TMOKTXButtonBar, TMOKTXRuler and TMOKTXStatusBar one
// tool window each. Properties become text-window messages, notifications
// become events and go on to the tool windows and the hosting form; editing
// keys are posted to the form as commands (MokTxTables.h holds the tables).
//
// Each component owns a window of the message layer: the parent of its text
// or tool window. Hosting forms receive the commands through ParentWindow (a
// window of the message layer) and OnCommand.
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "components/text/MokTxTables.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/win16/Messages.h"



namespace tx {
class TextWindow;
class StatusBar;
}  // namespace tx

namespace txt {

using win16::HWND;
using win16::LPARAM;
using win16::LRESULT;
using win16::WPARAM;

enum class TBorderStyle { bsNone, bsSingle };

class TMOKTXButtonBar;
class TMOKTXRuler;
class TMOKTXStatusBar;
class TMOKTextControl;

class TMOKTXButtonBar : public QWidget {
  Q_OBJECT

 public:
  explicit TMOKTXButtonBar(QWidget* parent = nullptr);
  ~TMOKTXButtonBar() override;
  HWND Handle() const { return bar_; }
  HWND OwnWindow() const { return own_.Handle(); }

  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int w);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle s);
  bool DblClickDlgs() const { return dblClickDlgs_; }
  void SetDblClickDlgs(bool on);

  std::function<void(TMOKTXButtonBar*)> OnColorSelect, OnSetPgFrame;
  // The colour dialog (test seam): the colour to use, or false for cancel.
  std::function<bool(uint32_t& colour)> ColorDialog;
  // The paragraph-frame dialog: flags and width:distance in, the write
  // flags and width:distance out; false for cancel. Empty: the frame dialog.
  std::function<bool(uint16_t readFlags, int32_t& widthDistance, uint16_t& writeFlags)> FrameDialog;

  // The text control linked to this bar: the first on the same form (or
  // dialog) whose ButtonBar is this one and whose window exists.
  TMOKTextControl* LinkedTextControl() const;

 private:
  void CreateBar();
  LRESULT Message(uint16_t msg, WPARAM w, LPARAM l);
  win16::Window own_;
  HWND bar_ = 0;
  int borderWidth_ = 0;
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
  bool dblClickDlgs_ = false;
};

class TMOKTXRuler : public QWidget {
  Q_OBJECT

 public:
  explicit TMOKTXRuler(QWidget* parent = nullptr);
  ~TMOKTXRuler() override;
  HWND Handle() const { return ruler_; }
  TMOKTXButtonBar* ButtonBar() const { return bar_.data(); }  // nil once the bar is freed
  void SetButtonBar(TMOKTXButtonBar* bar);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle s);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int w);
  HWND LinkedBarWindow() const;

 private:
  void CreateRuler();
  win16::Window own_;
  HWND ruler_ = 0;
  QPointer<TMOKTXButtonBar> bar_;
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
  int borderWidth_ = 0;
};

class TMOKTXStatusBar : public QWidget {
  Q_OBJECT

 public:
  explicit TMOKTXStatusBar(QWidget* parent = nullptr);
  ~TMOKTXStatusBar() override;
  HWND Handle() const { return status_; }
  tx::StatusBar* Bar() const;

  enum class Align { sbaLeftAlign, sbaRightAlign };
  void SetAlignment(Align a);
  void SetBorderStyle(TBorderStyle s);
  void SetShowPage(bool on);
  void SetShowLine(bool on);
  void SetShowColumn(bool on);
  void SetShowZoom(bool on);
  void SetShowKeyStates(bool on);
  void SetPageText(std::string t);
  void SetLineText(std::string t);
  void SetColumnText(std::string t);
  // Copied (at most 255 characters) and shown.
  void SetStatusText(std::string t);
  const std::string& StatusText() const { return statusText_; }
  uint16_t StyleWord() const;

 private:
  void SendStyle();
  void SendCaptions();
  win16::Window own_;
  HWND status_ = 0;
  Align align_ = Align::sbaLeftAlign;
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
  bool showPage_ = false, showLine_ = true, showColumn_ = true, showZoom_ = false, showKeyStates_ = false;
  std::string pageText_ = "Seite", lineText_ = "Zeile", columnText_ = "Pos";
  std::string statusText_;
};

class TMOKTextControl : public QWidget {
  Q_OBJECT

 public:
  explicit TMOKTextControl(QWidget* parent = nullptr);
  ~TMOKTextControl() override;

  // The text window (0 / nullptr until created, i.e. never after the
  // constructor ran).
  HWND Handle() const;
  tx::TextWindow* Window() const { return window_; }
  HWND OwnWindow() const { return own_.Handle(); }
  // The form's window that gets every WM_COMMAND and 5670 (0: none).
  HWND ParentWindow = 0;
  std::function<void(WPARAM, LPARAM)> OnCommand;

  // ---- properties
  std::string Text() const;
  void SetText(std::string_view text);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int w);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle s);
  // 0 left, 1 right, 2 centre (TAlignment).
  void SetAlignment(int a);
  void SetInsertMode(bool on);
  void SetReplaceSel(bool on);
  void SetShowWhiteSpace(bool on);
  void SetShowSelNotActive(bool on);
  int Zoom() const { return zoom_; }
  void SetZoom(int percent);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  void SetPageWidth(int16_t v);
  void SetPageHeight(int16_t v);
  void SetPageMargins(int16_t left, int16_t top, int16_t right, int16_t bottom);
  void SetShowVertScrollBar(bool on);
  void SetShowHorzScrollBar(bool on);
  bool Redraw() const { return redraw_; }
  void SetRedraw(bool on);

  TMOKTXButtonBar* ButtonBar() const { return bar_.data(); }
  void SetButtonBar(TMOKTXButtonBar* bar);
  TMOKTXRuler* Ruler() const { return ruler_.data(); }
  void SetRuler(TMOKTXRuler* ruler);
  TMOKTXStatusBar* StatusBar() const { return status_.data(); }
  void SetStatusBar(TMOKTXStatusBar* bar) { status_ = bar; }
  void SetPopupMenu(QMenu* menu) { popup_ = menu; }

  // ---- events
  std::function<void(TMOKTextControl*, int& errorCode, int32_t& errorId)> OnErrorCode;
  std::function<void(TMOKTextControl*)> OnChange, OnDblClick, OnHScroll, OnVScroll, OnPosChange;
  std::function<void(TMOKTextControl*, int shift, int x, int y)> OnLeftMouseDown, OnRightMouseDown;
  std::function<void(TMOKTextControl*, int32_t selStart, int32_t selEnd)> OnBeforeClear;
  std::function<void(TMOKTextControl*, int& index)> OnFieldChanged, OnFieldClicked, OnFieldCreated,
      OnFieldDblClicked, OnFieldDeleted, OnFieldSetCursor;
  std::function<void(TMOKTextControl*, int& index)> OnObjectClicked, OnObjectMoved, OnObjectSized, OnObjectCreated,
      OnObjectDblClicked, OnObjectDeleted;
  std::function<void(TMOKTextControl*, int& index, std::string& text)> OnGetFieldStatusText;

  // The modifier bits of 3526 / 3538 (Shift state passed to the events).
  enum : int { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16 };
  int ShownFieldIndex() const { return shownField_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void changeEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  LRESULT Message(uint16_t msg, WPARAM w, LPARAM l);
  void Notification(WPARAM w, LPARAM l);
  void ApplyFont();
  void SendPage();
  void SendModes(uint16_t bits);
  void SetCursorSeen();
  LRESULT Tx(uint16_t msg, WPARAM w, LPARAM l, tx::TxArg arg = {});

  win16::Window own_;
  tx::TextWindow* window_ = nullptr;
  QPointer<TMOKTXButtonBar> bar_;
  QPointer<TMOKTXRuler> ruler_;
  QPointer<TMOKTXStatusBar> status_;
  QPointer<QMenu> popup_;
  std::string text_;
  int borderWidth_ = 0;
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
  int alignment_ = 0;
  bool insertMode_ = true, replaceSel_ = true, showWhiteSpace_ = false, showSelNotActive_ = false;
  int zoom_ = 100;
  bool readOnly_ = false;
  int16_t pageWidth_ = 0, pageHeight_ = 0, marginL_ = 0, marginR_ = 0, marginT_ = 0, marginB_ = 0;
  bool showVert_ = true, showHorz_ = true, redraw_ = true;
  uint16_t shownField_ = 0;
  bool seen_ = false;
};

}  // namespace txt

#pragma once
// The windows of the text control: the text window, its button bar, ruler
// and status bar, and the picture preview of the picture-file dialog. Each
// is a Qt widget with a window handle of the message layer; the creation
// functions take the hosting widget besides the parent window of the
// notifications.
#include <QBasicTimer>
#include <QIcon>
#include <QTextEdit>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/textcontrol/TextControl.h"
#include "platform/win16/Types.h"

class QComboBox;
class QToolButton;

namespace tx {

using win16::HGLOBAL;

// A tool window: messages with a pointer come through SendTool.
class ToolWindow {
 public:
  virtual ~ToolWindow();
  HWND Handle() const { return hwnd_; }
  HWND ParentWindow() const { return parent_; }
  virtual LRESULT Message(uint16_t msg, WPARAM w, LPARAM l, TxArg& arg) = 0;

 protected:
  void Register(HWND parent);
  HWND hwnd_ = 0;
  HWND parent_ = 0;
};
LRESULT SendTool(HWND hwnd, uint16_t msg, WPARAM w, LPARAM l, TxArg arg = {});
ToolWindow* ToolFromHandle(HWND hwnd);

// The text window: shows one TextControl and turns the user's keys, clicks
// and clipboard actions into its calls and notifications.
//
// At a zoom other than 100 % the window paints the document scaled; the
// document keeps its layout (wrap width, page), so the scroll bars count
// document pixels and a point of the viewport maps to the document through
// the scale. A frame on the first paragraph that would reach above the
// document's margin moves the painting down by the room it needs (Lead).
// A selected picture shows handles: dragging a handle sizes it
// (corners keep its proportions), dragging the picture moves it in the text.
class TextWindow : public QTextEdit {
  Q_OBJECT
 public:
  TextWindow(QWidget* host, HWND parent, uint16_t id);
  ~TextWindow() override;
  TextControl& Control() { return *control_; }
  HWND Handle() const { return control_->Handle(); }
  // The window follows the control after message-driven changes.
  void SyncFromControl();
  // The zoom as a factor (1.0 at 100 %).
  double Scale() const { return control_->Zoom() / 100.0; }
  // Room above the document for the first paragraph's frame (document pixels).
  double Lead() const;
  // Document point <-> viewport point, through scroll position, lead and zoom.
  QPointF ToViewport(const QPointF& doc) const;
  QPointF ToDocument(const QPointF& viewportPoint) const;
  // The rectangle a picture character at POS takes in the document, empty
  // for other characters.
  QRectF PictureRect(int pos) const;
  // The picture whose handles show: its position, -1 for none.
  int SelectedPicture() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  QMimeData* createMimeDataFromSelection() const override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // The character under a point of the viewport, -1 for none.
  int CharAt(const QPoint& p) const;
  // The text position nearest a point of the viewport.
  int PositionAt(const QPoint& p) const;
  // Handle 0..7 (corners 0-3: top left, top right, bottom right, bottom
  // left; edges 4-7: top, right, bottom, left) of the selected picture
  // under a viewport point, -1 for none.
  int HandleAt(const QPoint& p) const;
  QRectF SizedRect(const QPointF& docPoint) const;
  void FinishSizing(const QPointF& docPoint);
  // The editor's own handling of a mouse event, with the point taken back
  // through the zoom.
  void PassOn(QMouseEvent* e);
  void PaintScaled(QPaintEvent* e);
  void PaintOverlays();
  void AdjustScrollRanges();
  void EnsureCaretVisible();
  void SyncToControl();
  std::unique_ptr<TextControl> control_;
  bool syncing_ = false;
  uint16_t hoverField_ = 0;
  // The view is painted by the window itself (zoom or lead).
  bool Custom() const { return Scale() != 1.0 || Lead() > 0; }
  bool wasCustom_ = false;
  // The caret of a view the window paints itself blinks by this timer.
  void RestartBlink();
  QBasicTimer blink_;
  bool caretOn_ = true;
  bool fullRepaintPending_ = false;
  // Mouse work on a picture: none, pressed (may become a move), moving, sizing.
  enum class Drag { None, Pressed, Moving, Sizing } drag_ = Drag::None;
  int dragPicture_ = -1;  // its position
  int dragHandle_ = -1;
  QPoint pressPoint_;     // viewport
  QPointF pressDoc_;      // document
  QRectF startRect_, liveRect_;  // document
  int dropPosition_ = -1;
};

// Button bar: font, size, bold, italic, underline and the alignments of the
// paragraph, and the two command buttons of the table (colour 2433,
// paragraph frame 2439) that send WM_COMMAND to the bar's parent. The
// buttons are pictures; bold, italic, underline and the alignments show
// pressed while the whole selection has them. The bar acts on the text
// window it is linked to (SetTarget) or, unlinked, on the one it last heard
// a notification from. Table ids it has no function for are left out.
class ButtonBar : public QWidget, public ToolWindow {
  Q_OBJECT
 public:
  struct Button {
    uint16_t id, command, kind, style;
  };
  ButtonBar(QWidget* host, HWND parent, uint32_t flags, std::vector<Button> table);
  LRESULT Message(uint16_t msg, WPARAM w, LPARAM l, TxArg& arg) override;
  void SetTarget(HWND textWindow);
  HWND Target() const { return target_; }
  void UpdateState();
  // The button of a table id, nullptr when the bar has none.
  QToolButton* ButtonOf(uint16_t id) const;

 private:
  void Apply(uint16_t msg, WPARAM w, TxArg arg = {});
  HWND target_ = 0;
  bool linked_ = false;
  uint32_t flags_;
  QComboBox* font_ = nullptr;
  QComboBox* size_ = nullptr;
  std::map<uint16_t, QToolButton*> buttons_;
};

// What the selection of a text control has throughout (the insertion
// format and the caret's paragraph without a selection): the button
// bar's pressed states.
struct SelectionState {
  bool bold = false, italic = false, underline = false;
  int align = 0;  // 1 left, 2 right, 3 centre; 0 when the paragraphs differ
};
SelectionState StateOfSelection(TextControl& c);

// The picture of a button of the bar (table id), drawn for the bar.
QIcon ButtonPicture(uint16_t id);

class Ruler : public QWidget, public ToolWindow {
  Q_OBJECT
 public:
  Ruler(QWidget* host, HWND parent, HWND bar, uint32_t style);
  LRESULT Message(uint16_t msg, WPARAM w, LPARAM l, TxArg& arg) override;
  HWND Bar() const { return bar_; }
  // The text window whose page and zoom the scale shows.
  void SetTarget(HWND textWindow) {
    target_ = textWindow;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  HWND bar_ = 0;
  HWND target_ = 0;
  uint32_t style_;
};

struct TxLogFont {
  int16_t height = -13;
  int16_t weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  std::string face = "Arial";
};

class StatusBar : public QWidget, public ToolWindow {
  Q_OBJECT
 public:
  StatusBar(QWidget* host, HWND parent, const TxLogFont* font, uint32_t style);
  LRESULT Message(uint16_t msg, WPARAM w, LPARAM l, TxArg& arg) override;
  // What the bar shows (for tests and the screenshot).
  QString Shown() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  uint16_t style_;
  QStringList captions_{QStringLiteral("Seite %3d"), QStringLiteral("Zeile %3d"), QStringLiteral("Pos %3d")};
  QString status_;
  HWND target_ = 0;
};

// Picture preview: 1127 loads a file and returns width:height in pixels (0
// when it is no picture), 1130 sets the zoom.
class ImageControl : public QWidget, public ToolWindow {
  Q_OBJECT
 public:
  explicit ImageControl(QWidget* host, HWND parent);
  LRESULT Message(uint16_t msg, WPARAM w, LPARAM l, TxArg& arg) override;
  const QImage& Image() const { return image_; }
  int ZoomX() const { return zoomX_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage image_;
  int zoomX_ = 100, zoomY_ = 100;
};

// ---- creation functions (rect in the host's pixels; null: 0, 0, 1000, 500)
HWND CREATETEXTCONTROL(QWidget* host, HWND parent, uint16_t id, const TxRect* rect, int reserved1 = 0,
                       int reserved2 = 0);
TextWindow* WindowFromHandle(HWND hwnd);
HWND CREATEBUTTONBARCONTROL(QWidget* host, HWND parent, uint16_t id, const TxRect* rect, int32_t flags, int count,
                            const uint16_t (*table)[4]);
HWND CREATERULERCONTROL(QWidget* host, HWND parent, uint16_t id, const TxRect* rect, HWND bar, int32_t style);
HWND CREATESTATUSBAR(QWidget* host, HWND parent, uint16_t id, const TxRect* rect, const TxLogFont* font, int r1,
                     int r2, int32_t style);
HWND CREATEIMAGECONTROL(QWidget* host, HWND parent, uint16_t id, const TxRect* rect);
// A global block of NUL-separated pairs (filter name, extensions) ending
// with an empty string: the picture formats this program reads.
HGLOBAL GETFILTERSTRINGS();
// The widget behind any of the windows above, nullptr for others.
QWidget* WidgetFromHandle(HWND hwnd);

}  // namespace tx

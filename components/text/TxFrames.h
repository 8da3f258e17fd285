#pragma once
// The paragraph-frame dialog "Absatzrahmen festlegen" (TTXFrameDlg) with its
// click areas (THotSpot), and the picture-size dialog "Bildgröße ändern"
// (TTXObjectSizeDlg). The rules of both live in plain classes and functions
// below the widgets, so tests drive them without a screen.
#include <QDialog>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win16/Types.h"

class QCheckBox;
class QPaintEvent;
class QSpinBox;
namespace ctl {
class TNumEdit;
}

namespace txt {

// ---- the frame rules

// Width and distance: twips <-> tenths of a millimetre (MulDiv, rounded).
int TwipsFromTenths(int tenths);
int TenthsFromTwips(int twips);

class TTXFrameModel {
 public:
  enum Line { Left, Right, Top, Bottom };
  bool LeftLine() const { return lines_[Left]; }
  bool RightLine() const { return lines_[Right]; }
  bool TopLine() const { return lines_[Top]; }
  bool BottomLine() const { return lines_[Bottom]; }
  bool TabLines() const { return tab_; }
  bool DoubleLine() const { return double_; }
  bool SeparateFrames() const { return separate_; }

  void SetLine(Line l, bool on);
  void SetTabLines(bool on);
  // Allowed only while a line is on, else forced off.
  void SetDoubleLine(bool on);
  // May be off only while all four lines are on, else forced on.
  void SetSeparateFrames(bool on);

  // The flag word of 1153 (bits 0..3 lines, 4 tab, 6 double, 7 separate).
  void LoadFlags(uint16_t readFlags);
  // The on/off word of 1171.
  uint16_t WriteFlags() const;

  // Clicks on the hot spots; a double click on a line gives the other three
  // its state.
  void ClickLine(Line l, bool doubleClick);
  void ClickTabLines() { SetTabLines(!tab_); }
  void ClickDouble() { SetDoubleLine(AnyLine() ? !double_ : false); }
  void ClickConnected() { SetSeparateFrames(AllLines() ? !separate_ : true); }

  // The hints (short part before "|") of the hot spots.
  std::string LineHint(Line l) const;
  std::string TabHint() const;
  std::string DoubleHint() const;
  std::string ConnectedHint() const;

  bool AnyLine() const { return lines_[0] || lines_[1] || lines_[2] || lines_[3]; }
  bool AllLines() const { return lines_[0] && lines_[1] && lines_[2] && lines_[3]; }

 private:
  std::array<bool, 4> lines_{};
  bool tab_ = false, double_ = false, separate_ = false;
  bool doubleAllowed_ = false, separateForced_ = true;
};

// The hot spots over a preview rectangle, in the order Double1..4, Left,
// TabLines, Right, Top, Connected, Bottom.
std::array<QRect, 10> FrameHotSpotBounds(const QRect& preview);

// ---- the picture size

// Percent of a size: round-half-even(100 * mm / sizeMm); 0 when the picture
// reports no size (no division by zero).
int PercentOfSize(double mm, double sizeMm);
inline double TwipsToMm(int twips) { return twips * 25.4 / 1440.0; }

// An invisible click area (50 x 50 when created).
class THotSpot : public QWidget {
  Q_OBJECT
 public:
  explicit THotSpot(QWidget* parent = nullptr);
  std::function<void(THotSpot*, bool doubleClick)> OnMouseDown;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class TTXFrameDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TTXFrameDlg(QWidget* parent = nullptr);
  TTXFrameModel& Model() { return model_; }
  // Fills the dialog from 1153's result.
  void Load(uint16_t readFlags, int32_t widthDistance);
  uint16_t WriteFlags() const { return model_.WriteFlags(); }
  int32_t WidthDistance() const;
  QWidget* PaintBox() const { return paintBox_; }
  THotSpot* Spot(int index) const { return spots_[static_cast<std::size_t>(index)]; }
  QSpinBox* LineWidth() const { return width_; }
  QSpinBox* Distance() const { return distance_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void Refresh();
  void PaintPreview();
  TTXFrameModel model_;
  QWidget* paintBox_ = nullptr;
  std::array<THotSpot*, 10> spots_{};
  QSpinBox* width_ = nullptr;
  QSpinBox* distance_ = nullptr;
};

// Runs the frame dialog for the button bar: false on cancel.
bool RunFrameDialog(QWidget* parent, uint16_t readFlags, int32_t& widthDistance, uint16_t& writeFlags);

class TTXObjectSizeDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TTXObjectSizeDlg(QWidget* parent = nullptr);
  win16::HWND TextWindow = 0;
  uint16_t ObjectIndex = 0;
  // Reads the picture (1235) into the edits; the dialog's FormShow.
  void Prepare();
  ctl::TNumEdit* E_Breite = nullptr;
  ctl::TNumEdit* E_Hoehe = nullptr;
  QSpinBox* SpE_Breite = nullptr;
  QSpinBox* SpE_Hoehe = nullptr;
  QCheckBox* CB_Proportional = nullptr;
  // The OK button's work: sends 1236 (and restores the old size when the
  // control refuses it, showing the message); closes with OK.
  void OkClick();
  // The message box (test seam); empty: an information box.
  std::function<void(const std::string&)> ShowMessage;
  // The millimetre edits changed / left, the spin edits changed.
  void SizeChanged(bool width);
  void SizeLeft(bool width);
  void SpinChanged(bool width);
  bool SpinInRange(bool width) const;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void SetSpin(QSpinBox* s, int v);
  uint16_t widthTw_ = 0, heightTw_ = 0;
  double widthMm_ = 0, heightMm_ = 0;
  uint16_t scaleX_ = 100, scaleY_ = 100, attr_ = 0;
  bool prepared_ = false;
  bool inRangeX_ = true, inRangeY_ = true;
};

}  // namespace txt

#pragma once
// TCustomGrid: the grid base of the data grid (Mok_grid) and the outline
// (Mokoutln), drawn by ourselves on a QAbstractScrollArea.
//
// The grid knows nothing of what it shows: it has ColCount columns with
// their widths, RowCount rows (the first FixedRows of them a title area that
// never scrolls; the first FixedCols columns an indicator area that never
// scrolls sideways), a current cell, and asks the derived class to draw each
// visible cell (DrawCell). Rows other than the fixed ones all have the
// default row height, so a row's position is arithmetic and painting costs
// only the visible cells, whatever RowCount holds.
//
// What the base does by itself: the arrow and page keys move the current
// cell (SelectCell may refuse a move); a press on a cell makes it current; a
// press on a column border in a fixed row sizes the column (goColSizing); a
// drag of a title moves the column (goColMoving); the in-place editor (a
// line edit over the current cell) with F2, Enter and typing (goEditing);
// the vertical scroll bar scrolls by rows, TopRow being the first scrolling
// row shown. A derived class that pages its rows itself (the data grid
// shows only its data link's buffer) overrides VScrollAction.
//
// Threads: the GUI thread.
#include <QAbstractScrollArea>
#include <QRect>
#include <QString>
#include <vector>

class QLineEdit;
class QPainter;

namespace ctl {

enum TGridOption : unsigned {
  goFixedVertLine = 1u << 0,
  goFixedHorzLine = 1u << 1,
  goVertLine = 1u << 2,
  goHorzLine = 1u << 3,
  goColSizing = 1u << 4,
  goColMoving = 1u << 5,
  goEditing = 1u << 6,
  goAlwaysShowEditor = 1u << 7,
  goTabs = 1u << 8,
  goRowSelect = 1u << 9,
  goDrawFocusSelected = 1u << 10,
};
using TGridOptions = unsigned;

enum TGridDrawStateBit : unsigned { gdSelected = 1u, gdFocused = 2u, gdFixed = 4u };
using TGridDrawState = unsigned;

class TCustomGrid : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TCustomGrid(QWidget* parent = nullptr);
  ~TCustomGrid() override;

  // ---- shape
  int ColCount() const { return static_cast<int>(colWidths_.size()); }
  void SetColCount(int n);
  int RowCount() const { return rowCount_; }
  void SetRowCount(int n);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int n);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int n);
  int ColWidth(int col) const { return colWidths_.at(static_cast<size_t>(col)); }
  void SetColWidth(int col, int width);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int w) { defaultColWidth_ = w; }
  int DefaultRowHeight() const { return rowHeight_; }
  void SetDefaultRowHeight(int h);
  // Height of the fixed rows (all of them; the title row of the data grid).
  int FixedRowHeight() const { return fixedRowHeight_ > 0 ? fixedRowHeight_ : rowHeight_; }
  void SetFixedRowHeight(int h);
  // Width of the grid lines (0 or 1).
  int GridLineWidth() const { return 1; }
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions o);

  // ---- position
  int Col() const { return col_; }
  int Row() const { return row_; }
  // Makes the cell current through SelectCell (no change when refused) and
  // scrolls it into view.
  void FocusCell(int col, int row);
  void SetCol(int col) { FocusCell(col, row_); }
  void SetRow(int row) { FocusCell(col_, row); }
  // The first scrolling row shown.
  int TopRow() const { return topRow_; }
  void SetTopRow(int row);
  // Sideways the scrolling columns move by pixels (the outline has one wide
  // column): the offset, and the first scrolling column shown.
  int HorzOffset() const { return hOffset_; }
  void SetHorzOffset(int x);
  int LeftCol() const;
  // Scrolling rows that fit completely into the window (at least 1).
  int VisibleRowCount() const;
  int VisibleColCount() const;

  // ---- geometry (viewport coordinates)
  QRect CellRect(int col, int row) const;
  // The cell under the point, or false.
  bool MouseCell(QPoint p, int* col, int* row) const;

  // ---- in-place editor
  bool EditorMode() const;
  void SetEditorMode(bool on);
  QLineEdit* InplaceEditor() const { return editor_; }
  // Takes the field's text into the open editor (a change from outside).
  void UpdateEditorText();

  // Repaints one cell / one row / everything.
  void InvalidateCell(int col, int row);
  void InvalidateRow(int row);
  void InvalidateGrid();

 protected:
  // ---- what a derived class supplies
  virtual void DrawCell(QPainter& p, int col, int row, const QRect& rect, TGridDrawState state) = 0;
  virtual bool SelectCell(int col, int row) { return true; }
  // The current cell changed (after the move).
  virtual void CellMoved(int oldCol, int oldRow) {}
  // The user sized column COL (on release).
  virtual void ColWidthsChanged() {}
  // The user moved column FROM to TO.
  virtual void ColumnMoved(int from, int to) {}
  virtual void TopLeftChanged() {}
  virtual bool CanEditShow() const;
  virtual bool CanEditModify() { return true; }
  virtual bool CanEditAcceptKey(const QString& ch) const { return true; }
  virtual QString GetEditText(int col, int row) { return {}; }
  virtual void SetEditText(int col, int row, const QString& text) {}
  virtual int GetEditLimit() { return 0; }
  virtual QString GetEditMask(int col, int row) { return {}; }
  // A vertical scroll-bar action (QAbstractSlider::SliderAction). The
  // default scrolls by rows.
  virtual void VScrollAction(int action);
  // Recomputes range and position of the scroll bars (after the shape or
  // the window changed).
  virtual void UpdateScrollBars();
  // The editor's text was typed into (the derived class marks the field
  // modified).
  virtual void EditorChanged() {}
  // A key the editor does not handle itself (arrows up and down, Tab,
  // Enter, Esc, page keys) comes to the grid's keyPressEvent.
  void keyPressEvent(QKeyEvent* e) override;
  // Moves by one or a page of rows / one column, as the arrow keys do.
  void MoveBy(int dcol, int drow);

  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override {}
  bool eventFilter(QObject* o, QEvent* e) override;
  bool focusNextPrevChild(bool next) override;

  // Shows / hides the editor; HideEditor writes nothing.
  void ShowEditor();
  void HideEditor();
  // The editor lost a key that matters to the grid: forwards it.
  void PositionEditor();

  // Column border under X in the fixed rows (the column to its left), -1.
  int SizingColumn(int x) const;
  int ColLeft(int col) const;  // x of the column's left edge (scrolling columns may start left of the fixed ones)
  int FixedWidth() const;      // width of the fixed columns with their lines
  // true while sizing or moving a column.
  bool Tracking() const { return gridState_ != kNormal; }

 private:
  enum GridState { kNormal, kSizing, kMovingPending, kMoving };
  void ClampTop();
  void ScrollIntoView(int col, int row);
  void SyncVScroll();

  std::vector<int> colWidths_;
  int defaultColWidth_ = 64;
  int rowCount_ = 0;
  int fixedCols_ = 0;
  int fixedRows_ = 0;
  int rowHeight_ = 18;
  int fixedRowHeight_ = 0;
  TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine;
  int col_ = 0;
  int row_ = 0;
  int topRow_ = 0;
  int hOffset_ = 0;
  QLineEdit* editor_ = nullptr;
  bool editorShown_ = false;
  bool settingEditor_ = false;
  GridState gridState_ = kNormal;
  int trackCol_ = -1;
  int trackStartX_ = 0;
  int trackStartW_ = 0;
  int moveTarget_ = -1;
};

}  // namespace ctl

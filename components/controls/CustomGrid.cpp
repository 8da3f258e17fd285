/*
 * Implements a grid with fixed rows and columns, in which rows scroll by whole rows and columns by
 * pixels. Row positions follow from topRow_ and column positions from colWidths_ and hOffset_;
 * painting, hit testing and the editor all go through the same geometry methods. Setters store a
 * clamped value, then bring scroll bars, editor and display in line with it. Keys and clicks
 * change the current cell through FocusCell, which asks SelectCell first and reports to CellMoved
 * last. A single line edit on the viewport is laid over the current cell for editing.
 */
#include "components/controls/CustomGrid.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace ctl {

namespace {
constexpr int kSizeGrip = 3;  // pixels either side of a border that start sizing
}

TCustomGrid::TCustomGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, moves arrive only while a button is held, and the sizing cursor could not
  // appear on hovering.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { VScrollAction(a); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { SetHorzOffset(v); });
  editor_ = new QLineEdit(viewport());
  editor_->setFrame(false);
  editor_->hide();
  editor_->installEventFilter(this);
  connect(editor_, &QLineEdit::textEdited, this, [this] {
    if (!settingEditor_) EditorChanged();
  });
  colWidths_.assign(1, defaultColWidth_);
}

TCustomGrid::~TCustomGrid() = default;

// ---- shape

void TCustomGrid::SetColCount(int n) {
  n = std::max(n, 1);
  colWidths_.resize(static_cast<size_t>(n), defaultColWidth_);
  fixedCols_ = std::min(fixedCols_, n - 1);
  col_ = std::clamp(col_, fixedCols_, n - 1);
  UpdateScrollBars();
  InvalidateGrid();
}

// Zero rows are allowed. Then row_ rests on fixedRows_ although no such row exists, which is why
// FocusCell and CanEditShow test rowCount_ > fixedRows_. Going from 10 rows to 5 with one fixed
// row moves row_ from 8 to 4.
void TCustomGrid::SetRowCount(int n) {
  n = std::max(n, 0);
  if (n == rowCount_) return;
  rowCount_ = n;
  if (row_ >= rowCount_) row_ = std::max(fixedRows_, rowCount_ - 1);
  if (row_ < fixedRows_) row_ = fixedRows_;
  ClampTop();
  UpdateScrollBars();
  InvalidateGrid();
}

void TCustomGrid::SetFixedCols(int n) {
  fixedCols_ = std::clamp(n, 0, ColCount() - 1);
  col_ = std::max(col_, fixedCols_);
  UpdateScrollBars();
  InvalidateGrid();
}

void TCustomGrid::SetFixedRows(int n) {
  fixedRows_ = std::max(n, 0);
  row_ = std::max(row_, fixedRows_);
  topRow_ = std::max(topRow_, fixedRows_);
  ClampTop();
  UpdateScrollBars();
  InvalidateGrid();
}

// A width of 0 hides the column: its CellRect is not valid, so painting skips it and the editor is
// moved out of view.
void TCustomGrid::SetColWidth(int col, int width) {
  if (col < 0 || col >= ColCount()) return;
  width = std::max(width, 0);
  if (colWidths_[static_cast<size_t>(col)] == width) return;
  colWidths_[static_cast<size_t>(col)] = width;
  UpdateScrollBars();
  PositionEditor();
  InvalidateGrid();
}

void TCustomGrid::SetDefaultRowHeight(int h) {
  h = std::max(h, 1);
  if (h == rowHeight_) return;
  rowHeight_ = h;
  // The row height decides how many rows fit, so the highest allowed top row changes with it.
  ClampTop();
  UpdateScrollBars();
  PositionEditor();
  InvalidateGrid();
}

void TCustomGrid::SetFixedRowHeight(int h) {
  fixedRowHeight_ = h;
  UpdateScrollBars();
  PositionEditor();
  InvalidateGrid();
}

void TCustomGrid::SetOptions(TGridOptions o) {
  if (o == options_) return;
  options_ = o;
  if (!(o & goEditing)) HideEditor();
  InvalidateGrid();
}

// ---- position

int TCustomGrid::VisibleRowCount() const {
  const int h = viewport()->height() - fixedRows_ * (FixedRowHeight() + GridLineWidth());
  return std::max(1, h / (rowHeight_ + GridLineWidth()));
}

// Counts scrolling columns that are fully visible: those partly under the fixed columns are
// skipped, and the first one past the right edge ends the count.
int TCustomGrid::VisibleColCount() const {
  int n = 0;
  for (int c = fixedCols_; c < ColCount(); ++c) {
    const int x = ColLeft(c);
    if (x < FixedWidth()) continue;
    if (x + ColWidth(c) > viewport()->width()) break;
    ++n;
  }
  return std::max(1, n);
}

int TCustomGrid::FixedWidth() const {
  int x = 0;
  for (int c = 0; c < fixedCols_; ++c) x += ColWidth(c) + GridLineWidth();
  return x;
}

// Finds the first scrolling column of which at least a part shows to the right of the fixed ones.
int TCustomGrid::LeftCol() const {
  for (int c = fixedCols_; c < ColCount(); ++c)
    if (ColLeft(c) + ColWidth(c) > FixedWidth()) return c;
  return ColCount() - 1;
}

// Stops scrolling where the last row reaches the bottom: 100 rows with 9 visible allow a top row
// of at most 91, showing 91 to 99. The inner max keeps the bounds in order when all rows fit.
void TCustomGrid::ClampTop() {
  const int maxTop = std::max(fixedRows_, rowCount_ - VisibleRowCount());
  topRow_ = std::clamp(topRow_, fixedRows_, maxTop);
}

// TopLeftChanged fires only if the clamped value differs from the old one, so scrolling against
// either end stays silent.
void TCustomGrid::SetTopRow(int row) {
  const int old = topRow_;
  topRow_ = row;
  ClampTop();
  if (topRow_ == old) return;
  SyncVScroll();
  PositionEditor();
  InvalidateGrid();
  TopLeftChanged();
}

// Serves both the scroll bar's valueChanged and calls from code; the signals are blocked so that
// setting the bar does not call back in here. With 500 pixels of scrolling columns, a viewport of
// 300 and 50 fixed, the offset ends at 250.
void TCustomGrid::SetHorzOffset(int x) {
  int total = 0;
  for (int c = fixedCols_; c < ColCount(); ++c) total += ColWidth(c) + GridLineWidth();
  x = std::clamp(x, 0, std::max(0, total - (viewport()->width() - FixedWidth())));
  if (x == hOffset_) return;
  hOffset_ = x;
  {
    QSignalBlocker b(horizontalScrollBar());
    horizontalScrollBar()->setValue(hOffset_);
  }
  PositionEditor();
  InvalidateGrid();
  TopLeftChanged();
}

// Scrolls no further than needed: a row below the view becomes the last visible one. With row
// selection the columns stay where they are.
void TCustomGrid::ScrollIntoView(int col, int row) {
  if (row >= fixedRows_) {
    if (row < topRow_)
      SetTopRow(row);
    else if (row >= topRow_ + VisibleRowCount())
      SetTopRow(row - VisibleRowCount() + 1);
  }
  if (col >= fixedCols_ && !(options_ & goRowSelect)) {
    const int x = ColLeft(col);
    if (x < FixedWidth())
      SetHorzOffset(hOffset_ - (FixedWidth() - x));
    else if (x + ColWidth(col) > viewport()->width())
      SetHorzOffset(hOffset_ + std::min(x - FixedWidth(), x + ColWidth(col) - viewport()->width()));
  }
}

// Positions out of range are clamped, so callers may pass col_ + 1 or row_ - page unchecked. The
// current cell is only scrolled into view, without asking SelectCell; for another cell a refusal
// leaves everything as it was.
void TCustomGrid::FocusCell(int col, int row) {
  if (rowCount_ <= fixedRows_) return;
  col = std::clamp(col, fixedCols_, ColCount() - 1);
  row = std::clamp(row, fixedRows_, rowCount_ - 1);
  if (col == col_ && row == row_) {
    ScrollIntoView(col, row);
    return;
  }
  if (!SelectCell(col, row)) return;
  const int oldCol = col_, oldRow = row_;
  if (options_ & goRowSelect) {
    InvalidateRow(row_);
    InvalidateRow(row);
  } else {
    // Both cells are marked for repainting, the old one to lose its selection and the new one to
    // gain it.
    InvalidateCell(col_, row_);
    InvalidateCell(col, row);
  }
  col_ = col;
  row_ = row;
  ScrollIntoView(col, row);
  if (editorShown_) {
    // settingEditor_ marks text that the grid loads itself, so that it does not count as typing
    // and reach EditorChanged.
    settingEditor_ = true;
    editor_->setText(GetEditText(col_, row_));
    settingEditor_ = false;
    PositionEditor();
  }
  CellMoved(oldCol, oldRow);
}

// ---- geometry

int TCustomGrid::ColLeft(int col) const {
  int x = 0;
  if (col < fixedCols_) {
    for (int c = 0; c < col; ++c) x += ColWidth(c) + GridLineWidth();
    return x;
  }
  x = FixedWidth() - hOffset_;
  for (int c = fixedCols_; c < col; ++c) x += ColWidth(c) + GridLineWidth();
  return x;
}

QRect TCustomGrid::CellRect(int col, int row) const {
  // Fixed rows have rectangles even when rowCount_ is smaller, so the headings of an empty grid
  // are still drawn.
  if (col < 0 || col >= ColCount() || row < 0 || row >= std::max(rowCount_, fixedRows_)) return {};
  const int x = ColLeft(col);
  int y;
  if (row < fixedRows_) {
    y = row * (FixedRowHeight() + GridLineWidth());
    return QRect(x, y, ColWidth(col), FixedRowHeight());
  }
  // Rows scrolled off the top have no rectangle; rows below the viewport do get one, past its
  // bottom edge.
  if (row < topRow_) return {};
  y = fixedRows_ * (FixedRowHeight() + GridLineWidth()) + (row - topRow_) * (rowHeight_ + GridLineWidth());
  return QRect(x, y, ColWidth(col), rowHeight_);
}

// Writes COL and ROW only when it returns true. The line right of and below a cell belongs to that
// cell. With topRow_ 5, a fixed part 21 high and 18 per row, y = 60 gives 5 + 39 / 18 = row 7.
bool TCustomGrid::MouseCell(QPoint p, int* col, int* row) const {
  if (p.x() < 0) return false;
  int c = -1;
  const int fw = FixedWidth();
  // Right of the fixed part the search begins with the scrolling columns; left of it the fixed
  // ones are tried first, as they cover whatever is scrolled beneath them.
  for (int i = p.x() < fw ? 0 : fixedCols_; i < ColCount(); ++i) {
    const int x = ColLeft(i);
    if (p.x() >= x && p.x() < x + ColWidth(i) + GridLineWidth()) {
      c = i;
      break;
    }
  }
  if (c < 0) return false;
  int r = -1;
  const int fh = fixedRows_ * (FixedRowHeight() + GridLineWidth());
  if (p.y() < 0) return false;
  if (p.y() < fh) {
    r = p.y() / (FixedRowHeight() + GridLineWidth());
  } else {
    r = topRow_ + (p.y() - fh) / (rowHeight_ + GridLineWidth());
    if (r >= rowCount_) return false;
  }
  *col = c;
  *row = r;
  return true;
}

// Returns the column whose right border is within kSizeGrip of X, or -1. Borders scrolled under
// the fixed columns cannot be grabbed, and where two are in reach the left one wins.
int TCustomGrid::SizingColumn(int x) const {
  for (int c = 0; c < ColCount(); ++c) {
    const int left = ColLeft(c);
    const int border = left + ColWidth(c);
    if (c >= fixedCols_ && border < FixedWidth()) continue;
    if (std::abs(x - border) <= kSizeGrip) return c;
    if (left > viewport()->width()) break;
  }
  return -1;
}

// ---- painting

void TCustomGrid::InvalidateCell(int col, int row) {
  const QRect r = CellRect(col, row);
  // One pixel more on each side takes in the grid lines, which lie outside the cell's rectangle.
  if (r.isValid()) viewport()->update(r.adjusted(-1, -1, 1, 1));
}

void TCustomGrid::InvalidateRow(int row) {
  const QRect r = CellRect(0, row);
  if (r.isValid()) viewport()->update(QRect(0, r.top() - 1, viewport()->width(), r.height() + 2));
}

void TCustomGrid::InvalidateGrid() { viewport()->update(); }

void TCustomGrid::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  const QRect clip = e->rect();
  const QColor lineColor = palette().color(QPalette::Mid);
  const int w = viewport()->width(), h = viewport()->height();
  p.fillRect(clip, palette().color(QPalette::Base));
  std::vector<int> rows;
  for (int r = 0; r < fixedRows_; ++r) rows.push_back(r);
  for (int r = topRow_; r < rowCount_; ++r) {
    const QRect cr = CellRect(0, r);
    if (cr.isValid() && cr.top() > h) break;
    rows.push_back(r);
  }
  std::vector<int> cols;
  for (int c = 0; c < fixedCols_; ++c) cols.push_back(c);
  const int fw = FixedWidth();
  for (int c = fixedCols_; c < ColCount(); ++c) {
    const int x = ColLeft(c);
    if (x > w) break;
    if (x + ColWidth(c) + GridLineWidth() > fw) cols.push_back(c);
  }
  // Focus in the editor counts as focus of the grid, so the cell keeps its focused state during
  // editing.
  const bool focused = hasFocus() || editor_->hasFocus();
  for (int r : rows) {
    for (int c : cols) {
      const QRect rect = CellRect(c, r);
      if (!rect.isValid() || !rect.adjusted(0, 0, 1, 1).intersects(clip)) continue;
      const bool fixed = r < fixedRows_ || c < fixedCols_;
      TGridDrawState st = fixed ? static_cast<TGridDrawState>(gdFixed) : 0u;
      // With row selection every scrolling cell of the row is drawn selected, but only the one in
      // col_ is drawn focused.
      if (!fixed && r == row_ && (c == col_ || (options_ & goRowSelect))) {
        st |= gdSelected;
        if (focused && c == col_) st |= gdFocused;
      }
      p.save();
      QRect clipCell = rect.adjusted(0, 0, 1, 1);
      // A column partly scrolled under the fixed ones is cut off at their edge, otherwise it would
      // paint over them.
      if (c >= fixedCols_) clipCell.setLeft(std::max(clipCell.left(), fw));
      p.setClipRect(clipCell);
      DrawCell(p, c, r, rect, st);
      p.restore();
      // grid lines right of and below the cell
      const bool vert = fixed ? (options_ & goFixedVertLine) : (options_ & goVertLine);
      const bool horz = fixed ? (options_ & goFixedHorzLine) : (options_ & goHorzLine);
      if (vert || horz) {
        p.setPen(fixed ? palette().color(QPalette::Dark) : lineColor);
        if (vert && (c < fixedCols_ || rect.right() + 1 >= fw)) p.drawLine(rect.right() + 1, rect.top(), rect.right() + 1, rect.bottom() + 1);
        if (horz) p.drawLine(rect.left(), rect.bottom() + 1, rect.right() + 1, rect.bottom() + 1);
      }
    }
  }
}

// ---- editor

bool TCustomGrid::CanEditShow() const {
  return (options_ & goEditing) && !(options_ & goRowSelect) && rowCount_ > fixedRows_;
}

bool TCustomGrid::EditorMode() const { return editorShown_; }

void TCustomGrid::SetEditorMode(bool on) {
  if (on)
    ShowEditor();
  else
    HideEditor();
}

// Length limit and mask are set before the text, so that the text is loaded under them. A limit of
// 0 or less means 32767, QLineEdit's own default.
void TCustomGrid::ShowEditor() {
  if (!CanEditShow() || !CanEditModify()) return;
  settingEditor_ = true;
  editor_->setMaxLength(GetEditLimit() > 0 ? GetEditLimit() : 32767);
  editor_->setInputMask(GetEditMask(col_, row_));
  editor_->setText(GetEditText(col_, row_));
  settingEditor_ = false;
  // Must be set before PositionEditor, which does nothing while the editor counts as hidden.
  editorShown_ = true;
  PositionEditor();
  editor_->show();
  editor_->setFocus();
  editor_->selectAll();
}

// Does not store the text; Return calls SetEditText before coming here. The focus is read before
// hide() because hiding takes it away, and the grid takes it over only if the editor had it.
void TCustomGrid::HideEditor() {
  if (!editorShown_) return;
  const bool hadFocus = editor_->hasFocus();
  editorShown_ = false;
  editor_->hide();
  if (hadFocus) setFocus();
  InvalidateCell(col_, row_);
}

void TCustomGrid::UpdateEditorText() {
  if (!editorShown_) return;
  settingEditor_ = true;
  // setText moves the cursor to the end, so its position is kept and restored.
  const int pos = editor_->cursorPosition();
  editor_->setText(GetEditText(col_, row_));
  editor_->setCursorPosition(pos);
  settingEditor_ = false;
}

void TCustomGrid::PositionEditor() {
  if (!editorShown_) return;
  const QRect r = CellRect(col_, row_);
  if (!r.isValid()) {
    // When the cell is out of view the editor is moved outside the viewport instead of being
    // hidden, since hiding would cost it the keyboard focus.
    editor_->setGeometry(-100, -100, 10, 10);
    return;
  }
  editor_->setGeometry(r);
}

// Sees the editor's keys first and gives those that move between cells or end editing to the grid.
// Left, Right and plain Home and End stay with the editor to move its cursor. Printable characters
// that CanEditAcceptKey or CanEditModify refuses are swallowed.
bool TCustomGrid::eventFilter(QObject* o, QEvent* e) {
  if (o == editor_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    switch (k->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Escape:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        keyPressEvent(k);
        return true;
      case Qt::Key_Home:
      case Qt::Key_End:
        if (k->modifiers() & Qt::ControlModifier) {
          keyPressEvent(k);
          return true;
        }
        break;
      default:
        if (!k->text().isEmpty() && k->text().at(0).isPrint() && !CanEditAcceptKey(k->text())) return true;
        if (!k->text().isEmpty() && k->text().at(0).isPrint() && !CanEditModify()) return true;
        break;
    }
  }
  return QAbstractScrollArea::eventFilter(o, e);
}

bool TCustomGrid::focusNextPrevChild(bool next) {
  // With tab keys the grid keeps Tab for moving between columns.
  if (options_ & goTabs) return false;
  return QAbstractScrollArea::focusNextPrevChild(next);
}

// ---- keys

void TCustomGrid::MoveBy(int dcol, int drow) { FocusCell(col_ + dcol, row_ + drow); }

void TCustomGrid::keyPressEvent(QKeyEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const int page = VisibleRowCount();
  switch (e->key()) {
    case Qt::Key_Up:
      MoveBy(0, -1);
      return;
    case Qt::Key_Down:
      MoveBy(0, 1);
      return;
    case Qt::Key_PageUp:
      // Scrolling before moving keeps the cell at the same height on the page: with 9 rows per
      // page, top row 29 and row 32 become 20 and 23. Both steps are clamped at the ends.
      SetTopRow(topRow_ - page);
      MoveBy(0, -page);
      return;
    case Qt::Key_PageDown:
      SetTopRow(topRow_ + page);
      MoveBy(0, page);
      return;
    case Qt::Key_Left:
      // With row selection there is no column to move to, so Left and Right scroll sideways by one
      // default column width.
      if (options_ & goRowSelect)
        SetHorzOffset(hOffset_ - defaultColWidth_);
      else
        MoveBy(-1, 0);
      return;
    case Qt::Key_Right:
      if (options_ & goRowSelect)
        SetHorzOffset(hOffset_ + defaultColWidth_);
      else
        MoveBy(1, 0);
      return;
    case Qt::Key_Home:
      if (ctrl)
        FocusCell(col_, fixedRows_);
      else
        FocusCell(fixedCols_, row_);
      return;
    case Qt::Key_End:
      if (ctrl)
        FocusCell(col_, rowCount_ - 1);
      else
        FocusCell(ColCount() - 1, row_);
      return;
    case Qt::Key_Tab:
      if (options_ & goTabs) MoveBy(1, 0);
      return;
    case Qt::Key_Backtab:
      if (options_ & goTabs) MoveBy(-1, 0);
      return;
    case Qt::Key_F2:
      ShowEditor();
      return;
    case Qt::Key_Escape:
      if (!(options_ & goAlwaysShowEditor)) HideEditor();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (editorShown_) {
        SetEditText(col_, row_, editor_->text());
        if (!(options_ & goAlwaysShowEditor)) HideEditor();
      } else {
        ShowEditor();
      }
      return;
    default:
      break;
  }
  const QString t = e->text();
  // Typing a character starts editing and replaces the cell's text: the editor is emptied and the
  // key is sent on to it as its first input. ShowEditor may refuse, hence the second test of
  // editorShown_.
  if (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
      (options_ & goEditing) && !editorShown_ && CanEditAcceptKey(t)) {
    ShowEditor();
    if (editorShown_) {
      editor_->setText(QString());
      QKeyEvent copy(e->type(), e->key(), e->modifiers(), t);
      QCoreApplication::sendEvent(editor_, &copy);
    }
    return;
  }
  e->ignore();
}

// ---- mouse

void TCustomGrid::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (e->button() != Qt::LeftButton) return;
  int c = -1, r = -1;
  const bool inFixedRows = p.y() < fixedRows_ * (FixedRowHeight() + GridLineWidth());
  // Sizing is tested before the cell under the mouse, so a press near a border resizes instead of
  // starting a column move.
  if (inFixedRows && (options_ & goColSizing)) {
    const int sc = SizingColumn(p.x());
    if (sc >= 0) {
      gridState_ = kSizing;
      trackCol_ = sc;
      trackStartX_ = p.x();
      trackStartW_ = ColWidth(sc);
      return;
    }
  }
  if (!MouseCell(p, &c, &r)) return;
  if (r < fixedRows_) {
    if ((options_ & goColMoving) && c >= fixedCols_) {
      gridState_ = kMovingPending;
      trackCol_ = c;
      trackStartX_ = p.x();
      moveTarget_ = c;
    }
    return;
  }
  // A click in a fixed column selects the row and keeps the current column.
  if (c < fixedCols_) c = col_;
  FocusCell(c, r);
}

void TCustomGrid::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  switch (gridState_) {
    case kSizing:
      // The width is worked out from the start of the drag, so rounding or clamping cannot add up:
      // 80 wide, pressed at 200 and now at 230 gives 110. The minimum of 1 keeps a drag from
      // hiding the column.
      SetColWidth(trackCol_, std::max(1, trackStartW_ + p.x() - trackStartX_));
      return;
    case kMovingPending:
      // A press counts as a move only after 4 pixels, so a plain click on a heading does not
      // reorder columns.
      if (std::abs(p.x() - trackStartX_) < 4) return;
      gridState_ = kMoving;
      viewport()->setCursor(Qt::SizeHorCursor);
      [[fallthrough]];
    case kMoving: {
      int c = -1, r = -1;
      // Testing at y = 0 lets the mouse leave the heading row during the drag and still find the
      // column.
      if (MouseCell(QPoint(p.x(), 0), &c, &r) && c >= fixedCols_) moveTarget_ = c;
      return;
    }
    case kNormal: {
      const bool inFixedRows = p.y() < fixedRows_ * (FixedRowHeight() + GridLineWidth());
      const bool grip = inFixedRows && (options_ & goColSizing) && SizingColumn(p.x()) >= 0;
      viewport()->setCursor(grip ? Qt::SplitHCursor : Qt::ArrowCursor);
      return;
    }
  }
}

void TCustomGrid::mouseReleaseEvent(QMouseEvent* e) {
  // The state is reset before the hooks run, so that they find the grid at rest.
  const GridState st = gridState_;
  gridState_ = kNormal;
  viewport()->setCursor(Qt::ArrowCursor);
  if (st == kSizing) {
    ColWidthsChanged();
  } else if (st == kMoving && moveTarget_ >= 0 && moveTarget_ != trackCol_) {
    const int from = trackCol_, to = moveTarget_;
    const int w = ColWidth(from);
    colWidths_.erase(colWidths_.begin() + from);
    // TO is the index after removal: moving column 1 to 3 turns the widths a, b, c, d into a, c,
    // d, b.
    colWidths_.insert(colWidths_.begin() + to, w);
    if (col_ == from) col_ = to;
    InvalidateGrid();
    ColumnMoved(from, to);
  }
  trackCol_ = -1;
}

// ---- scrolling

void TCustomGrid::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // A taller viewport shows more rows, which can put the old top row past the new limit.
  ClampTop();
  UpdateScrollBars();
  PositionEditor();
}

void TCustomGrid::SyncVScroll() {
  QScrollBar* vs = verticalScrollBar();
  QSignalBlocker b(vs);
  // The bar counts from 0 at the first scrolling row, so fixedRows_ is subtracted here and added
  // again in VScrollAction.
  vs->setValue(topRow_ - fixedRows_);
}

void TCustomGrid::UpdateScrollBars() {
  QScrollBar* vs = verticalScrollBar();
  {
    QSignalBlocker b(vs);
    vs->setRange(0, std::max(0, rowCount_ - fixedRows_ - VisibleRowCount()));
    vs->setPageStep(VisibleRowCount());
    vs->setSingleStep(1);
    vs->setValue(topRow_ - fixedRows_);
  }
  int total = 0;
  for (int c = fixedCols_; c < ColCount(); ++c) total += ColWidth(c) + GridLineWidth();
  QScrollBar* hs = horizontalScrollBar();
  QSignalBlocker b(hs);
  const int room = std::max(1, viewport()->width() - FixedWidth());
  hs->setRange(0, std::max(0, total - room));
  hs->setPageStep(room);
  hs->setSingleStep(std::max(8, defaultColWidth_ / 4));
  // The offset is limited to the new range, because narrower columns or a wider viewport can leave
  // less to scroll.
  hOffset_ = std::clamp(hOffset_, 0, hs->maximum());
  hs->setValue(hOffset_);
}

void TCustomGrid::VScrollAction(int action) {
  (void)action;
  // Qt emits actionTriggered when sliderPosition is already new but value is still old, so the
  // position has to be read here.
  SetTopRow(fixedRows_ + verticalScrollBar()->sliderPosition());
}

}  // namespace ctl

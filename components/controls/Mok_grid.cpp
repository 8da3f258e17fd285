/*
 * Shows a table's records in a grid whose rows are just the link's buffer of records, not the
 * whole table. Keys, clicks and the scroll bar move the table; the link's notices then call back
 * into the grid, which adjusts its row count, current row and scroll bar to match. Typed text
 * stays in the inplace editor, marked by the link's Modified flag, until UpdateData stores it in
 * the selected field. The grid's own adjustments run under syncing_, so they are not taken for a
 * move by the user, and inLayout_ and layoutLock_ keep a layout rebuild from starting another.
 */
#include "components/controls/Mok_grid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "components/controls/Gridcfg.h"
#include "core/options/KeIni.h"
#include "core/ui/MessageBox.h"

namespace ctl {

namespace {

// Wide enough for an 8 pixel image with margins: in an 11 pixel cell DrawCell puts the image at 10
// + 1 - 2 - 8 = 1, leaving 1 pixel on the left and 2 on the right.
constexpr int kIndicatorWidth = 11;

// The indicator images: 0 current record (arrow), 1 being edited (I-beam),
// 2 being inserted (star); white is transparent.
QImage Indicator(int which) {
  QImage img(8, 9, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(Qt::black);
  p.setBrush(Qt::black);
  switch (which) {
    case 0: {
      QPolygon tri;
      tri << QPoint(2, 0) << QPoint(6, 4) << QPoint(2, 8);
      p.drawPolygon(tri);
      break;
    }
    case 1:
      p.drawLine(2, 0, 5, 0);
      p.drawLine(3, 0, 3, 8);
      p.drawLine(2, 8, 5, 8);
      break;
    default:
      p.drawLine(4, 1, 4, 7);
      p.drawLine(1, 4, 7, 4);
      p.drawLine(2, 2, 6, 6);
      p.drawLine(2, 6, 6, 2);
      break;
  }
  return img;
}

// Runs F; an exception goes to the grid's OnError, else to the
// application's error box (event handlers must not let it pass into the
// toolkit).
template <class F>
void Guarded(const std::function<void(const std::exception&)>& onError, F&& f) {
  // The caller carries on after a reported error, so the code behind a Guarded call must hold for
  // a step that failed halfway. Exceptions not derived from std::exception pass through.
  try {
    f();
  } catch (const std::exception& e) {
    if (onError)
      onError(e);
    else
      kelvo::ui::ShowException(e);
  }
}

}  // namespace

// ---- data link

void TMOKGridDataLink::AddMapping(const std::string& fieldName) {
  db::TTable* ds = DataSet();
  if (!ds) return;
  db::TField* f = ds->FindField(fieldName);
  if (!f) return;
  // The map holds positions in the table, not pointers, so it must be rebuilt after the fields are
  // reordered. An unknown name adds no column.
  map_.Add(static_cast<int16_t>(f->Index()));
}

// Callers pass a grid column less indicatorOffset_, which is -1 for the indicator column, and must
// be ready for a null result.
db::TField* TMOKGridDataLink::Fields(int n) const {
  const int idx = map_.At(n);
  db::TTable* ds = DataSet();
  if (idx < 0 || !ds || idx >= ds->FieldCount()) return nullptr;
  return &ds->Fields(idx);
}

void TMOKGridDataLink::ActiveChanged() { grid_->SetLinkActive(Active()); }
void TMOKGridDataLink::DataSetChanged() { grid_->DataChanged(); }
void TMOKGridDataLink::DataSetScrolled(int distance) { grid_->ScrollRows(distance); }
void TMOKGridDataLink::EditingChanged() { grid_->EditingChanged(); }
void TMOKGridDataLink::LayoutChanged() { grid_->RebuildLayout(); }
void TMOKGridDataLink::RecordChanged(db::TField* field) { grid_->RecordChanged(field); }

void TMOKGridDataLink::UpdateData() {
  // Storing a text can raise notices that ask for the update again; the nested request is dropped.
  // Reset clears the flag even when the store throws, otherwise later requests would be ignored
  // for good.
  if (inUpdate_) return;
  inUpdate_ = true;
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{inUpdate_};
  grid_->UpdateData();
}

// ---- grid

TMOK_DBGrid::TMOK_DBGrid(QWidget* parent) : TCustomGrid(parent), link_(std::make_unique<TMOKGridDataLink>(this)) {
  for (int i = 0; i < 3; ++i) indicators_[i] = std::make_unique<QImage>(Indicator(i));
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { ThumbReleased(); });
  // SetOptions compares against the old options, so starting from 0 makes each default option
  // count as changed.
  dbOptions_ = 0;
  SetOptions(kDefaultDBGridOptions);
  RebuildLayout();
}

// The link points back to this grid, so it is detached while the grid's members still exist to
// answer a last notice.
TMOK_DBGrid::~TMOK_DBGrid() { link_->SetDataSource(nullptr); }

db::TTable* TMOK_DBGrid::DataSet() const { return link_->DataSet(); }

void TMOK_DBGrid::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  // Called directly so that the columns are mapped anew even if the link sees no change of state,
  // as between two open tables.
  SetLinkActive(link_->Active());
}

void TMOK_DBGrid::SetOptions(TMOK_DBGridOptions o) {
  // Must be taken before dbOptions_ is overwritten. The XOR leaves the bits that differ, and only
  // those listed in layout below cost a rebuild; switching dgTabs alone, for instance, does not.
  const TMOK_DBGridOptions changed = o ^ dbOptions_;
  dbOptions_ = o;
  TGridOptions g = 0;
  if (o & dgColLines) g |= goFixedVertLine | goVertLine;
  if (o & dgRowLines) g |= goFixedHorzLine | goHorzLine;
  if (o & dgColumnResize) g |= goColSizing | goColMoving;
  if (o & dgTabs) g |= goTabs;
  if (o & dgRowSelect) g |= goRowSelect;
  if (o & dgEditing) g |= goEditing;
  if (o & dgAlwaysShowEditor) g |= goAlwaysShowEditor;
  TCustomGrid::SetOptions(g);
  const TMOK_DBGridOptions layout = dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator | dgColLines |
                                    dgRowLines | dgRowSelect | dgAlwaysShowSelection | dgHideVertScrollbar;
  if (changed & layout) RebuildLayout();
}

void TMOK_DBGrid::SetTitleFont(const QFont& f) {
  titleFont_ = f;
  RebuildLayout();
}

int TMOK_DBGrid::ZeroWidth() const { return QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')); }

db::TField* TMOK_DBGrid::SelectedField() const { return link_->Fields(Col() - indicatorOffset_); }

// The index counts mapped columns from 0: with the indicator shown, index 2 is grid column 3.
// MoveCol clamps a value out of range.
void TMOK_DBGrid::SetSelectedIndex(int index) { MoveCol(index + indicatorOffset_); }

// ---- layout

void TMOK_DBGrid::SetLinkActive(bool active) {
  // The editor closes before the rebuild empties the field map through which its field is found.
  if (!active) HideEditor();
  RebuildLayout();
  UpdateScrollBars();
}

void TMOK_DBGrid::BuildFieldMap() {
  db::TTable* ds = DataSet();
  // Hidden fields get no column, so a column number and a field's index in the table may differ.
  // The caller has checked that the link is active.
  for (int i = 0; i < ds->FieldCount(); ++i)
    if (ds->Fields(i).Visible()) link_->AddMapping(ds->Fields(i).FieldName());
}

void TMOK_DBGrid::RebuildLayout() {
  // A blocked call is dropped, not queued: whoever holds layoutLock_ has to call RebuildLayout
  // after releasing it. The steps below depend on their order: row heights and offsets first, then
  // the map, the column count that follows from it, and last the rows and widths.
  if (inLayout_ || layoutLock_ > 0) return;
  inLayout_ = true;
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{inLayout_};
  const QFontMetrics fm(font());
  // Leaves 2 pixels above the text, where DrawCell starts it, and one for the line: a font 16
  // pixels high gives rows of 19, or 18 without row lines.
  SetDefaultRowHeight(fm.height() + 2 + ((dbOptions_ & dgRowLines) ? 1 : 0));
  if (dbOptions_ & dgTitles) {
    SetFixedRowHeight(QFontMetrics(TitleFont()).height() + 4);
    titleOffset_ = 1;
  } else {
    titleOffset_ = 0;
  }
  indicatorOffset_ = (dbOptions_ & dgIndicator) ? 1 : 0;
  link_->ClearMapping();
  if (link_->Active()) BuildFieldMap();
  // Keeps one data column even with nothing mapped: a closed table with the indicator gives 1 + 1
  // = 2 columns, the second one blank.
  SetColCount(indicatorOffset_ + std::max(1, link_->MappedCount()));
  SetFixedCols(indicatorOffset_);
  if (indicatorOffset_) SetColWidth(0, kIndicatorWidth);
  SetFixedRows(titleOffset_);
  setVerticalScrollBarPolicy((dbOptions_ & dgHideVertScrollbar) ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
  UpdateRowCount();
  ApplyColumnAttributes();
  UpdateActive();
  UpdateScrollBars();
  InvalidateGrid();
}

void TMOK_DBGrid::ApplyColumnAttributes() {
  const QFontMetrics fm(font()), tfm(TitleFont());
  const int zero = fm.horizontalAdvance(QLatin1Char('0'));
  // Indexed by grid column, so the indicator has an entry too, which stays false. Tab passes over
  // read-only and calculated fields.
  tabStops_.assign(static_cast<size_t>(ColCount()), false);
  for (int c = 0; c < link_->MappedCount(); ++c) {
    db::TField* f = link_->Fields(c);
    if (!f) continue;
    const int title = tfm.horizontalAdvance(QString::fromStdString(f->DisplayLabel()));
    SetColWidth(c + indicatorOffset_, ColumnPixelWidth(zero, f->DisplayWidth(), title, dbOptions_ & dgTitles));
    tabStops_[static_cast<size_t>(c + indicatorOffset_)] = !f->ReadOnly() && !f->Calculated();
  }
}

int TMOK_DBGrid::VisibleDataRows() const { return VisibleRowCount(); }

void TMOK_DBGrid::UpdateRowCount() {
  int rows = titleOffset_ + 1;
  if (link_->Active()) {
    // The buffer is sized to the visible rows before RecordCount is read, as the count depends on
    // it. With titles, 3 buffered records give 4 rows; an empty table keeps one blank data row.
    link_->SetBufferCount(VisibleDataRows());
    if (link_->RecordCount() > 0) rows = titleOffset_ + link_->RecordCount();
  }
  // While this is set, SelectCell agrees to the cell asked for and leaves the table alone, so a
  // new row count cannot turn into a record move.
  syncing_ = true;
  SetRowCount(rows);
  syncing_ = false;
}

void TMOK_DBGrid::UpdateActive() {
  if (!link_->Active()) return;
  // The grid's row follows the link, not the other way round: with titles, active record 4 is row
  // 5. The indicator cell is redrawn in the old and the new row, since the mark moves between
  // them.
  const int row = titleOffset_ + link_->ActiveRecord();
  if (row == Row()) return;
  InvalidateCell(0, Row());
  syncing_ = true;
  FocusCell(Col(), row);
  syncing_ = false;
  InvalidateCell(0, row);
}

void TMOK_DBGrid::DataChanged() {
  // RebuildLayout ends with these same steps, so a notice arriving during it needs no work.
  if (inLayout_) return;
  UpdateRowCount();
  UpdateScrollBars();
  UpdateActive();
  InvalidateGrid();
}

void TMOK_DBGrid::ScrollRows(int distance) {
  // The rows are the link's buffer: after a move every row may show
  // another record, so the window is drawn again (its cost is the rows
  // shown, whatever the table holds).
  UpdateRowCount();
  UpdateActive();
  UpdateScrollBars();
  InvalidateGrid();
}

void TMOK_DBGrid::EditingChanged() {
  InvalidateCell(0, Row());
}

void TMOK_DBGrid::RecordChanged(db::TField* field) {
  // No field means that the whole record may have changed.
  if (!field) {
    InvalidateRow(Row());
  } else {
    for (int c = 0; c < link_->MappedCount(); ++c)
      if (link_->Fields(c) == field) InvalidateCell(c + indicatorOffset_, Row());
  }
  db::TField* sel = SelectedField();
  // An entry still being typed (Modified) is not overwritten, and an editor that already shows the
  // field's text is left as it is.
  if (EditorMode() && sel && (!field || field == sel) && !link_->Modified &&
      QString::fromStdString(sel->Text()) != InplaceEditor()->text()) {
    UpdateEditorText();
    editText_ = InplaceEditor()->text();
  }
}

void TMOK_DBGrid::UpdateData() {
  if (!link_->Modified) return;
  db::TField* f = SelectedField();
  // Cleared before SetText, so that the change notice it may raise finds no pending entry and
  // RecordChanged can show the text as the field now gives it.
  link_->Modified = false;
  if (f) f->SetText(InplaceEditor()->text().toStdString());
}

void TMOK_DBGrid::UpdateScrollBars() {
  TCustomGrid::UpdateScrollBars();
  QScrollBar* vs = verticalScrollBar();
  // Setting the value here must not look like scrolling by the user.
  QSignalBlocker b(vs);
  if (dbOptions_ & dgHideVertScrollbar) {
    vs->setRange(0, 0);
    return;
  }
  // The five positions say nothing about the table's size: the thumb is placed from Bof and Eof
  // alone, so no record count is needed.
  vs->setRange(0, 4);
  vs->setPageStep(1);
  vs->setSingleStep(1);
  db::TTable* ds = DataSet();
  vs->setValue(link_->Active() && ds ? ScrollBarPosition(ds->Bof(), ds->Eof()) : 0);
}

void TMOK_DBGrid::VScrollAction(int action) {
  db::TTable* ds = DataSet();
  QScrollBar* vs = verticalScrollBar();
  if (!link_->Active() || !ds) {
    vs->setSliderPosition(0);
    return;
  }
  if (action == QAbstractSlider::SliderMove) return;  // the thumb acts when released
  Guarded(OnError, [&] {
    switch (action) {
      // The line steps scroll the window instead of walking through it: they go one record past
      // its edge. With 10 buffered records and record 3 active, up moves by -4 and down by 7, to
      // just before the first and just after the last one shown.
      case QAbstractSlider::SliderSingleStepSub: ds->MoveBy(-link_->ActiveRecord() - 1); break;
      case QAbstractSlider::SliderSingleStepAdd: ds->MoveBy(link_->RecordCount() - link_->ActiveRecord()); break;
      case QAbstractSlider::SliderPageStepSub: ds->MoveBy(-VisibleDataRows()); break;
      case QAbstractSlider::SliderPageStepAdd: ds->MoveBy(VisibleDataRows()); break;
      case QAbstractSlider::SliderToMinimum: ds->First(); break;
      case QAbstractSlider::SliderToMaximum: ds->Last(); break;
      default: break;
    }
  });
  // Replaces the position the scroll bar chose for itself by where the table stands, also after a
  // move that failed.
  vs->setSliderPosition(ScrollBarPosition(ds->Bof(), ds->Eof()));
}

void TMOK_DBGrid::ThumbReleased() {
  db::TTable* ds = DataSet();
  if (!link_->Active() || !ds) return;
  // Read before the table moves, because the notices of a move set the scroll bar anew.
  const int pos = verticalScrollBar()->sliderPosition();
  Guarded(OnError, [&] {
    switch (ThumbMove(pos)) {
      case TScrollMove::Top: ds->First(); break;
      case TScrollMove::PageUp: ds->MoveBy(-VisibleDataRows()); break;
      case TScrollMove::PageDown: ds->MoveBy(VisibleDataRows()); break;
      case TScrollMove::Bottom: ds->Last(); break;
      default: break;
    }
  });
  // Puts the thumb back to a position that fits the table, even where the release caused no move.
  UpdateScrollBars();
}

// ---- drawing

bool TMOK_DBGrid::IsHighlighted(int col, int row, TGridDrawState state) const {
  return (state & gdSelected) &&
         ((dbOptions_ & dgAlwaysShowSelection) || hasFocus() || InplaceEditor()->hasFocus());
}

void TMOK_DBGrid::paintEvent(QPaintEvent* e) {
  // DrawCell moves the link's active record to each row it draws to read that row's values.
  // Without restoring it, the link would be left on the last row drawn and later moves would count
  // from there.
  const int old = link_->ActiveRecord();
  TCustomGrid::paintEvent(e);
  if (link_->Active()) link_->SetActiveRecord(old);
}

void TMOK_DBGrid::DrawCell(QPainter& p, int col, int row, const QRect& rect, TGridDrawState state) {
  const bool active = link_->Active() && link_->RecordCount() > 0;
  if (state & gdFixed) {
    p.fillRect(rect, palette().color(QPalette::Button));
    if ((dbOptions_ & dgRowLines) && (dbOptions_ & dgColLines)) {
      p.setPen(palette().color(QPalette::Light));
      p.drawLine(rect.topLeft(), rect.topRight());
      p.drawLine(rect.topLeft(), rect.bottomLeft());
    }
    if (row < titleOffset_) {
      if (db::TField* f = link_->Fields(col - indicatorOffset_); f && col >= indicatorOffset_) {
        p.setFont(TitleFont());
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   QString::fromStdString(f->DisplayLabel()));
      }
    } else if (col < indicatorOffset_ && active && row == Row()) {
      // Row(), not the link's active record: drawing the data cells moves that
      int which = 0;
      if (db::TTable* ds = DataSet()) {
        if (ds->State() == db::TDataSetState::dsEdit) which = 1;
        if (ds->State() == db::TDataSetState::dsInsert) which = 2;
      }
      const QImage& img = *indicators_[which];
      p.drawImage(QPoint(rect.right() + 1 - 2 - img.width(), rect.top() + (rect.height() - img.height()) / 2), img);
    }
    return;
  }
  const bool hl = IsHighlighted(col, row, state);
  const QColor bg = hl ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base);
  QColor fg = hl ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text);
  p.fillRect(rect, bg);
  db::TField* f = link_->Fields(col - indicatorOffset_);
  // The blank row of an empty table and rows past the buffer get the background only.
  if (!active || !f || row - titleOffset_ >= link_->RecordCount()) return;
  // Points the fields at this row's record; DisplayText and both drawing handlers below rely on
  // it.
  link_->SetActiveRecord(row - titleOffset_);
  if (DefaultDrawing) {
    QFont font = this->font();
    // The handler may change the font and text colour; the background is already painted by now.
    if (OnGetDrawValues) OnGetDrawValues(*this, *f, state, font, fg);
    p.setFont(font);
    p.setPen(fg);
    const QString text = QString::fromStdString(f->DisplayText());
    QRect r = rect.adjusted(2, 2, 0, 0);
    int flags = Qt::AlignTop | Qt::TextSingleLine;
    switch (f->Alignment()) {
      case db::TAlignment::taLeftJustify: flags |= Qt::AlignLeft; break;
      case db::TAlignment::taRightJustify:
        flags |= Qt::AlignRight;
        r = QRect(rect.left(), rect.top() + 2, rect.width() - 3, rect.height() - 2);
        break;
      case db::TAlignment::taCenter:
        // Replaces the flags instead of adding to them, as TextSingleLine would prevent the word
        // wrap.
        flags = Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap;
        r = QRect(rect.left(), rect.top() + 2, rect.width(), rect.height() - 2);
        break;
    }
    p.drawText(r, flags, text);
  }
  // Runs without DefaultDrawing too; the handler then finds just the background.
  if (OnDrawDataCell) OnDrawDataCell(*this, p, rect, *f, state);
  if (DefaultDrawing && hl && (hasFocus() || InplaceEditor()->hasFocus()) && !(dbOptions_ & dgRowSelect)) {
    p.setPen(QPen(fg, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // A one pixel pen draws the right and bottom edges one pixel outside the given size, so the
    // frame is shrunk to stay in the cell.
    p.drawRect(rect.adjusted(0, 0, -1, -1));
  }
}

// ---- moving

bool TMOK_DBGrid::SelectCell(int col, int row) {
  // A request from the grid's own adjustment is granted. For others the table or MoveCol does the
  // move and the answer is false, so that the base does not move as well; the row arrives through
  // the link's notice. From row 2 to row 5 the table moves by 3.
  if (syncing_) return true;
  Guarded(OnError, [&] {
    db::TTable* ds = DataSet();
    if (row != Row() && link_->Active() && ds) ds->MoveBy(row - Row());
    if (col != Col()) MoveCol(col);
  });
  return false;
}

void TMOK_DBGrid::CellMoved(int oldCol, int oldRow) {}

void TMOK_DBGrid::MoveCol(int col) {
  // A pending entry belongs to the old column, so it is stored before the column changes. If the
  // field rejects it, the exception leaves the column where it is.
  if (EditorMode()) UpdateData();
  // With the indicator and 3 mapped fields the result lies in 1 to 3; Left in the first column
  // thus ends at the next line, without firing the column handlers.
  col = std::clamp(col, indicatorOffset_, indicatorOffset_ + std::max(0, link_->MappedCount() - 1));
  if (col == Col()) return;
  // An OnColExit handler may itself move the column; the flag keeps that inner move from calling
  // the handler again.
  if (!inColExit_) {
    inColExit_ = true;
    struct Reset {
      bool& f;
      ~Reset() { f = false; }
    } reset{inColExit_};
    if (OnColExit) OnColExit(*this);
  }
  if (!(dbOptions_ & dgAlwaysShowEditor)) HideEditor();
  syncing_ = true;
  FocusCell(col, Row());
  syncing_ = false;
  if (OnColEnter) OnColEnter(*this);
}

bool TMOK_DBGrid::ColumnTabStop(int col) const {
  return col >= 0 && col < static_cast<int>(tabStops_.size()) && tabStops_[static_cast<size_t>(col)];
}

void TMOK_DBGrid::TabMove(bool forward) {
  const int first = indicatorOffset_, last = indicatorOffset_ + link_->MappedCount() - 1;
  if (last < first) return;
  const int start = Col();
  int c = start;
  // Walks round the columns and changes the record at each wrap. With columns 1 to 3, start 3 and
  // column 2 as the only stop, forward goes to the next record, passes 1 and ends at 2. Coming
  // back to the start ends the loop even if there is no stop at all.
  for (;;) {
    if (forward) {
      if (++c > last) {
        KeyDown();
        c = first;
      }
    } else {
      if (--c < first) {
        KeyUp();
        c = last;
      }
    }
    if (c == start || ColumnTabStop(c)) break;
  }
  MoveCol(c);
}

void TMOK_DBGrid::KeyUp() {
  db::TTable* ds = DataSet();
  // An untouched new record in the last row is given up instead of left behind; cancelling it
  // takes the place of the step up.
  if (ds->State() == db::TDataSetState::dsInsert && !ds->Modified() &&
      link_->ActiveRecord() == link_->RecordCount() - 1)
    ds->Cancel();
  else
    ds->Prior();
}

void TMOK_DBGrid::KeyDown() {
  db::TTable* ds = DataSet();
  if (ds->State() == db::TDataSetState::dsInsert && !ds->Modified()) {
    if (link_->ActiveRecord() == link_->RecordCount() - 1) return;  // the new record at the end
    // Further up, an untouched new record is dropped, and that counts as the step down.
    ds->Cancel();
    return;
  }
  ds->Next();
  // Stepping down past the last record opens a new one, provided that both table and grid allow
  // editing.
  if (ds->Eof() && ds->CanModify() && !ReadOnly && (dbOptions_ & dgEditing)) ds->Append();
}

// ---- keys

void TMOK_DBGrid::keyPressEvent(QKeyEvent* e) {
  int key = e->key();
  const Qt::KeyboardModifiers mods = e->modifiers();
  if (OnKeyDown) {
    OnKeyDown(*this, key, mods);
    // The handler swallows a key by setting it to 0.
    if (key == 0) return;
  }
  const bool ctrl = mods & Qt::ControlModifier;
  if (ctrl && key == Qt::Key_Delete) return;  // never deletes a record from the keyboard
  db::TTable* ds = DataSet();
  if (!link_->Active() || !ds) return;
  Guarded(OnError, [&] {
    if (ctrl) {
      switch (key) {
        case Qt::Key_Up:
        // Ctrl with Up or Down stays within the records shown: with 10 buffered and record 3
        // active the moves are -3 and 6.
        case Qt::Key_PageUp: ds->MoveBy(-link_->ActiveRecord()); return;
        case Qt::Key_Down:
        case Qt::Key_PageDown: ds->MoveBy(link_->RecordCount() - 1 - link_->ActiveRecord()); return;
        case Qt::Key_Left: MoveCol(indicatorOffset_); return;
        case Qt::Key_Right: MoveCol(ColCount() - 1); return;
        case Qt::Key_Home: ds->First(); return;
        case Qt::Key_End: ds->Last(); return;
        default: return;
      }
    }
    const bool rowSelect = dbOptions_ & dgRowSelect;
    switch (key) {
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        // Qt reports Shift+Tab as Key_Backtab, so both that key and a Tab with Shift go backwards.
        if ((dbOptions_ & dgTabs) && !(mods & Qt::AltModifier)) TabMove(key == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
        return;
      case Qt::Key_Escape:
        // Escape works in two stages: typed text is discarded first and the field's text restored;
        // only without such text is the record's edit cancelled.
        if (EditorMode() && link_->Modified) {
          link_->Modified = false;
          UpdateEditorText();
        } else {
          ds->Cancel();
        }
        if (!(dbOptions_ & dgAlwaysShowEditor)) HideEditor();
        return;
      case Qt::Key_PageUp: ds->MoveBy(-VisibleDataRows()); return;
      case Qt::Key_PageDown: ds->MoveBy(VisibleDataRows()); return;
      case Qt::Key_Home:
        // With a single column or whole-row selection there is no column to go to, so Home and End
        // act on the records.
        if (link_->MappedCount() == 1 || rowSelect)
          ds->First();
        else
          MoveCol(indicatorOffset_);
        return;
      case Qt::Key_End:
        if (link_->MappedCount() == 1 || rowSelect)
          ds->Last();
        else
          MoveCol(ColCount() - 1);
        return;
      case Qt::Key_Left:
        if (rowSelect)
          KeyUp();
        else
          MoveCol(Col() - 1);
        return;
      case Qt::Key_Right:
        if (rowSelect)
          KeyDown();
        else
          MoveCol(Col() + 1);
        return;
      case Qt::Key_Up: KeyUp(); return;
      case Qt::Key_Down: KeyDown(); return;
      case Qt::Key_Insert:
        if (!ReadOnly && ds->CanModify()) ds->Insert();
        return;
      default: TCustomGrid::keyPressEvent(e); return;
    }
  });
}

// ---- editing

bool TMOK_DBGrid::CanEditShow() const {
  return (dbOptions_ & dgEditing) && !(dbOptions_ & dgRowSelect) && link_->Active() && SelectedField();
}

bool TMOK_DBGrid::CanEditModify() {
  db::TField* f = SelectedField();
  if (ReadOnly || link_->ReadOnly() || !f || !f->CanModify()) return false;
  // Stays false when Edit throws, so the editor refuses the change after the error has been shown.
  bool ok = false;
  Guarded(OnError, [&] { ok = link_->Edit(); });
  return ok;
}

bool TMOK_DBGrid::CanEditAcceptKey(const QString& ch) const {
  db::TField* f = SelectedField();
  return f && f->IsValidChar(ch.toStdString());
}

QString TMOK_DBGrid::GetEditText(int col, int row) {
  db::TField* f = link_->Fields(col - indicatorOffset_);
  // The editor gets Text, whereas the cells are drawn with DisplayText. The row is not used: the
  // value comes from the link's active record.
  editText_ = f ? QString::fromStdString(f->Text()) : QString();
  return editText_;
}

void TMOK_DBGrid::SetEditText(int col, int row, const QString& text) {
  editText_ = text;
  // Stores the editor's text, not the one passed in, and only if Modified was set by
  // EditorChanged.
  Guarded(OnError, [&] { UpdateData(); });
}

int TMOK_DBGrid::GetEditLimit() {
  db::TField* f = SelectedField();
  return f && f->DataType() == db::TFieldType::ftString ? f->Size() : 0;
}

QString TMOK_DBGrid::GetEditMask(int col, int row) {
  db::TField* f = link_->Fields(col - indicatorOffset_);
  return f ? QString::fromStdString(f->EditMask) : QString();
}

void TMOK_DBGrid::EditorChanged() {
  // This flag is what makes UpdateData store the text; the field itself is unchanged until then.
  link_->Modified = true;
  editText_ = InplaceEditor()->text();
  if (db::TTable* ds = DataSet()) {
    (void)ds;
    InvalidateCell(0, Row());
  }
}

void TMOK_DBGrid::focusOutEvent(QFocusEvent* e) {
  TCustomGrid::focusOutEvent(e);
  QWidget* to = QApplication::focusWidget();
  // Going between the grid and its inplace editor does not count as leaving the grid.
  if (to == this || to == InplaceEditor()) return;
  db::TTable* ds = DataSet();
  if (!link_->Active() || !ds) return;
  try {
    // Only an insert with nothing entered, neither in the record nor in the editor, is dropped on
    // leaving.
    if ((dbOptions_ & dgCancelOnExit) && ds->State() == db::TDataSetState::dsInsert && !ds->Modified() &&
        !link_->Modified)
      ds->Cancel();
    else if (EditorMode())
      UpdateData();
  } catch (const std::exception& ex) {
    // The focus returns to the grid before the error is reported, so that the rejected entry can
    // be corrected; this extra step is why Guarded is not used here.
    setFocus();
    if (OnError)
      OnError(ex);
    else
      kelvo::ui::ShowException(ex);
  }
  InvalidateGrid();
}

// ---- mouse

void TMOK_DBGrid::mousePressEvent(QMouseEvent* e) {
  if (focusPolicy() != Qt::NoFocus && !hasFocus() && !InplaceEditor()->hasFocus()) setFocus(Qt::MouseFocusReason);
  // If the focus could not be taken in the active window, another control has kept it and the
  // click must not move the record.
  if (!hasFocus() && !InplaceEditor()->hasFocus() && isActiveWindow()) return;
  const QPoint pt = e->position().toPoint();
  int c = -1, r = -1;
  const bool onCell = MouseCell(pt, &c, &r);
  const bool inTitles = onCell && r < titleOffset_;
  if (inTitles && (dbOptions_ & dgColumnResize) && e->button() == Qt::RightButton) {
    db::TTable* ds = DataSet();
    if (!BrowserDefFile.empty() && !SectionTitle.empty() && ds && ds->Active()) ShowColumnDialog();
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  // A drag on a column border is told by its height within the title row, counted with its line,
  // and by a border near the pointer.
  const bool sizing = (dbOptions_ & dgColumnResize) && pt.y() < titleOffset_ * (FixedRowHeight() + 1) &&
                      SizingColumn(pt.x()) >= 0;
  if (inTitles || sizing || !onCell) {
    TCustomGrid::mousePressEvent(e);
    return;
  }
  db::TTable* ds = DataSet();
  if (!link_->Active() || !ds) return;
  Guarded(OnError, [&] {
    // The first click on a cell only selects it; a click on the cell that is already current opens
    // the editor.
    if (c >= indicatorOffset_ && c == Col() && r == Row()) {
      ShowEditor();
      return;
    }
    if (r != Row()) ds->MoveBy(r - Row());
    if (c >= indicatorOffset_ && c != Col()) MoveCol(c);
  });
}

void TMOK_DBGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && OnDblClick) OnDblClick(*this);
}

void TMOK_DBGrid::ColWidthsChanged() {
  if (!updateFields_ || !link_->Active()) return;
  const int zero = ZeroWidth();
  // Each SetDisplayWidth may report a layout change, and a rebuild in mid-loop would reset the
  // column widths not yet read. The lock is released on the error path too, and the one rebuild at
  // the end fits the columns to the stored widths.
  ++layoutLock_;
  try {
    for (int c = 0; c < link_->MappedCount(); ++c) {
      db::TField* f = link_->Fields(c);
      if (!f) continue;
      const int w = DisplayWidthOfColumn(ColWidth(c + indicatorOffset_), zero);
      if (w != f->DisplayWidth()) f->SetDisplayWidth(w);
    }
  } catch (...) {
    --layoutLock_;
    throw;
  }
  --layoutLock_;
  RebuildLayout();
}

void TMOK_DBGrid::ColumnMoved(int from, int to) {
  // Both fields are looked up before the reorder, while the map is still valid.
  db::TField* moved = link_->Fields(from - indicatorOffset_);
  db::TField* onto = link_->Fields(to - indicatorOffset_);
  if (!moved || !onto) {
    RebuildLayout();
    return;
  }
  // The target is the field's index in the table, which counts hidden fields: with A, hidden B and
  // C, dropping A onto C goes to index 2, though C is the second column shown.
  Guarded(OnError, [&] { moved->SetIndex(onto->Index()); });
  RebuildLayout();
}

void TMOK_DBGrid::ClickAt(int x, int y) {
  const QPointF local(x, y);
  const QPointF global = viewport()->mapToGlobal(local);
  // Takes viewport coordinates and is handled before the call returns. As in Qt's real events, the
  // press lists the left button as held and the release does not.
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport(), &release);
}

void TMOK_DBGrid::Command(int id) {
  if (id == kColumnDialogCommand) ShowColumnDialog();
}

void TMOK_DBGrid::resizeEvent(QResizeEvent* e) {
  TCustomGrid::resizeEvent(e);
  // A new height changes how many records the buffer holds. A resize during RebuildLayout is
  // skipped, as that ends with the same steps.
  if (!inLayout_) {
    UpdateRowCount();
    UpdateActive();
    UpdateScrollBars();
  }
  if (OnResize) OnResize(*this);
}

void TMOK_DBGrid::changeEvent(QEvent* e) {
  TCustomGrid::changeEvent(e);
  // Row heights and column widths are computed from the font.
  if (e->type() == QEvent::FontChange) RebuildLayout();
}

// ---- stored layout and dialog

void TMOK_DBGrid::LoadColumnSettings() {
  if (BrowserDefFile.empty() || SectionTitle.empty() || !link_->Active()) return;
  kelvo::TKeCtrlIniFile ini(BrowserDefFile);
  ApplyColumnSettings(*DataSet(), ini, SectionTitle);
}

void TMOK_DBGrid::ShowColumnDialog() {
  db::TTable* ds = DataSet();
  if (!ds || !ds->Active()) return;
  Guarded(OnError, [&] {
    TColumnDialogModel model;
    // The dialog works on the model; the table and the stored settings are touched only by Apply,
    // after it was accepted.
    model.Fill(*ds);
    bool ok;
    if (RunColumnDialog) {
      ok = RunColumnDialog(model);
    } else {
      TGridConfigDlg dlg(model, window());
      ok = dlg.exec() == QDialog::Accepted;
    }
    if (!ok) return;
    kelvo::TKeCtrlIniFile ini(BrowserDefFile);
    model.Apply(*ds, ini, SectionTitle);
  });
}

}  // namespace ctl

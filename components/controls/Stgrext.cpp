/*
 * Draws table cells in two passes: the Qt style paints the background, selection and focus, then
 * the delegate paints the text itself. For each painted cell the delegate starts from the grid's
 * font, palette colour and alignment, and passes them by reference through GetDrawValues, where
 * the owner's callback may change them. The callback therefore runs during painting.
 */
#include "components/controls/Stgrext.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace ctl {

int CellTextX(TCellAlignment a, int left, int right, int w) {
  switch (a) {
    case TCellAlignment::taLeftJustify: return left + 2;
    // Example: left 0, right 100, w 30 gives 50 - 15 = 35; right-justified it would be 68.
    case TCellAlignment::taCenter: return (right - left) / 2 + left - w / 2;
    case TCellAlignment::taRightJustify: return right - w - 2;
  }
  return left + 2;
}

namespace {

// Draws the grid's own cell (background, selection, focus) and then the
// text with the values the grid asks its owner for.
class Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(TStringgridExt* grid) : QStyledItemDelegate(grid), grid_(grid) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Without this the style would draw the text too, beneath the text drawn below.
    opt.text.clear();
    const QWidget* w = opt.widget;
    QStyle* style = w != nullptr ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);  // background, selection, focus
    QFont font = grid_->font();
    QColor color = (opt.state & QStyle::State_Selected) ? opt.palette.color(QPalette::HighlightedText)
                                                        : opt.palette.color(QPalette::Text);
    TCellAlignment a = grid_->Alignment();
    grid_->GetDrawValues(index.column(), index.row(), font, color, a);
    p->save();
    p->setFont(font);
    p->setPen(color);
    const QRect r = opt.rect;
    // Measured after GetDrawValues, since the owner may have changed the font.
    const QFontMetrics fm(font);
    // QRect::right() is left + width - 1, so 1 is added to get the true edge.
    const int x = CellTextX(a, r.left(), r.right() + 1, fm.horizontalAdvance(text));
    const int y = r.top() + (r.height() - fm.height()) / 2 + fm.ascent();
    p->setClipRect(r.adjusted(1, 1, -1, -1));
    p->drawText(x, y, text);
    p->restore();
  }

 private:
  TStringgridExt* grid_;
};

}  // namespace

TStringgridExt::TStringgridExt(QWidget* parent) : QTableWidget(parent) {
  // The grid is the delegate's parent and deletes it; setItemDelegate takes no ownership.
  setItemDelegate(new Delegate(this));
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setVisible(false);
}

void TStringgridExt::SetAlignment(TCellAlignment a) {
  alignment_ = a;
  viewport()->update();
}

QString TStringgridExt::Cells(int col, int row) const {
  // Qt takes row before column, the reverse of this class.
  const QTableWidgetItem* it = item(row, col);
  return it != nullptr ? it->text() : QString();
}

void TStringgridExt::SetCells(int col, int row, const QString& text) {
  QTableWidgetItem* it = item(row, col);
  if (it == nullptr) {
    it = new QTableWidgetItem;
    setItem(row, col, it);
  }
  it->setText(text);
}

void TStringgridExt::GetDrawValues(int col, int row, QFont& font, QColor& color, TCellAlignment& alignment) {
  if (OnGetDrawValues) OnGetDrawValues(*this, col, row, font, color, alignment);
}

}  // namespace ctl

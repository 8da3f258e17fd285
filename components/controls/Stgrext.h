#pragma once
// TStringgridExt: a string grid whose cells are drawn with a font and an
// alignment that the owner may choose per cell (OnGetDrawValues); the
// stock-booking form shows coloured and right-aligned columns with it.
#include <QTableWidget>

#include <functional>

namespace ctl {

enum class TCellAlignment { taLeftJustify, taRightJustify, taCenter };

class TStringgridExt : public QTableWidget {
  Q_OBJECT
 public:
  explicit TStringgridExt(QWidget* parent = nullptr);

  // The alignment of every cell unless OnGetDrawValues changes it.
  TCellAlignment Alignment() const { return alignment_; }
  void SetAlignment(TCellAlignment a);
  using TGetDrawValues = std::function<void(TStringgridExt& sender, int col, int row, QFont& font,
                                            QColor& color, TCellAlignment& alignment)>;
  TGetDrawValues OnGetDrawValues;

  QString Cells(int col, int row) const;
  void SetCells(int col, int row, const QString& text);

  // The values a cell is drawn with (Alignment and the grid's font, then
  // OnGetDrawValues).
  virtual void GetDrawValues(int col, int row, QFont& font, QColor& color, TCellAlignment& alignment);

 private:
  TCellAlignment alignment_ = TCellAlignment::taLeftJustify;
};

// The x of a cell text of width W in a cell from LEFT to RIGHT: 2 pixels in
// from the left or right edge, or centred.
int CellTextX(TCellAlignment a, int left, int right, int textWidth);

}  // namespace ctl

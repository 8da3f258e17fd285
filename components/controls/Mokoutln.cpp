/*
 * Shows a TOutlineTree as a grid of one column, with one row for each visible node. The tree holds
 * the current row, the selection and the expanded state; it calls this class as its view, and keys
 * and mouse actions are passed to it. Row moves run in both directions, and syncing_ keeps a move
 * ordered by the tree from being reported back to it. The column width is only marked stale by
 * changes and is measured at the next paint. Row height H, font box F and the margin P between
 * them set the horizontal slots for drawing and measuring.
 */
#include "components/controls/Mokoutln.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace ctl {

namespace {

const QColor kSilver(192, 192, 192);

// The built-in pictures: 16 x 14 on silver (transparent), drawn from pixel
// (1,1) on, so the part shown is 15 x 13.
QImage BlankPicture() {
  QImage img(16, 14, QImage::Format_RGB32);
  img.fill(kSilver);
  return img;
}

QImage PlusMinus(bool plus) {
  QImage img = BlankPicture();
  QPainter p(&img);
  p.fillRect(3, 3, 9, 9, Qt::white);
  p.setPen(QColor(128, 128, 128));
  // A one-pixel pen makes drawRect cover one pixel more than its size, so 8 gives the same 9 x 9
  // pixels, 3 to 11, as the fill above. The centre is pixel 7, on which both strokes lie.
  p.drawRect(3, 3, 8, 8);
  p.setPen(Qt::black);
  p.drawLine(5, 7, 9, 7);
  if (plus) p.drawLine(7, 5, 7, 9);
  return img;
}

QImage Folder(bool open) {
  QImage img = BlankPicture();
  QPainter p(&img);
  const QColor yellow(255, 214, 90), dark(160, 120, 20);
  p.setPen(dark);
  p.setBrush(yellow);
  // drawn within x 1..12, so that a gap stays before the text
  p.drawRect(1, 3, 5, 2);  // tab
  // With its pen the body covers x 1 to 12 and y 4 to 12. Row and column 0 stay background,
  // because DrawPicture cuts them off when it does not stretch.
  p.drawRect(1, 4, 11, 8);
  if (open) {
    p.setBrush(QColor(255, 236, 150));
    QPolygon front;
    front << QPoint(3, 7) << QPoint(13, 7) << QPoint(11, 12) << QPoint(1, 12);
    p.drawPolygon(front);
  }
  return img;
}

QImage Leaf() {
  QImage img = BlankPicture();
  QPainter p(&img);
  p.setPen(QColor(80, 80, 80));
  p.setBrush(Qt::white);
  p.drawRect(2, 1, 8, 11);
  p.setPen(QColor(0, 0, 160));
  for (int y = 4; y <= 10; y += 2) p.drawLine(4, y, 8, y);
  return img;
}

// A copy of IMG with KEY transparent.
QImage WithTransparent(const QImage& img, QRgb key) {
  // ARGB32 is needed for a transparent value. Only the low 24 bits are compared, so an opaque
  // 0xFFC0C0C0 matches the silver key whatever its alpha, and becomes 0, fully transparent.
  QImage out = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
  }
  return out;
}

}  // namespace

TMOKCustomOutline::TMOKCustomOutline(QWidget* parent) : TCustomGrid(parent) {
  resize(121, 97);
  SetOptions(0);
  SetColCount(1);
  SetFixedCols(0);
  SetFixedRows(0);
  SetRowCount(0);
  pictures_[kPlus] = PlusMinus(true);
  pictures_[kMinus] = PlusMinus(false);
  pictures_[kOpen] = Folder(true);
  pictures_[kClosed] = Folder(false);
  pictures_[kLeaf] = Leaf();
  // From here on the tree can call the view functions, so the grid has its single column and no
  // rows before this.
  tree_.SetView(this);
  tree_.OnChange = [this](int32_t i) {
    if (OnChange) OnChange(*this, i);
  };
  tree_.OnExpand = [this](int32_t i) {
    if (OnExpand) OnExpand(*this, i);
  };
  tree_.OnCollapse = [this](int32_t i) {
    if (OnCollapse) OnCollapse(*this, i);
  };
  // Last, because it derives the row height from the font and the style.
  FontChanged();
}

// The member tree_ is destroyed after this body; without a view it can no longer call into a
// half-destroyed widget.
TMOKCustomOutline::~TMOKCustomOutline() { tree_.SetView(nullptr); }

// ---- view of the tree

void TMOKCustomOutline::RowCountChanged(int32_t rows) {
  // A new row count can move the grid's current cell. The flag keeps CellMoved from telling the
  // tree about a move that it caused itself.
  syncing_ = true;
  SetRowCount(rows);
  syncing_ = false;
}

void TMOKCustomOutline::CurrentRowChanged(int32_t row) {
  syncing_ = true;
  const int old = Row();
  FocusCell(0, row);
  syncing_ = false;
  // If the row number stayed the same, the grid saw no move, so the row is redrawn explicitly.
  if (old != Row()) return;
  InvalidateRow(row);
}

void TMOKCustomOutline::RowInvalid(int32_t row) { InvalidateRow(row); }

void TMOKCustomOutline::Invalid() { InvalidateGrid(); }

void TMOKCustomOutline::WidthInvalid() {
  // Measuring waits for the next paint, so a series of changes costs one walk through the tree.
  widthDirty_ = true;
  viewport()->update();
}

void TMOKCustomOutline::CellMoved(int oldCol, int oldRow) {
  // Only moves that start in the grid, by key or mouse, are passed on to the tree.
  if (!syncing_) tree_.RowMoved(Row());
}

// ---- appearance

void TMOKCustomOutline::SetOutlineStyle(TOutlineStyle s) {
  outlineStyle_ = s;
  WidthInvalid();
}

void TMOKCustomOutline::SetOutlineOptions(TOutlineOptions o) {
  outlineOptions_ = o;
  WidthInvalid();
}

void TMOKCustomOutline::SetStyle(TOutlineType t) {
  style_ = t;
  FontChanged();
}

void TMOKCustomOutline::SetItemHeight(int h) {
  if (style_ == TOutlineType::otStandard) return;  // follows the font
  SetDefaultRowHeight(h);
  // Reverse of the rule in FontChanged: the font box is 100/120 of the row. A height of 24 gives
  // 20, which leaves a margin P of 2 above and below.
  fontBox_ = static_cast<int>(std::lround(h * 100.0 / 120.0));
  WidthInvalid();
}

void TMOKCustomOutline::SetScrollBars(TScrollStyle s) {
  scrollBars_ = s;
  setHorizontalScrollBarPolicy(s == TScrollStyle::ssHorizontal || s == TScrollStyle::ssBoth ? Qt::ScrollBarAsNeeded
                                                                                           : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(s == TScrollStyle::ssVertical || s == TScrollStyle::ssBoth ? Qt::ScrollBarAsNeeded
                                                                                       : Qt::ScrollBarAlwaysOff);
  // The horizontal setting also decides how ColumnWidthNow finds the width, so the old width is no
  // longer valid.
  WidthInvalid();
}

void TMOKCustomOutline::SetPicture(TPicture which, const QImage& image) {
  pictures_[which] = image;
  // Slots are as wide as the row is high, whatever the picture's size, so a repaint is enough and
  // the width stays valid.
  viewport()->update();
}

void TMOKCustomOutline::FontChanged() {
  if (style_ == TOutlineType::otStandard) {
    double pt = font().pointSizeF();
    // pointSizeF is negative for a font set in pixels, and then pixelSize applies. A font of 10
    // points at 96 dpi gives 13.3, so a box of 13 and a row height of 15.6, rounded to 16.
    double px = pt > 0 ? pt * logicalDpiY() / 72.0 : font().pixelSize();
    fontBox_ = static_cast<int>(std::lround(px));
    SetDefaultRowHeight(static_cast<int>(std::lround(fontBox_ * 120.0 / 100.0)));
  } else {
    // In the other styles the row height is fixed and the font box follows from it, so a font
    // change does not alter the rows.
    fontBox_ = static_cast<int>(std::lround(DefaultRowHeight() * 100.0 / 120.0));
  }
  WidthInvalid();
}

void TMOKCustomOutline::changeEvent(QEvent* e) {
  TCustomGrid::changeEvent(e);
  if (e->type() == QEvent::FontChange) FontChanged();
}

int TMOKCustomOutline::ItemWidth(const TMOKOutlineNode& node) const {
  const int H = DefaultRowHeight();
  const int P = (H - fontBox_) / 2;
  // The extra pixel is also in DrawCell's text width; both must agree, or the highlight would not
  // fit the measured column.
  const int w = QFontMetrics(font()).horizontalAdvance(QString::fromStdString(node.Text())) + 1;
  return w + TOutlineTree::ItemIndent(outlineStyle_, node.Level(), H, P, outlineOptions_ & ooDrawTreeRoot);
}

int TMOKCustomOutline::ColumnWidthNow() {
  if (!widthDirty_) return ColWidth(0);
  widthDirty_ = false;
  // Without a horizontal bar the column simply fills the viewport; this is why a resize marks the
  // width as stale.
  int w = viewport()->width();
  if (scrollBars_ == TScrollStyle::ssHorizontal || scrollBars_ == TScrollStyle::ssBoth) {
    // the widest visible item
    w = 0;
    // Walks the nodes with a stack of its own, not by recursion. The root has no row and is not
    // measured, and children of a collapsed node are skipped. A tree without items gives width 0.
    std::vector<const TMOKOutlineNode*> stack;
    const TMOKOutlineNode* root = tree_.Root();
    for (int i = root->ChildCount() - 1; i >= 0; --i) stack.push_back(root->Child(i));
    while (!stack.empty()) {
      const TMOKOutlineNode* n = stack.back();
      stack.pop_back();
      w = std::max(w, ItemWidth(*n));
      if (n->Expanded())
        for (int i = n->ChildCount() - 1; i >= 0; --i) stack.push_back(n->Child(i));
    }
  }
  SetColWidth(0, w);
  return w;
}

void TMOKCustomOutline::UpdateColumnWidth() {
  // During an update of the tree the stale flag stays set, so a later paint measures again.
  if (tree_.Updating()) return;
  ColumnWidthNow();
}

void TMOKCustomOutline::resizeEvent(QResizeEvent* e) {
  TCustomGrid::resizeEvent(e);
  WidthInvalid();
}

void TMOKCustomOutline::paintEvent(QPaintEvent* e) {
  // Before the base class paints, so that the cells are laid out with the new width.
  if (widthDirty_) UpdateColumnWidth();
  TCustomGrid::paintEvent(e);
}

int32_t TMOKCustomOutline::GetItem(int x, int y) const {
  // Returns -1 for an empty tree, 0 when the point hits no node, and otherwise the node's index.
  if (tree_.ItemCount() == 0) return -1;
  int c = 0, r = 0;
  if (!MouseCell(QPoint(x, y), &c, &r)) return 0;
  const TMOKOutlineNode* n = tree_.NodeAtRow(r);
  return n ? n->Index() : 0;
}

// ---- drawing

const QImage& TMOKCustomOutline::NodePicture(const TMOKOutlineNode& n, bool ownData) const {
  // A node's Data is used as a QImage without a check. In the styles that ask for it, Data must be
  // null or point to an image that outlives the drawing.
  if (ownData && n.Data()) return *static_cast<const QImage*>(n.Data());
  if (!n.HasItems()) return pictures_[kLeaf];
  return n.Expanded() ? pictures_[kOpen] : pictures_[kClosed];
}

void TMOKCustomOutline::DrawPicture(QPainter& p, const QImage& img, int slotX, int top) {
  if (img.isNull()) return;
  const int F = fontBox_;
  const int P = (DefaultRowHeight() - F) / 2;
  // With H 24 and F 20, P is 2: the box starts one pixel right of and below the slot's corner and
  // is 22 wide and 20 high. Larger pictures are clipped to it.
  const QRect box(slotX + P - 1, top + P - 1, F + 2, F);
  p.save();
  p.setClipRect(box, Qt::IntersectClip);
  if (outlineOptions_ & ooStretchBitmaps) {
    // A stretched picture is used whole, and its bottom left pixel names the transparent colour.
    // The other branch drops the first row and column and takes silver.
    const QImage t = WithTransparent(img, img.pixel(0, img.height() - 1));
    p.drawImage(box, t);
  } else {
    const QImage src = WithTransparent(img.copy(1, 1, img.width() - 1, img.height() - 1), kSilver.rgb());
    // Lower pictures are centred: a built-in one is 13 high after the cut, so in a box of 20 it
    // starts 3 pixels down. Higher ones start at the top and lose their lower part.
    const int y = src.height() < F ? box.top() + (F - src.height()) / 2 : box.top();
    p.drawImage(QPoint(box.left(), y), src);
  }
  p.restore();
}

void TMOKCustomOutline::DrawCell(QPainter& p, int col, int row, const QRect& rect, TGridDrawState state) {
  const QColor bg = palette().color(QPalette::Base);
  if (tree_.ItemCount() == 0) {
    p.fillRect(rect, bg);
    return;
  }
  const bool current = row == tree_.CurrentRow();
  const bool focused = hasFocus();
  // The handler draws the whole cell, including the background, which is not filled before the
  // call.
  if (style_ == TOutlineType::otOwnerDraw && OnDrawItem) {
    unsigned st = 0;
    if (current) st = focused ? (odSelected | odFocused) : odSelected;
    OnDrawItem(*this, row, rect, st, p);
    return;
  }
  p.fillRect(rect, bg);
  const TMOKOutlineNode* n = tree_.NodeAtRow(row);
  if (!n) return;
  const int H = DefaultRowHeight();
  const int F = fontBox_;
  const int P = (H - F) / 2;
  const bool root = outlineOptions_ & ooDrawTreeRoot;
  const int level = n->Level();
  const int x0 = rect.left();
  const QString text = QString::fromStdString(n->Text());
  const QFontMetrics fm(font());
  const int textX = x0 + TOutlineTree::TextStart(outlineStyle_, level, H, P, root);
  const int textW = fm.horizontalAdvance(text) + 1;
  // In the plain tree style the highlight starts P pixels before the text; the width grows by the
  // same amount, so its right edge stays at the end of the text.
  const int areaX = outlineStyle_ == TOutlineStyle::osTreeText ? textX - P : textX;
  const int areaW = textW + (outlineStyle_ == TOutlineStyle::osTreeText ? P : 0);
  const QRect area(areaX, rect.top(), areaW, rect.height());
  QColor fg = palette().color(QPalette::Text);
  if (current) {
    p.fillRect(area, palette().color(QPalette::Highlight));
    fg = palette().color(QPalette::HighlightedText);
  }
  const QImage* plusMinus = n->HasItems() ? &pictures_[n->Expanded() ? kMinus : kPlus] : nullptr;
  switch (outlineStyle_) {
    case TOutlineStyle::osText:
      break;
    case TOutlineStyle::osPlusMinusText:
      if (plusMinus) DrawPicture(p, *plusMinus, x0 + (level - 1) * H, rect.top());
      break;
    case TOutlineStyle::osPictureText:
      DrawPicture(p, NodePicture(*n, true), x0 + (level - 1) * H, rect.top());
      break;
    case TOutlineStyle::osPlusMinusPictureText:
      // Two slots side by side: at level 2 the sign stands at H and the picture at 2 * H.
      if (plusMinus) DrawPicture(p, *plusMinus, x0 + (level - 1) * H, rect.top());
      DrawPicture(p, NodePicture(*n, false), x0 + level * H, rect.top());
      break;
    case TOutlineStyle::osTreeText:
    case TOutlineStyle::osTreePictureText: {
      // tree lines: one vertical line per ancestor step with a later
      // sibling, the node's own connector
      p.setPen(Qt::black);
      const int mid = rect.top() + H / 2;
      // Middle of the line column of a level. With H 24 and the root lines shown, level 1 is at 12
      // and level 3 at 60. Without them the columns move left by H, so level 2 is at 12 and level
      // 1 has none.
      auto stepMid = [&](int lvl) { return x0 + (lvl - 2 + (root ? 1 : 0)) * H + H / 2; };
      // Stops below the root, which has no parent and no line. An ancestor with a later sibling
      // gets a line through the full row, since its branch continues further down.
      for (const TMOKOutlineNode* a = n->Parent(); a && a->Parent(); a = a->Parent()) {
        if (a->Level() == 1 && !root) continue;
        if (a->Position() + 1 < a->Parent()->ChildCount()) {
          const int x = stepMid(a->Level());
          p.drawLine(x, rect.top(), x, rect.bottom());
        }
      }
      if (level > 1 || root) {
        const int x = stepMid(level);
        // The line of a last child ends at its connector, and that of the very first top node
        // starts there, so no line points to a missing neighbour.
        const bool last = n->Position() + 1 == n->Parent()->ChildCount();
        const bool firstTop = level == 1 && n->Position() == 0;
        p.drawLine(x, firstTop ? mid : rect.top(), x, last ? mid : rect.bottom());
        p.drawLine(x, mid, x + F / 2, mid);
      }
      if (outlineStyle_ == TOutlineStyle::osTreePictureText)
        DrawPicture(p, NodePicture(*n, true), x0 + (level - 1) * H + (root ? H : 0), rect.top());
      break;
    }
  }
  p.setPen(fg);
  p.setFont(font());
  p.drawText(QRect(textX, rect.top(), textW + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             text);
  if (current && focused && (outlineOptions_ & ooDrawFocusRect)) {
    p.setPen(QPen(fg, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // One pixel less each way, because the pen would otherwise draw outside the highlighted area.
    p.drawRect(area.adjusted(0, 0, -1, -1));
  }
}

// ---- input

void TMOKCustomOutline::keyPressEvent(QKeyEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  using K = TOutlineTree::TKey;
  switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (ctrl) {
        tree_.KeyDown(e->key() == Qt::Key_Up ? K::CtrlUp : K::CtrlDown);
        return;
      }
      [[fallthrough]];
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // The grid moves first and reports the new row through CellMoved, so the tree already knows
      // it when it gets the key.
      TCustomGrid::keyPressEvent(e);
      tree_.KeyDown(K::Other);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      tree_.KeyDown(K::Enter);
      return;
    case Qt::Key_Home:
      tree_.KeyDown(K::Home);
      return;
    case Qt::Key_End:
      tree_.KeyDown(K::End);
      return;
    case Qt::Key_Left:
      tree_.KeyDown(K::Left);
      return;
    case Qt::Key_Right:
      tree_.KeyDown(K::Right);
      return;
    case Qt::Key_Asterisk:
      // Only the asterisk of the number pad with Ctrl counts. Without Ctrl it goes on as an
      // ordinary character below.
      if (ctrl && (e->modifiers() & Qt::KeypadModifier)) {
        tree_.KeyDown(K::CtrlMultiply);
        return;
      }
      break;
    default:
      break;
  }
  tree_.KeyDown(K::Other);
  const QString t = e->text();
  if (t.size() == 1 && !ctrl) tree_.KeyChar(static_cast<char>(t.at(0).toLatin1()));
}

void TMOKCustomOutline::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  // Remembered so that a release counts as a click only if the left button went down in this
  // widget.
  pressed_ = e->button() == Qt::LeftButton;
  TCustomGrid::mousePressEvent(e);
}

void TMOKCustomOutline::mouseReleaseEvent(QMouseEvent* e) {
  if (SuppressMouseUp) return;
  TCustomGrid::mouseReleaseEvent(e);
  if (!pressed_ || e->button() != Qt::LeftButton) return;
  pressed_ = false;
  if (tree_.ItemCount() > 0) {
    // The press has moved the current row; the selection follows only now, on release. OnClick
    // below is called even for an empty tree.
    if (const TMOKOutlineNode* n = tree_.NodeAtRow(tree_.CurrentRow())) tree_.SetSelectedItem(n->Index());
  }
  if (OnClick) OnClick(*this);
}

void TMOKCustomOutline::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // the second press of a double click moves the row like any press
  TCustomGrid::mousePressEvent(e);
  // Qt sends this event in place of the second press, so the flag is set here for the release that
  // follows.
  pressed_ = true;
  if (OnDblClick) OnDblClick(*this);
  if (AllowCollapse) {
    // Read after OnDblClick, so a selection changed by the handler counts. Zero or less means that
    // nothing is selected.
    const int32_t sel = tree_.SelectedItem();
    if (sel > 0) {
      TMOKOutlineNode& n = tree_.Items(sel);
      n.SetExpanded(!n.Expanded());
    }
  }
}

}  // namespace ctl

#pragma once
// TMOKOutline: the tree control of the forms (the Jumbo form's positions, the
// project window's documents). A one-column TCustomGrid with one row per
// visible node; the tree itself (numbers, rows, selection, keys, text form)
// is the TOutlineTree it owns, so this class only draws and passes input on.
//
// Pictures: PicturePlus ... PictureLeaf start as built-in images; a node's
// Data, when not null in the picture styles, is its own picture and must
// point to a QImage that outlives the node.
#include <QImage>
#include <functional>
#include <string>

#include "components/controls/CustomGrid.h"
#include "components/controls/OutlineTree.h"

namespace ctl {

enum TOutlineOption : unsigned { ooDrawTreeRoot = 1u, ooDrawFocusRect = 2u, ooStretchBitmaps = 4u };
using TOutlineOptions = unsigned;
enum class TOutlineType { otStandard, otOwnerDraw };
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TOwnerDrawStateBit : unsigned { odSelected = 1u, odFocused = 2u };

class TMOKCustomOutline : public TCustomGrid, private TOutlineView {
  Q_OBJECT
 public:
  using EOutlineChange = std::function<void(TMOKCustomOutline& sender, int32_t index)>;
  using TNotifyEvent = std::function<void(TMOKCustomOutline& sender)>;
  using TDrawItemEvent =
      std::function<void(TMOKCustomOutline& sender, int row, const QRect& rect, unsigned state, QPainter& canvas)>;

  explicit TMOKCustomOutline(QWidget* parent = nullptr);
  ~TMOKCustomOutline() override;

  TOutlineTree& Tree() { return tree_; }
  TOutlineStrings& Lines() { return tree_.Lines(); }

  // ---- the tree's interface
  void Clear() { tree_.Clear(); }
  int32_t ItemCount() const { return tree_.ItemCount(); }
  TMOKOutlineNode& Items(int32_t index) { return tree_.Items(index); }
  int32_t AddObject(int32_t index, std::string text, void* data = nullptr) {
    return tree_.AddObject(index, std::move(text), data);
  }
  int32_t Add(int32_t index, std::string text) { return tree_.Add(index, std::move(text)); }
  int32_t AddChildObject(int32_t index, std::string text, void* data = nullptr) {
    return tree_.AddChildObject(index, std::move(text), data);
  }
  int32_t AddChild(int32_t index, std::string text) { return tree_.AddChild(index, std::move(text)); }
  int32_t InsertObject(int32_t index, std::string text, void* data = nullptr) {
    return tree_.InsertObject(index, std::move(text), data);
  }
  void Delete(int32_t index) { tree_.Delete(index); }
  int32_t SelectedItem() { return tree_.SelectedItem(); }
  void SetSelectedItem(int32_t index) { tree_.SetSelectedItem(index); }
  void FullExpand() { tree_.FullExpand(); }
  void FullCollapse() { tree_.FullCollapse(); }
  void BeginUpdate() { tree_.BeginUpdate(); }
  void EndUpdate() { tree_.EndUpdate(); }
  // The node index on the row under the client point; 0 on no row, -1 when
  // the outline is empty.
  int32_t GetItem(int x, int y) const;

  // ---- appearance
  TOutlineStyle OutlineStyle() const { return outlineStyle_; }
  void SetOutlineStyle(TOutlineStyle s);
  TOutlineOptions OutlineOptions() const { return outlineOptions_; }
  void SetOutlineOptions(TOutlineOptions o);
  TOutlineType Style() const { return style_; }
  void SetStyle(TOutlineType t);
  int ItemHeight() const { return DefaultRowHeight(); }
  void SetItemHeight(int h);
  // The font box size F (pixels).
  int FontSize() const { return fontBox_; }
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle s);
  enum TPicture { kPlus, kMinus, kOpen, kClosed, kLeaf };
  const QImage& Picture(TPicture which) const { return pictures_[which]; }
  void SetPicture(TPicture which, const QImage& image);
  // The width of the single column as the rules give it now.
  int ColumnWidthNow();
  // Width of one item (text + 1 + indent).
  int ItemWidth(const TMOKOutlineNode& node) const;
  std::string ItemSeparator = "\\";

  bool AllowCollapse = false;
  // While true the release of a mouse button is not passed on (a drag
  // starts).
  bool SuppressMouseUp = false;

  EOutlineChange OnChange;
  EOutlineChange OnExpand;
  EOutlineChange OnCollapse;
  TDrawItemEvent OnDrawItem;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

 protected:
  void DrawCell(QPainter& p, int col, int row, const QRect& rect, TGridDrawState state) override;
  void CellMoved(int oldCol, int oldRow) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  // TOutlineView
  void RowCountChanged(int32_t rows) override;
  void CurrentRowChanged(int32_t row) override;
  void RowInvalid(int32_t row) override;
  void Invalid() override;
  void WidthInvalid() override;

  void FontChanged();
  void UpdateColumnWidth();
  void DrawPicture(QPainter& p, const QImage& img, int slotX, int top);
  const QImage& NodePicture(const TMOKOutlineNode& n, bool ownData) const;

  TOutlineTree tree_;
  TOutlineStyle outlineStyle_ = TOutlineStyle::osTreePictureText;
  TOutlineOptions outlineOptions_ = ooDrawTreeRoot | ooDrawFocusRect;
  TOutlineType style_ = TOutlineType::otStandard;
  TScrollStyle scrollBars_ = TScrollStyle::ssBoth;
  QImage pictures_[5];
  int fontBox_ = 12;
  bool widthDirty_ = true;
  bool syncing_ = false;
  bool pressed_ = false;
};

class TMOKOutline : public TMOKCustomOutline {
  Q_OBJECT
 public:
  using TMOKCustomOutline::TMOKCustomOutline;
};

}  // namespace ctl

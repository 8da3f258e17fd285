#pragma once
// The tree behind the outline control (Mokoutln): nodes, their pre-order
// numbers, the rows that expanded nodes show, the selection with its events,
// the key actions and the text form. No widget here: TMOKCustomOutline owns
// one TOutlineTree and draws what it says; a test drives it alone.
//
// Numbers: every node, collapsed or not, has its pre-order index (the first
// top-level node 1, ItemCount the last). Rows: a node is visible when all its
// ancestors are expanded; row r (from 0) shows the (r+1)-th visible node.
// Each node keeps its expanded count, the rows its subtree adds below it
// while it is expanded, so the node of a row and the row of a node are found
// by descending the tree, not by walking the rows.
//
// Changes outside BeginUpdate/EndUpdate renumber from the changed node on
// and then set the selection again (OnChange fires after every insertion,
// deletion, expansion and collapse, also when the selection did not move).
// Inside an update nothing is renumbered except a node appended at the very
// end, which takes the next number at once; any other change marks the
// numbering stale, and the next lookup by index (or EndUpdate) renumbers the
// whole tree once. A fill of many nodes therefore costs what the nodes cost.
//
// Events fire when the tree is consistent again (numbers, counts, rows), so
// a handler may change the tree; OnCollapse fires after the node is marked
// collapsed (its subtree's rows are gone by then).
//
// Every failing call throws EOutlineError and leaves the tree as it was.
//
// Text: UTF-8 in memory; the stream form is Windows-1252 with CR LF.
//
// Threads: the GUI thread.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace ctl {

// Message numbers of the outline's errors.
inline constexpr int kOutlineIndexNotFound = 61540;    // "Gliederungsindex nicht gefunden"
inline constexpr int kOutlineParentCollapsed = 61541;  // "Elternknoten muß expandiert sein"
inline constexpr int kOutlineInvalidIndex = 61545;     // "Ungültiger Gliederungsindex"
inline constexpr int kOutlineInvalidSelection = 61547; // "Ungültige Auswahl"
inline constexpr int kOutlineFileLoad = 61548;         // "Fehler beim Dateiladen "
inline constexpr int kOutlineLineTooLong = 61549;      // "Zeile zu lang"
inline constexpr int kOutlineMaxLevels = 61550;        // "Maximale Gliederungstiefe überschritten"

// The German message of one of the numbers above ("" for any other).
const char* OutlineErrorText(int code);

class EOutlineError : public rtl::Exception {
 public:
  explicit EOutlineError(int code) : rtl::Exception(OutlineErrorText(code)), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

enum class TOutlineStyle { osText, osPlusMinusText, osPictureText, osPlusMinusPictureText, osTreeText, osTreePictureText };

class TOutlineTree;

class TMOKOutlineNode {
 public:
  TMOKOutlineNode(const TMOKOutlineNode&) = delete;
  TMOKOutlineNode& operator=(const TMOKOutlineNode&) = delete;

  const std::string& Text() const { return text_; }
  // Repaints the node's row when it is visible.
  void SetText(std::string text);
  // Owned by the caller; in the picture styles a non-null Data is the node's
  // own picture.
  void* Data() const { return data_; }
  void SetData(void* data) { data_ = data; }
  TMOKOutlineNode* Parent() const { return parent_; }
  int32_t Index() const;
  bool Expanded() const { return expanded_; }
  // Expands (EOutlineError 61541 under a collapsed ancestor) or collapses.
  void SetExpanded(bool on);
  void Expand() { SetExpanded(true); }
  void Collapse() { SetExpanded(false); }
  // Children of the root have level 1.
  int Level() const { return level_; }
  bool HasItems() const { return !children_.empty(); }
  int ChildCount() const { return static_cast<int>(children_.size()); }
  TMOKOutlineNode* Child(int i) const { return children_[static_cast<size_t>(i)].get(); }
  // Position among the parent's children.
  int Position() const { return pos_; }
  // Rows the subtree adds below the node while it is expanded.
  int32_t ExpandedCount() const { return expandedCount_; }
  // Visible: every ancestor expanded.
  bool IsVisible() const;

 private:
  friend class TOutlineTree;
  TMOKOutlineNode(TOutlineTree* owner, TMOKOutlineNode* parent, std::string text, void* data);

  TOutlineTree* owner_;
  TMOKOutlineNode* parent_;
  std::string text_;
  void* data_;
  std::vector<std::unique_ptr<TMOKOutlineNode>> children_;
  mutable int32_t index_ = 0;
  int32_t expandedCount_ = 0;
  int level_ = 0;
  int pos_ = 0;
  bool expanded_ = false;
};

// What the tree tells the control that shows it.
class TOutlineView {
 public:
  virtual ~TOutlineView() = default;
  virtual void RowCountChanged(int32_t rows) {}
  virtual void CurrentRowChanged(int32_t row) {}
  virtual void RowInvalid(int32_t row) {}
  virtual void Invalid() {}
  // The widest visible item may have changed.
  virtual void WidthInvalid() {}
};

class TOutlineStrings;

class TOutlineTree {
 public:
  using TOutlineEvent = std::function<void(int32_t index)>;

  TOutlineTree();
  ~TOutlineTree();
  TOutlineTree(const TOutlineTree&) = delete;
  TOutlineTree& operator=(const TOutlineTree&) = delete;

  void SetView(TOutlineView* view) { view_ = view; }

  // Frees every node; the root becomes current (no OnChange).
  void Clear();
  int32_t ItemCount() const { return count_; }
  // The node of INDEX: 0 raises 61545, an index no node has 61540.
  TMOKOutlineNode& Items(int32_t index);
  TMOKOutlineNode* Root() { return root_.get(); }

  // New last child of the parent of node INDEX (0: at the top level);
  // INDEX < 0 raises 61545; a parent deeper than level 255 raises 61550.
  int32_t AddObject(int32_t index, std::string text, void* data = nullptr);
  int32_t Add(int32_t index, std::string text) { return AddObject(index, std::move(text)); }
  // New last child of node INDEX (0: the root); 61550 as above.
  int32_t AddChildObject(int32_t index, std::string text, void* data = nullptr);
  int32_t AddChild(int32_t index, std::string text) { return AddChildObject(index, std::move(text)); }
  // New node just before node INDEX among its siblings (0: at the end of
  // the top level); INDEX < 0 raises 61545.
  int32_t InsertObject(int32_t index, std::string text, void* data = nullptr);
  int32_t Insert(int32_t index, std::string text) { return InsertObject(index, std::move(text)); }
  // Frees the node with its subtree; INDEX <= 0 raises 61545.
  void Delete(int32_t index);

  // See the control's SelectedItem.
  int32_t SelectedItem();
  void SetSelectedItem(int32_t index);

  void FullExpand();
  void FullCollapse();
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return updateCount_ > 0; }

  // ---- rows
  int32_t RowCount() const;
  // The node shown on ROW, nullptr when none.
  TMOKOutlineNode* NodeAtRow(int32_t row) const;
  // The row of a visible node, -1 for a hidden one.
  int32_t RowOfNode(const TMOKOutlineNode* node) const;
  // The current (grid) row.
  int32_t CurrentRow() const { return row_; }
  // The row moved by the grid (keys, mouse press): the node there becomes
  // current, without OnChange.
  void RowMoved(int32_t row);
  // The current node (the root when none).
  TMOKOutlineNode* Current() const { return current_; }
  // The last visible node (End key), nullptr when empty.
  TMOKOutlineNode* LastVisible() const;

  // ---- keys (after the grid moved the row)
  enum class TKey { Enter, Home, End, Left, Right, CtrlUp, CtrlDown, CtrlMultiply, Other };
  void KeyDown(TKey key);
  // "+" expands, "-" collapses the selected node, "*" expands it with all
  // its descendants that have children.
  void KeyChar(char ch);

  // ---- text form
  TOutlineStrings& Lines() { return *lines_; }
  // Adds one line of the Lines form (leading tabs or blanks give the level,
  // see TOutlineStrings::Add); returns the new node's index.
  int32_t AddLine(std::string_view line);
  // Clears, then reads the stream form (Windows-1252, CR LF). Raises 61548
  // for a level that does not follow, 61549 for a line of more than 4096
  // bytes; the lines read before stay.
  void LoadFromStream(std::istream& in);
  void SaveToStream(std::ostream& out) const;
  // The Lines form as one UTF-8 text, lines ended by CR LF.
  std::string Text() const;

  // ---- indents (pixels) for the styles; H row height, P = (H - F) div 2
  static int ItemIndent(TOutlineStyle style, int level, int H, int P, bool drawTreeRoot);
  static int TextStart(TOutlineStyle style, int level, int H, int P, bool drawTreeRoot);

  TOutlineEvent OnChange;
  TOutlineEvent OnExpand;
  TOutlineEvent OnCollapse;

 private:
  friend class TMOKOutlineNode;
  TMOKOutlineNode* FindNode(int32_t index) const;
  void EnsureNumbered() const;
  void RenumberFrom(TMOKOutlineNode* node, int32_t first) const;
  static TMOKOutlineNode* NextPreorder(const TMOKOutlineNode* node);
  static TMOKOutlineNode* NextAfterSubtree(const TMOKOutlineNode* node);
  TMOKOutlineNode* LastNode() const;
  int32_t InsertNode(TMOKOutlineNode* parent, int pos, std::string text, void* data);
  static void AdjustCounts(TMOKOutlineNode* node, int32_t delta);
  void ExpandNode(TMOKOutlineNode* node);
  void CollapseNode(TMOKOutlineNode* node);
  static void CollapseSilently(TMOKOutlineNode* node);
  void NodeTextChanged(TMOKOutlineNode* node);
  void RowCountUpdate();
  void MoveRow(int32_t row);
  static bool IsAncestor(const TMOKOutlineNode* a, const TMOKOutlineNode* n);
  static TMOKOutlineNode* VisibleAncestor(TMOKOutlineNode* n);

  std::unique_ptr<TMOKOutlineNode> root_;
  TMOKOutlineNode* current_ = nullptr;
  int32_t count_ = 0;
  int32_t row_ = 0;
  int updateCount_ = 0;
  mutable bool numbered_ = true;
  mutable TMOKOutlineNode* cacheNode_ = nullptr;
  mutable int32_t cacheIndex_ = 0;
  bool inRowCount_ = false;
  TOutlineView* view_ = nullptr;
  std::unique_ptr<TOutlineStrings> lines_;
};

// The Lines adapter: line i (from 0) is node i + 1 as (level - 1) tabs and
// its text; objects are the nodes' Data.
class TOutlineStrings {
 public:
  explicit TOutlineStrings(TOutlineTree& tree) : tree_(tree) {}
  int Count() const { return tree_.ItemCount(); }
  std::string Get(int i) const;
  std::string operator[](int i) const { return Get(i); }
  void* Objects(int i) const { return tree_.Items(i + 1).Data(); }
  void SetObject(int i, void* data) { tree_.Items(i + 1).SetData(data); }
  // Appends by the rules of the text form (leading tabs or blanks n: with n
  // above the last node's level L only L + 1 is allowed, else 61548, and the
  // line becomes the last node's child; otherwise a child of the last node's
  // ancestor at level n); returns the line number.
  int Add(std::string_view line) { return tree_.AddLine(line) - 1; }
  int AddObject(std::string_view line, void* data);
  void Insert(int i, std::string text) { tree_.InsertObject(i + 1, std::move(text)); }
  void Delete(int i) { tree_.Delete(i + 1); }
  void Clear() { tree_.Clear(); }
  // All lines, each ended by CR LF; SetText replaces the items.
  std::string Text() const { return tree_.Text(); }
  void SetText(std::string_view text);
  void Assign(const std::vector<std::string>& lines);

 private:
  TOutlineTree& tree_;
};

}  // namespace ctl

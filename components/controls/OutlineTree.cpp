/*
 * Keeps a tree of text nodes under a hidden root and maps between three views of it: the node, its
 * pre-order number from 1, and its row among the visible nodes. Numbers are stored in the nodes
 * and brought up to date when needed, while rows are computed from expandedCount_, the number of
 * rows below a node when it is expanded. Changes adjust these counts first and then tell the view,
 * unless BeginUpdate is in force; the outermost EndUpdate then catches up. The selection is held
 * as current_ with its row_, where the root as current_ means that nothing is selected. Text
 * lines, whose leading blanks give the level, are read and written through the same insertion
 * path.
 */
#include "components/controls/OutlineTree.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "platform/charset/Charset.h"
#include "platform/win16/Input.h"

namespace ctl {

const char* OutlineErrorText(int code) {
  switch (code) {
    case kOutlineIndexNotFound: return "Gliederungsindex nicht gefunden";
    case kOutlineParentCollapsed: return "Elternknoten muß expandiert sein";
    case kOutlineInvalidIndex: return "Ungültiger Gliederungsindex";
    case kOutlineInvalidSelection: return "Ungültige Auswahl";
    case kOutlineFileLoad: return "Fehler beim Dateiladen ";
    case kOutlineLineTooLong: return "Zeile zu lang";
    case kOutlineMaxLevels: return "Maximale Gliederungstiefe überschritten";
    default: return "";
  }
}

namespace {
// A parent at level 255 may still take children, so the deepest possible level is 256.
constexpr int kMaxParentLevel = 255;
// The first limit covers the raw line with its leading blanks and raises an error; the second
// covers the text after them and cuts it off.
constexpr size_t kStreamBuffer = 4096;
constexpr size_t kMaxLineChars = 255;
}  // namespace

// ---- node

TMOKOutlineNode::TMOKOutlineNode(TOutlineTree* owner, TMOKOutlineNode* parent, std::string text, void* data)
    : owner_(owner), parent_(parent), text_(std::move(text)), data_(data), level_(parent ? parent->level_ + 1 : 0) {}

void TMOKOutlineNode::SetText(std::string text) {
  text_ = std::move(text);
  owner_->NodeTextChanged(this);
}

int32_t TMOKOutlineNode::Index() const {
  // Numbers may be stale after changes inside an update, so reading one can renumber the tree.
  owner_->EnsureNumbered();
  return index_;
}

void TMOKOutlineNode::SetExpanded(bool on) {
  if (on)
    owner_->ExpandNode(this);
  else
    owner_->CollapseNode(this);
}

// Only the ancestors matter: a collapsed node is itself visible as long as everything above it is
// expanded.
bool TMOKOutlineNode::IsVisible() const {
  for (const TMOKOutlineNode* p = parent_; p; p = p->parent_)
    if (!p->expanded_) return false;
  return true;
}

// ---- tree

TOutlineTree::TOutlineTree() : lines_(std::make_unique<TOutlineStrings>(*this)) {
  // The root has level 0, is not counted in count_ and has no row. It stays expanded, so the
  // counts of the top level always reach it.
  root_.reset(new TMOKOutlineNode(this, nullptr, std::string(), nullptr));
  root_->expanded_ = true;
  current_ = root_.get();
}

TOutlineTree::~TOutlineTree() = default;

void TOutlineTree::Clear() {
  // Moved to the root before the children are destroyed, so that current_ never points to a freed
  // node.
  current_ = root_.get();
  root_->children_.clear();
  root_->expandedCount_ = 0;
  count_ = 0;
  numbered_ = true;
  cacheNode_ = nullptr;
  row_ = 0;
  if (!Updating()) {
    RowCountUpdate();
    if (view_) view_->WidthInvalid(), view_->Invalid();
  }
}

TMOKOutlineNode* TOutlineTree::NextPreorder(const TMOKOutlineNode* n) {
  if (!n->children_.empty()) return n->children_.front().get();
  return NextAfterSubtree(n);
}

// Climbs until some ancestor-or-self has a next sibling; null means that the subtree was the last
// one in the tree.
TMOKOutlineNode* TOutlineTree::NextAfterSubtree(const TMOKOutlineNode* n) {
  for (; n->parent_; n = n->parent_) {
    const auto& sib = n->parent_->children_;
    if (static_cast<size_t>(n->pos_ + 1) < sib.size()) return sib[static_cast<size_t>(n->pos_ + 1)].get();
  }
  return nullptr;
}

TMOKOutlineNode* TOutlineTree::LastNode() const {
  TMOKOutlineNode* n = root_.get();
  while (!n->children_.empty()) n = n->children_.back().get();
  return n == root_.get() ? nullptr : n;
}

// Runs on to the end of the whole tree, not just to the end of the node's subtree.
void TOutlineTree::RenumberFrom(TMOKOutlineNode* node, int32_t first) const {
  for (TMOKOutlineNode* n = node; n; n = NextPreorder(n)) n->index_ = first++;
}

void TOutlineTree::EnsureNumbered() const {
  if (numbered_) return;
  if (!root_->children_.empty()) RenumberFrom(root_->children_.front().get(), 1);
  numbered_ = true;
  cacheNode_ = nullptr;
}

// Descends by binary search in each list of children. This needs ascending numbers among siblings
// and a subtree whose numbers directly follow its top node. With children numbered 1, 4 and 9,
// index 6 lies under 4, so the search goes on there.
TMOKOutlineNode* TOutlineTree::FindNode(int32_t index) const {
  if (index <= 0 || index > count_) return nullptr;
  EnsureNumbered();
  // One lookup is remembered, which makes repeated access to the same index cheap. Insertions,
  // deletions and renumbering drop it.
  if (cacheNode_ && cacheIndex_ == index && cacheNode_->index_ == index) return cacheNode_;
  const TMOKOutlineNode* n = root_.get();
  for (;;) {
    const auto& ch = n->children_;
    if (ch.empty()) return nullptr;
    // the last child whose index is at most INDEX holds it
    auto it = std::upper_bound(ch.begin(), ch.end(), index,
                               [](int32_t v, const std::unique_ptr<TMOKOutlineNode>& c) { return v < c->index_; });
    if (it == ch.begin()) return nullptr;
    --it;
    if ((*it)->index_ == index) {
      cacheNode_ = it->get();
      cacheIndex_ = index;
      return cacheNode_;
    }
    n = it->get();
  }
}

TMOKOutlineNode& TOutlineTree::Items(int32_t index) {
  if (index == 0) throw EOutlineError(kOutlineInvalidIndex);
  TMOKOutlineNode* n = FindNode(index);
  if (!n) throw EOutlineError(kOutlineIndexNotFound);
  return *n;
}

// A collapsed node still keeps its own count, ready for the next expansion, but its ancestors do
// not see those rows. That is why the loop changes the first collapsed node and then stops.
void TOutlineTree::AdjustCounts(TMOKOutlineNode* node, int32_t delta) {
  for (TMOKOutlineNode* n = node; n; n = n->parent_) {
    n->expandedCount_ += delta;
    if (!n->expanded_) break;
  }
}

int32_t TOutlineTree::InsertNode(TMOKOutlineNode* parent, int pos, std::string text, void* data) {
  if (parent->level_ > kMaxParentLevel) throw EOutlineError(kOutlineMaxLevels);
  // Whether the new node is the last one in pre-order: then its number is
  // simply the next one.
  bool atEnd = static_cast<size_t>(pos) == parent->children_.size();
  // The new node is last in the tree only if it is the last child and each ancestor below the root
  // is a last child too.
  for (const TMOKOutlineNode* p = parent; atEnd && p->parent_; p = p->parent_)
    atEnd = static_cast<size_t>(p->pos_ + 1) == p->parent_->children_.size();
  auto owned = std::unique_ptr<TMOKOutlineNode>(new TMOKOutlineNode(this, parent, std::move(text), data));
  TMOKOutlineNode* node = owned.get();
  auto& ch = parent->children_;
  ch.insert(ch.begin() + pos, std::move(owned));
  // pos_ must match the place in the vector, because sibling steps and row computation rely on it.
  for (size_t i = static_cast<size_t>(pos); i < ch.size(); ++i) ch[i]->pos_ = static_cast<int>(i);
  ++count_;
  AdjustCounts(parent, 1);
  if (atEnd && numbered_) {
    // Appending needs no renumbering, so loading a text line by line stays cheap.
    node->index_ = count_;
  } else if (Updating()) {
    // Inside an update the numbers are only marked stale, to be computed on the next access.
    numbered_ = false;
  } else {
    EnsureNumbered();
    // the node takes the number after its pre-order predecessor
    int32_t first;
    // The predecessor is the deepest last descendant of the sibling before, or the parent for a
    // first child. With A=1, its child=2 and B=3, inserting before B gives the new node 3, and B
    // becomes 4.
    if (pos > 0) {
      const TMOKOutlineNode* prev = ch[static_cast<size_t>(pos - 1)].get();
      while (!prev->children_.empty()) prev = prev->children_.back().get();
      first = prev->index_ + 1;
    } else {
      first = parent->index_ + 1;
    }
    RenumberFrom(node, first);
  }
  cacheNode_ = nullptr;
  if (!Updating()) {
    if (node->IsVisible() && view_) view_->WidthInvalid();
    // The current node may have moved to another row; this selects it again, so an insertion can
    // fire OnChange.
    RowCountUpdate();
    if (view_) view_->Invalid();
  }
  return node->Index();
}

int32_t TOutlineTree::AddObject(int32_t index, std::string text, void* data) {
  if (index < 0) throw EOutlineError(kOutlineInvalidIndex);
  // The new node becomes the last sibling of the given one, not its direct neighbour. Index 0
  // stands for the top level.
  TMOKOutlineNode* parent = index == 0 ? root_.get() : Items(index).parent_;
  return InsertNode(parent, parent->ChildCount(), std::move(text), data);
}

int32_t TOutlineTree::AddChildObject(int32_t index, std::string text, void* data) {
  TMOKOutlineNode* parent = index == 0 ? root_.get() : &Items(index);
  return InsertNode(parent, parent->ChildCount(), std::move(text), data);
}

int32_t TOutlineTree::InsertObject(int32_t index, std::string text, void* data) {
  if (index < 0) throw EOutlineError(kOutlineInvalidIndex);
  // Index 0 names no node to insert before, so the new one goes to the end of the top level.
  if (index == 0) return InsertNode(root_.get(), root_->ChildCount(), std::move(text), data);
  TMOKOutlineNode& at = Items(index);
  return InsertNode(at.parent_, at.pos_, std::move(text), data);
}

bool TOutlineTree::IsAncestor(const TMOKOutlineNode* a, const TMOKOutlineNode* n) {
  for (; n; n = n->parent_)
    if (n == a) return true;
  return false;
}

void TOutlineTree::Delete(int32_t index) {
  if (index <= 0) throw EOutlineError(kOutlineInvalidIndex);
  TMOKOutlineNode* node = &Items(index);
  TMOKOutlineNode* parent = node->parent_;
  const int pos = node->pos_;
  const int32_t firstIndex = node->index_;
  int32_t size = 0;
  const TMOKOutlineNode* stop = NextAfterSubtree(node);
  for (const TMOKOutlineNode* n = node; n != stop; n = NextPreorder(n)) ++size;
  // Numbers and rows are counted separately. A collapsed node with three children takes four
  // numbers out of the tree but only one row.
  const int32_t rows = 1 + (node->expanded_ ? node->expandedCount_ : 0);
  // The current node inside the deleted subtree moves to what now stands on
  // its row.
  const bool currentGone = IsAncestor(node, current_);
  auto& ch = parent->children_;
  // Taken out of the vector but kept alive until counts, selection and numbers are settled; erase
  // alone would destroy it at once.
  std::unique_ptr<TMOKOutlineNode> gone = std::move(ch[static_cast<size_t>(pos)]);
  ch.erase(ch.begin() + pos);
  for (size_t i = static_cast<size_t>(pos); i < ch.size(); ++i) ch[i]->pos_ = static_cast<int>(i);
  count_ -= size;
  AdjustCounts(parent, -rows);
  cacheNode_ = nullptr;
  if (currentGone) {
    // First choice is the following sibling, then the last remaining one, then the parent. If that
    // parent is the root, nothing is selected.
    if (static_cast<size_t>(pos) < ch.size())
      current_ = ch[static_cast<size_t>(pos)].get();
    else if (!ch.empty())
      current_ = ch.back().get();
    else
      current_ = parent;
  }
  if (numbered_ && !Updating()) {
    // The first node after the gap takes over the number of the deleted one, and the rest follow
    // from it.
    TMOKOutlineNode* next = static_cast<size_t>(pos) < ch.size() ? ch[static_cast<size_t>(pos)].get()
                                                                  : NextAfterSubtree(parent);
    if (next) RenumberFrom(next, firstIndex);
  } else if (firstIndex + size - 1 != count_ + size) {
    numbered_ = false;  // not the last nodes: renumber later
  }
  gone.reset();
  if (parent != root_.get() && ch.empty() && parent->expanded_) {
    // A node without children does not stay expanded. Its count is 0 by now, so no ancestor's
    // count changes.
    parent->expanded_ = false;
    if (OnCollapse) OnCollapse(parent->Index());
  }
  if (!Updating()) {
    if (view_) view_->WidthInvalid();
    RowCountUpdate();
    if (view_) view_->Invalid();
  }
}

TMOKOutlineNode* TOutlineTree::VisibleAncestor(TMOKOutlineNode* n) {
  // the highest collapsed ancestor hides N; it is itself visible
  TMOKOutlineNode* shown = n;
  for (TMOKOutlineNode* p = n->parent_; p; p = p->parent_)
    if (!p->expanded_) shown = p;
  return shown;
}

void TOutlineTree::MoveRow(int32_t row) {
  row_ = row;
  if (view_) view_->CurrentRowChanged(row);
}

void TOutlineTree::SetSelectedItem(int32_t value) {
  // During an update rows and numbers may be stale, so the request is dropped, not postponed.
  if (Updating()) return;
  if (value == 0 && count_ > 0) value = 1;
  if (value <= 0) throw EOutlineError(kOutlineInvalidSelection);
  TMOKOutlineNode* n = FindNode(value);
  if (!n) throw EOutlineError(kOutlineIndexNotFound);
  // Selecting a hidden node does not open the tree: the selection goes to the collapsed ancestor
  // that hides it, and OnChange reports that node's number. It is also reported when the selection
  // is the same as before.
  n = VisibleAncestor(n);
  current_ = n;
  MoveRow(RowOfNode(n));
  const int32_t idx = n->Index();
  if (idx > 0 && OnChange) OnChange(idx);
}

int32_t TOutlineTree::SelectedItem() {
  // Nodes added to an empty tree do not set current_, so the first query takes the node on the
  // current row.
  if (current_ == root_.get() && count_ > 0) {
    if (TMOKOutlineNode* n = NodeAtRow(row_)) current_ = n;
  }
  if (current_ != root_.get()) current_ = VisibleAncestor(current_);
  return current_ == root_.get() ? 0 : current_->Index();
}

// Takes over a row without calling the view or OnChange, unlike SetSelectedItem. A row without a
// node leaves current_ as it was.
void TOutlineTree::RowMoved(int32_t row) {
  row_ = row;
  if (TMOKOutlineNode* n = NodeAtRow(row)) current_ = n;
}

void TOutlineTree::RowCountUpdate() {
  if (Updating()) return;
  const int32_t rows = RowCount();
  // The row is brought into range before the view hears of the new count, and the count goes out
  // before any row change, so the view is not sent to a row it does not have yet.
  if (row_ >= rows) row_ = std::max(0, rows - 1);
  if (view_) view_->RowCountChanged(rows);
  // An OnChange handler may change the tree and come back here. The nested call then only moves
  // the row, which keeps the handler from being called without end.
  if (inRowCount_ || current_ == root_.get()) {
    if (current_ != root_.get()) MoveRow(RowOfNode(VisibleAncestor(current_)));
    return;
  }
  inRowCount_ = true;
  // Clears the flag on leaving, also when the selection or its handler throws; otherwise later
  // calls would no longer fire OnChange.
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{inRowCount_};
  SetSelectedItem(current_->Index());
}

void TOutlineTree::ExpandNode(TMOKOutlineNode* node) {
  if (node->expanded_) return;
  for (const TMOKOutlineNode* p = node->parent_; p; p = p->parent_)
    if (!p->expanded_) throw EOutlineError(kOutlineParentCollapsed);
  // Called while the node is still collapsed, so a handler can add its children now. They are
  // collected in the node's own count, which is read afterwards and passed up in one step.
  if (OnExpand) OnExpand(node->Index());
  if (node->expanded_) return;  // the handler expanded it already
  node->expanded_ = true;
  if (node->parent_) AdjustCounts(node->parent_, node->expandedCount_);
  if (!Updating()) {
    if (view_ && node->IsVisible()) view_->WidthInvalid();
    RowCountUpdate();
    if (view_) view_->Invalid();
  }
}

// Restores the rule that everything below a collapsed node is collapsed as well. The count is then
// simply the number of direct children. No event is fired for the inner nodes.
void TOutlineTree::CollapseSilently(TMOKOutlineNode* node) {
  for (auto& c : node->children_) {
    if (c->expanded_) {
      CollapseSilently(c.get());
      c->expanded_ = false;
    }
  }
  node->expandedCount_ = static_cast<int32_t>(node->children_.size());
}

void TOutlineTree::CollapseNode(TMOKOutlineNode* node) {
  if (!node->expanded_ || node == root_.get()) return;
  // Read before CollapseSilently overwrites it. With two children, one of them expanded over three
  // leaves, the old count is 5: the ancestors lose 5 rows, while the node itself keeps 2 for its
  // next expansion.
  const int32_t old = node->expandedCount_;
  CollapseSilently(node);
  node->expanded_ = false;
  if (node->parent_) AdjustCounts(node->parent_, -old);
  if (OnCollapse) OnCollapse(node->Index());
  if (!Updating()) {
    if (view_ && node->IsVisible()) view_->WidthInvalid();
    RowCountUpdate();
    if (view_) view_->Invalid();
  }
}

void TOutlineTree::NodeTextChanged(TMOKOutlineNode* node) {
  if (Updating() || !view_) return;
  const int32_t row = RowOfNode(node);
  // A hidden node has row -1 and needs no redraw.
  if (row >= 0) {
    view_->WidthInvalid();
    view_->RowInvalid(row);
  }
}

void TOutlineTree::FullExpand() {
  BeginUpdate();
  try {
    // Pre-order opens a parent before its children, which ExpandNode demands. Leaves are skipped,
    // so OnExpand is not called for them.
    for (TMOKOutlineNode* n = root_->children_.empty() ? nullptr : root_->children_.front().get(); n;
         n = NextPreorder(n))
      if (n->HasItems()) ExpandNode(n);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TOutlineTree::FullCollapse() {
  BeginUpdate();
  // The top level is enough, because each collapse takes its descendants along; OnCollapse is
  // called only for top-level nodes that were expanded.
  for (auto& c : root_->children_) CollapseNode(c.get());
  EndUpdate();
}

void TOutlineTree::BeginUpdate() { ++updateCount_; }

void TOutlineTree::EndUpdate() {
  // A surplus call is ignored; nested updates are finished by the outermost call only.
  if (updateCount_ == 0) return;
  if (--updateCount_ > 0) return;
  EnsureNumbered();
  RowCountUpdate();
  if (view_) {
    view_->WidthInvalid();
    view_->Invalid();
  }
}

// ---- rows

int32_t TOutlineTree::RowCount() const { return root_->expandedCount_; }

TMOKOutlineNode* TOutlineTree::NodeAtRow(int32_t row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  const TMOKOutlineNode* n = root_.get();
  int32_t r = row;
  for (;;) {
    const auto& ch = n->children_;
    // If the count equals the number of children, none of them shows rows of its own, and the row
    // is a plain position.
    if (n->expandedCount_ == static_cast<int32_t>(ch.size())) {
      // every child one row: reached by position
      return r < static_cast<int32_t>(ch.size()) ? ch[static_cast<size_t>(r)].get() : nullptr;
    }
    const TMOKOutlineNode* into = nullptr;
    for (const auto& c : ch) {
      // Here r counts the rows still to be skipped. If A is expanded over two children and B
      // follows, row 2 passes A with r = 1, which is below A's count of 2, so the search goes into
      // A and finds its second child.
      if (r == 0) return c.get();
      --r;
      if (c->expanded_ && c->expandedCount_ > 0) {
        if (r < c->expandedCount_) {
          into = c.get();
          break;
        }
        r -= c->expandedCount_;
      }
    }
    if (!into) return nullptr;
    n = into;
  }
}

int32_t TOutlineTree::RowOfNode(const TMOKOutlineNode* node) const {
  if (!node || node == root_.get() || !node->IsVisible()) return -1;
  // Starts at -1 because each level adds one for the node's own row. For the second child of an
  // expanded first node: 0, plus position 1, plus 1 for the parent gives row 2.
  int32_t row = -1;
  for (const TMOKOutlineNode* n = node; n->parent_; n = n->parent_) {
    const TMOKOutlineNode* p = n->parent_;
    row += 1;
    if (p->expandedCount_ == static_cast<int32_t>(p->children_.size())) {
      row += n->pos_;
    } else {
      for (int i = 0; i < n->pos_; ++i) {
        const TMOKOutlineNode* s = p->children_[static_cast<size_t>(i)].get();
        row += 1 + (s->expanded_ ? s->expandedCount_ : 0);
      }
    }
  }
  return row;
}

TMOKOutlineNode* TOutlineTree::LastVisible() const {
  if (root_->children_.empty()) return nullptr;
  TMOKOutlineNode* n = root_->children_.back().get();
  while (n->expanded_ && !n->children_.empty()) n = n->children_.back().get();
  return n;
}

// ---- keys

void TOutlineTree::KeyDown(TKey key) {
  if (count_ == 0) return;
  // Keys start from the node on the current row, not from current_; on an empty tree the method
  // has returned already, so Home and End find a node.
  TMOKOutlineNode* n = NodeAtRow(row_);
  if (!n) return;
  switch (key) {
    case TKey::Enter:
      n->SetExpanded(!n->expanded_);
      return;
    case TKey::Home:
      SetSelectedItem(root_->children_.front()->Index());
      return;
    case TKey::End:
      SetSelectedItem(LastVisible()->Index());
      return;
    case TKey::Left:
      // A top-level node has only the hidden root above it, which cannot be selected.
      if (n->level_ == 1)
        win16::MessageBeep(0);
      else
        SetSelectedItem(n->parent_->Index());
      return;
    case TKey::Right:
      if (n->HasItems() && n->expanded_)
        SetSelectedItem(n->children_.front()->Index());
      else
        win16::MessageBeep(0);
      return;
    case TKey::CtrlUp:
      if (n->pos_ == 0)
        win16::MessageBeep(0);
      else
        SetSelectedItem(n->parent_->children_[static_cast<size_t>(n->pos_ - 1)]->Index());
      return;
    case TKey::CtrlDown:
      if (static_cast<size_t>(n->pos_ + 1) >= n->parent_->children_.size())
        win16::MessageBeep(0);
      else
        SetSelectedItem(n->parent_->children_[static_cast<size_t>(n->pos_ + 1)]->Index());
      return;
    case TKey::CtrlMultiply:
      FullExpand();
      return;
    case TKey::Other:
      // Selects the same node again, which fires OnChange for its row.
      SetSelectedItem(n->Index());
      return;
  }
}

void TOutlineTree::KeyChar(char ch) {
  if (ch != '+' && ch != '-' && ch != '*') return;
  const int32_t sel = SelectedItem();
  if (sel <= 0) return;
  TMOKOutlineNode* n = &Items(sel);
  if (ch == '+') {
    n->Expand();
  } else if (ch == '-') {
    n->Collapse();
  } else {
    // Unlike CtrlMultiply, this opens only the selected subtree. The update holds the view back
    // until all nodes are open, and stop is null when the subtree is the last in the tree.
    BeginUpdate();
    try {
      const TMOKOutlineNode* stop = NextAfterSubtree(n);
      for (TMOKOutlineNode* d = n; d && d != stop; d = NextPreorder(d))
        if (d->HasItems()) ExpandNode(d);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
  }
}

// ---- text form

namespace {
// A tab and a blank each count as one level, in any mixture.
size_t LeadingLevel(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == '\t' || line[n] == ' ')) ++n;
  return n;
}
}  // namespace

int32_t TOutlineTree::AddLine(std::string_view line) {
  const size_t n = LeadingLevel(line);
  std::string text(line.substr(n));
  TMOKOutlineNode* last = LastNode();
  const size_t L = last ? static_cast<size_t>(last->level_) : 0;
  TMOKOutlineNode* parent;
  // n leading blanks normally mean level n + 1. One more than that is accepted and still gives a
  // child of the last node: after a top-level line, one or two tabs both lead to level 2. Anything
  // deeper is an error.
  if (!last || n > L) {
    if (n != L && n != L + 1) throw EOutlineError(kOutlineFileLoad);
    parent = last ? last : root_.get();
  } else {
    parent = last;
    while (static_cast<size_t>(parent->level_) > n) parent = parent->parent_;
  }
  return InsertNode(parent, parent->ChildCount(), std::move(text), nullptr);
}

void TOutlineTree::LoadFromStream(std::istream& in) {
  Clear();
  BeginUpdate();
  // Closes the update on every way out; after an error the nodes read so far stay in the tree.
  struct End {
    TOutlineTree* t;
    ~End() { t->EndUpdate(); }
  } end{this};
  std::string line;
  bool first = true;
  bool eof = false;
  size_t prev = 0;
  TMOKOutlineNode* prevNode = nullptr;
  auto take = [&](const std::string& raw) {
    const size_t n = LeadingLevel(raw);
    std::string text = raw.substr(n);
    // Cut before the conversion, so the limit counts ANSI bytes, not the possibly longer UTF-8
    // form.
    if (text.size() > kMaxLineChars) text.resize(kMaxLineChars);
    TMOKOutlineNode* parent;
    if (first) {
      if (n > 1) throw EOutlineError(kOutlineFileLoad);
      parent = root_.get();
    } else if (n > prev) {
      if (n != prev + 1) throw EOutlineError(kOutlineFileLoad);
      parent = prevNode;
    } else {
      parent = prevNode;
      // Equal depth climbs one step to the common parent. Going from 2 back to 1 climbs two steps,
      // so the new node becomes a sibling of the previous node's parent.
      for (size_t up = prev - n + 1; up > 0; --up) {
        parent = parent->parent_;
        // Reached when the first line was indented by one and a later one is not: the climb then
        // goes past the root.
        if (!parent) throw EOutlineError(kOutlineFileLoad);
      }
    }
    InsertNode(parent, parent->ChildCount(), charset::AnsiToUtf8(text), nullptr);
    prevNode = parent->children_.back().get();
    prev = n;
    first = false;
  };
  char c;
  bool pendingCr = false;
  while (!eof && in.get(c)) {
    // A line ends with CR, LF or CR LF; the LF directly after a CR is swallowed so that the pair
    // does not yield an empty node.
    if (pendingCr) {
      pendingCr = false;
      if (c == '\n') continue;
    }
    // The old end-of-file character ends the text; whatever follows it is not read.
    if (c == '\x1a') {
      eof = true;
      break;
    }
    if (c == '\r' || c == '\n') {
      pendingCr = c == '\r';
      take(line);
      line.clear();
      continue;
    }
    if (line.size() >= kStreamBuffer) throw EOutlineError(kOutlineLineTooLong);
    line.push_back(c);
  }
  // The last line may lack its line end.
  if (!line.empty()) take(line);
}

std::string TOutlineTree::Text() const {
  std::string out;
  for (const TMOKOutlineNode* n = root_->children_.empty() ? nullptr : root_->children_.front().get(); n;
       n = NextPreorder(n)) {
    // Level 1 gets no tab, so the tab count is what LeadingLevel reads back. Collapsed nodes are
    // written too.
    out.append(static_cast<size_t>(n->level_ - 1), '\t');
    out += n->text_;
    out += "\r\n";
  }
  return out;
}

void TOutlineTree::SaveToStream(std::ostream& out) const {
  const std::string t = charset::Utf8ToAnsi(Text());
  out.write(t.data(), static_cast<std::streamsize>(t.size()));
}

int TOutlineTree::ItemIndent(TOutlineStyle style, int level, int H, int P, bool drawTreeRoot) {
  int x = 0;
  switch (style) {
    case TOutlineStyle::osText: x = (level - 1) * H; break;
    case TOutlineStyle::osPlusMinusText:
    case TOutlineStyle::osPictureText: x = level * H; break;
    case TOutlineStyle::osPlusMinusPictureText: x = (level + 1) * H; break;
    case TOutlineStyle::osTreeText: x = (level - 1) * H - P + (drawTreeRoot ? H : 0); break;
    case TOutlineStyle::osTreePictureText: x = level * H - P + (drawTreeRoot ? H : 0); break;
  }
  // Without the root line, osTreeText at level 1 with H = 16 and P = 4 would give -4; the indent
  // is held at 0.
  return std::max(x, 0);
}

int TOutlineTree::TextStart(TOutlineStyle style, int level, int H, int P, bool drawTreeRoot) {
  switch (style) {
    // The same as the indent but without subtracting P: at level 2 with H = 16, P = 4 and no root
    // line the text starts at 16, the item at 12.
    case TOutlineStyle::osTreeText: return (level - 1) * H + (drawTreeRoot ? H : 0);
    case TOutlineStyle::osTreePictureText: return level * H - P + (drawTreeRoot ? H : 0);
    default: return ItemIndent(style, level, H, P, drawTreeRoot);
  }
}

// ---- strings

std::string TOutlineStrings::Get(int i) const {
  // List positions count from 0 and node numbers from 1; a position outside the list throws in
  // Items.
  TMOKOutlineNode& n = tree_.Items(i + 1);
  return std::string(static_cast<size_t>(n.Level() - 1), '\t') + n.Text();
}

int TOutlineStrings::AddObject(std::string_view line, void* data) {
  const int32_t idx = tree_.AddLine(line);
  tree_.Items(idx).SetData(data);
  return idx - 1;
}

void TOutlineStrings::SetText(std::string_view text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find_first_of("\r\n", i);
    if (e == std::string_view::npos) e = text.size();
    lines.emplace_back(text.substr(i, e - i));
    i = e;
    // CR LF is skipped as one line end, while two equal ones in a row yield an empty line. A line
    // end at the very end of the text adds no further line.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  Assign(lines);
}

void TOutlineStrings::Assign(const std::vector<std::string>& lines) {
  tree_.BeginUpdate();
  struct End {
    TOutlineTree& t;
    ~End() { t.EndUpdate(); }
  } end{tree_};
  // Cleared inside the update, so the view does not see the empty state in between. If a line has
  // a wrong level, AddLine throws, the lines before it remain and the update is still closed.
  tree_.Clear();
  for (const auto& l : lines) tree_.AddLine(l);
}

}  // namespace ctl

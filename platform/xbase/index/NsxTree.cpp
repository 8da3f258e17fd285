// NSX index: searching and changing the tree, counting keys, checking a tag.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "platform/xbase/index/NsxImpl.h"
#include "platform/xbase/index/ReverseCursor.h"

namespace xb {

using namespace nsx;

// Orders entries by key bytes and then by record number, so equal keys still have one fixed place
// in the tree. With len below t.kl this is a prefix comparison: the record numbers are ignored and
// every entry that starts with the prefix compares as 0.
int NsxIndex::Impl::Cmp(const TagMeta& t, const std::uint8_t* a, std::uint32_t ra, const std::uint8_t* b,
                        std::uint32_t rb, int len) {
  // trees are ascending, descending tags included (see ReverseCursor.h)
  const int c = std::memcmp(a, b, static_cast<std::size_t>(len));
  if (c != 0 || len < t.kl) return c;
  // Compared rather than subtracted: the difference of two unsigned record numbers would wrap and
  // could give the wrong sign.
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// The keys of a node lie back to back, t.kl bytes each. The index is not checked, and the pointer
// goes stale as soon as the node's key vector is changed, so callers copy the bytes before they
// edit the node.
const std::uint8_t* NsxIndex::Impl::KeyOf(const TagMeta& t, const Node& nd, int i) const {
  return nd.keys.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(t.kl);
}

// Binary search for the first entry not below (key, rec), or with pastMatches for the first one
// above it. In a branch the result is also the child slot to descend into. Example with key length
// 3 and keys AB1, AB2, AC1: the prefix AB with len 2 gives 0, and 2 with pastMatches. A result of
// nd.n means that all entries are smaller.
int NsxIndex::Impl::LowerIndex(const TagMeta& t, const Node& nd, const std::uint8_t* key, std::uint32_t rec, int len,
                               bool pastMatches) {
  int lo = 0;
  int hi = nd.n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    int c = Cmp(t, KeyOf(t, nd, mid), nd.recs[static_cast<std::size_t>(mid)], key, rec, len);
    if (c < 0 || (c == 0 && pastMatches)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Finds the key that comes just before the first key of the page at depth d. Ancestors entered
// through slot 0 have nothing to the left, so the nearest one with a slot above 0 supplies its key
// i - 1. With slots 2, 0 above a leaf, the answer is key 1 of the root. Null means the page is on
// the left edge, or that the ancestor is not cached; LoadAt rules out the second case by loading
// the ancestors first.
const std::uint8_t* NsxIndex::Impl::PredFor(const TagMeta& t, const Frame* frames, int d) {
  for (int a = d - 1; a >= 0; --a) {
    if (frames[a].i > 0) {
      Node* b = Cached(frames[a].page);
      if (!b) return nullptr;
      return KeyOf(t, *b, frames[a].i - 1);
    }
  }
  return nullptr;
}

// Returns the node at depth d of a path. The slots of all frames above d must be set correctly
// before the call, because they decide which predecessor key the page is decoded against.
Node* NsxIndex::Impl::LoadAt(int tagNo, Frame* frames, int d) {
  const TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
  if (Node* nd = Cached(frames[d].page)) return nd;
  // make sure the ancestors are resident (the predecessor key lives there)
  for (int a = 0; a < d; ++a) LoadAt(tagNo, frames, a);
  return Load(tagNo, frames[d].page, PredFor(t, frames, d));
}

// Call this after the branch entry sep at depth d got a new key. The first leaf to the right of
// that entry stores its first key compressed against it, so that leaf must take over the new key
// as its predecessor and be written again.
void NsxIndex::Impl::SetSuccessorPred(int tagNo, const Frame* frames, int d, int sep) {
  const TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
  Frame f[kMaxDepth];
  // Works on a copy of the path, as the caller still needs its own slots unchanged.
  std::copy(frames, frames + d + 1, f);
  f[d].i = sep + 1;
  int depth = d;
  Node* nd = LoadAt(tagNo, f, depth);
  const std::uint8_t* value = KeyOf(t, *nd, sep);
  // The key is copied before the descent, which loads further nodes.
  std::vector<std::uint8_t> v(value, value + t.kl);
  // Slot sep + 1 is used on the first level and slot 0 on the levels below, which leads to the
  // leftmost leaf of the right subtree.
  while (!nd->leaf) {
    const std::uint32_t child = nd->kids[static_cast<std::size_t>(f[depth].i)];
    ++depth;
    if (depth >= kMaxDepth) Fail(kErrCorrupt, Name() + " ist beschädigt (Baumtiefe).");
    f[depth] = {child, 0};
    nd = LoadAt(tagNo, f, depth);
  }
  MarkDirty(nd);
  nd->pred = std::move(v);
}

// Gives the tag a fresh change number and carries a known key count along. The count holds only
// while countAt equals changes: with count 100 and both at 7, an insert moves both to the next
// global number and the count to 101. A count that was already out of date stays so, since countAt
// is left behind.
void NsxIndex::Impl::Changed(TagMeta& t, int delta) {
  const bool known = t.countAt == t.changes;
  t.changes = ++globalChanges;
  if (known) {
    t.count = static_cast<std::uint64_t>(static_cast<std::int64_t>(t.count) + delta);
    t.countAt = t.changes;
  }
}

// Makes page the root of the tag. The root flag is part of a page's type byte, so the old root has
// to be rewritten as well, unless it has been freed in the meantime.
void NsxIndex::Impl::SetRoot(TagMeta& t, std::uint32_t page) {
  const std::uint32_t old = t.root;
  t.root = page;
  t.headerDirty = true;
  if (Node* o = Cached(old)) {
    if (!o->free) MarkDirty(o);  // its root flag goes
  }
}

// Adds (key, rec) and returns false when exactly this pair is already there. Entries live in
// branches as well as in leaves, so the descent checks for a match on every level. New entries go
// into a leaf first; a leaf that grows too large is split, and its middle entry moves up, which
// can split branches up to the root.
bool NsxIndex::Impl::Insert(int tagNo, const std::uint8_t* key, std::uint32_t rec) {
  TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
  const int kl = t.kl;
  Frame f[kMaxDepth];
  int d = 0;
  f[0] = {t.root, 0};
  Node* nd = LoadAt(tagNo, f, 0);
  while (!nd->leaf) {
    const int i = LowerIndex(t, *nd, key, rec, kl, false);
    if (i < nd->n && Cmp(t, KeyOf(t, *nd, i), nd->recs[static_cast<std::size_t>(i)], key, rec, kl) == 0) {
      return false;
    }
    // The slot taken on each level is kept: it locates the predecessor key for LoadAt now and the
    // place of a new separator later.
    f[d].i = i;
    if (d + 1 >= kMaxDepth) Fail(kErrCorrupt, Name() + " ist beschädigt (Baumtiefe).");
    f[d + 1] = {nd->kids[static_cast<std::size_t>(i)], 0};
    ++d;
    nd = LoadAt(tagNo, f, d);
  }
  const int j = LowerIndex(t, *nd, key, rec, kl, false);
  if (j < nd->n && Cmp(t, KeyOf(t, *nd, j), nd->recs[static_cast<std::size_t>(j)], key, rec, kl) == 0) {
    return false;
  }
  MarkDirty(nd);
  const std::size_t ukl = static_cast<std::size_t>(kl);
  nd->keys.insert(nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(j) * ukl), key,
                  key + kl);
  nd->recs.insert(nd->recs.begin() + j, rec);
  ++nd->n;
  Changed(t, +1);
  // The node may be larger than a page in memory. What counts is its encoded size, which depends
  // on how well neighbouring keys compress and not just on the number of keys.
  if (LeafBytes(t, *nd, 0, nd->n) <= kPageSize) return true;

  // split the leaf near the middle of its bytes
  const int m = SplitPoint(t, *nd);
  Node* right = NewNode(tagNo, true);
  nd = LoadAt(tagNo, f, d);  // the cache may have moved nothing, but stay safe
  // Entry m leaves the leaf and becomes the separator; it is not repeated in either half. With 9
  // entries and m = 4, the left leaf keeps entries 0 to 3, entry 4 goes up and the right leaf gets
  // entries 5 to 8.
  right->n = nd->n - m - 1;
  right->keys.assign(nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m + 1) * ukl),
                     nd->keys.end());
  right->recs.assign(nd->recs.begin() + m + 1, nd->recs.end());
  // The separator is now the key before the right leaf's first key, so that key has to be
  // compressed against it.
  right->pred.assign(nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m) * ukl),
                     nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m + 1) * ukl));
  // Taken out before the resize below cuts this entry off.
  std::vector<std::uint8_t> sepKey(nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m) * ukl),
                                   nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m + 1) * ukl));
  std::uint32_t sepRec = nd->recs[static_cast<std::size_t>(m)];
  nd->keys.resize(static_cast<std::size_t>(m) * ukl);
  nd->recs.resize(static_cast<std::size_t>(m));
  nd->n = m;
  std::uint32_t rightPage = right->page;
  // push the separator up
  while (true) {
    // The split has reached the top: a new root with one entry takes the old root page as its left
    // child and the new page as its right one. This is the one place here where the tree gets
    // deeper.
    if (d == 0) {
      Node* root = NewNode(tagNo, false);
      root->n = 1;
      root->keys = sepKey;
      root->recs = {sepRec};
      root->kids = {f[0].page, rightPage};
      SetRoot(t, root->page);
      return true;
    }
    --d;
    Node* b = LoadAt(tagNo, f, d);
    MarkDirty(b);
    const int i = f[d].i;
    b->keys.insert(b->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * ukl),
                   sepKey.begin(), sepKey.end());
    b->recs.insert(b->recs.begin() + i, sepRec);
    // Slot i still points to the left half, so the new page belongs right after it, with the
    // separator between them at entry i.
    b->kids.insert(b->kids.begin() + i + 1, rightPage);
    ++b->n;
    if (b->n <= t.maxKeys) return true;
    // A branch one key over its limit is split by count, as its keys are stored in full. With
    // maxKeys 4 and 5 keys, mid is 2: both halves hold 2 keys and 3 children, and key 2 goes on
    // up. Leaf predecessors need no update here, because the order of the entries stays the same.
    const int mid = b->n / 2;
    Node* nb = NewNode(tagNo, false);
    b = LoadAt(tagNo, f, d);
    nb->n = b->n - mid - 1;
    nb->keys.assign(b->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(mid + 1) * ukl),
                    b->keys.end());
    nb->recs.assign(b->recs.begin() + mid + 1, b->recs.end());
    nb->kids.assign(b->kids.begin() + mid + 1, b->kids.end());
    sepKey.assign(b->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(mid) * ukl),
                  b->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(mid + 1) * ukl));
    sepRec = b->recs[static_cast<std::size_t>(mid)];
    b->keys.resize(static_cast<std::size_t>(mid) * ukl);
    b->recs.resize(static_cast<std::size_t>(mid));
    // One child more than keys: the child at slot mid holds the keys just below the separator and
    // stays in the left half.
    b->kids.resize(static_cast<std::size_t>(mid) + 1);
    b->n = mid;
    rightPage = nb->page;
  }
}

// Looks for exactly this key and record number and leaves the path in f, with the entry's index in
// the last frame. Returns the depth of the entry, which can be a branch, or -1. After -1 the path
// must not be used as the position of an entry.
int NsxIndex::Impl::FindExact(int tagNo, const std::uint8_t* key, std::uint32_t rec, Frame* f) {
  TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
  const int kl = t.kl;
  int d = 0;
  f[0] = {t.root, 0};
  Node* nd = LoadAt(tagNo, f, 0);
  while (true) {
    const int i = LowerIndex(t, *nd, key, rec, kl, false);
    if (i < nd->n && Cmp(t, KeyOf(t, *nd, i), nd->recs[static_cast<std::size_t>(i)], key, rec, kl) == 0) {
      f[d].i = i;
      return d;
    }
    if (nd->leaf) return -1;
    f[d].i = i;
    if (d + 1 >= kMaxDepth) Fail(kErrCorrupt, Name() + " ist beschädigt (Baumtiefe).");
    f[d + 1] = {nd->kids[static_cast<std::size_t>(i)], 0};
    ++d;
    nd = LoadAt(tagNo, f, d);
  }
}

// Frees a whole subtree, children before their parent. Only the child pages are of interest here,
// so the pages are loaded without a predecessor key. The depth check ends the recursion when
// damaged child references form a loop.
void NsxIndex::Impl::FreeSubtree(int tagNo, std::uint32_t page, int depth) {
  if (depth > kMaxDepth) Fail(kErrCorrupt, Name() + " ist beschädigt (Baumtiefe).");
  Node* nd = Load(tagNo, page, nullptr);
  if (!nd->leaf) {
    // Copied because the recursion loads and frees other pages while the list is being walked.
    std::vector<std::uint32_t> kids = nd->kids;
    for (auto k : kids) FreeSubtree(tagNo, k, depth + 1);
  }
  FreePage(page);
}

bool NsxIndex::Impl::Remove(int tagNo, const std::uint8_t* key, std::uint32_t rec) {
  Frame f[kMaxDepth];
  const int d = FindExact(tagNo, key, rec, f);
  if (d < 0) return false;
  // Counted here and not in RemoveAt, which calls itself when a branch entry is replaced and would
  // then count one removal twice.
  Changed(tags[static_cast<std::size_t>(tagNo)], -1);
  RemoveAt(tagNo, f, d);
  return true;
}

// Removes the entry that f points to at depth d and repairs pages that became too small. The
// repairs change slots in f and may free pages on it, so the path is used up after the call.
void NsxIndex::Impl::RemoveAt(int tagNo, Frame* f, int d) {
  TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
  const std::size_t ukl = static_cast<std::size_t>(t.kl);
  Node* nd = LoadAt(tagNo, f, d);
  const int k = f[d].i;
  if (nd->leaf) {
    MarkDirty(nd);
    nd->keys.erase(nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * ukl),
                   nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k + 1) * ukl));
    nd->recs.erase(nd->recs.begin() + k);
    --nd->n;
    FixLeaf(tagNo, f, d);
    return;
  }
  // A branch entry: replace it by the entry that follows it in order,
  // then remove that one. (The follower, not the one before: the leaf it
  // comes from then keeps its stored size, since its new first key was
  // compressed against the follower already.)
  Frame g[kMaxDepth];
  int gd = 0;
  // The follower is tried first, then the entry before. Either one keeps the order intact when it
  // takes the place of the removed entry.
  if (FindEdge(tagNo, f, d, k, false, g, gd) || FindEdge(tagNo, f, d, k, true, g, gd)) {
    Node* src = LoadAt(tagNo, g, gd);
    // Key and record number are copied out before any node is changed.
    std::vector<std::uint8_t> repl(KeyOf(t, *src, g[gd].i), KeyOf(t, *src, g[gd].i) + ukl);
    const std::uint32_t replRec = src->recs[static_cast<std::size_t>(g[gd].i)];
    nd = LoadAt(tagNo, f, d);
    MarkDirty(nd);
    std::copy(repl.begin(), repl.end(), nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * ukl));
    nd->recs[static_cast<std::size_t>(k)] = replRec;
    // Must run before the replacement is removed from its old place: that removal can merge pages,
    // and then path f no longer fits the tree.
    SetSuccessorPred(tagNo, f, d, k);
    // Normally a leaf entry. When the leaf at the edge was empty, it can be a branch entry, and
    // the replacement is repeated further down.
    RemoveAt(tagNo, g, gd);
    return;
  }
  // both neighbouring subtrees hold no entry at all: drop the entry and
  // its right subtree
  const std::uint32_t rightKid = nd->kids[static_cast<std::size_t>(k) + 1];
  MarkDirty(nd);
  nd->keys.erase(nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * ukl),
                 nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k + 1) * ukl));
  nd->recs.erase(nd->recs.begin() + k);
  // The left child stays at slot k; the right one is dropped together with the entry, which keeps
  // one child more than keys.
  nd->kids.erase(nd->kids.begin() + k + 1);
  --nd->n;
  FreeSubtree(tagNo, rightKid, d + 1);
  f[d].i = std::min(k, nd->n);
  FixBranch(tagNo, f, d);
}

// Finds the neighbour of branch entry k: the last entry below child k for left, otherwise the
// first entry below child k + 1. The path to it is built in g, so f stays usable for the caller.
// Returns false when that subtree has no entry.
bool NsxIndex::Impl::FindEdge(int tagNo, const Frame* f, int d, int k, bool left, Frame* g, int& gd) {
  std::copy(f, f + d + 1, g);
  g[d].i = left ? k : k + 1;
  return EdgeBelow(tagNo, g, d, left, gd);
}

// Searches below the child chosen by g[d].i for its first or last entry. On success g leads to the
// entry and gd is its depth, which is that of a branch when the outermost leaf is empty.
bool NsxIndex::Impl::EdgeBelow(int tagNo, Frame* g, int d, bool last, int& gd) {
  Node* nd = LoadAt(tagNo, g, d);
  const std::uint32_t child = nd->kids[static_cast<std::size_t>(g[d].i)];
  if (d + 1 >= kMaxDepth) Fail(kErrCorrupt, Name() + " ist beschädigt (Baumtiefe).");
  g[d + 1] = {child, 0};
  Node* c = LoadAt(tagNo, g, d + 1);
  if (c->leaf) {
    if (c->n == 0) return false;
    g[d + 1].i = last ? c->n - 1 : 0;
    gd = d + 1;
    return true;
  }
  // the subtrees from the edge inwards, with the branch keys between them
  if (last) {
    for (int i = c->n; i >= 0; --i) {
      g[d + 1].i = i;
      if (EdgeBelow(tagNo, g, d + 1, true, gd)) return true;
      // Nothing below the outermost child, so the branch key beside it is the edge: in a branch
      // with 2 keys and an empty child 2, that is key 1.
      if (i > 0) {
        g[d + 1].i = i - 1;
        gd = d + 1;
        return true;
      }
    }
  } else {
    for (int i = 0; i <= c->n; ++i) {
      g[d + 1].i = i;
      if (EdgeBelow(tagNo, g, d + 1, false, gd)) return true;
      if (i < c->n) {
        g[d + 1].i = i;
        gd = d + 1;
        return true;
      }
    }
  }
  return false;
}

// Called after a removal from a leaf. A leaf that is empty or takes up less than a third of a page
// (341 bytes) is merged with a neighbour if both and their separator fit into one page. If they do
// not fit, an empty leaf is refilled from the neighbour and a sparse one is left alone.
void NsxIndex::Impl::FixLeaf(int tagNo, Frame* f, int d) {
  TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
  if (d == 0) return;  // the root leaf may shrink to nothing
  Node* nd = LoadAt(tagNo, f, d);
  const int bytes = LeafBytes(t, *nd, 0, nd->n);
  if (nd->n > 0 && bytes >= kPageSize / 3) return;
  Node* parent = LoadAt(tagNo, f, d - 1);
  // The parent has a single child, so there is no neighbour to pair with. The parent itself is
  // repaired first.
  if (parent->n == 0) {
    FixBranch(tagNo, f, d - 1);
    return;
  }
  const int c = f[d - 1].i;
  // Pairs the leaf with its right neighbour, or with the left one when it is the last child. With
  // 3 keys in the parent, child 1 is paired with child 2 around separator 1, and child 3 with
  // child 2 around separator 2.
  const int sep = c < parent->n ? c : c - 1;  // separator between the pair
  Frame lf[kMaxDepth];
  std::copy(f, f + d, lf);
  lf[d - 1].i = sep;
  Frame rf[kMaxDepth];
  std::copy(f, f + d, rf);
  rf[d - 1].i = sep + 1;
  // Both paths get their own slot in the parent, so that LoadAt finds the right predecessor for
  // each leaf.
  lf[d] = {parent->kids[static_cast<std::size_t>(sep)], 0};
  rf[d] = {parent->kids[static_cast<std::size_t>(sep) + 1], 0};
  Node* L = LoadAt(tagNo, lf, d);
  Node* R = LoadAt(tagNo, rf, d);
  parent = LoadAt(tagNo, f, d - 1);
  const std::size_t ukl = static_cast<std::size_t>(t.kl);
  // all entries of the pair with the separator between them
  Node merged;
  merged.leaf = true;
  // The pair starts where the left leaf starts, so the size is worked out against the same
  // predecessor that the left page is written with.
  merged.pred = L->pred;
  merged.n = L->n + 1 + R->n;
  merged.keys.reserve(static_cast<std::size_t>(merged.n) * ukl);
  merged.keys.insert(merged.keys.end(), L->keys.begin(), L->keys.end());
  merged.keys.insert(merged.keys.end(), KeyOf(t, *parent, sep), KeyOf(t, *parent, sep) + ukl);
  merged.keys.insert(merged.keys.end(), R->keys.begin(), R->keys.end());
  merged.recs = L->recs;
  merged.recs.push_back(parent->recs[static_cast<std::size_t>(sep)]);
  merged.recs.insert(merged.recs.end(), R->recs.begin(), R->recs.end());
  const int all = LeafBytes(t, merged, 0, merged.n);
  if (all <= kPageSize) {
    MarkDirty(L);
    L->keys = std::move(merged.keys);
    L->recs = std::move(merged.recs);
    L->n = merged.n;
    // Noted before the page is freed. The left page survives the merge even if the leaf that
    // shrank was the right one, hence the slot set to sep further down.
    const std::uint32_t rpage = R->page;
    MarkDirty(parent);
    parent->keys.erase(parent->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(sep) * ukl),
                       parent->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(sep + 1) * ukl));
    parent->recs.erase(parent->recs.begin() + sep);
    parent->kids.erase(parent->kids.begin() + sep + 1);
    --parent->n;
    FreePage(rpage);
    f[d - 1].i = sep;
    // The parent lost a key and may now be too small itself, so the repair goes on one level up.
    FixBranch(tagNo, f, d - 1);
    return;
  }
  if (nd->n > 0) return;  // under-full but not empty: leave it
  // redistribute the pair around a new separator
  const int m = SplitPoint(t, merged);
  MarkDirty(L);
  MarkDirty(R);
  MarkDirty(parent);
  L->keys.assign(merged.keys.begin(), merged.keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m) * ukl));
  L->recs.assign(merged.recs.begin(), merged.recs.begin() + m);
  L->n = m;
  std::copy(merged.keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m) * ukl),
            merged.keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m + 1) * ukl),
            parent->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(sep) * ukl));
  parent->recs[static_cast<std::size_t>(sep)] = merged.recs[static_cast<std::size_t>(m)];
  R->keys.assign(merged.keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m + 1) * ukl),
                 merged.keys.end());
  R->recs.assign(merged.recs.begin() + m + 1, merged.recs.end());
  R->n = merged.n - m - 1;
  // The right leaf starts after a new separator and must be encoded against it. The left leaf
  // keeps its predecessor.
  R->pred.assign(KeyOf(t, *parent, sep), KeyOf(t, *parent, sep) + ukl);
}

// The counterpart of FixLeaf for branches, measured in keys instead of bytes. A branch with no
// keys or fewer than a quarter of maxKeys is merged with a neighbour, and an empty one that cannot
// be merged is refilled. It moves up the tree as long as merges take keys from the parents.
void NsxIndex::Impl::FixBranch(int tagNo, Frame* f, int d) {
  TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
  Node* nd = LoadAt(tagNo, f, d);
  if (d == 0) {
    // A root branch without keys has one child left, which becomes the root; the tree gets one
    // level lower. The child is marked dirty so that it is written with the root flag, and it
    // needs no predecessor, being the leftmost page.
    if (nd->n == 0 && !nd->leaf) {
      const std::uint32_t only = nd->kids[0];
      const std::uint32_t old = nd->page;
      Node* c = Load(tagNo, only, nullptr);
      t.root = only;
      t.headerDirty = true;
      MarkDirty(c);
      FreePage(old);
    }
    return;
  }
  if (nd->n > 0 && nd->n >= t.maxKeys / 4) return;
  Node* parent = LoadAt(tagNo, f, d - 1);
  if (parent->n == 0) {
    FixBranch(tagNo, f, d - 1);
    return;
  }
  const int c = f[d - 1].i;
  const int sep = c < parent->n ? c : c - 1;
  Frame lf[kMaxDepth];
  std::copy(f, f + d, lf);
  lf[d - 1].i = sep;
  lf[d] = {parent->kids[static_cast<std::size_t>(sep)], 0};
  Frame rf[kMaxDepth];
  std::copy(f, f + d, rf);
  rf[d - 1].i = sep + 1;
  rf[d] = {parent->kids[static_cast<std::size_t>(sep) + 1], 0};
  Node* L = LoadAt(tagNo, lf, d);
  Node* R = LoadAt(tagNo, rf, d);
  parent = LoadAt(tagNo, f, d - 1);
  const std::size_t ukl = static_cast<std::size_t>(t.kl);
  const int total = L->n + 1 + R->n;
  std::vector<std::uint8_t> keys;
  keys.reserve(static_cast<std::size_t>(total) * ukl);
  keys.insert(keys.end(), L->keys.begin(), L->keys.end());
  // The separator comes down between the two key lists. It divides the last child of the left
  // branch from the first child of the right one, so the child lists can simply be joined.
  keys.insert(keys.end(), KeyOf(t, *parent, sep), KeyOf(t, *parent, sep) + ukl);
  keys.insert(keys.end(), R->keys.begin(), R->keys.end());
  std::vector<std::uint32_t> recs = L->recs;
  recs.push_back(parent->recs[static_cast<std::size_t>(sep)]);
  recs.insert(recs.end(), R->recs.begin(), R->recs.end());
  std::vector<std::uint32_t> kids = L->kids;
  kids.insert(kids.end(), R->kids.begin(), R->kids.end());
  if (total <= t.maxKeys) {
    MarkDirty(L);
    L->keys = std::move(keys);
    L->recs = std::move(recs);
    L->kids = std::move(kids);
    L->n = total;
    const std::uint32_t rpage = R->page;
    MarkDirty(parent);
    parent->keys.erase(parent->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(sep) * ukl),
                       parent->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(sep + 1) * ukl));
    parent->recs.erase(parent->recs.begin() + sep);
    parent->kids.erase(parent->kids.begin() + sep + 1);
    --parent->n;
    FreePage(rpage);
    f[d - 1].i = sep;
    FixBranch(tagNo, f, d - 1);
    return;
  }
  // Past this point the branch is empty and its neighbour full. With maxKeys 56 the total is 57
  // and m is 28, so both sides get 28 keys and 29 children. No leaf needs a new predecessor, since
  // the entries keep their order.
  if (nd->n > 0) return;
  // The branch is empty here and its neighbour full. With maxKeys 56 the total is 57 and m is 28,
  // so both sides get 28 keys and 29 children. The order of entries is unchanged, so no leaf needs
  // a new predecessor.
  const int m = total / 2;
  MarkDirty(L);
  MarkDirty(R);
  MarkDirty(parent);
  L->keys.assign(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m) * ukl));
  L->recs.assign(recs.begin(), recs.begin() + m);
  L->kids.assign(kids.begin(), kids.begin() + m + 1);
  L->n = m;
  std::copy(keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m) * ukl),
            keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m + 1) * ukl),
            parent->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(sep) * ukl));
  parent->recs[static_cast<std::size_t>(sep)] = recs[static_cast<std::size_t>(m)];
  R->keys.assign(keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m + 1) * ukl), keys.end());
  R->recs.assign(recs.begin() + m + 1, recs.end());
  R->kids.assign(kids.begin() + m + 1, kids.end());
  R->n = total - m - 1;
}

// ---------------------------------------------------------------------------
// Verify

std::string NsxIndex::Impl::VerifyTag(int tagNo) {
  // Walks the tag in key order and returns the text of a fault, or an empty string if none was
  // found. Pages are loaded through the same path frames as in a search, so the slots must be kept
  // up to date during the walk.
  TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
  const std::size_t kl = static_cast<std::size_t>(t.kl);
  std::string fault;
  std::unordered_set<std::uint32_t> seen;
  std::vector<std::uint8_t> prevKey;
  std::uint32_t prevRec = 0;
  bool havePrev = false;
  int leafDepth = -1;
  std::uint32_t lastLeafKeys = 0;
  bool anyKeys = false;
  Frame f[kMaxDepth];
  // Compares each entry with the one before it in the whole tree, across page borders. An equal
  // key with an equal record number also breaks the order; a unique tag forbids equal keys
  // whatever the record number.
  auto visitEntry = [&](const std::uint8_t* k, std::uint32_t rec) {
    if (havePrev && fault.empty()) {
      const int c = Cmp(t, prevKey.data(), prevRec, k, rec, t.kl);
      if (c >= 0) fault = "Schlüsselreihenfolge verletzt im Tag " + t.tagSpec.name + " bei Satz " + std::to_string(rec);
      if (c < 0 && t.tagSpec.unique && std::memcmp(prevKey.data(), k, kl) == 0) {
        fault = "doppelter Schlüssel im eindeutigen Tag " + t.tagSpec.name;
      }
    }
    prevKey.assign(k, k + kl);
    prevRec = rec;
    havePrev = true;
    anyKeys = true;
  };
  std::function<void(int)> walk = [&](int d) {
    if (!fault.empty()) return;
    // A page reached twice is shared by two parents or part of a loop, and the walk would not end
    // in a loop.
    if (!seen.insert(f[d].page).second) {
      fault = "Seite mehrfach im Baum";
      return;
    }
    Node* nd = LoadAt(tagNo, f, d);
    if (nd->leaf) {
      if (leafDepth < 0) leafDepth = d;
      if (leafDepth != d) fault = "Blattseiten in verschiedener Tiefe";
      for (int i = 0; i < nd->n; ++i) visitEntry(KeyOf(t, *nd, i), nd->recs[static_cast<std::size_t>(i)]);
      // Leaves are visited from left to right, so after the walk this is the size of the last one.
      lastLeafKeys = static_cast<std::uint32_t>(nd->n);
      // the stored page must decode to the same size it says it uses
      std::uint8_t buf[kPageSize];
      // A dirty node differs from its stored page, so the comparison with the file is made for
      // unchanged nodes only.
      if (!nd->dirty) {
        ReadAt(buf, kPageSize, nd->page);
        const int used = Get16(buf + 4);
        std::uint8_t predRaw[256];
        const std::uint8_t* ps = PredFor(t, f, d);
        if (ps) {
          // Cached keys are in mapped form, while the page codec compares raw bytes, so the
          // predecessor is mapped back first.
          for (std::size_t j = 0; j < kl; ++j) predRaw[j] = t.unmap[ps[j]];
        }
        LeafKeys lk;
        if (!DecodeLeaf(buf, t.kl, t.trail, ps ? predRaw : nullptr, lk) || lk.usedEnd != used) {
          fault = "Blattseite mit falscher Längenangabe";
        }
      }
      return;
    }
    if (d + 1 >= kMaxDepth) {
      fault = "Baum zu tief";
      return;
    }
    for (int i = 0; i <= nd->n && fault.empty(); ++i) {
      // Set before the child is loaded, since PredFor reads this slot to find the child's
      // predecessor.
      f[d].i = i;
      nd = LoadAt(tagNo, f, d);
      f[d + 1] = {nd->kids[static_cast<std::size_t>(i)], 0};
      walk(d + 1);
      if (i < nd->n) {
        nd = LoadAt(tagNo, f, d);
        visitEntry(KeyOf(t, *nd, i), nd->recs[static_cast<std::size_t>(i)]);
      }
    }
  };
  try {
    f[0] = {t.root, 0};
    walk(0);
  } catch (const EngineError& e) {
    // Damage that makes a page unloadable arrives as an exception and is reported like any other
    // fault.
    return e.what();
  }
  // An empty last leaf is accepted only in a tag without any keys.
  if (fault.empty() && anyKeys && lastLeafKeys == 0) fault = "letzte Blattseite ist leer";
  return fault;
}

}  // namespace xb

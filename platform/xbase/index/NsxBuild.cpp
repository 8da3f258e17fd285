// NSX index: building a tag in bulk from a sorted key buffer.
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

#include "platform/xbase/base/TempFile.h"
#include "platform/xbase/index/NsxImpl.h"
#include "platform/xbase/index/ReverseCursor.h"

namespace xb {

using namespace nsx;

namespace {
// Turns a buffer of fixed-length keys into a finished B-tree, working bottom-up from sorted input.
// SortKeys orders the keys in memory or as runs in a temporary file, BuildSorted streams them in
// order, and BuildTree fills one open page per level. Finished pages go to a TreeOut, which either
// writes them at a known base or keeps an image numbered from 0 that PlaceAt relocates and writes
// later. The KeyBuffer must stay unchanged between SortKeys and BuildSorted. Tag lookup,
// definition checks and subtree counting are here too. The size limit is the last page boundary
// below 4 GiB, since page pointers have 32 bits.
constexpr std::uint64_t kMaxFileBytes = 0xFFFFFC00ULL;
// Pages an image keeps in memory before they go to its temporary file, and
// the piece PlaceAt copies at a time.
constexpr std::size_t kImageMemory = std::size_t{1} << 20;
// Pages a tree written into the file gathers for one write.
constexpr std::size_t kDirectBatch = 256 * static_cast<std::size_t>(kPageSize);

// An unlinked temporary file for a build.
int TempFile(const char* stem) {
  // The caller owns the descriptor. The file has no name, so closing the descriptor is all the
  // cleanup it needs; TreeOut and SortedKeys do that in their destructors, also when a build
  // throws.
  const int fd = CreateUnlinkedTempFile(stem);
  if (fd < 0) Fail(kErrWrite, "Die temporäre Datei für den Indexaufbau kann nicht angelegt werden.");
  return fd;
}

void ReadTemp(int fd, std::uint8_t* dst, std::size_t n, std::uint64_t off) {
  if (!ReadFullyAt(fd, dst, n, off)) Fail(kErrRead, "Die temporäre Datei für den Indexaufbau kann nicht gelesen werden.");
}

void WriteTemp(int fd, const std::uint8_t* src, std::size_t n, std::uint64_t off) {
  if (!WriteFullyAt(fd, src, n, off)) {
    Fail(kErrWrite, "Die temporäre Datei für den Indexaufbau kann nicht geschrieben werden.");
  }
}

// Adds base to the page pointers of the branch pages among the n bytes of
// pages at p (leaf pages hold none).
void Relocate(std::uint8_t* p, std::size_t n, std::uint32_t base, int keyLength) {
  // A branch entry is a 4-byte child pointer, a 4-byte record number and the key. n must be a
  // whole number of pages, or the page walk below would run past the end.
  const std::size_t entry = static_cast<std::size_t>(keyLength) + 8;
  for (std::size_t at = 0; at < n; at += kPageSize) {
    std::uint8_t* page = p + at;
    // Tested as a bit, because the root's type byte carries kTypeRoot as well.
    if (page[0] & kTypeLeaf) continue;
    // The pointer at offset 4 is the leftmost child. Offset 0 is a real page in an image, so a
    // pointer of 0 is moved like any other: with base 0x2800, child 0 becomes 0x2800 and child
    // 0x400 becomes 0x2C00.
    Put32(page + 4, Get32(page + 4) + base);
    const std::size_t keys = Get16(page + 2);
    for (std::size_t j = 0; j < keys; ++j) {
      std::uint8_t* e = page + kBranchHeader + j * entry;
      Put32(e, Get32(e) + base);
    }
  }
}
}  // namespace

// Direct output: base is the file offset of the first page, so the page numbers Emit returns are
// final and the pages need no relocation.
NsxIndex::Impl::TreeOut::TreeOut(Impl& ix, std::uint32_t base) : ix_(ix), direct_(true), base_(base) {
  buf_.reserve(kDirectBatch);
}

// Image output: pages are numbered from 0, so a tree can be built before its place in the file is
// known. The root page that BuildTree returns is then relative to the image as well.
NsxIndex::Impl::TreeOut::TreeOut(Impl& ix) : ix_(ix), direct_(false), base_(0) {}

NsxIndex::Impl::TreeOut::~TreeOut() {
  if (tempFd_ >= 0) ::close(tempFd_);
}

// Appends one page and returns its number, which is fixed at once although the bytes may still be
// in buf_. next_ counts all pages handed out, flushed_ only those already written; the difference
// is what buf_ holds.
std::uint32_t NsxIndex::Impl::TreeOut::Emit(const std::uint8_t* page) {
  const std::uint64_t p = base_ + next_;
  // Checked before the page is taken, so the cast to 32 bits below cannot lose anything.
  if (p + kPageSize > kMaxFileBytes) Fail(kErrWrite, ix_.Name() + " ist zu groß (4 GB).");
  next_ += kPageSize;
  buf_.insert(buf_.end(), page, page + kPageSize);
  if (direct_) {
    if (buf_.size() >= kDirectBatch) Finish();
  } else if (buf_.size() >= kImageMemory) {
    // Created on the first overflow only; an image smaller than kImageMemory never touches the
    // disk before PlaceAt.
    if (tempFd_ < 0) tempFd_ = TempFile("kelvo-tree");
    WriteTemp(tempFd_, buf_.data(), buf_.size(), flushed_);
    flushed_ += buf_.size();
    buf_.clear();
  }
  return static_cast<std::uint32_t>(p);
}

void NsxIndex::Impl::TreeOut::Finish() {
  // An image keeps its last pages in buf_, where PlaceAt picks them up. Direct output must come
  // through here once more at the end, or the last partial batch would be missing from the file.
  if (!direct_ || buf_.empty()) return;
  ix_.WriteAt(buf_.data(), buf_.size(), base_ + flushed_);
  flushed_ += buf_.size();
  buf_.clear();
}

// Writes the image to its final place: first the part in the temporary file, then the pages still
// in memory. Call it once only, since the pages in buf_ are relocated in place and a second call
// would add base again.
void NsxIndex::Impl::TreeOut::PlaceAt(std::uint32_t base, int keyLength) {
  // Emit could check only the image's own size, because base was not known then. This check runs
  // before the first write.
  if (base + next_ > kMaxFileBytes) Fail(kErrWrite, ix_.Name() + " ist zu groß (4 GB).");
  std::vector<std::uint8_t> piece;
  for (std::uint64_t at = 0; at < flushed_;) {
    // Spills happen in whole pages and kImageMemory is a multiple of the page size, so no piece
    // cuts a page in two, as Relocate requires.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kImageMemory, flushed_ - at));
    piece.resize(n);
    ReadTemp(tempFd_, piece.data(), n, at);
    Relocate(piece.data(), n, base, keyLength);
    ix_.WriteAt(piece.data(), n, base + at);
    at += n;
  }
  if (!buf_.empty()) {
    Relocate(buf_.data(), buf_.size(), base, keyLength);
    ix_.WriteAt(buf_.data(), buf_.size(), base + flushed_);
  }
}

template <typename Next>
std::uint32_t NsxIndex::Impl::BuildTree(const TagMeta& t, Next&& next, int recLen, TreeOut& out,
                                        const ProgressFn& progress, std::uint64_t progressTotal) {
  // next() yields entries in ascending order of mapped key, then record number, and nullptr at the
  // end. Each entry is kl key bytes followed by the record number; the pointer need only stay
  // valid until the following call, because fetch copies it.
  const std::size_t kl = static_cast<std::size_t>(t.kl);
  const bool unique = t.tagSpec.unique;
  const std::uint64_t progressBase = 0;
  std::uint64_t consumed = 0;
  // With 250 keys step is 2; below 200 keys it is 1, so each key is reported. The minimum of 1
  // also covers an empty build.
  const std::uint64_t step = std::max<std::uint64_t>(1, progressTotal / 100);
  std::uint64_t nextReport = step;
  std::uint8_t lastFetched[256];
  bool haveFetched = false;
  // the next entry to place, duplicates of a unique tag skipped
  auto fetch = [&](std::uint8_t* dst) -> bool {
    while (true) {
      const std::uint8_t* e = next();
      if (!e) return false;
      // Counted before duplicates are dropped, because progressTotal counts them too.
      ++consumed;
      if (progress && consumed >= nextReport) {
        progress(progressBase + consumed, progressTotal);
        nextReport += step;
      }
      // Equal keys arrive by ascending record number, so the one kept is the entry with the lowest
      // record number.
      if (unique && haveFetched && std::memcmp(e, lastFetched, kl) == 0) continue;
      std::memcpy(dst, e, kl + 4);
      std::memcpy(lastFetched, e, kl);
      haveFetched = true;
      return true;
    }
  };

  // The one open page of a level: n keys so far, and for a leaf the offset of the first free byte.
  // hasLower tells whether a branch already has its leftmost child.
  struct Level {
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(kPageSize);
    int n = 0;
    int off = 0;
    bool hasLower = false;
  };
  std::vector<Level> levels(1);
  levels.reserve(kMaxDepth);
  auto emit = [&](const std::uint8_t* page) { return out.Emit(page); };
  std::uint8_t prevRaw[256];
  bool havePrev = false;
  auto startLeaf = [&](Level& L) {
    std::fill(L.buf.begin(), L.buf.end(), 0);
    L.buf[0] = kTypeLeaf;
    L.buf[1] = static_cast<std::uint8_t>(recLen);
    L.n = 0;
    L.off = kLeafHeader;
  };
  auto startBranch = [&](Level& L) {
    std::fill(L.buf.begin(), L.buf.end(), 0);
    L.buf[0] = kTypeBranch;
    L.buf[1] = 4;
    L.n = 0;
    L.off = kBranchHeader;
    L.hasLower = false;
  };
  // the child written last at a level waits for its parent's pointer
  std::vector<std::uint32_t> pendingChild(1, 0);
  std::vector<bool> hasPending(1, false);
  // Completes the open page of level lv, emits it and links it into the parent. The page's buffer
  // is left as it is; the caller starts a new page in it if more keys follow.
  auto closePage = [&](std::size_t lv) {
    Level& L = levels[lv];
    if (lv == 0) {
      Put16(L.buf.data() + 2, static_cast<std::uint32_t>(L.n));
      Put16(L.buf.data() + 4, static_cast<std::uint32_t>(L.off));
    } else {
      Put16(L.buf.data() + 2, static_cast<std::uint32_t>(L.n));
    }
    const std::uint32_t p = emit(L.buf.data());
    // hand the page to the level above
    if (lv + 1 < levels.size()) {
      Level& P = levels[lv + 1];
      // The first child closed under a branch becomes its leftmost pointer. Each later one belongs
      // to the separator added last, whose pointer addSep left at 0. So closePage of the child and
      // addSep for the parent must alternate, starting with closePage.
      if (!P.hasLower) {
        Put32(P.buf.data() + 4, p);
        P.hasLower = true;
      } else {
        Put32(P.buf.data() + kBranchHeader + static_cast<std::size_t>(P.n - 1) * (kl + 8), p);
      }
    } else {
      if (pendingChild.size() <= lv) {
        pendingChild.resize(lv + 1);
        hasPending.resize(lv + 1);
      }
      pendingChild[lv] = p;
      hasPending[lv] = true;
    }
    return p;
  };
  // adds a separator (raw key) to level lv >= 1
  std::function<void(std::size_t, const std::uint8_t*, std::uint32_t)> addSep =
      [&](std::size_t lv, const std::uint8_t* raw, std::uint32_t rec) {
        if (levels.size() <= lv) {
          levels.emplace_back();
          startBranch(levels.back());
          // A new level appears only after the page below it was closed without a parent. Example:
          // leaf A closes and is left pending, then the first separator creates level 1 with A as
          // leftmost child; leaf B, closed next, fills the pointer of that separator.
          if (pendingChild.size() > lv - 1 && hasPending[lv - 1]) {
            Put32(levels.back().buf.data() + 4, pendingChild[lv - 1]);
            levels.back().hasLower = true;
            hasPending[lv - 1] = false;
          }
        }
        Level& L = levels[lv];
        // A full branch closes with maxKeys separators and maxKeys + 1 children. The new separator
        // moves up a level instead of starting the next branch, because it divides the two
        // branches.
        if (L.n >= t.maxKeys) {
          closePage(lv);
          addSep(lv + 1, raw, rec);
          // Last, since closePage still needs the old contents. The level is indexed again because
          // the recursive call may have added one.
          startBranch(levels[lv]);
          return;
        }
        std::uint8_t* e = L.buf.data() + kBranchHeader + static_cast<std::size_t>(L.n) * (kl + 8);
        Put32(e, 0);
        Put32(e + 4, rec);
        std::memcpy(e + 8, raw, kl);
        // The entry's child pointer stays 0 until the page to the right of this separator is
        // closed.
        ++L.n;
      };
  startLeaf(levels[0]);
  const std::uint8_t* const unmap = t.unmap;  // not reloaded after each store to raw
  std::uint8_t raw[256];
  std::uint32_t prevRec = 0;
  int lastOff = kLeafHeader;
  // Two buffers give a lookahead of one entry: whether a key that does not fit may go up as a
  // separator depends on another key following it.
  std::uint8_t bufA[kMaxKeyLength + 4];
  std::uint8_t bufB[kMaxKeyLength + 4];
  std::uint8_t* cur = bufA;
  std::uint8_t* nxt = bufB;
  bool haveCur = fetch(cur);
  bool any = haveCur;
  while (haveCur) {
    const bool haveNext = fetch(nxt);
    const std::uint8_t* k = cur;
    const std::uint32_t rec = Get32(k + kl);
    // SortChunk replaced the key bytes by their sort weights; pages hold the original bytes, so
    // the mapping is undone here.
    for (std::size_t j = 0; j < kl; ++j) raw[j] = unmap[k[j]];
    Level* L = &levels[0];
    // prevRaw is not reset at a page change: the first key of a new leaf is encoded with the
    // separator that just went up as its predecessor. Only the very first key has none.
    const int w = EncodeLeafKey(L->buf.data() + L->off, kPageSize - L->off, raw, havePrev ? prevRaw : nullptr, rec,
                                recLen, t.kl, t.trail);
    if (w >= 0) {
      lastOff = L->off;
      L->off += w;
      ++L->n;
    } else if (haveNext) {
      closePage(0);
      // The key goes into the branch instead of a leaf: an entry is stored once in the tree, and
      // branch keys count as entries. haveNext guarantees that the new leaf gets at least one key.
      addSep(1, raw, rec);
      startLeaf(levels[0]);
    } else {
      // The very last key does not fit: the last leaf must not stay
      // empty, so the key before it goes up instead and this one starts
      // the last leaf (a leaf holds at least two keys, so none empties).
      std::fill(L->buf.begin() + lastOff, L->buf.end(), 0);
      L->off = lastOff;
      --L->n;
      closePage(0);
      addSep(1, prevRaw, prevRec);
      startLeaf(levels[0]);
      L = &levels[0];
      L->off += EncodeLeafKey(L->buf.data() + L->off, kPageSize - L->off, raw, prevRaw, rec, recLen, t.kl, t.trail);
      L->n = 1;
    }
    std::memcpy(prevRaw, raw, kl);
    prevRec = rec;
    havePrev = true;
    std::swap(cur, nxt);
    haveCur = haveNext;
  }
  (void)any;
  // close all levels bottom-up; the top page is the root
  std::uint32_t rootPage = 0;
  // From the leaves up, so that each parent receives its last child pointer before it is emitted
  // itself. Without any keys the only level is an empty leaf, which becomes the root.
  for (std::size_t lv = 0; lv < levels.size(); ++lv) {
    if (lv + 1 == levels.size()) levels[lv].buf[0] |= kTypeRoot;
    rootPage = closePage(lv);
  }
  out.Finish();
  if (progress) progress(progressTotal, progressTotal);
  return rootPage;
}

int NsxIndex::Impl::TagNumber(std::string_view name) const {
  // Only the argument is folded; the names in tags must already be upper-case for the comparison
  // to hold.
  const std::string up = UpperAscii(name);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].tagSpec.name == up) return static_cast<int>(i);
  }
  return -1;
}

void NsxIndex::Impl::CheckTag(int tag) const {
  if (tag < 0 || static_cast<std::size_t>(tag) >= tags.size()) {
    // Messages count tags from 1, as the engine's order numbers do, while tag counts from 0.
    Fail(kErrNoTag, "Der Index " + path + " hat keinen Tag Nummer " + std::to_string(tag + 1) + ".");
  }
}

void NsxIndex::Impl::CheckSpec(const TagSpec& s) {
  // Fail throws, so the first rule broken is the one reported and the later checks can rely on the
  // earlier ones.
  auto bad = [&](const std::string& why) { Fail(kErrArgument, "Ungültiger Indextag \"" + s.name + "\": " + why); };
  if (s.name.empty() || s.name.size() > 10) bad("Name mit 1 bis 10 Zeichen erwartet.");
  for (char c : s.name) {
    // Explicit ASCII ranges, independent of the locale: umlauts are refused.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      bad("Name mit Buchstaben, Ziffern und _ erwartet.");
    }
  }
  if (s.keyExpr.empty() || s.keyExpr.size() >= kExprSize) bad("Schlüsselausdruck fehlt oder ist zu lang.");
  if (s.condition.size() >= kExprSize) bad("Bedingung ist zu lang.");
  if (s.keyLength < 1 || s.keyLength > kMaxKeyLength) bad("Schlüssellänge 1 bis 250 erwartet.");
  if ((s.keyType == KeyType::Numeric || s.keyType == KeyType::Date) && s.keyLength != 8) {
    bad("numerische und Datumsschlüssel haben die Länge 8.");
  }
  if (s.keyType == KeyType::Logical && s.keyLength != 1) bad("logische Schlüssel haben die Länge 1.");
}

// Orders two entries by key, then by record number. The number is compared as an integer because
// its bytes are little-endian: memcmp would put 256 (00 01 00 00) before 1 (01 00 00 00).
bool NsxIndex::Impl::Before(const std::uint8_t* a, const std::uint8_t* b, std::size_t kl) {
  const int c = std::memcmp(a, b, kl);
  if (c != 0) return c < 0;
  return Get32(a + kl) < Get32(b + kl);
}

// Returns the entries' indexes in sorted order without moving the entries. The key bytes in data
// are mapped in place, so a chunk may go through here only once, and later comparisons can use
// memcmp.
std::vector<std::uint32_t> NsxIndex::Impl::SortChunk(const TagMeta& t, std::uint8_t* data, std::size_t n, std::size_t stride) {
  const std::size_t kl = static_cast<std::size_t>(t.kl);
  if (t.map != Identity().data()) {
    // the table in a local: stores through k could alias t.map itself
    const std::uint8_t* const map = t.map;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* k = data + i * stride;
      for (std::size_t j = 0; j < kl; ++j) k[j] = map[k[j]];
    }
  }
  // The bytes that tell keys apart: positions where some key differs from
  // the first one. Keys of a tag often share long stretches (a text that
  // starts alike, a number's leading zeros); the items' prefixes are made of
  // the first eight positions that vary, so that few comparisons need the
  // keys themselves. Bytes no key differs in decide nothing, so comparing
  // the varying ones in order orders the keys exactly as memcmp does.
  std::vector<std::uint8_t> varies(kl, 0);
  if (n > 0) {
    // eight bytes a step; the key's tail bytes one by one
    const std::size_t words = kl / 8;
    std::vector<std::uint64_t> diff(words, 0), first(words);
    if (words > 0) std::memcpy(first.data(), data, words * 8);
    const std::uint8_t* k0 = data;
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint8_t* k = data + i * stride;
      for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t v;
        std::memcpy(&v, k + w * 8, 8);
        // Collects in each byte the bits in which some key differs from the first. For a key
        // length of 10, one word covers bytes 0 to 7 and the loop below handles bytes 8 and 9.
        diff[w] |= v ^ first[w];
      }
      for (std::size_t j = words * 8; j < kl; ++j) varies[j] |= static_cast<std::uint8_t>(k[j] ^ k0[j]);
    }
    for (std::size_t j = 0; j < words * 8; ++j) {
      std::uint8_t b[8];
      // Copied back through memory, as it was loaded, so that byte j % 8 is the key's byte j on
      // either byte order.
      std::memcpy(b, &diff[j / 8], 8);
      varies[j] = b[j % 8];
    }
  }
  std::size_t pos[8];
  std::size_t m = 0;
  for (std::size_t j = 0; j < kl && m < 8; ++j)
    if (varies[j] != 0) pos[m++] = j;
  // Items with equal prefixes agree on every byte up to the last chosen
  // position; the rest decides (and, all bytes equal, the record number).
  const std::size_t rest = m == 8 ? pos[7] + 1 : kl;
  struct Item {
    std::uint64_t prefix;
    std::uint32_t idx;
  };
  std::vector<Item> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* k = data + i * stride;
    std::uint64_t p = 0;
    // The first varying byte lands in the highest bits, so comparing integers compares the bytes
    // in key order. If only positions 3 and 9 vary, the prefix is k[3], k[9] and six zero bytes.
    for (std::size_t j = 0; j < 8; ++j) p = (p << 8) | (j < m ? k[pos[j]] : 0);
    items[i] = {p, static_cast<std::uint32_t>(i)};
  }
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const std::uint8_t* ka = data + a.idx * stride;
    const std::uint8_t* kb2 = data + b.idx * stride;
    if (kl > rest) {
      const int c = std::memcmp(ka + rest, kb2 + rest, kl - rest);
      if (c != 0) return c < 0;
    }
    return Get32(ka + kl) < Get32(kb2 + kl);
  });
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = items[i].idx;
  return order;
}

NsxIndex::Impl::SortedKeys::~SortedKeys() {
  if (runFd >= 0) ::close(runFd);
}


// Leaves one of two results: without a spill, out.order indexes the entries still lying in kb;
// after a spill, out.runs lists offset and entry count of each sorted run in out.runFd, and kb's
// memory is released.
void NsxIndex::Impl::SortKeys(const TagMeta& t, KeyBuffer& kb, SortedKeys& out) {
  const std::size_t stride = kb.stride_;
  if (kb.spillFd_ < 0) {
    out.order = SortChunk(t, kb.data_.data(), kb.data_.size() / stride, stride);
    return;
  }
  // the rest in memory becomes the last chunk
  if (!kb.data_.empty()) kb.Spill();
  out.runFd = TempFile("kelvo-runs");
  // sort each chunk into a run
  std::vector<std::uint8_t> sorted;
  std::uint64_t start = 0;
  std::uint64_t runOff = 0;
  for (const std::uint64_t end : kb.chunkEnds_) {
    const std::size_t bytes = static_cast<std::size_t>(end - start);
    const std::size_t n = bytes / stride;
    // The key buffer's own memory is reused for each chunk in turn, so one chunk at a time is
    // held.
    kb.data_.resize(bytes);
    ReadTemp(kb.spillFd_, kb.data_.data(), bytes, start);
    const std::vector<std::uint32_t> order = SortChunk(t, kb.data_.data(), n, stride);
    // written in order through a small staging buffer
    const std::size_t per = std::max<std::size_t>(1, (std::size_t{1} << 20) / stride);
    // About 1 MiB of whole entries: with a stride of 14 bytes, 74898 of them.
    sorted.resize(per * stride);
    std::uint64_t at = runOff;
    for (std::size_t i = 0; i < n;) {
      const std::size_t m = std::min(per, n - i);
      for (std::size_t j = 0; j < m; ++j) {
        std::memcpy(sorted.data() + j * stride, kb.data_.data() + order[i + j] * stride, stride);
      }
      WriteTemp(out.runFd, sorted.data(), m * stride, at);
      at += m * stride;
      i += m;
    }
    out.runs.emplace_back(runOff, n);
    runOff += bytes;
    start = end;
  }
  // The swap gives the memory back, which clear() would not, before the merge allocates its
  // buffers.
  std::vector<std::uint8_t>().swap(kb.data_);
}

std::uint32_t NsxIndex::Impl::BuildFrom(const TagMeta& t, KeyBuffer& kb, TreeOut& out, const ProgressFn& progress) {
  SortedKeys sorted;
  SortKeys(t, kb, sorted);
  return BuildSorted(t, kb, sorted, out, progress);
}

// Feeds BuildTree from the result of SortKeys, either through the order array or by merging the
// runs. kb is still needed after a spill, for its stride, entry count and largest record number.
std::uint32_t NsxIndex::Impl::BuildSorted(const TagMeta& t, KeyBuffer& kb, SortedKeys& sk, TreeOut& out,
                                          const ProgressFn& progress, std::size_t mergeBytes) {
  const std::size_t kl = static_cast<std::size_t>(t.kl);
  const std::size_t stride = kb.stride_;
  const std::uint64_t total = kb.size();
  // Taken from the largest record number in the buffer, so that all leaves of the tree use one
  // record number length.
  const int recLen = RecLenFor(kb.maxRec_);
  if (sk.runFd < 0) {
    const std::size_t n = sk.order.size();
    const std::vector<std::uint32_t>& order = sk.order;
    std::size_t i = 0;
    const std::uint8_t* data = kb.data_.data();
    return BuildTree(t, [&]() -> const std::uint8_t* { return i < n ? data + order[i++] * stride : nullptr; },
                     recLen, out, progress, total);
  }
  const int runFd = sk.runFd;
  struct Run {
    std::uint64_t off;
    std::uint64_t left;
    std::vector<std::uint8_t> buf;
    std::size_t pos = 0;
    std::size_t have = 0;
  };
  std::vector<Run> runs;
  for (const auto& [off, n] : sk.runs) runs.push_back({off, n, {}, 0, 0});
  // merge: a buffer per run, a heap of the runs by their current entry
  const std::size_t perRun = std::max<std::size_t>(stride, mergeBytes / runs.size() / stride * stride);
  auto refill = [&](Run& r) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(r.left, perRun / stride));
    r.buf.resize(n * stride);
    ReadTemp(runFd, r.buf.data(), n * stride, r.off);
    r.off += n * stride;
    r.left -= n;
    r.pos = 0;
    r.have = n;
  };
  auto later = [&](std::size_t a, std::size_t b) {
    // The arguments are swapped because the standard heap keeps its largest element in front; this
    // way the run with the smallest current entry is there.
    return Before(runs[b].buf.data() + runs[b].pos * stride, runs[a].buf.data() + runs[a].pos * stride, kl);
  };
  std::vector<std::size_t> heap;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    refill(runs[i]);
    if (runs[i].have > 0) heap.push_back(i);
  }
  std::make_heap(heap.begin(), heap.end(), later);
  std::uint8_t entry[kMaxKeyLength + 4];
  return BuildTree(
      t,
      [&]() -> const std::uint8_t* {
        if (heap.empty()) return nullptr;
        // The run leaves the heap before its position moves on, since changing the current entry
        // of a run inside the heap would break the heap order. It is pushed back below if it has
        // entries left.
        std::pop_heap(heap.begin(), heap.end(), later);
        Run& r = runs[heap.back()];
        // Copied out first, because refill may overwrite the run's buffer before the caller reads
        // the entry.
        std::memcpy(entry, r.buf.data() + r.pos * stride, stride);
        if (++r.pos == r.have) {
          if (r.left > 0) {
            refill(r);
          } else {
            r.have = 0;
          }
        }
        if (r.have > 0) {
          std::push_heap(heap.begin(), heap.end(), later);
        } else {
          heap.pop_back();
        }
        return entry;
      },
      recLen, out, progress, total);
}

// Counts the entries below the page in f[d], which the caller must have set. Branch keys are
// entries too: a branch with 2 keys over leaves of 30, 30 and 10 keys gives 72. The array f needs
// kMaxDepth frames and is overwritten from d on.
std::uint64_t NsxIndex::Impl::CountSubtree(int tagNo, Frame* f, int d) {
  Node* nd = LoadAt(tagNo, f, d);
  std::uint64_t n = static_cast<std::uint64_t>(nd->n);
  if (!nd->leaf) {
    // Keeps f[d + 1] within the array and ends the recursion when damaged page pointers form a
    // cycle.
    if (d + 1 >= kMaxDepth) Fail(kErrCorrupt, Name() + " ist beschädigt (Baumtiefe).");
    const int kids = nd->n + 1;
    for (int i = 0; i < kids; ++i) {
      f[d].i = i;
      // Loaded anew for each child instead of holding nd across the recursive call, which loads
      // other pages.
      nd = LoadAt(tagNo, f, d);
      f[d + 1] = {nd->kids[static_cast<std::size_t>(i)], 0};
      n += CountSubtree(tagNo, f, d + 1);
    }
  }
  return n;
}

}  // namespace xb

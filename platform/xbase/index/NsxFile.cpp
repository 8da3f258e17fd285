// NSX index: file access, locks, the root header and the page cache.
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

// Moves pages between an NSX index file and an in-memory node cache, and coordinates with other
// processes by a range lock. Readers enter through BeginRead, or through BeginUnlockedRead when
// the cached header still matches the file; writers enter through BeginWrite. Load decodes a page
// into a Node whose keys are held as sort weights, and EncodeNode turns it back into file form.
// Changed nodes stay in byPage, flagged dirty, until the outermost EndWrite calls Commit. Touch
// puts an update mark into the file before the first change, and Commit clears it with the header
// page it writes last, so an interrupted update can be recognised.
NsxIndex::Impl::~Impl() = default;

void NsxIndex::Impl::ReadAt(void* buf, std::size_t n, std::uint64_t off) {
  // During an unlocked read the cache alone may answer. NeedLock unwinds to the caller, which
  // repeats the call under the lock.
  if (unlocked) throw NeedLock{};
  if (file->ReadAt(off, buf, n) != n) Fail(kErrCorrupt, Name() + " ist kürzer als ihr Inhalt angibt (beschädigt).");
}

void NsxIndex::Impl::WriteAt(const void* buf, std::size_t n, std::uint64_t off) {
  try {
    file->WriteAt(off, buf, n);
  } catch (...) {
    broken = true;  // what reached the file may be half a change
    throw;
  }
}

void NsxIndex::Impl::Sync() {
  try {
    file->Sync();
  } catch (...) {
    // A failed flush counts like a failed write: Touch then refuses further changes, and Commit
    // leaves the update mark in the file.
    broken = true;
    throw;
  }
}

// One byte at a fixed offset stands for the whole index; the pages themselves are not locked.
bool NsxIndex::Impl::TryLock(RangeLock kind) { return file->TryLockRange(kIndexLockOffset, 1, kind); }

void NsxIndex::Impl::Lock(RangeLock kind) {
  using clock = std::chrono::steady_clock;
  // The lock is tried at least once, even with a wait of 0 ms. Between tries the pause doubles
  // from 200 µs (200, 400, ... 12800) and then stays at 20000 µs. The deadline is tested before
  // sleeping, so the wait can overrun it by about one pause.
  const auto until = clock::now() + std::chrono::milliseconds(opt.lockWaitMs);
  int sleepUs = 200;
  while (!TryLock(kind)) {
    if (clock::now() >= until) {
      throw LockError(Name() + " wird gerade von einem anderen Anwender geändert.");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
    sleepUs = std::min(sleepUs * 2, 20000);
  }
}

void NsxIndex::Impl::ShareLock(bool exclusive) {
  // Tried once without waiting, unlike Lock.
  if (!file->TryLockShareMode(exclusive ? RangeLock::Exclusive : RangeLock::Shared)) {
    Fail(kErrExclusive, Name() + (exclusive ? " ist noch von einem anderen Anwender geöffnet."
                                            : " wird von einem anderen Anwender exklusiv benutzt."));
  }
}

void NsxIndex::Impl::BeginRead() {
  if (unlocked) throw NeedLock{};
  // Only the outermost read takes the lock; a read inside a write is covered by the writer's
  // exclusive lock. The depth is counted in either case, so each successful BeginRead needs its
  // EndRead.
  if (readDepth++ > 0 || writeDepth > 0) return;
  if (Locking()) {
    try {
      Lock(RangeLock::Shared);
      CheckHeader();
    } catch (...) {
      if (Locking()) Unlock();
      // A caller that gets an exception has no read to end, so the count is taken back here.
      --readDepth;
      throw;
    }
  }
}

void NsxIndex::Impl::EndRead() {
  if (--readDepth > 0 || writeDepth > 0) return;
  if (Locking()) Unlock();
}

// Returns true when the cache can be used without the lock: the header is valid, no read or write
// is open, and the bytes seen through head show neither an update mark nor a change. On false
// nothing has been altered and the caller goes on to BeginRead.
bool NsxIndex::Impl::BeginUnlockedRead() {
  if (!head || !Locking() || readDepth > 0 || writeDepth > 0 || !headerValid || broken) return false;
  // One copy of the bytes that count; a writer changing them meanwhile
  // leaves a copy that differs from ours in the counter (its commit is not
  // complete yet, so ours is still the latest committed state) or in the
  // mark (the locked path then waits for it or reports it).
  std::uint8_t now[kPageSize - kUpdateMarkOffset];
  std::uint8_t root[kRootHeaderSize];
  const std::uint8_t* p = head->data();
  std::memcpy(root, p, kRootHeaderSize);
  std::memcpy(now, p + kUpdateMarkOffset, sizeof now);
  if (Get16(root + 2) > kMaxTagsInPage) return false;  // no mark and no 32-bit counter in such files
  if (std::memcmp(now, kUpdateMark, 4) == 0) return false;
  // The version inside the root header has 16 bits and repeats after 65536 commits; the separate
  // 32-bit counter still tells such states apart.
  if (std::memcmp(root, rootPage, kRootHeaderSize) != 0 ||
      std::memcmp(now + (kChangeCountOffset - kUpdateMarkOffset), rootPage + kChangeCountOffset, 4) != 0)
    return false;
  // From here on ReadAt, BeginRead and BeginWrite throw NeedLock until EndUnlockedRead. The raised
  // depth also makes a nested BeginUnlockedRead return false.
  unlocked = true;
  ++readDepth;
  return true;
}

void NsxIndex::Impl::EndUnlockedRead() {
  unlocked = false;
  --readDepth;
}

void NsxIndex::Impl::BeginWrite() {
  if (unlocked) throw NeedLock{};
  if (mode == Mode::ReadOnly) Fail(kErrReadOnly, Name() + " ist nur zum Lesen geöffnet.");
  // Nested writes join the outermost one, so they share one lock, one update mark and one Commit.
  if (writeDepth++ > 0) return;
  try {
    if (Locking()) {
      Lock(RangeLock::Exclusive);
      CheckHeader();
    }
    if (tags.size() > static_cast<std::size_t>(kMaxTagsInPage)) {
      // the 63rd entry of the tag list covers the bytes of our update mark
      Fail(kErrReadOnly, Name() + " hat mehr als " + std::to_string(kMaxTagsInPage) +
                             " Tags und kann nur gelesen werden.");
    }
    // Without locking CheckHeader is not run here, so the mark in the file goes unnoticed and the
    // flag in memory has to stop the write.
    if (!Locking() && broken) {
      Fail(kErrIndexStale, Name() + " ist unvollständig geschrieben und muss neu aufgebaut werden.");
    }
  } catch (...) {
    // When a read is open around this write, the lock is kept, because EndRead will release it.
    if (Locking() && readDepth == 0) Unlock();
    --writeDepth;
    throw;
  }
  // The file is still untouched. Touch sets this at the first change, and a write that changes
  // nothing makes Commit return at once.
  marked = false;
}

void NsxIndex::Impl::EndWrite() {
  if (--writeDepth > 0) return;
  std::exception_ptr err;
  // Commit runs while the exclusive lock is still held. Its exception is kept until the lock has
  // been given back or lowered, since otherwise a failed commit would leave other users locked
  // out.
  try {
    Commit();
  } catch (...) {
    err = std::current_exception();
  }
  if (Locking()) {
    if (readDepth > 0) {
      TryLock(RangeLock::Shared);  // back to the reader's lock (a downgrade is never refused)
    } else {
      Unlock();
    }
  }
  if (err) std::rethrow_exception(err);
}

void NsxIndex::Impl::Touch() {
  if (broken) Fail(kErrIndexStale, Name() + " ist unvollständig geschrieben und muss neu aufgebaut werden.");
  if (marked) return;
  std::uint8_t mark[4];
  std::memcpy(mark, kUpdateMark, 4);
  // The mark has to be in the file before any changed page is. With opt.sync it is also flushed
  // first, so that a crash cannot leave new pages without the mark.
  WriteAt(mark, 4, kUpdateMarkOffset);
  if (opt.sync) Sync();
  marked = true;
}

bool NsxIndex::Impl::Marked(const std::uint8_t* page0) {
  // The tag count is tested first because in a longer tag list these bytes belong to a tag entry
  // and could look like the mark by chance.
  return Get16(page0 + 2) <= kMaxTagsInPage && std::memcmp(page0 + kUpdateMarkOffset, kUpdateMark, 4) == 0;
}

void NsxIndex::Impl::CheckHeader() {
  std::uint8_t buf[kPageSize];
  ReadAt(buf, kPageSize, 0);
  if (Marked(buf)) {
    // We hold the index lock, so no live writer is inside its update.
    Fail(kErrIndexStale, Name() + " ist unvollständig geschrieben und muss neu aufgebaut werden.");
  }
  // An unchanged header and counter mean that no other process has committed, so the cached nodes
  // stay usable. Files with a longer tag list have no counter, and the root header decides alone.
  if (headerValid && std::memcmp(buf, rootPage, kRootHeaderSize) == 0 &&
      (Get16(buf + 2) > kMaxTagsInPage ||
       std::memcmp(buf + kChangeCountOffset, rootPage + kChangeCountOffset, 4) == 0))
    return;
  ParseHeader(buf);
  // Comes after ParseHeader so that the new tags get fresh change numbers too. If parsing throws,
  // headerValid stays false and the next check gets here again.
  DropCache();
}

void NsxIndex::Impl::ParseHeader(const std::uint8_t* buf) {
  if (buf[0] != kSignature) {
    if (buf[0] == 'I') Fail(kErrCorrupt, Name() + " hat das große NSX-Format, das nicht unterstützt wird.");
    Fail(kErrCorrupt, Name() + " ist keine NSX-Indexdatei oder beschädigt.");
  }
  const int count = Get16(buf + 2);
  // Keeps every tag entry read below inside the one page in buf.
  if (count > (kPageSize - kRootHeaderSize) / kTagItemSize) Fail(kErrCorrupt, Name() + " ist beschädigt (Tag-Anzahl).");
  const std::uint64_t realSize = file->Size();
  // Until the whole header has been read, nothing of the old one counts:
  // a failure here makes the next call read it again (and drop the cache).
  headerValid = false;
  std::memcpy(rootPage, buf, kPageSize);
  indexFlags = buf[1];
  version = Get16(buf + 4);
  freeHead = Get32(buf + 6);
  fileSize = Get32(buf + 10);
  // A recorded size of zero or beyond the real end is replaced by the real size rounded down to
  // whole pages: 5000 bytes give 4096. A smaller recorded size is kept.
  if (fileSize == 0 || fileSize > realSize) fileSize = static_cast<std::uint32_t>(realSize & ~0x3FFULL);
  std::vector<TagMeta> fresh;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* item = buf + kRootHeaderSize + i * kTagItemSize;
    TagMeta t;
    std::size_t nameLen = 0;
    while (nameLen < kTagNameSize && item[nameLen]) ++nameLen;
    t.tagSpec.name.assign(reinterpret_cast<const char*>(item), nameLen);
    t.headerPage = Get32(item + kTagNameSize);
    // Page references are byte offsets: a multiple of 1024, not 0 (the root header lies there),
    // and with the page inside the file.
    if (t.headerPage == 0 || (t.headerPage & 0x3FF) || t.headerPage + kPageSize > realSize) {
      Fail(kErrCorrupt, Name() + " ist beschädigt (Tag " + t.tagSpec.name + ").");
    }
    std::uint8_t h[kPageSize];
    ReadAt(h, kPageSize, t.headerPage);
    if (h[0] != kSignature || !TypeFromCode(Get16(h + 6), t.tagSpec.keyType)) {
      Fail(kErrCorrupt, Name() + " ist beschädigt (Kopf des Tags " + t.tagSpec.name + ").");
    }
    t.flags = h[1];
    t.root = Get32(h + 2);
    t.kl = Get16(h + 8);
    t.tagSpec.keyLength = t.kl;
    t.tagSpec.unique = Get16(h + 10) != 0;
    t.tagSpec.descending = Get16(h + 12) != 0;
    auto str = [&](int off) {
      std::size_t len = 0;
      while (len < kExprSize && h[off + static_cast<int>(len)]) ++len;
      return std::string(reinterpret_cast<const char*>(h + off), len);
    };
    t.tagSpec.keyExpr = str(14);
    t.tagSpec.condition = str(14 + kExprSize);
    // Numeric and date keys are 8-byte doubles, logical keys one byte.
    const int typedLength = t.tagSpec.keyType == KeyType::Logical ? 1
                            : t.tagSpec.keyType == KeyType::Char  ? t.kl
                                                               : 8;
    // For character keys typedLength is kl itself, so just the range counts. Other types must
    // match exactly: a date key with a stored length of 10 is refused because 8 is expected.
    if (t.kl < 1 || t.kl > kMaxKeyLength || t.kl != typedLength || t.root == 0 || (t.root & 0x3FF) ||
        t.root + kPageSize > realSize) {
      Fail(kErrCorrupt, Name() + " ist beschädigt (Kopf des Tags " + t.tagSpec.name + ").");
    }
    SetupTag(t);
    // keep the change counters of tags we knew, bumped: cursors re-find their place
    fresh.push_back(std::move(t));
  }
  // The old list is replaced only after every tag has been read, so an exception above leaves it
  // whole.
  tags = std::move(fresh);
  headerValid = true;
}

// Derives the working fields from tagSpec. For character keys map turns a raw byte into its sort
// weight and unmap turns it back, so keys in nodes can be compared bytewise; other types use the
// identity table.
void NsxIndex::Impl::SetupTag(TagMeta& t) {
  t.kl = t.tagSpec.keyLength;
  t.maxKeys = BranchCapacity(t.kl);
  const bool chr = t.tagSpec.keyType == KeyType::Char;
  t.trail = chr ? ' ' : 0;
  t.map = chr ? CollationWeights().data() : Identity().data();
  t.unmap = chr ? Unweights().data() : Identity().data();
  t.trailSorted = t.map[t.trail];
  // The number comes from one counter shared by all tags, so a cursor that remembers an older
  // value notices that it must find its place again.
  t.changes = ++globalChanges;
}

void NsxIndex::Impl::SerializeHeader(std::uint8_t* buf) {
  // Starts from the last known page so that bytes not set below, such as the change counter, are
  // carried over.
  std::memcpy(buf, rootPage, kPageSize);
  buf[0] = kSignature;
  buf[1] = indexFlags;
  Put16(buf + 2, static_cast<std::uint32_t>(tags.size()));
  Put16(buf + 4, version);
  Put32(buf + 6, freeHead);
  Put32(buf + 10, fileSize);
  // Clears the old list first; with fewer tags than before, the surplus entries would otherwise
  // remain.
  std::memset(buf + kRootHeaderSize, 0, static_cast<std::size_t>(kUpdateMarkOffset - kRootHeaderSize));
  for (std::size_t i = 0; i < tags.size(); ++i) {
    std::uint8_t* item = buf + kRootHeaderSize + i * kTagItemSize;
    std::memcpy(item, tags[i].tagSpec.name.data(), std::min<std::size_t>(tags[i].tagSpec.name.size(), 11));
    Put32(item + kTagNameSize, tags[i].headerPage);
  }
  // Writing this page is what ends the update in the file, so it must not go out before the
  // changed pages.
  std::memset(buf + kUpdateMarkOffset, 0, 4);
}

void NsxIndex::Impl::CountChange(std::uint8_t* buf) {
  // Without locking no other process has to be told, and with a longer tag list these bytes belong
  // to a tag entry.
  if (!Locking() || tags.size() > static_cast<std::size_t>(kMaxTagsInPage)) return;
  Put32(buf + kChangeCountOffset, Get32(buf + kChangeCountOffset) + 1);
}

void NsxIndex::Impl::WriteTagHeader(const TagMeta& t) {
  std::uint8_t h[kPageSize] = {};
  h[0] = kSignature;
  h[1] = t.flags;
  Put32(h + 2, t.root);
  Put16(h + 6, TypeCode(t.tagSpec.keyType));
  Put16(h + 8, static_cast<std::uint32_t>(t.kl));
  Put16(h + 10, t.tagSpec.unique ? 1 : 0);
  Put16(h + 12, t.tagSpec.descending ? 1 : 0);
  // The page starts zeroed and the text is cut to kExprSize - 1 bytes, so a zero byte follows it.
  // ParseHeader finds the end of the text by that byte.
  std::memcpy(h + 14, t.tagSpec.keyExpr.data(), std::min<std::size_t>(t.tagSpec.keyExpr.size(), kExprSize - 1));
  std::memcpy(h + 14 + kExprSize, t.tagSpec.condition.data(),
              std::min<std::size_t>(t.tagSpec.condition.size(), kExprSize - 1));
  WriteAt(h, kPageSize, t.headerPage);
}

// Writes nodes, then tag headers, then page 0, which carries the new version and counter and no
// mark. With opt.sync the first flush keeps page 0 from reaching the disk ahead of the pages it
// vouches for.
void NsxIndex::Impl::Commit() {
  if (!marked) return;
  if (broken) {
    // The nodes in memory may no longer agree with the file, so they are discarded, unsaved
    // changes included.
    DropCache();
    return;  // mark stays: the file is stale
  }
  std::vector<Node*> dirty;
  for (auto& slot : byPage) {
    if (slot && slot->dirty) dirty.push_back(slot.get());
  }
  std::sort(dirty.begin(), dirty.end(), [](const Node* a, const Node* b) { return a->page < b->page; });
  std::uint8_t buf[kPageSize];
  for (Node* nd : dirty) {
    EncodeNode(*nd, buf);
    WriteAt(buf, kPageSize, nd->page);
    nd->dirty = false;
    // A free page needs no node once its link is in the file; AllocPage reads it from there. Evict
    // destroys nd, so it must be the last use.
    if (nd->free) Evict(nd->page);
  }
  for (auto& t : tags) {
    if (t.headerDirty) {
      WriteTagHeader(t);
      t.headerDirty = false;
    }
  }
  if (opt.sync) Sync();
  version = static_cast<std::uint16_t>(version + 1);
  SerializeHeader(buf);
  CountChange(buf);
  WriteAt(buf, kPageSize, 0);
  // Copied only after the write has succeeded. Our own next CheckHeader then finds no difference
  // and keeps the cache.
  std::memcpy(rootPage, buf, kPageSize);
  if (opt.sync) Sync();
  marked = false;
}

// Discards all nodes, dirty ones too, so every Node pointer obtained earlier becomes invalid. The
// new change numbers make cursors search for their entry again.
void NsxIndex::Impl::DropCache() {
  byPage.clear();
  resident = 0;
  for (auto& t : tags) {
    t.changes = ++globalChanges;
    t.countAt = ~0ULL;
  }
}

void NsxIndex::Impl::Evict(std::uint32_t page) {
  // A page is 1024 bytes, so the offset divided by 1024 is the slot: page 3072 is in slot 3. A
  // dirty node is dropped here without being written.
  const std::size_t slot = page >> 10;
  if (slot < byPage.size() && byPage[slot]) {
    byPage[slot].reset();
    --resident;
  }
}

// Shrinks the cache to three quarters of its limit, so that it does not have to run again at the
// next page. With a limit of 400 and 401 nodes resident, the target is 300 and the 101 least
// recently used clean nodes go. Dirty nodes stay, because their content is not in the file yet.
// Node pointers held across this call may dangle.
void NsxIndex::Impl::Trim() {
  if (resident <= opt.cachePages) return;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> clean;
  for (auto& slot : byPage) {
    if (slot && !slot->dirty) clean.emplace_back(slot->lastUse, slot->page);
  }
  const std::size_t target = opt.cachePages * 3 / 4;
  if (resident <= target) return;
  std::size_t drop = std::min(clean.size(), resident - target);
  std::nth_element(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(drop), clean.end());
  for (std::size_t i = 0; i < drop; ++i) Evict(clean[i].second);
}

// Also returns nodes of free pages and of other tags; the callers check for that. The pointer
// survives growth of byPage, which moves only the owning pointers, but not eviction.
Node* NsxIndex::Impl::Cached(std::uint32_t page) {
  const std::size_t slot = page >> 10;
  if (slot < byPage.size()) {
    Node* nd = byPage[slot].get();
    if (nd) {
      nd->lastUse = ++tick;
      return nd;
    }
  }
  return nullptr;
}

Node* NsxIndex::Impl::Install(std::unique_ptr<Node> nd) {
  const std::size_t slot = nd->page >> 10;
  if (slot >= byPage.size()) byPage.resize(std::max<std::size_t>(slot + 1, byPage.size() * 2));
  // Replacing a node in an occupied slot destroys the old one and leaves the count as it is.
  if (!byPage[slot]) ++resident;
  nd->lastUse = ++tick;
  byPage[slot] = std::move(nd);
  return byPage[slot].get();
}

void NsxIndex::Impl::CheckPageNo(const TagMeta& t, std::uint32_t page) {
  if (page == 0 || (page & 0x3FF) || page >= fileSize) {
    Fail(kErrCorrupt, Name() + " ist beschädigt (Seitenverweis im Tag " + t.tagSpec.name + ").");
  }
}

// predSorted is the key, as sort weights, that the first key of a leaf is coded against, or null
// if there is none. It matters only when a leaf is read from the file; for a cached page it is
// ignored.
Node* NsxIndex::Impl::Load(int tagNo, std::uint32_t page, const std::uint8_t* predSorted) {
  if (Node* nd = Cached(page)) {
    // A page belongs to one tag and cannot be in use and free at once, so a mismatch means two
    // references lead to it.
    if (nd->tag != tagNo || nd->free) Fail(kErrCorrupt, Name() + " ist beschädigt (Seite doppelt verwendet).");
    return nd;
  }
  TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
  CheckPageNo(t, page);
  std::uint8_t buf[kPageSize];
  ReadAt(buf, kPageSize, page);
  auto nd = std::make_unique<Node>();
  nd->page = page;
  nd->tag = tagNo;
  const std::size_t kl = static_cast<std::size_t>(t.kl);
  if ((buf[0] & ~kTypeRoot) == kTypeLeaf) {
    nd->leaf = true;
    std::uint8_t predRaw[256];
    if (predSorted) {
      // Leaf compression works on the raw bytes of the file, so the predecessor is turned back
      // from weights before decoding.
      for (std::size_t i = 0; i < kl; ++i) predRaw[i] = t.unmap[predSorted[i]];
    }
    LeafKeys lk;
    if (!DecodeLeaf(buf, t.kl, t.trail, predSorted ? predRaw : nullptr, lk)) {
      Fail(kErrCorrupt, Name() + " ist beschädigt (Blattseite im Tag " + t.tagSpec.name + ").");
    }
    nd->n = static_cast<int>(lk.recs.size());
    nd->keys = std::move(lk.keys);
    for (auto& b : nd->keys) b = t.map[b];
    nd->recs = std::move(lk.recs);
    // Kept so that EncodeNode and the size calculations can code the first key against the same
    // predecessor.
    if (predSorted) nd->pred.assign(predSorted, predSorted + kl);
  } else if ((buf[0] & ~kTypeRoot) == kTypeBranch) {
    nd->leaf = false;
    const int n = Get16(buf + 2);
    // Bounds the entry count before the loop below reads from the page buffer.
    if (n > t.maxKeys) Fail(kErrCorrupt, Name() + " ist beschädigt (Zweigseite im Tag " + t.tagSpec.name + ").");
    nd->n = n;
    nd->keys.resize(static_cast<std::size_t>(n) * kl);
    nd->recs.resize(static_cast<std::size_t>(n));
    nd->kids.resize(static_cast<std::size_t>(n) + 1);
    // A branch with n entries has n + 1 children. The first is at byte 4; entry i then holds child
    // i + 1, a record number and the key, in kl + 8 bytes. With kl = 10, entry 2 starts 36 bytes
    // after the branch header.
    nd->kids[0] = Get32(buf + 4);
    for (int i = 0; i < n; ++i) {
      const std::uint8_t* e = buf + kBranchHeader + static_cast<std::size_t>(i) * (kl + 8);
      nd->kids[static_cast<std::size_t>(i) + 1] = Get32(e);
      nd->recs[static_cast<std::size_t>(i)] = Get32(e + 4);
      std::uint8_t* dst = nd->keys.data() + static_cast<std::size_t>(i) * kl;
      for (std::size_t j = 0; j < kl; ++j) dst[j] = t.map[e[8 + j]];
    }
    // Checked at load time, so a later descent does not follow an offset outside the file.
    for (auto k : nd->kids) CheckPageNo(t, k);
  } else {
    Fail(kErrCorrupt, Name() + " ist beschädigt (Seitentyp im Tag " + t.tagSpec.name + ").");
  }
  return Install(std::move(nd));
}

void NsxIndex::Impl::EncodeNode(const Node& nd, std::uint8_t* buf) {
  std::memset(buf, 0, kPageSize);
  if (nd.free) {
    buf[0] = kTypeFree;
    Put32(buf + 6, nd.freeNext);
    return;
  }
  const TagMeta& t = tags[static_cast<std::size_t>(nd.tag)];
  const std::size_t kl = static_cast<std::size_t>(t.kl);
  // The root flag is worked out anew on each write, so it follows t.root when another page becomes
  // the root.
  const bool isRoot = nd.page == t.root;
  if (nd.leaf) {
    std::uint32_t maxRec = 0;
    for (int i = 0; i < nd.n; ++i) maxRec = std::max(maxRec, nd.recs[static_cast<std::size_t>(i)]);
    // One record number width serves the whole leaf, chosen by its largest number; a single large
    // one can make every entry longer.
    const int recLen = RecLenFor(maxRec);
    buf[0] = static_cast<std::uint8_t>(kTypeLeaf | (isRoot ? kTypeRoot : 0));
    buf[1] = static_cast<std::uint8_t>(recLen);
    Put16(buf + 2, static_cast<std::uint32_t>(nd.n));
    int off = kLeafHeader;
    std::uint8_t cur[256];
    std::uint8_t prev[256];
    const bool hasPred = !nd.pred.empty();
    for (std::size_t j = 0; hasPred && j < kl; ++j) prev[j] = t.unmap[nd.pred[j]];
    for (int i = 0; i < nd.n; ++i) {
      const std::uint8_t* k = nd.keys.data() + static_cast<std::size_t>(i) * kl;
      for (std::size_t j = 0; j < kl; ++j) cur[j] = t.unmap[k[j]];
      const int w = EncodeLeafKey(buf + off, kPageSize - off, cur, (i == 0 && !hasPred) ? nullptr : prev,
                                  nd.recs[static_cast<std::size_t>(i)], recLen, t.kl, t.trail);
      if (w < 0) {
        // Commit may already have written other pages, so the index counts as broken and the mark
        // stays in the file.
        broken = true;
        Fail(kErrCorrupt, Name() + ": interner Fehler, Blattseite übervoll.");
      }
      off += w;
      std::memcpy(prev, cur, kl);
    }
    Put16(buf + 4, static_cast<std::uint32_t>(off));
  } else {
    buf[0] = static_cast<std::uint8_t>(kTypeBranch | (isRoot ? kTypeRoot : 0));
    buf[1] = 4;
    Put16(buf + 2, static_cast<std::uint32_t>(nd.n));
    Put32(buf + 4, nd.kids[0]);
    for (int i = 0; i < nd.n; ++i) {
      std::uint8_t* e = buf + kBranchHeader + static_cast<std::size_t>(i) * (kl + 8);
      Put32(e, nd.kids[static_cast<std::size_t>(i) + 1]);
      Put32(e + 4, nd.recs[static_cast<std::size_t>(i)]);
      const std::uint8_t* k = nd.keys.data() + static_cast<std::size_t>(i) * kl;
      for (std::size_t j = 0; j < kl; ++j) e[8 + j] = t.unmap[k[j]];
    }
  }
}

// Returns the size that entries from to to - 1 would have as a leaf of their own, header included,
// by encoding them into a scratch buffer. The record number width is taken from this range alone,
// and for from > 0 the entry before it serves as predecessor. An empty range gives just the header
// size.
int NsxIndex::Impl::LeafBytes(const TagMeta& t, const Node& nd, int from, int to) {
  const std::size_t kl = static_cast<std::size_t>(t.kl);
  std::uint32_t maxRec = 0;
  for (int i = from; i < to; ++i) maxRec = std::max(maxRec, nd.recs[static_cast<std::size_t>(i)]);
  const int recLen = RecLenFor(maxRec);
  std::uint8_t scratch[600];
  std::uint8_t cur[256];
  std::uint8_t prev[256];
  int total = kLeafHeader;
  bool hasPrev = false;
  if (from == 0 && !nd.pred.empty()) {
    for (std::size_t j = 0; j < kl; ++j) prev[j] = t.unmap[nd.pred[j]];
    hasPrev = true;
  } else if (from > 0) {
    const std::uint8_t* k = nd.keys.data() + static_cast<std::size_t>(from - 1) * kl;
    for (std::size_t j = 0; j < kl; ++j) prev[j] = t.unmap[k[j]];
    hasPrev = true;
  }
  for (int i = from; i < to; ++i) {
    const std::uint8_t* k = nd.keys.data() + static_cast<std::size_t>(i) * kl;
    for (std::size_t j = 0; j < kl; ++j) cur[j] = t.unmap[k[j]];
    total += EncodeLeafKey(scratch, sizeof scratch, cur, (i == from && !hasPrev) ? nullptr : prev,
                           nd.recs[static_cast<std::size_t>(i)], recLen, t.kl, t.trail);
    std::memcpy(prev, cur, kl);
  }
  return total;
}

int NsxIndex::Impl::SplitPoint(const TagMeta& t, const Node& nd) {
  const std::size_t kl = static_cast<std::size_t>(t.kl);
  std::uint32_t maxRec = 0;
  for (int i = 0; i < nd.n; ++i) maxRec = std::max(maxRec, nd.recs[static_cast<std::size_t>(i)]);
  const int recLen = RecLenFor(maxRec);
  // cum[i] is the encoded size of the first i entries, without the page header.
  std::vector<int> cum(static_cast<std::size_t>(nd.n) + 1, 0);
  std::uint8_t scratch[600];
  std::uint8_t cur[256];
  std::uint8_t prev[256];
  const bool hasPred = !nd.pred.empty();
  for (std::size_t j = 0; hasPred && j < kl; ++j) prev[j] = t.unmap[nd.pred[j]];
  for (int i = 0; i < nd.n; ++i) {
    const std::uint8_t* k = nd.keys.data() + static_cast<std::size_t>(i) * kl;
    for (std::size_t j = 0; j < kl; ++j) cur[j] = t.unmap[k[j]];
    cum[static_cast<std::size_t>(i) + 1] =
        cum[static_cast<std::size_t>(i)] + EncodeLeafKey(scratch, sizeof scratch, cur, (i == 0 && !hasPred) ? nullptr : prev,
                                                         nd.recs[static_cast<std::size_t>(i)], recLen, t.kl, t.trail);
    std::memcpy(prev, cur, kl);
  }
  const int half = cum[static_cast<std::size_t>(nd.n)] / 2;
  // Finds the entry near the middle by bytes, not by count. Six entries of 10 bytes give half =
  // 30: cum[2] = 20 moves m to 2, cum[3] = 30 stops it, and 2 is returned. From three entries on,
  // the result lies between 1 and n - 2.
  int m = 1;
  while (m < nd.n - 2 && cum[static_cast<std::size_t>(m) + 1] < half) ++m;
  return m;
}

std::uint32_t NsxIndex::Impl::AllocPage() {
  Touch();
  // Both kNoPage and 0 end the free list.
  if (freeHead != kNoPage && freeHead != 0) {
    const std::uint32_t page = freeHead;
    std::uint32_t next;
    if (Node* nd = Cached(page)) {
      if (!nd->free) Fail(kErrCorrupt, Name() + " ist beschädigt (Freiliste).");
      // A page freed in the current update has its link only in memory, so the cached node is
      // asked before the file.
      next = nd->freeNext;
      Evict(page);
    } else {
      if ((page & 0x3FF) || page >= fileSize) Fail(kErrCorrupt, Name() + " ist beschädigt (Freiliste).");
      std::uint8_t buf[kPageSize];
      ReadAt(buf, kPageSize, page);
      if (buf[0] != kTypeFree) Fail(kErrCorrupt, Name() + " ist beschädigt (Freiliste).");
      next = Get32(buf + 6);
    }
    freeHead = next;
    return page;
  }
  const std::uint32_t page = fileSize;
  // Added in 64 bits, because a 32-bit sum could wrap round and pass the test.
  if (static_cast<std::uint64_t>(fileSize) + kPageSize > 0xFFFFFC00ULL) {
    Fail(kErrWrite, Name() + " ist zu groß (4 GB).");
  }
  // Only the recorded size grows here; the page reaches the file when Commit writes its node.
  fileSize += kPageSize;
  return page;
}

Node* NsxIndex::Impl::NewNode(int tagNo, bool leaf) {
  auto nd = std::make_unique<Node>();
  nd->page = AllocPage();
  nd->tag = tagNo;
  nd->leaf = leaf;
  // The page has no valid content in the file yet, so the node must be written even if nobody
  // changes it further.
  nd->dirty = true;
  return Install(std::move(nd));
}

void NsxIndex::Impl::FreePage(std::uint32_t page) {
  Touch();
  auto nd = std::make_unique<Node>();
  nd->page = page;
  nd->free = true;
  nd->dirty = true;
  // The page becomes the new head of the free list: with freeHead at 5120, freeing 3072 stores
  // 5120 as its link and makes 3072 the head. The head itself is saved with the root header in
  // Commit.
  nd->freeNext = freeHead;
  freeHead = page;
  // Destroys the node that held the page's old content; pointers to it must not be used after this
  // call.
  Evict(page);
  Install(std::move(nd));
}

void NsxIndex::Impl::MarkDirty(Node* nd) {
  // Touch comes first and throws on a broken index, so a node is flagged only when the mark is in
  // the file.
  Touch();
  nd->dirty = true;
}

}  // namespace xb

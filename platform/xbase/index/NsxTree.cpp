#include "platform/xbase/index/Nsx.h"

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

#include "platform/xbase/Error.h"
#include "platform/xbase/index/NsxPage.h"
#include "platform/xbase/index/ReverseCursor.h"

namespace xb {

using namespace nsx;

namespace {

constexpr std::uint8_t kSignature = 'i';
constexpr std::uint32_t kNoPage = 0xFFFFFFFFU;
constexpr int kRootHeaderSize = 14;
constexpr int kTagItemSize = 16;
constexpr int kTagNameSize = 12;
constexpr int kMaxTagsInPage = (kUpdateMarkOffset - kRootHeaderSize) / kTagItemSize;  // 62
static_assert(kMaxTags <= kMaxTagsInPage, "the tag list must end before the update mark");
constexpr int kExprSize = 256;
constexpr char kUpdateMark[4] = {'K', 'X', 'U', 'P'};
constexpr int kMaxDepth = 32;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t TypeCode(KeyType t) {
  switch (t) {
    case KeyType::Numeric:
      return 0x0008;
    case KeyType::Date:
      return 0x0020;
    case KeyType::Logical:
      return 0x0080;
    case KeyType::Char:
      break;
  }
  return 0x0400;
}

bool TypeFromCode(std::uint16_t code, KeyType& t) {
  switch (code) {
    case 0x0002:
    case 0x0008:
      t = KeyType::Numeric;
      return true;
    case 0x0020:
      t = KeyType::Date;
      return true;
    case 0x0080:
      t = KeyType::Logical;
      return true;
    case 0x0400:
      t = KeyType::Char;
      return true;
    default:
      return false;
  }
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

const std::array<std::uint8_t, 256>& Identity() {
  static const std::array<std::uint8_t, 256> id = [] {
    std::array<std::uint8_t, 256> a{};
    for (int i = 0; i < 256; ++i) a[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return a;
  }();
  return id;
}

const std::array<std::uint8_t, 256>& Unweights() {
  static const std::array<std::uint8_t, 256> u = [] {
    std::array<std::uint8_t, 256> a{};
    const auto& w = CollationWeights();
    for (int i = 0; i < 256; ++i) a[w[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(i);
    return a;
  }();
  return u;
}

[[noreturn]] void Fail(int code, const std::string& what) { throw EngineError(code, what); }

}  // namespace

// ---------------------------------------------------------------------------
// KeyBuffer

KeyBuffer::KeyBuffer(int keyLength, std::size_t chunkBytes)
    : keyLength_(keyLength), stride_(static_cast<std::size_t>(keyLength) + 4), chunkBytes_(std::max<std::size_t>(chunkBytes, 1)) {
  if (keyLength < 1 || keyLength > kMaxKeyLength) {
    Fail(kErrArgument, "Ungültige Schlüssellänge " + std::to_string(keyLength) + ".");
  }
}

KeyBuffer::~KeyBuffer() { Clear(); }

void KeyBuffer::Clear() noexcept {
  data_.clear();
  count_ = 0;
  maxRec_ = 0;
  chunkEnds_.clear();
  if (spillFd_ >= 0) ::close(spillFd_);
  spillFd_ = -1;
}

void KeyBuffer::Reserve(std::size_t count) {
  data_.reserve(std::min(count * stride_, chunkBytes_ + stride_));
}

void KeyBuffer::Add(std::string_view key, std::uint32_t recno) {
  if (key.size() != static_cast<std::size_t>(keyLength_)) {
    Fail(kErrArgument, "Schlüssel mit falscher Länge für den Index.");
  }
  if (data_.size() >= chunkBytes_) Spill();
  const std::size_t at = data_.size();
  data_.resize(at + stride_);
  std::memcpy(data_.data() + at, key.data(), key.size());
  Put32(data_.data() + at + static_cast<std::size_t>(keyLength_), recno);
  maxRec_ = std::max(maxRec_, recno);
  ++count_;
}

void KeyBuffer::Spill() {
  if (spillFd_ < 0) {
    std::string tmpl = "/tmp/kelvo-keys-XXXXXX";
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir) tmpl = std::string(dir) + "/kelvo-keys-XXXXXX";
    spillFd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (spillFd_ < 0) Fail(kErrWrite, "Die temporäre Datei für den Indexaufbau kann nicht angelegt werden.");
    ::unlink(tmpl.c_str());
  }
  const std::uint64_t start = chunkEnds_.empty() ? 0 : chunkEnds_.back();
  std::size_t done = 0;
  while (done < data_.size()) {
    const ssize_t w = ::pwrite(spillFd_, data_.data() + done, data_.size() - done, static_cast<off_t>(start + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) Fail(kErrWrite, std::string("Die temporäre Datei für den Indexaufbau kann nicht geschrieben werden: ") + std::strerror(errno));
    done += static_cast<std::size_t>(w);
  }
  chunkEnds_.push_back(start + data_.size());
  data_.clear();
}

// ---------------------------------------------------------------------------
// The index object

namespace {

// One decoded page in the cache. Keys are kept in "sort space": character
// keys mapped through the collation weights, so that memcmp orders them.
struct Node {
  std::uint32_t page = 0;
  int tag = -1;
  bool leaf = true;
  bool dirty = false;
  bool free = false;          // a freed page waiting to be written as such
  // Leaves: the key before the first one in the tag's order (sort space;
  // empty for the first leaf). The first key is stored compressed against
  // it, as the format wants; every change of that separator updates it.
  std::vector<std::uint8_t> pred;
  std::uint32_t freeNext = kNoPage;
  int n = 0;
  std::vector<std::uint8_t> keys;
  std::vector<std::uint32_t> recs;
  std::vector<std::uint32_t> kids;  // branch: n + 1
  std::uint64_t lastUse = 0;
};

struct TagMeta {
  TagSpec tagSpec;
  std::uint32_t headerPage = 0;
  std::uint32_t root = 0;
  std::uint8_t flags = 0;
  int kl = 0;
  std::uint8_t trail = ' ';
  std::uint8_t trailSorted = ' ';
  const std::uint8_t* map = nullptr;    // raw -> sort space
  const std::uint8_t* unmap = nullptr;  // sort space -> raw
  int maxKeys = 0;
  std::uint64_t changes = 0;
  std::uint64_t countAt = ~0ULL;
  std::uint64_t count = 0;
  bool headerDirty = false;
};

struct Frame {
  std::uint32_t page;
  int i;
};

}  // namespace

struct NsxIndex::Impl {
  std::string path;
  Mode mode = Mode::Shared;
  Options opt;
  int fd = -1;

  // root header
  std::uint16_t version = 0;
  std::uint8_t indexFlags = 0;
  std::uint32_t freeHead = kNoPage;
  std::uint32_t fileSize = 0;
  std::vector<TagMeta> tags;
  std::uint8_t rootPage[kPageSize] = {};  // as last read or written
  bool headerValid = false;

  // cache
  std::vector<std::unique_ptr<Node>> byPage;  // index: page >> 10
  std::size_t resident = 0;
  std::uint64_t tick = 0;
  std::uint64_t globalChanges = 0;

  // locking and updates
  int readDepth = 0;
  int writeDepth = 0;
  bool marked = false;   // "in update" mark written for the running update
  bool broken = false;   // a change failed half-way
  std::vector<std::uint32_t> pendingFree;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  // ---- file I/O ----------------------------------------------------------
  std::string Name() const { return "Die Indexdatei " + path; }

  void ReadAt(void* buf, std::size_t n, std::uint64_t off) {
    auto* p = static_cast<std::uint8_t*>(buf);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        Fail(kErrRead, Name() + " kann nicht gelesen werden: " + std::strerror(errno));
      }
      if (r == 0) Fail(kErrCorrupt, Name() + " ist kürzer als ihr Inhalt angibt (beschädigt).");
      done += static_cast<std::size_t>(r);
    }
  }

  void WriteAt(const void* buf, std::size_t n, std::uint64_t off) {
    const auto* p = static_cast<const std::uint8_t*>(buf);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        broken = true;
        Fail(kErrWrite, Name() + " kann nicht geschrieben werden: " + std::strerror(errno));
      }
      done += static_cast<std::size_t>(r);
    }
  }

  // ---- locks ---------------------------------------------------------------
  // The index lock is one byte at kIndexLockOffset (far beyond any real
  // page, so it never blocks I/O): shared while reading, exclusive while
  // writing. OFD locks belong to the open file, so two index objects of one
  // process on the same file exclude each other as two processes do.
  // Where the file system has no OFD locks, classic POSIX locks (which only
  // exclude other processes) stand in.
  bool ofdLocks = true;
  int SetLock(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(kIndexLockOffset);
    fl.l_len = 1;
    if (ofdLocks) {
      if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
      if (errno != EINVAL) return errno;
      ofdLocks = false;
    }
    fl.l_pid = 0;
    return ::fcntl(fd, F_SETLK, &fl) == 0 ? 0 : errno;
  }

  bool TryLock(short type) {
    const int err = SetLock(type);
    if (err == 0) return true;
    if (err == EACCES || err == EAGAIN || err == EINTR) return false;
    Fail(kErrLock, Name() + " kann nicht gesperrt werden: " + std::strerror(err));
  }

  void Lock(short type) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::milliseconds(opt.lockWaitMs);
    int sleepUs = 200;
    while (!TryLock(type)) {
      if (clock::now() >= until) {
        throw LockError(Name() + " wird gerade von einem anderen Anwender geändert.");
      }
      std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
      sleepUs = std::min(sleepUs * 2, 20000);
    }
  }

  void Unlock() { SetLock(F_UNLCK); }

  bool Locking() const { return mode != Mode::Exclusive; }

  // Share mode, as other xBase software on Linux emulates the DOS share
  // modes: a whole-file flock(), shared for shared use, exclusive for
  // exclusive use (and while a file is created), never waiting.
  void ShareLock(bool exclusive) {
    while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) {
        Fail(kErrExclusive, Name() + (exclusive ? " ist noch von einem anderen Anwender geöffnet."
                                                : " wird von einem anderen Anwender exklusiv benutzt."));
      }
      return;  // a file system without flock(): the byte-range locks still hold
    }
  }

  void BeginRead() {
    if (readDepth++ > 0 || writeDepth > 0) return;
    if (Locking()) {
      try {
        Lock(F_RDLCK);
        CheckHeader();
      } catch (...) {
        if (Locking()) Unlock();
        --readDepth;
        throw;
      }
    }
  }

  void EndRead() {
    if (--readDepth > 0 || writeDepth > 0) return;
    if (Locking()) Unlock();
  }

  void BeginWrite() {
    if (mode == Mode::ReadOnly) Fail(kErrReadOnly, Name() + " ist nur zum Lesen geöffnet.");
    if (writeDepth++ > 0) return;
    try {
      if (Locking()) {
        Lock(F_WRLCK);
        CheckHeader();
      }
      if (tags.size() > static_cast<std::size_t>(kMaxTagsInPage)) {
        // the 63rd entry of the tag list covers the bytes of our update mark
        Fail(kErrReadOnly, Name() + " hat mehr als " + std::to_string(kMaxTagsInPage) +
                               " Tags und kann nur gelesen werden.");
      }
      if (!Locking() && broken) {
        Fail(kErrIndexStale, Name() + " ist unvollständig geschrieben und muss neu aufgebaut werden.");
      }
    } catch (...) {
      if (Locking() && readDepth == 0) Unlock();
      --writeDepth;
      throw;
    }
    marked = false;
  }

  void EndWrite() {
    if (--writeDepth > 0) return;
    std::exception_ptr err;
    try {
      Commit();
    } catch (...) {
      err = std::current_exception();
    }
    if (Locking()) {
      if (readDepth > 0) {
        SetLock(F_RDLCK);  // back to the reader's lock
      } else {
        Unlock();
      }
    }
    if (err) std::rethrow_exception(err);
  }

  // Writes the "in update" mark before the first page of a change.
  void Touch() {
    if (broken) Fail(kErrIndexStale, Name() + " ist unvollständig geschrieben und muss neu aufgebaut werden.");
    if (marked) return;
    std::uint8_t mark[4];
    std::memcpy(mark, kUpdateMark, 4);
    WriteAt(mark, 4, kUpdateMarkOffset);
    if (opt.sync) ::fdatasync(fd);
    marked = true;
  }

  // ---- header ------------------------------------------------------------
  // The "in update" mark; a file with 63 tags (other engines may write one)
  // uses those bytes for its tag list and is only read.
  static bool Marked(const std::uint8_t* page0) {
    return Get16(page0 + 2) <= kMaxTagsInPage && std::memcmp(page0 + kUpdateMarkOffset, kUpdateMark, 4) == 0;
  }

  // Re-reads page 0 when another process may have changed the file; drops
  // the cache when its change counter moved.
  void CheckHeader() {
    std::uint8_t buf[kPageSize];
    ReadAt(buf, kPageSize, 0);
    if (Marked(buf)) {
      // We hold the index lock, so no live writer is inside its update.
      Fail(kErrIndexStale, Name() + " ist unvollständig geschrieben und muss neu aufgebaut werden.");
    }
    if (headerValid && std::memcmp(buf, rootPage, kRootHeaderSize) == 0 &&
        (Get16(buf + 2) > kMaxTagsInPage ||
         std::memcmp(buf + kChangeCountOffset, rootPage + kChangeCountOffset, 4) == 0))
      return;
    ParseHeader(buf);
    DropCache();
  }

  void ParseHeader(const std::uint8_t* buf) {
    if (buf[0] != kSignature) {
      if (buf[0] == 'I') Fail(kErrCorrupt, Name() + " hat das große NSX-Format, das nicht unterstützt wird.");
      Fail(kErrCorrupt, Name() + " ist keine NSX-Indexdatei oder beschädigt.");
    }
    const int count = Get16(buf + 2);
    if (count > (kPageSize - kRootHeaderSize) / kTagItemSize) Fail(kErrCorrupt, Name() + " ist beschädigt (Tag-Anzahl).");
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail(kErrRead, Name() + " kann nicht gelesen werden.");
    const std::uint64_t realSize = static_cast<std::uint64_t>(st.st_size);
    // Until the whole header has been read, nothing of the old one counts:
    // a failure here makes the next call read it again (and drop the cache).
    headerValid = false;
    std::memcpy(rootPage, buf, kPageSize);
    indexFlags = buf[1];
    version = Get16(buf + 4);
    freeHead = Get32(buf + 6);
    fileSize = Get32(buf + 10);
    if (fileSize == 0 || fileSize > realSize) fileSize = static_cast<std::uint32_t>(realSize & ~0x3FFULL);
    std::vector<TagMeta> fresh;
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* item = buf + kRootHeaderSize + i * kTagItemSize;
      TagMeta t;
      std::size_t nameLen = 0;
      while (nameLen < kTagNameSize && item[nameLen]) ++nameLen;
      t.tagSpec.name.assign(reinterpret_cast<const char*>(item), nameLen);
      t.headerPage = Get32(item + kTagNameSize);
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
      if (t.kl < 1 || t.kl > kMaxKeyLength || t.kl != typedLength || t.root == 0 || (t.root & 0x3FF) ||
          t.root + kPageSize > realSize) {
        Fail(kErrCorrupt, Name() + " ist beschädigt (Kopf des Tags " + t.tagSpec.name + ").");
      }
      SetupTag(t);
      // keep the change counters of tags we knew, bumped: cursors re-find their place
      fresh.push_back(std::move(t));
    }
    tags = std::move(fresh);
    headerValid = true;
  }

  void SetupTag(TagMeta& t) {
    t.kl = t.tagSpec.keyLength;
    t.maxKeys = BranchCapacity(t.kl);
    const bool chr = t.tagSpec.keyType == KeyType::Char;
    t.trail = chr ? ' ' : 0;
    t.map = chr ? CollationWeights().data() : Identity().data();
    t.unmap = chr ? Unweights().data() : Identity().data();
    t.trailSorted = t.map[t.trail];
    t.changes = ++globalChanges;
  }

  void SerializeHeader(std::uint8_t* buf) {
    std::memcpy(buf, rootPage, kPageSize);
    buf[0] = kSignature;
    buf[1] = indexFlags;
    Put16(buf + 2, static_cast<std::uint32_t>(tags.size()));
    Put16(buf + 4, version);
    Put32(buf + 6, freeHead);
    Put32(buf + 10, fileSize);
    std::memset(buf + kRootHeaderSize, 0, static_cast<std::size_t>(kUpdateMarkOffset - kRootHeaderSize));
    for (std::size_t i = 0; i < tags.size(); ++i) {
      std::uint8_t* item = buf + kRootHeaderSize + i * kTagItemSize;
      std::memcpy(item, tags[i].tagSpec.name.data(), std::min<std::size_t>(tags[i].tagSpec.name.size(), 11));
      Put32(item + kTagNameSize, tags[i].headerPage);
    }
    std::memset(buf + kUpdateMarkOffset, 0, 4);
  }

  // The 32-bit change counter beside the format's 16-bit one (Nsx.h). In
  // exclusive use nobody else holds cached pages, and page 0 stays as the
  // other engines write it.
  void CountChange(std::uint8_t* buf) {
    if (!Locking() || tags.size() > static_cast<std::size_t>(kMaxTagsInPage)) return;
    Put32(buf + kChangeCountOffset, Get32(buf + kChangeCountOffset) + 1);
  }

  void WriteTagHeader(const TagMeta& t) {
    std::uint8_t h[kPageSize] = {};
    h[0] = kSignature;
    h[1] = t.flags;
    Put32(h + 2, t.root);
    Put16(h + 6, TypeCode(t.tagSpec.keyType));
    Put16(h + 8, static_cast<std::uint32_t>(t.kl));
    Put16(h + 10, t.tagSpec.unique ? 1 : 0);
    Put16(h + 12, t.tagSpec.descending ? 1 : 0);
    std::memcpy(h + 14, t.tagSpec.keyExpr.data(), std::min<std::size_t>(t.tagSpec.keyExpr.size(), kExprSize - 1));
    std::memcpy(h + 14 + kExprSize, t.tagSpec.condition.data(),
                std::min<std::size_t>(t.tagSpec.condition.size(), kExprSize - 1));
    WriteAt(h, kPageSize, t.headerPage);
  }

  // Writes every changed page, the tag headers and page 0 (clearing the
  // mark and moving the change counter on).
  void Commit() {
    if (!marked) return;
    if (broken) {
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
      if (nd->free) Evict(nd->page);
    }
    for (auto& t : tags) {
      if (t.headerDirty) {
        WriteTagHeader(t);
        t.headerDirty = false;
      }
    }
    if (opt.sync) ::fdatasync(fd);
    version = static_cast<std::uint16_t>(version + 1);
    SerializeHeader(buf);
    CountChange(buf);
    WriteAt(buf, kPageSize, 0);
    std::memcpy(rootPage, buf, kPageSize);
    if (opt.sync) ::fdatasync(fd);
    marked = false;
  }

  // ---- cache ---------------------------------------------------------------
  void DropCache() {
    byPage.clear();
    resident = 0;
    for (auto& t : tags) {
      t.changes = ++globalChanges;
      t.countAt = ~0ULL;
    }
  }

  void Evict(std::uint32_t page) {
    const std::size_t slot = page >> 10;
    if (slot < byPage.size() && byPage[slot]) {
      byPage[slot].reset();
      --resident;
    }
  }

  // Keeps the cache near its size; called between operations only, so that
  // no operation loses a page it holds.
  void Trim() {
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

  Node* Cached(std::uint32_t page) {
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

  Node* Install(std::unique_ptr<Node> nd) {
    const std::size_t slot = nd->page >> 10;
    if (slot >= byPage.size()) byPage.resize(std::max<std::size_t>(slot + 1, byPage.size() * 2));
    if (!byPage[slot]) ++resident;
    nd->lastUse = ++tick;
    byPage[slot] = std::move(nd);
    return byPage[slot].get();
  }

  void CheckPageNo(const TagMeta& t, std::uint32_t page) {
    if (page == 0 || (page & 0x3FF) || page >= fileSize) {
      Fail(kErrCorrupt, Name() + " ist beschädigt (Seitenverweis im Tag " + t.tagSpec.name + ").");
    }
  }

  // Loads a page of tag `tagNo`. predSorted: the key before the page's first
  // key in sort space (only needed for leaves), or nullptr.
  Node* Load(int tagNo, std::uint32_t page, const std::uint8_t* predSorted) {
    if (Node* nd = Cached(page)) {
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
      if (predSorted) nd->pred.assign(predSorted, predSorted + kl);
    } else if ((buf[0] & ~kTypeRoot) == kTypeBranch) {
      nd->leaf = false;
      const int n = Get16(buf + 2);
      if (n > t.maxKeys) Fail(kErrCorrupt, Name() + " ist beschädigt (Zweigseite im Tag " + t.tagSpec.name + ").");
      nd->n = n;
      nd->keys.resize(static_cast<std::size_t>(n) * kl);
      nd->recs.resize(static_cast<std::size_t>(n));
      nd->kids.resize(static_cast<std::size_t>(n) + 1);
      nd->kids[0] = Get32(buf + 4);
      for (int i = 0; i < n; ++i) {
        const std::uint8_t* e = buf + kBranchHeader + static_cast<std::size_t>(i) * (kl + 8);
        nd->kids[static_cast<std::size_t>(i) + 1] = Get32(e);
        nd->recs[static_cast<std::size_t>(i)] = Get32(e + 4);
        std::uint8_t* dst = nd->keys.data() + static_cast<std::size_t>(i) * kl;
        for (std::size_t j = 0; j < kl; ++j) dst[j] = t.map[e[8 + j]];
      }
      for (auto k : nd->kids) CheckPageNo(t, k);
    } else {
      Fail(kErrCorrupt, Name() + " ist beschädigt (Seitentyp im Tag " + t.tagSpec.name + ").");
    }
    return Install(std::move(nd));
  }

  void EncodeNode(const Node& nd, std::uint8_t* buf) {
    std::memset(buf, 0, kPageSize);
    if (nd.free) {
      buf[0] = kTypeFree;
      Put32(buf + 6, nd.freeNext);
      return;
    }
    const TagMeta& t = tags[static_cast<std::size_t>(nd.tag)];
    const std::size_t kl = static_cast<std::size_t>(t.kl);
    const bool isRoot = nd.page == t.root;
    if (nd.leaf) {
      std::uint32_t maxRec = 0;
      for (int i = 0; i < nd.n; ++i) maxRec = std::max(maxRec, nd.recs[static_cast<std::size_t>(i)]);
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

  // Size the leaf would take when written (from == 0: the whole page).
  int LeafBytes(const TagMeta& t, const Node& nd, int from, int to) {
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

  // The entry to move up when the leaf is split: about half of its bytes
  // on either side.
  int SplitPoint(const TagMeta& t, const Node& nd) {
    const std::size_t kl = static_cast<std::size_t>(t.kl);
    std::uint32_t maxRec = 0;
    for (int i = 0; i < nd.n; ++i) maxRec = std::max(maxRec, nd.recs[static_cast<std::size_t>(i)]);
    const int recLen = RecLenFor(maxRec);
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
    int m = 1;
    while (m < nd.n - 2 && cum[static_cast<std::size_t>(m) + 1] < half) ++m;
    return m;
  }

  // ---- page allocation -------------------------------------------------------
  std::uint32_t AllocPage() {
    Touch();
    if (freeHead != kNoPage && freeHead != 0) {
      const std::uint32_t page = freeHead;
      std::uint32_t next;
      if (Node* nd = Cached(page)) {
        if (!nd->free) Fail(kErrCorrupt, Name() + " ist beschädigt (Freiliste).");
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
    if (static_cast<std::uint64_t>(fileSize) + kPageSize > 0xFFFFFC00ULL) {
      Fail(kErrWrite, Name() + " ist zu groß (4 GB).");
    }
    fileSize += kPageSize;
    return page;
  }

  Node* NewNode(int tagNo, bool leaf) {
    auto nd = std::make_unique<Node>();
    nd->page = AllocPage();
    nd->tag = tagNo;
    nd->leaf = leaf;
    nd->dirty = true;
    return Install(std::move(nd));
  }

  void FreePage(std::uint32_t page) {
    Touch();
    auto nd = std::make_unique<Node>();
    nd->page = page;
    nd->free = true;
    nd->dirty = true;
    nd->freeNext = freeHead;
    freeHead = page;
    Evict(page);
    Install(std::move(nd));
  }

  void MarkDirty(Node* nd) {
    Touch();
    nd->dirty = true;
  }

  // ---- comparisons -----------------------------------------------------------
  // Orders (a, ra) against (b, rb) on the first len bytes (len < kl: prefix).
  static int Cmp(const TagMeta& t, const std::uint8_t* a, std::uint32_t ra, const std::uint8_t* b,
                 std::uint32_t rb, int len) {
    // trees are ascending, descending tags included (see ReverseCursor.h)
    const int c = std::memcmp(a, b, static_cast<std::size_t>(len));
    if (c != 0 || len < t.kl) return c;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
  }

  const std::uint8_t* KeyOf(const TagMeta& t, const Node& nd, int i) const {
    return nd.keys.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(t.kl);
  }

  // Number of entries of nd sorting before the target. With len < kl only
  // the prefix counts and rec is 0 (first match) or ~0 (past the matches).
  int LowerIndex(const TagMeta& t, const Node& nd, const std::uint8_t* key, std::uint32_t rec, int len,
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

  // ---- positions (a stack of frames, see Cursor) ---------------------------------
  // The key in sort space that precedes the page at frame depth d (the
  // separator left of it in the nearest ancestor where the path went right).
  const std::uint8_t* PredFor(const TagMeta& t, const Frame* frames, int d) {
    for (int a = d - 1; a >= 0; --a) {
      if (frames[a].i > 0) {
        Node* b = Cached(frames[a].page);
        if (!b) return nullptr;
        return KeyOf(t, *b, frames[a].i - 1);
      }
    }
    return nullptr;
  }

  Node* LoadAt(int tagNo, Frame* frames, int d) {
    const TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
    if (Node* nd = Cached(frames[d].page)) return nd;
    // make sure the ancestors are resident (the predecessor key lives there)
    for (int a = 0; a < d; ++a) LoadAt(tagNo, frames, a);
    return Load(tagNo, frames[d].page, PredFor(t, frames, d));
  }

  // ---- changes ---------------------------------------------------------------
  // After the separator `sep` of the branch at depth d got a new value: the
  // leaf that follows it stores its first key compressed against it.
  void SetSuccessorPred(int tagNo, const Frame* frames, int d, int sep) {
    const TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
    Frame f[kMaxDepth];
    std::copy(frames, frames + d + 1, f);
    f[d].i = sep + 1;
    int depth = d;
    Node* nd = LoadAt(tagNo, f, depth);
    const std::uint8_t* value = KeyOf(t, *nd, sep);
    std::vector<std::uint8_t> v(value, value + t.kl);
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

  // A key came or went: cursors must find their place again; a known key
  // count stays known.
  void Changed(TagMeta& t, int delta) {
    const bool known = t.countAt == t.changes;
    t.changes = ++globalChanges;
    if (known) {
      t.count = static_cast<std::uint64_t>(static_cast<std::int64_t>(t.count) + delta);
      t.countAt = t.changes;
    }
  }

  void SetRoot(TagMeta& t, std::uint32_t page) {
    const std::uint32_t old = t.root;
    t.root = page;
    t.headerDirty = true;
    if (Node* o = Cached(old)) {
      if (!o->free) MarkDirty(o);  // its root flag goes
    }
  }

  bool Insert(int tagNo, const std::uint8_t* key, std::uint32_t rec) {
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
    if (LeafBytes(t, *nd, 0, nd->n) <= kPageSize) return true;

    // split the leaf near the middle of its bytes
    const int m = SplitPoint(t, *nd);
    Node* right = NewNode(tagNo, true);
    nd = LoadAt(tagNo, f, d);  // the cache may have moved nothing, but stay safe
    right->n = nd->n - m - 1;
    right->keys.assign(nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m + 1) * ukl),
                       nd->keys.end());
    right->recs.assign(nd->recs.begin() + m + 1, nd->recs.end());
    right->pred.assign(nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m) * ukl),
                       nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m + 1) * ukl));
    std::vector<std::uint8_t> sepKey(nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m) * ukl),
                                     nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m + 1) * ukl));
    std::uint32_t sepRec = nd->recs[static_cast<std::size_t>(m)];
    nd->keys.resize(static_cast<std::size_t>(m) * ukl);
    nd->recs.resize(static_cast<std::size_t>(m));
    nd->n = m;
    std::uint32_t rightPage = right->page;
    // push the separator up
    while (true) {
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
      b->kids.insert(b->kids.begin() + i + 1, rightPage);
      ++b->n;
      if (b->n <= t.maxKeys) return true;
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
      b->kids.resize(static_cast<std::size_t>(mid) + 1);
      b->n = mid;
      rightPage = nb->page;
    }
  }

  // Finds (key, rec) exactly; fills frames, returns the depth of the frame
  // holding it (frames[d].i is its index) or -1.
  int FindExact(int tagNo, const std::uint8_t* key, std::uint32_t rec, Frame* f) {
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

  void FreeSubtree(int tagNo, std::uint32_t page, int depth) {
    if (depth > kMaxDepth) Fail(kErrCorrupt, Name() + " ist beschädigt (Baumtiefe).");
    Node* nd = Load(tagNo, page, nullptr);
    if (!nd->leaf) {
      std::vector<std::uint32_t> kids = nd->kids;
      for (auto k : kids) FreeSubtree(tagNo, k, depth + 1);
    }
    FreePage(page);
  }

  bool Remove(int tagNo, const std::uint8_t* key, std::uint32_t rec) {
    Frame f[kMaxDepth];
    const int d = FindExact(tagNo, key, rec, f);
    if (d < 0) return false;
    Changed(tags[static_cast<std::size_t>(tagNo)], -1);
    RemoveAt(tagNo, f, d);
    return true;
  }

  // Removes the entry at frames[d].i of the page at depth d.
  void RemoveAt(int tagNo, Frame* f, int d) {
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
    if (FindEdge(tagNo, f, d, k, false, g, gd) || FindEdge(tagNo, f, d, k, true, g, gd)) {
      Node* src = LoadAt(tagNo, g, gd);
      std::vector<std::uint8_t> repl(KeyOf(t, *src, g[gd].i), KeyOf(t, *src, g[gd].i) + ukl);
      const std::uint32_t replRec = src->recs[static_cast<std::size_t>(g[gd].i)];
      nd = LoadAt(tagNo, f, d);
      MarkDirty(nd);
      std::copy(repl.begin(), repl.end(), nd->keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * ukl));
      nd->recs[static_cast<std::size_t>(k)] = replRec;
      SetSuccessorPred(tagNo, f, d, k);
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
    nd->kids.erase(nd->kids.begin() + k + 1);
    --nd->n;
    FreeSubtree(tagNo, rightKid, d + 1);
    f[d].i = std::min(k, nd->n);
    FixBranch(tagNo, f, d);
  }

  // The last entry of the subtree left of separator k (left == true) or the
  // first entry right of it, when that subtree holds any. Fills g/gd with
  // the path to it (g[0..d] copied from f).
  bool FindEdge(int tagNo, const Frame* f, int d, int k, bool left, Frame* g, int& gd) {
    std::copy(f, f + d + 1, g);
    g[d].i = left ? k : k + 1;
    return EdgeBelow(tagNo, g, d, left, gd);
  }

  bool EdgeBelow(int tagNo, Frame* g, int d, bool last, int& gd) {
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

  void FixLeaf(int tagNo, Frame* f, int d) {
    TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
    if (d == 0) return;  // the root leaf may shrink to nothing
    Node* nd = LoadAt(tagNo, f, d);
    const int bytes = LeafBytes(t, *nd, 0, nd->n);
    if (nd->n > 0 && bytes >= kPageSize / 3) return;
    Node* parent = LoadAt(tagNo, f, d - 1);
    if (parent->n == 0) {
      FixBranch(tagNo, f, d - 1);
      return;
    }
    const int c = f[d - 1].i;
    const int sep = c < parent->n ? c : c - 1;  // separator between the pair
    Frame lf[kMaxDepth];
    std::copy(f, f + d, lf);
    lf[d - 1].i = sep;
    Frame rf[kMaxDepth];
    std::copy(f, f + d, rf);
    rf[d - 1].i = sep + 1;
    lf[d] = {parent->kids[static_cast<std::size_t>(sep)], 0};
    rf[d] = {parent->kids[static_cast<std::size_t>(sep) + 1], 0};
    Node* L = LoadAt(tagNo, lf, d);
    Node* R = LoadAt(tagNo, rf, d);
    parent = LoadAt(tagNo, f, d - 1);
    const std::size_t ukl = static_cast<std::size_t>(t.kl);
    // all entries of the pair with the separator between them
    Node merged;
    merged.leaf = true;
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
    R->pred.assign(KeyOf(t, *parent, sep), KeyOf(t, *parent, sep) + ukl);
  }

  void FixBranch(int tagNo, Frame* f, int d) {
    TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
    Node* nd = LoadAt(tagNo, f, d);
    if (d == 0) {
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
    if (nd->n > 0) return;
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

  // ---- tag building ------------------------------------------------------------
  int TagNumber(std::string_view name) const {
    const std::string up = UpperAscii(name);
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (tags[i].tagSpec.name == up) return static_cast<int>(i);
    }
    return -1;
  }

  void CheckTag(int tag) const {
    if (tag < 0 || static_cast<std::size_t>(tag) >= tags.size()) {
      Fail(kErrNoTag, "Der Index " + path + " hat keinen Tag Nummer " + std::to_string(tag + 1) + ".");
    }
  }

  static void CheckSpec(const TagSpec& s) {
    auto bad = [&](const std::string& why) { Fail(kErrArgument, "Ungültiger Indextag \"" + s.name + "\": " + why); };
    if (s.name.empty() || s.name.size() > 10) bad("Name mit 1 bis 10 Zeichen erwartet.");
    for (char c : s.name) {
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

  // Entries (key in sort space, then recno) in the tag's order.
  static bool Before(const std::uint8_t* a, const std::uint8_t* b, std::size_t kl) {
    const int c = std::memcmp(a, b, kl);
    if (c != 0) return c < 0;
    return Get32(a + kl) < Get32(b + kl);
  }

  // Maps the n entries at data to sort space in place and returns their
  // order. Sorting 16-byte items (8 key bytes up front) keeps the sort in
  // cache; only ties on those bytes look at the keys.
  static std::vector<std::uint32_t> SortChunk(const TagMeta& t, std::uint8_t* data, std::size_t n, std::size_t stride) {
    const std::size_t kl = static_cast<std::size_t>(t.kl);
    if (t.map != Identity().data()) {
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* k = data + i * stride;
        for (std::size_t j = 0; j < kl; ++j) k[j] = t.map[k[j]];
      }
    }
    struct Item {
      std::uint64_t prefix;
      std::uint32_t idx;
    };
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* k = data + i * stride;
      std::uint64_t p = 0;
      for (std::size_t j = 0; j < 8; ++j) p = (p << 8) | (j < kl ? k[j] : 0);
      items[i] = {p, static_cast<std::uint32_t>(i)};
    }
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      const std::uint8_t* ka = data + a.idx * stride;
      const std::uint8_t* kb2 = data + b.idx * stride;
      if (kl > 8) {
        const int c = std::memcmp(ka + 8, kb2 + 8, kl - 8);
        if (c != 0) return c < 0;
      }
      return Get32(ka + kl) < Get32(kb2 + kl);
    });
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = items[i].idx;
    return order;
  }

  // Builds the tag from the buffer: in memory when it never spilled, else
  // by sorting each chunk into a run on a temporary file and merging them.
  std::uint32_t BuildFrom(int tagNo, KeyBuffer& kb, const ProgressFn& progress) {
    const TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
    const std::size_t kl = static_cast<std::size_t>(t.kl);
    const std::size_t stride = kb.stride_;
    const std::uint64_t total = kb.size();
    const int recLen = RecLenFor(kb.maxRec_);
    if (kb.spillFd_ < 0) {
      const std::size_t n = kb.data_.size() / stride;
      const std::vector<std::uint32_t> order = SortChunk(t, kb.data_.data(), n, stride);
      std::size_t i = 0;
      const std::uint8_t* data = kb.data_.data();
      return BuildTree(tagNo, [&]() -> const std::uint8_t* { return i < n ? data + order[i++] * stride : nullptr; },
                       recLen, progress, total);
    }
    // the rest in memory becomes the last chunk
    if (!kb.data_.empty()) kb.Spill();
    std::string tmpl = "/tmp/kelvo-runs-XXXXXX";
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir) tmpl = std::string(dir) + "/kelvo-runs-XXXXXX";
    const int runFd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (runFd < 0) Fail(kErrWrite, "Die temporäre Datei für den Indexaufbau kann nicht angelegt werden.");
    ::unlink(tmpl.c_str());
    struct CloseFd {
      int fd;
      ~CloseFd() { ::close(fd); }
    } closeRuns{runFd};
    auto readAt = [&](int fd, std::uint8_t* dst, std::size_t n, std::uint64_t off) {
      std::size_t done = 0;
      while (done < n) {
        const ssize_t r = ::pread(fd, dst + done, n - done, static_cast<off_t>(off + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) Fail(kErrRead, "Die temporäre Datei für den Indexaufbau kann nicht gelesen werden.");
        done += static_cast<std::size_t>(r);
      }
    };
    auto writeAt = [&](int fd, const std::uint8_t* src, std::size_t n, std::uint64_t off) {
      std::size_t done = 0;
      while (done < n) {
        const ssize_t w = ::pwrite(fd, src + done, n - done, static_cast<off_t>(off + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) Fail(kErrWrite, "Die temporäre Datei für den Indexaufbau kann nicht geschrieben werden.");
        done += static_cast<std::size_t>(w);
      }
    };
    // sort each chunk into a run
    struct Run {
      std::uint64_t off;
      std::uint64_t left;
      std::vector<std::uint8_t> buf;
      std::size_t pos = 0;
      std::size_t have = 0;
    };
    std::vector<Run> runs;
    std::vector<std::uint8_t> sorted;
    std::uint64_t start = 0;
    std::uint64_t runOff = 0;
    for (const std::uint64_t end : kb.chunkEnds_) {
      const std::size_t bytes = static_cast<std::size_t>(end - start);
      const std::size_t n = bytes / stride;
      kb.data_.resize(bytes);
      readAt(kb.spillFd_, kb.data_.data(), bytes, start);
      const std::vector<std::uint32_t> order = SortChunk(t, kb.data_.data(), n, stride);
      // written in order through a small staging buffer
      const std::size_t per = std::max<std::size_t>(1, (std::size_t{1} << 20) / stride);
      sorted.resize(per * stride);
      std::uint64_t at = runOff;
      for (std::size_t i = 0; i < n;) {
        const std::size_t m = std::min(per, n - i);
        for (std::size_t j = 0; j < m; ++j) {
          std::memcpy(sorted.data() + j * stride, kb.data_.data() + order[i + j] * stride, stride);
        }
        writeAt(runFd, sorted.data(), m * stride, at);
        at += m * stride;
        i += m;
      }
      runs.push_back({runOff, n, {}, 0, 0});
      runOff += bytes;
      start = end;
    }
    std::vector<std::uint8_t>().swap(sorted);
    std::vector<std::uint8_t>().swap(kb.data_);
    // merge: a buffer per run, a heap of the runs by their current entry
    const std::size_t perRun = std::max<std::size_t>(stride, (std::size_t{32} << 20) / runs.size() / stride * stride);
    auto refill = [&](Run& r) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(r.left, perRun / stride));
      r.buf.resize(n * stride);
      readAt(runFd, r.buf.data(), n * stride, r.off);
      r.off += n * stride;
      r.left -= n;
      r.pos = 0;
      r.have = n;
    };
    auto later = [&](std::size_t a, std::size_t b) {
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
        tagNo,
        [&]() -> const std::uint8_t* {
          if (heap.empty()) return nullptr;
          std::pop_heap(heap.begin(), heap.end(), later);
          Run& r = runs[heap.back()];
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
        recLen, progress, total);
  }

  // Writes the tree of the sorted entries bottom-up, pages in sequence, in
  // the same shape the other NSX engines build: each leaf filled until the
  // next key does not fit, that key going up as separator, branch pages
  // filled to capacity. For a unique tag only the first entry of each key
  // stays (the lowest recno). Returns the root page.
  template <typename Next>
  std::uint32_t BuildTree(int tagNo, Next&& next, int recLen,
                          const ProgressFn& progress, std::uint64_t progressTotal) {
    TagMeta& t = tags[static_cast<std::size_t>(tagNo)];
    const std::size_t kl = static_cast<std::size_t>(t.kl);
    const bool unique = t.tagSpec.unique;
    const std::uint64_t progressBase = 0;
    std::uint64_t consumed = 0;
    const std::uint64_t step = std::max<std::uint64_t>(1, progressTotal / 100);
    std::uint64_t nextReport = step;
    std::uint8_t lastFetched[256];
    bool haveFetched = false;
    // the next entry to place, duplicates of a unique tag skipped
    auto fetch = [&](std::uint8_t* dst) -> bool {
      while (true) {
        const std::uint8_t* e = next();
        if (!e) return false;
        ++consumed;
        if (progress && consumed >= nextReport) {
          progress(progressBase + consumed, progressTotal);
          nextReport += step;
        }
        if (unique && haveFetched && std::memcmp(e, lastFetched, kl) == 0) continue;
        std::memcpy(dst, e, kl + 4);
        std::memcpy(lastFetched, e, kl);
        haveFetched = true;
        return true;
      }
    };

    struct Level {
      std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(kPageSize);
      int n = 0;
      int off = 0;
      bool hasLower = false;
    };
    std::vector<Level> levels(1);
    levels.reserve(kMaxDepth);
    // page writes go through a buffer of consecutive pages
    std::vector<std::uint8_t> out;
    std::uint32_t outStart = fileSize;
    auto flushOut = [&] {
      if (!out.empty()) WriteAt(out.data(), out.size(), outStart);
      out.clear();
      outStart = fileSize;
    };
    auto emit = [&](const std::uint8_t* page) -> std::uint32_t {
      Touch();
      const std::uint32_t p = fileSize;
      if (static_cast<std::uint64_t>(fileSize) + kPageSize > 0xFFFFFC00ULL) Fail(kErrWrite, Name() + " ist zu groß (4 GB).");
      fileSize += kPageSize;
      out.insert(out.end(), page, page + kPageSize);
      if (out.size() >= 256 * kPageSize) flushOut();
      return p;
    };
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
            if (pendingChild.size() > lv - 1 && hasPending[lv - 1]) {
              Put32(levels.back().buf.data() + 4, pendingChild[lv - 1]);
              levels.back().hasLower = true;
              hasPending[lv - 1] = false;
            }
          }
          Level& L = levels[lv];
          if (L.n >= t.maxKeys) {
            closePage(lv);
            addSep(lv + 1, raw, rec);
            startBranch(levels[lv]);
            return;
          }
          std::uint8_t* e = L.buf.data() + kBranchHeader + static_cast<std::size_t>(L.n) * (kl + 8);
          Put32(e, 0);
          Put32(e + 4, rec);
          std::memcpy(e + 8, raw, kl);
          ++L.n;
        };
    startLeaf(levels[0]);
    std::uint8_t raw[256];
    std::uint32_t prevRec = 0;
    int lastOff = kLeafHeader;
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
      for (std::size_t j = 0; j < kl; ++j) raw[j] = t.unmap[k[j]];
      Level* L = &levels[0];
      const int w = EncodeLeafKey(L->buf.data() + L->off, kPageSize - L->off, raw, havePrev ? prevRaw : nullptr, rec,
                                  recLen, t.kl, t.trail);
      if (w >= 0) {
        lastOff = L->off;
        L->off += w;
        ++L->n;
      } else if (haveNext) {
        closePage(0);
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
    for (std::size_t lv = 0; lv < levels.size(); ++lv) {
      if (lv + 1 == levels.size()) levels[lv].buf[0] |= kTypeRoot;
      rootPage = closePage(lv);
    }
    flushOut();
    if (progress) progress(progressTotal, progressTotal);
    return rootPage;
  }

  std::uint64_t CountSubtree(int tagNo, Frame* f, int d) {
    Node* nd = LoadAt(tagNo, f, d);
    std::uint64_t n = static_cast<std::uint64_t>(nd->n);
    if (!nd->leaf) {
      if (d + 1 >= kMaxDepth) Fail(kErrCorrupt, Name() + " ist beschädigt (Baumtiefe).");
      const int kids = nd->n + 1;
      for (int i = 0; i < kids; ++i) {
        f[d].i = i;
        nd = LoadAt(tagNo, f, d);
        f[d + 1] = {nd->kids[static_cast<std::size_t>(i)], 0};
        n += CountSubtree(tagNo, f, d + 1);
      }
    }
    return n;
  }

  std::string VerifyTag(int tagNo);
};

// ---------------------------------------------------------------------------
// Verify

std::string NsxIndex::Impl::VerifyTag(int tagNo) {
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
    if (!seen.insert(f[d].page).second) {
      fault = "Seite mehrfach im Baum";
      return;
    }
    Node* nd = LoadAt(tagNo, f, d);
    if (nd->leaf) {
      if (leafDepth < 0) leafDepth = d;
      if (leafDepth != d) fault = "Blattseiten in verschiedener Tiefe";
      for (int i = 0; i < nd->n; ++i) visitEntry(KeyOf(t, *nd, i), nd->recs[static_cast<std::size_t>(i)]);
      lastLeafKeys = static_cast<std::uint32_t>(nd->n);
      // the stored page must decode to the same size it says it uses
      std::uint8_t buf[kPageSize];
      if (!nd->dirty) {
        ReadAt(buf, kPageSize, nd->page);
        const int used = Get16(buf + 4);
        std::uint8_t predRaw[256];
        const std::uint8_t* ps = PredFor(t, f, d);
        if (ps) {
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
    return e.what();
  }
  if (fault.empty() && anyKeys && lastLeafKeys == 0) fault = "letzte Blattseite ist leer";
  return fault;
}

// ---------------------------------------------------------------------------
// Cursor

namespace {

class NsxCursor final : public idx::TreeCursor {
 public:
  NsxCursor(NsxIndex::Impl& ix, int tag) : ix_(ix), tag_(tag), name_(ix.tags[static_cast<std::size_t>(tag)].tagSpec.name) {}

  bool First() override { return Op([&] { return Edge(false); }); }
  bool Last() override { return Op([&] { return Edge(true); }); }

  bool Next() override {
    return Op([&] {
      if (state_ == kBof) return Edge(false);
      if (state_ == kEof) return false;
      if (!Revalidate()) return SetEof();
      if (after_) {
        after_ = false;
        return true;
      }
      return Step(true);
    });
  }

  bool Prev() override {
    return Op([&] {
      if (state_ == kEof) return Edge(true);
      if (state_ == kBof) return false;
      if (!Revalidate()) return Edge(true);
      after_ = false;
      return Step(false);
    });
  }

  SeekResult Seek(std::string_view key) override {
    SeekResult r = SeekResult::End;
    Op([&] {
      const TagMeta& t = Meta();
      const int len = static_cast<int>(std::min<std::size_t>(key.size(), static_cast<std::size_t>(t.kl)));
      std::uint8_t k[256];
      for (int i = 0; i < len; ++i) k[i] = t.map[static_cast<std::uint8_t>(key[static_cast<std::size_t>(i)])];
      if (!Lower(k, 0, len)) {
        r = SeekResult::End;
        return false;
      }
      r = std::memcmp(cur_.data(), k, static_cast<std::size_t>(len)) == 0 ? SeekResult::Found : SeekResult::After;
      return true;
    });
    return r;
  }

  bool SeekAfter(std::string_view key) override {
    return Op([&] {
      const TagMeta& t = Meta();
      const int len = static_cast<int>(std::min<std::size_t>(key.size(), static_cast<std::size_t>(t.kl)));
      std::uint8_t k[256];
      for (int i = 0; i < len; ++i) k[i] = t.map[static_cast<std::uint8_t>(key[static_cast<std::size_t>(i)])];
      return Lower(k, 0xFFFFFFFFU, len, true);
    });
  }

  bool GoTo(std::string_view key, std::uint32_t recno) override {
    bool found = false;
    Op([&] {
      const TagMeta& t = Meta();
      if (key.size() != static_cast<std::size_t>(t.kl)) Fail(kErrArgument, "Schlüssel mit falscher Länge für den Index.");
      std::uint8_t k[256];
      for (int i = 0; i < t.kl; ++i) k[i] = t.map[static_cast<std::uint8_t>(key[static_cast<std::size_t>(i)])];
      if (!Lower(k, recno, t.kl)) return false;
      found = curRec_ == recno && std::memcmp(cur_.data(), k, static_cast<std::size_t>(t.kl)) == 0;
      return true;
    });
    return found;
  }

  bool Valid() const override { return state_ == kOn; }
  bool Bof() const override { return state_ == kBof || empty_; }
  bool Eof() const override { return state_ == kEof; }
  std::string_view Key() const override {
    return std::string_view(reinterpret_cast<const char*>(raw_.data()), raw_.size());
  }
  std::uint32_t RecNo() const override { return curRec_; }

 private:
  enum State { kEof, kBof, kOn };

  const TagMeta& Meta() { return ix_.tags[static_cast<std::size_t>(tag_)]; }

  template <typename F>
  bool Op(F&& f) {
    ix_.Trim();
    ix_.BeginRead();
    struct Guard {
      NsxIndex::Impl& ix;
      ~Guard() { ix.EndRead(); }
    } g{ix_};
    // the tag list may have changed under us (another process)
    if (static_cast<std::size_t>(tag_) >= ix_.tags.size() || ix_.tags[static_cast<std::size_t>(tag_)].tagSpec.name != name_) {
      const int t = ix_.TagNumber(name_);
      if (t < 0) Fail(kErrNoTag, "Der Tag " + name_ + " fehlt im Index " + ix_.path + ".");
      tag_ = t;
      seen_ = 0;
    }
    empty_ = false;
    return f();
  }

  bool SetEof() {
    state_ = kEof;
    depth_ = 0;
    after_ = false;
    return false;
  }

  void Capture(const Node& nd, int i) {
    const TagMeta& t = Meta();
    const std::size_t kl = static_cast<std::size_t>(t.kl);
    cur_.assign(nd.keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * kl),
                nd.keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i + 1) * kl));
    raw_.resize(kl);
    for (std::size_t j = 0; j < kl; ++j) raw_[j] = t.unmap[cur_[j]];
    curRec_ = nd.recs[static_cast<std::size_t>(i)];
    state_ = kOn;
    seen_ = t.changes;
  }

  // Re-finds the entry after a change of the tag. Returns false when no
  // entry is at or after it. Sets after_ when it now stands on the entry
  // following the vanished one.
  bool Revalidate() {
    if (seen_ == Meta().changes) return true;
    const std::vector<std::uint8_t> key = cur_;
    const std::uint32_t rec = curRec_;
    if (!Lower(key.data(), rec, Meta().kl)) return false;
    after_ = !(curRec_ == rec && cur_ == key);
    return true;
  }

  Node* At(int d) { return ix_.LoadAt(tag_, f_, d); }

  // First entry >= (key, rec) on len bytes (rec 0 and len < kl: prefix).
  bool Lower(const std::uint8_t* key, std::uint32_t rec, int len, bool past = false) {
    const TagMeta& t = Meta();
    after_ = false;
    depth_ = 0;
    f_[0] = {t.root, 0};
    int d = 0;
    Node* nd = At(0);
    while (true) {
      const int i = ix_.LowerIndex(t, *nd, key, rec, len, past);
      if (nd->leaf) {
        if (i < nd->n) {
          f_[d].i = i;
          depth_ = d + 1;
          Capture(*nd, i);
          return true;
        }
        break;
      }
      f_[d].i = i;
      if (d + 1 >= kMaxDepth) Fail(kErrCorrupt, ix_.Name() + " ist beschädigt (Baumtiefe).");
      f_[d + 1] = {nd->kids[static_cast<std::size_t>(i)], 0};
      ++d;
      nd = At(d);
    }
    // nothing in the leaf: the answer is the next entry in order
    depth_ = d + 1;
    f_[d].i = nd->n - 1;
    if (nd->n == 0) {
      // position "before" an empty leaf: climb
      return Climb(true);
    }
    return Climb(true);
  }

  // After the end (forward) / start (backward) of the page at depth_-1:
  // climb to the next branch entry.
  bool Climb(bool forward) {
    int d = depth_ - 1;
    while (d > 0) {
      --d;
      Node* b = At(d);
      const int c = f_[d].i;  // child index we came from
      if (forward && c < b->n) {
        f_[d].i = c;  // separator c
        depth_ = d + 1;
        Capture(*b, c);
        return true;
      }
      if (!forward && c > 0) {
        f_[d].i = c - 1;
        depth_ = d + 1;
        Capture(*b, c - 1);
        return true;
      }
    }
    if (forward) return SetEof();
    state_ = kBof;
    depth_ = 0;
    return false;
  }

  // Descends from child index f_[d].i of the branch at depth d to the
  // first (forward) or last entry below; climbs when all is empty.
  bool Descend(int d, bool forward) {
    while (true) {
      Node* b = At(d);
      if (d + 1 >= kMaxDepth) Fail(kErrCorrupt, ix_.Name() + " ist beschädigt (Baumtiefe).");
      f_[d + 1] = {b->kids[static_cast<std::size_t>(f_[d].i)], 0};
      ++d;
      Node* nd = At(d);
      if (nd->leaf) {
        depth_ = d + 1;
        if (nd->n == 0) {
          f_[d].i = 0;
          return Climb(forward);
        }
        f_[d].i = forward ? 0 : nd->n - 1;
        Capture(*nd, f_[d].i);
        return true;
      }
      f_[d].i = forward ? 0 : nd->n;
    }
  }

  bool Edge(bool last) {
    const TagMeta& t = Meta();
    after_ = false;
    f_[0] = {t.root, 0};
    Node* nd = At(0);
    if (nd->leaf) {
      depth_ = 1;
      if (nd->n == 0) {
        empty_ = true;
        return SetEof();
      }
      f_[0].i = last ? nd->n - 1 : 0;
      Capture(*nd, f_[0].i);
      return true;
    }
    f_[0].i = last ? nd->n : 0;
    if (Descend(0, !last)) return true;
    if (state_ == kEof || state_ == kBof) {
      empty_ = true;
      return SetEof();
    }
    return false;
  }

  bool Step(bool forward) {
    const int d = depth_ - 1;
    Node* nd = At(d);
    if (nd->leaf) {
      const int i = f_[d].i + (forward ? 1 : -1);
      if (i >= 0 && i < nd->n) {
        f_[d].i = i;
        Capture(*nd, i);
        return true;
      }
      return Climb(forward);
    }
    // on a branch entry (separator k): go into the subtree on that side
    const int k = f_[d].i;
    f_[d].i = forward ? k + 1 : k;
    return Descend(d, forward);
  }

  NsxIndex::Impl& ix_;
  int tag_;
  std::string name_;
  State state_ = kEof;
  bool after_ = false;
  bool empty_ = false;
  std::uint64_t seen_ = 0;
  Frame f_[kMaxDepth] = {};
  int depth_ = 0;
  std::vector<std::uint8_t> cur_;
  std::vector<std::uint8_t> raw_;
  std::uint32_t curRec_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Public interface

NsxIndex::NsxIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NsxIndex::~NsxIndex() = default;

std::unique_ptr<NsxIndex> NsxIndex::Open(const std::string& path, Mode mode) { return Open(path, mode, Options{}); }

std::unique_ptr<NsxIndex> NsxIndex::Open(const std::string& path, Mode mode, const Options& options) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->mode = mode;
  impl->opt = options;
  impl->fd = ::open(path.c_str(), (mode == Mode::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (impl->fd < 0) {
    Fail(kErrOpen, "Die Indexdatei " + path + " kann nicht geöffnet werden: " + std::strerror(errno));
  }
  impl->ShareLock(mode == Mode::Exclusive);
  struct stat st {};
  if (::fstat(impl->fd, &st) != 0 || st.st_size < kPageSize) {
    Fail(kErrCorrupt, "Die Indexdatei " + path + " ist keine NSX-Indexdatei oder beschädigt.");
  }
  if (impl->Locking()) impl->Lock(F_RDLCK);
  try {
    std::uint8_t buf[kPageSize];
    impl->ReadAt(buf, kPageSize, 0);
    if (Impl::Marked(buf)) {
      Fail(kErrIndexStale, "Die Indexdatei " + path + " ist unvollständig geschrieben und muss neu aufgebaut werden.");
    }
    impl->ParseHeader(buf);
  } catch (...) {
    if (impl->Locking()) impl->Unlock();
    throw;
  }
  if (impl->Locking()) impl->Unlock();
  return std::unique_ptr<NsxIndex>(new NsxIndex(std::move(impl)));
}

std::unique_ptr<NsxIndex> NsxIndex::Create(const std::string& path, Mode mode) { return Create(path, mode, Options{}); }

std::unique_ptr<NsxIndex> NsxIndex::Create(const std::string& path, Mode mode, const Options& options) {
  if (mode == Mode::ReadOnly) Fail(kErrArgument, "Eine Indexdatei kann nicht schreibgeschützt angelegt werden.");
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->mode = mode;
  impl->opt = options;
  impl->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (impl->fd < 0) {
    Fail(kErrCreate, "Die Indexdatei " + path + " kann nicht angelegt werden: " + std::strerror(errno));
  }
  impl->ShareLock(true);  // nobody else may have the file open while it is emptied
  if (impl->Locking()) impl->Lock(F_WRLCK);
  try {
    if (::ftruncate(impl->fd, 0) != 0) Fail(kErrCreate, "Die Indexdatei " + path + " kann nicht angelegt werden.");
    impl->fileSize = kPageSize;
    impl->freeHead = kNoPage;
    impl->version = 0;
    std::uint8_t buf[kPageSize] = {};
    impl->SerializeHeader(buf);
    impl->WriteAt(buf, kPageSize, 0);
    std::memcpy(impl->rootPage, buf, kPageSize);
    impl->headerValid = true;
  } catch (...) {
    if (impl->Locking()) impl->Unlock();
    throw;
  }
  if (impl->Locking()) impl->Unlock();
  if (mode != Mode::Exclusive) impl->ShareLock(false);
  return std::unique_ptr<NsxIndex>(new NsxIndex(std::move(impl)));
}

const std::string& NsxIndex::path() const noexcept { return impl_->path; }
NsxIndex::Mode NsxIndex::mode() const noexcept { return impl_->mode; }

namespace {
struct ReadScope {
  NsxIndex::Impl& ix;
  explicit ReadScope(NsxIndex::Impl& i) : ix(i) {
    ix.Trim();
    ix.BeginRead();
  }
  ~ReadScope() { ix.EndRead(); }
};
}  // namespace

int NsxIndex::TagCount() {
  ReadScope s(*impl_);
  return static_cast<int>(impl_->tags.size());
}

TagSpec NsxIndex::Tag(int tag) {
  ReadScope s(*impl_);
  impl_->CheckTag(tag);
  return impl_->tags[static_cast<std::size_t>(tag)].tagSpec;
}

std::vector<std::string> NsxIndex::TagNames() {
  ReadScope s(*impl_);
  std::vector<std::string> names;
  for (const auto& t : impl_->tags) names.push_back(t.tagSpec.name);
  return names;
}

int NsxIndex::FindTag(std::string_view name) {
  ReadScope s(*impl_);
  return impl_->TagNumber(name);
}

std::vector<std::string> NsxIndex::MissingTags(const std::vector<std::string>& expected) {
  ReadScope s(*impl_);
  std::vector<std::string> missing;
  for (const auto& e : expected) {
    if (impl_->TagNumber(e) < 0) missing.push_back(e);
  }
  return missing;
}

void NsxIndex::RequireTags(const std::vector<std::string>& expected) {
  const auto missing = MissingTags(expected);
  if (missing.empty()) return;
  std::string list;
  for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
  Fail(kErrTagMissing, "Im Index " + impl_->path + " fehlen " + std::to_string(missing.size()) +
                           (missing.size() == 1 ? " Tag: " : " Tags: ") + list + ".");
}

NsxIndex::Update::Update(NsxIndex& index) : index_(&index) { index_->impl_->BeginWrite(); }

NsxIndex::Update::~Update() {
  if (!index_) return;
  try {
    index_->impl_->EndWrite();
  } catch (...) {
    // a failed write leaves the mark set: the next use reports the index stale
  }
}

void NsxIndex::Update::Commit() {
  NsxIndex* ix = index_;
  if (!ix) return;
  index_ = nullptr;
  ix->impl_->EndWrite();
}

void NsxIndex::Update::MarkNow() {
  Impl& ix = *index_->impl_;
  ix.Touch();
  if (::fdatasync(ix.fd) != 0) {
    ix.broken = true;
    Fail(kErrWrite, ix.Name() + " kann nicht geschrieben werden: " + std::strerror(errno));
  }
}

void NsxIndex::Update::Abandon() {
  NsxIndex* ix = index_;
  if (!ix) return;
  index_ = nullptr;
  try {
    ix->impl_->Touch();
  } catch (...) {
  }
  ix->impl_->broken = true;
  try {
    ix->impl_->EndWrite();
  } catch (...) {
  }
}

namespace {
// Runs a change inside an update; a failure half-way marks the file stale.
template <typename F>
auto Change(NsxIndex::Impl& ix, F&& f) {
  ix.Trim();
  ix.BeginWrite();
  try {
    auto r = f();
    ix.EndWrite();
    return r;
  } catch (const EngineError& e) {
    // Refusals come before anything is changed; any other failure may have
    // left the cached pages half-changed.
    const int c = e.code();
    const bool refused = c == kErrArgument || c == kErrNoTag || c == kErrReadOnly || c == kErrLock ||
                         c == kErrExclusive || c == kErrIndexStale;
    ix.broken = ix.broken || (ix.marked && !refused);
    try {
      ix.EndWrite();
    } catch (...) {
    }
    throw;
  } catch (...) {
    ix.broken = ix.broken || ix.marked;
    try {
      ix.EndWrite();
    } catch (...) {
    }
    throw;
  }
}

std::vector<std::uint8_t> SortedKey(const TagMeta& t, std::string_view key) {
  if (key.size() != static_cast<std::size_t>(t.kl)) Fail(kErrArgument, "Schlüssel mit falscher Länge für den Index.");
  std::vector<std::uint8_t> k(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) k[i] = t.map[static_cast<std::uint8_t>(key[i])];
  return k;
}
}  // namespace

bool NsxIndex::Insert(int tag, std::string_view key, std::uint32_t recno) {
  return Change(*impl_, [&] {
    impl_->CheckTag(tag);
    TagMeta& t = impl_->tags[static_cast<std::size_t>(tag)];
    if (recno == 0) Fail(kErrArgument, "Satznummer 0 im Index.");
    const auto k = SortedKey(t, key);
    if (t.tagSpec.unique) {
      NsxCursor c(*impl_, tag);
      if (c.Seek(key) == SeekResult::Found) return false;
    }
    return impl_->Insert(tag, k.data(), recno);
  });
}

bool NsxIndex::Remove(int tag, std::string_view key, std::uint32_t recno) {
  return Change(*impl_, [&] {
    impl_->CheckTag(tag);
    const auto k = SortedKey(impl_->tags[static_cast<std::size_t>(tag)], key);
    return impl_->Remove(tag, k.data(), recno);
  });
}

bool NsxIndex::Contains(int tag, std::string_view key, std::uint32_t recno) {
  ReadScope s(*impl_);
  impl_->CheckTag(tag);
  const auto k = SortedKey(impl_->tags[static_cast<std::size_t>(tag)], key);
  Frame f[kMaxDepth];
  return impl_->FindExact(tag, k.data(), recno, f) >= 0;
}

std::uint64_t NsxIndex::KeyCount(int tag) {
  ReadScope s(*impl_);
  impl_->CheckTag(tag);
  TagMeta& t = impl_->tags[static_cast<std::size_t>(tag)];
  if (t.countAt != t.changes) {
    Frame f[kMaxDepth];
    f[0] = {t.root, 0};
    t.count = impl_->CountSubtree(tag, f, 0);
    t.countAt = t.changes;
  }
  return t.count;
}

std::unique_ptr<KeyCursor> NsxIndex::NewCursor(int tag) {
  ReadScope s(*impl_);
  impl_->CheckTag(tag);
  auto cur = std::make_unique<NsxCursor>(*impl_, tag);
  if (impl_->tags[static_cast<std::size_t>(tag)].tagSpec.descending) {
    return std::make_unique<idx::ReverseCursor>(std::move(cur));
  }
  return cur;
}

std::string NsxIndex::Verify(int tag) {
  ReadScope s(*impl_);
  impl_->CheckTag(tag);
  return impl_->VerifyTag(tag);
}

int NsxIndex::CreateTag(const TagSpec& specIn, KeyBuffer& keys, const ProgressFn& progress) {
  TagSpec tagSpec = specIn;
  tagSpec.name = UpperAscii(tagSpec.name);
  Impl::CheckSpec(tagSpec);
  if (keys.keyLength() != tagSpec.keyLength) Fail(kErrArgument, "Schlüssel mit falscher Länge für den Index.");
  return Change(*impl_, [&] {
    Impl& ix = *impl_;
    int no = ix.TagNumber(tagSpec.name);
    if (no < 0 && static_cast<int>(ix.tags.size()) >= kMaxTags) {
      Fail(kErrArgument, "Der Index " + ix.path + " hat schon " + std::to_string(kMaxTags) + " Tags.");
    }
    ix.Touch();
    std::uint32_t oldRoot = 0;
    std::uint32_t headerPage;
    if (no >= 0) {
      oldRoot = ix.tags[static_cast<std::size_t>(no)].root;
      headerPage = ix.tags[static_cast<std::size_t>(no)].headerPage;
    } else {
      headerPage = ix.fileSize;  // the header page comes first, as other engines do
      ix.fileSize += kPageSize;
    }
    TagMeta t;
    t.tagSpec = tagSpec;
    t.headerPage = headerPage;
    ix.SetupTag(t);
    // build under a temporary number so the old tree stays readable until the swap
    ix.tags.push_back(t);
    const int buildNo = static_cast<int>(ix.tags.size()) - 1;
    try {
      ix.tags[static_cast<std::size_t>(buildNo)].root = ix.BuildFrom(buildNo, keys, progress);
    } catch (...) {
      ix.tags.pop_back();
      keys.Clear();
      throw;
    }
    // keys were mapped in place; the buffer is consumed
    keys.Clear();
    TagMeta built = ix.tags.back();
    ix.tags.pop_back();
    if (no >= 0) {
      // free the old tree, then put the new definition in place
      ix.FreeSubtree(no, oldRoot, 0);
      built.changes = ++ix.globalChanges;
      ix.tags[static_cast<std::size_t>(no)] = built;
    } else {
      ix.tags.push_back(built);
      no = static_cast<int>(ix.tags.size()) - 1;
    }
    ix.tags[static_cast<std::size_t>(no)].headerDirty = true;
    // pages of the build were written directly; their cache slots are empty
    return no;
  });
}

void NsxIndex::DropTag(std::string_view name) {
  Change(*impl_, [&] {
    Impl& ix = *impl_;
    const int no = ix.TagNumber(name);
    if (no < 0) Fail(kErrNoTag, "Der Index " + ix.path + " hat keinen Tag " + std::string(name) + ".");
    ix.FreeSubtree(no, ix.tags[static_cast<std::size_t>(no)].root, 0);
    ix.FreePage(ix.tags[static_cast<std::size_t>(no)].headerPage);
    // cached pages carry tag numbers: drop them, the numbers shift
    for (auto& slot : ix.byPage) {
      if (slot && !slot->dirty) {
        slot.reset();
        --ix.resident;
      }
    }
    for (auto& slot : ix.byPage) {
      if (slot && !slot->free) {
        if (slot->tag > no) --slot->tag;
      }
    }
    ix.tags.erase(ix.tags.begin() + no);
    for (auto& t : ix.tags) t.changes = ++ix.globalChanges;
    return 0;
  });
}

void NsxIndex::RebuildAll(const std::vector<TagSpec>& specs,
                          const std::function<void(int tag, KeyBuffer& keys)>& collect, const ProgressFn& progress) {
  if (static_cast<int>(specs.size()) > kMaxTags) Fail(kErrArgument, "Zu viele Tags für einen Index.");
  for (const auto& s : specs) {
    TagSpec u = s;
    u.name = UpperAscii(u.name);
    Impl::CheckSpec(u);
  }
  Impl& ix = *impl_;
  // The file is emptied: nobody else may have it open meanwhile.
  const bool shared = ix.mode != Mode::Exclusive;
  if (shared) {
    try {
      ix.ShareLock(true);
    } catch (...) {
      ix.ShareLock(false);
      throw;
    }
  }
  struct BackToShared {
    Impl& ix;
    bool on;
    ~BackToShared() {
      if (!on) return;
      try {
        ix.ShareLock(false);
      } catch (...) {
      }
    }
  } back{ix, shared};
  Update update(*this);
  ix.Touch();
  ix.DropCache();
  ix.tags.clear();
  ix.freeHead = kNoPage;
  ix.fileSize = kPageSize;
  if (::ftruncate(ix.fd, kPageSize) != 0) {
    ix.broken = true;
    Fail(kErrWrite, ix.Name() + " kann nicht geschrieben werden.");
  }
  // progress over all tags: count as tags are collected
  for (std::size_t i = 0; i < specs.size(); ++i) {
    KeyBuffer keys(specs[i].keyLength);
    collect(static_cast<int>(i), keys);
    const std::uint64_t n = keys.size();
    ProgressFn sub;
    if (progress) {
      const std::uint64_t part = i;
      const std::uint64_t parts = specs.size();
      sub = [&progress, part, parts](std::uint64_t done, std::uint64_t total) {
        const std::uint64_t per = 1000000;
        progress(part * per + (total ? done * per / total : per), parts * per);
      };
    }
    (void)n;
    CreateTag(specs[i], keys, sub);
  }
  update.Commit();
}

}  // namespace xb

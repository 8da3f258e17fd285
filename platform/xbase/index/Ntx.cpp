/*
 * Reads NTX index files through cursors and does not write to them. A cursor move takes a shared
 * lock, reads the header again and then walks the tree along a path of page and slot pairs. The
 * page cache and the header values belong to the index and are shared by its cursors. When the
 * header shows a new version or root, the cache is emptied and a generation number goes up, which
 * tells a cursor to search for its place again. The current key and record number are copied into
 * the cursor, so they can be read without a lock.
 */
#include "platform/xbase/index/Ntx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/xbase/base/Error.h"
#include "platform/xbase/index/Nsx.h"
#include "platform/xbase/index/ReverseCursor.h"

namespace xb {

namespace {

constexpr int kPage = 1024;
// Size of a cursor's path. The limit also stops a descent through child references that form a
// loop.
constexpr int kMaxDepth = 32;

// Numbers are stored low byte first: the bytes 00 04 give 1024.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  // Widened before the shift, since a top byte of 80 hex or more would not fit into a signed int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

[[noreturn]] void Fail(int code, const std::string& what) { throw EngineError(code, what); }

// Takes the text up to the first zero byte, or all max bytes when the field is filled completely.
std::string CString(const std::uint8_t* p, std::size_t max) {
  std::size_t n = 0;
  while (n < max && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

// Header page: type (2), version (2), root (4), next free page (4), item size
// (2, key length + 8), key length (2), decimals (2), max items per page (2),
// half page (2), key expression (256), unique (1), -, descending (1), -,
// FOR expression (256), tag name (12). Pages: item count (2), then
// max items + 1 offsets (2 each) of the items; an item is the page of the
// keys before it (4, 0 in leaves), recno (4) and key; item number `count`
// only holds the page of the keys after the last one.
struct NtxIndex::Impl {
  std::string path;
  int fd = -1;
  std::string keyExpr;
  std::string condition;
  int kl = 0;
  int dec = 0;
  int maxItems = 0;
  bool unique = false;
  bool descending = false;
  std::uint32_t root = 0;
  std::uint16_t version = 0;
  // Refreshed with each header read; page references are checked against it.
  std::uint64_t fileSize = 0;
  // Goes up when the cached pages are dropped. It starts at 1 and a cursor's seen_ at 0, so a new
  // cursor does not count as up to date.
  std::uint64_t generation = 1;
  // Checked pages by their file offset.
  std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> pages;
  int depth = 0;
  // Cleared for good once the system rejects open file description locks; after that classic locks
  // are used.
  bool ofd = true;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  std::string Name() const { return "Die Indexdatei " + path; }

  // Reads exactly n bytes, going on after short reads and signals. Reaching the end of the file
  // early counts as damage.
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

  void Lock(short type) {
    // Zeroed in full, because open file description locks require the process id field to be 0.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(kIndexLockOffset);
    fl.l_len = 1;
    // A program updating the file holds the lock only briefly: wait for it,
    // but not for ever.
    for (int waited = 0;; ++waited) {
      if (::fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &fl) == 0) return;
      if (errno == EINVAL && ofd) {  // no OFD locks here: classic POSIX locks
        ofd = false;
        continue;
      }
      if (errno != EACCES && errno != EAGAIN && errno != EINTR) return;  // no locks here: read unlocked
      // 1000 waits of 10 ms, so a busy file is given up after about 10 seconds.
      if (waited >= 1000) throw LockError(Name() + " wird gerade von einem anderen Programm geändert.");
      ::usleep(10000);
    }
  }

  void ReadHeader() {
    std::uint8_t h[kPage];
    ReadAt(h, kPage, 0);
    const std::uint16_t type = Get16(h);
    // Both bits of 0006 hex must be set and the top bit clear: type 6 passes, type 2 does not.
    if ((type & 0x8000) || (type & 0x0006) != 0x0006) Fail(kErrCorrupt, Name() + " ist keine NTX-Indexdatei.");
    const std::uint16_t ver = Get16(h + 2);
    const std::uint32_t rt = Get32(h + 4);
    const int itemSize = Get16(h + 12);
    kl = Get16(h + 14);
    dec = Get16(h + 16);
    maxItems = Get16(h + 18);
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail(kErrRead, Name() + " kann nicht gelesen werden.");
    fileSize = static_cast<std::uint64_t>(st.st_size);
    // The page must have room for the count, maxItems + 1 offsets and maxItems full items. With
    // key length 10 an item takes 18 bytes, and 51 items fill the page exactly: 2 + 104 + 918 =
    // 1024. The root must be a whole page inside the file, at a multiple of 1024 and not at the
    // header.
    if (kl < 1 || kl > 256 || itemSize != kl + 8 || maxItems < 2 ||
        2 + (maxItems + 1) * 2 + (maxItems + 1) * itemSize > kPage + itemSize || rt == 0 || (rt & 0x3FF) ||
        rt + kPage > fileSize) {
      Fail(kErrCorrupt, Name() + " ist beschädigt (Kopf).");
    }
    keyExpr = CString(h + 22, 256);
    unique = h[278] != 0;
    descending = h[280] != 0;
    condition = CString(h + 282, 256);
    // Cached pages describe the old state of the file once either value has changed. This runs
    // under the lock, before a cursor touches a page.
    if (ver != version || rt != root) {
      pages.clear();
      ++generation;
    }
    version = ver;
    root = rt;
  }

  // Returns a checked page from the cache or the file. The pointer must not be kept across another
  // call, which may empty the cache.
  const std::uint8_t* Page(std::uint32_t off) {
    auto it = pages.find(off);
    if (it != pages.end()) return it->second.data();
    if (off == 0 || (off & 0x3FF) || off + kPage > fileSize) Fail(kErrCorrupt, Name() + " ist beschädigt (Seitenverweis).");
    std::vector<std::uint8_t> buf(kPage);
    ReadAt(buf.data(), kPage, off);
    const int n = Get16(buf.data());
    if (n > maxItems) Fail(kErrCorrupt, Name() + " ist beschädigt (Seite).");
    // Includes item n, which holds just the last child. Once these offsets are checked, Item and
    // Child can be used for slots 0 to n without further tests.
    for (int i = 0; i <= n; ++i) {
      const int o = Get16(buf.data() + 2 + 2 * i);
      if (o < 2 || o + kl + 8 > kPage) Fail(kErrCorrupt, Name() + " ist beschädigt (Seite).");
    }
    // Keeps the cache to about 4 MB; pages still needed are read again.
    if (pages.size() > 4096) pages.clear();
    return pages.emplace(off, std::move(buf)).first->second.data();
  }

  static int Count(const std::uint8_t* p) { return Get16(p); }
  // Items are found through the offset table, so their order in the page need not be the key
  // order.
  static const std::uint8_t* Item(const std::uint8_t* p, int i) { return p + Get16(p + 2 + 2 * i); }
  static std::uint32_t Child(const std::uint8_t* p, int i) { return Get32(Item(p, i)); }

  // trees are ascending, descending files included (see ReverseCursor.h)
  static int Cmp(const std::uint8_t* a, const std::uint8_t* b, int len) {
    return std::memcmp(a, b, static_cast<std::size_t>(len));
  }
};

namespace {

struct Frame {
  std::uint32_t page;
  int i;
};

// The top frame of the path names the current entry while the state is kOn. Moves return whether
// the cursor stands on an entry afterwards.
class NtxCursor final : public idx::TreeCursor {
 public:
  explicit NtxCursor(NtxIndex::Impl& ix) : ix_(ix) {}

  bool First() override { return Op([&] { return Edge(true); }); }
  bool Last() override { return Op([&] { return Edge(false); }); }
  bool Next() override {
    return Op([&] {
      if (state_ == kBof) return Edge(true);
      if (state_ == kEof) return false;
      if (!Revalidate()) return SetEof();
      return Step(true);
    });
  }
  bool Prev() override {
    return Op([&] {
      if (state_ == kEof) return Edge(false);
      if (state_ == kBof) return false;
      // No entry at or after the old key is left, so the last entry of the tree is the one before
      // it.
      if (!Revalidate()) return Edge(false);
      return Step(false);
    });
  }

  SeekResult Seek(std::string_view key) override {
    SeekResult r = SeekResult::End;
    Op([&] {
      // A short key is searched as a prefix, and bytes beyond the key length are ignored.
      const int len = static_cast<int>(std::min<std::size_t>(key.size(), static_cast<std::size_t>(ix_.kl)));
      const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
      if (!Lower(k, len)) return false;
      r = std::memcmp(key_.data(), k, static_cast<std::size_t>(len)) == 0 ? SeekResult::Found : SeekResult::After;
      return true;
    });
    return r;
  }

  // Goes to the first entry behind all those that start with key.
  bool SeekAfter(std::string_view key) override {
    return Op([&] {
      const int len = static_cast<int>(std::min<std::size_t>(key.size(), static_cast<std::size_t>(ix_.kl)));
      return Lower(reinterpret_cast<const std::uint8_t*>(key.data()), len, true);
    });
  }

  bool GoTo(std::string_view key, std::uint32_t recno) override {
    bool found = false;
    Op([&] {
      if (key.size() != static_cast<std::size_t>(ix_.kl)) Fail(kErrArgument, "Schlüssel mit falscher Länge für den Index.");
      const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
      if (!Lower(k, ix_.kl)) return false;
      // The tree search looks at the key alone, so the entries with an equal key are walked one by
      // one for the record number. If it is not among them, the cursor ends on the next higher key
      // or at the end.
      while (std::memcmp(key_.data(), k, key.size()) == 0) {
        if (rec_ == recno) {
          found = true;
          return true;
        }
        if (!Step(true)) return false;
      }
      return true;
    });
    return found;
  }

  bool Valid() const override { return state_ == kOn; }
  bool Bof() const override { return state_ == kBof; }
  bool Eof() const override { return state_ == kEof; }
  std::string_view Key() const override {
    return std::string_view(reinterpret_cast<const char*>(key_.data()), key_.size());
  }
  std::uint32_t RecNo() const override { return rec_; }

 private:
  enum State { kEof, kBof, kOn };

  template <typename F>
  bool Op(F&& f) {
    ix_.Lock(F_RDLCK);
    // Releases the lock on each way out, exceptions included.
    struct Guard {
      NtxIndex::Impl& ix;
      ~Guard() { ix.Lock(F_UNLCK); }
    } g{ix_};
    ix_.ReadHeader();
    return f();
  }

  bool SetEof() {
    state_ = kEof;
    return false;
  }

  void Capture() {
    // An item has its child page in bytes 0 to 3, the record number in 4 to 7 and the key from
    // byte 8.
    const std::uint8_t* p = ix_.Page(f_[depth_ - 1].page);
    const std::uint8_t* it = NtxIndex::Impl::Item(p, f_[depth_ - 1].i);
    key_.assign(it + 8, it + 8 + ix_.kl);
    rec_ = Get32(it + 4);
    state_ = kOn;
    seen_ = ix_.generation;
  }

  // After a change in the file the stored path may point anywhere, so the key is searched from the
  // root and equal keys are passed until the record number fits. The key is copied first because
  // each step overwrites key_.
  bool Revalidate() {
    if (seen_ == ix_.generation) return true;
    const std::vector<std::uint8_t> k = key_;
    const std::uint32_t r = rec_;
    if (!Lower(k.data(), ix_.kl)) return false;
    while (key_ == k && rec_ != r) {
      if (!Step(true)) return false;
    }
    return true;
  }

  void Push(std::uint32_t page, int i) {
    if (depth_ >= kMaxDepth) Fail(kErrCorrupt, ix_.Name() + " ist beschädigt (Baumtiefe).");
    f_[depth_++] = {page, i};
  }

  // Goes down from child slot f_[top].i to the first (forward) or last entry.
  bool Down(bool forward) {
    // A child of 0 marks a leaf. Going forward a page is entered at slot 0, going backward at slot
    // Count, the child after the last entry.
    while (true) {
      const std::uint8_t* p = ix_.Page(f_[depth_ - 1].page);
      const std::uint32_t c = NtxIndex::Impl::Child(p, f_[depth_ - 1].i);
      if (c == 0) break;
      const std::uint8_t* cp = ix_.Page(c);
      Push(c, forward ? 0 : NtxIndex::Impl::Count(cp));
    }
    const std::uint8_t* p = ix_.Page(f_[depth_ - 1].page);
    // A slot lies before the entry with the same number, so going backward the entry is slot - 1,
    // and slot 0 has none in this page.
    if (!forward) {
      if (f_[depth_ - 1].i == 0) return Up(false);
      --f_[depth_ - 1].i;
    } else if (f_[depth_ - 1].i >= NtxIndex::Impl::Count(p)) {
      return Up(true);
    }
    Capture();
    return true;
  }

  // Climbs until a page has an entry next to the child just left. Coming from child 1, that is
  // entry 1 going forward and entry 0 going backward. Past the root the cursor is at the end or
  // the beginning.
  bool Up(bool forward) {
    while (--depth_ > 0) {
      const std::uint8_t* p = ix_.Page(f_[depth_ - 1].page);
      Frame& fr = f_[depth_ - 1];
      if (forward && fr.i < NtxIndex::Impl::Count(p)) {
        Capture();
        return true;
      }
      if (!forward && fr.i > 0) {
        --fr.i;
        Capture();
        return true;
      }
    }
    depth_ = 0;
    if (forward) return SetEof();
    state_ = kBof;
    return false;
  }

  bool Edge(bool first) {
    depth_ = 0;
    const std::uint8_t* rp = ix_.Page(ix_.root);
    Push(ix_.root, first ? 0 : NtxIndex::Impl::Count(rp));
    if (Down(first)) return true;
    // Also covers Last on an empty tree, where Down leaves the state at the beginning: an empty
    // index reports its end in both directions.
    return SetEof();
  }

  bool Step(bool forward) {
    Frame& fr = f_[depth_ - 1];
    if (forward) {
      ++fr.i;  // the child slot after the entry
      return Down(true);
    }
    return Down(false);  // the child slot before the entry is the entry's own
  }

  // Finds the first entry whose first len bytes are not below k, or with past the first one above.
  // An equal branch entry does not stop the descent, since equal keys may lie in the child before
  // it.
  bool Lower(const std::uint8_t* k, int len, bool past = false) {
    depth_ = 0;
    std::uint32_t page = ix_.root;
    while (true) {
      const std::uint8_t* p = ix_.Page(page);
      int lo = 0;
      int hi = NtxIndex::Impl::Count(p);
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = NtxIndex::Impl::Cmp(NtxIndex::Impl::Item(p, mid) + 8, k, len);
        if (c < 0 || (past && c == 0)) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      Push(page, lo);
      const std::uint32_t c = NtxIndex::Impl::Child(p, lo);
      if (c == 0) break;
      page = c;
    }
    const std::uint8_t* p = ix_.Page(f_[depth_ - 1].page);
    if (f_[depth_ - 1].i < NtxIndex::Impl::Count(p)) {
      Capture();
      return true;
    }
    // All entries of the leaf are smaller, so the next one is in a branch above. Searching B with
    // A in the leaf and B in its parent ends on the parent's entry.
    return Up(true);
  }

  NtxIndex::Impl& ix_;
  State state_ = kEof;
  Frame f_[kMaxDepth] = {};
  int depth_ = 0;
  std::vector<std::uint8_t> key_;
  std::uint32_t rec_ = 0;
  std::uint64_t seen_ = 0;
};

}  // namespace

NtxIndex::NtxIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NtxIndex::~NtxIndex() = default;

// The descriptor belongs to Impl from the start, so it is closed when a later step throws.
std::unique_ptr<NtxIndex> NtxIndex::Open(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  // As every table file: without blocking (a FIFO in its place would wait
  // for a writer for ever), not through a link, and only a regular file.
  impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (impl->fd < 0)
    Fail(kErrOpen, "Die Indexdatei " + path + " kann nicht geöffnet werden: " +
                       (errno == ELOOP ? std::string("sie ist ein symbolischer Verweis") : std::strerror(errno)));
  struct stat st {};
  // Non-blocking mode was needed just for opening and is switched off once the file has proved to
  // be a regular one.
  if (::fstat(impl->fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(impl->fd, F_SETFL, ::fcntl(impl->fd, F_GETFL) & ~O_NONBLOCK) != 0)
    Fail(kErrOpen, "Die Indexdatei " + path + " kann nicht geöffnet werden: keine Datei");
  impl->Lock(F_RDLCK);
  try {
    impl->ReadHeader();
  } catch (...) {
    impl->Lock(F_UNLCK);
    throw;
  }
  impl->Lock(F_UNLCK);
  return std::unique_ptr<NtxIndex>(new NtxIndex(std::move(impl)));
}

// These values come from the latest header read, so a cursor move can change them, and the
// returned strings with them.
const std::string& NtxIndex::keyExpr() const noexcept { return impl_->keyExpr; }
const std::string& NtxIndex::condition() const noexcept { return impl_->condition; }
int NtxIndex::keyLength() const noexcept { return impl_->kl; }
int NtxIndex::decimals() const noexcept { return impl_->dec; }
bool NtxIndex::unique() const noexcept { return impl_->unique; }
bool NtxIndex::descending() const noexcept { return impl_->descending; }

std::unique_ptr<KeyCursor> NtxIndex::NewCursor() {
  // The cursor keeps a reference to the index data, so the index must outlive it.
  auto cur = std::make_unique<NtxCursor>(*impl_);
  if (impl_->descending) return std::make_unique<idx::ReverseCursor>(std::move(cur));
  return cur;
}

}  // namespace xb

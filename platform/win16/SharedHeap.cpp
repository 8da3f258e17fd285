// Global blocks shared by the programs of one user session.
//
// A block is a file g<HHHH> in the session directory (mode 0600), named by
// its 16-bit handle, so that the handle is unique in the session and any
// program of the session can open it. The file starts with a 64-byte header,
// then the data; a program that locks one of its own blocks maps the whole
// file with MAP_SHARED, so that what a receiver writes into it is seen at
// once (a peer's block is copied instead, see below).
//
// Header: 0 magic "KGB1", 4 size (bytes asked for), 8 flags (GMEM_DDESHARE),
// 12 owner pid, 16 owner start time; the rest is zero.
//
// LIFETIME AND OWNERSHIP
//
// Every block has one owner, the process recorded in its header. The owner
// is the process that allocated the block, until another process locks,
// reallocates or frees it: from then on that process owns it. This is the
// hand-over of the suite: the sender posts the handle, the receiver locks,
// reads and frees it, and a block the receiver has touched survives the
// sender. Reading or filling a record through a far pointer (LockForPeek,
// ResolveFarPointer) changes nothing: the caller keeps its request record.
//
// When the owner ends, the block is reclaimed: whichever program of the
// session next looks at it (or sweeps the directory, as every program does
// when it joins and every 256 allocations) removes the file. A block posted
// by a program that then ended before the receiver locked it is therefore
// gone, as a shared block of an ended task was on Windows. A program that
// leaves the session normally removes the blocks it owns at once.
//
// Lock counts are per process: GlobalLock / GlobalUnlock count in the
// process that calls them, and the mapping lives until its count drops to
// 0. GlobalFree fails while the calling process holds a lock; a lock that
// another process holds does not stop it, and costs that process nothing,
// since its mapping of the removed file stays valid until it unlocks.
//
// Files only grow (their room reserved with posix_fallocate, so that writing
// through a mapping cannot fail on a full disk). Shrinking keeps the file and clears the bytes beyond the
// new size, so a process that mapped the longer block never touches memory
// past the end of its file (which would raise SIGBUS); growing extends the
// file, and a process that mapped it before sees no more than its mapping
// (GlobalSize reports the smaller of the two).
//
// All header reads and changes happen under the session lock, so an
// ownership change and a sweep cannot cross.
//
// PEERS' BLOCKS ARE NEVER MAPPED
//
// Any program of the session can cut a block file short (ftruncate) while
// another has it mapped, and touching a mapped page past the end of its file
// kills the toucher with SIGBUS. So a block that another program owns when
// we lock or peek at it (the request records of our callers, the blocks they
// hand over) is read into memory of our own with pread, and what we changed
// in it is written back with pwrite when our lock count drops to 0 (for a
// far pointer: when its FarPointerScope ends, before the answer goes back),
// only the bytes that changed and only as far as the file still reaches. A
// file cut short before the read gives a shorter block (a record that does
// not fit resolves to nothing), one cut short later only loses the bytes
// past its new end: never a signal. Only our own blocks are mapped (their
// owner must see what the receiver writes into them at once).
//
// A mapping whose lock count drops to 0 is kept for a while, so that a
// program that peeks at the same request block again and again (a server
// reading the records of its callers) does not open and map the file each
// time. Before a kept mapping is used again, under the session lock, the
// file at the block's path must still be the one mapped (same device and
// inode, same length) and the header in the mapping must be valid with a
// live owner; a block freed, reallocated to a new size or replaced by a new
// block of the same handle fails that test and is opened afresh. The kept
// mapping holds the old file, so its inode number cannot be handed to a new
// file meanwhile.
//
// A peer's block of up to kKeptCopyBytes (a request record and its strings)
// is read whole, header and data in one read, and its copy is kept the same
// way with the file open: a server asked again and again with the same
// request block neither opens nor closes it each time. Before the copy
// serves again, under the session lock, the open file must still be linked
// (block files are created and removed, never renamed: a linked file is
// still the one at the block's path) with the same device, inode and
// length; it is then read afresh whole, and its header must be valid with a
// live owner that is not us (a block we own is mapped instead).
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/SessionCore.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace win16::detail {
namespace {

constexpr uint32_t kBlockMagic = 0x3142474Bu;  // "KGB1"
constexpr std::size_t kHeader = 64;
// Files up to this length (header included) are read whole when peeked at,
// and their copies kept.
constexpr std::size_t kKeptCopyBytes = kHeader + 64 * 1024;

uid_t Uid() {
  static const uid_t uid = ::getuid();
  return uid;
}

// Reads up to n bytes from offset 0; the count read (short at the file's end).
std::size_t ReadFrom0(int fd, uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

struct Header {
  uint32_t size = 0;
  uint16_t flags = 0;
  ProcessId owner;
};

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool ParseHeader(const uint8_t* b, Header& h) {
  if (Get32(b) != kBlockMagic) return false;
  h.size = Get32(b + 4);
  h.flags = static_cast<uint16_t>(b[8] | (b[9] << 8));
  h.owner.pid = static_cast<int32_t>(Get32(b + 12));
  h.owner.start = Get32(b + 16) | (static_cast<uint64_t>(Get32(b + 20)) << 32);
  return h.size <= kMaxGlobalSize;
}

bool ReadHeaderFd(int fd, Header& h) {
  uint8_t b[kHeader];
  if (::pread(fd, b, kHeader, 0) != static_cast<ssize_t>(kHeader)) return false;
  return ParseHeader(b, h);
}

void FormatHeader(const Header& h, uint8_t* b) {
  std::memset(b, 0, kHeader);
  Put32(b, kBlockMagic);
  Put32(b + 4, h.size);
  b[8] = static_cast<uint8_t>(h.flags);
  b[9] = static_cast<uint8_t>(h.flags >> 8);
  Put32(b + 12, static_cast<uint32_t>(h.owner.pid));
  Put32(b + 16, static_cast<uint32_t>(h.owner.start));
  Put32(b + 20, static_cast<uint32_t>(h.owner.start >> 32));
}

bool WriteHeaderFd(int fd, const Header& h) {
  uint8_t b[kHeader];
  FormatHeader(h, b);
  return ::pwrite(fd, b, kHeader, 0) == static_cast<ssize_t>(kHeader);
}

// An open block file, checked: a regular file of ours with a valid header
// whose owner still runs. A block of an ended owner is removed here.
struct OpenBlock {
  int fd = -1;
  Header header;
  std::size_t fileSize = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::unique_ptr<uint8_t[]> whole;  // the file's bytes, when read whole
  std::size_t got = 0;               // how many of them
  OpenBlock() = default;
  OpenBlock(const OpenBlock&) = delete;
  OpenBlock& operator=(const OpenBlock&) = delete;
  ~OpenBlock() {
    if (fd >= 0) ::close(fd);
  }
  uint32_t Capacity() const { return static_cast<uint32_t>(fileSize - kHeader); }
};

// REQUIRES: the session lock is held. WHOLE: a file of up to
// kKeptCopyBytes is read whole into b.whole (header and data at once).
bool Open(SessionCore& core, HGLOBAL h, OpenBlock& b, bool whole = false) {
  if (h == 0) return false;
  const std::string path = core.BlockPath(h);
  b.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (b.fd < 0) return false;
  struct stat st;
  if (::fstat(b.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != Uid()) return false;
  if (st.st_size < static_cast<off_t>(kHeader + 1)) return false;
  b.fileSize = static_cast<std::size_t>(st.st_size);
  b.dev = st.st_dev;
  b.ino = st.st_ino;
  if (whole && b.fileSize <= kKeptCopyBytes) {
    b.whole.reset(new (std::nothrow) uint8_t[b.fileSize]);
    if (!b.whole) return false;
    b.got = ReadFrom0(b.fd, b.whole.get(), b.fileSize);
    if (b.got < kHeader || !ParseHeader(b.whole.get(), b.header)) return false;
  } else if (!ReadHeaderFd(b.fd, b.header)) {
    return false;
  }
  if (!(b.header.owner == core.self()) && !IsAlive(b.header.owner)) {
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

// Sizes the file and reserves its room on the file system: a mapped page
// that finds the disk full would kill the program with SIGBUS, so a block
// that cannot get its room is refused here instead. File systems that
// cannot reserve are left to ftruncate alone.
bool SizeFile(int fd, std::size_t bytes) {
  if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) return false;
  const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  return rc == 0 || rc == EOPNOTSUPP || rc == EINVAL;
}

bool IsBlockName(const char* n, uint16_t& h) {
  if (n[0] != 'g' || std::strlen(n) != 5) return false;
  unsigned v = 0;
  for (int i = 1; i < 5; ++i) {
    char c = n[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    v = v * 16 + d;
  }
  h = static_cast<uint16_t>(v);
  return h != 0;
}

template <class F>
void ForEachBlock(SessionCore& core, F f) {
  DIR* d = ::opendir(core.dir().c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    uint16_t h;
    if (IsBlockName(e->d_name, h)) f(h);
  }
  ::closedir(d);
}

class SharedHeap final : public GlobalHeap {
 public:
  explicit SharedHeap(std::shared_ptr<SessionCore> core) : core_(std::move(core)) {}

  ~SharedHeap() override {
    for (auto it = mapped_.begin(); it != mapped_.end(); ++it) Release(it->second);
  }

  HGLOBAL Alloc(uint16_t flags, uint32_t size) override {
    if (size > kMaxGlobalSize) return 0;
    if (++allocs_ % 256 == 0) ReclaimBlocks(*core_);
    HGLOBAL h = TryAlloc(flags, size);
    if (h == 0) {
      ReclaimBlocks(*core_);  // handles of ended programs come back
      h = TryAlloc(flags, size);
    }
    return h;
  }

  void* Lock(HGLOBAL h) override { return LockImpl(h, true, nullptr); }
  void* LockForPeek(HGLOBAL h) override { return LockImpl(h, false, nullptr); }
  void* LockForPeekSized(HGLOBAL h, uint32_t& size) override {
    size = 0;
    return LockImpl(h, false, &size);
  }

  bool Unlock(HGLOBAL h) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = mapped_.find(h);
    if (it == mapped_.end() || it->second.locks == 0) return false;
    if (--it->second.locks > 0) return true;
    if (it->second.copy) {
      // Written back at once; only a copy of the whole file is kept (it is
      // read afresh before it serves again).
      WriteBack(it->second);
      if (it->second.cap >= it->second.fileLen) {
        Keep(it);
      } else {
        Drop(it);
      }
      return false;
    }
    Keep(it);
    return false;
  }

  uint32_t Size(HGLOBAL h) override {
    std::lock_guard<std::mutex> lock(mu_);
    return SizeHeld(h);
  }

 private:
  // REQUIRES: mu_.
  uint32_t SizeHeld(HGLOBAL h) {
    SessionCore::Guard g(*core_);
    auto it = mapped_.find(h);
    // A kept copy shows the block as it was: asked afresh.
    if (it != mapped_.end() && it->second.copy && it->second.locks == 0) {
      Drop(it);
      it = mapped_.end();
    }
    if (it != mapped_.end()) {
      Header hd;
      if (Current(h, it->second, hd)) {
        // A header may claim more than the file holds: never more than
        // was mapped or read.
        const uint32_t seen = static_cast<uint32_t>(it->second.len - kHeader);
        return hd.size < seen ? hd.size : seen;
      }
      if (it->second.locks == 0) {
        Drop(it);
        it = mapped_.end();
      }
    }
    OpenBlock b;
    if (!Open(*core_, h, b)) return 0;
    uint32_t size = b.header.size;
    if (it != mapped_.end()) {
      const uint32_t seen = static_cast<uint32_t>(it->second.len - kHeader);
      if (seen < size) size = seen;
    }
    return size;
  }

 public:
  HGLOBAL ReAlloc(HGLOBAL h, uint32_t size, uint16_t flags) override {
    std::lock_guard<std::mutex> lock(mu_);
    SessionCore::Guard g(*core_);
    DropKept(h);
    OpenBlock b;
    if (!Open(*core_, h, b)) return 0;
    if (flags & GMEM_MODIFY) {
      b.header.flags = flags & GMEM_DDESHARE;
      return WriteHeaderFd(b.fd, b.header) ? h : 0;
    }
    if (size > kMaxGlobalSize) return 0;
    if (size <= b.Capacity()) {
      if (size < b.header.size) {
        // Cleared now, so that growing again shows zeros, not the old tail.
        std::vector<uint8_t> zeros(b.header.size - size, 0);
        if (::pwrite(b.fd, zeros.data(), zeros.size(), static_cast<off_t>(kHeader + size)) !=
            static_cast<ssize_t>(zeros.size()))
          return 0;
      }
    } else {
      auto it = mapped_.find(h);
      if (it != mapped_.end() && it->second.locks > 0) return 0;  // a locked block never moves
      if (!SizeFile(b.fd, kHeader + size)) {
        // Back to its old room; under the lock nobody has mapped more.
        const int rc = ::ftruncate(b.fd, static_cast<off_t>(b.fileSize));
        (void)rc;
        return 0;
      }
    }
    b.header.size = size;
    b.header.owner = core_->self();
    return WriteHeaderFd(b.fd, b.header) ? h : 0;
  }

  HGLOBAL Free(HGLOBAL h) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = mapped_.find(h);
    if (it != mapped_.end() && it->second.locks > 0) return h;
    DropKept(h);
    SessionCore::Guard g(*core_);
    OpenBlock b;
    if (!Open(*core_, h, b)) return h;
    return ::unlink(core_->BlockPath(h).c_str()) == 0 ? 0 : h;
  }

  int Owner(HGLOBAL h) override {
    std::lock_guard<std::mutex> lock(mu_);
    SessionCore::Guard g(*core_);
    OpenBlock b;
    if (!Open(*core_, h, b)) return 0;
    return b.header.owner.pid;
  }

  uint16_t Flags(HGLOBAL h) override {
    std::lock_guard<std::mutex> lock(mu_);
    SessionCore::Guard g(*core_);
    OpenBlock b;
    if (!Open(*core_, h, b)) return GMEM_INVALID_HANDLE;
    auto it = mapped_.find(h);
    uint32_t locks = it == mapped_.end() ? 0 : it->second.locks;
    return static_cast<uint16_t>((locks > 255 ? 255 : locks) | (b.header.flags & GMEM_DDESHARE));
  }

 private:
  // A mapping of one of our own blocks, or (copy) a private copy of a
  // peer's block read with pread (see the top of this file).
  struct Mapping {
    uint8_t* base = nullptr;
    std::size_t len = 0;      // bytes mapped or read, header included
    std::size_t fileLen = 0;  // the file's length then
    std::size_t cap = 0;      // copy: the bytes room was made for (fileLen: the whole file)
    uint32_t locks = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t lastUse = 0;
    bool copy = false;
    int fd = -1;                          // copy: the file, for the write-back
    std::unique_ptr<uint8_t[]> snapshot;  // copy: the bytes as read
  };
  using MapIt = std::unordered_map<HGLOBAL, Mapping>::iterator;

  // Unlocked mappings kept for reuse, at most this many.
  static constexpr std::size_t kKeptMappings = 32;

  static void Release(Mapping& m) {
    if (m.copy) {
      delete[] m.base;
      if (m.fd >= 0) ::close(m.fd);
    } else {
      ::munmap(m.base, m.len);
    }
    m.base = nullptr;
  }

  void Drop(MapIt it) {
    Release(it->second);
    mapped_.erase(it);
  }

  // A copy's changed bytes back into its file, as far as the file still
  // reaches (a file cut short meanwhile loses what lies past its end).
  static void WriteBack(const Mapping& m) {
    std::size_t first = kHeader, last = m.len;
    while (first < last && m.base[first] == m.snapshot[first]) ++first;
    while (last > first && m.base[last - 1] == m.snapshot[last - 1]) --last;
    if (first == last) return;
    struct stat st;
    if (::fstat(m.fd, &st) != 0) return;
    const std::size_t end = static_cast<std::size_t>(st.st_size);
    if (end <= first) return;
    if (last > end) last = end;
    const ssize_t n = ::pwrite(m.fd, m.base + first, last - first, static_cast<off_t>(first));
    (void)n;  // a block that cannot be written back reads as before
  }

  // REQUIRES: mu_.
  void DropKept(HGLOBAL h) {
    auto it = mapped_.find(h);
    if (it != mapped_.end() && it->second.locks == 0) Drop(it);
  }

  // REQUIRES: mu_. The lock count has dropped to 0: the mapping stays for
  // the next lock, the least recently used one goes when too many are kept.
  void Keep(MapIt it) {
    it->second.lastUse = ++useClock_;
    std::size_t kept = 0;
    MapIt oldest = mapped_.end();
    for (auto i = mapped_.begin(); i != mapped_.end(); ++i) {
      if (i->second.locks != 0) continue;
      ++kept;
      if (oldest == mapped_.end() || i->second.lastUse < oldest->second.lastUse) oldest = i;
    }
    if (kept > kKeptMappings) Drop(oldest);
  }

  // REQUIRES: mu_ and the session lock. True when the mapping still shows
  // the block at h: the same file (device, inode, length), a valid header
  // and an owner that runs; hd is then the header.
  bool Current(HGLOBAL h, const Mapping& m, Header& hd) {
    struct stat st;
    if (::lstat(core_->BlockPath(h).c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != Uid() || st.st_dev != m.dev || st.st_ino != m.ino ||
        static_cast<std::size_t>(st.st_size) != m.fileLen)
      return false;
    if (!ParseHeader(m.base, hd)) return false;
    return hd.owner == core_->self() || IsAlive(hd.owner);
  }

  // What GlobalSize tells of the block behind M while HD is its header.
  static uint32_t Seen(const Header& hd, const Mapping& m) {
    const uint32_t seen = static_cast<uint32_t>(m.len - kHeader);
    return hd.size < seen ? hd.size : seen;
  }

  // REQUIRES: mu_ and the session lock. A kept copy of a peer's block read
  // afresh, when its open file is still the block (see the top of this
  // file); hd is then the header.
  bool Reread(Mapping& m, Header& hd) {
    struct stat st;
    if (::fstat(m.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != Uid() || st.st_nlink == 0 ||
        st.st_dev != m.dev || st.st_ino != m.ino || static_cast<std::size_t>(st.st_size) != m.fileLen ||
        m.fileLen > m.cap)
      return false;
    const std::size_t got = ReadFrom0(m.fd, m.base, m.fileLen);
    if (got < kHeader + 1 || !ParseHeader(m.base, hd)) return false;
    // Ours now: mapped instead. Ended: opened afresh, which reclaims it.
    if (hd.owner == core_->self() || !IsAlive(hd.owner)) return false;
    std::size_t want = kHeader + (hd.size == 0 ? 1 : hd.size);
    m.len = want < got ? want : got;
    std::memcpy(m.snapshot.get(), m.base, m.len);
    return true;
  }

  HGLOBAL TryAlloc(uint16_t flags, uint32_t size) {
    SessionCore::Guard g(*core_);
    uint16_t last = core_->ReadLastBlock();
    for (uint32_t tries = 0; tries < 0xFFFF; ++tries) {
      last = static_cast<uint16_t>(last == 0xFFFF ? 1 : last + 1);
      const std::string path = core_->BlockPath(last);
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return 0;
      }
      // One byte at least, so that a 0-byte block still has an address. The
      // file system hands out zeros: every block is zero-filled.
      Header hd;
      hd.size = size;
      hd.flags = flags & GMEM_DDESHARE;
      hd.owner = core_->self();
      const bool ok = SizeFile(fd, kHeader + (size == 0 ? 1 : size)) && WriteHeaderFd(fd, hd);
      ::close(fd);
      if (!ok) {
        ::unlink(path.c_str());
        return 0;
      }
      core_->WriteLastBlock(last);
      return last;
    }
    return 0;
  }

  // SIZE: where to put what GlobalSize would tell meanwhile.
  void* LockImpl(HGLOBAL h, bool takeOver, uint32_t* size) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = mapped_.find(h);
    if (it != mapped_.end() && it->second.locks > 0) {
      ++it->second.locks;
      if (size) *size = SizeHeld(h);
      return it->second.base + kHeader;
    }
    SessionCore::Guard g(*core_);
    if (it != mapped_.end()) {
      Header hd;
      Mapping& m = it->second;
      // A kept mapping serves only while the block is still ours: one taken
      // over by a peer meanwhile is read as a peer's block. A kept copy
      // serves a peek while the block is still the peer's.
      if (m.copy ? !takeOver && Reread(m, hd) : Current(h, m, hd) && hd.owner == core_->self()) {
        m.locks = 1;
        if (size) *size = Seen(hd, m);
        return m.base + kHeader;
      }
      Drop(it);
    }
    OpenBlock b;
    if (!Open(*core_, h, b, !takeOver)) return nullptr;
    const bool peers = !(b.header.owner == core_->self());
    if (takeOver && peers) {
      b.header.owner = core_->self();
      if (!WriteHeaderFd(b.fd, b.header)) return nullptr;
    }
    Mapping m;
    m.fileLen = b.fileSize;
    m.locks = 1;
    m.dev = b.dev;
    m.ino = b.ino;
    if (peers) {
      // Header and data as far as the header says and the file reaches.
      std::size_t want = kHeader + (b.header.size == 0 ? 1 : b.header.size);
      if (want > b.fileSize) want = b.fileSize;
      std::unique_ptr<uint8_t[]> buf;
      std::size_t got = 0;
      if (b.whole) {
        buf = std::move(b.whole);  // read whole already: room for the file
        m.cap = b.fileSize;
        got = b.got < want ? b.got : want;
      } else {
        buf.reset(new (std::nothrow) uint8_t[want]);
        if (!buf) return nullptr;
        m.cap = want;
        got = ReadFrom0(b.fd, buf.get(), want);
      }
      std::unique_ptr<uint8_t[]> snap(new (std::nothrow) uint8_t[m.cap]);
      if (!snap) return nullptr;
      if (got < kHeader + 1) return nullptr;  // cut short under our feet
      if (takeOver) FormatHeader(b.header, buf.get());
      std::memcpy(snap.get(), buf.get(), got);
      m.base = buf.release();
      m.len = got;
      m.copy = true;
      m.fd = b.fd;
      b.fd = -1;  // the mapping keeps the file open for the write-back
      m.snapshot = std::move(snap);
    } else {
      void* base = ::mmap(nullptr, b.fileSize, PROT_READ | PROT_WRITE, MAP_SHARED, b.fd, 0);
      if (base == MAP_FAILED) return nullptr;
      m.base = static_cast<uint8_t*>(base);
      m.len = b.fileSize;
    }
    if (size) *size = Seen(b.header, m);
    uint8_t* data = m.base + kHeader;
    mapped_.emplace(h, std::move(m));
    return data;
  }

  std::shared_ptr<SessionCore> core_;
  std::mutex mu_;
  std::unordered_map<HGLOBAL, Mapping> mapped_;
  std::atomic<uint32_t> allocs_{0};
  uint64_t useClock_ = 0;
};

}  // namespace

std::shared_ptr<GlobalHeap> MakeSharedHeap(std::shared_ptr<SessionCore> core) {
  return std::make_shared<SharedHeap>(std::move(core));
}

void ReclaimBlocks(SessionCore& core) {
  SessionCore::Guard g(core);
  ForEachBlock(core, [&](uint16_t h) {
    OpenBlock b;
    // Open removes the file of an ended owner. A file that opens but is not
    // a valid block is what a program left that died between creating the
    // file and writing its header: both happen under the lock we hold, so
    // no live program is halfway there. It goes too, with its handle.
    if (!Open(core, h, b) && (b.fd >= 0 || errno == ELOOP)) ::unlink(core.BlockPath(h).c_str());
  });
}

void RemoveOwnBlocks(SessionCore& core) {
  SessionCore::Guard g(core);
  ForEachBlock(core, [&](uint16_t h) {
    OpenBlock b;
    if (Open(core, h, b) && b.header.owner == core.self()) ::unlink(core.BlockPath(h).c_str());
  });
}

}  // namespace win16::detail

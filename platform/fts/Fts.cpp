#include "platform/fts/Fts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/fts/Match.h"

// File layout
// -----------
// The file starts with one 4 KiB header page:
//   0     16 bytes  magic "KELVO-TS1\r\n\x1a" padded with zeros
//   16    u32       format version (1)
//   512   128 bytes commit record A (even generations)
//   1024  128 bytes commit record B (odd generations)
// and goes on with the heap: entry texts and the slot table, appended one
// after the other and never overwritten while a commit refers to them.
//
// The slot table holds one 32-byte slot per entry (entry n at table offset
// (n - 1) * 32): the text's trigram signature, its file offset, length and
// CRC-32, and a flag "live". An empty slot is all zeros. The table has room
// for tableCapacity slots; when it is full, it is copied to the end of the
// heap with twice the room, and the old copy becomes dead space.
//
// A commit record names the state of the whole index: generation, heap end,
// table offset and capacity, slot and live counts, and at most one pending
// slot change (entry number and new slot), sealed with a CRC-32. The reader
// takes the valid record of the higher generation.
//
// Commit protocol (why a killed writer leaves an index that holds the whole
// operation or none of it)
// --------------------------------------------------------------------------
// Nothing that the current commit refers to is ever written, except the one
// slot named as pending by the current commit, and that slot is written only
// to the value the commit already holds:
// - Appends (Add, and Replace/Delete beyond the last slot) are staged in
//   memory and written in batches: texts at the heap end, new slots into the
//   table beyond the committed slot count (or into a fresh, larger copy of the
//   table). None of it is visible until the next commit record raises the
//   slot count. A batch is at most kBatchSlots entries; Close commits the
//   rest.
// - A change of an existing slot (Replace, Delete) first writes the new text
//   at the heap end, then a commit record naming the slot and its new value as
//   pending, and only then the slot in the table. A writer killed before the
//   commit record leaves the old state; after it, the commit record already
//   carries the new slot: readers take the pending slot from the commit
//   record instead of the table, and the next writer writes it into the table
//   again (it is idempotent) before it changes anything.
// - The commit record goes to the half of the header that does not hold the
//   current one, so a torn commit write fails its CRC and the previous
//   commit, still intact, is used.
// - With Options::sync, the data is synced before the commit record is
//   written and the commit record after it, so the order survives a power
//   loss too.
// - A writer cuts the file back to the committed heap end when it opens, so
//   what a killed writer left beyond it is dropped.
// Replaced and deleted texts stay in the file as dead space until the index
// is built anew (the tables are reorganised from time to time, and each
// reorganisation builds a fresh index).
//
// Lock scheme between processes
// -----------------------------
// Whole-file open-file-description locks (fcntl F_OFD_SETLK) on the index
// file itself: searching takes a shared lock, updating an exclusive one, each
// held from Open to Close. So any number of programs search at the same time,
// and a writer has the file to itself; the forms hold an index open for one
// operation only, so the waits are short. Open waits (polling, up to
// Options::lockTimeoutMs) instead of failing at once, because a save that
// cannot reach the index leaves it behind the table. OFD locks belong to the
// open file, not to the process: two Index objects of one process exclude
// each other like two processes, and an Index must not be carried across
// fork().
// Create builds the new file under a temporary name, takes the exclusive
// lock of the old file (so no writer is half-way through an operation on
// it), renames the new file over it and keeps the new file locked. Whoever
// was waiting for the old file's lock notices after getting it that the path
// names another file now, and opens that one instead.

namespace fts {

static_assert(std::endian::native == std::endian::little, "the index file is little-endian");

namespace {

constexpr char kMagic[16] = "KELVO-TS1\r\n\x1a";
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kCommitMagic = 0x31434B46;  // "FKC1"
constexpr off_t kCommitOffset[2] = {512, 1024};
constexpr std::uint64_t kDataStart = 4096;
constexpr std::uint32_t kInitialCapacity = 64;
constexpr std::size_t kBatchSlots = 65536;
constexpr std::size_t kBatchBytes = 8u << 20;
constexpr std::uint16_t kLive = 1;

struct DiskSlot {
  std::uint64_t sigLo;
  std::uint64_t sigHi;
  std::uint64_t offset;
  std::uint32_t crc;
  std::uint16_t length;
  std::uint16_t flags;
};
static_assert(sizeof(DiskSlot) == 32);

struct Commit {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint64_t generation;
  std::uint64_t heapEnd;
  std::uint64_t tableOffset;
  std::uint32_t tableCapacity;
  std::uint32_t slotCount;
  std::uint32_t liveCount;
  std::uint32_t pendingEntry;  // 0 = none
  DiskSlot pendingSlot;
  std::uint8_t reserved[44];
  std::uint32_t crc;  // of the 124 bytes before it
};
static_assert(sizeof(Commit) == 128);
static_assert(offsetof(Commit, pendingSlot) == 48);
static_assert(offsetof(Commit, crc) == 124);

std::atomic<testing::WriteFn> g_writeHook{nullptr};

std::uint32_t CommitCrc(const Commit& c) { return detail::Crc32(&c, offsetof(Commit, crc)); }

bool ValidSlot(const DiskSlot& s, std::uint64_t heapEnd) {
  if (s.flags == 0) return s.offset == 0 && s.length == 0 && s.crc == 0;
  if (s.flags != kLive) return false;
  if (s.length == 0) return s.offset == 0;
  return s.offset >= kDataStart && s.offset <= heapEnd && s.length <= heapEnd - s.offset;
}

bool ValidCommit(const Commit& c, std::uint64_t fileSize) {
  if (c.generation == 0 || c.generation >= (std::uint64_t{1} << 62)) return false;
  if (c.heapEnd < kDataStart || c.heapEnd > fileSize) return false;
  if (c.tableOffset < kDataStart || c.tableOffset % 8 != 0) return false;
  if (c.tableCapacity < c.slotCount || c.tableCapacity > kMaxEntry + 1ull) return false;
  if (c.tableOffset > c.heapEnd || std::uint64_t{c.tableCapacity} * sizeof(DiskSlot) > c.heapEnd - c.tableOffset)
    return false;
  if (c.liveCount > c.slotCount || c.pendingEntry > c.slotCount) return false;
  if (c.pendingEntry != 0 && !ValidSlot(c.pendingSlot, c.heapEnd)) return false;
  return true;
}

DiskSlot MakeSlot(std::string_view text, std::uint64_t offset) {
  DiskSlot s{};
  s.flags = kLive;
  s.length = static_cast<std::uint16_t>(text.size());
  if (!text.empty()) {
    const detail::Signature sig = detail::TextSignature(text);
    s.sigLo = sig.lo;
    s.sigHi = sig.hi;
    s.offset = offset;
    s.crc = detail::Crc32(text.data(), text.size());
  }
  return s;
}

bool ReadAll(int fd, void* buf, std::size_t len, off_t offset) {
  auto* p = static_cast<char*>(buf);
  while (len > 0) {
    const ssize_t n = ::pread(fd, p, len, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool WriteAll(int fd, const void* buf, std::size_t len, off_t offset) {
  const auto* p = static_cast<const char*>(buf);
  while (len > 0) {
    const testing::WriteFn hook = g_writeHook.load();
    const ssize_t n = hook ? hook(fd, p, len, offset) : ::pwrite(fd, p, len, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

enum class LockResult { Ok, Busy, Error };

// Takes a whole-file OFD lock, polling until TIMEOUTMS have passed.
LockResult LockFile(int fd, short type, int timeoutMs) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  int pauseMs = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return LockResult::Ok;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return LockResult::Error;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return LockResult::Busy;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(pauseMs, left + 1)));
    pauseMs = std::min(pauseMs * 2, 20);
  }
}

bool SameFile(int fd, const std::string& path) {
  struct stat a {}, b {};
  if (::fstat(fd, &a) != 0 || ::lstat(path.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::atomic<testing::DirSyncFn> g_dirSyncHook{nullptr};

// False when the directory cannot be opened or synced; a file system that
// cannot sync directories at all (EINVAL, ENOTSUP) counts as synced.
bool SyncDirectoryOf(const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (dir.empty()) dir = ".";
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  const testing::DirSyncFn hook = g_dirSyncHook.load();
  const bool ok = (hook ? hook(d) : ::fsync(d)) == 0 || errno == EINVAL || errno == ENOTSUP;
  ::close(d);
  return ok;
}

std::uint64_t Align8(std::uint64_t v) { return (v + 7) & ~std::uint64_t{7}; }

}  // namespace

void testing::SetWriteHook(WriteFn fn) { g_writeHook.store(fn); }
void testing::SetDirectorySyncHook(DirSyncFn fn) { g_dirSyncHook.store(fn); }

std::string StatusText(Status status) {
  switch (status) {
    case Status::Ok: return "Kein Fehler.";
    case Status::OpenFailed: return "Der Index für die Textsuche kann nicht geöffnet werden.";
    case Status::Locked:
      return "Der Index für die Textsuche wird gerade von einem anderen Programm bearbeitet.";
    case Status::Damaged:
      return "Der Index für die Textsuche ist beschädigt. Eine Reorganisation wird empfohlen!";
    case Status::IoError: return "Fehler beim Lesen oder Schreiben des Index für die Textsuche.";
    case Status::Argument: return "Ungültige Eintragsnummer oder zu langer Text für die Textsuche.";
    case Status::ReadOnly: return "Der Index für die Textsuche ist nur zum Suchen geöffnet.";
  }
  return "Unbekannter Fehler der Textsuche.";
}

struct Index::Impl {
  std::string path;
  Mode mode = Mode::Search;
  Options options;
  int fd = -1;
  Commit cur{};  // the committed state (with its pending slot applied)

  // Read view: the file from 0 to cur.heapEnd as of generation mapGen.
  const unsigned char* map = nullptr;
  std::size_t mapLen = 0;
  std::uint64_t mapGen = 0;

  // Staged appends: slots cur.slotCount + 1 ... , texts to go at cur.heapEnd.
  std::vector<DiskSlot> staged;
  std::string stagedText;

  std::vector<std::uint32_t> hits;
  std::size_t hitPos = 0;

  Status last = Status::Ok;
  bool lostChanges = false;

  ~Impl() { Release(); }

  bool Fail(Status s) {
    last = s;
    return false;
  }

  void Unmap() {
    if (map) ::munmap(const_cast<unsigned char*>(map), mapLen);
    map = nullptr;
    mapLen = 0;
  }

  void Release() {
    Unmap();
    if (fd >= 0) ::close(fd);  // also releases the lock
    fd = -1;
    staged.clear();
    stagedText.clear();
    hits.clear();
  }

  // Reads the header and picks the commit record to trust.
  bool Load() {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(Status::IoError);
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    if (fileSize < kDataStart) return Fail(Status::Damaged);
    char head[32];
    if (!ReadAll(fd, head, sizeof head, 0)) return Fail(Status::IoError);
    std::uint32_t version = 0;
    std::memcpy(&version, head + 16, sizeof version);
    if (std::memcmp(head, kMagic, sizeof kMagic) != 0 || version != kVersion) return Fail(Status::Damaged);
    Commit c[2];
    bool ok[2];
    for (int i = 0; i < 2; ++i) {
      if (!ReadAll(fd, &c[i], sizeof c[i], kCommitOffset[i])) return Fail(Status::IoError);
      ok[i] = c[i].magic == kCommitMagic && c[i].version == kVersion && c[i].crc == CommitCrc(c[i]) &&
              static_cast<int>(c[i].generation % 2) == i;
    }
    int pick = -1;
    if (ok[0] && ok[1])
      pick = c[0].generation > c[1].generation ? 0 : 1;
    else if (ok[0] || ok[1])
      pick = ok[0] ? 0 : 1;
    if (pick < 0 || !ValidCommit(c[pick], fileSize)) return Fail(Status::Damaged);
    cur = c[pick];
    if (mode == Mode::Update) {
      // Finish what a writer killed after its commit left undone, and drop
      // what it wrote beyond the commit.
      if (cur.pendingEntry != 0 && !WriteSlot(cur.pendingEntry, cur.pendingSlot)) return false;
      if (fileSize > cur.heapEnd && ::ftruncate(fd, static_cast<off_t>(cur.heapEnd)) != 0)
        return Fail(Status::IoError);
    }
    return true;
  }

  off_t SlotOffset(std::uint32_t n) const {
    return static_cast<off_t>(cur.tableOffset + std::uint64_t{n - 1} * sizeof(DiskSlot));
  }

  bool WriteSlot(std::uint32_t n, const DiskSlot& s) {
    if (!WriteAll(fd, &s, sizeof s, SlotOffset(n))) return Fail(Status::IoError);
    return true;
  }

  // Writes the current commit's pending slot into the table (again), before
  // a commit that no longer names it: even when the write after its own
  // commit failed, the table then holds it.
  bool ApplyPending() { return cur.pendingEntry == 0 || WriteSlot(cur.pendingEntry, cur.pendingSlot); }

  bool Sync() {
    if (options.sync && ::fdatasync(fd) != 0) return Fail(Status::IoError);
    return true;
  }

  bool WriteCommit(Commit next) {
    next.magic = kCommitMagic;
    next.version = kVersion;
    std::memset(next.reserved, 0, sizeof next.reserved);
    next.crc = CommitCrc(next);
    if (!Sync()) return false;
    if (!WriteAll(fd, &next, sizeof next, kCommitOffset[next.generation % 2])) return Fail(Status::IoError);
    if (!Sync()) return false;
    cur = next;
    return true;
  }

  // ---- Reading the committed state

  bool EnsureMap() {
    if (map && mapGen == cur.generation) return true;
    Unmap();
    void* p = ::mmap(nullptr, cur.heapEnd, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return Fail(Status::IoError);
    map = static_cast<const unsigned char*>(p);
    mapLen = cur.heapEnd;
    mapGen = cur.generation;
    return true;
  }

  // Slot N (1 <= N <= cur.slotCount) from the map.
  DiskSlot MappedSlot(std::uint32_t n) const {
    if (n == cur.pendingEntry) return cur.pendingSlot;
    DiskSlot s;
    std::memcpy(&s, map + cur.tableOffset + std::uint64_t{n - 1} * sizeof(DiskSlot), sizeof s);
    return s;
  }

  // The text of a live mapped slot; false when the slot is damaged.
  bool MappedText(const DiskSlot& s, std::string_view& text) const {
    if (!ValidSlot(s, cur.heapEnd)) return false;
    text = std::string_view(reinterpret_cast<const char*>(map) + s.offset, s.length);
    return s.length == 0 || detail::Crc32(text.data(), text.size()) == s.crc;
  }

  // ---- Changes

  std::uint32_t SlotCount() const { return cur.slotCount + static_cast<std::uint32_t>(staged.size()); }

  bool Flush() {
    if (staged.empty()) {
      stagedText.clear();
      return true;
    }
    if (!ApplyPending()) return false;
    Commit next = cur;
    ++next.generation;
    next.pendingEntry = 0;
    next.pendingSlot = DiskSlot{};
    const std::uint64_t newCount = cur.slotCount + staged.size();
    std::uint64_t end = cur.heapEnd;
    if (!stagedText.empty()) {
      if (!WriteAll(fd, stagedText.data(), stagedText.size(), static_cast<off_t>(end))) return Fail(Status::IoError);
      end += stagedText.size();
    }
    if (newCount > cur.tableCapacity) {
      std::uint64_t cap = std::max<std::uint64_t>(cur.tableCapacity, kInitialCapacity);
      while (cap < newCount) cap *= 2;
      cap = std::min<std::uint64_t>(cap, kMaxEntry + 1ull);
      const std::uint64_t table = Align8(end);
      // Copy the committed slots into the new table, a megabyte at a time.
      std::vector<char> buf(1 << 20);
      const std::uint64_t bytes = std::uint64_t{cur.slotCount} * sizeof(DiskSlot);
      for (std::uint64_t done = 0; done < bytes;) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), bytes - done));
        if (!ReadAll(fd, buf.data(), chunk, static_cast<off_t>(cur.tableOffset + done)) ||
            !WriteAll(fd, buf.data(), chunk, static_cast<off_t>(table + done)))
          return Fail(Status::IoError);
        done += chunk;
      }
      if (!WriteAll(fd, staged.data(), staged.size() * sizeof(DiskSlot), static_cast<off_t>(table + bytes)))
        return Fail(Status::IoError);
      next.tableOffset = table;
      next.tableCapacity = static_cast<std::uint32_t>(cap);
      end = table + cap * sizeof(DiskSlot);
    } else if (!WriteAll(fd, staged.data(), staged.size() * sizeof(DiskSlot), SlotOffset(cur.slotCount + 1))) {
      return Fail(Status::IoError);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(Status::IoError);
    if (static_cast<std::uint64_t>(st.st_size) < end && ::ftruncate(fd, static_cast<off_t>(end)) != 0)
      return Fail(Status::IoError);
    next.heapEnd = end;
    next.slotCount = static_cast<std::uint32_t>(newCount);
    for (const DiskSlot& s : staged) next.liveCount += s.flags == kLive ? 1 : 0;
    next.liveCount = std::min(next.liveCount, next.slotCount);
    if (!WriteCommit(next)) return false;
    staged.clear();
    stagedText.clear();
    return true;
  }

  // Sets entry N (beyond the committed slots) in the staged batch.
  bool Stage(std::uint32_t n, std::optional<std::string_view> text) {
    const std::size_t idx = n - cur.slotCount - 1;
    if (idx >= staged.size()) staged.resize(idx + 1, DiskSlot{});
    if (text) {
      staged[idx] = MakeSlot(*text, cur.heapEnd + stagedText.size());
      stagedText.append(*text);
    } else {
      staged[idx] = DiskSlot{};
    }
    if (staged.size() >= kBatchSlots || stagedText.size() >= kBatchBytes) return Flush();
    return true;
  }

  // Changes committed entry N: new text at the heap end, a commit naming the
  // slot as pending, then the slot itself.
  bool ChangeInPlace(std::uint32_t n, std::optional<std::string_view> text) {
    if (!Flush() || !ApplyPending()) return false;
    DiskSlot old;
    if (!ReadAll(fd, &old, sizeof old, SlotOffset(n))) return Fail(Status::IoError);
    if (!ValidSlot(old, cur.heapEnd)) return Fail(Status::Damaged);
    if (!text && old.flags == 0) return true;
    if (text && old.flags == kLive && old.length == text->size()) {
      std::string prev(old.length, '\0');
      if (old.length > 0 && !ReadAll(fd, prev.data(), prev.size(), static_cast<off_t>(old.offset)))
        return Fail(Status::IoError);
      if (prev == *text) return true;  // unchanged: no dead space for nothing
    }
    Commit next = cur;
    ++next.generation;
    DiskSlot s{};
    if (text) {
      s = MakeSlot(*text, cur.heapEnd);
      if (!text->empty()) {
        if (!WriteAll(fd, text->data(), text->size(), static_cast<off_t>(cur.heapEnd))) return Fail(Status::IoError);
        next.heapEnd += text->size();
      }
    }
    // The live count is bookkeeping only; kept within the slot count even
    // when a damaged file starts it off wrong.
    std::uint32_t live = next.liveCount;
    if (old.flags == kLive && live > 0) --live;
    if (text) ++live;
    next.liveCount = std::min(live, next.slotCount);
    next.pendingEntry = n;
    next.pendingSlot = s;
    if (!WriteCommit(next)) return false;
    return WriteSlot(n, s);
  }

  bool Change(std::uint32_t n, std::optional<std::string_view> text) {
    if (fd < 0) return Fail(Status::IoError);
    if (mode != Mode::Update) return Fail(Status::ReadOnly);
    if (n == 0 || n > kMaxEntry || (text && text->size() > kMaxTextLength)) return Fail(Status::Argument);
    const bool ok = n <= cur.slotCount ? ChangeInPlace(n, text) : Stage(n, text);
    if (!ok) lostChanges = true;
    last = ok ? Status::Ok : last;
    return ok;
  }
};

Index::Index(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Index::~Index() { Close(); }

std::unique_ptr<Index> Index::Open(const std::string& path, Mode mode, Status* status, const Options& options) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->mode = mode;
  impl->options = options;
  Status dummy;
  Status& st = status ? *status : dummy;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.lockTimeoutMs);
  for (int attempt = 0;; ++attempt) {
    // The index lives beside the tables, in a directory other users may
    // write: a link in its place is not followed (an update would write into
    // whatever it points at), and only a regular file is read (a FIFO would
    // block the reader for ever).
    const int fd =
        ::open(path.c_str(), (mode == Mode::Update ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat fst {};
    if (fd < 0 || ::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      if (fd >= 0) ::close(fd);
      st = Status::OpenFailed;
      return nullptr;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const LockResult lr = LockFile(fd, mode == Mode::Update ? F_WRLCK : F_RDLCK, static_cast<int>(left.count()));
    if (lr != LockResult::Ok) {
      ::close(fd);
      st = lr == LockResult::Busy ? Status::Locked : Status::IoError;
      return nullptr;
    }
    if (SameFile(fd, path)) {
      impl->fd = fd;
      break;
    }
    // The file was replaced while we waited for its lock: take the new one.
    ::close(fd);
    if (attempt >= 100) {
      st = Status::Locked;
      return nullptr;
    }
  }
  if (!impl->Load()) {
    st = impl->last;
    return nullptr;
  }
  st = Status::Ok;
  return std::unique_ptr<Index>(new Index(std::move(impl)));
}

std::unique_ptr<Index> Index::Create(const std::string& path, Status* status, const Options& options) {
  static std::atomic<unsigned> counter{0};
  Status dummy;
  Status& st = status ? *status : dummy;
  const std::string tmp = path + ".~" + std::to_string(::getpid()) + "." + std::to_string(counter++);
  const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    st = Status::OpenFailed;
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->mode = Mode::Update;
  impl->options = options;
  impl->fd = fd;
  auto fail = [&](Status s) -> std::unique_ptr<Index> {
    impl->Release();
    ::unlink(tmp.c_str());
    st = s;
    return nullptr;
  };
  if (LockFile(fd, F_WRLCK, 0) != LockResult::Ok) return fail(Status::IoError);
  std::vector<char> head(kDataStart, '\0');
  std::memcpy(head.data(), kMagic, sizeof kMagic);
  std::memcpy(head.data() + 16, &kVersion, sizeof kVersion);
  Commit c{};
  c.generation = 1;
  c.tableOffset = kDataStart;
  c.tableCapacity = kInitialCapacity;
  c.heapEnd = kDataStart + kInitialCapacity * sizeof(DiskSlot);
  if (!WriteAll(fd, head.data(), head.size(), 0) || ::ftruncate(fd, static_cast<off_t>(c.heapEnd)) != 0)
    return fail(Status::IoError);
  if (!impl->WriteCommit(c)) return fail(impl->last);

  // No writer may be half-way through an operation on the file replaced.
  // (A link or other non-file there is simply replaced, never locked through.)
  int oldFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (struct stat ost {}; oldFd >= 0 && (::fstat(oldFd, &ost) != 0 || !S_ISREG(ost.st_mode))) {
    ::close(oldFd);
    oldFd = -1;
  }
  if (oldFd >= 0) {
    const LockResult lr = LockFile(oldFd, F_WRLCK, options.lockTimeoutMs);
    if (lr != LockResult::Ok) {
      ::close(oldFd);
      return fail(lr == LockResult::Busy ? Status::Locked : Status::IoError);
    }
  }
  const bool renamed = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (oldFd >= 0) ::close(oldFd);
  if (!renamed) return fail(Status::OpenFailed);
  if (options.sync && !SyncDirectoryOf(path)) {
    // The new file is in place; only its name may be lost in a crash.
    impl->Release();
    st = Status::IoError;
    return nullptr;
  }
  st = Status::Ok;
  return std::unique_ptr<Index>(new Index(std::move(impl)));
}

Mode Index::GetMode() const { return impl_->mode; }

std::uint32_t Index::Add(std::string_view text) {
  const std::uint32_t n = impl_->SlotCount() + 1;
  return impl_->Change(n, text) ? n : 0;
}

bool Index::Replace(std::string_view text, std::uint32_t n) { return impl_->Change(n, text); }

bool Index::Delete(std::uint32_t n) { return impl_->Change(n, std::nullopt); }

std::int64_t Index::SetQuery(std::string_view query) {
  Impl& m = *impl_;
  m.hits.clear();
  m.hitPos = 0;
  if (m.fd < 0) return m.Fail(Status::IoError), -1;
  if (m.mode == Mode::Update && !m.Flush()) return -1;
  const detail::ParsedQuery q = detail::ParseQuery(query);
  m.last = Status::Ok;
  if (q.terms.empty() || m.cur.slotCount == 0) return 0;
  if (!m.EnsureMap()) return -1;
  const detail::Signature& qs = q.sig;
  for (std::uint32_t n = 1; n <= m.cur.slotCount; ++n) {
    const DiskSlot s = m.MappedSlot(n);
    if (!ValidSlot(s, m.cur.heapEnd)) {
      m.hits.clear();
      return m.Fail(Status::Damaged), -1;
    }
    if (s.flags != kLive) continue;
    // Cheap rejection first: an entry lacking a trigram of the query.
    if ((s.sigLo & qs.lo) != qs.lo || (s.sigHi & qs.hi) != qs.hi) continue;
    std::string_view text;
    if (!m.MappedText(s, text)) {
      m.hits.clear();
      return m.Fail(Status::Damaged), -1;
    }
    if (detail::Matches(text, q)) m.hits.push_back(n);
  }
  return static_cast<std::int64_t>(m.hits.size());
}

std::uint32_t Index::NextRec() {
  Impl& m = *impl_;
  return m.hitPos < m.hits.size() ? m.hits[m.hitPos++] : 0;
}

std::uint32_t Index::NumRecs() const { return impl_->fd >= 0 ? impl_->SlotCount() : 0; }

std::uint32_t Index::LiveCount() const {
  const Impl& m = *impl_;
  if (m.fd < 0) return 0;
  std::uint32_t live = m.cur.liveCount;
  for (const DiskSlot& s : m.staged) live += s.flags == kLive ? 1 : 0;
  return live;
}

std::optional<std::string> Index::Text(std::uint32_t n) {
  Impl& m = *impl_;
  if (m.fd < 0) return m.Fail(Status::IoError), std::nullopt;
  if (m.mode == Mode::Update && !m.Flush()) return std::nullopt;
  m.last = Status::Ok;
  if (n == 0 || n > m.cur.slotCount) return std::nullopt;
  if (!m.EnsureMap()) return std::nullopt;
  const DiskSlot s = m.MappedSlot(n);
  std::string_view text;
  if (!m.MappedText(s, text)) return m.Fail(Status::Damaged), std::nullopt;
  if (s.flags != kLive) return std::nullopt;
  return std::string(text);
}

bool Index::Close() {
  Impl& m = *impl_;
  if (m.fd < 0) return true;
  const bool ok = m.Flush() && !m.lostChanges;
  m.Release();
  return ok;
}

bool Index::IsOpen() const { return impl_->fd >= 0; }
Status Index::LastStatus() const { return impl_->last; }
std::string Index::LastError() const { return StatusText(impl_->last); }

}  // namespace fts

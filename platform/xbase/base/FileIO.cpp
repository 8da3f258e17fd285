// POSIX implementation of the engine's file access.
#include "platform/xbase/base/FileIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace xb {
namespace {

std::string SysText() { return std::strerror(errno); }

// The byte of the share-mode lock: where the other xBase programs on Linux
// put it when they emulate the DOS share modes with fcntl locks (2^31 - 1, past every record
// lock of the scheme in Lock.h).
constexpr std::uint64_t kShareLockOffset = 0x7FFFFFFFull;
constexpr long kNfsSuperMagic = 0x6969;

// File systems whose files live in this machine's page cache alone, so that
// a shared mapping shows every process's writes at once: ext2/3/4, XFS,
// Btrfs, tmpfs and overlay (containers). Everything else (NFS, SMB, FUSE
// ...) reads through the system calls and their locks.
bool LocalPageCache(long type) {
  switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0x794C7630:  // overlayfs
      return true;
    default:
      return false;
  }
}

class PosixView final : public FileView {
 public:
  PosixView(void* base, std::size_t n) : base_(base), size_(n) {}
  ~PosixView() override { ::munmap(base_, size_); }
  const std::uint8_t* data() const override { return static_cast<const std::uint8_t*>(base_); }
  std::size_t size() const override { return size_; }

 private:
  void* base_;
  std::size_t size_;
};

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path, bool writable) : fd_(fd), path_(std::move(path)), writable_(writable) {
    struct statfs sf {};
    if (::fstatfs(fd_, &sf) == 0) {
      onNfs_ = static_cast<long>(sf.f_type) == kNfsSuperMagic;
      localCache_ = LocalPageCache(static_cast<long>(sf.f_type));
    }
  }
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);  // releases its flock and OFD locks
  }

  std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) override {
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        throw EngineError(kErrRead, "Lesefehler in " + path_ + ": " + SysText());
      }
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    return done;
  }

  void WriteAt(std::uint64_t offset, const void* buf, std::size_t n) override {
    const auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      ssize_t w = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        throw EngineError(kErrWrite, "Schreibfehler in " + path_ + ": " + SysText());
      }
      if (w == 0) throw EngineError(kErrWrite, "Schreibfehler in " + path_ + ": kein Platz");
      done += static_cast<std::size_t>(w);
    }
  }

  std::uint64_t Size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw EngineError(kErrRead, "Dateigröße von " + path_ + ": " + SysText());
    return static_cast<std::uint64_t>(st.st_size);
  }

  void Truncate(std::uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
      throw EngineError(kErrWrite, "Schreibfehler in " + path_ + ": " + SysText());
  }

  void Sync() override {
    if (::fsync(fd_) != 0) throw EngineError(kErrWrite, "Schreibfehler in " + path_ + ": " + SysText());
  }

  bool TryLockRange(std::uint64_t offset, std::uint64_t length, RangeLock kind) override {
    return SetLock(offset, length, kind == RangeLock::Exclusive ? F_WRLCK : F_RDLCK);
  }

  void UnlockRange(std::uint64_t offset, std::uint64_t length) override { SetLock(offset, length, F_UNLCK); }

  // The share mode is held twice (see Lock.h): as a byte-range lock on the
  // share byte, which every file system with fcntl locks honours, and as a
  // flock(), which is what the other xBase programs on Linux take. On NFS the kernel turns a
  // flock() into a lock over the whole file, which would collide with every
  // record lock of other machines; there the byte-range lock serves alone.
  bool TryLockShareMode(RangeLock kind) override {
    const bool exclusive = kind == RangeLock::Exclusive;
    // A file open for reading only cannot hold an exclusive byte-range lock.
    const bool range = !exclusive || writable_;
    const bool hadRange = shareRange_;
    if (range) {
      if (!SetLock(kShareLockOffset, 1, exclusive ? F_WRLCK : F_RDLCK)) return false;
      shareRange_ = true;
    }
    if (onNfs_) return true;
    int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (;;) {
      if (::flock(fd_, op) == 0) return true;
      if (errno == EINTR) continue;
      int err = errno;
      if (range && !hadRange) {
        SetLock(kShareLockOffset, 1, F_UNLCK);
        shareRange_ = false;
      }
      if (err == EWOULDBLOCK) return false;
      errno = err;
      throw EngineError(kErrLock, "Sperrfehler in " + path_ + ": " + SysText());
    }
  }

  void UnlockShareMode() override {
    if (shareRange_) SetLock(kShareLockOffset, 1, F_UNLCK);
    shareRange_ = false;
    if (!onNfs_) ::flock(fd_, LOCK_UN);
  }

  bool Replaced() override {
    struct stat mine {}, named {};
    if (::fstat(fd_, &mine) != 0) return true;
    if (::stat(path_.c_str(), &named) != 0) return true;
    return mine.st_dev != named.st_dev || mine.st_ino != named.st_ino;
  }

  const std::string& path() const override { return path_; }
  void SetPath(const std::string& path) override { path_ = path; }

  std::unique_ptr<FileView> MapHead(std::size_t length) override {
    if (!localCache_ || length == 0 || length > 4096) return nullptr;
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return nullptr;
    return std::make_unique<PosixView>(p, length);
  }

 private:
  // Open-file-description locks belong to this descriptor alone, so two
  // Files of one process conflict. Kernels without them (EINVAL) get
  // classic POSIX locks, which conflict with OFD locks of other processes.
  bool SetLock(std::uint64_t offset, std::uint64_t length, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    for (;;) {
#ifdef F_OFD_SETLK
      int cmd = ofd_ ? F_OFD_SETLK : F_SETLK;
#else
      int cmd = F_SETLK;
#endif
      if (::fcntl(fd_, cmd, &fl) == 0) return true;
      if (errno == EINTR) continue;
      if (errno == EACCES || errno == EAGAIN) return false;
      if (errno == EINVAL && ofd_) {
        ofd_ = false;
        continue;
      }
      throw EngineError(kErrLock, "Sperrfehler in " + path_ + ": " + SysText());
    }
  }

  int fd_;
  std::string path_;
  bool writable_;
  bool onNfs_ = false;
  bool localCache_ = false;
  bool shareRange_ = false;
  bool ofd_ = true;
};

// Table, memo and index files are opened and created without following a
// symbolic link in the last component: in a data directory that other users
// can write, a link planted under a table's name (or a pack's work file's)
// would make us write through it into a file outside the directory.
std::string LinkOrSysText(int err) {
  return err == ELOOP ? "sie ist ein symbolischer Verweis (Tabellendateien werden nur direkt geöffnet)"
                      : std::strerror(err);
}

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenAccess access) override {
    // Without blocking: opening a FIFO put in place of a table would wait for
    // a writer. The type is checked before anything is read.
    int flags =
        (access == OpenAccess::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    int fd;
    do {
      fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
      throw EngineError(kErrOpen, "Die Datei " + path + " kann nicht geöffnet werden: " + LinkOrSysText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ::close(fd);
      throw EngineError(kErrOpen, "Die Datei " + path + " kann nicht geöffnet werden: keine Datei");
    }
    return std::make_unique<PosixFile>(fd, path, access == OpenAccess::ReadWrite);
  }

  std::unique_ptr<File> Create(const std::string& path) override {
    return CreateWith(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  }

  std::unique_ptr<File> CreateNew(const std::string& path) override {
    return CreateWith(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW);
  }

  bool Exists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

  bool Remove(const std::string& path) override {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    throw EngineError(kErrWrite, "Die Datei " + path + " kann nicht gelöscht werden: " + SysText());
  }

  void Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0)
      throw EngineError(kErrWrite, "Die Datei " + from + " kann nicht in " + to + " umbenannt werden: " + SysText());
  }

  void SyncDirectory(const std::string& pathInDirectory) override {
    std::string dir = ".";
    auto slash = pathInDirectory.find_last_of('/');
    if (slash != std::string::npos) dir = slash == 0 ? "/" : pathInDirectory.substr(0, slash);
    auto fail = [&] {
      throw EngineError(kErrWrite, "Das Verzeichnis " + dir + " kann nicht auf den Datenträger geschrieben werden: " +
                                       SysText());
    };
    int fd;
    do {
      fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fail();
    if (::fsync(fd) != 0) {
      const int err = errno;
      ::close(fd);
      // A file system that cannot sync a directory at all says so with
      // EINVAL; that is no failure of this sync.
      if (err == EINVAL || err == ENOTSUP) return;
      errno = err;
      fail();
    }
    ::close(fd);
  }

 private:
  static std::unique_ptr<File> CreateWith(const std::string& path, int flags) {
    flags |= O_NONBLOCK | O_NOCTTY;
    int fd;
    do {
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
      throw EngineError(kErrCreate, "Die Datei " + path + " kann nicht angelegt werden: " +
                                        (errno == EEXIST ? std::string("sie ist schon vorhanden") : LinkOrSysText(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ::close(fd);
      throw EngineError(kErrCreate, "Die Datei " + path + " kann nicht angelegt werden: keine Datei");
    }
    return std::make_unique<PosixFile>(fd, path, true);
  }
};

}  // namespace

FileSystem& FileSystem::Default() {
  static PosixFileSystem fs;
  return fs;
}

std::unique_ptr<FileView> File::MapHead(std::size_t) { return nullptr; }

void ReadExactly(File& file, std::uint64_t offset, void* buf, std::size_t n, const char* what) {
  if (file.ReadAt(offset, buf, n) != n)
    throw EngineError(kErrCorrupt, std::string("Die Datei ") + file.path() + " ist beschädigt: " + what +
                                       " fehlt (Datei zu kurz)");
}

}  // namespace xb

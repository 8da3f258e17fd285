#pragma once
// File access of the xBase engine.
//
// Every byte the engine reads or writes, and every lock it takes, goes
// through File and FileSystem. Nothing else in platform/xbase calls the
// operating system for table, memo or index files, so that a test can hand
// the engine a FileSystem that injects a short write, a full disk, a lock
// held by somebody else or a crash point (see ForwardingFile).
//
// Threads: one File object is used by one thread at a time. Different File
// objects (even on the same path) may be used by different threads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/xbase/base/Error.h"

namespace xb {

enum class OpenAccess : std::uint8_t { ReadOnly, ReadWrite };

// Byte-range lock kinds (see Lock.h for what the engine locks where).
enum class RangeLock : std::uint8_t { Shared, Exclusive };

// A read-only window on the first bytes of an open file that shows the
// file's current contents (a shared mapping of the kernel's page cache):
// what any process writes to the file is in it as soon as that write
// returned, without a system call of the reader. See File::MapHead.
class FileView {
 public:
  virtual ~FileView() = default;
  virtual const std::uint8_t* data() const = 0;
  virtual std::size_t size() const = 0;
};

// One open file: one open file description of its own. Locks belong to the
// File object, not to the process: two File objects on the same path in one
// process conflict exactly like two processes (open-file-description locks).
class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to n bytes at offset. Returns the number of bytes read, which is
  // less than n only at the end of the file. Throws EngineError kErrRead when
  // the system call fails.
  virtual std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) = 0;

  // Writes all n bytes at offset (the file grows as needed). Throws
  // EngineError kErrWrite when not all bytes could be written (disk full, I/O
  // error); what reached the file before the failure stays there.
  virtual void WriteAt(std::uint64_t offset, const void* buf, std::size_t n) = 0;

  // Current size in bytes (fstat). Throws kErrRead on failure.
  virtual std::uint64_t Size() = 0;
  // Cuts or extends the file. Throws kErrWrite.
  virtual void Truncate(std::uint64_t size) = 0;
  // Data and metadata to stable storage (fsync). Throws kErrWrite.
  virtual void Sync() = 0;

  // Byte-range lock [offset, offset + length) without waiting. Returns false
  // when another File object (in this or another process) holds a
  // conflicting lock; throws EngineError kErrLock for other failures.
  // Locking a range this File already holds changes its kind.
  virtual bool TryLockRange(std::uint64_t offset, std::uint64_t length, RangeLock kind) = 0;
  virtual void UnlockRange(std::uint64_t offset, std::uint64_t length) = 0;

  // Share-mode lock of the whole file: Shared for a file in shared use,
  // Exclusive for exclusive use (Lock.h: a flock() and a byte-range lock on
  // the byte 2^31 - 1, which no other lock of the scheme touches). Returns
  // false without waiting when another File object holds a conflicting one.
  // Called again on a File that holds one, it converts it.
  virtual bool TryLockShareMode(RangeLock kind) = 0;
  virtual void UnlockShareMode() = 0;

  // True when the path now names another file than the one open here (it was
  // renamed away or replaced), false when it is the same file.
  virtual bool Replaced() = 0;

  virtual const std::string& path() const = 0;
  // After the caller renamed the file: the name for messages and Replaced().
  virtual void SetPath(const std::string& path) = 0;

  // A view of the first length bytes (1 .. 4096), or nullptr where the file
  // cannot give one that follows other processes' writes without a lock:
  // on file systems other than the local disk and memory ones (on network
  // file systems another machine's writes reach a reader only through its
  // locks), and for every File that does not override this. REQUIRES: the
  // file is never cut to zero bytes while the view lives (the callers keep
  // it for files of a structure that never shrinks below one page).
  virtual std::unique_ptr<FileView> MapHead(std::size_t length);
};

// Creates File objects and changes directory entries.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The real file system (POSIX). Lives for the whole program.
  static FileSystem& Default();

  // Opens an existing file. Throws EngineError kErrOpen when it does not
  // exist, cannot be opened with this access, is no regular file, or is a
  // symbolic link (never followed: see FileIO.cpp).
  virtual std::unique_ptr<File> Open(const std::string& path, OpenAccess access) = 0;
  // Creates a file, replacing an existing one of that name (truncated to 0).
  // Throws EngineError kErrCreate, also when the name is a symbolic link.
  virtual std::unique_ptr<File> Create(const std::string& path) = 0;
  // Creates a file that must not exist yet (O_CREAT | O_EXCL | O_NOFOLLOW):
  // for work files in a directory that others can write. Throws kErrCreate
  // when the name exists, as a file or as a symbolic link.
  virtual std::unique_ptr<File> CreateNew(const std::string& path) = 0;

  virtual bool Exists(const std::string& path) = 0;
  // Removes the file. Returns false when it did not exist; throws kErrWrite
  // for other failures.
  virtual bool Remove(const std::string& path) = 0;
  // Renames from to to, replacing to atomically. Throws kErrWrite.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Makes the directory entries of the file's directory durable (after a
  // rename). Throws kErrWrite when the directory cannot be opened or synced;
  // a file system that cannot sync directories at all (EINVAL) is no error.
  virtual void SyncDirectory(const std::string& pathInDirectory) = 0;
};

// A File that passes every call to another one. Derive from it and override
// one call to inject a fault; the rest behaves as the wrapped file. MapHead
// is not passed on (reads through a view would bypass the faults a derived
// file injects into ReadAt); a derived file that wants views forwards it.
class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> target) : target_(std::move(target)) {}
  std::size_t ReadAt(std::uint64_t o, void* b, std::size_t n) override { return target_->ReadAt(o, b, n); }
  void WriteAt(std::uint64_t o, const void* b, std::size_t n) override { target_->WriteAt(o, b, n); }
  std::uint64_t Size() override { return target_->Size(); }
  void Truncate(std::uint64_t s) override { target_->Truncate(s); }
  void Sync() override { target_->Sync(); }
  bool TryLockRange(std::uint64_t o, std::uint64_t l, RangeLock k) override { return target_->TryLockRange(o, l, k); }
  void UnlockRange(std::uint64_t o, std::uint64_t l) override { target_->UnlockRange(o, l); }
  bool TryLockShareMode(RangeLock k) override { return target_->TryLockShareMode(k); }
  void UnlockShareMode() override { target_->UnlockShareMode(); }
  bool Replaced() override { return target_->Replaced(); }
  const std::string& path() const override { return target_->path(); }
  void SetPath(const std::string& p) override { target_->SetPath(p); }

 protected:
  File& target() { return *target_; }

 private:
  std::unique_ptr<File> target_;
};

// A FileSystem that passes every call to another one; override Wrap() to
// hand out ForwardingFile subclasses, or one of the calls.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& target) : target_(target) {}
  std::unique_ptr<File> Open(const std::string& p, OpenAccess a) override { return Wrap(target_.Open(p, a)); }
  std::unique_ptr<File> Create(const std::string& p) override { return Wrap(target_.Create(p)); }
  std::unique_ptr<File> CreateNew(const std::string& p) override { return Wrap(target_.CreateNew(p)); }
  bool Exists(const std::string& p) override { return target_.Exists(p); }
  bool Remove(const std::string& p) override { return target_.Remove(p); }
  void Rename(const std::string& f, const std::string& t) override { target_.Rename(f, t); }
  void SyncDirectory(const std::string& p) override { target_.SyncDirectory(p); }

 protected:
  virtual std::unique_ptr<File> Wrap(std::unique_ptr<File> f) { return f; }
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
};

// Reads exactly n bytes at offset or throws EngineError kErrCorrupt with
// the given what (the file is shorter than its structure says).
void ReadExactly(File& file, std::uint64_t offset, void* buf, std::size_t n, const char* what);

}  // namespace xb

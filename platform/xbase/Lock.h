#pragma once
// The lock scheme of the engine's tables.
//
// Tables are shared with other programs of the suite and with other xBase
// software on the same files, so the locks are the ones such software uses
// on Linux, taken with real operating-system locks:
//
// Share mode (who may open the table at all)
//   Every open of a .DBF (and of its .SMT) takes the share mode, never
//   waiting, in two forms at once, as other xBase software on Linux emulates
//   the DOS share modes:
//   - a whole-file flock(), LOCK_SH for shared use and LOCK_EX for exclusive
//     use (what that software takes by default);
//   - a byte-range lock on the byte at 2^31 - 1, shared or exclusive (what
//     it takes where it uses fcntl locks; it also works where flock()
//     does not reach other machines). A file opened read-only for exclusive
//     use holds the flock() only.
//   On NFS the kernel turns flock() into a lock over the whole file, which
//   would collide with the record locks of other machines; there only the
//   byte-range form is taken.
//   A table in exclusive use takes no other byte-range locks: nobody else
//   can have it open.
//
// Byte-range locks in the .DBF (shared use only), the scheme at offset
// 1,000,000,000 that the xBase drivers for NTX and NSX files use by default:
//   record lock  n      1 byte at 1,000,000,000 + n        (exclusive)
//   append lock         1 byte at 1,000,000,000            (exclusive)
//   file lock (FLOCK)   1,000,000,000 bytes from 1,000,000,001 (exclusive);
//                       it covers every record byte, so a file lock and a
//                       record lock exclude each other, but not the append
//                       byte.
//   The ranges lie far beyond any real file size; nothing is ever read or
//   written there. Locks are open-file-description locks (F_OFD_SETLK) where
//   the kernel has them, else classic POSIX locks; both kinds conflict with
//   each other, so a peer using fcntl(F_SETLK) respects ours and we respect
//   its. With OFD locks two cursors of one process (each with its own open
//   File) conflict exactly like two processes; with classic POSIX locks they
//   would silently share, and closing any descriptor of the file would drop
//   all of the process's locks on it, which is why the OFD kind is used
//   wherever the kernel has it (Linux 3.15 and later).
//
// Memo file (.SMT): 1 byte at offset 0, exclusive, held only while blocks
//   are allocated and the header is rewritten (the memo lock of the other
//   xBase programs).
//
// Readers take no byte-range locks. A record is written with one pwrite, so
// a reader sees either the old or the new record. Whoever wants to change
// record n locks it first; whoever appends holds the append lock from
// reading the record count until the new count is in the header. Record and
// file locks never wait: a lock held elsewhere raises LockError at once. The
// append and memo locks are held by others only for the few system calls of
// one append or one memo allocation, so those two wait a little (bounded,
// kShortLockWait) before they give up with LockError.
//
// Lock boundaries: a Dbf drops every cached record when it takes or releases
// a lock, so data read under a lock is never older than the lock.
//
// Deleting, renaming or rewriting a table file in place: on Linux an unlink
// succeeds under other users' feet, so table maintenance first takes
// TryLockExclusive() on the files it touches and works only while it holds
// the returned ExclusiveUse.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/xbase/base/Error.h"
#include "platform/xbase/base/FileIO.h"

namespace xb {

inline constexpr std::uint64_t kLockBase = 1000000000ULL;        // append lock byte
inline constexpr std::uint64_t kFileLockOffset = kLockBase + 1;  // start of FLOCK
inline constexpr std::uint64_t kFileLockLength = 1000000000ULL;
inline constexpr std::uint64_t kMemoLockOffset = 0;
inline constexpr std::uint64_t kMemoLockLength = 1;
inline constexpr std::chrono::milliseconds kShortLockWait{2000};

// Takes the share-mode lock of an opened file. Throws EngineError
// kErrExclusive when another File holds a conflicting one (the table is in
// exclusive use elsewhere, or we want exclusive use and it is open
// elsewhere). The German message names file.path().
void AcquireShareMode(File& file, bool exclusive);

// Locks a byte range, retrying for at most wait. Returns false when it is
// still held elsewhere after that. wait 0: one try.
bool LockRangeWaiting(File& file, std::uint64_t offset, std::uint64_t length,
                      std::chrono::milliseconds wait);

// The byte-range locks one Dbf (one cursor) holds on its .DBF file.
// Not thread-safe; owned by the Dbf.
class TableLocks {
 public:
  explicit TableLocks(File& dbf) : file_(dbf) {}
  ~TableLocks();
  TableLocks(const TableLocks&) = delete;
  TableLocks& operator=(const TableLocks&) = delete;

  // Record lock. Locking a record this object already holds succeeds.
  // Throws LockError at once when another cursor or process holds the record
  // or the file lock.
  void LockRecord(std::uint32_t recno);
  // Like LockRecord, false instead of LockError.
  bool TryLockRecord(std::uint32_t recno);
  // Releases the record (no-op when not held).
  void UnlockRecord(std::uint32_t recno);
  void UnlockAllRecords();
  bool HoldsRecord(std::uint32_t recno) const;
  const std::vector<std::uint32_t>& heldRecords() const { return records_; }

  // File lock (every record). Throws LockError at once when any record or
  // the file is locked elsewhere.
  void LockFile();
  void UnlockFile();
  bool HoldsFile() const { return fileLocked_; }

  // Append lock; waits at most wait, then throws LockError.
  void LockAppend(std::chrono::milliseconds wait = kShortLockWait);
  void UnlockAppend();
  bool HoldsAppend() const { return appendLocked_; }

  // Releases everything.
  void UnlockAll();

 private:
  File& file_;
  std::vector<std::uint32_t> records_;  // sorted
  bool fileLocked_ = false;
  bool appendLocked_ = false;
};

// Holds exclusive use of one or more files until destroyed.
class ExclusiveUse {
 public:
  ~ExclusiveUse();
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;
  // The paths that exist and are held.
  std::vector<std::string> paths() const;

 private:
  friend std::unique_ptr<ExclusiveUse> TryLockExclusive(const std::vector<std::string>&, FileSystem&);
  ExclusiveUse() = default;
  std::vector<std::unique_ptr<File>> files_;
};

// Creates the file at path, or cuts an existing one to 0 bytes, and returns
// it open read-write with an exclusive share-mode lock. An existing file is
// locked before it is cut, so a file open elsewhere is never touched: then
// EngineError kErrExclusive. Other failures: kErrCreate.
std::unique_ptr<File> CreateExclusive(const std::string& path, FileSystem& fs = FileSystem::Default());
// Creates a file that must not exist yet (FileSystem::CreateNew: never
// through a symbolic link) and returns it with an exclusive share-mode lock.
// Throws kErrCreate when the name exists.
std::unique_ptr<File> CreateNewExclusive(const std::string& path, FileSystem& fs = FileSystem::Default());

// Exclusive use of every existing file of paths (missing files are skipped:
// there is nothing to protect), all or nothing. Returns nullptr when any of
// them is open elsewhere, in shared or exclusive use, by us or another
// process. Throws EngineError (kErrOpen) when an existing file cannot be
// opened for another reason. While the result lives, the caller may delete,
// rename or rewrite those files; nobody else can open them (our engine and
// the other xBase programs take the share-mode lock on open).
std::unique_ptr<ExclusiveUse> TryLockExclusive(const std::vector<std::string>& paths,
                                               FileSystem& fs = FileSystem::Default());
inline std::unique_ptr<ExclusiveUse> TryLockExclusive(const std::string& path,
                                                      FileSystem& fs = FileSystem::Default()) {
  return TryLockExclusive(std::vector<std::string>{path}, fs);
}

}  // namespace xb

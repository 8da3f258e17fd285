// The lock scheme; the reasoning is in Lock.h.
#include "platform/xbase/Lock.h"

#include <algorithm>
#include <thread>

namespace xb {

// Makes a single attempt and never waits. The two messages tell the user whether our own wish for
// exclusive use failed or somebody else's exclusive use keeps us out.
void AcquireShareMode(File& file, bool exclusive) {
  if (file.TryLockShareMode(exclusive ? RangeLock::Exclusive : RangeLock::Shared)) return;
  if (exclusive)
    throw EngineError(kErrExclusive, "Die Datei " + file.path() +
                                         " wird zur Zeit von einem anderen Anwender oder Programm benutzt "
                                         "und kann nicht exklusiv geöffnet werden.");
  throw EngineError(kErrExclusive,
                    "Die Datei " + file.path() + " wird zur Zeit von einem anderen Anwender exklusiv benutzt.");
}

bool LockRangeWaiting(File& file, std::uint64_t offset, std::uint64_t length, std::chrono::milliseconds wait) {
  if (file.TryLockRange(offset, length, RangeLock::Exclusive)) return true;
  // Holders of these locks keep them for a few system calls only; poll with
  // a growing pause rather than block, so that a dead peer cannot hang us.
  auto deadline = std::chrono::steady_clock::now() + wait;
  // The pause doubles from 50 microseconds (100, 200 and so on up to 12800) and then stays at
  // 20000. The deadline is tested before each sleep, so the last try can come up to one pause
  // after it.
  auto pause = std::chrono::microseconds(50);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(pause);
    if (file.TryLockRange(offset, length, RangeLock::Exclusive)) return true;
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  return false;
}

// Unlocks through file_, so the File must outlive this object. An exception leaving a destructor
// would end the program, hence the catch.
TableLocks::~TableLocks() {
  try {
    UnlockAll();
  } catch (...) {
    // closing the file releases them anyway
  }
}

// Record n maps to byte kLockBase + n, so record 7 is byte 1,000,000,007. Numbers start at 1,
// because 0 would be the append byte. Under the file lock this succeeds without an entry in
// records_, so UnlockFile will not keep such a record.
bool TableLocks::TryLockRecord(std::uint32_t recno) {
  if (fileLocked_ || HoldsRecord(recno)) return true;
  if (!file_.TryLockRange(kLockBase + recno, 1, RangeLock::Exclusive)) return false;
  // Inserting at the lower bound keeps records_ sorted, which the binary searches in HoldsRecord
  // and UnlockRecord rely on.
  records_.insert(std::lower_bound(records_.begin(), records_.end(), recno), recno);
  return true;
}

void TableLocks::LockRecord(std::uint32_t recno) {
  if (!TryLockRecord(recno))
    throw LockError("Der Datensatz " + std::to_string(recno) + " in " + file_.path() +
                    " wird gerade von einem anderen Anwender bearbeitet.");
}

void TableLocks::UnlockRecord(std::uint32_t recno) {
  auto it = std::lower_bound(records_.begin(), records_.end(), recno);
  if (it == records_.end() || *it != recno) return;
  records_.erase(it);
  // Under the file lock the byte belongs to the locked range too; freeing it would open a hole
  // there for others. Only the list entry goes then.
  if (!fileLocked_) file_.UnlockRange(kLockBase + recno, 1);
}

void TableLocks::UnlockAllRecords() {
  // The bytes stay locked under the file lock for the same reason as in UnlockRecord. With the
  // list empty, a later UnlockFile has nothing to take again.
  if (!fileLocked_)
    for (std::uint32_t r : records_) file_.UnlockRange(kLockBase + r, 1);
  records_.clear();
}

bool TableLocks::HoldsRecord(std::uint32_t recno) const {
  return fileLocked_ || std::binary_search(records_.begin(), records_.end(), recno);
}

void TableLocks::LockFile() {
  if (fileLocked_) return;
  // Our own record locks lie inside the range; an OFD lock over them simply
  // merges, so they need not be released first.
  if (!file_.TryLockRange(kFileLockOffset, kFileLockLength, RangeLock::Exclusive))
    throw LockError("Die Tabelle " + file_.path() + " kann nicht gesperrt werden: ein anderer Anwender bearbeitet "
                    "gerade Datensätze.");
  fileLocked_ = true;
}

void TableLocks::UnlockFile() {
  if (!fileLocked_) return;
  file_.UnlockRange(kFileLockOffset, kFileLockLength);
  fileLocked_ = false;
  // The unlock released the bytes of the record locks we still hold.
  std::vector<std::uint32_t> keep;
  // Swapping empties records_, which is then rebuilt from the locks that could be taken again. A
  // record somebody else locked in between drops out, so ask HoldsRecord after this call before
  // relying on an earlier record lock.
  keep.swap(records_);
  // keep is in ascending order, so push_back leaves records_ sorted.
  for (std::uint32_t r : keep)
    if (file_.TryLockRange(kLockBase + r, 1, RangeLock::Exclusive)) records_.push_back(r);
}

void TableLocks::LockAppend(std::chrono::milliseconds wait) {
  // The lock is not counted: after several LockAppend calls one UnlockAppend releases it.
  if (appendLocked_) return;
  if (!LockRangeWaiting(file_, kLockBase, 1, wait))
    throw LockError("An die Tabelle " + file_.path() +
                    " kann zur Zeit nichts angefügt werden: ein anderer Anwender fügt gerade an.");
  appendLocked_ = true;
}

void TableLocks::UnlockAppend() {
  if (!appendLocked_) return;
  appendLocked_ = false;
  file_.UnlockRange(kLockBase, 1);
}

void TableLocks::UnlockAll() {
  UnlockAppend();
  if (fileLocked_) {
    file_.UnlockRange(kFileLockOffset, kFileLockLength);
    fileLocked_ = false;
    // Unlocking the file range has already freed the record bytes. Unlike UnlockFile nothing is
    // taken again, and the final UnlockAllRecords finds an empty list.
    records_.clear();
  }
  UnlockAllRecords();
}

ExclusiveUse::~ExclusiveUse() = default;  // closing each file drops its lock

std::vector<std::string> ExclusiveUse::paths() const {
  std::vector<std::string> out;
  for (const auto& f : files_) out.push_back(f->path());
  return out;
}

std::unique_ptr<ExclusiveUse> TryLockExclusive(const std::vector<std::string>& paths, FileSystem& fs) {
  std::unique_ptr<ExclusiveUse> use(new ExclusiveUse());
  for (const auto& p : paths) {
    if (!fs.Exists(p)) continue;
    std::unique_ptr<File> f;
    try {
      // read-write where we may, so that the share byte can be locked too
      f = fs.Open(p, OpenAccess::ReadWrite);
    } catch (const EngineError&) {
      try {
        f = fs.Open(p, OpenAccess::ReadOnly);
      } catch (const EngineError&) {
        if (!fs.Exists(p)) continue;  // removed meanwhile
        throw;
      }
    }
    // Returning here destroys use, which closes the files collected so far and drops their locks,
    // so a partial result never reaches the caller.
    if (!f->TryLockShareMode(RangeLock::Exclusive)) return nullptr;
    use->files_.push_back(std::move(f));
  }
  // When none of the paths exists the result is an object without files, not nullptr; nullptr
  // means only that a file is in use.
  return use;
}

}  // namespace xb

namespace xb {

std::unique_ptr<File> CreateExclusive(const std::string& path, FileSystem& fs) {
  std::unique_ptr<File> f;
  if (fs.Exists(path)) {
    try {
      f = fs.Open(path, OpenAccess::ReadWrite);
    } catch (const EngineError& e) {
      throw EngineError(kErrCreate, e.what());
    }
    // Stands outside both try blocks so that kErrExclusive reaches the caller unchanged, while
    // failures to open or cut the file become kErrCreate.
    AcquireShareMode(*f, true);
    try {
      f->Truncate(0);
    } catch (const EngineError& e) {
      throw EngineError(kErrCreate, e.what());
    }
    return f;
  }
  f = fs.Create(path);
  AcquireShareMode(*f, true);
  return f;
}

std::unique_ptr<File> CreateNewExclusive(const std::string& path, FileSystem& fs) {
  std::unique_ptr<File> f = fs.CreateNew(path);
  AcquireShareMode(*f, true);
  return f;
}

}  // namespace xb

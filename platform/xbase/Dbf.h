#pragma once
// The DBF table file (dBase III layout), as the suite's tables store it.
//
// Layout
//   Header, 32 bytes: version (0x03 without memo, 0xE5 with an SMT memo
//   file; 0x83/0xF5/0x30 ... of other writers are read as well), date of the
//   last update YY MM DD (YY = year - 1900), record count (uint32 LE), header
//   length (uint16 LE), record length (uint16 LE), zeros, byte 28 = 1 when
//   the table has a production (compound) index, byte 29 = code page mark.
//   Field descriptors, 32 bytes each: name (11 bytes, NUL padded, case kept),
//   type letter, 4 unused bytes, length, decimals, zeros. Then 0x0D and one
//   0x00 (as other xBase programs write it; readers go by header length).
//   Records, record length bytes each: deleted flag (' ' or '*'), then the
//   fields in order, as text (C blank-padded, N right-aligned digits, D
//   "YYYYMMDD", L "T"/"F"/"?"), M and B 10-byte memo references (Memo.h).
//   After the last record one end-of-file mark 0x1A.
//   Long character fields: a C field's width is
//   length + 256 * decimals, so C fields of 1 to 65535 bytes.
//
// Record numbers count from 1. A record buffer always has recordLength()
// bytes: byte 0 is the deleted flag, the fields follow at FieldDef::offset.
//
// Crash rules (what survives a process killed at any moment)
//   - Append writes the new record and the end-of-file mark with one pwrite,
//     and only then the record count in the header. A killed appender
//     leaves either the old file, or the new record with an old count.
//   - On open and on RefreshRecordCount() the count is taken from the file
//     size where the two disagree: a count above the complete records in the
//     file is clamped to them; a count below them is raised over the records
//     that follow (complete, with a valid deleted flag ' ' or '*'), the way
//     xBase engines repair it. A table opened writable in exclusive use has
//     its header corrected on disk at once.
//   - WriteRecord rewrites one record with one pwrite.
//   - Pack never rewrites the table in place: see Pack().
//   So every record whose Append or WriteRecord returned is in the file
//   after a crash (in the kernel's page cache; Sync() for power loss).
//
// Change detection between processes: the record count is re-read from the
// header and the file size by RefreshRecordCount() and by every Append.
// ReadRecord() in shared use always reads the file; only
// ReadRecordBuffered() serves records from a read-ahead window, and that
// window is dropped on every lock, unlock, write, append, refresh and
// DropCache(). No record data is kept across a lock boundary.
//
// Threads: one Dbf (one cursor) is used by one thread at a time. Open one
// Dbf per cursor; each has its own file description and its own locks.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xbase/base/Error.h"
#include "platform/xbase/base/FileIO.h"
#include "platform/xbase/Lock.h"
#include "platform/xbase/Memo.h"

namespace xb {

// One field of a table. For Create only name, type, len and dec count.
struct FieldDef {
  std::string name;  // up to 10 characters, case as stored
  char type = 'C';   // 'C', 'N', 'D', 'L', 'M', 'B' (and others of old files, read raw)
  int len = 0;       // width in bytes (C: 1..65535; N: 1..20; D 8; L 1; M and B 10)
  int dec = 0;       // decimals of N (0 for every other type)
  int offset = 0;    // byte offset in the record buffer (byte 0 = deleted flag)
};

// True for fields whose 10 bytes reference the memo file: M, and the blob
// types B and G of old files, each only when 10 bytes wide (memo pointers
// of other formats are read raw).
inline bool IsMemoField(const FieldDef& f) {
  return (f.type == 'M' || f.type == 'B' || f.type == 'G') && f.len == kMemoRefLength;
}

struct DbfOpenOptions {
  bool exclusive = false;  // exclusive use (share-mode lock LOCK_EX)
  bool readOnly = false;
  FileSystem* fs = nullptr;  // nullptr: FileSystem::Default()
  // Memory for records read ahead (Dbf::ReadAhead); 0: kReadAheadBytes.
  std::size_t readAheadBytes = 0;
};

// Records read ahead for a walk are kept in memory up to this many bytes;
// a walk ahead of more goes through a temporary file (Dbf::ReadAhead).
inline constexpr std::size_t kReadAheadBytes = std::size_t{10} << 20;

struct DbfCreateOptions {
  bool exclusive = false;  // share mode of the table opened after creation
  std::uint32_t memoBlockSize = kSmtDefaultBlockSize;
  FileSystem* fs = nullptr;
};

// Progress of Pack: records processed so far and in all. Called about once
// per percent and once at the end (done == total).
using PackProgress = std::function<void(std::uint32_t done, std::uint32_t total)>;

class Dbf {
 public:
  // Opens the table at path; the memo file (path with extension ".SMT" in
  // the case of the DBF's extension, ".smt" for ".dbf") is opened when the
  // table has memo fields.
  // Throws EngineError:
  //   kErrOpen       the file does not exist or cannot be opened (also a
  //                  missing memo file of a table with memo fields);
  //   kErrExclusive  share mode refused (open exclusively elsewhere, or
  //                  exclusive use wanted and open elsewhere);
  //   kErrCorrupt    damaged header or field descriptors (header length,
  //                  record length and field widths disagree, no fields,
  //                  unknown descriptor layout), or damaged memo header.
  //   kErrOpen also for a table or memo file that is a symbolic link: table
  //                  files are never opened through a link.
  // Before opening (read-only too), a pack that was cut off by a crash is
  // completed or rolled back (see Pack); while another process packs the
  // table, kErrExclusive. Work files that are not what a pack writes (their
  // header, record count and size disagree with the table) are never taken
  // for the table: they are renamed to "<work file>.defekt" and the old
  // table opens. A read-only open that cannot finish a cut-off pack (no
  // write permission) reads the old table while its memo file is still the
  // old one, and throws kErrOpen once the memo file was replaced.
  static std::unique_ptr<Dbf> Open(const std::string& path, const DbfOpenOptions& options = {});

  // Creates a table with these fields (and an empty memo file when any field
  // is a memo field), replacing existing files of those names, and opens it.
  // Field names are stored as given (case kept), checked for length 1..10
  // and uniqueness without case; widths as FieldDef says (M and B get 10,
  // D 8, L 1 whatever len says). Throws EngineError kErrArgument for a bad
  // field list, kErrExclusive when an existing file of that name is open
  // elsewhere, kErrCreate when a file cannot be written.
  static std::unique_ptr<Dbf> Create(const std::string& path, const std::vector<FieldDef>& fields,
                                     const DbfCreateOptions& options = {});

  ~Dbf();  // Close()
  Dbf(const Dbf&) = delete;
  Dbf& operator=(const Dbf&) = delete;

  // Writes the pending header (exclusive use defers it), releases every
  // lock and closes the files. Errors while writing are swallowed here; call
  // Flush() first to see them. Idempotent.
  void Close();
  // Writes the pending header. Throws kErrWrite.
  void Flush();
  // Flush() and fsync of table and memo.
  void Sync();

  // --- structure
  const std::string& path() const { return path_; }
  std::string memoPath() const;  // the memo file's path (whether or not it exists)
  bool exclusive() const { return exclusive_; }
  bool readOnly() const { return readOnly_; }
  std::uint8_t version() const { return version_; }
  const std::vector<FieldDef>& fields() const { return fields_; }
  // Index of the field with this name, compared without case; -1 if none.
  int FieldIndex(std::string_view name) const;
  int recordLength() const { return recordLength_; }
  int headerLength() const { return headerLength_; }
  bool hasMemoFields() const { return hasMemoFields_; }
  // The memo file, nullptr for a table without memo fields.
  SmtMemo* memo() { return memo_.get(); }
  // Byte 28 of the header: the table has a production index.
  bool productionIndex() const { return productionIndex_; }
  // Sets byte 28 (exclusive or shared; written at once). Throws kErrReadOnly.
  void SetProductionIndex(bool on);

  // --- records
  // The record count as last read (at open, by RefreshRecordCount, by our
  // own appends). Cheap.
  std::uint32_t RecordCount() const { return recordCount_; }
  // Re-reads the header's record count and the file size (two system calls;
  // in exclusive use no system call) and applies the repair rules above.
  // Drops the read window. Returns the new count.
  std::uint32_t RefreshRecordCount();

  // Reads record recno (1 .. RecordCount()) into buf (recordLength() bytes).
  // Shared use: straight from the file. Exclusive use: from the read-ahead
  // window when it holds the record or when recno is the neighbour of the
  // record read before (a scan, like ReadRecordBuffered); any other record
  // (out of order: index order, seeks) is read alone. A recno above the cached count first refreshes the
  // count (another process may have appended). Throws kErrArgument for a
  // recno outside 1..count, kErrRead/kErrCorrupt when the file is shorter.
  void ReadRecord(std::uint32_t recno, char* buf);
  // Like ReadRecord, but through a read-ahead window of some 64 KB (one
  // pread per window): for scans in record order.
  void ReadRecordBuffered(std::uint32_t recno, char* buf);
  // The same record in the read-ahead window itself, without a copy: valid
  // until the next call on this Dbf.
  const char* BufferedRecord(std::uint32_t recno);
  // Forgets the read-ahead window.
  void DropCache();

  // Exclusive use: reads the records `recnos` (the order a cursor will want
  // them in, e.g. the next entries of an index order) together, in file
  // order and in large reads where they lie close, and keeps them until
  // ReadRecord asks for them in that order (a record asked for out of that
  // order drops them all). Replaces what an earlier call read. Our own
  // writes keep the copies current; nobody else writes the file in
  // exclusive use. A no-op in shared use (there every read goes to the file).
  // Of a few more records than fit in ReadAheadBytes() those that fit are
  // kept. Many more (a long walk: over four times as many) are read in one
  // pass over the table into a temporary file (TMPDIR, else /tmp; removed
  // from the directory at once, closed when the records are dropped), in
  // parts of the walk's order, and each part comes back with one read when
  // the walk gets there; records we write after that pass are read from the
  // table instead. Where the temporary file cannot be written, nothing is
  // kept (the walk reads the table).
  void ReadAhead(std::span<const std::uint32_t> recnos);
  // How many records ReadAhead read that ReadRecord has not asked for yet.
  std::size_t ReadAheadLeft() const { return ahead_.recs.size() - ahead_.next; }
  std::size_t ReadAheadBytes() const { return readAheadBytes_; }
  // How many of them are in memory now (the rest in the temporary file).
  std::size_t ReadAheadHeld() const { return ahead_.held; }
  void DropReadAhead();

  // Writes record recno (1 .. RecordCount()) from buf (recordLength() bytes,
  // byte 0 the deleted flag, which must be ' ' or '*').
  // REQUIRES in shared use: this Dbf holds the record lock or the file lock
  // (else EngineError kErrLock). Throws kErrReadOnly, kErrArgument, kErrWrite.
  void WriteRecord(std::uint32_t recno, const char* buf);
  // Appends buf as a new record and returns its number. Shared use: takes
  // the append lock (waiting at most kShortLockWait, then LockError),
  // re-reads the count, writes record and EOF mark, then the header, and
  // releases the append lock (unless the caller held it before). With keepLocked the new record stays locked by
  // this Dbf (shared use), so that its memo fields can be written next.
  // Exclusive use: the header count is written on Flush/Close (the file size
  // is authoritative until then, see the crash rules).
  // Throws kErrReadOnly, kErrWrite, LockError, kErrArgument (table full:
  // 2^32 - 1 records or 4 GB).
  std::uint32_t Append(const char* buf, bool keepLocked = false);
  // Sets or clears the deleted flag of record recno (writes one byte).
  // Same REQUIRES and errors as WriteRecord.
  void SetDeleted(std::uint32_t recno, bool deleted);
  static bool IsDeleted(const char* record) { return record[0] == '*'; }
  // A blank record (deleted flag ' ', every byte a blank): the start of a
  // new record. buf: recordLength() bytes.
  void BlankRecord(char* buf) const;

  // --- memo fields of a record buffer (field: index into fields())
  // The memo of field in record buf ("" when empty). Throws kErrField when
  // the field is no memo field, kErrCorrupt for a damaged reference.
  std::string ReadMemo(const char* buf, int field);
  void ReadMemo(const char* buf, int field, std::string& out);
  // Length of that memo without reading it (checked like ReadMemo).
  std::uint32_t MemoLength(const char* buf, int field);
  // Stores data as the memo of field and updates the reference in buf; the
  // caller then writes buf with WriteRecord/Append. REQUIRES (shared use): the
  // record lock of the record buf belongs to, or a new record not yet
  // appended. Throws as SmtMemo::Write.
  void WriteMemo(char* buf, int field, std::string_view data);

  // --- locks (shared use; in exclusive use each succeeds without a system
  // call). Each drops the read window.
  // Throws LockError at once when the record is locked by another cursor or
  // process, or the file is locked elsewhere.
  void LockRecord(std::uint32_t recno);
  bool TryLockRecord(std::uint32_t recno);
  void UnlockRecord(std::uint32_t recno);
  bool HoldsRecordLock(std::uint32_t recno) const;
  // File lock: every record at once. Throws LockError when any record is
  // locked elsewhere.
  void LockFile();
  void UnlockFile();
  bool HoldsFileLock() const;
  // Append lock: held by the caller across a look-up and the Append that
  // depends on it (nobody else appends in between); Append then keeps it.
  // Waits at most kShortLockWait, then LockError.
  void LockAppend();
  void UnlockAppend();
  bool HoldsAppendLock() const { return exclusive_ || locks_->HoldsAppend(); }
  void UnlockAll();

  // --- maintenance
  // Removes the records marked deleted and gives back the dead space of the
  // memo file. REQUIRES exclusive use and not read-only (else kErrExclusive /
  // kErrReadOnly). Record numbers change, so every index of the table is out
  // of date afterwards: the caller rebuilds them. A memo reference that
  // points outside the memo file (damaged) is cleared: there is no text to
  // keep, and the table stays packable.
  // Crash-safe: the live records and memos are written into new files beside
  // the table ("<name>.$DB", "<name>.$SM"), synced, then a marker file
  // "<name>.$PK" is created, both files are renamed over the originals, and
  // the marker is removed. A crash before the marker leaves the old table
  // (the work files are removed on the next open); a crash after it is
  // completed by the next Open. Work files and marker are created as new
  // files (O_EXCL, never through a symbolic link): a name that is taken when
  // they are created fails the pack with kErrCreate. This Dbf stays open
  // (exclusive) on the packed files. Throws kErrWrite, kErrCreate (the old
  // table is left as it was), or kErrWrite after the switch when the
  // directory cannot be synced after the renames (this Dbf is then on the
  // packed files; their names may not have reached the disk).
  void Pack(const PackProgress& progress = {});

  // Removes every record (and the memo contents). Same requirements and
  // crash rules as Pack.
  void Zap();

 private:
  Dbf() = default;
  void ParseHeader(const std::vector<char>& head, std::uint64_t fileSize);
  void ApplyCount(std::uint32_t headerCount, std::uint64_t fileSize);
  void WriteHeaderCount();
  void RequireWritable() const;
  void RequireRecordLock(std::uint32_t recno) const;
  void CheckRecno(std::uint32_t recno);
  void Rewrite(bool keepRecords, const PackProgress& progress);

  std::string path_;
  FileSystem* fs_ = nullptr;
  std::unique_ptr<File> file_;
  std::unique_ptr<TableLocks> locks_;
  std::unique_ptr<SmtMemo> memo_;
  std::vector<FieldDef> fields_;
  std::vector<char> header_;  // header bytes as read (descriptors included)
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool hasMemoFields_ = false;
  bool productionIndex_ = false;
  bool headerDirty_ = false;
  std::uint8_t version_ = 0x03;
  int recordLength_ = 0;
  int headerLength_ = 0;
  std::uint32_t recordCount_ = 0;
  // read-ahead window: records [windowFirst_, windowFirst_ + windowCount_)
  std::vector<char> window_;
  std::uint32_t windowFirst_ = 0;
  std::uint32_t windowCount_ = 0;
  // The record ReadRecord read last (0: none), which tells a scan from
  // reads out of order. A position only, never data.
  std::uint32_t lastRead_ = 0;
  // Records read ahead (ReadAhead), asked for in the order of recs from
  // `next` on. In memory: those of recs[lo .. lo + held), recs[i] at
  // data[(i - lo) * recordLength_]; `byRecno` (recno, i - lo) sorted by
  // recno finds the copy a write must change. A long walk keeps the rest in
  // `spill` (parts of `part` entries of recs: the walk index, 4 bytes LE,
  // then the record, in record number order within a part); `changed` marks
  // the records written since they went there.
  struct SpillFile {
    int fd = -1;
    SpillFile() = default;
    SpillFile(SpillFile&& o) noexcept : fd(o.fd) { o.fd = -1; }
    SpillFile& operator=(SpillFile&& o) noexcept;
    ~SpillFile();
  };
  struct ReadAheadStore {
    std::vector<std::uint32_t> recs;
    std::size_t next = 0;
    std::size_t lo = 0;
    std::size_t held = 0;
    std::vector<char> data;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byRecno;
    SpillFile spill;
    std::size_t part = 0;
    std::vector<std::uint64_t> changed;
    std::vector<char> stage;  // a piece of a part as read back
  } ahead_;
  std::size_t readAheadBytes_ = kReadAheadBytes;
  bool FromReadAhead(std::uint32_t recno, char* buf);
  void UpdateReadAhead(std::uint32_t recno, const char* buf, std::size_t n);
  void ReadAheadInMemory(std::span<const std::uint32_t> recnos);
  bool SpillReadAhead(std::span<const std::uint32_t> recnos);
  bool LoadReadAheadPart(std::size_t part);
  std::vector<char> scratch_;  // record + EOF mark for Append
};

}  // namespace xb

#pragma once
// The full-text library: one index file (".TS1", beside the table) holding one
// entry per record of a table, entry n belonging to record n.
//
// Entries are byte texts (the callers store normalised Windows-1252 texts; the
// library never looks at the character set). An entry slot is either live
// (it holds a text, possibly empty) or empty (deleted, or a gap that was never
// filled). Entry numbers never move: deleting empties the slot, and adding or
// replacing beyond the last slot creates the slots in between as empty ones,
// so that the entry number stays the record number even when another program
// appended records without indexing them.
//
// Query language (deliberately inert, words only): the query is split at
// blanks into terms; an entry matches when every term occurs somewhere in its
// text as a plain byte substring (no case folding, no wildcards, no
// operators: the callers normalise both sides, and the users type parts of
// names). A query without terms matches nothing. Verify() applies exactly this
// predicate to one text.
//
// Sharing between processes: an index is opened either for searching (shared)
// or for updating (exclusive); see Fts.cpp for the lock scheme and the crash
// rules. A process killed while updating leaves an index that opens and holds
// either the whole of an operation or none of it; a damaged file is reported
// as Status::Damaged, never trusted and never a crash.
//
// An Index must not be carried across fork(): the lock belongs to the open
// file, which the child would share.
//
// Threads: one Index object is used by one thread at a time; different
// objects (also on the same file) may be used on different threads.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace fts {

enum class Mode { Search, Update };

enum class Status {
  Ok,
  OpenFailed,   // the file is missing or cannot be opened / created
  Locked,       // another process held the lock for longer than the timeout
  Damaged,      // the file is not an index of this library or is damaged
  IoError,      // a read, write or sync failed
  Argument,     // entry number 0 or too large, text too long
  ReadOnly,     // a change on an index opened for searching
};

struct Options {
  // How long Open and Create wait for another process's lock.
  int lockTimeoutMs = 10000;
  // fdatasync before and after each commit, so that a power loss too keeps
  // the index consistent. Off only for throw-away indexes.
  bool sync = true;
};

// Largest text an entry holds (the normalised record texts are far shorter).
inline constexpr std::size_t kMaxTextLength = 65535;
// Largest entry number (a gap up to it costs 32 bytes per slot, so a wild
// record number cannot make the file or the memory explode).
inline constexpr std::uint32_t kMaxEntry = 0xFFFFFF;

class Index {
 public:
  // Creates a new, empty index at PATH, replacing the file there atomically
  // (processes that still have the old file open keep their view of it), and
  // opens it for updating. On failure returns null and sets *STATUS; IoError
  // also when the directory cannot be synced after the replacement (the new,
  // empty file is then in place, but its name may not have reached the disk).
  static std::unique_ptr<Index> Create(const std::string& path, Status* status,
                                       const Options& options = {});
  // Opens the index at PATH. Search: shared with other searchers; Update:
  // exclusive. Waits up to options.lockTimeoutMs for a conflicting holder.
  // On failure returns null and sets *STATUS (OpenFailed, Locked, Damaged,
  // IoError).
  static std::unique_ptr<Index> Open(const std::string& path, Mode mode, Status* status,
                                     const Options& options = {});

  ~Index();  // Close()
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  Mode GetMode() const;

  // ---- Changes (REQUIRE Update mode, else Status::ReadOnly). Changes are
  // committed in batches and at the latest by Close(); a change to an
  // existing slot is committed at once.

  // Appends a live entry after the last slot; returns its number, 0 on
  // failure.
  std::uint32_t Add(std::string_view text);
  // Makes entry N live with TEXT; when N lies beyond the last slot, the
  // slots up to N are created (the ones in between empty). Returns success.
  bool Replace(std::string_view text, std::uint32_t n);
  // Empties entry N; when N lies beyond the last slot, the slots up to N are
  // created empty (so that the slot count follows the table). Returns
  // success.
  bool Delete(std::uint32_t n);

  // ---- Queries

  // Runs QUERY (see above) over every live entry and returns the number of
  // hits; negative on failure (a damaged entry: Status::Damaged). Resets the
  // hit iterator.
  std::int64_t SetQuery(std::string_view query);
  // The next hit in ascending entry order; 0 when there is none left.
  std::uint32_t NextRec();

  // The number of entry slots, empty ones included: the highest entry
  // number. This is what compares with the table's record count.
  std::uint32_t NumRecs() const;
  // The number of live entries.
  std::uint32_t LiveCount() const;
  // The text of entry N; nullopt when the slot is empty or does not exist
  // (or is damaged: LastStatus() tells).
  std::optional<std::string> Text(std::uint32_t n);

  // Commits what is pending and releases the file. Returns whether every
  // change since the last commit reached the file. Harmless when closed.
  bool Close();
  bool IsOpen() const;

  // The status of the last failed call (Ok after success), and a German
  // description for the user.
  Status LastStatus() const;
  std::string LastError() const;

  struct Impl;

 private:
  explicit Index(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The query predicate on one text: whether every blank-separated term of
// QUERY occurs in TEXT. False for a query without terms.
bool Verify(std::string_view text, std::string_view query);

// German text of a status, for messages.
std::string StatusText(Status status);

namespace testing {
// Called instead of each write of the index file (pwrite), with the same
// arguments; returns what pwrite returns. Tests use it to kill a forked
// writer at a chosen write, or to tear a write in two. Null restores the
// real call. Process-wide; set it before any index is opened.
using WriteFn = ssize_t (*)(int fd, const void* buf, std::size_t len, off_t offset);
void SetWriteHook(WriteFn fn);
// Called instead of the fsync of the directory after Create's rename, with
// the directory's descriptor; returns what fsync returns. Null restores it.
using DirSyncFn = int (*)(int fd);
void SetDirectorySyncHook(DirSyncFn fn);
}  // namespace testing

}  // namespace fts

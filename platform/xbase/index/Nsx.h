#pragma once
// NSX compound index files: all index tags of one table in one ".NSX" file,
// in the page layout that other xBase programs read and write, so that
// existing index files open unchanged and the files can be shared with those
// programs.
//
// File layout (1 KiB pages, little-endian numbers, page numbers are byte
// offsets): page 0 is the root header (signature 'i', tag count, a 16-bit
// change counter, free-page list, file size, then the tag list: 12-byte
// name + header offset per tag). Each tag has a header page (key and
// condition expressions, key type and length, unique and descending flags,
// root page) and a B-tree of branch pages (full keys) and leaf pages
// (compressed keys). An NSX file holds at most kMaxTags tags: the tag list
// of page 0 has room for 63 entries; we keep one spare.
//
// Key bytes: see IndexKey.h (character keys sort under our German collation).
// The tree of a descending tag is kept in ascending order like any other and
// walked backwards, as the other engines do.
//
// Share mode: Open takes a whole-file flock() on the .NSX, shared for modes
// Shared and ReadOnly, exclusive for Exclusive; Create takes it exclusive
// while it empties the file. A conflict throws kErrExclusive at once.
//
// Sharing between processes (mode Shared): every call takes the file's
// index lock (an OFD byte-range lock at offset kIndexLockOffset of the .NSX,
// the index lock offset of the xBase locking scheme, Lock.h): shared for reading,
// exclusive for writing, held only for the duration of the call (or of an
// Update, below). Readers thus never see half an update; they wait at most
// for the few writes of one update, and writers for one reading call. Each
// call that takes the lock first compares the change counter of the root
// header with the one it saw last; when another process changed the file,
// every cached page is dropped. Writers increment the counter. The format's
// counter has 16 bits, so writers also count in 32 bits at
// kChangeCountOffset of page 0 (after the update mark, outside the fields
// other programs use; not in a file with 63 tags, and not in exclusive use,
// where nobody else caches pages): a reader idle while
// another process made exactly 65536 updates still sees the change.
// Cursor calls that find every page they need in the cache skip the lock:
// on local file systems the index keeps a shared mapping of page 0
// (File::MapHead), and while page 0 there is the one it last saw (same
// counters, no update mark), nobody committed a change since and the cache
// is a committed state of the file, so the call answers from it without a
// system call. A call that needs a page from the file starts again under
// the lock. Mode
// Exclusive (the table is open exclusively) takes no locks and never
// re-reads the header.
//
// Crash safety: before the first page of a change is written, the root
// header is marked "in update" (bytes kUpdateMarkOffset.. of page 0, outside
// the fields other programs use); the mark is cleared after the last page.
// A file found marked, with no live writer holding the lock, was left
// half-written by a killed process: Open and every later call throw
// EngineError kErrIndexStale ("rebuild the index"); it is never used.
//
// Errors: every failure throws xb::EngineError: kErrOpen (cannot open),
// kErrCreate, kErrRead, kErrWrite, kErrCorrupt (a page or header that breaks
// the layout rules), kErrIndexStale, kErrTagMissing, kErrNoTag, kErrExclusive,
// kErrArgument (a key of the wrong length, a bad tag definition), kErrReadOnly
// (a change on an index opened ReadOnly, or on a file of another engine with
// 63 tags), LockError (the lock could not be had within the lock wait).
// Messages are German.
//
// Threads: one index object and its cursors are used by one thread at a time.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/index/IndexKey.h"
#include "platform/xbase/index/KeyCursor.h"

namespace xb {

class FileSystem;

constexpr int kMaxTags = 62;
constexpr std::uint64_t kIndexLockOffset = 1000000000ULL;
constexpr int kUpdateMarkOffset = 1016;
constexpr int kChangeCountOffset = kUpdateMarkOffset + 4;

// The definition of one tag, as stored in its header.
struct TagSpec {
  std::string name;       // 1..10 characters; stored and reported upper-case
  std::string keyExpr;    // key expression, at most 255 bytes, stored verbatim
  std::string condition;  // FOR condition, at most 255 bytes; "" = unconditional
  KeyType keyType = KeyType::Char;
  int keyLength = 0;      // 1..250; Numeric and Date: 8, Logical: 1
  bool unique = false;
  bool descending = false;
};

// Progress of a long operation: `done` of `total` keys (or records) so far.
// Called about once per percent, and once with done == total at the end.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The keys of a bulk build: fixed-length keys with record numbers in one
// compact array (no allocation per key). Fill it, then pass it to
// NsxIndex::CreateTag, which consumes it (sorts it, then empties it). Past
// kChunkBytes of keys the buffer writes them out to an unlinked temporary
// file, and CreateTag sorts them chunk by chunk and merges the sorted runs,
// so that a build holds about one chunk in memory however many keys it has.
class KeyBuffer {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{48} << 20;
  // Buffers filled together (one pass over the records for several tags)
  // share kSharedChunkBytes, so that their keys and the sorts running at the
  // same time stay within a few tens of MiB.
  static constexpr std::size_t kSharedChunkBytes = std::size_t{16} << 20;
  // The chunk of each of TAGS buffers filled together.
  static std::size_t ChunkFor(std::size_t tags) {
    if (tags <= 1) return kChunkBytes;
    return std::max<std::size_t>(kSharedChunkBytes / tags, std::size_t{1} << 20);
  }

  // chunkBytes: how many bytes of keys are held in memory before they go to
  // the temporary file.
  explicit KeyBuffer(int keyLength, std::size_t chunkBytes = kChunkBytes);
  ~KeyBuffer();
  KeyBuffer(const KeyBuffer&) = delete;
  KeyBuffer& operator=(const KeyBuffer&) = delete;

  int keyLength() const noexcept { return keyLength_; }
  void Reserve(std::size_t count);
  // REQUIRES: key.size() == keyLength() (build it with MakeKey); recno > 0.
  // Throws kErrWrite when the temporary file cannot be written.
  void Add(std::string_view key, std::uint32_t recno);
  std::size_t size() const noexcept { return count_; }
  void Clear() noexcept;

 private:
  friend class NsxIndex;
  void Spill();
  int keyLength_;
  std::size_t stride_;
  std::size_t chunkBytes_;
  std::size_t count_ = 0;
  std::uint32_t maxRec_ = 0;
  std::vector<std::uint8_t> data_;
  int spillFd_ = -1;
  std::vector<std::uint64_t> chunkEnds_;  // byte offsets in the temporary file
};

class NsxIndex {
 public:
  enum class Mode { ReadOnly, Shared, Exclusive };
  struct Options {
    std::size_t cachePages = 16384;  // decoded pages kept in memory
    bool sync = false;               // fdatasync around each update (power loss)
    int lockWaitMs = 10000;          // how long to wait for the index lock
    FileSystem* fs = nullptr;        // nullptr: FileSystem::Default()
  };

  // Opens an existing index file. Throws kErrOpen when it cannot be opened,
  // kErrCorrupt when page 0 is not an NSX root header, kErrIndexStale when it
  // was left half-written.
  static std::unique_ptr<NsxIndex> Open(const std::string& path, Mode mode);
  static std::unique_ptr<NsxIndex> Open(const std::string& path, Mode mode, const Options& options);

  // Creates (or truncates) an index file without tags. REQUIRES: mode is not
  // ReadOnly. Throws kErrCreate.
  static std::unique_ptr<NsxIndex> Create(const std::string& path, Mode mode);
  static std::unique_ptr<NsxIndex> Create(const std::string& path, Mode mode, const Options& options);

  ~NsxIndex();
  NsxIndex(const NsxIndex&) = delete;
  NsxIndex& operator=(const NsxIndex&) = delete;

  const std::string& path() const noexcept;
  Mode mode() const noexcept;

  // --- Tags. Tag numbers are 0-based positions in the file's tag list (the
  // engine's order n is tag n-1).
  int TagCount();
  // The tag's definition. REQUIRES: 0 <= tag < TagCount() (else kErrNoTag).
  TagSpec Tag(int tag);
  std::vector<std::string> TagNames();
  // Tag number of `name` (case-insensitive), or -1.
  int FindTag(std::string_view name);
  // The names of `expected` that the file lacks (in the order given).
  std::vector<std::string> MissingTags(const std::vector<std::string>& expected);
  // Throws kErrTagMissing, naming the missing tags, unless all are present.
  void RequireTags(const std::vector<std::string>& expected);

  // Creates the tag from the keys (sorted here, in place; for a unique tag
  // only the entry with the lowest record number of each key is kept) and
  // returns its tag number. A tag of the same name is replaced in its place;
  // a new tag is appended. Throws kErrArgument for a bad definition or key
  // length, kErrArgument when the file already holds kMaxTags tags.
  int CreateTag(const TagSpec& tagSpec, KeyBuffer& keys, const ProgressFn& progress = {});
  // Creates several tags as CreateTag does, one after the other in the
  // order given, in one update: the tags are sorted and their trees built at
  // the same time on up to BuildThreads() threads, then placed one after the
  // other in the order given, so the file is the same byte for byte whatever
  // the number of threads. keys[i] holds the keys of specs[i]; every buffer
  // is consumed.
  // Returns the tag numbers. Throws as CreateTag, and kErrArgument for two
  // specs of one name.
  std::vector<int> CreateTags(const std::vector<TagSpec>& specs, const std::vector<KeyBuffer*>& keys,
                              const ProgressFn& progress = {});
  // Threads that build the tags of CreateTags and RebuildAll, for all index
  // objects of the process; 0 (the default): one per processor.
  static void SetBuildThreads(int threads);
  static int BuildThreads();
  // Removes the tag and frees its pages. Throws kErrNoTag.
  void DropTag(std::string_view name);
  // Empties the file and creates all tags anew, in order (CreateTags);
  // collect(keys) fills keys[i] with the keys of specs[i], in one pass over
  // the records. Progress counts the tags' keys together.
  void RebuildAll(const std::vector<TagSpec>& specs,
                  const std::function<void(const std::vector<KeyBuffer*>& keys)>& collect,
                  const ProgressFn& progress = {});

  // --- Changes of one tag, as the engine keeps tags current.
  // Adds (key, recno). For a unique tag nothing is added when the key is
  // already present (the first record keeps it, as xBase unique tags do);
  // returns whether the entry was added. Adding an entry that is already
  // present is a no-op returning false. REQUIRES: key.size() == key length.
  bool Insert(int tag, std::string_view key, std::uint32_t recno);
  // Removes (key, recno); returns false when it was not there.
  bool Remove(int tag, std::string_view key, std::uint32_t recno);
  // Whether (key, recno) is in the tag.
  bool Contains(int tag, std::string_view key, std::uint32_t recno);

  // Groups changes into one locked, crash-marked update: the write lock is
  // taken and the "in update" mark set once, the changed pages are written
  // and the mark cleared when the Update ends (Commit() or destruction).
  // The engine wraps the tag changes of one record in one Update. Changes
  // made outside an Update make one each. Updates nest (the outermost one
  // writes). If a change failed half-way (I/O error) the mark is left set
  // and the file counts as stale.
  class Update {
   public:
    explicit Update(NsxIndex& index);
    ~Update();
    // Ends the update now (a second call does nothing).
    void Commit();
    // Puts the "in update" mark on disk (synced) now, before any page
    // changes: for a change made elsewhere that leaves the index wrong until
    // this update ends (a pack renumbers the records before the tags are
    // rebuilt).
    void MarkNow();
    // Ends the update leaving the mark set: the file counts as stale (the
    // change made elsewhere failed, the index cannot be trusted).
    void Abandon();
    Update(const Update&) = delete;
    Update& operator=(const Update&) = delete;

   private:
    NsxIndex* index_;
  };

  // Number of entries of the tag (counted, then kept until the tag changes).
  std::uint64_t KeyCount(int tag);

  // A new cursor on the tag, at Eof(). The cursor must not outlive the index.
  std::unique_ptr<KeyCursor> NewCursor(int tag);

  // Checks the tag's pages against the layout rules and its key order;
  // returns "" when sound, else a description of the first fault.
  std::string Verify(int tag);

  struct Impl;

 private:
  explicit NsxIndex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xb

#pragma once
// The NSX index object inside: constants of the file layout, the cached
// page and tag structures and NsxIndex::Impl. Internal to the index library;
// its parts live in NsxFile.cpp (file, locks, header, cache), NsxTree.cpp
// (searching and changing the tree, counting, checking), NsxBuild.cpp (bulk
// builds), NsxCursor.cpp and Nsx.cpp (the public interface).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/base/Error.h"
#include "platform/xbase/base/FileIO.h"
#include "platform/xbase/index/Nsx.h"
#include "platform/xbase/index/NsxPage.h"
#include "platform/xbase/index/ReverseCursor.h"

namespace xb::nsx {

constexpr std::uint8_t kSignature = 'i';
constexpr std::uint32_t kNoPage = 0xFFFFFFFFU;
constexpr int kRootHeaderSize = 14;
constexpr int kTagItemSize = 16;
constexpr int kTagNameSize = 12;
constexpr int kMaxTagsInPage = (kUpdateMarkOffset - kRootHeaderSize) / kTagItemSize;  // 62
static_assert(kMaxTags <= kMaxTagsInPage, "the tag list must end before the update mark");
constexpr int kExprSize = 256;
constexpr char kUpdateMark[4] = {'K', 'X', 'U', 'P'};
constexpr int kMaxDepth = 32;

inline std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t TypeCode(KeyType t) {
  switch (t) {
    case KeyType::Numeric:
      return 0x0008;
    case KeyType::Date:
      return 0x0020;
    case KeyType::Logical:
      return 0x0080;
    case KeyType::Char:
      break;
  }
  return 0x0400;
}

inline bool TypeFromCode(std::uint16_t code, KeyType& t) {
  switch (code) {
    case 0x0002:
    case 0x0008:
      t = KeyType::Numeric;
      return true;
    case 0x0020:
      t = KeyType::Date;
      return true;
    case 0x0080:
      t = KeyType::Logical;
      return true;
    case 0x0400:
      t = KeyType::Char;
      return true;
    default:
      return false;
  }
}

inline std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

inline const std::array<std::uint8_t, 256>& Identity() {
  static const std::array<std::uint8_t, 256> id = [] {
    std::array<std::uint8_t, 256> a{};
    for (int i = 0; i < 256; ++i) a[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return a;
  }();
  return id;
}

inline const std::array<std::uint8_t, 256>& Unweights() {
  static const std::array<std::uint8_t, 256> u = [] {
    std::array<std::uint8_t, 256> a{};
    const auto& w = CollationWeights();
    for (int i = 0; i < 256; ++i) a[w[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(i);
    return a;
  }();
  return u;
}

[[noreturn]] inline void Fail(int code, const std::string& what) { throw EngineError(code, what); }


// One decoded page in the cache. Keys are kept in "sort space": character
// keys mapped through the collation weights, so that memcmp orders them.
struct Node {
  std::uint32_t page = 0;
  int tag = -1;
  bool leaf = true;
  bool dirty = false;
  bool free = false;          // a freed page waiting to be written as such
  // Leaves: the key before the first one in the tag's order (sort space;
  // empty for the first leaf). The first key is stored compressed against
  // it, as the format wants; every change of that separator updates it.
  std::vector<std::uint8_t> pred;
  std::uint32_t freeNext = kNoPage;
  int n = 0;
  std::vector<std::uint8_t> keys;
  std::vector<std::uint32_t> recs;
  std::vector<std::uint32_t> kids;  // branch: n + 1
  std::uint64_t lastUse = 0;
};

struct TagMeta {
  TagSpec tagSpec;
  std::uint32_t headerPage = 0;
  std::uint32_t root = 0;
  std::uint8_t flags = 0;
  int kl = 0;
  std::uint8_t trail = ' ';
  std::uint8_t trailSorted = ' ';
  const std::uint8_t* map = nullptr;    // raw -> sort space
  const std::uint8_t* unmap = nullptr;  // sort space -> raw
  int maxKeys = 0;
  std::uint64_t changes = 0;
  std::uint64_t countAt = ~0ULL;
  std::uint64_t count = 0;
  bool headerDirty = false;
};

struct Frame {
  std::uint32_t page;
  int i;
};

// Thrown inside a reading call that runs without the index lock (see
// NsxIndex::Impl::BeginUnlockedRead) when it needs the file: the caller
// puts its position back and runs the call again under the lock.
struct NeedLock {};

}  // namespace xb::nsx

namespace xb {

// The layout names read better unqualified in the index library's own code.
using namespace nsx;

struct NsxIndex::Impl {
  std::string path;
  Mode mode = Mode::Shared;
  Options opt;
  std::unique_ptr<File> file;  // through the engine's file layer (FileIO.h)

  // root header
  std::uint16_t version = 0;
  std::uint8_t indexFlags = 0;
  std::uint32_t freeHead = kNoPage;
  std::uint32_t fileSize = 0;
  std::vector<TagMeta> tags;
  std::uint8_t rootPage[kPageSize] = {};  // as last read or written
  bool headerValid = false;

  // cache
  std::vector<std::unique_ptr<Node>> byPage;  // index: page >> 10
  std::size_t resident = 0;
  std::uint64_t tick = 0;
  std::uint64_t globalChanges = 0;

  // The root header as the file has it now (a shared mapping of page 0;
  // null in exclusive use and where the file system gives none).
  std::unique_ptr<FileView> head;
  // A reading call runs from the cache without the index lock.
  bool unlocked = false;

  // locking and updates
  int readDepth = 0;
  int writeDepth = 0;
  bool marked = false;   // "in update" mark written for the running update
  bool broken = false;   // a change failed half-way
  std::vector<std::uint32_t> pendingFree;
  ~Impl();

  // ---- file I/O ----------------------------------------------------------
  std::string Name() const { return "Die Indexdatei " + path; }

  void ReadAt(void* buf, std::size_t n, std::uint64_t off);
  void WriteAt(const void* buf, std::size_t n, std::uint64_t off);
  // Data to stable storage. A failure marks the file broken.
  void Sync();

  // ---- locks ---------------------------------------------------------------
  // The index lock is one byte at kIndexLockOffset (far beyond any real
  // page, so it never blocks I/O): shared while reading, exclusive while
  // writing. The locks belong to the File, so two index objects of one
  // process on the same file exclude each other as two processes do.
  bool TryLock(RangeLock kind);
  void Lock(RangeLock kind);
  void Unlock() { file->UnlockRange(kIndexLockOffset, 1); }

  bool Locking() const { return mode != Mode::Exclusive; }

  // Share mode, as for the table (File::TryLockShareMode): shared for shared
  // use, exclusive for exclusive use (and while a file is created), never
  // waiting.
  void ShareLock(bool exclusive);
  void BeginRead();
  void EndRead();
  // A reading call that the cache can answer needs no lock: when page 0 in
  // the file is the one this index last read or wrote (same change counters,
  // no update mark), no other writer has committed since, and the cached
  // pages are a committed state of the file. The call then runs without the
  // lock (and without a system call) as long as it finds every page in the
  // cache; any read of the file throws NeedLock instead. Returns false when
  // the call has to take the lock (no view of page 0, the file changed, a
  // call already running). EndUnlockedRead ends such a call.
  bool BeginUnlockedRead();
  void EndUnlockedRead();
  void BeginWrite();
  void EndWrite();

  // Writes the "in update" mark before the first page of a change.
  void Touch();

  // ---- header ------------------------------------------------------------
  // The "in update" mark; a file with 63 tags (other engines may write one)
  // uses those bytes for its tag list and is only read.
  static bool Marked(const std::uint8_t* page0);

  // Re-reads page 0 when another process may have changed the file; drops
  // the cache when its change counter moved.
  void CheckHeader();
  void ParseHeader(const std::uint8_t* buf);
  void SetupTag(TagMeta& t);
  void SerializeHeader(std::uint8_t* buf);

  // The 32-bit change counter beside the format's 16-bit one (Nsx.h). In
  // exclusive use nobody else holds cached pages, and page 0 stays as the
  // other engines write it.
  void CountChange(std::uint8_t* buf);
  void WriteTagHeader(const TagMeta& t);

  // Writes every changed page, the tag headers and page 0 (clearing the
  // mark and moving the change counter on).
  void Commit();

  // ---- cache ---------------------------------------------------------------
  void DropCache();
  void Evict(std::uint32_t page);

  // Keeps the cache near its size; called between operations only, so that
  // no operation loses a page it holds.
  void Trim();
  Node* Cached(std::uint32_t page);
  Node* Install(std::unique_ptr<Node> nd);
  void CheckPageNo(const TagMeta& t, std::uint32_t page);

  // Loads a page of tag `tagNo`. predSorted: the key before the page's first
  // key in sort space (only needed for leaves), or nullptr.
  Node* Load(int tagNo, std::uint32_t page, const std::uint8_t* predSorted);
  void EncodeNode(const Node& nd, std::uint8_t* buf);

  // Size the leaf would take when written (from == 0: the whole page).
  int LeafBytes(const TagMeta& t, const Node& nd, int from, int to);

  // The entry to move up when the leaf is split: about half of its bytes
  // on either side.
  int SplitPoint(const TagMeta& t, const Node& nd);

  // ---- page allocation -------------------------------------------------------
  std::uint32_t AllocPage();
  Node* NewNode(int tagNo, bool leaf);
  void FreePage(std::uint32_t page);
  void MarkDirty(Node* nd);

  // ---- comparisons -----------------------------------------------------------
  // Orders (a, ra) against (b, rb) on the first len bytes (len < kl: prefix).
  static int Cmp(const TagMeta& t, const std::uint8_t* a, std::uint32_t ra, const std::uint8_t* b,
                 std::uint32_t rb, int len);
  const std::uint8_t* KeyOf(const TagMeta& t, const Node& nd, int i) const;

  // Number of entries of nd sorting before the target. With len < kl only
  // the prefix counts and rec is 0 (first match) or ~0 (past the matches).
  int LowerIndex(const TagMeta& t, const Node& nd, const std::uint8_t* key, std::uint32_t rec, int len,
                 bool pastMatches);

  // ---- positions (a stack of frames, see Cursor) ---------------------------------
  // The key in sort space that precedes the page at frame depth d (the
  // separator left of it in the nearest ancestor where the path went right).
  const std::uint8_t* PredFor(const TagMeta& t, const Frame* frames, int d);
  Node* LoadAt(int tagNo, Frame* frames, int d);

  // ---- changes ---------------------------------------------------------------
  // After the separator `sep` of the branch at depth d got a new value: the
  // leaf that follows it stores its first key compressed against it.
  void SetSuccessorPred(int tagNo, const Frame* frames, int d, int sep);

  // A key came or went: cursors must find their place again; a known key
  // count stays known.
  void Changed(TagMeta& t, int delta);
  void SetRoot(TagMeta& t, std::uint32_t page);
  bool Insert(int tagNo, const std::uint8_t* key, std::uint32_t rec);

  // Finds (key, rec) exactly; fills frames, returns the depth of the frame
  // holding it (frames[d].i is its index) or -1.
  int FindExact(int tagNo, const std::uint8_t* key, std::uint32_t rec, Frame* f);
  void FreeSubtree(int tagNo, std::uint32_t page, int depth);
  bool Remove(int tagNo, const std::uint8_t* key, std::uint32_t rec);

  // Removes the entry at frames[d].i of the page at depth d.
  void RemoveAt(int tagNo, Frame* f, int d);

  // The last entry of the subtree left of separator k (left == true) or the
  // first entry right of it, when that subtree holds any. Fills g/gd with
  // the path to it (g[0..d] copied from f).
  bool FindEdge(int tagNo, const Frame* f, int d, int k, bool left, Frame* g, int& gd);
  bool EdgeBelow(int tagNo, Frame* g, int d, bool last, int& gd);
  void FixLeaf(int tagNo, Frame* f, int d);
  void FixBranch(int tagNo, Frame* f, int d);

  // ---- tag building ------------------------------------------------------------
  int TagNumber(std::string_view name) const;
  void CheckTag(int tag) const;
  static void CheckSpec(const TagSpec& s);

  // Entries (key in sort space, then recno) in the tag's order.
  static bool Before(const std::uint8_t* a, const std::uint8_t* b, std::size_t kl);

  // Maps the n entries at data to sort space in place and returns their
  // order. Sorting 16-byte items (8 key bytes up front) keeps the sort in
  // cache; only ties on those bytes look at the keys.
  static std::vector<std::uint32_t> SortChunk(const TagMeta& t, std::uint8_t* data, std::size_t n, std::size_t stride);

  // The keys of one tag in the tag's order, ready for BuildTree: the order
  // of the entries in memory, or (the buffer spilled) sorted runs on an
  // unlinked temporary file that BuildSorted merges.
  struct SortedKeys {
    std::vector<std::uint32_t> order;
    int runFd = -1;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // byte offset, entries
    SortedKeys() = default;
    SortedKeys(const SortedKeys&) = delete;
    SortedKeys& operator=(const SortedKeys&) = delete;
    ~SortedKeys();
  };
  // Sorts the buffer's keys (mapped to sort space in place). Touches only
  // kb and out, so the keys of different tags sort on different threads.
  static void SortKeys(const TagMeta& t, KeyBuffer& kb, SortedKeys& out);
  // Where a tree's pages go while it is built: straight into the file from
  // a known page on, or - its place not known yet, because the trees of the
  // tags before it are built at the same time - into an image numbered from
  // 0 (in memory, the bulk on an unlinked temporary file) that PlaceAt
  // copies to its place, adding the place to the branch pages' pointers.
  // Leaf pages hold no page numbers, so the copy is the bytes a build at
  // that place writes. An image touches only itself: images are built on
  // different threads.
  class TreeOut {
   public:
    TreeOut(Impl& ix, std::uint32_t base);  // into the file
    explicit TreeOut(Impl& ix);              // an image
    ~TreeOut();
    TreeOut(const TreeOut&) = delete;
    TreeOut& operator=(const TreeOut&) = delete;
    // Puts the next page; returns its number.
    std::uint32_t Emit(const std::uint8_t* page);
    // Writes what is still buffered (into the file).
    void Finish();
    std::uint64_t bytes() const { return next_; }
    // An image: writes its pages from `base` on (inside the change); the
    // branch pages' pointers get base added. keyLength: the tag's.
    void PlaceAt(std::uint32_t base, int keyLength);

   private:
    Impl& ix_;
    bool direct_;
    std::uint32_t base_;
    std::uint64_t next_ = 0;     // bytes emitted
    std::uint64_t flushed_ = 0;  // of those, written out (file or temporary file)
    std::vector<std::uint8_t> buf_;
    int tempFd_ = -1;
  };
  // Writes the tree of the sorted keys to out; returns its root page.
  // mergeBytes: the buffers of a merge of spilled runs, together.
  std::uint32_t BuildSorted(const TagMeta& t, KeyBuffer& kb, SortedKeys& sorted, TreeOut& out,
                            const ProgressFn& progress, std::size_t mergeBytes = std::size_t{8} << 20);
  // SortKeys, then BuildSorted.
  std::uint32_t BuildFrom(const TagMeta& t, KeyBuffer& kb, TreeOut& out, const ProgressFn& progress);

  // Writes the tree of the sorted entries bottom-up, pages in sequence, in
  // the same shape the other NSX engines build: each leaf filled until the
  // next key does not fit, that key going up as separator, branch pages
  // filled to capacity. For a unique tag only the first entry of each key
  // stays (the lowest recno). Returns the root page.
  template <typename Next>
  std::uint32_t BuildTree(const TagMeta& t, Next&& next, int recLen, TreeOut& out,
                          const ProgressFn& progress, std::uint64_t progressTotal);
  std::uint64_t CountSubtree(int tagNo, Frame* f, int d);
  std::string VerifyTag(int tagNo);
};

// A cursor over the tag's tree in its stored (ascending) order (NsxCursor.cpp).
std::unique_ptr<idx::TreeCursor> NewTreeCursor(NsxIndex::Impl& ix, int tag);

}  // namespace xb

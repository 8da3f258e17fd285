// SMT memo files; the format and the rules are in Memo.h.
#include "platform/xbase/Memo.h"

#include <algorithm>
#include <cstring>

#include "platform/xbase/Lock.h"

namespace xb {
namespace {

// CreateOn writes these seven characters at bytes 8 to 14, without the terminating zero.
// ReadHeader reads only the eight bytes before them.
constexpr char kSignature[] = "SIxMemo";

// Works byte by byte, so neither the host's byte order nor the alignment of p matters; a memo
// reference can start at any address. The casts come before the shifts because a plain byte would
// be promoted to int, and shifting by 24 could reach its sign bit.
std::uint32_t GetLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutLe32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Rounds up: with blocks of 512, 512 bytes need 1 block and 513 need 2. blockSize must not be 0,
// which CreateOn and ReadHeader ensure.
std::uint32_t BlocksFor(std::uint64_t bytes, std::uint32_t blockSize) {
  return static_cast<std::uint32_t>((bytes + blockSize - 1) / blockSize);
}

// A memo lock held for the span of one allocation (shared use only).
class MemoLockGuard {
 public:
  // With needed false neither constructor nor destructor touches the file. If the lock cannot be
  // had, the throw leaves no finished object, so the destructor does not run and unlocks nothing.
  MemoLockGuard(File& f, bool needed) : file_(f), held_(needed) {
    if (!held_) return;
    if (!LockRangeWaiting(file_, kMemoLockOffset, kMemoLockLength, kShortLockWait))
      throw LockError("Die Memodatei " + file_.path() + " ist zur Zeit von einem anderen Anwender gesperrt.");
  }
  ~MemoLockGuard() {
    if (held_) file_.UnlockRange(kMemoLockOffset, kMemoLockLength);
  }
  MemoLockGuard(const MemoLockGuard&) = delete;
  MemoLockGuard& operator=(const MemoLockGuard&) = delete;

 private:
  File& file_;
  bool held_;
};

}  // namespace

// Bytes 0 to 1 hold the type, 2 to 5 the length and 6 to 9 the block, low byte first. The blank
// test must come first, since a field of spaces would otherwise decode to a length of 538976288.
MemoRef DecodeMemoRef(const char* field) {
  MemoRef ref;
  bool blank = true;
  for (int i = 0; i < kMemoRefLength; ++i)
    if (field[i] != ' ' && field[i] != '\0') blank = false;
  if (blank) return ref;
  const auto* p = reinterpret_cast<const unsigned char*>(field);
  ref.type = static_cast<std::uint16_t>(p[0] | p[1] << 8);
  ref.length = GetLe32(p + 2);
  ref.block = GetLe32(p + 6);
  // A length of 0 means no memo, whatever type and block say, so those leftovers are cleared as
  // well.
  if (ref.length == 0) ref = MemoRef{};
  return ref;
}

// An empty reference is written as spaces, one of the blank forms DecodeMemoRef accepts. field
// must have room for kMemoRefLength bytes.
void EncodeMemoRef(const MemoRef& ref, char* field) {
  if (ref.empty()) {
    std::memset(field, ' ', kMemoRefLength);
    return;
  }
  auto* p = reinterpret_cast<unsigned char*>(field);
  p[0] = static_cast<unsigned char>(ref.type);
  p[1] = static_cast<unsigned char>(ref.type >> 8);
  PutLe32(p + 2, ref.length);
  PutLe32(p + 6, ref.block);
}

SmtMemo::SmtMemo(std::unique_ptr<File> file, bool exclusive, bool readOnly)
    : file_(std::move(file)), exclusive_(exclusive), readOnly_(readOnly) {}

SmtMemo::~SmtMemo() = default;

const std::string& SmtMemo::path() const { return file_->path(); }

std::unique_ptr<SmtMemo> SmtMemo::Open(const std::string& path, const MemoOpenOptions& options) {
  FileSystem& fs = options.fs ? *options.fs : FileSystem::Default();
  auto file = fs.Open(path, options.readOnly ? OpenAccess::ReadOnly : OpenAccess::ReadWrite);
  // The share lock comes before the header is read, so a file in exclusive use elsewhere is
  // refused first. If ReadHeader throws, destroying memo closes the file again.
  AcquireShareMode(*file, options.exclusive);
  std::unique_ptr<SmtMemo> memo(new SmtMemo(std::move(file), options.exclusive, options.readOnly));
  memo->ReadHeader();
  return memo;
}

std::unique_ptr<SmtMemo> SmtMemo::Create(const std::string& path, const MemoOpenOptions& options,
                                         std::uint32_t blockSize) {
  // Must run before CreateExclusive, which cuts an existing file to 0 bytes: a bad block size may
  // not cost the old contents. CreateOn tests again for callers that bring their own file.
  if (blockSize == 0 || blockSize > 65536)
    throw EngineError(kErrArgument, "Ungültige Blockgröße " + std::to_string(blockSize) + " für " + path);
  FileSystem& fs = options.fs ? *options.fs : FileSystem::Default();
  return CreateOn(CreateExclusive(path, fs), options, blockSize);
}

std::unique_ptr<SmtMemo> SmtMemo::CreateOn(std::unique_ptr<File> file, const MemoOpenOptions& options,
                                           std::uint32_t blockSize) {
  if (blockSize == 0 || blockSize > 65536)
    throw EngineError(kErrArgument, "Ungültige Blockgröße " + std::to_string(blockSize) + " für " + file->path());
  unsigned char head[kSmtHeaderSize] = {};
  // The first free block is the first one that starts at or after the end of the header. With
  // blocks of 1 byte that is block kSmtHeaderSize, with blocks at least as large as the header it
  // is block 1.
  std::uint32_t first = BlocksFor(kSmtHeaderSize, blockSize);
  PutLe32(head, first);
  PutLe32(head + 4, blockSize);
  std::memcpy(head + 8, kSignature, sizeof kSignature - 1);
  try {
    file->Truncate(0);
    file->WriteAt(0, head, sizeof head);
  } catch (const EngineError& e) {
    throw EngineError(kErrCreate, e.what());
  }
  // A file coming from Create is still locked exclusively here. Going over to shared use only
  // after the header is written keeps others from opening a half-made file.
  if (!options.exclusive) AcquireShareMode(*file, false);
  std::unique_ptr<SmtMemo> memo(new SmtMemo(std::move(file), options.exclusive, false));
  memo->blockSize_ = blockSize;
  memo->nextFree_ = first;
  return memo;
}

void SmtMemo::ReadHeader() {
  unsigned char head[8];
  if (file_->ReadAt(0, head, sizeof head) != sizeof head)
    throw EngineError(kErrCorrupt, "Die Memodatei " + path() + " ist beschädigt: Kopf fehlt.");
  std::uint32_t bs = GetLe32(head + 4);
  // A block size of 0 would make BlocksFor divide by zero. The upper limit is the one CreateOn
  // applies.
  if (bs == 0 || bs > 65536)
    throw EngineError(kErrCorrupt, "Die Memodatei " + path() + " ist beschädigt: Blockgröße " + std::to_string(bs) + ".");
  blockSize_ = bs;
  // Taken without a range check; Write raises a value that is too low before it allocates.
  nextFree_ = GetLe32(head);
}

// In shared use other writers may have moved the header on since it was last read. The value holds
// only while the memo lock is held, so Write calls this under its guard.
std::uint32_t SmtMemo::NextFreeBlock() {
  unsigned char head[4];
  ReadExactly(*file_, 0, head, sizeof head, "Memokopf");
  nextFree_ = GetLe32(head);
  return nextFree_;
}

void SmtMemo::Check(const MemoRef& ref, std::uint64_t fileSize) const {
  // Computed in 64 bits, since block times block size can exceed 32. With blocks of 512, block 10
  // with 600 bytes starts at 5120 and needs a file of at least 5720 bytes. Block 0 always fails,
  // as it lies in the header.
  const std::uint64_t start = static_cast<std::uint64_t>(ref.block) * blockSize_;
  if (ref.length > kMaxMemoLength || start < kSmtHeaderSize || start + ref.length > fileSize)
    throw EngineError(kErrCorrupt, "Die Memodatei " + path() + " ist beschädigt: Verweis auf Block " +
                                       std::to_string(ref.block) + " mit " + std::to_string(ref.length) +
                                       " Bytes liegt außerhalb der Datei.");
}

void SmtMemo::Read(const MemoRef& ref, std::string& out) {
  out.clear();
  if (ref.empty()) return;
  // Checking before the resize keeps a damaged length from causing a huge allocation.
  Check(ref, file_->Size());
  out.resize(ref.length);
  std::size_t got = file_->ReadAt(static_cast<std::uint64_t>(ref.block) * blockSize_, out.data(), ref.length);
  if (got != ref.length) {
    out.clear();
    throw EngineError(kErrCorrupt, "Die Memodatei " + path() + " ist beschädigt: Memo unvollständig.");
  }
}

std::string SmtMemo::Read(const MemoRef& ref) {
  std::string s;
  Read(ref, s);
  return s;
}

std::size_t SmtMemo::ReadPart(const MemoRef& ref, std::uint32_t offset, void* buf, std::size_t n) {
  if (ref.empty() || offset >= ref.length) return 0;
  Check(ref, file_->Size());
  // offset is below ref.length here, so the subtraction cannot wrap. For a memo of 1000 bytes,
  // offset 900 and n 4096 give 100. The result may still be shorter than n, so callers must use
  // the returned count.
  std::size_t want = std::min<std::size_t>(n, ref.length - offset);
  return file_->ReadAt(static_cast<std::uint64_t>(ref.block) * blockSize_ + offset, buf, want);
}

// The caller must store the returned reference in the record, or the new text stays unreachable.
// Empty data gives the empty reference and leaves the file as it is.
MemoRef SmtMemo::Write(const MemoRef& old, std::string_view data, std::uint16_t type) {
  if (readOnly_) throw EngineError(kErrReadOnly, "Die Memodatei " + path() + " ist schreibgeschützt geöffnet.");
  if (data.size() > kMaxMemoLength)
    throw EngineError(kErrArgument, "Memo zu lang (" + std::to_string(data.size()) + " Bytes) für " + path());
  if (data.empty()) return MemoRef{};

  MemoRef ref;
  ref.type = type;
  ref.length = static_cast<std::uint32_t>(data.size());
  const std::uint32_t need = BlocksFor(data.size(), blockSize_);

  // A changed memo always goes to new blocks, never over its old ones: the
  // record still points at the old text until it is written itself, so a
  // crash or a failed write anywhere before that leaves the old record with
  // its whole old memo. The old blocks become dead space (see Pack). A memo
  // written again unchanged keeps its blocks.
  if (!old.empty() && old.length == ref.length && old.type == type && Unchanged(old, data)) {
    ref.block = old.block;
    return ref;
  }

  // Held until the function returns, past the header update, so two writers cannot be given the
  // same blocks. In exclusive use there are no other writers, and the cached nextFree_ is current.
  MemoLockGuard guard(*file_, !exclusive_);
  std::uint32_t next = exclusive_ ? nextFree_ : NextFreeBlock();
  // A header that lags behind the file (a writer died between its data and
  // its header) or points into the header itself: allocate past both.
  const std::uint64_t size = file_->Size();
  // With blocks of 512, a file of 5000 bytes and a header saying 8, the floor is 10. A memo of 600
  // bytes then takes blocks 10 and 11, starts at byte 5120 and leaves 12 in the header.
  std::uint32_t floorBlock = BlocksFor(std::max<std::uint64_t>(size, kSmtHeaderSize), blockSize_);
  if (next < floorBlock) next = floorBlock;
  const std::uint64_t end = static_cast<std::uint64_t>(next) + need;
  // The new end must fit the header's 32-bit field, and the file may not pass 2^40 bytes. Testing
  // the first limit first also keeps the product within 64 bits.
  if (end > 0xFFFFFFFFull || end * blockSize_ > (1ull << 40))
    throw EngineError(kErrWrite, "Die Memodatei " + path() + " ist voll.");

  file_->WriteAt(static_cast<std::uint64_t>(next) * blockSize_, data.data(), data.size());
  unsigned char head[4];
  PutLe32(head, static_cast<std::uint32_t>(end));
  // Only the first four bytes change; block size and signature stay. nextFree_ follows after this
  // write, so a failed one does not advance it.
  file_->WriteAt(0, head, sizeof head);
  nextFree_ = static_cast<std::uint32_t>(end);
  ref.block = next;
  return ref;
}

// Whether the memo at OLD (a reference of the record being written) holds
// exactly DATA. A reference outside the file holds nothing.
bool SmtMemo::Unchanged(const MemoRef& old, std::string_view data) {
  const std::uint64_t start = static_cast<std::uint64_t>(old.block) * blockSize_;
  // The same limits as in Check, but answered with false: a damaged old reference must not stop
  // the user from saving a new text.
  if (old.length > kMaxMemoLength || start < kSmtHeaderSize || start + old.length > file_->Size()) return false;
  char buf[4096];
  std::size_t done = 0;
  // Runs over the length of data, so the caller must have compared the lengths first; otherwise a
  // longer old memo with the same beginning would pass as equal. Pieces of 4096 bytes avoid
  // loading the whole memo: 10000 bytes are read as 4096, 4096 and 1808.
  while (done < data.size()) {
    const std::size_t n = std::min(sizeof buf, data.size() - done);
    if (file_->ReadAt(start + done, buf, n) != n || std::memcmp(buf, data.data() + done, n) != 0) return false;
    done += n;
  }
  return true;
}

// Write does not call this itself; the caller chooses when to sync.
void SmtMemo::Sync() { file_->Sync(); }

// Replacing file_ closes the former file, and the header is read again because block size and next
// free block may differ. exclusive_ and readOnly_ stay as they were and no share lock is taken
// here, so the new file must come opened and locked to match. If ReadHeader throws, the former
// file is already gone.
void SmtMemo::Adopt(std::unique_ptr<File> file) {
  file_ = std::move(file);
  ReadHeader();
}

}  // namespace xb

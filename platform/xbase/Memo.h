#pragma once
// The SMT memo file, beside a .DBF with memo fields.
//
// Layout
//   Header, 512 bytes: next free block (uint32 little-endian) at 0, block
//   size in bytes (uint32 LE) at 4, "SIxMemo" at 8, zeros to 511. The header
//   covers the first 512 / blockSize blocks; block numbers count from the
//   start of the file.
//   A memo is `length` bytes starting at `block * blockSize`, in consecutive
//   blocks, with no block header; the bytes after it up to the block end are
//   unused. There is no free list in the file: other software reading and
//   writing the same files does not know one.
//   The memo field in the .DBF holds 10 bytes: type (uint16 LE; 1 = text,
//   which is what every writer stores for strings and binary data alike),
//   length (uint32 LE), block (uint32 LE). Ten blanks (a memo never written)
//   or length 0 mean an empty memo.
//
// Contents are bytes: binary-safe (NUL bytes included), no terminator, no
// code-page translation.
//
// Space: a new or changed memo is appended at the next free block; the old
// blocks of a changed memo become dead space, and so do the blocks of an
// emptied memo or of a deleted record. Dead space is given back when the table is packed (the
// memo file is rewritten with the live memos only, see Dbf::Pack).
//
// Crash safety: new blocks are written before the header's next-free block
// moves past them, and the header before the record that points at them is
// posted. A crash leaves at worst unreferenced blocks, never a record
// pointing at a block that another memo owns or at a memo half written:
// memo blocks that a record points at are never written again (a memo is
// never rewritten in place), so until the record itself is written it keeps
// its whole old memo.
//
// Sharing: allocation (reading and advancing the next free block) happens
// under the memo lock (see Lock.h). A memo is changed only by whoever holds
// the lock of its record.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/xbase/base/Error.h"
#include "platform/xbase/base/FileIO.h"

namespace xb {

inline constexpr int kMemoRefLength = 10;
inline constexpr std::uint16_t kSmtText = 1;
inline constexpr std::uint32_t kSmtHeaderSize = 512;
inline constexpr std::uint32_t kSmtDefaultBlockSize = 64;  // what the suite's files use
// Longest memo accepted on read or write (a larger length is a damaged
// pointer): far above any text of the suite.
inline constexpr std::uint32_t kMaxMemoLength = 256u * 1024u * 1024u;

// The 10 bytes of a memo field, decoded.
struct MemoRef {
  std::uint16_t type = 0;
  std::uint32_t length = 0;
  std::uint32_t block = 0;
  bool empty() const { return length == 0; }
};

// Decodes a memo field (10 bytes). Blanks, NUL bytes and length 0 give an
// empty reference. Never fails: whether the reference fits the memo file is
// checked when it is read.
MemoRef DecodeMemoRef(const char* field);
// Encodes ref into 10 bytes; an empty ref is written as 10 blanks.
void EncodeMemoRef(const MemoRef& ref, char* field);

struct MemoOpenOptions {
  bool exclusive = false;  // share mode, as the table's
  bool readOnly = false;
  FileSystem* fs = nullptr;  // nullptr: FileSystem::Default()
};

class SmtMemo {
 public:
  // Opens an existing memo file. Throws EngineError kErrOpen when it cannot
  // be opened, kErrExclusive when the share mode conflicts, kErrCorrupt when
  // its header is damaged (shorter than 512 bytes, block size 0 or above
  // 65536).
  static std::unique_ptr<SmtMemo> Open(const std::string& path, const MemoOpenOptions& options = {});
  // Creates an empty memo file (replacing one of that name) and opens it.
  // blockSize: 1 to 65536 (else kErrArgument). Throws kErrExclusive when a
  // file of that name is open elsewhere (it is left alone), kErrCreate.
  static std::unique_ptr<SmtMemo> Create(const std::string& path, const MemoOpenOptions& options = {},
                                         std::uint32_t blockSize = kSmtDefaultBlockSize);
  // Like Create on a file the caller opened read-write and holds with an
  // exclusive share-mode lock (see CreateExclusive in Lock.h); its contents
  // are replaced. With options.exclusive false the lock becomes shared.
  static std::unique_ptr<SmtMemo> CreateOn(std::unique_ptr<File> file, const MemoOpenOptions& options,
                                           std::uint32_t blockSize = kSmtDefaultBlockSize);

  ~SmtMemo();
  SmtMemo(const SmtMemo&) = delete;
  SmtMemo& operator=(const SmtMemo&) = delete;

  // Reads the memo of ref into out (out is cleared first; its capacity is
  // reused). An empty ref gives "". Throws EngineError kErrCorrupt when the
  // reference points into the header or beyond the end of the file, or its
  // length exceeds kMaxMemoLength; nothing is read outside the file.
  void Read(const MemoRef& ref, std::string& out);
  std::string Read(const MemoRef& ref);
  // Reads up to n bytes of the memo from offset within it (for reading a
  // blob into a caller's buffer). Returns the bytes read (0 at its end).
  // Same checks as Read.
  std::size_t ReadPart(const MemoRef& ref, std::uint32_t offset, void* buf, std::size_t n);

  // Stores data as the new contents of the memo whose current reference is
  // old (empty when it had none) and returns the reference to put into the
  // record: new blocks, whatever old's blocks could hold (see Crash safety);
  // old itself when data is what old holds. Empty data returns an empty
  // reference. Throws kErrReadOnly,
  // kErrWrite, LockError (memo lock busy longer than kShortLockWait),
  // kErrArgument when data is longer than kMaxMemoLength.
  // REQUIRES: the caller holds the lock of the record that owns old.
  MemoRef Write(const MemoRef& old, std::string_view data, std::uint16_t type = kSmtText);

  std::uint32_t blockSize() const { return blockSize_; }
  // Next free block as the header says now (re-read from the file).
  std::uint32_t NextFreeBlock();
  const std::string& path() const;
  bool readOnly() const { return readOnly_; }

  // Pushes the file to stable storage.
  void Sync();

  // For Dbf::Pack: the open file (held with the share mode of the open).
  File& file() { return *file_; }
  // For Dbf::Pack: replaces the file by a freshly written one (after rename).
  void Adopt(std::unique_ptr<File> file);

 private:
  SmtMemo(std::unique_ptr<File> file, bool exclusive, bool readOnly);
  void ReadHeader();
  void Check(const MemoRef& ref, std::uint64_t fileSize) const;
  bool Unchanged(const MemoRef& old, std::string_view data);

  std::unique_ptr<File> file_;
  bool exclusive_;
  bool readOnly_;
  std::uint32_t blockSize_ = kSmtDefaultBlockSize;
  std::uint32_t nextFree_ = 0;  // cached; authoritative only in exclusive use
};

}  // namespace xb

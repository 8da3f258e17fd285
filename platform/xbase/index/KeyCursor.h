#pragma once
// A position in the key order of one index tag (NSX tag or NTX file).
//
// A cursor walks the (key, record number) entries of a tag in the tag's
// order: ascending keys, equal keys by ascending record number; a
// descending tag gives exactly the reverse (higher record numbers first). Keys are the stored key bytes (see IndexKey.h),
// exactly the tag's key length long.
//
// The position survives changes made to the tag meanwhile, by this or any
// other cursor, index object or process: before moving, a cursor whose tag
// changed finds its entry again by key and record number; when the entry is
// gone, Next() moves to the entry that now follows where it was, Prev() to
// the one before it.
//
// A cursor is used by one thread at a time; several cursors on one index
// object must be used from one thread (the index object is not thread-safe).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace xb {

enum class SeekResult {
  Found,  // the cursor is on the first entry whose key matches
  After,  // no match; the cursor is on the first entry sorting after the key
  End,    // no match and no entry after it: the cursor is at Eof()
};

class KeyCursor {
 public:
  virtual ~KeyCursor() = default;

  // Moves to the first / last entry. Returns false when the tag is empty
  // (the cursor is then at Eof(), and Bof() as well).
  virtual bool First() = 0;
  virtual bool Last() = 0;

  // Moves one entry on / back. Next() past the last entry returns false and
  // leaves the cursor at Eof(); Prev() before the first returns false and
  // leaves it at Bof(). Next() from Bof() goes to the first entry, Prev()
  // from Eof() to the last one. A fresh cursor is at Eof().
  virtual bool Next() = 0;
  virtual bool Prev() = 0;

  // Positions on the first entry (in the tag's order) whose key does not
  // sort before `key`, comparing on min(key.size(), key length) bytes: a
  // shorter key is a prefix search, a longer one is cut to the key length.
  // Character keys compare under the collation (IndexKey.h); pass keys
  // built with MakeSeekKey. The result tells whether that entry matches
  // (an exact seek treats After as a miss; a soft seek stays there).
  virtual SeekResult Seek(std::string_view key) = 0;

  // Positions exactly on the entry (key, recno). Returns false when there is
  // no such entry; the cursor is then on the entry that would follow it (or
  // at Eof()). `key` must be a full-length key.
  virtual bool GoTo(std::string_view key, std::uint32_t recno) = 0;

  // True when the cursor is on an entry (not at Bof() or Eof()).
  virtual bool Valid() const = 0;
  virtual bool Bof() const = 0;
  virtual bool Eof() const = 0;

  // The current entry. REQUIRES: Valid(). The view stays valid until the
  // cursor moves or is destroyed.
  virtual std::string_view Key() const = 0;
  virtual std::uint32_t RecNo() const = 0;

  // For reading records ahead: the record numbers of the current entry and
  // of up to n - 1 entries after it (dir > 0) or before it (dir < 0) in
  // this cursor's order, without moving. May give fewer, or none where the
  // cursor cannot tell them cheaply; never needed for a correct result.
  virtual void Ahead(int dir, std::size_t n, std::vector<std::uint32_t>& out) {
    (void)dir;
    (void)n;
    out.clear();
  }
};

}  // namespace xb

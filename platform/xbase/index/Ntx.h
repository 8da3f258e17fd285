#pragma once
// NTX single-tag index files as written by outside DOS
// programs, e.g. the supplier catalogue "ARTIKEL.ntx": read and seek only.
//
// Layout: a 1 KiB header page (signature, key expression, key length, unique
// flag, root page offset; an optional FOR condition and tag name) and 1 KiB
// pages each holding an offset table and keys with their record numbers and
// child page offsets (keys in branch and leaf pages alike). Character keys
// are compared as plain bytes: the files come from the DOS world and hold
// code page 850 (OEM) bytes, so a caller seeking an ANSI text converts it
// with charset::AnsiToOem first, and converts keys it shows with OemToAnsi.
//
// The file is read with a shared lock on the index lock offset
// around each call, so that a program updating it is not read half-way.
// Errors throw xb::EngineError (kErrOpen, kErrRead, kErrCorrupt).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/xbase/index/IndexKey.h"
#include "platform/xbase/index/KeyCursor.h"

namespace xb {

class NtxIndex {
 public:
  static std::unique_ptr<NtxIndex> Open(const std::string& path);
  ~NtxIndex();
  NtxIndex(const NtxIndex&) = delete;
  NtxIndex& operator=(const NtxIndex&) = delete;

  const std::string& keyExpr() const noexcept;
  const std::string& condition() const noexcept;  // "" when none
  int keyLength() const noexcept;
  int decimals() const noexcept;                  // of a numeric key
  bool unique() const noexcept;
  bool descending() const noexcept;

  // A new cursor at Eof(). NTX keys are stored as text (numeric keys as
  // digits), so Seek takes the key bytes as they are stored.
  std::unique_ptr<KeyCursor> NewCursor();

  struct Impl;

 private:
  explicit NtxIndex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xb

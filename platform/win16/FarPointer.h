#pragma once
// Far pointers as the suite's programs pass them in LParam and inside
// records: a selector in the high word and an offset in the low word, where
// the selector is the handle of a global block. A caller puts its request
// record (and the strings the record points to) into a block and passes
// MakeFarPointer(block, offset); the receiver resolves it with bounds checks.
//
// Any 32-bit value may arrive in LParam. Resolving never crashes: a value
// that does not lead to a record of the size asked for, wholly inside a live
// block, resolves to nothing, and the request then counts as one without a
// record.
//
// Lifetime of a resolved span: the block stays mapped (locked without being
// taken over, see GlobalHeap::LockForPeek) until the innermost
// FarPointerScope of the thread ends. Both message buses open such a scope
// around every handler call, so a handler can read and fill the record until
// it returns. Outside any scope the span lives until ReleaseFarPointers().
// On the session heap a span into another program's block is a copy: what
// the handler writes reaches the block when the scope ends (before the
// answer goes back), and a block its owner cuts short meanwhile costs only
// the bytes past its new end, never a signal.
//
// Thread-safe; scopes are per thread.
#include "platform/win16/Types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace win16 {

constexpr uint32_t MakeFarPointer(HGLOBAL selector, uint16_t offset) {
  return (static_cast<uint32_t>(selector) << 16) | offset;
}
constexpr HGLOBAL FarPointerSelector(uint32_t p) { return static_cast<HGLOBAL>(p >> 16); }
constexpr uint16_t FarPointerOffset(uint32_t p) { return static_cast<uint16_t>(p & 0xFFFF); }

// The expectedSize bytes at the far pointer, or nothing when lparam is nil,
// names no live block of the current heap, or the record would reach past
// the block's end.
std::optional<std::span<uint8_t>> ResolveFarPointer(uint32_t lparam, std::size_t expectedSize);

// A null-terminated string at the far pointer (the raw bytes, without the
// terminator), at most maxLength bytes long. Nothing when the pointer does
// not resolve or no terminator lies within the block and maxLength.
std::optional<std::string> ResolveFarCString(uint32_t lparam, std::size_t maxLength);

// A length-prefixed string s[capacity] at the far pointer (the raw bytes).
// A length byte above capacity is clamped to capacity. Nothing when the
// pointer does not resolve or the string would reach past the block's end.
std::optional<std::string> ResolveFarPascalString(uint32_t lparam, uint8_t capacity);

// Keeps the blocks resolved on this thread mapped until it ends. Nested
// scopes release only their own.
class FarPointerScope {
 public:
  FarPointerScope();
  ~FarPointerScope();
  FarPointerScope(const FarPointerScope&) = delete;
  FarPointerScope& operator=(const FarPointerScope&) = delete;

 private:
  std::size_t mark_;
};

// Releases the blocks resolved on this thread outside any scope.
void ReleaseFarPointers();

}  // namespace win16

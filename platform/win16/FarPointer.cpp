/*
 * Turns a 32-bit far pointer into a bounds-checked view of a global block and keeps that block
 * locked while the view is in use. Each successful lookup pushes a pin on a per-thread stack; a
 * scope remembers the stack's height when it opens and unlocks back down to it when it ends.
 * Scopes must therefore end in the reverse order of their opening, on the thread that opened them.
 */
#include "platform/win16/FarPointer.h"

#include "platform/win16/GlobalMemory.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace win16 {
namespace {

struct Pin {
  // Held beside the handle so that the unlock reaches the heap that was locked, even if another
  // heap has been installed since.
  std::shared_ptr<GlobalHeap> heap;
  HGLOBAL handle;
};

thread_local std::vector<Pin> t_pins;
thread_local std::size_t t_depth = 0;

void UnpinFrom(std::size_t mark) {
  while (t_pins.size() > mark) {
    Pin p = std::move(t_pins.back());
    t_pins.pop_back();
    p.heap->Unlock(p.handle);
  }
}

// The bytes from the pointer to the end of its block, pinned.
std::optional<std::span<uint8_t>> Rest(uint32_t lparam) {
  const HGLOBAL sel = FarPointerSelector(lparam);
  const uint16_t off = FarPointerOffset(lparam);
  if (sel == 0) return std::nullopt;
  std::shared_ptr<GlobalHeap> heap = CurrentGlobalHeap();
  uint32_t size = 0;
  auto* base = static_cast<uint8_t*>(heap->LockForPeekSized(sel, size));
  if (base == nullptr) return std::nullopt;
  // An offset equal to the size passes and gives an empty span.
  if (off > size) {
    heap->Unlock(sel);
    return std::nullopt;
  }
  t_pins.push_back({heap, sel});
  return std::span<uint8_t>(base + off, size - off);
}

}  // namespace

std::optional<std::span<uint8_t>> ResolveFarPointer(uint32_t lparam, std::size_t expectedSize) {
  auto rest = Rest(lparam);
  if (!rest || rest->size() < expectedSize) return std::nullopt;
  return rest->first(expectedSize);
}

std::optional<std::string> ResolveFarCString(uint32_t lparam, std::size_t maxLength) {
  auto rest = Rest(lparam);
  if (!rest) return std::nullopt;
  // The search covers one byte more than maxLength, for the terminator: with maxLength 8, a string
  // of 8 bytes ends at index 8.
  const std::size_t limit = rest->size() < maxLength + 1 ? rest->size() : maxLength + 1;
  const void* nul = std::memchr(rest->data(), 0, limit);
  if (nul == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(rest->data()),
                     static_cast<const uint8_t*>(nul) - rest->data());
}

std::optional<std::string> ResolveFarPascalString(uint32_t lparam, uint8_t capacity) {
  auto rest = Rest(lparam);
  if (!rest || rest->empty()) return std::nullopt;
  std::size_t len = (*rest)[0] > capacity ? capacity : (*rest)[0];
  if (rest->size() < len + 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(rest->data() + 1), len);
}

FarPointerScope::FarPointerScope() : mark_(t_pins.size()) { ++t_depth; }

FarPointerScope::~FarPointerScope() {
  UnpinFrom(mark_);
  --t_depth;
}

void ReleaseFarPointers() {
  // Loose pins sit below every open scope's mark; with a scope open they
  // stay until it has ended.
  if (t_depth != 0) return;
  UnpinFrom(0);
}

}  // namespace win16

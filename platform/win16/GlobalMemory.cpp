/*
 * Implements the in-process heap and the free functions that forward to whichever heap is current.
 * The heap maps 16-bit handles to zero-filled byte arrays with a lock count, and one mutex guards
 * the map and the handle counter. A lock count above zero keeps a block from being freed or moved,
 * so callers pair each Lock with an Unlock before they free or enlarge. A second, global mutex
 * guards only the choice of heap, not the work done on it.
 */
#include "platform/win16/GlobalMemory.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace win16 {
namespace {

class LocalGlobalHeap final : public GlobalHeap {
 public:
  HGLOBAL Alloc(uint16_t flags, uint32_t size) override {
    if (size > kMaxGlobalSize) return 0;
    std::lock_guard<std::mutex> lock(mu_);
    HGLOBAL h = NextFreeHandle();
    if (h == 0) return 0;
    Block b;
    // One byte at least, so that a 0-byte block still has an address.
    b.capacity = size == 0 ? 1 : size;
    // The trailing parentheses zero the bytes; nothrow turns exhausted memory into handle 0
    // instead of an exception.
    b.data.reset(new (std::nothrow) uint8_t[b.capacity]());
    if (!b.data) return 0;
    b.size = size;
    b.flags = flags & GMEM_DDESHARE;
    blocks_.emplace(h, std::move(b));
    return h;
  }

  void* Lock(HGLOBAL h) override {
    std::lock_guard<std::mutex> lock(mu_);
    Block* b = Find(h);
    if (b == nullptr) return nullptr;
    ++b->locks;
    return b->data.get();
  }

  bool Unlock(HGLOBAL h) override {
    std::lock_guard<std::mutex> lock(mu_);
    Block* b = Find(h);
    if (b == nullptr || b->locks == 0) return false;
    --b->locks;
    return b->locks > 0;
  }

  uint32_t Size(HGLOBAL h) override {
    std::lock_guard<std::mutex> lock(mu_);
    Block* b = Find(h);
    return b == nullptr ? 0 : b->size;
  }

  HGLOBAL ReAlloc(HGLOBAL h, uint32_t size, uint16_t flags) override {
    std::lock_guard<std::mutex> lock(mu_);
    Block* b = Find(h);
    if (b == nullptr) return 0;
    // Handled before the size checks, because size has no meaning in this mode.
    if (flags & GMEM_MODIFY) {
      b->flags = flags & GMEM_DDESHARE;
      return h;
    }
    if (size > kMaxGlobalSize) return 0;
    // Capacity decides here, not size: a block allocated with 100 bytes and shrunk to 40 can grow
    // back to 100 even while locked, since its bytes stay where they are.
    if (size <= b->capacity) {
      // In place: bytes beyond the new size are cleared now, so that growing
      // again later shows zeros, not the old tail.
      if (size < b->size) std::memset(b->data.get() + size, 0, b->size - size);
      b->size = size;
      return h;
    }
    if (b->locks > 0) return 0;  // a locked block never moves
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[size]());
    if (!bigger) return 0;
    // Only the bytes in use are copied; the added ones are already zero from the allocation above.
    std::memcpy(bigger.get(), b->data.get(), b->size);
    b->data = std::move(bigger);
    b->capacity = size;
    b->size = size;
    return h;
  }

  HGLOBAL Free(HGLOBAL h) override {
    std::lock_guard<std::mutex> lock(mu_);
    Block* b = Find(h);
    if (b == nullptr || b->locks > 0) return h;
    blocks_.erase(h);
    return 0;
  }

  uint16_t Flags(HGLOBAL h) override {
    std::lock_guard<std::mutex> lock(mu_);
    Block* b = Find(h);
    if (b == nullptr) return GMEM_INVALID_HANDLE;
    // Capped so that the count stays within the low byte: 300 locks report 255 instead of spilling
    // into the flag bits above.
    uint16_t count = b->locks > 255 ? 255 : static_cast<uint16_t>(b->locks);
    return static_cast<uint16_t>(count | b->flags);
  }

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    // Bytes really allocated: at least 1, never below size, and not lowered when the block
    // shrinks.
    uint32_t capacity = 0;
    uint32_t locks = 0;
    uint16_t flags = 0;
  };

  Block* Find(HGLOBAL h) {
    if (h == 0) return nullptr;
    auto it = blocks_.find(h);
    return it == blocks_.end() ? nullptr : &it->second;
  }

  // Walks on from the last handle given out, so that a freed handle comes
  // back only after all others.
  HGLOBAL NextFreeHandle() {
    for (uint32_t tries = 0; tries < 0xFFFF; ++tries) {
      // Wraps from 0xFFFF to 1, because 0 stands for failure and is never a handle.
      last_ = static_cast<HGLOBAL>(last_ == 0xFFFF ? 1 : last_ + 1);
      if (blocks_.find(last_) == blocks_.end()) return last_;
    }
    return 0;
  }

  std::mutex mu_;
  std::unordered_map<HGLOBAL, Block> blocks_;
  HGLOBAL last_ = 0;
};

std::mutex g_heap_mu;
// Built on first use; CurrentGlobalHeap calls it with g_heap_mu held.
std::shared_ptr<GlobalHeap>& DefaultHeap() {
  static std::shared_ptr<GlobalHeap> heap = MakeLocalGlobalHeap();
  return heap;
}
std::shared_ptr<GlobalHeap>& InstalledHeap() {
  static std::shared_ptr<GlobalHeap> heap;
  return heap;
}

}  // namespace

int GlobalHeap::Owner(HGLOBAL h) { return Flags(h) == GMEM_INVALID_HANDLE ? 0 : static_cast<int>(::getpid()); }

std::shared_ptr<GlobalHeap> MakeLocalGlobalHeap() { return std::make_shared<LocalGlobalHeap>(); }

void SetGlobalHeap(std::shared_ptr<GlobalHeap> heap) {
  std::lock_guard<std::mutex> lock(g_heap_mu);
  InstalledHeap() = std::move(heap);
}

// Returns a shared pointer by value, so a heap replaced during a call lives until that call has
// finished with it.
std::shared_ptr<GlobalHeap> CurrentGlobalHeap() {
  std::lock_guard<std::mutex> lock(g_heap_mu);
  if (InstalledHeap()) return InstalledHeap();
  return DefaultHeap();
}

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t size) { return CurrentGlobalHeap()->Alloc(flags, size); }
void* GlobalLock(HGLOBAL h) { return CurrentGlobalHeap()->Lock(h); }
bool GlobalUnlock(HGLOBAL h) { return CurrentGlobalHeap()->Unlock(h); }
uint32_t GlobalSize(HGLOBAL h) { return CurrentGlobalHeap()->Size(h); }
HGLOBAL GlobalReAlloc(HGLOBAL h, uint32_t size, uint16_t flags) {
  return CurrentGlobalHeap()->ReAlloc(h, size, flags);
}
HGLOBAL GlobalFree(HGLOBAL h) { return CurrentGlobalHeap()->Free(h); }
int GlobalOwner(HGLOBAL h) { return CurrentGlobalHeap()->Owner(h); }
uint16_t GlobalFlags(HGLOBAL h) { return CurrentGlobalHeap()->Flags(h); }

}  // namespace win16

// Far pointers from outside: any LParam, any record size, any string in a
// block. Input: a block size byte pair and block bytes, then 7-byte probes
// (LParam, size, capacity). Every resolved span must lie inside its block.
#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"

#include <cstring>
#include <memory>

using namespace win16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool heap = [] {
    SetGlobalHeap(MakeLocalGlobalHeap());
    return true;
  }();
  (void)heap;
  if (size < 2) return 0;
  const uint32_t blockSize = static_cast<uint32_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  HGLOBAL h = GlobalAlloc(GMEM_DDESHARE, blockSize);
  if (h == 0) return 0;
  auto* base = static_cast<uint8_t*>(GlobalLock(h));
  const size_t fill = size < blockSize ? size : blockSize;
  std::memcpy(base, data, fill);
  data += fill;
  size -= fill;
  for (; size >= 7; data += 7, size -= 7) {
    uint32_t lparam = static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16)) |
                      (static_cast<uint32_t>(data[3]) << 24);
    // Point the selector at the block now and then, so that offsets get tested.
    if (data[3] & 1) lparam = MakeFarPointer(h, static_cast<uint16_t>(lparam));
    const size_t want = static_cast<size_t>(data[4] | (data[5] << 8));
    if (auto span = ResolveFarPointer(lparam, want)) {
      if (span->data() < base || span->data() + span->size() > base + blockSize) __builtin_trap();
      volatile uint8_t sink = 0;
      for (uint8_t b : *span) sink = static_cast<uint8_t>(sink + b);
      (void)sink;
    }
    if (auto s = ResolveFarPascalString(lparam, data[6])) {
      if (s->size() > data[6]) __builtin_trap();
    }
    if (auto s = ResolveFarCString(lparam, data[6])) {
      if (s->size() > data[6]) __builtin_trap();
    }
  }
  ReleaseFarPointers();
  GlobalUnlock(h);
  GlobalFree(h);
  return 0;
}

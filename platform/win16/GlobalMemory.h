#pragma once
// Global memory blocks with 16-bit handles, as the program and the suite's
// programs pass them to each other (hand-over records, long texts, merge
// fields, copy buffers).
//
// The free functions forward to the current GlobalHeap: the in-process heap,
// or, once the program has joined the user's session (Session.h), the heap
// of blocks shared by all programs of the session, so that another program
// can lock and free a block it received. Who owns a shared block and when
// it is reclaimed is set out in SharedHeap.cpp. Code outside this layer
// only ever calls the free functions.
//
// Lifetime rules of a block (the same for every heap):
//  - GlobalLock returns a pointer that stays valid until the matching
//    GlobalUnlock; the memory never moves while the lock count is above 0.
//  - A locked block cannot be freed (GlobalFree fails) and cannot grow beyond
//    its place (GlobalReAlloc fails), so no pointer handed out can dangle.
//  - Every block is zero-filled, with or without GMEM_ZEROINIT: a block that
//    leaves the process must never carry stale bytes of ours.
//  - Handles are not reused until the other 65534 have been handed out, so a
//    late use of a freed handle fails instead of hitting a new block.
//
// On the shared heap the lock count is the calling program's own: the
// pointer of GlobalLock stays valid in this program until its matching
// GlobalUnlock, whatever other programs do with the block.
//
// All calls are thread-safe. The pointer returned by GlobalLock is not
// synchronised: the caller and whoever it hands the block to must not write
// it at the same time.
#include "platform/win16/Types.h"

#include <cstdint>
#include <memory>

namespace win16 {

// Largest block a heap hands out (what Windows 3.1 could address in one block).
inline constexpr uint32_t kMaxGlobalSize = 16u * 1024 * 1024;

class GlobalHeap {
 public:
  virtual ~GlobalHeap() = default;
  // The contracts are those of the free functions below.
  virtual HGLOBAL Alloc(uint16_t flags, uint32_t size) = 0;
  virtual void* Lock(HGLOBAL h) = 0;
  virtual bool Unlock(HGLOBAL h) = 0;
  virtual uint32_t Size(HGLOBAL h) = 0;
  virtual HGLOBAL ReAlloc(HGLOBAL h, uint32_t size, uint16_t flags) = 0;
  virtual HGLOBAL Free(HGLOBAL h) = 0;
  virtual uint16_t Flags(HGLOBAL h) = 0;
  // Locks h to read or fill a record behind a far pointer, as Lock does, but
  // without taking the block over: a heap shared between programs leaves its
  // owner as it was (the caller still owns its request record). Released
  // with Unlock.
  virtual void* LockForPeek(HGLOBAL h) { return Lock(h); }
  // LockForPeek that also tells the block's size (what Size answers while
  // the lock is held), in one step; size is 0 when it returns nullptr.
  virtual void* LockForPeekSized(HGLOBAL h, uint32_t& size) {
    void* p = LockForPeek(h);
    size = p != nullptr ? Size(h) : 0;
    return p;
  }
  // The contract of GlobalOwner. The in-process heap: this program owns
  // every valid block.
  virtual int Owner(HGLOBAL h);
};

// A new, empty in-process heap.
std::shared_ptr<GlobalHeap> MakeLocalGlobalHeap();

// Installs the heap the free functions use; nullptr restores the process's
// own in-process heap. Blocks of the previous heap stay in that heap.
void SetGlobalHeap(std::shared_ptr<GlobalHeap> heap);
std::shared_ptr<GlobalHeap> CurrentGlobalHeap();

// Allocates a block of size bytes (0 is allowed). flags: GMEM_MOVEABLE,
// GMEM_ZEROINIT, GMEM_DDESHARE (recorded, reported by GlobalFlags; every block
// is shareable and zero-filled). Returns its handle, or 0 when size exceeds
// kMaxGlobalSize or no handle is free.
HGLOBAL GlobalAlloc(uint16_t flags, uint32_t size);

// Locks the block and returns its first byte (never null for a valid
// handle, also for a 0-byte block). Each call raises the lock count by one.
// Returns nullptr for an invalid handle.
void* GlobalLock(HGLOBAL h);

// Lowers the lock count by one. Returns true while the block is still locked
// afterwards; false when it is now unlocked, was not locked, or h is invalid.
bool GlobalUnlock(HGLOBAL h);

// Size in bytes as allocated (exactly what was asked for); 0 for an invalid handle.
uint32_t GlobalSize(HGLOBAL h);

// Changes the size of the block, keeping its contents; added bytes are zero.
// With GMEM_MODIFY in flags only the GMEM_DDESHARE attribute is changed and
// size is ignored. Returns h on success; 0 when h is invalid, size exceeds
// kMaxGlobalSize, or the block is locked and would have to move (growing a
// locked block fails, shrinking it works in place).
HGLOBAL GlobalReAlloc(HGLOBAL h, uint32_t size, uint16_t flags);

// Frees an unlocked block. Returns 0 on success; h itself when h is invalid
// or the block is still locked (then nothing changes).
HGLOBAL GlobalFree(HGLOBAL h);

// The pid of the program that owns the block (see SharedHeap.cpp: who
// allocated it, or the last to lock, reallocate or free it); this program's
// own pid for every valid block of the in-process heap; 0 for an invalid
// handle. A service frees a block it is sent only when the sender owns it
// (CurrentMessageSender), never another program's live block.
int GlobalOwner(HGLOBAL h);

// The lock count in the low byte (GMEM_LOCKCOUNT, saturating at 255), plus
// GMEM_DDESHARE when the block was allocated so; GMEM_INVALID_HANDLE for an
// invalid handle (its lock-count byte is 0).
uint16_t GlobalFlags(HGLOBAL h);

}  // namespace win16

#pragma once
// The hand-over blocks this program posts to windows of its own (the
// supplier form waiting for its address pick): handle, kind, size and the
// window they went to. A form that receives 3025 from inside the program
// takes only a block registered for its own window, of the kind and size it
// asked for, so that a stray or forged 3025 is never read or freed.
//
// One thread: the GUI thread.
#include <cstdint>

#include "platform/win16/Types.h"

namespace kelvo::address {

enum class TBlockKind : std::uint8_t { Adresse };

// Records that block H of KIND and SIZE was posted to TARGET.
void RegisterPickBlock(win16::HGLOBAL h, TBlockKind kind, std::uint32_t size, win16::HWND target);
// The registration of H, removed, when it was posted to TARGET as a block
// of KIND and SIZE and still has that size; false (nothing removed) else.
bool TakePickBlock(win16::HGLOBAL h, TBlockKind kind, std::uint32_t size, win16::HWND target);
// Forgets H (the block was freed by its receiver).
void ForgetPickBlock(win16::HGLOBAL h);

}  // namespace kelvo::address

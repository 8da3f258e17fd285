#pragma once
// Small program-wide routines: text and Boolean conversions, freeing a shared
// block, sending a key to a window.
#include "platform/win16/Types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

// One-line view of a memo text (UTF-8) for a browse column: every carriage
// return becomes " ¶ ", line feeds are dropped, everything else is copied.
// The result holds at most 255 characters; the rest is cut off.
std::string MemoToLine(std::string_view text);

// The text without trailing blanks; other trailing characters (tabs, line
// ends) stay.
std::string TrimRight(std::string_view text);

// 'T' for true, 'F' for false.
char BoolToChar(bool b);

// True for '1', 'J', 'T', 'Y', 'j', 't', 'y'; false for every other character.
bool CharToBool(char c);

// The smaller of two signed 32-bit integers.
constexpr int32_t MinLongint(int32_t a, int32_t b) { return a < b ? a : b; }

// Unlocks the block until its lock count is 0, then frees it. 0 is ignored,
// and so is a handle that is no longer valid.
void FreeGlobal(win16::HGLOBAL handle);

// The program a request comes from: win16::CurrentMessageSender(), or this
// program itself when it calls a handler directly, outside any message.
int RequestSender();

// Frees a block that came with a request, as FreeGlobal does, but only when
// SENDER (RequestSender()) owns it: what a program may hand over for
// freeing is its own. Another program's live block, named by mistake or on
// purpose, is left alone. Returns true when the block was freed.
bool FreeSentGlobal(win16::HGLOBAL handle, int sender);

// Sends WM_KEYDOWN (lParam 1), then WM_KEYUP (lParam 0xC0000001) with the
// virtual key to the window, both synchronously.
void SendKey(win16::HWND window, int virtualKey);

}  // namespace kelvo

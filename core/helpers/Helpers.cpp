/*
 * Converts memo text and flags, frees global memory blocks and sends keystrokes. For a block that
 * arrives with a request, RequestSender supplies the sender and FreeSentGlobal compares it with
 * the block's owner before FreeGlobal unlocks and frees it. No function here keeps state of its
 * own between calls.
 */
#include "core/helpers/Helpers.h"

#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"

#include <unistd.h>

namespace kelvo {

std::string MemoToLine(std::string_view text) {
  constexpr std::size_t kMaxChars = 255;
  std::string out;
  std::size_t chars = 0;
  // Appends one character (a UTF-8 sequence, or a stray byte) if it still fits.
  auto append = [&](std::string_view ch) {
    if (chars >= kMaxChars) return false;
    out.append(ch);
    ++chars;
    return true;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (c >= 0xC0) {
      // A lead byte: take the continuation bytes that follow (at most 3).
      while (len < 4 && i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
    }
    if (c == '\r') {
      // With 253 characters out, the blank and the sign bring the count to 255, the second blank
      // no longer fits and the loop ends.
      if (!(append(" ") && append("¶") && append(" "))) break;
    } else if (c != '\n') {
      if (!append(text.substr(i, len))) break;
    }
    i += len;
  }
  return out;
}

std::string TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

char BoolToChar(bool b) { return b ? 'T' : 'F'; }

bool CharToBool(char c) {
  switch (c) {
    case '1':
    case 'J':
    case 'T':
    case 'Y':
    case 'j':
    case 't':
    case 'y': return true;
    default: return false;
  }
}

void FreeGlobal(win16::HGLOBAL handle) {
  if (handle == 0) return;
  while (win16::GlobalUnlock(handle)) {
  }
  win16::GlobalFree(handle);
}

int RequestSender() {
  const int sender = win16::CurrentMessageSender();
  return sender != 0 ? sender : static_cast<int>(::getpid());
}

bool FreeSentGlobal(win16::HGLOBAL handle, int sender) {
  // Sender 0 is refused before the comparison, so an owner of 0 can never count as a match.
  if (handle == 0 || sender == 0 || win16::GlobalOwner(handle) != sender) return false;
  FreeGlobal(handle);
  // Asking for the flags after the free shows whether the handle is really gone, so a block that
  // survived yields false.
  return win16::GlobalFlags(handle) == win16::GMEM_INVALID_HANDLE;
}

void SendKey(win16::HWND window, int virtualKey) {
  const auto key = static_cast<win16::WPARAM>(virtualKey);
  win16::SendMessage(window, win16::WM_KEYDOWN, key, 1);
  win16::SendMessage(window, win16::WM_KEYUP, key, static_cast<win16::LPARAM>(0xC0000001u));
}

}  // namespace kelvo

#pragma once
// The hand-over file "$KELVO$.INI": how a program without a window of its
// own learns which position the user chose (it asks with 3037 - 3039,
// WParam 0, LParam 1, and the reply comes back to the hidden window).
//
// Five lines, each ended by CR LF, in the Windows character set:
// supplier or trade, number, unit, short text, ID letter.
#include "platform/win16/Types.h"

#include <string>

namespace kelvo {

// Handles reply 3025 (block, request number) arriving at the hidden window.
//  - block 0 (nothing chosen): an existing file stays untouched, a missing
//    one is created empty;
//  - a position block (first byte 'M', 'L', 'J', or 'm' / 'l' for the
//    positions of a Jumbo, at least 337 bytes): the file is replaced by its
//    five lines (a reader sees the old or the new file, never a part);
//  - any other block is not read as a position.
// Every block is freed, together with the blocks it refers to: the long
// text of a position block, the text and merge fields of a phrase block
// (3036), the long-text word of the older position records (3037 - 3039).
// SENDER is the program that posted the reply (RequestSender()): a block
// is read and freed only when it is the sender's own, and so is each block
// it refers to; a handle of another program's block is left alone (the
// reply's own block with a runtime_error that says so).
// Throws std::runtime_error (German text) when the file cannot be written;
// the block is freed all the same.
void WriteHandOverFile(const std::string& path, win16::HGLOBAL block, win16::LPARAM requestNumber, int sender);

}  // namespace kelvo

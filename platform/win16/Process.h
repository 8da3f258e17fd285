#pragma once
// Starting other programs, in place of WinExec and GetModuleUsage.
//
// A program is started from an argument list, never through a shell, so no
// character of an argument (an invoice number, a file name) can change what
// runs. The child inherits the environment and the current directory, but no
// file descriptor beyond stdin, stdout and stderr (the engine's open tables
// stay ours).
//
// Thread-safe.
#include "platform/win16/Types.h"

#include <string>
#include <vector>

namespace win16 {

// Starts argv[0] with the arguments argv[1...]. A name without '/' is looked
// up in PATH. showCmd (SW_SHOW, SW_HIDE ...) is accepted for the callers'
// sake; Linux programs choose their own windows.
// Returns an instance handle above 32 on success; otherwise a WinExec error
// code of 32 or below: ERR_FILE_NOT_FOUND (also for an empty argv),
// ERR_PATH_NOT_FOUND, ERR_ACCESS_DENIED, ERR_INVALID_EXE,
// ERR_INSUFFICIENT_MEMORY, or ERR_OUT_OF_MEMORY for any other failure
// (also when every instance handle is in use).
HINSTANCE StartProgram(const std::vector<std::string>& argv, int showCmd);

// 1 while the started program runs, 0 once it has ended (the first call
// after its end reaps it) and for a handle that is not a running program.
int GetModuleUsage(HINSTANCE instance);

}  // namespace win16

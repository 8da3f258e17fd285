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
//
// Instance handles of started programs lie from 33 to 0x7FFF; 0x8000 and up
// are the tasks of the session (Tasks.h).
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
// Also for the instance of a task of the session's task list (Tasks.h),
// which may be any program of the user: 1 while it runs.
int GetModuleUsage(HINSTANCE instance);

// The same as StartProgram: WinExec with the command line as an argument
// list, never through a shell.
HINSTANCE WinExec(const std::vector<std::string>& argv, int showCmd);

// ShellExecute for the two kinds of address the program opens: "mailto:"
// and "http://" / "https://" (scheme in any case). The address goes to the
// desktop's opener (xdg-open, found in PATH) as one argument. Returns a
// value above 32 on success; SE_ERR_NOASSOC for any other scheme or an
// address with control characters, and StartProgram's error codes when the
// opener cannot be started.
inline constexpr HINSTANCE SE_ERR_NOASSOC = 31;
HINSTANCE ShellExecute(const std::string& address, int showCmd);

}  // namespace win16

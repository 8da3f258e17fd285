#pragma once
// The program's exit procedures: routines that units install at start and
// the main block runs once after the message loop has ended and the hidden
// window is gone. Each installed routine runs before the ones installed
// earlier (each chains to the one it found).
#include <functional>

namespace kelvo {

void AddExitProc(std::function<void()> proc);

// Runs and removes every installed routine, the last installed first. An
// exception of one routine does not stop the others.
void RunExitProcs();

}  // namespace kelvo

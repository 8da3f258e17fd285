/*
 * Picks the directory for the program's own files by asking for access on each call, and turns to
 * the per-user one only when that is refused.
 */
#include "core/keform/StateDir.h"

#include "platform/dos/DosPath.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {

std::string UserStateDir() {
  if (const char* s = ::getenv("XDG_STATE_HOME"); s != nullptr && *s == '/') return std::string(s) + "/kelvo";
  const char* home = ::getenv("HOME");
  return std::string(home != nullptr && *home != 0 ? home : "/tmp") + "/.local/state/kelvo";
}

std::string WritableFileDir() {
  const std::string prog = dos::ProgramDir();
  if (::access(prog.c_str(), W_OK | X_OK) == 0) return prog;
  const std::string dir = UserStateDir();
  if (!dos::DirectoryExists(dir)) {
    const auto slash = dir.rfind('/');
    // mkdir creates a single level, so the parents must exist first; mode 0700 is requested for
    // the last directory.
    if (slash != std::string::npos && slash > 0) dos::ForceDirectories(dir.substr(0, slash));
    ::mkdir(dir.c_str(), 0700);
  }
  return dir;
}

}  // namespace kelvo

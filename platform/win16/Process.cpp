/*
 * Starts other programs with posix_spawn and tells later whether they still run. StartProgram
 * takes a free handle, spawns the child and records its pid in a table guarded by g_mu;
 * GetModuleUsage looks the handle up there, asks the kernel without waiting, and drops the entry
 * once the child has ended. Handles from kFirstTaskHandle up go to the current message bus
 * instead. ShellExecute checks the address and then starts the desktop's opener the same way.
 */
#include "platform/win16/Process.h"

#include "platform/win16/Messages.h"
#include "platform/win16/SessionCore.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string_view>
#include <unordered_map>

extern char** environ;

namespace win16 {
namespace {

std::mutex g_mu;
std::unordered_map<HINSTANCE, pid_t>& Running() {
  static std::unordered_map<HINSTANCE, pid_t> running;
  return running;
}
// The handle tried last; 32 makes the first one 33, just above the error codes.
HINSTANCE g_last = 32;

// Instances of started programs stay below the task handles of the session,
// so that GetModuleUsage can tell the two apart.
constexpr HINSTANCE kLastInstance = detail::kFirstTaskHandle - 1;

// REQUIRES: g_mu. Searches upward from the last handle and wraps from kLastInstance to 33, rather
// than taking the lowest free one. With kLastInstance at 0x7FFF the loop makes 32735 tries, one
// for each handle; 0 means all are taken.
HINSTANCE NextFreeInstance() {
  auto& running = Running();
  for (uint32_t tries = 0; tries < kLastInstance - 32u; ++tries) {
    g_last = static_cast<HINSTANCE>(g_last >= kLastInstance ? 33 : g_last + 1);
    if (running.find(g_last) == running.end()) return g_last;
  }
  return 0;
}

HINSTANCE ErrorCode(int err, const std::string& program) {
  switch (err) {
    case ENOENT: {
      // A missing directory on the way is "path not found", as on Windows.
      auto slash = program.rfind('/');
      // A bare name, or one directly under the root, has no directory to test: "/tool" is simply a
      // missing file, while "/opt/x/tool" without /opt/x is a missing path.
      if (slash != std::string::npos && slash > 0) {
        struct stat st;
        if (::stat(program.substr(0, slash).c_str(), &st) != 0) return ERR_PATH_NOT_FOUND;
      }
      return ERR_FILE_NOT_FOUND;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ETXTBSY: return ERR_ACCESS_DENIED;
    case ENOEXEC:
    case EISDIR: return ERR_INVALID_EXE;
    case ENOMEM:
    case E2BIG:
    case EAGAIN: return ERR_INSUFFICIENT_MEMORY;
    default: return ERR_OUT_OF_MEMORY;
  }
}

}  // namespace

HINSTANCE StartProgram(const std::vector<std::string>& argv, int /*showCmd*/) {
  if (argv.empty() || argv[0].empty()) return ERR_FILE_NOT_FOUND;

  // Held until the new pid is recorded, so that two threads cannot pick the same handle.
  std::lock_guard<std::mutex> lock(g_mu);
  HINSTANCE instance = NextFreeInstance();
  if (instance == 0) return ERR_OUT_OF_MEMORY;

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return ERR_OUT_OF_MEMORY;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return ERR_OUT_OF_MEMORY;
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // The child starts with no blocked signals and SIGPIPE at its default,
  // whatever this process has set for itself.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const bool search = argv[0].find('/') == std::string::npos;
  // Both calls return the error number instead of setting errno, so err can go to ErrorCode after
  // the clean-up.
  int err = search ? posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ)
                   : posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return ErrorCode(err, argv[0]);

  Running().emplace(instance, pid);
  return instance;
}

int GetModuleUsage(HINSTANCE instance) {
  if (instance >= detail::kFirstTaskHandle) return CurrentMessageBus()->ModuleUsage(instance);
  std::lock_guard<std::mutex> lock(g_mu);
  auto& running = Running();
  auto it = running.find(instance);
  if (it == running.end()) return 0;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(it->second, &status, WNOHANG);
    // waitpid gives 0 under WNOHANG while the child has not ended.
    if (r == 0) return 1;
    if (r < 0 && errno == EINTR) continue;
    // Ended (and now reaped), or reaped by someone else (ECHILD).
    running.erase(it);
    return 0;
  }
}

}  // namespace win16

namespace win16 {

HINSTANCE WinExec(const std::vector<std::string>& argv, int showCmd) { return StartProgram(argv, showCmd); }

HINSTANCE ShellExecute(const std::string& address, int showCmd) {
  // Folds only A to Z of the address, whatever the locale; prefix must already be lower case.
  auto startsWith = [&](std::string_view prefix) {
    if (address.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = address[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  const bool mail = startsWith("mailto:");
  const bool web = startsWith("http://") || startsWith("https://");
  if (!mail && !web) return SE_ERR_NOASSOC;
  const std::size_t schemeEnd = address.find(':') + 1;
  if (address.size() == schemeEnd || (web && address.size() == schemeEnd + 2)) return SE_ERR_NOASSOC;
  // Unsigned, so that UTF-8 bytes above 0x7F pass instead of comparing as negative.
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7F) return SE_ERR_NOASSOC;
  return StartProgram({"xdg-open", address}, showCmd);
}

}  // namespace win16

#include "platform/win16/Process.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

extern char** environ;

namespace win16 {
namespace {

std::mutex g_mu;
std::unordered_map<HINSTANCE, pid_t>& Running() {
  static std::unordered_map<HINSTANCE, pid_t> running;
  return running;
}
HINSTANCE g_last = 32;

HINSTANCE NextFreeInstance() {
  auto& running = Running();
  for (uint32_t tries = 0; tries < 0xFFFF - 32; ++tries) {
    g_last = static_cast<HINSTANCE>(g_last == 0xFFFF ? 33 : g_last + 1);
    if (running.find(g_last) == running.end()) return g_last;
  }
  return 0;
}

HINSTANCE ErrorCode(int err, const std::string& program) {
  switch (err) {
    case ENOENT: {
      // A missing directory on the way is "path not found", as on Windows.
      auto slash = program.rfind('/');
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
  int err = search ? posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ)
                   : posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return ErrorCode(err, argv[0]);

  Running().emplace(instance, pid);
  return instance;
}

int GetModuleUsage(HINSTANCE instance) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto& running = Running();
  auto it = running.find(instance);
  if (it == running.end()) return 0;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(it->second, &status, WNOHANG);
    if (r == 0) return 1;
    if (r < 0 && errno == EINTR) continue;
    // Ended (and now reaped), or reaped by someone else (ECHILD).
    running.erase(it);
    return 0;
  }
}

}  // namespace win16

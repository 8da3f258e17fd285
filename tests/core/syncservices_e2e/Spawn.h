#pragma once
// Starting the programs of the end-to-end tests with an environment of
// their own.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace synctest {

// Starts ARGS[0] with ARGS and ENV; with OUTFD its standard output comes
// through a pipe whose reading end is put there; with ERRFILE its standard
// error goes to that file. Returns the pid, -1 on failure.
inline pid_t SpawnWith(std::vector<std::string> args, std::vector<std::string> env, int* outFd,
                       const std::string& errFile = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int pipeFds[2] = {-1, -1};
  if (outFd) {
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipeFds[0]);
  }
  if (!errFile.empty()) posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (outFd) {
    close(pipeFds[1]);
    *outFd = pipeFds[0];
  }
  return rc == 0 ? pid : -1;
}

}  // namespace synctest

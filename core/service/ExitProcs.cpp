/*
 * Keeps a mutex-guarded stack of callbacks and empties it from the top.
 */
#include "core/service/ExitProcs.h"

#include <mutex>
#include <vector>

namespace kelvo {
namespace {

std::mutex g_mu;
std::vector<std::function<void()>>& Procs() {
  static std::vector<std::function<void()>> procs;
  return procs;
}

}  // namespace

void AddExitProc(std::function<void()> proc) {
  std::lock_guard<std::mutex> lock(g_mu);
  Procs().push_back(std::move(proc));
}

void RunExitProcs() {
  for (;;) {
    std::function<void()> p;
    {
      // Held only while taking the routine off, so a running one can call AddExitProc without
      // deadlock; its addition runs next.
      std::lock_guard<std::mutex> lock(g_mu);
      if (Procs().empty()) return;
      p = std::move(Procs().back());
      Procs().pop_back();
    }
    try {
      if (p) p();
    } catch (...) {
    }
  }
}

}  // namespace kelvo

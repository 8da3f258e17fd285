/*
 * Switches the process between its own bus and heap and those of the user's session. Join builds
 * the core and the bus on it, and installs the session's bus and heap only after the bus has
 * started, so a failed join leaves everything as it was; LeaveSession puts the process's own ones
 * back. The joined state is one record under g_mu, and a null core in it means not joined.
 */
#include "platform/win16/Session.h"

#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "platform/win16/SessionCore.h"

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <mutex>

namespace win16 {
namespace {

struct Joined {
  std::shared_ptr<detail::SessionCore> core;
  std::shared_ptr<MessageBus> bus;
  std::shared_ptr<GlobalHeap> heap;
};

std::mutex g_mu;
Joined& Current() {
  static Joined joined;
  return joined;
}

}  // namespace

std::string SessionDirectory() {
  // An empty variable counts as unset, and a relative XDG_RUNTIME_DIR is passed over.
  if (const char* d = ::getenv("KELVO_SESSION_DIR"); d != nullptr && *d != 0) return d;
  if (const char* r = ::getenv("XDG_RUNTIME_DIR"); r != nullptr && *r == '/') return std::string(r) + "/kelvo-session";
  return "/tmp/kelvo-" + std::to_string(::getuid());
}

namespace {

bool Join(const std::string& module, std::string* error, int* runningPid) {
  std::lock_guard<std::mutex> lock(g_mu);
  Joined& j = Current();
  if (j.core) return true;
  auto core = std::make_shared<detail::SessionCore>(SessionDirectory());
  if (!core->ok()) {
    if (error) *error = core->error();
    return false;
  }
  std::string why;
  auto bus = detail::MakeSessionBus(core, module, &why, runningPid);
  if (!bus) {
    // When another program runs under the name, why already says so in full; other failures get
    // the general prefix.
    if (error) *error = runningPid && *runningPid != 0 ? why : "Sitzung kann nicht betreten werden: " + why;
    return false;
  }
  detail::ReclaimBlocks(*core);
  j.core = core;
  j.bus = bus;
  j.heap = detail::MakeSharedHeap(core);
  SetMessageBus(j.bus);
  SetGlobalHeap(j.heap);
  return true;
}

}  // namespace

bool JoinSession(const std::string& module, std::string* error) { return Join(module, error, nullptr); }

bool JoinSessionAlone(const std::string& module, int* runningPid, std::string* error) {
  int dummy = 0;
  int* pid = runningPid ? runningPid : &dummy;
  *pid = 0;
  return Join(module, error, pid);
}

void LeaveSession() {
  std::lock_guard<std::mutex> lock(g_mu);
  Joined& j = Current();
  if (!j.core) return;
  // The free functions leave the session before its blocks are removed. A Window object may keep
  // the session bus alive past the reset below.
  SetMessageBus(nullptr);
  SetGlobalHeap(nullptr);
  detail::RemoveOwnBlocks(*j.core);
  j = Joined{};
}

bool InSession() {
  std::lock_guard<std::mutex> lock(g_mu);
  return Current().core != nullptr;
}

void ReclaimSession() {
  std::shared_ptr<detail::SessionCore> core;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    // The copy keeps the core alive should another thread leave meanwhile, and lets the reclaiming
    // run without g_mu.
    core = Current().core;
  }
  if (!core) return;
  core->Snapshot();  // reading the registry drops ended programs
  detail::ReclaimBlocks(*core);
}

}  // namespace win16

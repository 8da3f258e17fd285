#pragma once
// Internal to the win16 layer: the session directory, its registry of tasks
// and windows, and the liveness test of processes. Session.h is the public
// face; SessionBus.cpp and SharedHeap.cpp build on this.
//
// Layout of a session directory (mode 0700, owned by the user):
//   lock          flock()ed around every change of the registry or a block
//   registry      tasks and windows, rewritten whole (temp file + rename)
//   gnext         the last block handle given out
//   g<HHHH>       one file per global block (header + data, mode 0600)
//   p<pid>.sock   the message socket of one process (mode 0600)
#include "platform/win16/Types.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win16::detail {

// A process as the session knows it: the pid and its start time (clock ticks
// after boot), so that a recycled pid is not taken for the old process.
struct ProcessId {
  int32_t pid = 0;
  uint64_t start = 0;
  bool operator==(const ProcessId&) const = default;
};

ProcessId SelfProcess();
// True while the process runs (a zombie counts as ended).
bool IsAlive(const ProcessId& p);

struct TaskRecord {
  HTASK task = 0;
  ProcessId proc;
  std::string module;
};

struct WindowRecord {
  HWND hwnd = 0;
  ProcessId proc;
  std::string module;
  std::string caption;
};

struct RegistryData {
  uint16_t lastWindow = 0;
  uint16_t lastTask = 0;
  std::vector<TaskRecord> tasks;
  std::vector<WindowRecord> windows;

  const WindowRecord* FindWindow(HWND h) const;
  const TaskRecord* FindTask(HTASK t) const;
};

// Task handles (also the instance handles of the tasks) lie in the upper
// half, so they never meet the instance handles StartProgram gives out.
inline constexpr HTASK kFirstTaskHandle = 0x8000;

class SessionCore {
 public:
  // Opens (and creates) the directory. On failure ok() is false and error()
  // says why.
  explicit SessionCore(std::string dir);

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }
  const ProcessId& self() const { return self_; }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string SocketPath(int32_t pid) const;
  std::string BlockPath(uint16_t h) const;

  // Holds the session lock (flock on "lock" plus a mutex for our threads).
  class Guard {
   public:
    explicit Guard(SessionCore& core);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    SessionCore& core_;
  };

  // REQUIRES: the Guard is held. Reading drops the entries of ended
  // processes; Write stores the data.
  RegistryData ReadRegistry();
  bool WriteRegistry(const RegistryData& data);

  // Reads the registry under the lock, without the entries of ended
  // programs (for the task list).
  RegistryData Snapshot();

  // The registry as last written, read without the lock and kept until the
  // file changes (the rename of every write makes a new file, so a reader
  // sees the old or the new one whole). May still hold entries of programs
  // that ended meanwhile: check the entry used with IsAlive.
  std::shared_ptr<const RegistryData> Cached();
  // The registry Cached() read last, without looking at the file: nullptr
  // before the first. For a use that tells a stale entry by itself (a send
  // to a window its program no longer has is answered so).
  std::shared_ptr<const RegistryData> LastRead();

  // REQUIRES: the Guard is held. The last block handle given out.
  uint16_t ReadLastBlock();
  void WriteLastBlock(uint16_t h);

 private:
  std::string dir_;
  bool ok_ = false;
  std::string error_;
  ProcessId self_;
  int lock_fd_ = -1;
  std::recursive_mutex mu_;
  int depth_ = 0;

  std::mutex cache_mu_;
  std::shared_ptr<const RegistryData> cache_;
  struct FileKey {
    uint64_t ino = 0, size = 0;
    int64_t sec = 0, nsec = 0;
    bool operator==(const FileKey&) const = default;
  } cache_key_;
};

}  // namespace win16::detail

#include <memory>

namespace win16 {
class GlobalHeap;
class MessageBus;
}  // namespace win16

namespace win16::detail {

// Sets CurrentMessageSender() for the handler call it encloses.
class SenderScope {
 public:
  explicit SenderScope(int pid);
  ~SenderScope();
  SenderScope(const SenderScope&) = delete;
  SenderScope& operator=(const SenderScope&) = delete;

 private:
  int previous_;
};

// The heap of session blocks (SharedHeap.cpp).
std::shared_ptr<GlobalHeap> MakeSharedHeap(std::shared_ptr<SessionCore> core);
// Removes the block files whose owner has ended. REQUIRES: nothing held.
void ReclaimBlocks(SessionCore& core);
// Removes the block files owned by this process (it leaves the session).
void RemoveOwnBlocks(SessionCore& core);

// The message bus of the session (SessionBus.cpp); nullptr with *error set
// when the socket cannot be set up. With RUNNINGPID the module is to be
// alone in the session: when a running program has joined under the same
// module name (without regard to case), nullptr and *runningPid = its pid.
std::shared_ptr<MessageBus> MakeSessionBus(std::shared_ptr<SessionCore> core, const std::string& module,
                                           std::string* error, int* runningPid = nullptr);

}  // namespace win16::detail

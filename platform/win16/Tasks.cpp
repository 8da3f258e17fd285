/*
 * Walks the message bus's task list statelessly: the handle in the caller's entry is the only
 * cursor, and each step rescans the list.
 */
#include "platform/win16/Tasks.h"

#include "platform/win16/Messages.h"

namespace win16 {
namespace {

// Takes the first match, so the walk relies on Tasks() being in ascending handle order; entry
// stays untouched on false.
bool FirstAfter(HTASK after, TASKENTRY& entry) {
  for (const TaskInfo& t : CurrentMessageBus()->Tasks()) {
    if (t.task > after) {
      entry.hTask = t.task;
      entry.hInst = t.instance;
      entry.pid = t.pid;
      entry.szModule = t.module;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TaskFirst(TASKENTRY& entry) { return FirstAfter(0, entry); }

// Without the zero check, a fresh entry would start the walk over.
bool TaskNext(TASKENTRY& entry) { return entry.hTask != 0 && FirstAfter(entry.hTask, entry); }

bool EnumTaskWindows(HTASK task, const WNDENUMPROC& proc, LPARAM lParam) {
  if (task == 0 || !proc) return false;
  auto windows = CurrentMessageBus()->TaskWindows(task);
  if (windows.empty()) return false;
  for (HWND h : windows) {
    // Stopping early still counts as success.
    if (!proc(h, lParam)) break;
  }
  return true;
}

}  // namespace win16

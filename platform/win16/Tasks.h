#pragma once
// The task list and the windows of a task, in place of TOOLHELP's
// TaskFirst / TaskNext and USER's EnumTaskWindows. In a session (Session.h)
// every program of the user is a task; on the in-process bus each module
// name that has a window counts as one task.
//
// Thread-safe; every call looks at the current state, so a walk may miss a
// task that starts meanwhile but never returns one twice.
#include "platform/win16/Types.h"

#include <functional>
#include <string>

namespace win16 {

struct TASKENTRY {
  HTASK hTask = 0;
  HINSTANCE hInst = 0;
  int pid = 0;
  std::string szModule;  // the module name the program joined with
};

// The first task (lowest handle) into *entry; false when there is none.
bool TaskFirst(TASKENTRY& entry);

// The task after entry.hTask into entry; false at the end of the list.
bool TaskNext(TASKENTRY& entry);

// Calls proc for each window of the task, in the order they were
// registered, until it returns false. Returns false when the task is unknown
// or has no window, true otherwise.
using WNDENUMPROC = std::function<bool(HWND, LPARAM)>;
bool EnumTaskWindows(HTASK task, const WNDENUMPROC& proc, LPARAM lParam);

}  // namespace win16

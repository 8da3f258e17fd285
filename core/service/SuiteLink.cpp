#include "core/service/SuiteLink.h"

#include "core/service/ExitProcs.h"
#include "platform/dos/DosPath.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Process.h"
#include "platform/win16/Tasks.h"

#include <chrono>
#include <strings.h>

namespace kelvo {
namespace {

constexpr uint16_t kShutdown = 3024;

// The caption as GetWindowText would return it into a 100-character buffer.
std::string Caption100(win16::HWND wnd) {
  std::string t = win16::GetWindowText(wnd);
  if (t.size() > 99) t.resize(99);
  return t;
}

win16::HWND SearchFirstQuelmTask() {
  win16::TASKENTRY e;
  for (bool ok = win16::TaskFirst(e); ok; ok = win16::TaskNext(e)) {
    if (::strcasecmp(e.szModule.c_str(), "QUELM") != 0) continue;
    win16::HWND found = 0;
    win16::EnumTaskWindows(e.hTask, [&](win16::HWND w, win16::LPARAM) { return !FindMasterDataWindow(w, &found); },
                           0);
    return found;
  }
  return 0;
}

}  // namespace

bool FindMasterDataWindow(win16::HWND wnd, win16::HWND* found) {
  if (Caption100(wnd).find("Stammdaten") == std::string::npos) return false;
  *found = wnd;
  return true;
}

void FindOrStartMasterData(win16::HWND& wnd, bool start, int timeoutMs) {
  wnd = SearchFirstQuelmTask();
  if (wnd != 0 || !start) return;
  if (win16::WinExec({dos::ProgramDir() + "/QUELM"}, win16::SW_HIDE) <= 32) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while ((wnd = SearchFirstQuelmTask()) == 0 && std::chrono::steady_clock::now() < deadline) {
    // Let other programs run: answer what is sent to us meanwhile.
    win16::WaitMessage(50);
    win16::ProcessMessages();
  }
}

void NotifyMasterDataOnExit() {
  win16::HWND wnd = 0;
  FindOrStartMasterData(wnd, false);
  if (wnd != 0) win16::PostMessage(wnd, kShutdown, 0, 0);
}

void InitSuiteLinkUnit() { AddExitProc(NotifyMasterDataOnExit); }

}  // namespace kelvo

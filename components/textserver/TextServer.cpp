/*
 * Walks the session's task list to find a helper program, launches it hidden when no task matches,
 * and asks it to end when this program exits. The instance handle of a server started here links
 * the two halves: StartTextServer stores it under g_mu, and NotifyTextServerOnExit takes it out to
 * decide whether waiting for a window makes sense. InitTextServerUnit ties both to the program's
 * start and exit.
 */
#include "components/textserver/TextServer.h"

#include "core/keform/Params.h"
#include "core/service/ExitProcs.h"
#include "platform/dos/DosPath.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Process.h"
#include "platform/win16/Tasks.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace kelvo {
namespace {

std::mutex g_mu;
TextServerMessageBox& Box() {
  static TextServerMessageBox box;
  return box;
}
// Stays 0 when the server was running already or its start failed; guarded by g_mu, like Box().
win16::HINSTANCE g_started = 0;

void ShowBox(const std::string& caption, const std::string& text) {
  TextServerMessageBox b;
  {
    // The callback is copied under the lock and called after it, so an open box does not hold up
    // other users of g_mu.
    std::lock_guard<std::mutex> lock(g_mu);
    b = Box();
  }
  if (b) {
    b(caption, text);
  } else {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
}

// The server's window, 0 when the first MELDROS task has none (yet).
win16::HWND FindServerWindow() {
  win16::TASKENTRY e;
  for (bool ok = win16::TaskFirst(e); ok; ok = win16::TaskNext(e)) {
    if (::strcasecmp(e.szModule.c_str(), kTextServerModule) != 0) continue;
    win16::HWND found = 0;
    // The callback's result is negated because the enumeration goes on while it gets true; the
    // first matching window ends it.
    win16::EnumTaskWindows(e.hTask, [&](win16::HWND w, win16::LPARAM) { return !FindTextServerWindow(w, &found); },
                           0);
    return found;
  }
  return 0;
}

}  // namespace

void SetTextServerMessageBox(TextServerMessageBox box) {
  std::lock_guard<std::mutex> lock(g_mu);
  Box() = std::move(box);
}

bool FindTextServerWindow(win16::HWND wnd, win16::HWND* found) {
  std::string t = win16::GetWindowText(wnd);
  if (t.size() > 99) t.resize(99);
  if (t != kTextServerCaption) return false;
  *found = wnd;
  return true;
}

bool TextServerRunning() {
  win16::TASKENTRY e;
  for (bool ok = win16::TaskFirst(e); ok; ok = win16::TaskNext(e))
    if (::strcasecmp(e.szModule.c_str(), kTextServerModule) == 0) return true;
  return false;
}

std::vector<std::string> TextServerCommandLine() {
  std::vector<std::string> argv{dos::ProgramDir() + "/" + kTextServerModule};
  if (auto ini = FirstIniParam()) argv.push_back(BesideProgram(*ini));
  return argv;
}

void StartTextServer() {
  if (TextServerRunning()) return;
  // (The check for the text component's library used without the server
  // has nothing to look at here: the text component is no shared library
  // that several programs load.)
  const std::vector<std::string> argv = TextServerCommandLine();
  const win16::HINSTANCE h = win16::WinExec(argv, win16::SW_HIDE);
  // WinExec reports failure by a value below 32, which is then the error code shown to the user.
  if (h < 32) {
    // As the command line reads: the program, one blank, then the INI name
    // when there is one.
    std::string line = argv[0] + " ";
    if (argv.size() > 1) line += argv[1];
    ShowBox("TX - Init", line + "\r\nkonnte nicht gestartet werden!\r\n\r\nFehlercode = " + std::to_string(h));
    return;
  }
  std::lock_guard<std::mutex> lock(g_mu);
  g_started = h;
}

void NotifyTextServerOnExit(int waitMs) {
  win16::HINSTANCE started;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    started = g_started;
    // Taken out once, so a second call does not wait again for the same server.
    g_started = 0;
  }
  win16::HWND wnd = FindServerWindow();
  if (wnd == 0 && started != 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // Three things end the wait: the window appears, the server has gone (usage count 0), or the
    // deadline passes. Messages are processed meanwhile, so this program keeps responding.
    while (wnd == 0 && win16::GetModuleUsage(started) > 0 && std::chrono::steady_clock::now() < deadline) {
      win16::WaitMessage(50);
      win16::ProcessMessages();
      wnd = FindServerWindow();
    }
  }
  if (wnd != 0) win16::PostMessage(wnd, kTextServerEndMessage, 0, 0);
}

void InitTextServerUnit() {
  // Registered before the start, so the end message also goes to a server that was running
  // already.
  AddExitProc([] { NotifyTextServerOnExit(); });
  StartTextServer();
}

}  // namespace kelvo

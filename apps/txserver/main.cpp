// MELDROS: a stand-in for the suite's text-control server, which is not part
// of this system. It runs without a visible window: it joins the session as
// module "MELDROS" with one window "KELVO-TX-Server" and ends when that
// window receives message 6773. Its argument (the main INI) is not used.
#include "components/textserver/TextServer.h"
#include "platform/win16/Messages.h"
#include "platform/win16/Session.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main() {
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::string error;
  if (!win16::JoinSession(kelvo::kTextServerModule, &error)) {
    std::fprintf(stderr, "MELDROS: %s\n", error.c_str());
    return 1;
  }
  bool end = false;
  {
    win16::Window window(kelvo::kTextServerCaption, kelvo::kTextServerModule,
                         [&end](win16::HWND, uint16_t msg, win16::WPARAM, win16::LPARAM) -> win16::LRESULT {
                           if (msg == kelvo::kTextServerEndMessage) end = true;
                           return 0;
                         });
    // A session whose directory is gone has no program left to serve.
    const std::string dir = win16::SessionDirectory();
    while (!end && g_stop == 0 && ::access(dir.c_str(), F_OK) == 0) {
      win16::WaitMessage(500);
      win16::ProcessMessages();
    }
  }
  win16::LeaveSession();
  return 0;
}

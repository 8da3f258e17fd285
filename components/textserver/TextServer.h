#pragma once
// Start of the suite's text-control server "MELDROS": started hidden from
// the program directory before any form exists, unless it runs already, and
// told of our end by message 6773 to its window "KELVO-TX-Server".
#include "platform/win16/Types.h"

#include <functional>
#include <string>
#include <vector>

namespace kelvo {

inline constexpr uint16_t kTextServerEndMessage = 6773;
inline constexpr const char* kTextServerCaption = "KELVO-TX-Server";
inline constexpr const char* kTextServerModule = "MELDROS";

// Shows a message box without owner (caption, text). The GUI installs one;
// without it the text goes to stderr.
using TextServerMessageBox = std::function<void(const std::string& caption, const std::string& text)>;
void SetTextServerMessageBox(TextServerMessageBox box);

// Installs NotifyTextServerOnExit as an exit procedure, then StartTextServer.
void InitTextServerUnit();

// The argument list that starts the server: the program directory's
// "MELDROS", followed by the first "*.INI" command-line parameter (a drive
// or absolute path as it stands, else beside the program) when there is one.
std::vector<std::string> TextServerCommandLine();

// True when a task of module "MELDROS" runs in the session.
bool TextServerRunning();

// Starts the server unless it runs. A start that fails is reported once
// ("TX - Init"); the program goes on either way.
void StartTextServer();

// Posts 6773 (0, 0) to the server's window, found in the first task of
// module "MELDROS" (any case) by its exact caption. When this program
// started the server and it has not shown its window yet, waits for it a
// little (at most waitMs), so that a server started just now is not left
// running.
void NotifyTextServerOnExit(int waitMs = 3000);

// The enumeration callback: true (and stops) when the caption, read up to
// 100 characters, is exactly "KELVO-TX-Server"; stores the window.
bool FindTextServerWindow(win16::HWND wnd, win16::HWND* found);

}  // namespace kelvo

#pragma once
// The suite link: how a program of the suite finds the master-data server
// (the first task of module "QUELM" and, among its windows, the first whose
// caption contains "Stammdaten"), and tells it at its end that it is gone
// (3024, which ends the server once no form of it shows).
#include "platform/win16/Types.h"

#include <string>

namespace kelvo {

// Looks for the window. With start set and no window found, starts QUELM
// from this program's directory and waits for its window, at most
// timeoutMs milliseconds, answering messages meanwhile. wnd is 0 when none
// was found.
void FindOrStartMasterData(win16::HWND& wnd, bool start, int timeoutMs = 30000);

// True (and stops) when the window's caption, read up to 100 characters,
// contains "Stammdaten" (case-sensitive); stores the window in *found.
bool FindMasterDataWindow(win16::HWND wnd, win16::HWND* found);

// The exit procedure: posts 3024 (0, 0) to the window when one is found.
void NotifyMasterDataOnExit();

// Installs NotifyMasterDataOnExit as an exit procedure.
void InitSuiteLinkUnit();

}  // namespace kelvo

#pragma once
// The main block of QUELM, callable with the form registrations to use (the
// program passes its own; the cross-process tests pass stand-in forms).
#include <functional>

namespace quelm {

// Initialises the units in their fixed order (screen metrics, text-control
// server, form registrations, suite link), creates the hidden main window,
// runs the message loop, runs the exit procedures and returns the exit code 0.
// "--help" (also "-h", "/?") prints the usage and returns 0 at once; when a
// QUELM runs in the session already, a line says so and 1 is returned
// before any window exists.
int RunQuelm(int argc, char** argv, const std::function<void()>& registerForms);

}  // namespace quelm

#pragma once
// The main block of QUELM, callable with the form registrations to use (the
// program passes its own; the cross-process tests pass stand-in forms).
#include <functional>
#include <memory>

namespace kelvo {
class QtDirErrorDialogs;
}
namespace printer {
class LazyQtPrinterService;
}

namespace quelm {

// The Qt forms of what the service core and the platform show: the message
// boxes and progress windows (core/ui_gui), the "Datenfehler" dialogs
// (core/options_gui) and the printers of this machine (platform/printer_qt,
// asked for on first use). Made once the application object exists; going,
// it puts the defaults (standard error, no printer) back.
class QtServices {
 public:
  QtServices();
  ~QtServices();
  QtServices(const QtServices&) = delete;
  QtServices& operator=(const QtServices&) = delete;

 private:
  // Owned here, so that the printers' QPrinter goes before the application.
  std::unique_ptr<kelvo::QtDirErrorDialogs> dirErrors_;
  std::unique_ptr<printer::LazyQtPrinterService> printers_;
};

// Initialises the units in their fixed order (screen metrics, text-control
// server, form registrations, suite link), creates the hidden main window,
// runs the message loop, runs the exit procedures and returns the exit code 0.
// "--help" (also "-h", "/?") prints the usage and returns 0 at once; without
// a screen (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) and when a QUELM
// runs in the session already, a line says so and 1 is returned before any
// window exists.
int RunQuelm(int argc, char** argv, const std::function<void()>& registerForms);

}  // namespace quelm

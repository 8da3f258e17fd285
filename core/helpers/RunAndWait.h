#pragma once
// Running another program and waiting for its end while the program stays
// responsive (the bank-transfer program, for instance).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {

// What RunAndWait needs of the calling form and of the event loop. The GUI
// layer fills these with the Qt event loop and the form's widget; each may be
// left empty.
struct RunAndWaitHooks {
  // Processes the pending messages once. Empty: the posted messages of the
  // win16 layer (win16::ProcessPostedMessages).
  std::function<void()> processMessages;
  // Enables or disables the calling form.
  std::function<void(bool enabled)> setFormEnabled;
  // Gives the calling form the focus again.
  std::function<void()> focusForm;
  // Pause between two looks at the started program.
  std::chrono::milliseconds pollInterval{20};
};

// Starts argv (argv[0] the program; no shell is involved) shown normally.
// When the start succeeds, the form is disabled, messages are processed until
// the program has ended, then the form is enabled and focused, messages are
// processed once more, and the result is 0. Otherwise the result is the
// start's error code (1 to 32, see win16::StartProgram) and the form is left
// as it was. Should a message handler throw while waiting, the form is
// enabled again before the exception leaves (the program keeps running).
// REQUIRES: called from the thread that runs the event loop.
uint16_t RunAndWait(const std::vector<std::string>& argv, const RunAndWaitHooks& hooks);

}  // namespace kelvo

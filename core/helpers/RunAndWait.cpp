/*
 * Starts a program and polls its usage count until that reaches 0, pumping messages between two
 * looks; the form is disabled for the wait and enabled again on both the normal and the exception
 * path.
 */
#include "core/helpers/RunAndWait.h"

#include "platform/win16/Messages.h"
#include "platform/win16/Process.h"

#include <thread>

namespace kelvo {

uint16_t RunAndWait(const std::vector<std::string>& argv, const RunAndWaitHooks& hooks) {
  const win16::HINSTANCE instance = win16::StartProgram(argv, win16::SW_SHOW);
  if (instance <= 32) return instance;

  auto pump = [&] {
    if (hooks.processMessages) {
      hooks.processMessages();
    } else {
      win16::ProcessPostedMessages();
    }
  };
  auto enable = [&](bool on) {
    if (hooks.setFormEnabled) hooks.setFormEnabled(on);
  };

  enable(false);
  try {
    while (win16::GetModuleUsage(instance) != 0) {
      pump();
      std::this_thread::sleep_for(hooks.pollInterval);
    }
  } catch (...) {
    enable(true);
    throw;
  }
  enable(true);
  // Focus follows enabling, because a disabled window cannot take it.
  if (hooks.focusForm) hooks.focusForm();
  pump();
  return 0;
}

}  // namespace kelvo

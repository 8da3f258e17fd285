/*
 * Keeps one process-wide beep hook and one key-state provider behind a shared mutex, and falls
 * back to silence or 0 when none is installed.
 */
#include "platform/win16/Input.h"

#include <mutex>
#include <utility>

namespace win16 {
namespace {

std::mutex g_mu;
BeepHook& Beep() {
  static BeepHook hook;
  return hook;
}
KeyStateProvider& Keys() {
  static KeyStateProvider provider;
  return provider;
}

}  // namespace

void MessageBeep(unsigned type) {
  BeepHook hook;
  {
    // The hook is copied under the lock and called after its release, so it may install another
    // hook itself without deadlocking on g_mu.
    std::lock_guard<std::mutex> lock(g_mu);
    hook = Beep();
  }
  if (hook) hook(type);
}

BeepHook SetMessageBeepHook(BeepHook hook) {
  std::lock_guard<std::mutex> lock(g_mu);
  return std::exchange(Beep(), std::move(hook));
}

int16_t GetKeyState(int virtualKey) {
  KeyStateProvider provider;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    provider = Keys();
  }
  return provider ? provider(virtualKey) : int16_t{0};
}

KeyStateProvider SetKeyStateProvider(KeyStateProvider provider) {
  std::lock_guard<std::mutex> lock(g_mu);
  return std::exchange(Keys(), std::move(provider));
}

}  // namespace win16

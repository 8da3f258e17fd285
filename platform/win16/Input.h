#pragma once
// Keyboard state and the warning beep, each behind a replaceable hook, so that
// the GUI layer can connect them to the toolkit and tests can observe or set
// them. Both hooks are process-wide; installing and calling are thread-safe.
#include <cstdint>
#include <functional>

namespace win16 {

using BeepHook = std::function<void(unsigned type)>;
using KeyStateProvider = std::function<int16_t(int virtualKey)>;

// Calls the beep hook with type (0 = the standard beep). Without a hook it
// does nothing.
void MessageBeep(unsigned type);

// Installs the hook (an empty function removes it); returns the previous one.
BeepHook SetMessageBeepHook(BeepHook hook);

// The state of a virtual key as Windows reports it: the high bit (a negative
// value) while the key is held, the low bit for a toggled key (Caps Lock ...).
// Without a provider every key reads 0: nothing held.
int16_t GetKeyState(int virtualKey);

// Installs the provider (an empty function removes it); returns the previous one.
KeyStateProvider SetKeyStateProvider(KeyStateProvider provider);

// True when a GetKeyState result says the key is held.
constexpr bool IsKeyDown(int16_t state) { return state < 0; }

}  // namespace win16

#pragma once
// Where the program writes its own small files (the state INI "taTEMP.INI",
// the hand-over file "$KELVO$.INI").
//
// The rule: the program directory when this user may write into it (as on
// Windows, where both files lie beside the program); otherwise the per-user
// directory $XDG_STATE_HOME/kelvo, or ~/.local/state/kelvo when
// XDG_STATE_HOME is not set to an absolute path. The per-user directory is
// created (mode 0700) on first use. An installed program in a read-only
// directory thus keeps one state INI per user.
#include <string>

namespace kelvo {

// The directory by the rule above, without a trailing "/".
std::string WritableFileDir();

// The per-user directory of the rule (not created).
std::string UserStateDir();

}  // namespace kelvo

#pragma once
// The display list's focus changes reach script as FocusEvents: "focusOut" on the object that
// lost the focus and "focusIn" on the one that took it (both bubbling), and before a change by the
// pointer or the keyboard the cancelable "mouseFocusChange" or "keyFocusChange" from the focused
// object (or, with none, the stage) toward the new one. The tab order asks script objects for
// their tabEnabled.

class PlayerZvmCore;

namespace zvmglue {

// The player's focus changes go to the host's script objects, unless another host takes them.
void InstallScriptFocusEvents(PlayerZvmCore* host);
// The host's script objects stop hearing focus changes (the host goes).
void RemoveScriptFocusEvents(PlayerZvmCore* host);

}  // namespace zvmglue

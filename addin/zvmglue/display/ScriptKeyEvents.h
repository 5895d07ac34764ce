#pragma once
// Keys the player is handed reach script as KeyboardEvents: "keyDown" and "keyUp" go to the
// focused object on the stage, else to the stage, and bubble up to the stage.

class PlayerZvmCore;

namespace zvmglue {

// The player's keys go to the host's script objects, unless another host takes them already.
void InstallScriptKeyEvents(PlayerZvmCore* host);
// The host's script objects stop hearing keys (the host goes).
void RemoveScriptKeyEvents(PlayerZvmCore* host);

}  // namespace zvmglue

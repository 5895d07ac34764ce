#pragma once
// The View's text-input target when no text field has the focus: the focused interactive object
// on the stage and its script input-method client (IIMEClient).

class PlayerZvmCore;

namespace zvmglue {

// The player's script text-input client becomes the host's (unless another host's is there),
// and so does its delivery of finished compositions to the IME object.
void InstallScriptTextInputClient(PlayerZvmCore* host);
void RemoveScriptTextInputClient(PlayerZvmCore* host);

}  // namespace zvmglue

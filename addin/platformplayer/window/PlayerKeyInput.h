#pragma once

#include "core/PlatformKeyEvent.h"
#include "platformplayer/window/PlayerKeyTranslation.h"

class View;

// The player's key record of a window key event for a movie of `dwzVersion`: the character or
// special-key code with its flags, the script key code, the location (the keypad flag for
// location 3). Movies before version 10 get no key code (-1) for a character key but for the
// digit and punctuation keys: the player derives it from the character.
PlatformKeyEvent ToPlatformKey(const PlayerKeyEvent& event, int32_t dwzVersion);

// A key press of the player window to its View (for its player's current movie version), as a
// user's event: the key down, then (unless it
// is Command-z) the key press with the same record; Escape then leaves full screen. A repeat
// with Control held is dropped. True when the player heard it.
bool DeliverPlayerKeyDown(View* view, const PlayerKeyEvent& event, bool repeated);
// A key release to the View's key up, as a user's event; always true.
bool DeliverPlayerKeyUp(View* view, const PlayerKeyEvent& event);

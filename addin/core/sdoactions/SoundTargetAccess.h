#pragma once

class ActionInterpreter;
class ScriptThread;

// Whether the running code may change or stop the sounds of the target timeline (none: the
// player's own settings, always). A refusal writes the player's blocked-request trace with the
// target's and the running code's URLs.
bool SoundTargetAllowsChanges(ActionInterpreter* in, ScriptThread* target);

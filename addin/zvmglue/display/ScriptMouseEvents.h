#pragma once
// The player's pointer routing reaches the script objects of the display list through this: each
// node's display object, its ancestors as event targets, MouseEvent dispatch, and what the hit test
// asks of a node's script object (mouseEnabled, mouseChildren, hit areas, button hit states).

class CorePlayer;

namespace zvmglue {

// Makes the script objects the player's mouse targets, unless the player routes to another
// dispatcher already; the hit test learns the script objects' pointer settings (once per process).
void InstallScriptMouseEvents(CorePlayer* player);
// The player stops routing to script objects (their host goes).
void RemoveScriptMouseEvents(CorePlayer* player);

}  // namespace zvmglue

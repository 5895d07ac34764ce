#pragma once
// The context menu for a right click on a legacy clip: the menu object script gave the clip (its
// "menu", else the root movie's), a ContextMenu of the movie's own classes. Its onSelect(target,
// menu) runs first; then its customItems that are visible become entries (caption, enabled,
// separatorBefore; picking one calls its onSelect(target, item)), then the built-in items its
// builtInItems leave on. Without a menu object every built-in item shows.

#include <memory>

#include "core/PlayerHost/MenuItem.h"

class ScriptThread;

// Null where the platform shows no menus or no legacy script runs. clip null: the root movie.
std::unique_ptr<ShownContextMenu> BuildLegacyContextMenu(CorePlayer* player, ScriptThread* clip);

#pragma once
// The player's context menu for script content: the entries built from the ContextMenu of the
// object the user right-clicked (its custom items, then the built-in items it leaves on), and the
// action of a custom item, which raises "menuItemSelect" on it.
//
// Invariant: an action keeps its item, the menu's owner and the object under the pointer alive
// while it lives, and an item's platform entry holds its action only while the menu is shown (a
// ShownContextMenu takes the actions back when it goes). Close a shown menu before the script
// engine goes.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/PlayerHost/MenuItem.h"
#include "vm/memory/GCRoot.h"

class ContextMenuItemObject;
class DisplayObject;
class PlayerZvmCore;
class ZvmObject;

class ScriptMenuItemAction final : public MenuItemAction {
public:
    ScriptMenuItemAction(CorePlayer* player, PlayerZvmCore* host, ContextMenuItemObject* item, DisplayObject* owner,
                         DisplayObject* mouseTarget);
    ~ScriptMenuItemAction() override;
    ScriptMenuItemAction(const ScriptMenuItemAction&) = delete;
    ScriptMenuItemAction& operator=(const ScriptMenuItemAction&) = delete;
    bool Invoke(bool userInitiated) override;

private:
    PlayerZvmCore* m_host;
    // Item, owner, object under the pointer: rooted against the sweep and counted against the
    // zero-count reap, which would free an item script dropped while the menu is up.
    ZvmObject* m_objects[3];
    zvm::GCRoot m_root;
};

// The menu for a right click on mouseTarget: the owner is the nearest object from it up through
// its parents with a context menu. Raises "menuSelect" on the owner's menu first. Without such an
// object every built-in item is shown. Null where the platform shows no menus.
std::unique_ptr<ShownContextMenu> BuildContextMenu(PlayerZvmCore* host, DisplayObject* mouseTarget);

// Lets the player open these menus on a right click over script content (CorePlayer's
// s_hooks.buildScriptContextMenu); every script host calls it as it is made.
void InstallScriptContextMenus();

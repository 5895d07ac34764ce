#pragma once
// A legacy movie's custom context-menu item: picking it calls the item's onSelect function with
// the object whose menu it is and the item.

#include "core/PlayerHost/MenuItem.h"
#include "core/sdoactions/ScriptObjectHolds.h"

class ScriptObject;

class LegacyMenuItemAction final : public MenuItemAction {
public:
    // target is the script object of the clip (or other object) whose menu holds the item; a clip
    // that went is found again by its target path when the item is picked.
    LegacyMenuItemAction(CorePlayer* player, ScriptObject* item, ScriptObject* target, ScriptObject* onSelect);
    bool Invoke(bool userInitiated) override;

private:
    // Held while the shown menu keeps the item: script may let go of all three meanwhile.
    ScriptObjectHold m_item;
    ScriptObjectHold m_target;
    ScriptObjectHold m_onSelect;
};

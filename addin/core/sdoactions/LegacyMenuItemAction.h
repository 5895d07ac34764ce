#pragma once
// A legacy movie's custom context-menu item: picking it calls the item's onSelect function with
// the object whose menu it is and the item.

#include "core/MenuItem.h"

class ScriptObject;

class LegacyMenuItemAction final : public MenuItemAction {
public:
    // target is the script object of the clip (or other object) whose menu holds the item; a clip
    // that went is found again by its target path when the item is picked.
    LegacyMenuItemAction(CorePlayer* player, ScriptObject* item, ScriptObject* target, ScriptObject* onSelect);
    bool Invoke(bool userInitiated) override;

private:
    // Legacy objects live as long as the engine's heap.
    ScriptObject* m_item;
    ScriptObject* m_target;
    ScriptObject* m_onSelect;
};

#pragma once
// The player's built-in menu entries and the platform's menu code that shows them; the entries'
// actions, items and shown menus are the player core's (ShownContextMenu.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CorePlayer/ShownContextMenu.h"

class CorePlayer;

// An action made without a field it needs is logged by an assertion and still made: its Invoke
// then does nothing and returns false.

// One of the player's own commands (zoom, quality, play, ...).
class BuiltInMenuAction final : public MenuItemAction {
public:
    BuiltInMenuAction(CorePlayer* player, int32_t command);
    bool Invoke(bool userInitiated) override;
    int32_t command() const { return m_command; }

private:
    int32_t m_command;
};

// The platform's menu code: makes the items of the menus it shows.
class PlatformMenus {
public:
    virtual ~PlatformMenus() = default;
    virtual std::shared_ptr<PlatformMenuItem> CreateMenuItem(bool separatorBefore) = 0;
    // Shows a context menu at the pointer (stage twips) until the user picks an entry or leaves
    // it; a pick runs the entry's Invoke(true) before this returns.
    virtual void ShowContextMenu(ShownContextMenu* /*menu*/, int32_t /*x*/, int32_t /*y*/) {}
};

// The built-in commands, numbered as the ContextMenuBuiltInItems switches are.
enum BuiltInMenuCommand : int32_t {
    kMenuSave = 0,
    kMenuZoom,
    kMenuQuality,
    kMenuPlay,
    kMenuLoop,
    kMenuRewind,
    kMenuForwardAndBack,
    kMenuPrint,
    kMenuCommandCount
};
// The commands of the switches' entries: "zoom" gives zoom in (its own number), zoom out, 100 %
// and show all; "quality" the three levels; "forwardAndBack" forward (its own number) and back.
enum BuiltInMenuSubCommand : int32_t {
    kMenuZoomIn = kMenuZoom,
    kMenuForward = kMenuForwardAndBack,
    kMenuZoomOut = kMenuCommandCount,
    kMenuActualSize,
    kMenuShowAll,
    kMenuQualityLow,
    kMenuQualityMedium,
    kMenuQualityHigh,
    kMenuBack,
    kMenuLastCommand
};
// The name of a built-in command ("save", ... "print"), as the menus' switches name it; null
// for other numbers.
const char* BuiltInMenuName(int32_t command);
// Appends the entries of a built-in switch (the commands it covers, labelled in the user's
// interface language, enabled) as the platform makes them. "save" has no command and shows none.
void AppendBuiltInMenuEntry(CorePlayer* player, int32_t command, ShownContextMenu* menu);

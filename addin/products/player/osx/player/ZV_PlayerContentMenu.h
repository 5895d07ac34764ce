#pragma once
// The player's menus on the UI toolkit's menus: items and menus of the player's classes point
// back to the runtime's wrapper of each (a class-wide table, the object not retained) and
// forward a pick to it. Menus and items made elsewhere are converted to these classes in place
// (swizzleIsa). A one-shot handler turns the notifications of one pop-up into select events and
// goes half a second after tracking ends, so a pick posted late still arrives. The player's
// PlatformMenus make these items and pop the context menu up through the program's host.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/MenuItem.h"
#include "platform/osx/NSMenu.h"

// The runtime's wrapper of a menu: its hooks before and while it shows (nothing to do here).
class PlatformMenu {
public:
    virtual ~PlatformMenu() = default;
    virtual void Preparing() {}
    virtual void Displaying() {}
};

// The action items without one get, so that the toolkit enables them.
extern const SEL fakeActionToGetMenusToWork;

struct ZV_PlayerContentMenuItem {
    static const NSMenuItemClass* Class();
    static std::unordered_map<const NSMenuItem*, PlatformMenuItem*>& ivarMapTable();
    static std::shared_ptr<NSMenuItem> initWithTitle(std::string title, SEL action, std::string keyEquivalent);
    static PlatformMenuItem* platformMenuItem(const NSMenuItem& item);
    // Null removes the entry.
    static void setPlatformMenuItem(const NSMenuItem& item, PlatformMenuItem* wrapper);
    // NO without a wrapper; else the negation of the wrapper's select, run as a user's event.
    static bool dispatchSelectEvent(NSMenuItem& item);
};

struct ZV_PlayerContentMenu {
    static const NSMenuClass* Class();
    static std::unordered_map<const NSMenu*, PlatformMenu*>& ivarMapTable();
    static std::shared_ptr<NSMenu> initWithTitle(std::string title);
    static PlatformMenu* platformMenu(const NSMenu& menu);
    static void setPlatformMenu(const NSMenu& menu, PlatformMenu* wrapper);
    static void dispatchPreparingEvent(NSMenu& menu);
    static void dispatchDisplayingEvent(NSMenu& menu);
};

// Conversion in place to the player's classes: an item's submenu and a menu's items too.
void swizzleIsa(NSMenuItem& item);
void swizzleIsa(NSMenu& menu);

// Observes one pop-up; releases itself half a second after tracking ends.
class ZV_ZVOneShotContextMenuSelectionHandler {
public:
    // Made for one pop-up and registered for the menu's notifications; owns itself.
    static ZV_ZVOneShotContextMenuSelectionHandler* popUp(NSMenu& menu);
    void menuItemSelected(NSMenuItem* item);
    void menuEndedTracking();
    ~ZV_ZVOneShotContextMenuSelectionHandler();
    static size_t liveCount();

    // Runs a block after a delay on the main thread (the program's run loop); the main queue's
    // timers by default.
    static inline std::function<void(int64_t delayMs, std::function<void()> block)> s_afterDelay;

private:
    ZV_ZVOneShotContextMenuSelectionHandler() = default;
};

// The player's menu code: items are player items, and the context menu pops up through the
// host, which tracks it (performActionForItemAtIndex on a pick, then endTracking). Without a
// host (headless) tracking ends at once with no pick.
class MacPlatformMenus final : public PlatformMenus {
public:
    std::shared_ptr<PlatformMenuItem> CreateMenuItem(bool separatorBefore) override;
    void ShowContextMenu(ShownContextMenu* menu, int32_t x, int32_t y) override;

    static inline std::function<void(NSMenu& menu, int32_t x, int32_t y)> s_popUpHost;
};

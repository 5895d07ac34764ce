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

#include "core/PlayerHost/MenuItem.h"
#include "platform/osx/NSMenu.h"

class SBitmap;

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
    // The run is over: handlers whose delayed release will not run now (a run ended under its menu,
    // or within the delay after it) go at once.
    static void releaseAll();

    // Runs a block after a delay on the main thread (the program's run loop); the main queue's
    // timers by default.
    static inline std::function<void(int64_t delayMs, std::function<void()> block)> s_afterDelay;

private:
    ZV_ZVOneShotContextMenuSelectionHandler() = default;
};

// The runtime's menu over a toolkit menu of the player's class, made on first use; the toolkit
// menu points back to it, so that a menu reached from the toolkit (a supermenu, a submenu) maps
// back to the same wrapper while it lives.
class MacPlatformMenu final : public PlatformMenu, public std::enable_shared_from_this<MacPlatformMenu> {
public:
    explicit MacPlatformMenu(CorePlayer* owner) : m_owner(owner) {}
    ~MacPlatformMenu() override;
    MacPlatformMenu(const MacPlatformMenu&) = delete;
    MacPlatformMenu& operator=(const MacPlatformMenu&) = delete;

    std::shared_ptr<PlatformMenu> getSupermenu() override;
    int32_t numberOfItems() override;
    std::shared_ptr<PlatformMenuItem> insertItem(const std::shared_ptr<PlatformMenuItem>& item, int32_t index) override;
    std::shared_ptr<PlatformMenuItem> itemAtIndex(int32_t index) override;
    void removeItemAtIndex(int32_t index) override;
    // Pops up through the program's host (MacPlatformMenus::s_popUpHost), the collector's heap
    // suspended while the menu tracks; without a host tracking ends at once with no pick.
    void display(CorePlayer* owner, double x, double y) override;

    NSMenu& cocoaMenu();
    CorePlayer* owner() const { return m_owner; }
    // Takes a toolkit menu that has no wrapper yet.
    void Adopt(std::shared_ptr<NSMenu> menu);

private:
    CorePlayer* m_owner;
    std::shared_ptr<NSMenu> m_menu;
};

// The runtime's menu entry over a toolkit item of the player's class, made on first use (a
// separator entry from separatorItem); the label and switches are the toolkit item's.
class MacPlatformMenuItem final : public PlatformMenuItem, public std::enable_shared_from_this<MacPlatformMenuItem> {
public:
    MacPlatformMenuItem(CorePlayer* owner, bool isSeparator, bool separatorBefore = false)
        : m_owner(owner), m_separator(isSeparator), m_separatorBefore(separatorBefore) {}
    ~MacPlatformMenuItem() override;
    MacPlatformMenuItem(const MacPlatformMenuItem&) = delete;
    MacPlatformMenuItem& operator=(const MacPlatformMenuItem&) = delete;

    bool GetEnabled() override;
    void SetEnabled(bool enabled) override;
    std::optional<std::u16string> GetLabel() override;
    void SetLabel(const std::u16string& label) override;
    bool IsSeparatorBefore() override { return m_separatorBefore; }
    std::shared_ptr<PlatformMenu> getMenu() override;
    bool isSeparator() override;
    bool isChecked() override;
    void setChecked(bool checked) override;
    int32_t clearItemData() override;
    std::shared_ptr<PlatformMenu> getSubmenu() override;
    void setSubmenu(const std::shared_ptr<PlatformMenu>& menu) override;
    bool performAction() override;

    const std::shared_ptr<NSMenuItem>& item();
    // The entry's picture, owned by the entry (destroyed with it) until clearItemData forgets it.
    void SetAuxiliaryBitmap(SBitmap* bitmap);
    SBitmap* auxiliaryBitmap() const { return m_bitmap; }
    // Takes a toolkit item that has no wrapper yet.
    void Adopt(std::shared_ptr<NSMenuItem> item);

private:
    CorePlayer* m_owner;
    std::shared_ptr<NSMenuItem> m_item;
    SBitmap* m_bitmap = nullptr;
    bool m_separator;
    bool m_separatorBefore;
};

std::shared_ptr<MacPlatformMenu> createPlatformMenu(CorePlayer* owner);
std::shared_ptr<MacPlatformMenuItem> createPlatformMenuItem(CorePlayer* owner, bool isSeparator);
// The wrapper of a toolkit menu or item: null for none, the one it has, else a new one that adopts
// it (converted to the player's class).
std::shared_ptr<MacPlatformMenu> menuForCocoaMenu(NSMenu* menu, CorePlayer* owner);
std::shared_ptr<MacPlatformMenuItem> itemForCocoaItem(NSMenuItem* item, CorePlayer* owner);

// The player's menu code: items are player items, and the context menu is a player menu of them
// popped up through the host, which tracks it (performActionForItemAtIndex on a pick, then
// endTracking). Without a host (headless) tracking ends at once with no pick.
class MacPlatformMenus final : public PlatformMenus {
public:
    explicit MacPlatformMenus(CorePlayer* owner = nullptr) : m_owner(owner) {}
    std::shared_ptr<PlatformMenuItem> CreateMenuItem(bool separatorBefore) override;
    void ShowContextMenu(ShownContextMenu* menu, int32_t x, int32_t y) override;

    static inline std::function<void(NSMenu& menu, int32_t x, int32_t y)> s_popUpHost;

private:
    CorePlayer* m_owner;
};

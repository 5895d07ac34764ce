#pragma once
// What a menu entry runs when picked (MenuItemAction), the items and menus the platform's menu
// code makes (PlatformMenuItem, PlatformMenu) and a context menu while it is shown: the player
// core builds and owns shown menus; its host's menu code fills and shows them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CorePlayer;
class PlatformMenu;

// What an entry runs when picked; shared by the entry's platform item and whoever built it.
class MenuItemAction {
public:
    explicit MenuItemAction(CorePlayer* player) : m_player(player) {}
    virtual ~MenuItemAction() = default;
    MenuItemAction(const MenuItemAction&) = delete;
    MenuItemAction& operator=(const MenuItemAction&) = delete;

    // True when the action ran; a user's pick runs as a user's gesture.
    virtual bool Invoke(bool userInitiated) = 0;
    CorePlayer* player() const { return m_player; }

private:
    CorePlayer* m_player;
};

// The entry of a platform menu: its label, switches and submenu live on the platform's side.
class PlatformMenuItem {
public:
    virtual ~PlatformMenuItem() = default;

    // Runs the entry's action; false without one.
    bool Invoke(bool userInitiated) { return m_action != nullptr && m_action->Invoke(userInitiated); }
    void SetAction(std::shared_ptr<MenuItemAction> action) { m_action = std::move(action); }
    MenuItemAction* action() const { return m_action.get(); }

    virtual bool GetEnabled() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // The label as UTF-16 text, or none.
    virtual std::optional<std::u16string> GetLabel() = 0;
    virtual void SetLabel(const std::u16string& label) = 0;
    virtual bool IsSeparatorBefore() { return false; }

    // The menu holding the entry, null when none.
    virtual std::shared_ptr<PlatformMenu> getMenu() { return nullptr; }
    // Whether the entry is itself a separator line.
    virtual bool isSeparator() { return false; }
    virtual bool isChecked() { return false; }
    virtual void setChecked(bool checked) { (void)checked; }
    // Forgets the entry's picture without freeing it; answers 0.
    virtual int32_t clearItemData() { return 0; }
    virtual std::shared_ptr<PlatformMenu> getSubmenu() { return nullptr; }
    virtual void setSubmenu(const std::shared_ptr<PlatformMenu>& menu) { (void)menu; }
    // Picks the entry in its menu as the user would; false when it is in none.
    virtual bool performAction() { return false; }

private:
    std::shared_ptr<MenuItemAction> m_action;
};

// A platform menu: its entries in order, shown as a pop-up.
class PlatformMenu {
public:
    virtual ~PlatformMenu() = default;
    // Before it shows and while it shows.
    virtual void Preparing() {}
    virtual void Displaying() {}

    // The menu one of whose entries has this one as its submenu, null when none.
    virtual std::shared_ptr<PlatformMenu> getSupermenu() = 0;
    virtual int32_t numberOfItems() = 0;
    // Inserts the entry at the index (past the end: last); answers the entry.
    virtual std::shared_ptr<PlatformMenuItem> insertItem(const std::shared_ptr<PlatformMenuItem>& item,
                                                         int32_t index) = 0;
    // Null past the end.
    virtual std::shared_ptr<PlatformMenuItem> itemAtIndex(int32_t index) = 0;
    virtual void removeItemAtIndex(int32_t index) = 0;
    // Pops the menu up at the point (stage twips) for the player; an empty menu shows nothing.
    virtual void display(CorePlayer* owner, double x, double y) = 0;
};

// A menu while it is shown: its entries in order.
struct ShownMenuEntry {
    std::shared_ptr<PlatformMenuItem> item;
    bool separatorBefore = false;
};

class ShownContextMenu {
public:
    ShownContextMenu() = default;
    // Takes the entries' actions back: what they hold does not outlive the showing.
    ~ShownContextMenu() {
        for (ShownMenuEntry& entry : entries) {
            if (entry.item != nullptr) entry.item->SetAction(nullptr);
        }
    }
    ShownContextMenu(const ShownContextMenu&) = delete;
    ShownContextMenu& operator=(const ShownContextMenu&) = delete;

    std::vector<ShownMenuEntry> entries;
};

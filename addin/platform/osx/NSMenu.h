#pragma once
// The least of the UI toolkit's menus the player needs: menus and items with titles, actions,
// key equivalents and submenus, whose class may be changed in place (a subclass gives its hooks
// by its class record), and the menus' notifications to observers. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSMenu;
class NSMenuItem;

// An action: a name the target answers to, empty for none.
using SEL = std::string;

// The class of an item: a subclass sets the hooks it overrides, the rest stay the base's.
struct NSMenuItemClass {
    const char* name;
    void (*setSubmenu)(NSMenuItem& item, std::shared_ptr<NSMenu> submenu);
    void (*setTitle)(NSMenuItem& item, const std::string& title);
    void (*dealloc)(NSMenuItem& item);
};

struct NSMenuClass {
    const char* name;
    void (*insertItem)(NSMenu& menu, std::shared_ptr<NSMenuItem> item, size_t index);
    void (*dealloc)(NSMenu& menu);
};

class NSMenuItem : public std::enable_shared_from_this<NSMenuItem> {
public:
    NSMenuItem(std::string title, SEL action, std::string keyEquivalent);
    ~NSMenuItem();
    NSMenuItem(const NSMenuItem&) = delete;
    NSMenuItem& operator=(const NSMenuItem&) = delete;
    static std::shared_ptr<NSMenuItem> separatorItem();

    const NSMenuItemClass* isa() const { return m_isa; }
    void setIsa(const NSMenuItemClass* isa) { m_isa = isa; }

    // Through the class's hooks.
    void setSubmenu(std::shared_ptr<NSMenu> submenu);
    void setTitle(const std::string& title);
    // The base's behaviour, for the hooks.
    void superSetSubmenu(std::shared_ptr<NSMenu> submenu);
    void superSetTitle(const std::string& title) { m_title = title; }

    const std::string& title() const { return m_title; }
    const SEL& action() const { return m_action; }
    void setAction(SEL action) { m_action = std::move(action); }
    const std::string& keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(std::string key) { m_keyEquivalent = std::move(key); }
    const std::shared_ptr<NSMenu>& submenu() const { return m_submenu; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isSeparatorItem() const { return m_separator; }
    // 1 on, 0 off.
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    // The menu holding the item (not owned), null when none.
    NSMenu* menu() const { return m_menu; }
    void setMenu(NSMenu* menu) { m_menu = menu; }

private:
    const NSMenuItemClass* m_isa;
    std::string m_title;
    SEL m_action;
    std::string m_keyEquivalent;
    std::shared_ptr<NSMenu> m_submenu;
    NSMenu* m_menu = nullptr;
    bool m_enabled = true;
    bool m_separator = false;
    int m_state = 0;
};

class NSMenu : public std::enable_shared_from_this<NSMenu> {
public:
    explicit NSMenu(std::string title);
    ~NSMenu();
    NSMenu(const NSMenu&) = delete;
    NSMenu& operator=(const NSMenu&) = delete;

    const NSMenuClass* isa() const { return m_isa; }
    void setIsa(const NSMenuClass* isa) { m_isa = isa; }

    // Through the class's hook.
    void insertItem(std::shared_ptr<NSMenuItem> item, size_t index);
    void addItem(std::shared_ptr<NSMenuItem> item) { insertItem(std::move(item), m_items.size()); }
    void superInsertItem(std::shared_ptr<NSMenuItem> item, size_t index);
    void removeItemAtIndex(size_t index);

    size_t numberOfItems() const { return m_items.size(); }
    // Null past the end.
    NSMenuItem* itemAtIndex(size_t index) const { return index < m_items.size() ? m_items[index].get() : nullptr; }
    // The index of the item, -1 when the menu does not hold it.
    int64_t indexOfItem(const NSMenuItem* item) const;
    // The menu one of whose items has this menu as its submenu (not owned), null when none.
    NSMenu* supermenu() const { return m_supermenu; }
    void setSupermenu(NSMenu* menu) { m_supermenu = menu; }
    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title) { m_title = title; }
    bool autoenablesItems() const { return m_autoenables; }
    void setAutoenablesItems(bool on) { m_autoenables = on; }

    // A pick of the item at index: "NSMenuDidSendActionNotification" of this menu with the item
    // under "MenuItem". False past the end, on a separator or a disabled item.
    bool performActionForItemAtIndex(size_t index);
    // Tracking is over: "NSMenuDidEndTrackingNotification" of this menu.
    void endTracking();

private:
    const NSMenuClass* m_isa;
    std::string m_title;
    std::vector<std::shared_ptr<NSMenuItem>> m_items;
    NSMenu* m_supermenu = nullptr;
    bool m_autoenables = true;
};

extern const char* const NSMenuDidSendActionNotification;
extern const char* const NSMenuDidEndTrackingNotification;

// The menus' notifications: an observer registers for one name of one menu; posting calls the
// observers of that name and menu, none under a lock, each once even when one removes another.
class NSMenuNotificationCenter {
public:
    using Callback = std::function<void(NSMenu* menu, NSMenuItem* item)>;
    static NSMenuNotificationCenter& defaultCenter();
    void addObserver(const void* observer, const std::string& name, NSMenu* menu, Callback callback);
    // Every observation of the observer with the name (empty: every name).
    void removeObserver(const void* observer, const std::string& name = std::string());
    void post(const std::string& name, NSMenu* menu, NSMenuItem* item);
    size_t observationCount() const { return m_observations.size(); }

private:
    struct Observation {
        uint64_t id;
        const void* observer;
        std::string name;
        NSMenu* menu;
        std::shared_ptr<Callback> callback;
    };
    std::vector<Observation> m_observations;
    uint64_t m_nextId = 1;
};

#include "products/player/osx/player/ZV_PlayerContentMenu.h"

#include <algorithm>

#include "appkit/NSMainQueue.h"
#include "core/CorePlayer.h"
#include "core/UTFConversion.h"
#include "platform/PlayerTrace.h"

const SEL fakeActionToGetMenusToWork = "fakeActionToGetMenusToWork";

namespace {

std::string Utf8Of(const std::u16string& text) {
    const int count = static_cast<int>(text.size());
    std::string out(static_cast<size_t>(UTF16ToUTF8Buffer(text.data(), count, nullptr, 0)), '\0');
    out.resize(static_cast<size_t>(
        std::max(0, UTF16ToUTF8Buffer(text.data(), count, out.data(), static_cast<int>(out.size())))));
    return out;
}

void ItemSetSubmenu(NSMenuItem& item, std::shared_ptr<NSMenu> submenu) {
    if (submenu != nullptr) {
        if (submenu->isa() != ZV_PlayerContentMenu::Class()) swizzleIsa(*submenu);
        item.superSetTitle(submenu->title());
        item.setAction(SEL());
        item.setKeyEquivalent(std::string());
    } else if (item.action().empty()) {
        item.setAction(fakeActionToGetMenusToWork);
    }
    item.superSetSubmenu(std::move(submenu));
}

void ItemSetTitle(NSMenuItem& item, const std::string& title) {
    if (item.submenu() != nullptr) item.submenu()->setTitle(title);
    item.superSetTitle(title);
}

const NSMenuItemClass kItemClass = {"ZV_PlayerContentMenuItem", ItemSetSubmenu, ItemSetTitle, [](NSMenuItem& item) {
                                        ZV_PlayerContentMenuItem::setPlatformMenuItem(item, nullptr);
                                    }};

const NSMenuClass kMenuClass = {"ZV_PlayerContentMenu",
                                [](NSMenu& menu, std::shared_ptr<NSMenuItem> item, size_t index) {
                                    if (item->isa() != ZV_PlayerContentMenuItem::Class()) swizzleIsa(*item);
                                    menu.superInsertItem(std::move(item), index);
                                },
                                [](NSMenu& menu) { ZV_PlayerContentMenu::setPlatformMenu(menu, nullptr); }};

// A menu entry of the player: its label and switch live on its toolkit item.
class MacPlatformMenuItem final : public PlatformMenuItem {
public:
    explicit MacPlatformMenuItem(bool separatorBefore)
        : m_item(ZV_PlayerContentMenuItem::initWithTitle(std::string(), SEL(), std::string())),
          m_separatorBefore(separatorBefore) {
        ZV_PlayerContentMenuItem::setPlatformMenuItem(*m_item, this);
    }
    ~MacPlatformMenuItem() override { ZV_PlayerContentMenuItem::setPlatformMenuItem(*m_item, nullptr); }
    bool GetEnabled() override { return m_item->isEnabled(); }
    void SetEnabled(bool enabled) override { m_item->setEnabled(enabled); }
    std::optional<std::u16string> GetLabel() override { return m_label; }
    void SetLabel(const std::u16string& label) override {
        m_label = label;
        m_item->setTitle(Utf8Of(label));
    }
    bool IsSeparatorBefore() override { return m_separatorBefore; }
    const std::shared_ptr<NSMenuItem>& item() const { return m_item; }

private:
    std::shared_ptr<NSMenuItem> m_item;
    std::optional<std::u16string> m_label;
    bool m_separatorBefore;
};

size_t g_liveHandlers = 0;

}  // namespace

const NSMenuItemClass* ZV_PlayerContentMenuItem::Class() { return &kItemClass; }

std::unordered_map<const NSMenuItem*, PlatformMenuItem*>& ZV_PlayerContentMenuItem::ivarMapTable() {
    static auto* table = [] {
        auto* t = new std::unordered_map<const NSMenuItem*, PlatformMenuItem*>();
        t->reserve(32);
        return t;
    }();
    return *table;
}

std::shared_ptr<NSMenuItem> ZV_PlayerContentMenuItem::initWithTitle(std::string title, SEL action,
                                                                    std::string keyEquivalent) {
    if (action.empty()) action = fakeActionToGetMenusToWork;
    auto item = std::make_shared<NSMenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
    item->setIsa(Class());
    return item;
}

PlatformMenuItem* ZV_PlayerContentMenuItem::platformMenuItem(const NSMenuItem& item) {
    auto found = ivarMapTable().find(&item);
    return found != ivarMapTable().end() ? found->second : nullptr;
}

void ZV_PlayerContentMenuItem::setPlatformMenuItem(const NSMenuItem& item, PlatformMenuItem* wrapper) {
    if (wrapper == nullptr)
        ivarMapTable().erase(&item);
    else
        ivarMapTable()[&item] = wrapper;
}

bool ZV_PlayerContentMenuItem::dispatchSelectEvent(NSMenuItem& item) {
    PlatformMenuItem* wrapper = platformMenuItem(item);
    if (wrapper == nullptr) return false;
    CorePlayer* player = wrapper->action() != nullptr ? wrapper->action()->player() : nullptr;
    if (player != nullptr) ++player->userEventDepth;
    bool ran = wrapper->Invoke(true);
    if (player != nullptr) {
        if (player->userEventDepth <= 0) {
            ZORVEL_ASSERT_FAILED();
            player->userEventDepth = 0;
        } else {
            --player->userEventDepth;
        }
    }
    return !ran;
}

const NSMenuClass* ZV_PlayerContentMenu::Class() { return &kMenuClass; }

std::unordered_map<const NSMenu*, PlatformMenu*>& ZV_PlayerContentMenu::ivarMapTable() {
    static auto* table = [] {
        auto* t = new std::unordered_map<const NSMenu*, PlatformMenu*>();
        t->reserve(32);
        return t;
    }();
    return *table;
}

std::shared_ptr<NSMenu> ZV_PlayerContentMenu::initWithTitle(std::string title) {
    auto menu = std::make_shared<NSMenu>(std::move(title));
    menu->setIsa(Class());
    return menu;
}

PlatformMenu* ZV_PlayerContentMenu::platformMenu(const NSMenu& menu) {
    auto found = ivarMapTable().find(&menu);
    return found != ivarMapTable().end() ? found->second : nullptr;
}

void ZV_PlayerContentMenu::setPlatformMenu(const NSMenu& menu, PlatformMenu* wrapper) {
    if (wrapper == nullptr)
        ivarMapTable().erase(&menu);
    else
        ivarMapTable()[&menu] = wrapper;
}

void ZV_PlayerContentMenu::dispatchPreparingEvent(NSMenu& menu) {
    if (PlatformMenu* wrapper = platformMenu(menu)) wrapper->Preparing();
}

void ZV_PlayerContentMenu::dispatchDisplayingEvent(NSMenu& menu) {
    if (PlatformMenu* wrapper = platformMenu(menu)) wrapper->Displaying();
}

void swizzleIsa(NSMenuItem& item) {
    item.setIsa(ZV_PlayerContentMenuItem::Class());
    if (item.submenu() != nullptr) swizzleIsa(*item.submenu());
}

void swizzleIsa(NSMenu& menu) {
    menu.setIsa(ZV_PlayerContentMenu::Class());
    // The count is read again after each item.
    for (size_t i = 0; i < menu.numberOfItems(); ++i)
        if (NSMenuItem* item = menu.itemAtIndex(i)) swizzleIsa(*item);
}

ZV_ZVOneShotContextMenuSelectionHandler* ZV_ZVOneShotContextMenuSelectionHandler::popUp(NSMenu& menu) {
    auto* handler = new ZV_ZVOneShotContextMenuSelectionHandler();
    ++g_liveHandlers;
    NSMenuNotificationCenter& center = NSMenuNotificationCenter::defaultCenter();
    auto selected = [handler](NSMenu*, NSMenuItem* item) { handler->menuItemSelected(item); };
    center.addObserver(handler, NSMenuDidSendActionNotification, &menu, selected);
    for (size_t i = 0; i < menu.numberOfItems(); ++i) {
        NSMenuItem* item = menu.itemAtIndex(i);
        if (item != nullptr && item->submenu() != nullptr)
            center.addObserver(handler, NSMenuDidSendActionNotification, item->submenu().get(), selected);
    }
    center.addObserver(handler, NSMenuDidEndTrackingNotification, &menu,
                       [handler](NSMenu*, NSMenuItem*) { handler->menuEndedTracking(); });
    return handler;
}

void ZV_ZVOneShotContextMenuSelectionHandler::menuItemSelected(NSMenuItem* item) {
    if (item != nullptr) (void)ZV_PlayerContentMenuItem::dispatchSelectEvent(*item);
}

void ZV_ZVOneShotContextMenuSelectionHandler::menuEndedTracking() {
    NSMenuNotificationCenter::defaultCenter().removeObserver(this, NSMenuDidEndTrackingNotification);
    // A pick posted just after tracking ends still reaches the handler.
    auto release = [this] { delete this; };
    if (s_afterDelay)
        s_afterDelay(500, release);
    else
        NSMainQueue::main().after(500, release);
}

ZV_ZVOneShotContextMenuSelectionHandler::~ZV_ZVOneShotContextMenuSelectionHandler() {
    NSMenuNotificationCenter::defaultCenter().removeObserver(this);
    --g_liveHandlers;
}

size_t ZV_ZVOneShotContextMenuSelectionHandler::liveCount() { return g_liveHandlers; }

std::shared_ptr<PlatformMenuItem> MacPlatformMenus::CreateMenuItem(bool separatorBefore) {
    return std::make_shared<MacPlatformMenuItem>(separatorBefore);
}

void MacPlatformMenus::ShowContextMenu(ShownContextMenu* shown, int32_t x, int32_t y) {
    if (shown == nullptr) return;
    std::shared_ptr<NSMenu> menu = ZV_PlayerContentMenu::initWithTitle(std::string());
    menu->setAutoenablesItems(false);
    PlatformMenu wrapper;
    ZV_PlayerContentMenu::setPlatformMenu(*menu, &wrapper);
    for (const ShownMenuEntry& entry : shown->entries) {
        auto* item = dynamic_cast<MacPlatformMenuItem*>(entry.item.get());
        if (item == nullptr) continue;
        if ((entry.separatorBefore || item->IsSeparatorBefore()) && menu->numberOfItems() > 0)
            menu->addItem(NSMenuItem::separatorItem());
        menu->addItem(item->item());
    }
    ZV_PlayerContentMenu::dispatchPreparingEvent(*menu);
    (void)ZV_ZVOneShotContextMenuSelectionHandler::popUp(*menu);
    ZV_PlayerContentMenu::dispatchDisplayingEvent(*menu);
    if (s_popUpHost)
        s_popUpHost(*menu, x, y);
    else
        menu->endTracking();
    ZV_PlayerContentMenu::setPlatformMenu(*menu, nullptr);
}

#include "platformplayer/player/ZV_PlayerContentMenu.h"

#include <algorithm>
#include <set>

#include "appkit/NSMainQueue.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/UTFConversion.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/HeapEnterFrame.h"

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

std::u16string Utf16Of(const std::string& text) {
    const int count = static_cast<int>(text.size());
    std::u16string out(static_cast<size_t>(std::max(0, ConvertUTF8ToUTF16(text.data(), count, nullptr, 0))), u'\0');
    out.resize(static_cast<size_t>(
        std::max(0, ConvertUTF8ToUTF16(text.data(), count, out.data(), static_cast<int>(out.size())))));
    return out;
}

// The handlers alive; a delayed release finds its handler here unless the run's end took it.
std::set<ZV_ZVOneShotContextMenuSelectionHandler*>& LiveHandlers() {
    static auto* handlers = new std::set<ZV_ZVOneShotContextMenuSelectionHandler*>();
    return *handlers;
}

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
    LiveHandlers().insert(handler);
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
    auto release = [this] {
        if (LiveHandlers().count(this) != 0) delete this;
    };
    if (s_afterDelay)
        s_afterDelay(500, release);
    else
        NSMainQueue::main().after(500, release);
}

ZV_ZVOneShotContextMenuSelectionHandler::~ZV_ZVOneShotContextMenuSelectionHandler() {
    NSMenuNotificationCenter::defaultCenter().removeObserver(this);
    LiveHandlers().erase(this);
}

size_t ZV_ZVOneShotContextMenuSelectionHandler::liveCount() { return LiveHandlers().size(); }

void ZV_ZVOneShotContextMenuSelectionHandler::releaseAll() {
    while (!LiveHandlers().empty()) delete *LiveHandlers().begin();
}

MacPlatformMenu::~MacPlatformMenu() {
    if (m_menu != nullptr && ZV_PlayerContentMenu::platformMenu(*m_menu) == this)
        ZV_PlayerContentMenu::setPlatformMenu(*m_menu, nullptr);
}

NSMenu& MacPlatformMenu::cocoaMenu() {
    if (m_menu == nullptr) {
        m_menu = ZV_PlayerContentMenu::initWithTitle(std::string());
        m_menu->setAutoenablesItems(false);
        ZV_PlayerContentMenu::setPlatformMenu(*m_menu, this);
    }
    return *m_menu;
}

void MacPlatformMenu::Adopt(std::shared_ptr<NSMenu> menu) {
    m_menu = std::move(menu);
    if (m_menu->isa() != ZV_PlayerContentMenu::Class()) swizzleIsa(*m_menu);
    m_menu->setAutoenablesItems(false);
    ZV_PlayerContentMenu::setPlatformMenu(*m_menu, this);
}

std::shared_ptr<PlatformMenu> MacPlatformMenu::getSupermenu() {
    return menuForCocoaMenu(cocoaMenu().supermenu(), m_owner);
}

int32_t MacPlatformMenu::numberOfItems() { return static_cast<int32_t>(cocoaMenu().numberOfItems()); }

std::shared_ptr<PlatformMenuItem> MacPlatformMenu::insertItem(const std::shared_ptr<PlatformMenuItem>& item,
                                                              int32_t index) {
    auto* entry = dynamic_cast<MacPlatformMenuItem*>(item.get());
    if (entry == nullptr) return nullptr;
    cocoaMenu().insertItem(entry->item(), static_cast<size_t>(std::max(index, 0)));
    return item;
}

std::shared_ptr<PlatformMenuItem> MacPlatformMenu::itemAtIndex(int32_t index) {
    if (index < 0) return nullptr;
    return itemForCocoaItem(cocoaMenu().itemAtIndex(static_cast<size_t>(index)), m_owner);
}

void MacPlatformMenu::removeItemAtIndex(int32_t index) {
    if (itemAtIndex(index) != nullptr) cocoaMenu().removeItemAtIndex(static_cast<size_t>(index));
}

void MacPlatformMenu::display(CorePlayer* /*owner*/, double x, double y) {
    NSMenu& menu = cocoaMenu();
    if (menu.numberOfItems() == 0) return;
    // The wrapper stays while the menu tracks, whatever a pick does with the script's menu.
    std::shared_ptr<MacPlatformMenu> keep = weak_from_this().lock();
    std::shared_ptr<NSMenu> menuKeep = m_menu;
    ZV_PlayerContentMenu::dispatchPreparingEvent(menu);
    (void)ZV_ZVOneShotContextMenuSelectionHandler::popUp(menu);
    ZV_PlayerContentMenu::dispatchDisplayingEvent(menu);
    // The host runs a nested loop: the collector is not entered meanwhile.
    zvm::HeapSuspendScope suspend;
    if (MacPlatformMenus::s_popUpHost)
        MacPlatformMenus::s_popUpHost(menu, static_cast<int32_t>(x), static_cast<int32_t>(y));
    else
        menu.endTracking();
}

MacPlatformMenuItem::~MacPlatformMenuItem() {
    if (m_item != nullptr && ZV_PlayerContentMenuItem::platformMenuItem(*m_item) == this)
        ZV_PlayerContentMenuItem::setPlatformMenuItem(*m_item, nullptr);
    delete m_bitmap;
}

const std::shared_ptr<NSMenuItem>& MacPlatformMenuItem::item() {
    if (m_item == nullptr) {
        if (m_separator) {
            m_item = NSMenuItem::separatorItem();
            m_item->setIsa(ZV_PlayerContentMenuItem::Class());
        } else {
            m_item = ZV_PlayerContentMenuItem::initWithTitle(std::string(), SEL(), std::string());
        }
        ZV_PlayerContentMenuItem::setPlatformMenuItem(*m_item, this);
    }
    return m_item;
}

void MacPlatformMenuItem::Adopt(std::shared_ptr<NSMenuItem> item) {
    m_item = std::move(item);
    if (m_item->isa() != ZV_PlayerContentMenuItem::Class()) swizzleIsa(*m_item);
    ZV_PlayerContentMenuItem::setPlatformMenuItem(*m_item, this);
}

bool MacPlatformMenuItem::GetEnabled() { return item()->isEnabled(); }

void MacPlatformMenuItem::SetEnabled(bool enabled) { item()->setEnabled(enabled); }

std::optional<std::u16string> MacPlatformMenuItem::GetLabel() { return Utf16Of(item()->title()); }

void MacPlatformMenuItem::SetLabel(const std::u16string& label) { item()->setTitle(Utf8Of(label)); }

std::shared_ptr<PlatformMenu> MacPlatformMenuItem::getMenu() { return menuForCocoaMenu(item()->menu(), m_owner); }

bool MacPlatformMenuItem::isSeparator() { return item()->isSeparatorItem(); }

bool MacPlatformMenuItem::isChecked() { return item()->state() == 1; }

void MacPlatformMenuItem::setChecked(bool checked) { item()->setState(checked ? 1 : 0); }

int32_t MacPlatformMenuItem::clearItemData() {
    // Whoever set the picture takes it back.
    m_bitmap = nullptr;
    return 0;
}

void MacPlatformMenuItem::SetAuxiliaryBitmap(SBitmap* bitmap) {
    if (bitmap != m_bitmap) delete m_bitmap;
    m_bitmap = bitmap;
}

std::shared_ptr<PlatformMenu> MacPlatformMenuItem::getSubmenu() {
    return menuForCocoaMenu(item()->submenu().get(), m_owner);
}

void MacPlatformMenuItem::setSubmenu(const std::shared_ptr<PlatformMenu>& menu) {
    auto* submenu = dynamic_cast<MacPlatformMenu*>(menu.get());
    if (submenu == nullptr) {
        item()->setSubmenu(nullptr);
        return;
    }
    NSMenu& cocoa = submenu->cocoaMenu();
    item()->setSubmenu(cocoa.shared_from_this());
}

bool MacPlatformMenuItem::performAction() {
    NSMenu* menu = item()->menu();
    const int64_t index = menu != nullptr ? menu->indexOfItem(m_item.get()) : -1;
    if (index < 0) return false;
    (void)menu->performActionForItemAtIndex(static_cast<size_t>(index));
    return true;
}

std::shared_ptr<MacPlatformMenu> createPlatformMenu(CorePlayer* owner) {
    return std::make_shared<MacPlatformMenu>(owner);
}

std::shared_ptr<MacPlatformMenuItem> createPlatformMenuItem(CorePlayer* owner, bool isSeparator) {
    return std::make_shared<MacPlatformMenuItem>(owner, isSeparator);
}

std::shared_ptr<MacPlatformMenu> menuForCocoaMenu(NSMenu* menu, CorePlayer* owner) {
    if (menu == nullptr) return nullptr;
    if (PlatformMenu* wrapper = ZV_PlayerContentMenu::platformMenu(*menu)) {
        auto* mac = dynamic_cast<MacPlatformMenu*>(wrapper);
        return mac != nullptr ? mac->weak_from_this().lock() : nullptr;
    }
    auto adopted = std::make_shared<MacPlatformMenu>(owner);
    adopted->Adopt(menu->shared_from_this());
    return adopted;
}

std::shared_ptr<MacPlatformMenuItem> itemForCocoaItem(NSMenuItem* item, CorePlayer* owner) {
    if (item == nullptr) return nullptr;
    if (PlatformMenuItem* wrapper = ZV_PlayerContentMenuItem::platformMenuItem(*item)) {
        auto* mac = dynamic_cast<MacPlatformMenuItem*>(wrapper);
        return mac != nullptr ? mac->weak_from_this().lock() : nullptr;
    }
    auto adopted = std::make_shared<MacPlatformMenuItem>(owner, false);
    adopted->Adopt(item->shared_from_this());
    return adopted;
}

std::shared_ptr<PlatformMenuItem> MacPlatformMenus::CreateMenuItem(bool separatorBefore) {
    return std::make_shared<MacPlatformMenuItem>(m_owner, false, separatorBefore);
}

void MacPlatformMenus::ShowContextMenu(ShownContextMenu* shown, int32_t x, int32_t y) {
    if (shown == nullptr) return;
    std::shared_ptr<MacPlatformMenu> menu = createPlatformMenu(m_owner);
    for (const ShownMenuEntry& entry : shown->entries) {
        if (dynamic_cast<MacPlatformMenuItem*>(entry.item.get()) == nullptr) continue;
        if ((entry.separatorBefore || entry.item->IsSeparatorBefore()) && menu->numberOfItems() > 0)
            menu->insertItem(createPlatformMenuItem(m_owner, true), menu->numberOfItems());
        menu->insertItem(entry.item, menu->numberOfItems());
    }
    menu->display(m_owner, x, y);
}

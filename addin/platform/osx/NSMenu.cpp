#include "platform/osx/NSMenu.h"

#include <algorithm>

const char* const NSMenuDidSendActionNotification = "NSMenuDidSendActionNotification";
const char* const NSMenuDidEndTrackingNotification = "NSMenuDidEndTrackingNotification";

namespace {

const NSMenuItemClass kMenuItemClass = {
    "NSMenuItem", [](NSMenuItem& item, std::shared_ptr<NSMenu> submenu) { item.superSetSubmenu(std::move(submenu)); },
    [](NSMenuItem& item, const std::string& title) { item.superSetTitle(title); }, nullptr};

const NSMenuClass kMenuClass = {
    "NSMenu",
    [](NSMenu& menu, std::shared_ptr<NSMenuItem> item, size_t index) { menu.superInsertItem(std::move(item), index); },
    nullptr};

}  // namespace

NSMenuItem::NSMenuItem(std::string title, SEL action, std::string keyEquivalent)
    : m_isa(&kMenuItemClass), m_title(std::move(title)), m_action(std::move(action)),
      m_keyEquivalent(std::move(keyEquivalent)) {}

NSMenuItem::~NSMenuItem() {
    if (m_isa->dealloc != nullptr) m_isa->dealloc(*this);
}

std::shared_ptr<NSMenuItem> NSMenuItem::separatorItem() {
    auto item = std::make_shared<NSMenuItem>(std::string(), SEL(), std::string());
    item->m_separator = true;
    item->m_enabled = false;
    return item;
}

void NSMenuItem::setSubmenu(std::shared_ptr<NSMenu> submenu) { m_isa->setSubmenu(*this, std::move(submenu)); }

void NSMenuItem::setTitle(const std::string& title) { m_isa->setTitle(*this, title); }

void NSMenuItem::superSetSubmenu(std::shared_ptr<NSMenu> submenu) {
    if (m_submenu != nullptr && m_submenu->supermenu() == m_menu) m_submenu->setSupermenu(nullptr);
    m_submenu = std::move(submenu);
    if (m_submenu != nullptr && m_menu != nullptr) m_submenu->setSupermenu(m_menu);
}

NSMenu::NSMenu(std::string title) : m_isa(&kMenuClass), m_title(std::move(title)) {}

NSMenu::~NSMenu() {
    if (m_isa->dealloc != nullptr) m_isa->dealloc(*this);
    for (const std::shared_ptr<NSMenuItem>& item : m_items) {
        if (item->menu() == this) item->setMenu(nullptr);
        if (item->submenu() != nullptr && item->submenu()->supermenu() == this) item->submenu()->setSupermenu(nullptr);
    }
}

void NSMenu::insertItem(std::shared_ptr<NSMenuItem> item, size_t index) {
    if (item == nullptr) return;
    m_isa->insertItem(*this, std::move(item), index);
}

void NSMenu::superInsertItem(std::shared_ptr<NSMenuItem> item, size_t index) {
    if (item == nullptr) return;
    item->setMenu(this);
    if (item->submenu() != nullptr) item->submenu()->setSupermenu(this);
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_items.size())), std::move(item));
}

void NSMenu::removeItemAtIndex(size_t index) {
    if (index >= m_items.size()) return;
    NSMenuItem& item = *m_items[index];
    if (item.menu() == this) item.setMenu(nullptr);
    if (item.submenu() != nullptr && item.submenu()->supermenu() == this) item.submenu()->setSupermenu(nullptr);
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
}

int64_t NSMenu::indexOfItem(const NSMenuItem* item) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item) return static_cast<int64_t>(i);
    return -1;
}

bool NSMenu::performActionForItemAtIndex(size_t index) {
    NSMenuItem* item = itemAtIndex(index);
    if (item == nullptr || item->isSeparatorItem() || !item->isEnabled() || item->submenu() != nullptr) return false;
    // The item may go while its observers run.
    std::shared_ptr<NSMenuItem> keep = m_items[index];
    NSMenuNotificationCenter::defaultCenter().post(NSMenuDidSendActionNotification, this, item);
    return true;
}

void NSMenu::endTracking() {
    NSMenuNotificationCenter::defaultCenter().post(NSMenuDidEndTrackingNotification, this, nullptr);
}

NSMenuNotificationCenter& NSMenuNotificationCenter::defaultCenter() {
    static NSMenuNotificationCenter center;
    return center;
}

void NSMenuNotificationCenter::addObserver(const void* observer, const std::string& name, NSMenu* menu,
                                           Callback callback) {
    m_observations.push_back({m_nextId++, observer, name, menu, std::make_shared<Callback>(std::move(callback))});
}

void NSMenuNotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::erase_if(m_observations,
                  [&](const Observation& o) { return o.observer == observer && (name.empty() || o.name == name); });
}

void NSMenuNotificationCenter::post(const std::string& name, NSMenu* menu, NSMenuItem* item) {
    std::vector<uint64_t> ids;
    for (const Observation& o : m_observations)
        if (o.name == name && o.menu == menu) ids.push_back(o.id);
    for (uint64_t id : ids) {
        auto it = std::find_if(m_observations.begin(), m_observations.end(),
                               [id](const Observation& o) { return o.id == id; });
        // Removed by an earlier observer: not called.
        if (it == m_observations.end()) continue;
        std::shared_ptr<Callback> callback = it->callback;
        (*callback)(menu, item);
    }
}

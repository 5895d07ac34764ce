// The player's menus: menus and items made elsewhere become the player's classes at every level,
// a submenu takes over an item's action and key, the pop-up's handler still takes a pick posted
// after tracking ends and then goes, and a movie's context menu picked through the pop-up host
// runs the built-in command as a user's event.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appkit/NSMainQueue.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "platformplayer/player/MainRunLoop.h"
#include "platformplayer/player/PlatformPlayerBase.h"
#include "platformplayer/player/ZV_PlayerContentMenu.h"

namespace {

bool AllConverted(const NSMenu& menu) {
    if (menu.isa() != ZV_PlayerContentMenu::Class()) return false;
    for (size_t i = 0; i < menu.numberOfItems(); ++i) {
        const NSMenuItem* item = menu.itemAtIndex(i);
        if (item->isa() != ZV_PlayerContentMenuItem::Class()) return false;
        if (item->submenu() != nullptr && !AllConverted(*item->submenu())) return false;
    }
    return true;
}

TEST(PlayerContextMenu, NestedMenusInsertedIntoAPlayerMenuAreConvertedAtEveryLevel) {
    auto inner = std::make_shared<NSMenu>("inner");
    inner->addItem(std::make_shared<NSMenuItem>("leaf", "leafAction", "l"));
    auto middle = std::make_shared<NSMenu>("middle");
    middle->addItem(std::make_shared<NSMenuItem>("plain", SEL(), ""));
    auto holder = std::make_shared<NSMenuItem>("x", SEL(), "");
    holder->setSubmenu(inner);
    middle->addItem(holder);
    auto top = std::make_shared<NSMenuItem>("top", SEL(), "");
    top->setSubmenu(middle);
    ASSERT_FALSE(AllConverted(*middle));

    std::shared_ptr<NSMenu> menu = ZV_PlayerContentMenu::initWithTitle("context");
    menu->insertItem(top, 0);
    EXPECT_TRUE(AllConverted(*menu));
    // A converted plain item keeps what it had: the placeholder comes only with the player's init.
    EXPECT_EQ(middle->itemAtIndex(0)->action(), SEL());
    EXPECT_EQ(inner->itemAtIndex(0)->action(), "leafAction");
}

TEST(PlayerContextMenu, ASubmenuTakesTheItemsActionKeyAndTitleAndGivesThePlaceholderBack) {
    std::shared_ptr<NSMenuItem> item = ZV_PlayerContentMenuItem::initWithTitle("Zoom", SEL(), "z");
    EXPECT_EQ(item->action(), fakeActionToGetMenusToWork);
    auto sub = std::make_shared<NSMenu>("Zoom levels");
    item->setSubmenu(sub);
    EXPECT_EQ(sub->isa(), ZV_PlayerContentMenu::Class());
    EXPECT_EQ(item->title(), "Zoom levels");
    EXPECT_EQ(item->action(), SEL());
    EXPECT_EQ(item->keyEquivalent(), "");
    item->setTitle("Size");
    EXPECT_EQ(sub->title(), "Size");
    item->setSubmenu(nullptr);
    EXPECT_EQ(item->action(), fakeActionToGetMenusToWork);
    EXPECT_EQ(item->submenu(), nullptr);
}

class CountingAction final : public MenuItemAction {
public:
    explicit CountingAction(CorePlayer* player) : MenuItemAction(player) {}
    bool Invoke(bool userInitiated) override {
        ++runs;
        depthSeen = player() != nullptr ? player()->userEventDepth : -1;
        user = userInitiated;
        return result;
    }
    int runs = 0;
    int depthSeen = -1;
    bool user = false;
    bool result = true;
};

TEST(PlayerContextMenu, APickPostedAfterTrackingEndsStillSelectsAndTheHandlerThenGoes) {
    NSMainQueue::main().resetForTesting();
    ZV_ZVOneShotContextMenuSelectionHandler::s_afterDelay = nullptr;
    MacPlatformMenus menus;
    std::shared_ptr<PlatformMenuItem> wrapper = menus.CreateMenuItem(false);
    auto action = std::make_shared<CountingAction>(nullptr);
    wrapper->SetAction(action);
    ShownContextMenu shown;
    shown.entries.push_back({wrapper, false});
    const size_t observers = NSMenuNotificationCenter::defaultCenter().observationCount();
    const size_t handlers = ZV_ZVOneShotContextMenuSelectionHandler::liveCount();

    MacPlatformMenus::s_popUpHost = [](NSMenu& menu, int32_t, int32_t) {
        menu.endTracking();
        ASSERT_TRUE(menu.performActionForItemAtIndex(0));
    };
    menus.ShowContextMenu(&shown, 0, 0);
    MacPlatformMenus::s_popUpHost = nullptr;
    EXPECT_EQ(action->runs, 1);
    EXPECT_TRUE(action->user);
    EXPECT_EQ(ZV_ZVOneShotContextMenuSelectionHandler::liveCount(), handlers + 1);
    NSMainQueue::main().advance(499);
    EXPECT_EQ(ZV_ZVOneShotContextMenuSelectionHandler::liveCount(), handlers + 1);
    NSMainQueue::main().advance(1);
    EXPECT_EQ(ZV_ZVOneShotContextMenuSelectionHandler::liveCount(), handlers);
    EXPECT_EQ(NSMenuNotificationCenter::defaultCenter().observationCount(), observers);
}

// A run that ends under its menu, or within the delay after it, lets the handler go at its end;
// the delayed release that comes later finds nothing to free.
TEST(PlayerContextMenu, TheRunsEndLetsGoOfAHandlerWhoseReleaseIsStillDelayed) {
    NSMainQueue::main().resetForTesting();
    ZV_ZVOneShotContextMenuSelectionHandler::s_afterDelay = nullptr;
    MacPlatformMenus menus;
    std::shared_ptr<PlatformMenuItem> wrapper = menus.CreateMenuItem(false);
    wrapper->SetAction(std::make_shared<CountingAction>(nullptr));
    ShownContextMenu shown;
    shown.entries.push_back({wrapper, false});
    const size_t observers = NSMenuNotificationCenter::defaultCenter().observationCount();
    const size_t handlers = ZV_ZVOneShotContextMenuSelectionHandler::liveCount();
    MacPlatformMenus::s_popUpHost = [](NSMenu& menu, int32_t, int32_t) { menu.endTracking(); };
    menus.ShowContextMenu(&shown, 0, 0);
    MacPlatformMenus::s_popUpHost = nullptr;
    EXPECT_EQ(ZV_ZVOneShotContextMenuSelectionHandler::liveCount(), handlers + 1);
    ZV_ZVOneShotContextMenuSelectionHandler::releaseAll();
    EXPECT_EQ(ZV_ZVOneShotContextMenuSelectionHandler::liveCount(), 0u);
    EXPECT_EQ(NSMenuNotificationCenter::defaultCenter().observationCount(), observers);
    NSMainQueue::main().advance(500);
    EXPECT_EQ(ZV_ZVOneShotContextMenuSelectionHandler::liveCount(), 0u);
}

TEST(PlayerContextMenu, AnItemWithoutItsWrapperIgnoresASelect) {
    std::shared_ptr<NSMenuItem> raw;
    {
        MacPlatformMenus menus;
        std::shared_ptr<PlatformMenuItem> wrapper = menus.CreateMenuItem(false);
        auto action = std::make_shared<CountingAction>(nullptr);
        wrapper->SetAction(action);
        ShownContextMenu shown;
        shown.entries.push_back({wrapper, false});
        MacPlatformMenus::s_popUpHost = [&](NSMenu& menu, int32_t, int32_t) {
            raw = std::shared_ptr<NSMenuItem>(menu.itemAtIndex(0), [](NSMenuItem*) {});
            // The wrapper's select ran: the answer is its negation.
            EXPECT_FALSE(ZV_PlayerContentMenuItem::dispatchSelectEvent(*menu.itemAtIndex(0)));
            action->result = false;
            EXPECT_TRUE(ZV_PlayerContentMenuItem::dispatchSelectEvent(*menu.itemAtIndex(0)));
            menu.endTracking();
        };
        menus.ShowContextMenu(&shown, 0, 0);
        MacPlatformMenus::s_popUpHost = nullptr;
        ASSERT_NE(ZV_PlayerContentMenuItem::platformMenuItem(*raw), nullptr);
        shown.entries.clear();
        wrapper.reset();
    }
    std::shared_ptr<NSMenuItem> loose = ZV_PlayerContentMenuItem::initWithTitle("loose", SEL(), "");
    EXPECT_EQ(ZV_PlayerContentMenuItem::platformMenuItem(*loose), nullptr);
    EXPECT_FALSE(ZV_PlayerContentMenuItem::dispatchSelectEvent(*loose));
    NSMainQueue::main().advance(500);
}

// The menu and entry wrappers: what they answer is the toolkit's, and a toolkit menu or item
// reached again maps back to the same wrapper.
TEST(PlayerContextMenu, WrappersAnswerFromTheirToolkitObjectsAndMapBackToTheSameWrapper) {
    std::shared_ptr<MacPlatformMenu> menu = createPlatformMenu(nullptr);
    std::shared_ptr<MacPlatformMenuItem> entry = createPlatformMenuItem(nullptr, false);
    std::shared_ptr<MacPlatformMenuItem> line = createPlatformMenuItem(nullptr, true);
    EXPECT_TRUE(line->isSeparator());
    EXPECT_TRUE(line->item()->isSeparatorItem());
    EXPECT_EQ(line->item()->isa(), ZV_PlayerContentMenuItem::Class());
    EXPECT_FALSE(entry->isSeparator());

    entry->SetLabel(u"Caf\u00e9 \U0001F600");
    EXPECT_EQ(entry->item()->title(), "Caf\xc3\xa9 \xf0\x9f\x98\x80");
    entry->item()->setTitle("Renamed");
    EXPECT_EQ(entry->GetLabel(), std::optional<std::u16string>(u"Renamed"));
    entry->SetEnabled(false);
    EXPECT_FALSE(entry->item()->isEnabled());
    entry->setChecked(true);
    EXPECT_EQ(entry->item()->state(), 1);
    EXPECT_TRUE(entry->isChecked());
    entry->setChecked(false);
    EXPECT_FALSE(entry->isChecked());

    EXPECT_EQ(menu->insertItem(entry, 0), entry);
    menu->insertItem(line, 0);
    EXPECT_EQ(menu->numberOfItems(), 2);
    EXPECT_FALSE(menu->cocoaMenu().autoenablesItems());
    EXPECT_EQ(menu->itemAtIndex(1), entry);
    EXPECT_EQ(menu->itemAtIndex(0), menu->itemAtIndex(0));
    EXPECT_EQ(menu->itemAtIndex(2), nullptr);
    EXPECT_EQ(entry->getMenu(), menu);

    // An item made elsewhere gets one wrapper, the same each time.
    menu->cocoaMenu().addItem(std::make_shared<NSMenuItem>("Foreign", SEL(), ""));
    std::shared_ptr<PlatformMenuItem> foreign = menu->itemAtIndex(2);
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(menu->itemAtIndex(2), foreign);
    EXPECT_EQ(foreign->GetLabel(), std::optional<std::u16string>(u"Foreign"));

    // Submenus: the item's submenu and the submenu's supermenu are the wrappers already made.
    std::shared_ptr<MacPlatformMenu> sub = createPlatformMenu(nullptr);
    entry->setSubmenu(sub);
    EXPECT_EQ(entry->getSubmenu(), sub);
    EXPECT_EQ(sub->getSupermenu(), menu);
    entry->setSubmenu(nullptr);
    EXPECT_EQ(entry->getSubmenu(), nullptr);
    EXPECT_EQ(sub->getSupermenu(), nullptr);

    menu->removeItemAtIndex(0);
    menu->removeItemAtIndex(7);
    EXPECT_EQ(menu->numberOfItems(), 2);
    EXPECT_TRUE(line->getMenu() == nullptr);
    EXPECT_EQ(entry->clearItemData(), 0);
}

TEST(PlayerContextMenu, AnEntryPerformsItsActionInItsMenuAndAnEmptyMenuShowsNothing) {
    NSMainQueue::main().resetForTesting();
    ZV_ZVOneShotContextMenuSelectionHandler::s_afterDelay = nullptr;
    std::shared_ptr<MacPlatformMenu> menu = createPlatformMenu(nullptr);
    int shows = 0;
    MacPlatformMenus::s_popUpHost = [&](NSMenu& shown, int32_t, int32_t) {
        ++shows;
        shown.endTracking();
    };
    const size_t handlers = ZV_ZVOneShotContextMenuSelectionHandler::liveCount();
    menu->display(nullptr, 10.7, 20.2);
    EXPECT_EQ(shows, 0);
    EXPECT_EQ(ZV_ZVOneShotContextMenuSelectionHandler::liveCount(), handlers);

    std::shared_ptr<MacPlatformMenuItem> entry = createPlatformMenuItem(nullptr, false);
    auto action = std::make_shared<CountingAction>(nullptr);
    entry->SetAction(action);
    EXPECT_FALSE(entry->performAction());
    menu->insertItem(entry, 0);
    int32_t atX = -1, atY = -1;
    MacPlatformMenus::s_popUpHost = [&](NSMenu& shown, int32_t x, int32_t y) {
        ++shows;
        atX = x, atY = y;
        // A pick while the menu tracks reaches the entry's action.
        EXPECT_TRUE(entry->performAction());
        shown.endTracking();
    };
    menu->display(nullptr, 10.7, 20.2);
    MacPlatformMenus::s_popUpHost = nullptr;
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(atX, 10);
    EXPECT_EQ(atY, 20);
    EXPECT_EQ(action->runs, 1);
    NSMainQueue::main().advance(500);
    EXPECT_EQ(ZV_ZVOneShotContextMenuSelectionHandler::liveCount(), handlers);
}

// A player whose movie's menu holds the player's own commands.
class BuiltInMenuPlayer final : public PlatformPlayerBase {
public:
    using PlatformPlayerBase::PlatformPlayerBase;
    std::unique_ptr<ShownContextMenu> BuildLegacyContextMenuFor(ScriptThread*) override {
        auto shown = std::make_unique<ShownContextMenu>();
        for (int32_t command = 0; command < kMenuCommandCount; ++command)
            AppendBuiltInMenuEntry(this, command, shown.get());
        return shown;
    }
};

TEST(PlayerContextMenu, AMoviesContextMenuPickedThroughTheHostRunsTheCommandAsAUsersEvent) {
    TestCollector collector;
    MainRunLoop loop;
    BuiltInMenuPlayer player(nullptr, collector.gc(), &loop);
    DwzWriter writer(10, SRECT{0, 4000, 0, 4000}, 12 << 8);
    for (int32_t i = 0; i < 5; ++i) writer.ShowFrame();
    const std::vector<uint8_t> bytes = writer.Finish(false);
    ScriptPlayer* movie = player.RootMovie();
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie->FinishData();
    movie->SetDataComplete(true, movie->Version());
    ASSERT_NE(player.platformMenus, nullptr);

    std::vector<std::string> titles;
    bool picked = false;
    MacPlatformMenus::s_popUpHost = [&](NSMenu& menu, int32_t, int32_t) {
        for (size_t i = 0; i < menu.numberOfItems(); ++i) {
            NSMenuItem* item = menu.itemAtIndex(i);
            titles.push_back(item->title());
            PlatformMenuItem* wrapper = ZV_PlayerContentMenuItem::platformMenuItem(*item);
            auto* builtIn = wrapper != nullptr ? dynamic_cast<BuiltInMenuAction*>(wrapper->action()) : nullptr;
            if (!picked && builtIn != nullptr && builtIn->command() == kMenuForward)
                picked = menu.performActionForItemAtIndex(i);
        }
        menu.endTracking();
    };
    const int32_t before = movie->CurrentFrame();
    EXPECT_TRUE(player.OpenContextMenu(100, 100));
    MacPlatformMenus::s_popUpHost = nullptr;
    ASSERT_TRUE(picked) << "titles: " << ::testing::PrintToString(titles);
    EXPECT_EQ(player.RootMovie()->CurrentFrame(), before + 1);
    EXPECT_EQ(player.userEventDepth, 0);
    // The handler goes on the player's loop.
    const auto deadline = MainRunLoop::Clock::now() + std::chrono::seconds(30);
    while (ZV_ZVOneShotContextMenuSelectionHandler::liveCount() > 0 && MainRunLoop::Clock::now() < deadline)
        loop.RunOnce(std::chrono::milliseconds(600));
    EXPECT_EQ(ZV_ZVOneShotContextMenuSelectionHandler::liveCount(), 0u);
}

}  // namespace

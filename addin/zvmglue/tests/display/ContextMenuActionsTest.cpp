// The player's context menu for script content, shown through a scripted double of the platform's
// menu code: its entries from a ContextMenu and what picking one runs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/MenuItem.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/display/ContextMenuActions.h"
#include "zvmglue/display/ContextMenuGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;

class ScriptedMenuItem final : public PlatformMenuItem {
public:
    explicit ScriptedMenuItem(bool separator) : separator(separator) {}
    bool GetEnabled() override { return enabled; }
    void SetEnabled(bool on) override { enabled = on; }
    std::optional<std::u16string> GetLabel() override { return label; }
    void SetLabel(const std::u16string& text) override { label = text; }

    bool separator;
    bool enabled = false;
    std::optional<std::u16string> label;
};

class ScriptedMenus final : public PlatformMenus {
public:
    std::shared_ptr<PlatformMenuItem> CreateMenuItem(bool separatorBefore) override {
        auto item = std::make_shared<ScriptedMenuItem>(separatorBefore);
        made.push_back(item);
        return item;
    }
    std::vector<std::shared_ptr<ScriptedMenuItem>> made;
};

std::string Narrow(const std::optional<std::u16string>& text) {
    if (!text) return "(none)";
    return std::string(text->begin(), text->end());
}

// Each entry as "label enabled separator".
Lines Describe(const ShownContextMenu& menu) {
    Lines lines;
    for (const ShownMenuEntry& entry : menu.entries) {
        lines.push_back(Narrow(entry.item->GetLabel()) + (entry.item->GetEnabled() ? " on" : " off") +
                        (entry.separatorBefore ? " sep" : ""));
    }
    return lines;
}

const char* const kOwnerAndChild =
    "import zorvel.display.Sprite;\n"
    "import zorvel.events.ContextMenuEvent;\n"
    "import zorvel.ui.ContextMenu;\n"
    "import zorvel.ui.ContextMenuItem;\n"
    "var owner: Sprite = new Sprite();\n"
    "owner.name = 'owner';\n"
    "var child: Sprite = new Sprite();\n"
    "child.name = 'child';\n"
    "owner.addChild(child);\n"
    "function who(e: ContextMenuEvent): String { return e.contextMenuOwner.name + ' ' + e.mouseTarget.name; }\n";

TEST(ContextMenuActions, CustomItemsAndTheBuiltInsLeftOnMakeTheMenuAndAPickRaisesItsEvent) {
    MadeDisplayObjects made;
    ScriptedMenus menus;
    Lines entries;
    std::vector<bool> picked;
    Lines before, afterPick;
    ScriptRunOptions options;
    options.dwzVersion = 10;
    options.mainPlayer = true;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 2u);
        // The platform's menu code arrives after the items were made: their captions and switches
        // wait until their entries are made.
        core->player()->platformMenus = &menus;
        before = CurrentLines();
        {
            std::unique_ptr<ShownContextMenu> shown = BuildContextMenu(core, made.objects[1]);
            ASSERT_NE(shown, nullptr);
            entries = Describe(*shown);
            ASSERT_EQ(shown->entries.size(), 3u);
            picked.push_back(shown->entries[1].item->Invoke(true));
            picked.push_back(shown->entries[0].item->Invoke(true));
            afterPick = CurrentLines();
        }
        // The menu is gone: its entries run nothing any more.
        picked.push_back(menus.made[0]->Invoke(true));
        core->player()->platformMenus = nullptr;
    };
    ScriptRun run = RunPrograms({std::string(kOwnerAndChild) +
                                 "var m: ContextMenu = new ContextMenu();\n"
                                 "m.hideBuiltInItems();\n"
                                 "m.builtInItems.print = true;\n"
                                 "var a: ContextMenuItem = new ContextMenuItem('Alpha');\n"
                                 "var hidden: ContextMenuItem = new ContextMenuItem('Hidden', false, true, false);\n"
                                 "var b: ContextMenuItem = new ContextMenuItem('Beta', true, false);\n"
                                 "m.customItems.push(a, hidden, b);\n"
                                 "m.addEventListener('menuSelect', function(e: ContextMenuEvent): void {\n"
                                 "    trace('menuSelect', who(e), e.target == m);\n"
                                 "});\n"
                                 "a.addEventListener('menuItemSelect', function(e: ContextMenuEvent): void {\n"
                                 "    trace('menuItemSelect', who(e), e.target == a);\n"
                                 "});\n"
                                 "b.addEventListener('menuItemSelect', function(e: ContextMenuEvent): void {\n"
                                 "    trace('disabled but picked', who(e));\n"
                                 "});\n"
                                 "owner.contextMenu = m;\n"
                                 "trace('ready');\n"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(before, (Lines{"ready"}));
    EXPECT_EQ(entries, (Lines{"Alpha on", "Beta off sep", "Print... on"}));
    // A pick of an entry runs its action; the platform keeps disabled entries from being picked.
    EXPECT_EQ(picked, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(afterPick, (Lines{"ready", "menuSelect owner child true", "disabled but picked owner child",
                                "menuItemSelect owner child true"}));
}

TEST(ContextMenuActions, ItemsReachThePlatformOnFirstNeedAndWithoutAMenuEveryBuiltInShows) {
    MadeDisplayObjects made;
    ScriptedMenus menus;
    Lines entries;
    size_t madeBefore = 0;
    ScriptRunOptions options;
    options.dwzVersion = 10;
    options.mainPlayer = true;
    options.before = [&](PlayerZvmCore* core) { core->player()->platformMenus = &menus; };
    options.after = [&](PlayerZvmCore* core) {
        madeBefore = menus.made.size();
        std::unique_ptr<ShownContextMenu> shown = BuildContextMenu(core, made.objects[1]);
        ASSERT_NE(shown, nullptr);
        entries = Describe(*shown);
        core->player()->platformMenus = nullptr;
    };
    ScriptRun run =
        RunPrograms({std::string(kOwnerAndChild) + "var item: ContextMenuItem = new ContextMenuItem('First');\n"
                                                   "trace(item.enabled, item.caption);\n"
                                                   "item.caption = 'Second';\n"
                                                   "item.enabled = false;\n"
                                                   "trace(item.enabled, item.caption);\n"},
                    options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true First", "false Second"}));
    // The item's one entry, made once; its label and switch live on the platform's side.
    ASSERT_EQ(madeBefore, 1u);
    EXPECT_EQ(Narrow(menus.made[0]->label), "Second");
    EXPECT_FALSE(menus.made[0]->enabled);
    EXPECT_EQ(entries, (Lines{"Zoom In on", "Zoom Out on", "100% on", "Show All on", "Low on", "Medium on", "High on",
                              "Play on", "Loop on", "Rewind on", "Forward on", "Back on", "Print... on"}));
}

// A shown menu's item that script no longer holds (made in a function, then taken out of the menu
// while the menu is up) and collections before the pick: the pick still reaches the item.
TEST(ContextMenuActions, AShownItemOutlivesTheScriptsLastReference) {
    MadeDisplayObjects made;
    ScriptedMenus menus;
    bool picked = false;
    Lines afterPick;
    ScriptRunOptions options;
    options.dwzVersion = 10;
    options.mainPlayer = true;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 2u);
        core->player()->platformMenus = &menus;
        {
            std::unique_ptr<ShownContextMenu> shown = BuildContextMenu(core, made.objects[1]);
            ASSERT_NE(shown, nullptr);
            ASSERT_FALSE(shown->entries.empty());
            auto* menu = static_cast<ContextMenuObject*>(made.objects[0]->contextMenu());
            ArrayObject* items = menu->m_customItems.get()->asArrayObject();
            ASSERT_NE(items, nullptr);
            items->setLengthProperty(0);
            for (int i = 0; i < 3; ++i) core->gc()->collect(false, true);
            picked = shown->entries[0].item->Invoke(true);
            afterPick = CurrentLines();
        }
        core->player()->platformMenus = nullptr;
    };
    ScriptRun run =
        RunPrograms({std::string(kOwnerAndChild) + "var m: ContextMenu = new ContextMenu();\n"
                                                   "function picked(e: ContextMenuEvent): void {\n"
                                                   "    trace('picked', ContextMenuItem(e.target).caption, who(e));\n"
                                                   "}\n"
                                                   "function addItem(): void {\n"
                                                   "    var item: ContextMenuItem = new ContextMenuItem('Unheld');\n"
                                                   "    item.addEventListener('menuItemSelect', picked);\n"
                                                   "    m.customItems.push(item);\n"
                                                   "}\n"
                                                   "addItem();\n"
                                                   "owner.contextMenu = m;\n"
                                                   "trace('ready');\n"},
                    options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(picked);
    EXPECT_EQ(afterPick, (Lines{"ready", "picked Unheld owner child"}));
}

}  // namespace

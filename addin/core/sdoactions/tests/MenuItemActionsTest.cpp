// Menu item actions in a legacy movie: a custom item's onSelect with its arguments, its target clip
// gone or made again at its path, and the player's own commands as a user's gesture.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/MenuItem.h"
#include "core/sdoactions/LegacyContextMenu.h"
#include "core/sdoactions/LegacyMenuItemAction.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

// Records the commands it runs and whether each ran as a user's gesture.
class MenuPlayer : public ActionPlayer {
public:
    void DoMenuCommand(int32_t command) override {
        commands.push_back(std::to_string(command) + (IsUserActionAllowed() ? " user" : " script"));
    }
    Lines commands;
};

std::vector<uint8_t> EmptyMovie() {
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.ShowFrame();
    return movie.Finish(false);
}

std::string MakeClip(const std::string& name) {
    return Args({Str(name), Num(1)}) + Get("_root") + Str("createEmptyMovieClip") + "callMethod\npop\n";
}

ScriptObject* ObjectOf(MoviePlayOf<MenuPlayer>& play, const std::string& name) {
    ScriptAtom value;
    EXPECT_TRUE(play.in().GetVariableAt(&play.movie(), name, &value)) << name;
    return value.IsObject() ? value.GetObject() : nullptr;
}

TEST(MenuItemActionsTest, OnSelectGetsTheTargetAndTheItemUntilTheTargetIsGone) {
    MoviePlayOf<MenuPlayer> play(EmptyMovie());
    // onSelect(target, item) traces both and whether the user picked it.
    const std::string body =
        Trace(Str("onSelect ") + Get("target") + "add2\n" + Str(" ") + "add2\n" + Get("item.caption") + "add2\n" +
              Str(" ") + "add2\n" + Get("target.tag") + "add2\n") +
        "push true\nreturn\n";
    play.Run("", MakeClip("mc") + Var("sel", Function("end", {"target", "item"}, body)) + Var("item", New("Object")) +
                     SetMember("item", "caption", Str("Alpha")));
    ScriptThread* clip = play.in().FindTarget(&play.movie(), "mc");
    ASSERT_NE(clip, nullptr);
    LegacyMenuItemAction action(&play.player, ObjectOf(play, "item"), play.in().ClipObject(clip),
                                ObjectOf(play, "sel"));
    play.trace.lines.clear();
    EXPECT_TRUE(action.Invoke(true));
    EXPECT_EQ(play.trace.lines, (Lines{"onSelect _level0.mc Alpha undefined"}));
    EXPECT_EQ(play.player.userEventDepth, 0);

    // Removed, then made again at the same path: the new clip is the target.
    play.Run("", Get("mc") + Str("removeMovieClip") + "callMethod\npop\n");
    play.trace.lines.clear();
    EXPECT_FALSE(action.Invoke(true));
    EXPECT_EQ(play.trace.lines, Lines{});
    play.Run("", MakeClip("mc") + SetMember("mc", "tag", Str("again")));
    play.trace.lines.clear();
    EXPECT_TRUE(action.Invoke(false));
    EXPECT_EQ(play.trace.lines, (Lines{"onSelect _level0.mc Alpha again"}));

    // An action made without its function runs nothing.
    LegacyMenuItemAction none(&play.player, ObjectOf(play, "item"), ObjectOf(play, "item"), nullptr);
    EXPECT_FALSE(none.Invoke(true));
}

TEST(MenuItemActionsTest, BuiltInCommandsPickedByTheUserRunAsItsGesture) {
    MoviePlayOf<MenuPlayer> play(EmptyMovie());
    BuiltInMenuAction zoom(&play.player, 1);
    EXPECT_TRUE(zoom.Invoke(true));
    EXPECT_TRUE(zoom.Invoke(false));
    EXPECT_EQ(play.player.commands, (Lines{"1 user", "1 script"}));
    EXPECT_FALSE(play.player.IsUserActionAllowed());
    BuiltInMenuAction orphan(nullptr, 2);
    EXPECT_FALSE(orphan.Invoke(true));
}

class ScriptedMenuItem final : public PlatformMenuItem {
public:
    bool GetEnabled() override { return enabled; }
    void SetEnabled(bool on) override { enabled = on; }
    std::optional<std::u16string> GetLabel() override { return label; }
    void SetLabel(const std::u16string& text) override { label = text; }
    bool enabled = false;
    std::optional<std::u16string> label;
};

class ScriptedMenus final : public PlatformMenus {
public:
    std::shared_ptr<PlatformMenuItem> CreateMenuItem(bool) override { return std::make_shared<ScriptedMenuItem>(); }
};

// Each entry as "label enabled separator".
Lines Describe(const ShownContextMenu& menu) {
    Lines lines;
    for (const ShownMenuEntry& entry : menu.entries) {
        const std::u16string label = entry.item->GetLabel().value_or(u"(none)");
        lines.push_back(std::string(label.begin(), label.end()) + (entry.item->GetEnabled() ? " on" : " off") +
                        (entry.separatorBefore ? " sep" : ""));
    }
    return lines;
}

TEST(MenuItemActionsTest, AClipsMenuObjectGivesTheMenuAndAPickCallsTheItemsOnSelect) {
    MoviePlayOf<MenuPlayer> play(EmptyMovie());
    ScriptedMenus menus;
    play.player.platformMenus = &menus;
    std::string builtIns = Var("shown", New("Object"));
    for (const char* name : {"save", "zoom", "quality", "play", "loop", "rewind", "forwardAndBack"})
        builtIns += SetMember("shown", name, Bool(false));
    const std::string onMenu =
        Trace(Str("menu ") + Get("target") + "add2\n" + Str(" ") + "add2\n" + Get("menu.tag") + "add2\n");
    const std::string onItem =
        Trace(Str("item ") + Get("target") + "add2\n" + Str(" ") + "add2\n" + Get("item.caption") + "add2\n");
    std::string item = Var("a", New("Object")) + SetMember("a", "caption", Str("Alpha")) +
                       SetMember("a", "onSelect", Get("onItem")) + Var("h", New("Object")) +
                       SetMember("h", "caption", Str("Hidden")) + SetMember("h", "visible", Bool(false)) +
                       Var("b", New("Object")) + SetMember("b", "caption", Str("Beta")) +
                       SetMember("b", "enabled", Bool(false)) + SetMember("b", "separatorBefore", Bool(true));
    play.Run("", MakeClip("mc") + Var("onItem", Function("i", {"target", "item"}, onItem)) + builtIns + item +
                     Var("m", New("Object")) + SetMember("m", "tag", Str("tagged")) +
                     SetMember("m", "onSelect", Function("f", {"target", "menu"}, onMenu)) +
                     SetMember("m", "builtInItems", Get("shown")) + SetMember("m", "customItems", New("Array")) +
                     CallMethod("m.customItems", "push", {Get("a"), Get("h"), Get("b")}) + "pop\n" +
                     SetMember("mc", "menu", Get("m")));
    play.trace.lines.clear();
    std::unique_ptr<ShownContextMenu> shown =
        BuildLegacyContextMenu(&play.player, play.in().FindTarget(&play.movie(), "mc"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Describe(*shown), (Lines{"Alpha on", "Beta off sep", "print on"}));
    ASSERT_EQ(shown->entries.size(), 3u);
    EXPECT_TRUE(shown->entries[0].item->Invoke(true));
    // Beta has no onSelect: nothing runs.
    EXPECT_FALSE(shown->entries[1].item->Invoke(true));
    EXPECT_TRUE(shown->entries[2].item->Invoke(true));
    EXPECT_EQ(play.trace.lines, (Lines{"menu _level0.mc tagged", "item _level0.mc Alpha"}));
    EXPECT_EQ(play.player.commands, (Lines{"7 user"}));

    // A clip without a menu of its own shows the root movie's, else every built-in item.
    shown = BuildLegacyContextMenu(&play.player, nullptr);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->entries.size(), 8u);
    play.player.platformMenus = nullptr;
    EXPECT_EQ(BuildLegacyContextMenu(&play.player, nullptr), nullptr);
}

}  // namespace

// Menu item actions in a legacy movie: a custom item's onSelect with its arguments, its target clip
// gone or made again at its path, and the player's own commands as a user's gesture.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/GeomMatrix.h"
#include "core/PlayerHost/MenuItem.h"
#include "core/player/CairoPdfPrinter.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdoactions/LegacyContextMenu.h"
#include "core/sdoactions/LegacyMenuItemAction.h"
#include "core/sdoactions/ScriptObject.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/testing/ScriptedView.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzRecords.h"
#include "platform/testing/TempFolder.h"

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
    EXPECT_EQ(Describe(*shown), (Lines{"Alpha on", "Beta off sep", "Print... on"}));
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
    EXPECT_EQ(shown->entries.size(), 13u);
    play.player.platformMenus = nullptr;
    EXPECT_EQ(BuildLegacyContextMenu(&play.player, nullptr), nullptr);
}

// The library's ContextMenu and ContextMenuItem make what the player shows: the built-ins hidden
// on the original stay hidden on its copy, the copy's items are copies with their defaults.
TEST(MenuItemActionsTest, TheLibrarysMenuClassesMakeTheMenuAndItsCopy) {
    MoviePlayOf<MenuPlayer> play(EmptyMovie());
    ScriptedMenus menus;
    play.player.platformMenus = &menus;
    const std::string onItem =
        Trace(Str("item ") + Get("target") + "add2\n" + Str(" ") + "add2\n" + Get("item.caption") + "add2\n");
    play.Run("", MakeClip("mc") + Var("m", New("ContextMenu")) + CallMethod("m", "hideBuiltInItems", {}) + "pop\n" +
                     CallMethod("m.customItems", "push",
                                {New("ContextMenuItem", {Str("Alpha"), Function("i", {"target", "item"}, onItem)}),
                                 New("ContextMenuItem", {Str("Beta"), "push null\n", Bool(true), Bool(false)}),
                                 New("ContextMenuItem",
                                     {Str("Hidden"), "push null\n", Bool(false), Bool(true), Bool(false)})}) +
                     "pop\n" + SetMember("mc", "menu", CallMethod("m", "copy", {})));
    play.trace.lines.clear();
    std::unique_ptr<ShownContextMenu> shown =
        BuildLegacyContextMenu(&play.player, play.in().FindTarget(&play.movie(), "mc"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Describe(*shown), (Lines{"Alpha on", "Beta off sep"}));
    EXPECT_TRUE(shown->entries[0].item->Invoke(true));
    EXPECT_EQ(play.trace.lines, (Lines{"item _level0.mc Alpha"}));
    // A new menu shows every built-in item.
    play.Run("", SetMember("mc", "menu", New("ContextMenu")));
    shown = BuildLegacyContextMenu(&play.player, play.in().FindTarget(&play.movie(), "mc"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->entries.size(), 13u);
}

// A shown menu holds its items and their functions: script that lets go of the menu and the item
// while the menu is up still has its pick heard after many collections.
TEST(MenuItemActionsTest, AShownMenuKeepsWhatScriptLetGoOf) {
    MoviePlayOf<MenuPlayer> play(EmptyMovie());
    ScriptedMenus menus;
    play.player.platformMenus = &menus;
    ScriptHeap& heap = play.in().Heap();
    heap.SetMinCollectBytes(4096);
    const std::string onItem =
        Trace(Str("item ") + Get("item.caption") + "add2\n" + Str(" ") + "add2\n" + Get("target.tag") + "add2\n");
    play.Run("", MakeClip("mc") + SetMember("mc", "tag", Str("kept")) + Var("a", New("Object")) +
                     SetMember("a", "caption", Str("Alpha")) +
                     SetMember("a", "onSelect", Function("i", {"target", "item"}, onItem)) + Var("m", New("Object")) +
                     SetMember("m", "customItems", New("Array")) + CallMethod("m.customItems", "push", {Get("a")}) +
                     "pop\n" + SetMember("mc", "menu", Get("m")));
    std::unique_ptr<ShownContextMenu> shown =
        BuildLegacyContextMenu(&play.player, play.in().FindTarget(&play.movie(), "mc"));
    ASSERT_NE(shown, nullptr);
    ASSERT_FALSE(shown->entries.empty());
    const size_t collectionsBefore = heap.Collections();
    play.Run("", SetMember("mc", "menu", "push null\n") + Str("a") + "delete2\npop\n" + Str("m") + "delete2\npop\n" +
                     Rounds(Var("g", New("Object")) + SetMember("g", "x", New("Object")), 2000));
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    play.trace.lines.clear();
    EXPECT_TRUE(shown->entries[0].item->Invoke(true));
    EXPECT_EQ(play.trace.lines, (Lines{"item Alpha kept"}));
    play.player.platformMenus = nullptr;
}

// The platform's menu as the user sees it: records each menu shown and picks the entry labelled
// pick, if it is enabled.
class PickingMenus final : public PlatformMenus {
public:
    std::shared_ptr<PlatformMenuItem> CreateMenuItem(bool) override { return std::make_shared<ScriptedMenuItem>(); }
    void ShowContextMenu(ShownContextMenu* menu, int32_t, int32_t) override {
        shown.push_back(Describe(*menu));
        for (ShownMenuEntry& entry : menu->entries) {
            const std::u16string label = entry.item->GetLabel().value_or(u"");
            if (std::string(label.begin(), label.end()) == pick && entry.item->GetEnabled())
                picked = entry.item->Invoke(true);
        }
    }
    std::string pick;
    bool picked = false;
    std::vector<Lines> shown;
};

std::vector<uint8_t> FourFrames() {
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    for (int i = 0; i < 4; ++i) movie.ShowFrame();
    return movie.Finish(false);
}

// The movie's menu: one custom item whose onSelect traces, and the built-ins unless hidden.
std::string RootMenu(bool hideBuiltIns) {
    std::string code = Var("mine", New("Object")) + SetMember("mine", "caption", Str("Mine")) +
                       SetMember("mine", "onSelect",
                                 Function("s", {"target", "item"}, Trace(Str("picked ") + Get("target") + "add2\n"))) +
                       Var("m", New("Object")) + SetMember("m", "customItems", New("Array")) +
                       CallMethod("m.customItems", "push", {Get("mine")}) + "pop\n";
    if (hideBuiltIns) {
        code += Var("none", New("Object"));
        for (const char* name : {"save", "zoom", "quality", "play", "loop", "rewind", "forwardAndBack", "print"})
            code += SetMember("none", name, Bool(false));
        code += SetMember("m", "builtInItems", Get("none"));
    }
    return code + SetMember("_root", "menu", Get("m"));
}

TEST(MenuItemActionsTest, ARightClickShowsTheMovieMenuAndItsPicksRunThePlayersCommands) {
    MoviePlay play(FourFrames());
    PickingMenus menus;
    play.player.platformMenus = &menus;
    DisplayList* display = play.player.GetDisplayList();
    ASSERT_NE(display, nullptr);
    ScriptedViewOf<> shownView;
    ScriptedView& view = shownView.client;
    view.client = SRECT{0, 400, 0, 300};
    play.player.SetView(&shownView.view);
    play.player.ResizeView(display, DisplayList::kRedrawLater);
    play.Run("", RootMenu(false));
    const auto rightClick = [&](const std::string& pick) {
        menus.pick = pick;
        menus.picked = false;
        play.player.HandlePointerEvent(CorePlayer::kRightDown, 2000, 1500, 0);
        play.player.HandlePointerEvent(CorePlayer::kRightUp, 2000, 1500, 0);
        return menus.picked;
    };

    GeomMatrix before;
    display->GetStageMatrix(&before);
    ASSERT_TRUE(rightClick("Zoom In"));
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0],
              (Lines{"Mine on", "Zoom In on", "Zoom Out on", "100% on", "Show All on", "Low on", "Medium on", "High on",
                     "Play on", "Loop on", "Rewind on", "Forward on", "Back on", "Print... on"}));
    GeomMatrix zoomed;
    display->GetStageMatrix(&zoomed);
    EXPECT_NEAR(zoomed.GetA(), before.GetA() * 2, before.GetA() * 0.01);
    ASSERT_TRUE(rightClick("Show All"));
    GeomMatrix shownAll;
    display->GetStageMatrix(&shownAll);
    EXPECT_NEAR(shownAll.GetA(), before.GetA(), before.GetA() * 0.01);

    // The commands move the root timeline and leave it stopped; Play starts it again.
    ScriptPlayer& root = play.movie();
    const int32_t start = root.CurrentFrame();
    std::vector<int32_t> frames;
    for (const char* pick : {"Forward", "Forward", "Back", "Rewind"}) {
        EXPECT_TRUE(rightClick(pick)) << pick;
        frames.push_back(root.CurrentFrame());
        EXPECT_EQ(root.Flags() & ScriptThread::kPlaying, 0) << pick;
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{start + 1, start + 2, start + 1, 0}));
    EXPECT_TRUE(rightClick("Play"));
    EXPECT_NE(root.Flags() & ScriptThread::kPlaying, 0);
    EXPECT_TRUE(rightClick("Loop"));
    EXPECT_EQ(root.Flags() & ScriptThread::kLoop, 0);
    EXPECT_TRUE(rightClick("Low"));
    EXPECT_STREQ(play.player.GetQualityName(), "LOW");

    // Printing goes through the player's printer: every frame of the root movie, one page each.
    TempFolder folder;
    CairoPdfPrinter printer(folder.path());
    play.player.printer = &printer;
    EXPECT_TRUE(rightClick("Print..."));
    EXPECT_EQ(play.player.printedPages, 4);
    EXPECT_FALSE(printer.LastFile().empty());
    play.player.printer = nullptr;

    play.trace.lines.clear();
    EXPECT_TRUE(rightClick("Mine"));
    EXPECT_EQ(play.trace.lines, (Lines{"picked _level0"}));
    EXPECT_FALSE(play.player.IsUserActionAllowed());
    play.player.platformMenus = nullptr;
    play.player.SetView(nullptr);
}

TEST(MenuItemActionsTest, AMovieThatHidesTheBuiltInsShowsOnlyItsOwnItems) {
    MoviePlay play(FourFrames());
    PickingMenus menus;
    play.player.platformMenus = &menus;
    play.Run("", RootMenu(true));
    play.player.HandlePointerEvent(CorePlayer::kRightDown, 2000, 1500, 0);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0], (Lines{"Mine on"}));
    // Other buttons open nothing.
    play.player.HandlePointerEvent(CorePlayer::kMouseDown, 2000, 1500, 0);
    play.player.HandlePointerEvent(CorePlayer::kMouseUp, 2000, 1500, 1);
    EXPECT_EQ(menus.shown.size(), 1u);
    play.player.platformMenus = nullptr;
}

// A clip holding a box and, beside it, a clip of its own holding another box; the outer clip placed
// as "mc" (its inner one is "inner"), a second one as "plain" below it, and a button right of them
// (boxes of 800 x 400 twips).
std::vector<uint8_t> NestedClipsMovie() {
    constexpr uint16_t kBox = 1, kInner = 2, kOuter = 3, kButton = 4;
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSolidBox(kBox, 800, 400, 0xFF3366CCu);
    DwzWriter inner(8, SRECT{}, 0);
    inner.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    inner.ShowFrame();
    movie.DefineSprite(kInner, inner);
    DwzWriter outer(8, SRECT{}, 0);
    outer.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    DwzPlacement nested;
    nested.depth = 2;
    nested.id = kInner;
    nested.name = "inner";
    GeomMatrix beside;
    GeomMatrix::SetTranslation(1000, 0, &beside, nullptr);
    nested.matrix = beside;
    outer.PlaceObject2(nested);
    outer.ShowFrame();
    movie.DefineSprite(kOuter, outer);
    DwzButtonRecord shown;
    shown.states = kButtonStateUp | kButtonStateOver | kButtonStateDown | kButtonStateHitTest;
    shown.id = kBox;
    shown.depth = 1;
    movie.DefineButton2(kButton, false, {shown}, {});
    const auto place = [&](uint16_t id, int32_t depth, const char* name, int32_t x, int32_t y) {
        DwzPlacement p;
        p.depth = depth;
        p.id = id;
        if (name != nullptr) p.name = name;
        GeomMatrix at;
        GeomMatrix::SetTranslation(x, y, &at, nullptr);
        p.matrix = at;
        movie.PlaceObject2(p);
    };
    place(kOuter, 1, "mc", 0, 0);
    place(kOuter, 2, "plain", 0, 1000);
    place(kButton, 3, nullptr, 3000, 0);
    movie.ShowFrame();
    return movie.Finish(false);
}

// A menu of one custom item with the caption and no built-in items, set as the clip's menu.
std::string ClipMenu(const std::string& clip, const std::string& caption) {
    std::string code = Var("item", New("Object")) + SetMember("item", "caption", Str(caption)) +
                       SetMember("item", "onSelect",
                                 Function("select" + std::to_string(caption.size()) + caption.substr(0, 1), {}, "")) +
                       Var("none", New("Object"));
    for (const char* name : {"save", "zoom", "quality", "play", "loop", "rewind", "forwardAndBack", "print"})
        code += SetMember("none", name, Bool(false));
    return code + Var("m", New("Object")) + SetMember("m", "builtInItems", Get("none")) +
           SetMember("m", "customItems", New("Array")) + CallMethod("m.customItems", "push", {Get("item")}) + "pop\n" +
           SetMember(clip, "menu", Get("m"));
}

TEST(MenuItemActionsTest, ARightClickOpensTheMenuOfTheInnermostClipUnderThePointer) {
    MoviePlay play(NestedClipsMovie());
    PickingMenus menus;
    play.player.platformMenus = &menus;
    DisplayHitTest hits;
    play.player.GetDisplayList()->m_stageRect = SRECT{0, 8000, 0, 6000};
    play.player.hitTest = &hits;
    // mc takes the pointer through its script, inner does not: the menu follows the clips all the
    // same.
    play.Run("", ClipMenu("_root", "Root item") + ClipMenu("mc", "Outer item") + ClipMenu("mc.inner", "Inner item") +
                     ClipMenu("plain", "Plain item") +
                     SetMember("mc", "onPress", Function("p", {}, Trace(Str("pressed")))));
    const auto rightClick = [&](int32_t x, int32_t y) {
        menus.shown.clear();
        play.player.HandlePointerEvent(CorePlayer::kRightDown, x, y, 0);
        play.player.HandlePointerEvent(CorePlayer::kRightUp, x, y, 0);
        return menus.shown.size() == 1 ? menus.shown[0] : Lines{"(no menu)"};
    };
    const struct {
        int32_t x, y;
        const char* item;
    } rows[] = {
        {100, 100, "Outer item"},   // mc's own box
        {1100, 100, "Inner item"},  // the box of the clip inside mc
        {500, 450, "Root item"},    // between the boxes: no clip there
        {100, 1100, "Plain item"},  // a clip that takes no pointer
        {3100, 100, "Root item"},   // a button of the main timeline: the movie's
    };
    for (const auto& row : rows)
        EXPECT_EQ(rightClick(row.x, row.y), (Lines{std::string(row.item) + " on"})) << row.x << "," << row.y;
    play.player.hitTest = nullptr;
    play.player.platformMenus = nullptr;
}

}  // namespace

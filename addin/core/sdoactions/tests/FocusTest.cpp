// Keyboard focus on a movie made with the movie writer: three clips with press handlers are tab
// stops, Tab moves the focus in tab order and the clips and Selection's listeners hear the focus
// events; tab indices, the wrap report, arrow keys and the focus rectangle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"

namespace {

constexpr uint16_t kBox = 1;
constexpr uint16_t kClip = 2;
constexpr int32_t kBoxWidth = 200;  // twips
constexpr int32_t kBoxHeight = 50;

struct Placed {
    const char* name;
    int32_t x, y;  // twips
};
// The three buttons of the tab-order example: keys 0, 100 and 200.
constexpr Placed kClips[] = {{"a", 0, 0}, {"b", 300, 0}, {"c", 0, 100}};

// Each clip gets a press handler (which makes it a tab stop) and focus handlers that trace
// "<name> set <old>" and "<name> kill <new>"; a Selection listener traces "sel <old> <new>".
std::string FocusScript() {
    std::string code;
    for (const Placed& p : kClips) {
        const std::string clip = std::string("push \"") + p.name + "\"\ngetVariable\n";
        code += clip + "push \"onPress\"\ndefineFunction \"\" press_" + p.name + "\npress_" + p.name + ":\nsetMember\n";
        for (const char* handler : {"onSetFocus", "onKillFocus"}) {
            const std::string label = std::string(handler) + "_" + p.name;
            const std::string word = std::string(handler) == "onSetFocus" ? " set " : " kill ";
            code += clip + "push \"" + handler + "\"\ndefineFunction \"\" \"other\" " + label +
                    "\npush \"this\"\ngetVariable\npush \"_name\"\ngetMember\npush \"" + word +
                    "\"\nadd2\npush \"other\"\ngetVariable\nadd2\ntrace\n" + label + ":\nsetMember\n";
        }
    }
    code += R"(
        push "l" 0 "Object"
        newObject
        setVariable
        push "l"
        getVariable
        push "onSetFocus"
        defineFunction "" "o" "n" selEnd
        push "sel "
        push "o"
        getVariable
        add2
        push " "
        add2
        push "n"
        getVariable
        add2
        trace
        selEnd:
        setMember
        push "l"
        getVariable
        push 1 "Selection"
        getVariable
        push "addListener"
        callMethod
        pop
    )";
    return code;
}

std::vector<uint8_t> FocusMovie() {
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSolidBox(kBox, kBoxWidth, kBoxHeight, 0xFF3366CCu);
    DwzWriter clip(8, SRECT{}, 0);
    clip.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    clip.ShowFrame();
    movie.DefineSprite(kClip, clip);
    uint16_t depth = 1;
    for (const Placed& p : kClips) {
        GeomMatrix at;
        GeomMatrix::SetTranslation(p.x, p.y, &at, nullptr);
        const std::string name = p.name;
        movie.PlaceObject2(depth++, kClip, &at, nullptr, &name);
    }
    movie.DoAction(Assemble(FocusScript()));
    movie.ShowFrame();
    return movie.Finish(false);
}

struct FocusPlay : MoviePlay {
    FocusPlay() : MoviePlay(FocusMovie()) {}
    DisplayList& list() { return *player.GetDisplayList(); }
    std::string Focused() {
        SObject* f = list().focusObject;
        return f != nullptr && f->m_name != nullptr ? f->m_name : "";
    }
    std::vector<std::string> Tab(bool backward = false, int32_t* wrap = nullptr) {
        trace.lines.clear();
        list().TabToNext(backward, wrap);
        return trace.lines;
    }
};

TEST(FocusTest, TabMovesThroughTheClipsInPositionOrderWithTheirEvents) {
    FocusPlay play;
    std::vector<DisplayList::TabEntry> order;
    play.list().BuildTabOrder(&order);
    ASSERT_EQ(order.size(), 3u);
    std::vector<std::pair<std::string, int32_t>> keys;
    for (const DisplayList::TabEntry& e : order) keys.emplace_back(e.object->m_name, e.key);
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, int32_t>>{{"a", 0}, {"b", 100}, {"c", 200}}));

    EXPECT_EQ(play.Tab(), (std::vector<std::string>{"a set null", "sel null _level0.a"}));
    EXPECT_EQ(play.Focused(), "a");
    // The focus rectangle lies around the focused clip.
    EXPECT_EQ(play.list().focusRect.xmin, 0);
    EXPECT_EQ(play.list().focusRect.xmax, kBoxWidth);
    EXPECT_EQ(play.Tab(), (std::vector<std::string>{"a kill _level0.b", "b set _level0.a", "sel _level0.a _level0.b"}));
    EXPECT_EQ(play.Tab(), (std::vector<std::string>{"b kill _level0.c", "c set _level0.b", "sel _level0.b _level0.c"}));
    // Past the end with a wrap indicator: reported, and the focus stays; without it, round.
    int32_t wrap = 0;
    EXPECT_EQ(play.Tab(false, &wrap), std::vector<std::string>{});
    EXPECT_EQ(wrap, 1);
    EXPECT_EQ(play.Focused(), "c");
    play.Tab();
    EXPECT_EQ(play.Focused(), "a");
    play.Tab(true, &wrap);
    EXPECT_EQ(wrap, -1);
    EXPECT_EQ(play.Focused(), "a");
    play.Tab(true);
    EXPECT_EQ(play.Focused(), "c");
    EXPECT_EQ(play.in().StackCount(), 0u);
}

TEST(FocusTest, TabIndicesTakeOverTheOrder) {
    FocusPlay play;
    play.Run("", R"(
        push "c"
        getVariable
        push "tabIndex" 1
        setMember
        push "a"
        getVariable
        push "tabIndex" 7
        setMember
    )");
    std::vector<DisplayList::TabEntry> order;
    play.list().BuildTabOrder(&order);
    std::vector<std::pair<std::string, int32_t>> ranks;
    for (const DisplayList::TabEntry& e : order) ranks.emplace_back(e.object->m_name, e.key);
    // b has no tab index and drops out; the others are ranked.
    EXPECT_EQ(ranks, (std::vector<std::pair<std::string, int32_t>>{{"c", 0}, {"a", 1}}));
    play.Tab();
    EXPECT_EQ(play.Focused(), "c");
    play.Tab();
    EXPECT_EQ(play.Focused(), "a");
    play.Tab();
    EXPECT_EQ(play.Focused(), "c");
}

TEST(FocusTest, TabEnabledAndTabChildrenChooseTheStops) {
    FocusPlay play;
    // b says it is no tab stop; the root's children are kept from the order by tabChildren.
    play.Run("", "push \"b\"\ngetVariable\npush \"tabEnabled\" false\nsetMember\n");
    std::vector<DisplayList::TabEntry> order;
    play.list().BuildTabOrder(&order);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_STREQ(order[0].object->m_name, "a");
    EXPECT_STREQ(order[1].object->m_name, "c");
    play.Run("", "push \"tabChildren\" false\nsetVariable\n");
    play.list().BuildTabOrder(&order);
    EXPECT_TRUE(order.empty());
    // An empty order reports the wrap and leaves no tab position.
    int32_t wrap = 0;
    play.Tab(false, &wrap);
    EXPECT_EQ(wrap, 1);
    EXPECT_EQ(play.list().tabFocusObject, nullptr);
}

TEST(FocusTest, ArrowsMoveToTheNearestStopInTheirDirection) {
    FocusPlay play;
    play.Tab();
    ASSERT_EQ(play.Focused(), "a");
    EXPECT_TRUE(play.list().MoveFocusInDirection(DisplayList::kRight));
    EXPECT_EQ(play.Focused(), "b");
    EXPECT_TRUE(play.list().MoveFocusInDirection(DisplayList::kLeft));
    EXPECT_EQ(play.Focused(), "a");
    EXPECT_TRUE(play.list().MoveFocusInDirection(DisplayList::kDown));
    EXPECT_EQ(play.Focused(), "c");
    // Nothing further down: the focus stays.
    EXPECT_TRUE(play.list().MoveFocusInDirection(DisplayList::kDown));
    EXPECT_EQ(play.Focused(), "c");
}

TEST(FocusTest, AFocusedClipThatGoesIsForgotten) {
    FocusPlay play;
    play.Tab();
    ASSERT_EQ(play.Focused(), "a");
    EXPECT_TRUE(play.list().ActivateFocusedButton());
    // A copy made by script takes the focus, and script removes it.
    play.Run("", "push \"a\" \"d\" 16384\ncloneSprite\n");
    SObject* d = play.Object("d");
    ASSERT_NE(d, nullptr);
    play.list().SetFocusObject(d, DisplayList::kFocusRestore, true, DisplayList::kFocusRestore);
    EXPECT_EQ(play.Focused(), "d");
    play.Run("", "push \"d\"\nremoveSprite\n");
    EXPECT_EQ(play.list().focusObject, nullptr);
    EXPECT_EQ(play.list().tabFocusObject, nullptr);
    EXPECT_EQ(play.player.focusTarget, nullptr);
    EXPECT_FALSE(play.list().ActivateFocusedButton());
    // Tab starts again from the top.
    play.Tab();
    EXPECT_EQ(play.Focused(), "a");
}

TEST(FocusTest, TheSettingsDialogTakesTheFocusAndGivesItBack) {
    FocusPlay play;
    play.Tab();
    play.trace.lines.clear();
    play.player.SaveFocusForDialog();
    EXPECT_EQ(play.Focused(), "");
    play.player.SaveFocusForDialog();  // once only
    play.player.RestoreFocusAfterDialog();
    EXPECT_EQ(play.Focused(), "a");
    EXPECT_EQ(play.trace.lines,
              (std::vector<std::string>{"a kill null", "sel _level0.a null", "a set null", "sel null _level0.a"}));
}

}  // namespace

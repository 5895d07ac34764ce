// Movie-clip properties read and written by number and by name through the player's entry points:
// positions in pixels with fractions, read-only properties, NaN, _highquality by quality, the
// focus-rectangle settings, hiding the focused clip, and renaming a clip with clips inside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"

namespace {

constexpr uint16_t kBox = 1;
constexpr uint16_t kInner = 2;
constexpr uint16_t kOuter = 3;

// "a" at (210, 40) twips holds "b"; both show a 400 x 200 twip box.
std::vector<uint8_t> NestedMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSolidBox(kBox, 400, 200, 0xFF996633u);
    DwzWriter inner(version, SRECT{}, 0);
    inner.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    inner.ShowFrame();
    movie.DefineSprite(kInner, inner);
    DwzWriter outer(version, SRECT{}, 0);
    const std::string b = "b", a = "a";
    outer.PlaceObject2(1, kInner, nullptr, nullptr, &b);
    outer.ShowFrame();
    movie.DefineSprite(kOuter, outer);
    GeomMatrix at;
    GeomMatrix::SetTranslation(210, 40, &at, nullptr);
    movie.PlaceObject2(1, kOuter, &at, nullptr, &a);
    movie.ShowFrame();
    return movie.Finish(false);
}

TEST(ClipPropertiesTest, NumbersByPropertyAndWhatIsIgnored) {
    MoviePlay play(NestedMovie(8));
    CorePlayer& p = play.player;
    ScriptThread* a = play.in().FindTarget(&play.movie(), "a");
    ASSERT_NE(a, nullptr);
    ActionInterpreter& in = play.in();
    const auto text = [&](int32_t number) {
        ScriptAtom out = ScriptAtom::FromInlineInt(-1);
        EXPECT_TRUE(p.GetProperty(a, number, &out)) << number;
        return in.ToString(out);
    };
    EXPECT_EQ(text(0), "10.5");
    EXPECT_EQ(text(1), "2");
    EXPECT_EQ(text(8), "20");
    EXPECT_EQ(text(11), "/a");
    EXPECT_EQ(text(13), "a");
    // Beyond the table: undefined and false; no timeline: false and the value left alone.
    ScriptAtom out = ScriptAtom::FromInlineInt(7);
    EXPECT_FALSE(p.GetProperty(a, 22, &out));
    EXPECT_TRUE(out.IsUndefined());
    out = ScriptAtom::FromInlineInt(7);
    EXPECT_FALSE(p.GetProperty(nullptr, 0, &out));
    EXPECT_EQ(out.GetInt(), 7);

    struct Write {
        int32_t number;
        ScriptAtom value;
        int32_t property;  // read back
        const char* expected;
    };
    const Write writes[] = {
        {0, in.NewNumber(std::nan("")), 0, "10.5"},  // NaN changes nothing
        {0, in.NewString("x"), 0, "10.5"},           // nor does a text that is no number
        {0, in.NewNumber(12.25), 0, "12.25"},
        {11, in.NewString("/z"), 11, "/a"},  // _target, _droptarget and _url are read-only
        {14, in.NewString("/z"), 14, ""},
        {15, in.NewString("http://x/"), 15, play.movie().URL()},
        {6, in.NewNumber(50), 6, "50"},
        {2, in.NewNumber(150), 2, "150"},
    };
    for (const Write& w : writes) {
        p.SetProperty(a, w.number, w.value);
        EXPECT_EQ(text(w.property), w.expected) << w.number;
    }
    p.SetPropertyNumber(a, 1, std::nan(""));
    EXPECT_EQ(text(1), "2");
    p.SetPropertyNumber(a, 1, 3);
    EXPECT_EQ(text(1), "3");
}

// A clip of the system's content keeps its properties against code of another context; the
// system's own code, and the player outside any code, change them.
TEST(ClipPropertiesTest, TheSystemsClipsAreChangedOnlyByTheSystem) {
    MoviePlay play(NestedMovie(8));
    CorePlayer& p = play.player;
    ScriptThread* a = play.in().FindTarget(&play.movie(), "a");
    ASSERT_NE(a, nullptr);
    play.movie().SetURL("http://system.example/settings.dwz");
    SecurityContext* system = p.MovieSecurityContext(&play.movie());
    ASSERT_TRUE(system != nullptr && system->exactDomain != nullptr);
    system->exactDomain->isSystem = true;
    SecurityContext other;
    other.url = "http://other.example/movie.dwz";
    const auto x = [&] {
        ScriptAtom out;
        EXPECT_TRUE(p.GetProperty(a, 0, &out));
        return play.in().ToString(out);
    };
    // Script of the player's movie context, which is not the system's.
    p.SetProperty(a, 0, play.in().NewNumber(30));
    EXPECT_EQ(x(), "10.5");
    struct Case {
        SecurityContext* current;
        double value;
        const char* read;
    };
    const Case cases[] = {{&other, 31, "10.5"}, {system, 32, "32"}, {nullptr, 33, "33"}};
    for (const Case& c : cases) {
        p.SetCurrentContext(c.current);
        p.SetPropertyNumber(a, 0, c.value);
        EXPECT_EQ(x(), c.read) << c.value;
    }
    p.SetCurrentContext(nullptr);
    system->exactDomain->isSystem = false;
    p.SetProperty(a, 0, play.in().NewNumber(34));
    EXPECT_EQ(x(), "34");
}

TEST(ClipPropertiesTest, HighQualityReadsTheHighLevelOnly) {
    MoviePlay play(NestedMovie(8));
    ScriptThread* a = play.in().FindTarget(&play.movie(), "a");
    const std::pair<const char*, const char*> cases[] = {{"BEST", "2"}, {"HIGH", "1"},  {"MEDIUM", "0"},   {"LOW", "0"},
                                                         {"8X8", "0"},  {"16X16", "0"}, {"8X8LINEAR", "0"}};
    for (auto [quality, expected] : cases) {
        ASSERT_TRUE(play.player.SetQuality(quality)) << quality;
        ScriptAtom out;
        ASSERT_TRUE(play.player.GetProperty(a, 16, &out));
        EXPECT_EQ(play.in().ToString(out), expected) << quality;
    }
}

TEST(ClipPropertiesTest, FocusRectangleSettingsByVersion) {
    for (uint8_t version : {5, 6}) {
        MoviePlay play(NestedMovie(version));
        const std::string source = R"(
            push "a"
            getVariable
            push "_focusrect"
            getMember
            trace
            push "a"
            getVariable
            push "_focusrect" false
            setMember
            push "a"
            getVariable
            push "_focusrect"
            getMember
            trace
            push "_focusrect"
            getVariable
            trace
        )";
        // From 6 a clip has its own setting (null: the stage's) and a level root reports the
        // stage's; before 6 the stage's switch is a number, and a clip sets it.
        const std::vector<std::string> expected =
            version >= 6 ? std::vector<std::string>{"null", "false", "true"} : std::vector<std::string>{"1", "0", "0"};
        EXPECT_EQ(play.Run("", source), expected) << int(version);
        EXPECT_EQ(play.player.GetDisplayList()->focusRectEnabled, version >= 6);
    }
}

TEST(ClipPropertiesTest, HidingTheFocusedClipTakesTheFocusAway) {
    MoviePlay play(NestedMovie(8));
    DisplayList& list = *play.player.GetDisplayList();
    SObject* b = play.Object("a.b");
    ASSERT_NE(b, nullptr);
    list.SetFocusObject(b, DisplayList::kFocusRestore, false, DisplayList::kFocusRestore);
    ASSERT_EQ(list.focusObject, b);
    play.Run("", "push \"a\"\ngetVariable\npush \"_visible\" false\nsetMember\n");
    EXPECT_EQ(list.focusObject, nullptr);
    EXPECT_TRUE(SRECT::IsEmpty(list.focusRect));
    EXPECT_TRUE(SRECT::IsEmpty(list.tabFocusBounds));
}

TEST(ClipPropertiesTest, RenamingAClipRenamesThePathsInsideIt) {
    MoviePlay play(NestedMovie(8));
    ScriptThread* b = play.in().FindTarget(&play.movie(), "a.b");
    ASSERT_NE(b, nullptr);
    ScriptObject* inner = play.in().ClipObject(b);
    EXPECT_EQ(inner->m_clip->Path(), "_level0.a.b");
    const std::string source = R"(
        push "ref"
        push "a"
        getVariable
        push "b"
        getMember
        setVariable
        push "a"
        getVariable
        push "_name" "z"
        setMember
        push "ref"
        getVariable
        trace
        push "z"
        getVariable
        push "b"
        getMember
        push "_target"
        getMember
        trace
    )";
    EXPECT_EQ(play.Run("", source), (std::vector<std::string>{"_level0.z.b", "/z/b"}));
    // The path a reference falls back on once its clip has gone is the new one.
    EXPECT_EQ(inner->m_clip->Path(), "_level0.z.b");
}

// From version 8 a clip whose _lockroot is set is the root of the paths inside it.
TEST(ClipPropertiesTest, LockRootStartsTheTargetPathsInsideIt) {
    struct Case {
        uint8_t version;
        const char* a;
        const char* b;
    } cases[] = {{7, "/a", "/a/b"}, {8, "/", "/b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version));
        MoviePlay play(NestedMovie(c.version));
        play.Run("", "push \"a\"\ngetVariable\npush \"_lockroot\" true\nsetMember\n");
        EXPECT_EQ(play.Run("", "push \"a\"\ngetVariable\npush \"_target\"\ngetMember\ntrace\n"),
                  std::vector<std::string>{c.a});
        EXPECT_EQ(play.Run("a", "push \"b\"\ngetVariable\npush \"_target\"\ngetMember\ntrace\n"),
                  std::vector<std::string>{c.b});
    }
}

// With no focused object, Selection.getFocus names the clip around the object the focus
// rectangle is drawn on.
TEST(ClipPropertiesTest, SelectionNamesTheClipAroundTheHighlight) {
    MoviePlay play(NestedMovie(8));
    DisplayList& list = *play.player.GetDisplayList();
    SObject* b = play.Object("a/b");
    ASSERT_NE(b, nullptr);
    list.SetButtonFocus(b, false, DisplayList::kFocusKeyboard, false);
    ASSERT_EQ(list.focusObject, nullptr);
    ASSERT_FALSE(SRECT::IsEmpty(list.focusRect));
    const std::string getFocus = "push 0 \"Selection\"\ngetVariable\npush \"getFocus\"\ncallMethod\ntrace\n";
    EXPECT_EQ(play.Run("", getFocus), std::vector<std::string>{"_level0.a"});
    list.SetButtonFocus(nullptr, false, DisplayList::kFocusKeyboard, false);
    EXPECT_EQ(play.Run("", getFocus), std::vector<std::string>{"null"});
}

}  // namespace

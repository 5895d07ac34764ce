// The keyboard, the pointer and the focus of a movie made with the movie writer: its frame
// script registers Key and Mouse listeners, keys and pointer events go in through the player's
// input entry points, and the listeners, the clips' key events and the Key, Mouse and Selection
// natives tell what arrived; Tab and the arrows move the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/PlatformKeyEvent.h"
#include "core/player/PlayerWindow.h"
#include "core/player/StageHitTest.h"
#include "core/sdoactions/NativeInputObjects.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"

namespace {

using namespace legacycode;

constexpr uint16_t kBox = 1;
constexpr uint16_t kClip = 2;
constexpr int32_t kBoxWidth = 200;  // twips
constexpr int32_t kBoxHeight = 50;
constexpr uint32_t kKeyDownEvent = 0x40;

// Platform key kinds of special keys.
constexpr int32_t kTabKind = 18;
constexpr int32_t kUpKind = 14;
constexpr int32_t kDownKind = 15;
constexpr int32_t kShiftKind = 101;

struct Placed {
    const char* name;
    int32_t x, y;  // twips
};
// a, b and c take presses (tab stops in that order); d is a plain clip.
constexpr Placed kClips[] = {{"a", 0, 0}, {"b", 300, 0}, {"c", 0, 100}, {"d", 600, 600}};

std::string Listener(const std::string& var, const std::string& broadcaster,
                     std::initializer_list<std::pair<std::string, std::string>> handlers) {
    std::string code = Var(var, New("Object"));
    for (const auto& [event, body] : handlers) code += SetMember(var, event, body);
    return code + CallMethod(broadcaster, "addListener", {Get(var)}) + "pop\n";
}

// The frame script: the clips a-c get press handlers; a Key listener traces what Key reads of
// each key, a Mouse listener traces the pointer's events.
std::string InputScript() {
    std::string code;
    for (const char* name : {"a", "b", "c"}) {
        const std::string n = name;
        code += SetMember(name, "onPress", Function("press_" + n, {}, Trace(Str("press " + n))));
        code += SetMember(name, "onRelease", Function("release_" + n, {}, Trace(Str("release " + n))));
    }
    const std::string code_ = CallMethod("Key", "getCode", {});
    code += Listener(
        "keys", "Key",
        {{"onKeyDown", Function("kd", {},
                                Trace(Join({Str("down "), code_, Str(" "), CallMethod("Key", "getAscii", {}), Str(" "),
                                            CallMethod("Key", "isDown", {code_}), Str(" "),
                                            CallMethod("Key", "isAccessible", {})})))},
         {"onKeyUp",
          Function("ku", {}, Trace(Join({Str("up "), code_, Str(" "), CallMethod("Key", "isDown", {code_})})))}});
    code += Listener("mouse", "Mouse",
                     {{"onMouseDown", Function("md", {}, Trace(Str("mouse down")))},
                      {"onMouseUp", Function("mu", {}, Trace(Str("mouse up")))},
                      {"onMouseMove", Function("mm", {}, Trace(Str("mouse move")))},
                      {"onMouseWheel", Function("mw", {"delta", "over"},
                                                Trace(Join({Str("wheel "), Get("delta"), Str(" "), Get("over")})))}});
    return code;
}

std::vector<uint8_t> InputMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSolidBox(kBox, kBoxWidth, kBoxHeight, 0xFF3366CCu);
    DwzWriter clip(version, SRECT{}, 0);
    clip.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    clip.ShowFrame();
    movie.DefineSprite(kClip, clip);
    uint16_t depth = 1;
    for (const Placed& p : kClips) {
        DwzPlacement placed;
        placed.depth = depth++;
        placed.id = kClip;
        placed.name = p.name;
        GeomMatrix at;
        GeomMatrix::SetTranslation(p.x, p.y, &at, nullptr);
        placed.matrix = at;
        // d hears keys through its clip actions as well.
        if (std::string(p.name) == "d")
            placed.clipActions = {DwzClipEvent{kKeyDownEvent, 0, Assemble(Trace(Str("d key")))}};
        movie.PlaceObject2(placed);
    }
    movie.DoAction(Assemble(InputScript()));
    movie.ShowFrame();
    return movie.Finish(false);
}

PlatformKeyEvent Special(int32_t kind) {
    return PlatformKeyEvent(kind, true, false, false, false, false, false, false, false, 0);
}
PlatformKeyEvent Character(int32_t code) {
    return PlatformKeyEvent(code, false, false, false, false, false, false, false, false, 0);
}

struct InputPlay : MoviePlay {
    explicit InputPlay(uint8_t version = 8) : MoviePlay(InputMovie(version)) {
        // The stage the view would give: pointer tests hit the clips.
        list().m_stageRect = SRECT{0, 8000, 0, 6000};
    }
    DisplayList& list() { return *player.GetDisplayList(); }
    std::string Focused() {
        SObject* f = list().focusObject;
        return f != nullptr && f->m_name != nullptr ? f->m_name : "";
    }
    std::vector<std::string> Key(const PlatformKeyEvent& key, bool down = true) {
        trace.lines.clear();
        player.HandleKeyEvent(key, down);
        return trace.lines;
    }
    // What a one-line script traces.
    std::string Eval(const std::string& value) {
        std::vector<std::string> lines = Run("", Trace(value));
        return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " lines>";
    }
};

TEST(InputNativesTest, KeyListenersHearKeysAndKeyReadsTheLastOne) {
    InputPlay play;
    // Before any key Key reads nothing.
    EXPECT_EQ(play.Eval(Join({CallMethod("Key", "getCode", {}), Str(" "), CallMethod("Key", "getAscii", {})})), "0 0");
    struct Case {
        const char* what;
        PlatformKeyEvent key;
        bool down;
        std::vector<std::string> lines;
    } cases[] = {
        {"tab", Special(kTabKind), true, {"d key", "down 9 9 true true"}},
        {"an arrow has no ASCII code", Special(kUpKind), true, {"d key", "down 38 0 true true"}},
        {"a letter: its key code and its character", Character('a'), true, {"d key", "down 65 97 true true"}},
        {"released", Character('a'), false, {"up 65 false"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(play.Key(c.key, c.down), c.lines);
    }
    // Keys not released stay down.
    EXPECT_EQ(play.Eval(Join({CallMethod("Key", "isDown", {Get("Key.TAB")}), Str(" "),
                              CallMethod("Key", "isDown", {Get("Key.SPACE")})})),
              "true false");
    EXPECT_EQ(play.in().StackCount(), 0u);
}

TEST(InputNativesTest, KeyConstantsAreFixedAndHidden) {
    InputPlay play;
    const std::vector<std::pair<const char*, int>> constants = {
        {"ALT", 18},    {"ENTER", 13},     {"SPACE", 32},    {"UP", 38},       {"DOWN", 40},
        {"LEFT", 37},   {"RIGHT", 39},     {"PGUP", 33},     {"PGDN", 34},     {"HOME", 36},
        {"END", 35},    {"TAB", 9},        {"CONTROL", 17},  {"SHIFT", 16},    {"ESCAPE", 27},
        {"INSERT", 45}, {"DELETEKEY", 46}, {"BACKSPACE", 8}, {"CAPSLOCK", 20},
    };
    for (const auto& [name, value] : constants) {
        // Read-only: a write changes nothing.
        play.Run("", SetMember("Key", name, Num(1)));
        EXPECT_EQ(play.Eval(Get(std::string("Key.") + name)), std::to_string(value)) << name;
    }
    // Nothing of Key, Mouse or Selection is enumerated.
    for (const char* object : {"Key", "Mouse", "Selection"}) {
        std::vector<std::string> lines = play.Run("", Get(object) + R"(
            enumerate2
            loop:
            push null
            equals2
            not
            if more
            jump done
            more:
            push "member"
            trace
            jump loop
            done:
        )");
        EXPECT_TRUE(lines.empty()) << object;
    }
}

TEST(InputNativesTest, KeysOfOtherDomainsReadAsNothing) {
    InputPlay play;
    play.player.MovieContext().url = "http://a.example/movie.dwz";
    SecurityContext other;
    other.url = "http://b.example/other.dwz";
    SecurityContext sameDomain;
    sameDomain.url = "http://a.example/other.dwz";
    PlatformKeyEvent key = Character('x');
    key.securityContext = &other;
    EXPECT_EQ(play.Key(key), (std::vector<std::string>{"d key", "down 0 0 false false"}));
    key.securityContext = &sameDomain;
    EXPECT_EQ(play.Key(key), (std::vector<std::string>{"d key", "down 88 120 true true"}));
    // The system's own content reads every key; code that runs in no context reads none.
    SecurityContext system;
    system.systemDomain = true;
    EXPECT_TRUE(ContextMayAccess(&system, &other));
    EXPECT_FALSE(ContextMayAccess(nullptr, &other));
    EXPECT_TRUE(ContextMayAccess(nullptr, nullptr));
}

TEST(InputNativesTest, TabAndArrowKeysMoveTheFocus) {
    InputPlay play;
    play.Key(Special(kTabKind));
    EXPECT_EQ(play.Focused(), "a");
    play.Key(Special(kTabKind), false);
    play.Key(Special(kTabKind));
    EXPECT_EQ(play.Focused(), "b");
    // Shift-Tab goes back.
    play.Key(Special(kShiftKind));
    play.Key(Special(kTabKind));
    EXPECT_EQ(play.Focused(), "a");
    play.Key(Special(kShiftKind), false);
    // Down from a reaches c.
    play.Key(Special(kDownKind));
    EXPECT_EQ(play.Focused(), "c");
    // Enter and space press the focused clip and release it.
    EXPECT_EQ(play.Key(Special(13)),
              (std::vector<std::string>{"d key", "down 13 13 true true", "press c", "release c"}));
    EXPECT_EQ(play.Key(Character(' ')),
              (std::vector<std::string>{"d key", "down 32 32 true true", "press c", "release c"}));
    // A clip that its own press removes is not released.
    play.Run("", "push \"a\" \"e\" 16384\ncloneSprite\n" +
                     SetMember("e", "onRelease", Function("release_e", {}, Trace(Str("release e")))) +
                     SetMember("e", "onPress",
                               Function("press_e", {}, Trace(Str("press e")) + Str("/e") + "removeSprite\n")));
    ASSERT_EQ(play.Eval(CallMethod("Selection", "setFocus", {Str("e")})), "true");
    EXPECT_EQ(play.Key(Special(13)), (std::vector<std::string>{"d key", "down 13 13 true true", "press e"}));
    EXPECT_EQ(play.Object("e"), nullptr);
    EXPECT_EQ(play.Focused(), "");
    play.Key(Special(kTabKind));
    play.Key(Special(kDownKind));
    EXPECT_EQ(play.Focused(), "c");
    // A player that goes inactive loses the focus and keeps its place: Tab goes on from c.
    play.player.SetActive(true, false);
    play.player.SetActive(false, false);
    EXPECT_EQ(play.Focused(), "");
    play.player.SetActive(true, false);
    play.Key(Special(kTabKind));
    EXPECT_EQ(play.Focused(), "a");
    EXPECT_EQ(play.list().lastTabFocusObject, play.Object("c"));
}

TEST(InputNativesTest, MouseListenersHearThePointer) {
    InputPlay play;
    ActionPlayer& p = play.player;
    play.trace.lines.clear();
    EXPECT_TRUE(p.HandlePointerEvent(CorePlayer::kMouseMove, 100, 20, 0));
    EXPECT_TRUE(p.HandlePointerEvent(CorePlayer::kMouseDown, 100, 20, 0));
    EXPECT_TRUE(p.HandlePointerEvent(CorePlayer::kMouseUp, 100, 20, 1));
    EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"mouse move", "mouse down", "mouse up"}));
    EXPECT_EQ(p.lastMousePoint.x, 100);
    EXPECT_EQ(p.lastMousePoint.y, 20);
    // The wheel tells its delta and the clip under the pointer.
    play.trace.lines.clear();
    EXPECT_TRUE(p.HandleMouseWheel(-3, 100, 20));
    EXPECT_TRUE(p.HandleMouseWheel(2, 7000, 5000));
    EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"wheel -3 _level0.a", "wheel 2 undefined"}));
    // Nor while a modal operation (a print dialog) runs.
    p.modal = true;
    play.trace.lines.clear();
    EXPECT_FALSE(p.HandlePointerEvent(CorePlayer::kMouseDown, 100, 20, 0));
    EXPECT_FALSE(p.HandleMouseWheel(-3, 100, 20));
    EXPECT_TRUE(play.trace.lines.empty());
    p.modal = false;
    // While the settings dialog is open the content hears no pointer.
    p.settingsDialogOpen = true;
    play.trace.lines.clear();
    EXPECT_FALSE(p.HandlePointerEvent(CorePlayer::kMouseDown, 100, 20, 0));
    EXPECT_TRUE(play.trace.lines.empty());
    // The dialog's own content, the system's, still does.
    p.MovieContext().systemDomain = true;
    EXPECT_TRUE(p.HandlePointerEvent(CorePlayer::kMouseDown, 100, 20, 0));
    EXPECT_EQ(play.trace.lines, std::vector<std::string>{"mouse down"});
    p.MovieContext().systemDomain = false;
    p.settingsDialogOpen = false;
}

TEST(InputNativesTest, MouseCursorAndTrailer) {
    InputPlay play;
    CorePlayer& p = play.player;
    EXPECT_EQ(play.Eval(CallMethod("Mouse", "hide", {})), "1");
    EXPECT_TRUE(p.mouseHidden);
    EXPECT_EQ(play.Eval(CallMethod("Mouse", "hide", {})), "0");
    EXPECT_EQ(play.Eval(CallMethod("Mouse", "show", {})), "0");
    EXPECT_EQ(play.Eval(CallMethod("Mouse", "show", {})), "1");

    struct Case {
        const char* call;
        std::string code;
        const char* result;
        int32_t x, y;
        bool absolute;
        int32_t mode;
    } cases[] = {
        {"offsets held to 100 pixels", CallMethod("Mouse", "setTrailerPosition", {Num(250), Num(-300)}), "true", 100,
         -100, false, 0},
        {"absolute offsets as given", CallMethod("Mouse", "setTrailerPosition", {Num(250), Num(-300), Bool(true)}),
         "true", 250, -300, true, 0},
        {"one argument is too few", CallMethod("Mouse", "setTrailerPosition", {Num(5)}), "false", 250, -300, true, 0},
        {"non-numbers are 0", CallMethod("Mouse", "setTrailerPosition", {Str("x"), Num(7.9)}), "true", 0, 7, false, 0},
        {"mode held to 255", CallMethod("Mouse", "setTrailerMode", {Num(300)}), "true", 0, 7, false, 255},
        {"mode held to 0", CallMethod("Mouse", "setTrailerMode", {Num(-1)}), "true", 0, 7, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(play.Eval(c.code), c.result);
        EXPECT_EQ(p.mouseTrailer.x, c.x);
        EXPECT_EQ(p.mouseTrailer.y, c.y);
        EXPECT_EQ(p.mouseTrailer.absolute, c.absolute);
        EXPECT_EQ(p.mouseTrailer.mode, c.mode);
    }
    // setTrailer answers false even when it takes the clip.
    EXPECT_EQ(play.Eval(CallMethod("Mouse", "setTrailer", {Get("b")})), "false");
    EXPECT_EQ(p.mouseTrailer.clipPath, "_level0.b");
    // The trailer is drawn from the clip's pixels.
    EXPECT_EQ(play.Eval(Get("b.cacheAsBitmap")), "true");
    EXPECT_EQ(play.Eval(CallMethod("Mouse", "setTrailer", {Num(3)})), "false");
    EXPECT_EQ(p.mouseTrailer.clipPath, "_level0.b");
    EXPECT_EQ(play.Eval(CallMethod("Mouse", "setTrailer", {"push undefined\n"})), "false");
    EXPECT_EQ(p.mouseTrailer.clipPath, "");
}

TEST(InputNativesTest, SelectionSetsAndTellsTheFocus) {
    InputPlay play;
    play.player.focusStateFlags = CorePlayer::kFocusStateWatched;
    const auto setFocus = [&](const std::string& arg) {
        return play.Eval(arg.empty() ? CallMethod("Selection", "setFocus", {})
                                     : CallMethod("Selection", "setFocus", {arg}));
    };
    const std::string getFocus = CallMethod("Selection", "getFocus", {});
    EXPECT_EQ(play.Eval(getFocus), "null");
    EXPECT_EQ(setFocus(""), "false");
    EXPECT_EQ(play.player.focusStateFlags, CorePlayer::kFocusStateWatched);
    // A clip that takes presses, by path and by reference.
    EXPECT_EQ(setFocus(Str("a")), "true");
    EXPECT_EQ(play.Eval(getFocus), "_level0.a");
    EXPECT_EQ(play.player.focusStateFlags, CorePlayer::kFocusStateWatched | CorePlayer::kFocusStateSetByScript);
    EXPECT_EQ(setFocus(Get("b")), "true");
    EXPECT_EQ(play.Eval(getFocus), "_level0.b");
    // A plain clip only once it says it takes the focus; no such clip at all.
    EXPECT_EQ(setFocus(Str("d")), "false");
    EXPECT_EQ(play.Focused(), "b");
    play.Run("", SetMember("d", "focusEnabled", Bool(true)));
    EXPECT_EQ(setFocus(Str("d")), "true");
    EXPECT_EQ(play.Focused(), "d");
    EXPECT_EQ(setFocus(Str("nothing")), "false");
    // null clears it.
    EXPECT_EQ(setFocus("push null\n"), "true");
    EXPECT_EQ(play.Eval(getFocus), "null");
    // Without a focused text field there is no selection.
    EXPECT_EQ(play.Eval(Join({CallMethod("Selection", "getBeginIndex", {}), Str(" "),
                              CallMethod("Selection", "getEndIndex", {}), Str(" "),
                              CallMethod("Selection", "getCaretIndex", {})})),
              "-1 -1 -1");
    EXPECT_EQ(play.in().StackCount(), 0u);
}

TEST(InputNativesTest, OlderMoviesFocusTheFirstButtonOfAClip) {
    // Version 5 content takes a text field or the first button inside the target; these clips
    // hold none.
    InputPlay play(5);
    EXPECT_EQ(play.Eval(CallMethod("Selection", "setFocus", {Str("a")})), "false");
    EXPECT_EQ(play.Focused(), "");
}

// A window that goes inactive keeps its display list's tab position; its content loses the focus
// only when newer than version 10.
TEST(InputNativesTest, AnInactiveWindowKeepsTheTabPosition) {
    struct Case {
        uint8_t version;
        const char* focusAfter;
    } cases[] = {{8, "a"}, {10, "a"}, {11, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        InputPlay play(c.version);
        struct Window : PlayerWindow {
            using PlayerWindow::PlayerWindow;
            void OnActivate(bool active) override { seen.push_back(active); }
            std::vector<bool> seen;
        } window(&play.player, &play.list());
        play.Key(Special(kTabKind));
        ASSERT_EQ(play.Focused(), "a");
        play.list().lastTabFocusObject = nullptr;
        window.SetActive(false);
        window.SetActive(true);
        EXPECT_EQ(window.seen, (std::vector<bool>{false, true}));
        EXPECT_EQ(play.Focused(), c.focusAfter);
        EXPECT_EQ(play.list().lastTabFocusObject, play.Object("a"));
    }
}

// A clip dragged with the pointer follows its moves, and its _droptarget names the clip it was
// dropped on, also after the drag.
TEST(InputNativesTest, DraggedClipsFollowThePointerAndTellTheirDropTarget) {
    InputPlay play;
    BoundsHitTest hits;
    play.player.hitTest = &hits;
    play.player.HandlePointerEvent(CorePlayer::kMouseMove, 610, 610, 0);
    play.Run("", "push 0 0 \"d\"\nstartDrag\n");
    ASSERT_EQ(play.player.dragObject, play.Object("d"));
    play.player.HandlePointerEvent(CorePlayer::kMouseMove, 350, 10, 0);
    EXPECT_EQ(play.Eval(Get("d._x")), "17");  // 600 twips moved by -260
    EXPECT_EQ(play.Eval(Get("d._droptarget")), "/b");
    play.Run("", "endDrag\n");
    play.player.HandlePointerEvent(CorePlayer::kMouseMove, 5000, 5000, 0);
    EXPECT_EQ(play.Eval(Get("d._x")), "17");
    EXPECT_EQ(play.Eval(Get("d._droptarget")), "/b");
    EXPECT_EQ(play.Eval(Get("a._droptarget")), "");
    play.player.hitTest = nullptr;
}

// Tab through the keyboard in the automatic order (by position) and, once clips have tab
// indices, in their order, with d (no index, no handlers) never reached.
TEST(InputNativesTest, TabFollowsPositionsOrTabIndices) {
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> visits;
    } cases[] = {
        {"by position", "", {"a", "b", "c", "a"}},
        {"by tab index",
         SetMember("c", "tabIndex", Num(1)) + SetMember("a", "tabIndex", Num(2)) + SetMember("b", "tabIndex", Num(3)) +
             SetMember("d", "focusEnabled", Bool(true)),
         {"c", "a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputPlay play;
        if (!c.script.empty()) play.Run("", c.script);
        std::vector<std::string> visits;
        for (size_t i = 0; i < c.visits.size(); ++i) {
            play.Key(Special(kTabKind));
            play.Key(Special(kTabKind), false);
            visits.push_back(play.Focused());
        }
        EXPECT_EQ(visits, c.visits);
    }
}

}  // namespace

// Listeners the broadcasters still list hear their events after thousands of rounds that add and
// remove listeners and hand the three natives objects; what the rounds made is collected.
TEST(InputNativesTest, ListenersStillRegisteredStayAndWhatTheNativesAreGivenIsCollected) {
    constexpr int kRounds = 2000;
    InputPlay play;
    ScriptHeap& heap = play.in().Heap();
    const std::pair<const char*, const char*> listeners[] = {
        {"Key", "onKeyDown"}, {"Mouse", "onMouseDown"}, {"Selection", "onSetFocus"}};
    std::string setup;
    for (const auto& [broadcaster, event] : listeners) {
        // Only its broadcaster names the listener once its variable is cleared.
        setup += Listener(
            "kept", broadcaster,
            {{event, Function(std::string("kept") + broadcaster, {}, Trace(Str(std::string("kept ") + event)))}});
        setup += Var("kept", "push undefined\n");
    }
    std::string round;
    for (const char* broadcaster : {"Key", "Mouse", "Selection"}) {
        round += Var("l", New("Object")) + CallMethod(broadcaster, "addListener", {Get("l")}) + "pop\n";
        round += CallMethod(broadcaster, "removeListener", {Get("l")}) + "pop\n";
    }
    round += CallMethod("Key", "isDown", {New("Object")}) + "pop\n" + CallMethod("Key", "getCode", {}) + "pop\n";
    round += CallMethod("Mouse", "setTrailerPosition", {New("Object"), New("Object")}) + "pop\n";
    round += CallMethod("Mouse", "setTrailerMode", {New("Object")}) + "pop\n";
    round += CallMethod("Selection", "setFocus", {New("Object")}) + "pop\n";
    round += CallMethod("Selection", "setSelection", {New("Object"), New("Object")}) + "pop\n";
    round += CallMethod("Selection", "getFocus", {}) + "pop\n";
    EXPECT_EQ(play.Run("", setup), std::vector<std::string>{});
    const size_t grown =
        ObjectsKeptBy(heap, [&] { EXPECT_EQ(play.Run("", Rounds(round, kRounds)), std::vector<std::string>{}); });
    // Kept for good, each round would leave ten objects.
    EXPECT_LT(grown, static_cast<size_t>(kRounds / 2));
    const std::vector<std::string> key = play.Key(Character('a'));
    EXPECT_NE(std::find(key.begin(), key.end(), "kept onKeyDown"), key.end());
    play.trace.lines.clear();
    EXPECT_TRUE(play.player.HandlePointerEvent(CorePlayer::kMouseDown, 100, 20, 0));
    EXPECT_NE(std::find(play.trace.lines.begin(), play.trace.lines.end(), "kept onMouseDown"), play.trace.lines.end());
    EXPECT_EQ(play.Run("", CallMethod("Selection", "setFocus", {Str("b")}) + "pop\n"),
              std::vector<std::string>{"kept onSetFocus"});
}

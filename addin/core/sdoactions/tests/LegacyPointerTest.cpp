// The legacy pointer tracking of movies made with the movie writer: pointer reports through the
// player's input entry point reach every clip's mouse blocks, and the clip or button under the
// pointer hears it roll over and out, presses, releases inside and outside, and drags out and
// back: a clip's handler ahead of its blocks, a button's condition actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/PlatformKeyEvent.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ButtonActions.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzRecords.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

constexpr uint16_t kBox = 1;
constexpr uint16_t kClip = 2;
constexpr uint16_t kButton = 3;
constexpr uint16_t kOlderButton = 4;
constexpr uint32_t kMouseDownEvent = 0x10;
constexpr uint32_t kPressEvent = 0x400;
constexpr uint32_t kKeyPressEvent = 0x20000;
constexpr int32_t kTabKind = 18;  // the platform's kind of the Tab key, also its button key code

// Pointer positions (twips): over "a" at (0, 0), over the button at (600, 0), over nothing.
constexpr int32_t kOverA[] = {100, 20};
constexpr int32_t kOverButton[] = {700, 20};
constexpr int32_t kOverNothing[] = {3000, 3000};
constexpr int32_t kOverOlderButton[] = {100, 1020};
constexpr int32_t kOverD[] = {6100, 5020};

std::vector<uint8_t> TraceCode(const std::string& text) { return Assemble(Trace(Str(text))); }

std::vector<uint8_t> PointerMovie() {
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSolidBox(kBox, 200, 50, 0xFF3366CCu);
    DwzWriter clip(8, SRECT{}, 0);
    clip.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    clip.ShowFrame();
    movie.DefineSprite(kClip, clip);
    DwzButtonRecord shown;
    shown.states = kButtonStateUp | kButtonStateOver | kButtonStateDown | kButtonStateHitTest;
    shown.id = kBox;
    shown.depth = 1;
    // One record may take several transitions.
    movie.DefineButton2(
        kButton, false, {shown},
        {DwzButtonCondition{kButtonIdleToOverUp, TraceCode("button over")},
         DwzButtonCondition{kButtonOverUpToIdle, TraceCode("button out")},
         DwzButtonCondition{kButtonOverUpToOverDown, TraceCode("button press")},
         DwzButtonCondition{kButtonOverDownToOverUp, TraceCode("button release")},
         DwzButtonCondition{kButtonOverDownToOutDown | kButtonOutDownToOverDown, TraceCode("button drag")},
         DwzButtonCondition{kButtonOutDownToIdle, TraceCode("button release outside")},
         DwzButtonCondition{'K' << kButtonKeyCodeShift, TraceCode("button key K")},
         DwzButtonCondition{kTabKind << kButtonKeyCodeShift, TraceCode("button tab")},
         // Only a button's first record for a key runs.
         DwzButtonCondition{'K' << kButtonKeyCodeShift, TraceCode("button key K again")}});
    // The older button's one block runs on release.
    movie.DefineButton(kOlderButton, {shown}, TraceCode("older button release"));
    DwzPlacement older;
    older.depth = 4;
    older.id = kOlderButton;
    GeomMatrix below;
    GeomMatrix::SetTranslation(0, 1000, &below, nullptr);
    older.matrix = below;
    movie.PlaceObject2(older);
    DwzPlacement a;
    a.depth = 1;
    a.id = kClip;
    a.name = "a";
    a.clipActions = {DwzClipEvent{kPressEvent, 0, TraceCode("a press block")},
                     DwzClipEvent{kKeyPressEvent, 'K', TraceCode("a key K")}};
    movie.PlaceObject2(a);
    DwzPlacement button;
    button.depth = 2;
    button.id = kButton;
    GeomMatrix at;
    GeomMatrix::SetTranslation(600, 0, &at, nullptr);
    button.matrix = at;
    movie.PlaceObject2(button);
    // A second instance of the button, out of the pointer's way: the first button that takes a
    // key takes it from the other.
    DwzPlacement twin;
    twin.depth = 5;
    twin.id = kButton;
    GeomMatrix aside;
    GeomMatrix::SetTranslation(4000, 2000, &aside, nullptr);
    twin.matrix = aside;
    movie.PlaceObject2(twin);
    // d, far away, hears every press through its mouse block.
    DwzPlacement d;
    d.depth = 3;
    d.id = kClip;
    d.name = "d";
    GeomMatrix far;
    GeomMatrix::SetTranslation(6000, 5000, &far, nullptr);
    d.matrix = far;
    d.clipActions = {DwzClipEvent{kMouseDownEvent, 0, TraceCode("d mouse down")}};
    movie.PlaceObject2(d);
    std::string code;
    for (const char* handler :
         {"onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut", "onDragOver", "onDragOut"})
        code +=
            SetMember("a", handler, Function(std::string("h") + handler, {}, Trace(Str(std::string("a ") + handler))));
    movie.DoAction(Assemble(code));
    movie.ShowFrame();
    return movie.Finish(false);
}

struct PointerPlay : MoviePlay {
    PointerPlay() : MoviePlay(PointerMovie()) {
        player.GetDisplayList()->m_stageRect = SRECT{0, 8000, 0, 6000};
        player.hitTest = &hits;
    }
    ~PointerPlay() { player.hitTest = nullptr; }
    Lines Pointer(int32_t kind, const int32_t* at) {
        trace.lines.clear();
        player.HandlePointerEvent(kind, at[0], at[1], kind == CorePlayer::kMouseUp ? 1 : 0);
        return trace.lines;
    }
    DisplayHitTest hits;
};

}  // namespace

TEST(LegacyPointerTest, TheClipOrButtonUnderThePointerHearsItsTransitions) {
    PointerPlay play;
    using P = CorePlayer;
    struct Step {
        const char* what;
        int32_t kind;
        const int32_t* at;
        Lines lines;
    };
    const Step steps[] = {
        {"over a", P::kMouseMove, kOverA, {"a onRollOver"}},
        {"press a: every clip's mouse block first",
         P::kMouseDown,
         kOverA,
         {"d mouse down", "a onPress", "a press block"}},
        {"dragged out", P::kMouseMove, kOverNothing, {"a onDragOut"}},
        {"still out", P::kMouseMove, kOverNothing, {}},
        {"back", P::kMouseMove, kOverA, {"a onDragOver"}},
        {"released on a", P::kMouseUp, kOverA, {"a onRelease"}},
        {"pressed again", P::kMouseDown, kOverA, {"d mouse down", "a onPress", "a press block"}},
        {"dragged over the button: only a hears it", P::kMouseMove, kOverButton, {"a onDragOut"}},
        {"released over the button", P::kMouseUp, kOverButton, {"a onReleaseOutside", "button over"}},
        {"button pressed", P::kMouseDown, kOverButton, {"d mouse down", "button press"}},
        {"button dragged out", P::kMouseMove, kOverNothing, {"button drag"}},
        {"button dragged back", P::kMouseMove, kOverButton, {"button drag"}},
        {"button released", P::kMouseUp, kOverButton, {"button release"}},
        {"from the button to a", P::kMouseMove, kOverA, {"button out", "a onRollOver"}},
        {"a rolled out", P::kMouseMove, kOverNothing, {"a onRollOut"}},
        {"button pressed and released outside", P::kMouseMove, kOverButton, {"button over"}},
        {"", P::kMouseDown, kOverButton, {"d mouse down", "button press"}},
        {"", P::kMouseMove, kOverNothing, {"button drag"}},
        {"", P::kMouseUp, kOverNothing, {"button release outside"}},
        {"a press on nothing", P::kMouseDown, kOverNothing, {"d mouse down"}},
        {"", P::kMouseUp, kOverNothing, {}},
        {"the older button", P::kMouseMove, kOverOlderButton, {}},
        {"", P::kMouseDown, kOverOlderButton, {"d mouse down"}},
        {"", P::kMouseUp, kOverOlderButton, {"older button release"}},
        {"released outside", P::kMouseDown, kOverOlderButton, {"d mouse down"}},
        {"", P::kMouseMove, kOverNothing, {}},
        {"", P::kMouseUp, kOverNothing, {}},
    };
    for (const Step& s : steps) EXPECT_EQ(play.Pointer(s.kind, s.at), s.lines) << s.what;
}

TEST(LegacyPointerTest, AClipItsOwnPressRemovesHearsNoMore) {
    PointerPlay play;
    // e, a copy of a at a script depth, removes itself when pressed.
    play.Run("",
             "push \"a\" \"e\" 16384\ncloneSprite\n" +
                 SetMember("e", "onPress", Function("pe", {}, Trace(Str("e press")) + Str("/e") + "removeSprite\n")) +
                 SetMember("e", "onRelease", Function("re", {}, Trace(Str("e release")))));
    // e lies above a and has no roll-over handler.
    EXPECT_EQ(play.Pointer(CorePlayer::kMouseMove, kOverA), Lines{});
    // e: it takes the press; its blocks (copied from a) went with it.
    EXPECT_EQ(play.Pointer(CorePlayer::kMouseDown, kOverA), (Lines{"d mouse down", "e press"}));
    EXPECT_EQ(play.Object("e"), nullptr);
    EXPECT_EQ(play.Pointer(CorePlayer::kMouseUp, kOverA), (Lines{"a onRollOver"}));
}

// d has no mouse clip actions: only once its script sets a handler does the shape hit test make
// it the pointer's target.
TEST(LegacyPointerTest, AClipWhoseScriptSetsAHandlerTakesThePointer) {
    PointerPlay play;
    EXPECT_EQ(play.Pointer(CorePlayer::kMouseDown, kOverD), Lines{"d mouse down"});
    EXPECT_EQ(play.Pointer(CorePlayer::kMouseUp, kOverD), Lines{});
    play.Run("", SetMember("d", "onRelease", Function("rd", {}, Trace(Str("d release")))));
    EXPECT_EQ(play.Pointer(CorePlayer::kMouseDown, kOverD), Lines{"d mouse down"});
    EXPECT_EQ(play.Pointer(CorePlayer::kMouseUp, kOverD), Lines{"d release"});
}

TEST(LegacyPointerTest, AKeyPressRunsTheButtonsKeyConditionsAndTheClipsKeyBlocks) {
    PointerPlay play;
    struct Case {
        const char* what;
        PlatformKeyEvent key;
        bool down;
        Lines lines;
    };
    const Case cases[] = {
        {"a character",
         PlatformKeyEvent('K', false, false, false, false, false, false, false, false, 0),
         true,
         {"a key K", "button key K"}},
        {"released", PlatformKeyEvent('K', false, false, false, false, false, false, false, false, 0), false, {}},
        {"another character",
         PlatformKeyEvent('k', false, false, false, false, false, false, false, false, 0),
         true,
         {}},
        {"a special key",
         PlatformKeyEvent(kTabKind, true, false, false, false, false, false, false, false, 0),
         true,
         {"button tab"}},
    };
    for (const Case& c : cases) {
        play.trace.lines.clear();
        play.player.HandleKeyEvent(c.key, c.down);
        EXPECT_EQ(play.trace.lines, c.lines) << c.what;
    }
}

namespace {

// e's onPress is a getter that removes e: asking whether e takes the pointer runs it while the
// player walks up from the object under the pointer, which must not read e's links afterwards.
TEST(LegacyPointerTest, AHandlerGetterThatRemovesItsClipEndsTheWalkUpSafely) {
    PointerPlay play;
    play.Run("",
             "push \"a\" \"e\" 16384\ncloneSprite\n" +
                 CallMethod("e", "addProperty",
                            {Str("onPress"), Function("ge", {}, Trace(Str("e getter")) + Str("/e") + "removeSprite\n"),
                             "push null\n"}));
    SObject* e = play.Object("e");
    ASSERT_NE(e, nullptr);
    SObject* box = e->m_bottomChild;
    ASSERT_NE(box, nullptr);
    play.trace.lines.clear();
    play.player.TrackLegacyPointer(play.player.GetDisplayList(), CorePlayer::kMouseDown, box);
    EXPECT_EQ(play.Object("e"), nullptr);
    EXPECT_EQ(play.trace.lines, Lines{"e getter"});
}

}  // namespace

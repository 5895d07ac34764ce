// Buttons of legacy movies made with the movie writer, driven by pointer reports through the
// player's input entry point: each shows its up, over and down records (drawn again where the
// state changed, by the renderer's incremental pass), is hit where its hit-test records are,
// menus pass the press from one to the next, and a named button's script object has the Button
// members, hears its handlers ahead of its condition actions and stops when disabled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ButtonActions.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzRecords.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

constexpr int32_t kTwips = 20;
constexpr int32_t kWidth = 160, kHeight = 90;  // pixels
constexpr uint32_t kStage = 0xFFFFFF;
constexpr uint32_t kUpColor = 0xFFCC2020u, kOverColor = 0xFF20A040u, kDownColor = 0xFF2040C0u;
constexpr uint32_t kStageColor = 0xFF000000u | kStage;
constexpr int32_t kSide = 40;     // the drawn states' square, pixels
constexpr int32_t kHitTall = 60;  // the hit state reaches 20 pixels below what is drawn
constexpr uint16_t kUp = 1, kOver = 2, kDown = 3, kHit = 4, kFirst = 10, kSecond = 11;

// The buttons' squares (pixels), and points inside them and in the hit state below them.
constexpr int32_t kFirstX = 10, kSecondX = 90, kTop = 10;

struct Point {
    int32_t x, y;  // pixels
};
constexpr Point kInFirst{kFirstX + 20, kTop + 20};
constexpr Point kInSecond{kSecondX + 20, kTop + 20};
constexpr Point kFirstHitOnly{kFirstX + 20, kTop + kSide + 10};
constexpr Point kNowhere{kWidth / 2, kHeight - 2};

std::vector<uint8_t> TraceCode(const std::string& text) { return Assemble(Trace(Str(text))); }

std::vector<DwzButtonRecord> StateRecords() {
    std::vector<DwzButtonRecord> records;
    const std::pair<uint8_t, uint16_t> states[] = {
        {kButtonStateUp, kUp}, {kButtonStateOver, kOver}, {kButtonStateDown, kDown}, {kButtonStateHitTest, kHit}};
    uint16_t depth = 1;
    for (const auto& [state, shape] : states) {
        DwzButtonRecord r;
        r.states = state;
        r.id = shape;
        r.depth = depth++;
        records.push_back(r);
    }
    return records;
}

// Condition actions that trace the button's name and the transition.
std::vector<DwzButtonCondition> TracedConditions(const std::string& name) {
    const std::pair<uint16_t, const char*> kinds[] = {{kButtonIdleToOverUp, "over"},
                                                      {kButtonOverUpToIdle, "out"},
                                                      {kButtonOverUpToOverDown, "press"},
                                                      {kButtonOverDownToOverUp, "release"},
                                                      {kButtonOverDownToOutDown, "drag out"},
                                                      {kButtonOutDownToOverDown, "drag over"},
                                                      {kButtonOutDownToIdle, "release outside"},
                                                      {kButtonIdleToOverDown, "menu over"},
                                                      {kButtonOverDownToIdle, "menu out"}};
    std::vector<DwzButtonCondition> out;
    for (const auto& [bits, what] : kinds) out.push_back({bits, TraceCode(name + " " + what)});
    return out;
}

DwzPlacement Placed(uint16_t depth, uint16_t id, const std::string& name, int32_t x) {
    DwzPlacement p;
    p.depth = depth;
    p.id = id;
    p.name = name;
    GeomMatrix at;
    GeomMatrix::SetTranslation(x * kTwips, kTop * kTwips, &at, nullptr);
    p.matrix = at;
    return p;
}

// Two buttons of the same records: "first" (the newer tag, tracking as a menu when asked) and
// "second" (the newer tag too for menus, else the older tag with its one release block).
// A second frame, when asked, replaces "first" by a button of the same name at depth 3.
std::vector<uint8_t> ButtonMovie(bool menus, bool replaceFirst = false) {
    DwzWriter movie(8, SRECT{0, kWidth * kTwips, 0, kHeight * kTwips}, 12 << 8);
    movie.SetBackgroundColor(kStage);
    movie.DefineSolidBox(kUp, kSide * kTwips, kSide * kTwips, kUpColor);
    movie.DefineSolidBox(kOver, kSide * kTwips, kSide * kTwips, kOverColor);
    movie.DefineSolidBox(kDown, kSide * kTwips, kSide * kTwips, kDownColor);
    movie.DefineSolidBox(kHit, kSide * kTwips, kHitTall * kTwips, 0xFF000000u);
    movie.DefineButton2(kFirst, menus, StateRecords(), TracedConditions("first"));
    if (menus)
        movie.DefineButton2(kSecond, true, StateRecords(), TracedConditions("second"));
    else
        movie.DefineButton(kSecond, StateRecords(), TraceCode("second release"));
    movie.PlaceObject2(Placed(1, kFirst, "first", kFirstX));
    movie.PlaceObject2(Placed(2, kSecond, "second", kSecondX));
    movie.ShowFrame();
    if (replaceFirst) {
        movie.RemoveObject2(1);
        movie.PlaceObject2(Placed(3, kFirst, "first", kFirstX));
        movie.ShowFrame();
    }
    return movie.Finish(false);
}

// A player whose screen updates draw into a canvas in memory through the renderer's incremental
// pass (only what changed is drawn again).
struct DrawingPlayer : ActionPlayer {
    DrawingPlayer() : renderer(GetDisplayList()) {}
    void UpdateScreen(DisplayList*) override {
        ++screenUpdates;
        renderer.UpdateScreen(&canvas, kStage);
    }
    MemoryCanvas canvas;
    DisplayRenderer renderer;
    int32_t screenUpdates = 0;
};

struct ButtonPlay : MoviePlayOf<DrawingPlayer> {
    explicit ButtonPlay(bool menus, bool replaceFirst = false) : MoviePlayOf(ButtonMovie(menus, replaceFirst)) {
        DisplayList* display = player.GetDisplayList();
        display->m_stageRect = SRECT{0, kWidth * kTwips, 0, kHeight * kTwips};
        player.hitTest = &hits;
        EXPECT_TRUE(player.canvas.Allocate(kWidth, kHeight));
        display->SetCamera(movie().FrameRect(), SRECT{0, kWidth, 0, kHeight}, 1, DisplayList::kShowAll);
        player.UpdateScreen(display);
    }
    ~ButtonPlay() { player.hitTest = nullptr; }
    // The pointer's report; the player draws what it changed.
    Lines Pointer(int32_t kind, Point at) {
        trace.lines.clear();
        player.HandlePointerEvent(kind, at.x * kTwips, at.y * kTwips, kind == CorePlayer::kMouseUp ? 1 : 0);
        return trace.lines;
    }
    uint32_t Pixel(Point at) const { return player.canvas.Pixel(at.x, at.y); }
    DisplayHitTest hits;
};

constexpr int32_t kMove = CorePlayer::kMouseMove, kDownEvent = CorePlayer::kMouseDown, kUpEvent = CorePlayer::kMouseUp;

struct Step {
    const char* what;
    int32_t kind;
    Point at;
    uint32_t first, second;  // the colours the two buttons show
    Lines lines;
};

void Drive(ButtonPlay* play, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        EXPECT_EQ(play->Pointer(s.kind, s.at), s.lines) << s.what;
        EXPECT_EQ(play->Pixel(kInFirst), s.first) << s.what;
        EXPECT_EQ(play->Pixel(kInSecond), s.second) << s.what;
        // The hit state is never drawn.
        EXPECT_EQ(play->Pixel(kFirstHitOnly), kStageColor) << s.what;
    }
}

}  // namespace

TEST(LegacyButtonStatesTest, ButtonsShowTheStateThePointerGivesThem) {
    ButtonPlay play(false);
    EXPECT_EQ(play.Pixel(kInFirst), kUpColor);
    EXPECT_EQ(play.Pixel(kInSecond), kUpColor);
    Drive(&play,
          {
              {"into the hit state below the drawing", kMove, kFirstHitOnly, kOverColor, kUpColor, {"first over"}},
              {"onto the drawing", kMove, kInFirst, kOverColor, kUpColor, {}},
              {"pressed", kDownEvent, kInFirst, kDownColor, kUpColor, {"first press"}},
              {"dragged out", kMove, kNowhere, kOverColor, kUpColor, {"first drag out"}},
              {"dragged over the other: the press stays", kMove, kInSecond, kOverColor, kUpColor, {}},
              {"back", kMove, kInFirst, kDownColor, kUpColor, {"first drag over"}},
              {"released", kUpEvent, kInFirst, kOverColor, kUpColor, {"first release"}},
              {"away", kMove, kNowhere, kUpColor, kUpColor, {"first out"}},
              {"the older button", kMove, kInSecond, kUpColor, kOverColor, {}},
              {"", kDownEvent, kInSecond, kUpColor, kDownColor, {}},
              {"", kUpEvent, kInSecond, kUpColor, kOverColor, {"second release"}},
              {"pressed and released outside", kDownEvent, kInSecond, kUpColor, kDownColor, {}},
              {"", kMove, kNowhere, kUpColor, kOverColor, {}},
              {"", kUpEvent, kNowhere, kUpColor, kUpColor, {}},
          });
}

TEST(LegacyButtonStatesTest, MenusPassThePressFromOneToTheNext) {
    struct Case {
        const char* what;
        bool menus;        // the characters' flag
        std::string code;  // run before the pointer moves
    };
    const Case cases[] = {
        {"the characters track as menus", true, ""},
        {"script makes the first one a menu", false,
         SetMember("first", "trackAsMenu", Bool(true)) + SetMember("second", "trackAsMenu", Bool(true))},
    };
    for (const Case& c : cases) {
        ButtonPlay play(c.menus);
        play.Run("", c.code);
        if (!c.menus) {
            // The older button has no conditions of its own but the menu flag; only the first
            // one's transitions trace.
            Drive(
                &play,
                {
                    {"pressed on the first", kDownEvent, kInFirst, kDownColor, kUpColor, {"first over", "first press"}},
                    {"dragged to the second", kMove, kInSecond, kUpColor, kDownColor, {"first menu out"}},
                    {"released there", kUpEvent, kInSecond, kUpColor, kOverColor, {"second release"}},
                });
            continue;
        }
        Drive(&play,
              {
                  {"pressed on the first", kDownEvent, kInFirst, kDownColor, kUpColor, {"first over", "first press"}},
                  {"dragged to the second",
                   kMove,
                   kInSecond,
                   kUpColor,
                   kDownColor,
                   {"first menu out", "second menu over"}},
                  {"off both", kMove, kNowhere, kUpColor, kUpColor, {"second menu out"}},
                  {"back to the first", kMove, kInFirst, kDownColor, kUpColor, {"first menu over"}},
                  {"to the second", kMove, kInSecond, kUpColor, kDownColor, {"first menu out", "second menu over"}},
                  {"released there", kUpEvent, kInSecond, kUpColor, kOverColor, {"second release"}},
                  {"away", kMove, kNowhere, kUpColor, kUpColor, {"second out"}},
                  {"pressed on nothing and dragged onto a menu", kDownEvent, kNowhere, kUpColor, kUpColor, {}},
                  {"", kMove, kInFirst, kDownColor, kUpColor, {"first menu over"}},
                  {"", kUpEvent, kInFirst, kOverColor, kUpColor, {"first release"}},
              });
    }
}

TEST(LegacyButtonStatesTest, AButtonsObjectHearsItsHandlersFirstAndStopsWhenDisabled) {
    ButtonPlay play(false);
    EXPECT_EQ(
        play.Run("", Trace(CallMethod("first", "getDepth", {})) + Trace(Get("first") + Get("Button") + "instanceOf\n")),
        (Lines{"-16383", "true"}));
    // tabIndex: none until set; null clears it again.
    EXPECT_EQ(play.Run("", "push \"first\"\ngetVariable\npush \"tabIndex\"\ngetMember\ntypeOf\ntrace\n" +
                               SetMember("first", "tabIndex", Num(4.7)) + Trace(Get("first.tabIndex")) +
                               SetMember("first", "tabIndex", "push null\n") +
                               "push \"first\"\ngetVariable\npush \"tabIndex\"\ngetMember\ntypeOf\ntrace\n"),
              (Lines{"undefined", "4", "undefined"}));
    // The same object each time, so that what script puts on it stays.
    EXPECT_EQ(play.Run("", Trace(Get("first") + Get("first") + "strictEquals\n")), Lines{"true"});
    std::string handlers;
    for (const char* h : {"onRollOver", "onPress", "onRelease", "onRollOut"})
        handlers += SetMember(
            "first", h,
            Function(std::string("h") + h, {},
                     Trace(Str(std::string("handler ") + h)) + Trace(Get("this") + Get("first") + "strictEquals\n")));
    play.Run("", handlers);
    Drive(&play,
          {
              {"over", kMove, kInFirst, kOverColor, kUpColor, {"handler onRollOver", "true", "first over"}},
              {"press", kDownEvent, kInFirst, kDownColor, kUpColor, {"handler onPress", "true", "first press"}},
              {"release", kUpEvent, kInFirst, kOverColor, kUpColor, {"handler onRelease", "true", "first release"}},
          });
    // Disabled while the pointer is over it: it shows its up state and hears nothing.
    play.Run("", SetMember("first", "enabled", Bool(false)));
    Drive(&play, {
                     {"disabled: moved", kMove, kInFirst, kUpColor, kUpColor, {}},
                     {"disabled: pressed", kDownEvent, kInFirst, kUpColor, kUpColor, {}},
                     {"disabled: released", kUpEvent, kInFirst, kUpColor, kUpColor, {}},
                 });
    play.Run("", SetMember("first", "enabled", Bool(true)));
    Drive(&play, {{"enabled again", kMove, kNowhere, kUpColor, kUpColor, {}},
                  {"", kMove, kInFirst, kOverColor, kUpColor, {"handler onRollOver", "true", "first over"}}});
}

// A named button's object takes the clip property names: they read and move, fade and hide the
// button itself rather than making variables.
TEST(LegacyButtonStatesTest, AButtonsObjectTakesTheClipPropertyNames) {
    ButtonPlay play(false);
    const auto member = [](const char* name) {
        return "push \"first\"\ngetVariable\npush \"" + std::string(name) + "\"\ngetMember\ntrace\n";
    };
    EXPECT_EQ(play.Run("", member("_name") + member("_target") + member("_currentframe") +
                               SetMember("first", "_x", Num(40)) + SetMember("first", "_alpha", Num(25)) +
                               SetMember("first", "_visible", Bool(false)) + member("_x") + member("_alpha") +
                               member("_visible")),
              (Lines{"first", "/first", "undefined", "40", "25", "false"}));
}

TEST(LegacyButtonStatesTest, TheCursorIsTheHandOverButtonsUnlessTheirObjectSaysNot) {
    ButtonPlay play(false);
    struct Step {
        const char* what;
        Point at;
        std::string code;  // run before the pointer moves
        int32_t cursor;
    };
    const Step steps[] = {
        {"over nothing", kNowhere, "", CorePlayer::kCursorArrow},
        {"over a button", kInFirst, "", CorePlayer::kCursorHand},
        {"turned off while over it: read once while the pointer stays", kFirstHitOnly,
         SetMember("first", "useHandCursor", Bool(false)), CorePlayer::kCursorHand},
        {"left", kNowhere, "", CorePlayer::kCursorArrow},
        {"back: read again", kInFirst, "", CorePlayer::kCursorArrow},
        {"the other button", kInSecond, "", CorePlayer::kCursorHand},
    };
    for (const Step& s : steps) {
        play.Run("", s.code);
        play.Pointer(kMove, s.at);
        EXPECT_EQ(play.player.cursorType, s.cursor) << s.what;
    }
    play.player.ShowMouse(false);
    EXPECT_EQ(play.player.GetCursorType(), CorePlayer::kCursorNone);
}

TEST(LegacyButtonStatesTest, AButtonObjectActsOnItsOwnButtonOnly) {
    ButtonPlay play(false, true);
    const std::string typeOfDepth = CallMethod("old", "getDepth", {}) + "typeOf\ntrace\n";
    EXPECT_EQ(play.Run("", Var("old", Get("first")) + SetMember("old", "blendMode", Str("multiply")) +
                               Trace(Get("old.blendMode")) + Trace(CallMethod("old", "getDepth", {}))),
              (Lines{"multiply", "-16383"}));
    // A Button made by script stands for no button.
    EXPECT_EQ(play.Run("", Var("made", New("Button")) + CallMethod("made", "getDepth", {}) + "typeOf\ntrace\n"),
              Lines{"undefined"});
    play.Advance();
    // The button it stood for went; the one now placed under its name has an object of its own.
    EXPECT_EQ(play.Run("", typeOfDepth + Trace(CallMethod("first", "getDepth", {})) +
                               Trace(Get("first") + Get("old") + "strictEquals\n") + Trace(Get("first.blendMode"))),
              (Lines{"undefined", "-16381", "false", "undefined"}));
}

TEST(LegacyButtonStatesTest, AHandlerThatTakesItsButtonAwayEndsTheEvent) {
    ButtonPlay play(false, true);
    // Its press handler moves the timeline to the frame that places another button as "first".
    play.Run(
        "", SetMember("first", "onPress", Function("goes", {}, Trace(Str("handler onPress")) + "gotoFrame 1\nstop\n")));
    Drive(&play, {
                     {"over", kMove, kInFirst, kOverColor, kUpColor, {"first over"}},
                     // The old button's conditions do not run; the new one shows its up state.
                     {"pressed: it goes", kDownEvent, kInFirst, kUpColor, kUpColor, {"handler onPress"}},
                     {"released over the new one", kUpEvent, kInFirst, kOverColor, kUpColor, {"first over"}},
                 });
}

TEST(LegacyButtonStatesTest, AScalingGridIsReadBeforeItsButtonIsLookedUp) {
    ButtonPlay play(false, true);
    play.Run("", SetMember("first", "scale9Grid", "push \"x\" 1 \"y\" 2 \"width\" 30 \"height\" 40 4\ninitObject\n"));
    SObject* first = play.player.GetDisplayList()->Root()->FindChild(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SObjectAuxiliaryData::Read(first).scale9Grid, (SRECT{20, 620, 40, 840}));
    // Reading the rectangle's width takes the button away: the call then does nothing to it.
    EXPECT_EQ(play.Run("", Var("old", Get("first")) + Var("r", "push \"x\" 1 \"y\" 2 \"height\" 4 3\ninitObject\n") +
                               CallMethod("r", "addProperty",
                                          {Str("width"), Function("w", {}, "gotoFrame 1\nstop\npush 30\nreturn\n"),
                                           "push null\n"}) +
                               "pop\n" + SetMember("old", "scale9Grid", Get("r")) + CallMethod("old", "getDepth", {}) +
                               "typeOf\ntrace\n"),
              Lines{"undefined"});
    EXPECT_EQ(play.player.GetDisplayList()->Root()->FindChild(1), nullptr);
}

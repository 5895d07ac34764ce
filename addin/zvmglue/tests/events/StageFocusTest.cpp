// The stage's focus on script Sprites that leave the stage and are collected, or were never on it,
// and the soft keyboard it asks the view for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sobject/testing/ScriptedView.h"
#include "core/splay/DwzTags.h"
#include "core/testing/InstanceGlobals.h"
#include "dwz/DwzWriter.h"

namespace {

using namespace stagemovie;

const char* const kFocusClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Focus extends Sprite {
    private var holder: Sprite;
    private var box: Sprite;
    private var ticks: int = 0;
    public function Focus() {
        super();
        this.holder = new Sprite();
        this.box = new Sprite();
        this.box.graphics.beginFill(0x0000FF);
        this.box.graphics.drawRect(0, 0, 10, 10);
        this.holder.addChild(this.box);
        this.addChild(this.holder);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        if (this.ticks == 1) {
            this.stage.focus = this.box;
            trace("focused", this.stage.focus == this.box);
        } else if (this.ticks == 2) {
            // The focused sprite leaves the stage with its holder, then nothing keeps either.
            this.removeChild(this.holder);
            this.holder = null;
            this.box = null;
            trace("removed", this.stage.focus);
        } else if (this.ticks == 3) {
            trace("collected", this.stage.focus);
            this.stage.focus = this;
            // A sprite that was never on the stage takes no focus.
            this.stage.focus = new Sprite();
            trace("off the stage", this.stage.focus == this);
        } else {
            trace("kept", this.stage.focus == this);
        }
    }
}
}
)";

TEST(StageFocus, ASpriteOffTheStageHoldsNoFocusAndMayBeCollected) {
    // Each tick starts with a full collection, so what left the stage is freed before script asks.
    MovieRun run = Play(DocumentMovie(kFocusClasses, "Focus", 1), 4,
                        [&](CorePlayer* player, PlayerZvmCore*, int32_t) { player->gc()->collect(); });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_FALSE(run.aborted);
    const Lines expected = {"focused true",       "-- tick", "removed null", "-- tick", "collected null",
                            "off the stage true", "-- tick", "kept true",    "-- tick"};
    EXPECT_EQ(run.lines, expected);
}

}  // namespace

namespace {

using namespace stagemovie;

// The timeline places a clip; script gives it a child of its own and focuses that child; the
// timeline then removes the clip, and nothing keeps either.
const char* const kPlacedClipFocusClasses = R"(
package {
import zorvel.display.DisplayObject;
import zorvel.display.MovieClip;
import zorvel.display.Sprite;
public class PlacedFocus extends MovieClip {
    public function PlacedFocus() {
        super();
        this.addFrameScript(0, this.frame1, 1, this.frame2, 2, this.frame3);
    }
    private function frame1(): void {
        var clip: MovieClip = this.getChildAt(0) as MovieClip;
        var inner: Sprite = new Sprite();
        inner.graphics.beginFill(0x0000FF);
        inner.graphics.drawRect(0, 0, 10, 10);
        clip.addChild(inner);
        this.stage.focus = inner;
        trace("focused", this.stage.focus == inner);
    }
    private function frame2(): void { trace("removed", this.numChildren, this.stage.focus); }
    private function frame3(): void {
        this.stop();
        trace("collected", this.stage.focus);
    }
}
}
)";

TEST(StageFocus, AScriptChildOfAClipTheTimelineRemovesLosesTheFocusBeforeItIsCollected) {
    constexpr uint16_t kBox = 1, kClip = 2;
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DefineSolidBox(kBox, 200, 200, 0xFF00FF00);
    DwzWriter inner(12, SRECT{0, 0, 0, 0}, kRate);
    inner.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    inner.ShowFrame();
    writer.DefineSprite(kClip, inner);
    writer.DoAbc(0, "main", Compile(kPlacedClipFocusClasses));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "PlacedFocus"}}));
    writer.PlaceObject2(1, kClip, nullptr, nullptr, nullptr);
    writer.ShowFrame();
    writer.RemoveObject2(1);
    writer.ShowFrame();
    writer.ShowFrame();
    // A full collection before every tick frees the removed clip and its child once nothing keeps
    // them; the focus must not still name the child then.
    MovieRun run =
        Play(writer.Finish(false), 3, [](CorePlayer* player, PlayerZvmCore*, int32_t) { player->gc()->collect(); });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_FALSE(run.aborted);
    const Lines expected = {"focused true", "removed 0 null", "-- tick", "collected null", "-- tick", "-- tick"};
    EXPECT_EQ(run.lines, expected);
}

}  // namespace

namespace {

using namespace stagemovie;

// Two buttons in tab order; the document hears the focus events they send up. Script moves the
// focus on the first ticks; the test tabs on the later ones, the last tab refused by a listener.
const char* const kFocusEventClasses = R"(
package {
import zorvel.display.SimpleButton;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.FocusEvent;
public class FocusEvents extends Sprite {
    private var a: SimpleButton;
    private var b: SimpleButton;
    private var ticks: int = 0;
    private var refuse: Boolean = false;
    private function box(name: String, x: int, index: int): SimpleButton {
        var face: Sprite = new Sprite();
        face.graphics.beginFill(0x00FF00);
        face.graphics.drawRect(x, 0, 10, 10);
        var button: SimpleButton = new SimpleButton(face, face, face, face);
        button.name = name;
        button.tabIndex = index;
        this.addChild(button);
        return button;
    }
    private function heard(e: FocusEvent): void {
        trace(e.type, e.target.name, e.relatedObject != null ? e.relatedObject.name : null, e.keyCode, e.bubbles,
              e.cancelable, e.eventPhase);
        if (this.refuse && e.type == FocusEvent.KEY_FOCUS_CHANGE) e.preventDefault();
    }
    public function FocusEvents() {
        super();
        this.a = this.box("a", 0, 1);
        this.b = this.box("b", 20, 2);
        this.addEventListener(FocusEvent.FOCUS_IN, this.heard);
        this.addEventListener(FocusEvent.FOCUS_OUT, this.heard);
        this.addEventListener(FocusEvent.KEY_FOCUS_CHANGE, this.heard);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        if (this.ticks == 1) this.stage.focus = this.a;
        if (this.ticks == 2) this.stage.focus = this.b;
        if (this.ticks == 3) this.refuse = true;
        if (this.ticks == 4) trace("kept", this.stage.focus == this.a);
    }
}
}
)";

// A container whose tabChildren is false keeps its children out of the tab order; the setter
// tells "tabChildrenChange" only when the value changes.
const char* const kTabChildren = R"(
package {
import zorvel.display.SimpleButton;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.FocusEvent;
public class TabChildren extends Sprite {
    private var holder: Sprite = new Sprite();
    private var ticks: int = 0;
    private function box(name: String, x: int): SimpleButton {
        var face: Sprite = new Sprite();
        face.graphics.beginFill(0x00FF00);
        face.graphics.drawRect(x, 0, 10, 10);
        var button: SimpleButton = new SimpleButton(face, face, face, face);
        button.name = name;
        return button;
    }
    public function TabChildren() {
        super();
        this.holder.addChild(this.box("a", 0));
        this.holder.addChild(this.box("b", 20));
        this.addChild(this.holder);
        this.addChild(this.box("c", 40));
        this.addEventListener(Event.TAB_CHILDREN_CHANGE, function(e: Event): void {
            trace(e.type, e.target == holder, e.bubbles, e.cancelable); });
        trace("default", this.holder.tabChildren);
        this.holder.tabChildren = false;
        this.holder.tabChildren = false;
        trace("set", this.holder.tabChildren);
        this.addEventListener(FocusEvent.FOCUS_IN, function(e: FocusEvent): void { trace("focus", e.target.name); });
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        if (++this.ticks == 2) this.holder.tabChildren = true;
    }
}
}
)";

TEST(StageFocus, AContainersTabChildrenKeepsThemOutOfTheTabOrder) {
    MovieRun run =
        Play(DocumentMovie(kTabChildren, "TabChildren", 1), 4, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick >= 1) player->GetDisplayList()->TabToNext(false, nullptr);
        });
    EXPECT_EQ(run.uncaught, 0);
    // Tabs reach c alone while the holder's children are kept out, then a and b.
    EXPECT_EQ(run.lines,
              (Lines{"default true", "tabChildrenChange true true false", "set false", "-- tick", "focus c",
                     "tabChildrenChange true true false", "-- tick", "focus a", "-- tick", "focus b", "-- tick"}));
}

TEST(StageFocus, FocusChangesReachScriptAsFocusEvents) {
    MovieRun run = Play(DocumentMovie(kFocusEventClasses, "FocusEvents", 1), 4,
                        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
                            if (tick >= 2) player->GetDisplayList()->TabToNext(false, nullptr);
                        });
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "focusIn a null 0 true false 3",
        "-- tick",
        "focusOut a b 0 true false 3",
        "focusIn b a 0 true false 3",
        "-- tick",
        // Tab from the last stop goes round to the first; the key value is the shift state.
        "keyFocusChange b a 0 true true 3",
        "focusOut b a 0 true false 3",
        "focusIn a b 2 true false 3",
        "-- tick",
        // Refused: the focus stays.
        "keyFocusChange a b 0 true true 3",
        "kept true",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

}  // namespace

namespace {

using namespace stagemovie;

// Sprites script made, two of them tab-enabled in order and one not: Tab goes between the two.
const char* const kScriptSpriteTabClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.FocusEvent;
public class TabSprites extends Sprite {
    private function box(name: String, x: int, index: int, tab: Boolean): void {
        var s: Sprite = new Sprite();
        s.graphics.beginFill(0x00FF00);
        s.graphics.drawRect(x, 0, 10, 10);
        s.name = name;
        s.tabIndex = index;
        s.tabEnabled = tab;
        this.addChild(s);
    }
    public function TabSprites() {
        super();
        this.box("a", 0, 1, true);
        this.box("skipped", 20, 2, false);
        this.box("b", 40, 3, true);
        this.addEventListener(FocusEvent.FOCUS_IN, function(e: FocusEvent): void { trace("in", e.target.name); });
    }
}
}
)";

TEST(StageFocus, TabStopsOnTabEnabledSpritesScriptMade) {
    MovieRun run = Play(DocumentMovie(kScriptSpriteTabClasses, "TabSprites", 1), 3,
                        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
                            if (tick >= 1) player->GetDisplayList()->TabToNext(false, nullptr);
                        });
    EXPECT_EQ(run.uncaught, 0);
    // The sprite that is not tab-enabled is passed over.
    EXPECT_EQ(run.lines, (Lines{"-- tick", "in a", "-- tick", "in b", "-- tick"}));
}

}  // namespace

namespace {

using namespace stagemovie;

// In tab order: a sprite that asks for a soft keyboard, one that does not, and another that asks.
const char* const kTypingClasses = R"(
package {
import zorvel.display.Sprite;
public class Typing extends Sprite {
    private function box(x: int, index: int, keyboard: Boolean): void {
        var s: Sprite = new Sprite();
        s.graphics.beginFill(0x00FF00);
        s.graphics.drawRect(x, 0, 10, 10);
        s.tabIndex = index;
        s.tabEnabled = true;
        s.needsSoftKeyboard = keyboard;
        this.addChild(s);
    }
    public function Typing() {
        super();
        this.box(0, 1, true);
        this.box(20, 2, false);
        this.box(40, 3, true);
    }
}
}
)";

// requestSoftKeyboard: refused while the object does not ask for a keyboard or the view has none to
// offer; otherwise the object takes the focus and the view's answer comes back.
const char* const kAskingForAKeyboard = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.geom.Rectangle;
public class Asking extends Sprite {
    private var box: Sprite = new Sprite();
    private var turns: int = 0;
    public function Asking() {
        super();
        this.box.name = "box";
        this.addChild(this.box);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        // From the second frame on, when the test has given the player its view.
        if (++this.turns < 2) return;
        this.removeEventListener(Event.ENTER_FRAME, this.onEnter);
        trace("not asking", this.box.requestSoftKeyboard(), this.stage.focus == this.box);
        this.box.needsSoftKeyboard = true;
        trace("asking", this.box.requestSoftKeyboard(), this.stage.focus == this.box);
        var area: Rectangle = new Rectangle(1, 2, 3, 4);
        this.box.softKeyboardInputAreaOfInterest = area;
        this.box.accessibilityImplementation = this;
        trace(this.box.softKeyboardInputAreaOfInterest == area, this.box.accessibilityImplementation == this);
    }
}
}
)";

TEST(StageFocus, ASoftKeyboardIsRequestedOnlyByObjectsThatAskForOne) {
    for (const bool offered : {false, true}) {
        ScriptedViewOf<> shownView;
        ScriptedView& view = shownView.client;
        view.softKeyboard = offered;
        MovieRun run = Play(DocumentMovie(kAskingForAKeyboard, "Asking", 1), 2,
                            [&](CorePlayer* player, PlayerZvmCore*, int32_t) { player->SetView(&shownView.view); });
        EXPECT_EQ(run.uncaught, 0);
        const Lines expected = {"-- tick", "not asking false false",
                                offered ? "asking true true" : "asking false false", "true true", "-- tick"};
        EXPECT_EQ(run.lines, expected) << offered;
        const bool asked = std::find(view.typing.begin(), view.typing.end(), "keyboard asked") != view.typing.end();
        EXPECT_EQ(asked, offered);
    }
}

TEST(StageFocus, TheSoftKeyboardIsUpWhileTheFocusedObjectAsksForIt) {
    ScriptedViewOf<> shownView;
    ScriptedView& view = shownView.client;
    std::vector<Lines> perTab;
    MovieRun run =
        Play(DocumentMovie(kTypingClasses, "Typing", 1), 5, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            player->SetView(&shownView.view);
            if (tick < 1) return;
            view.typing.clear();
            player->GetDisplayList()->TabToNext(false, nullptr);
            perTab.push_back(view.typing);
        });
    EXPECT_EQ(run.uncaught, 0);
    // Each Tab clears the typing focus first (input enabled, nothing typed to end); the wrap from
    // the last sprite to the first keeps the keyboard up.
    const std::vector<Lines> expected = {
        {"input on", "keyboard up"},
        {"input on", "keyboard down"},
        {"input on", "keyboard up"},
        {"input on"},
    };
    EXPECT_EQ(perTab, expected);
}

}  // namespace

namespace {

using namespace stagemovie;

// "a" and "b" take tab focus, "plain" does not; the focused object's "mouseFocusChange" bubbles
// here, and a press toward "b" is refused.
const char* const kPressFocusClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.FocusEvent;
public class PressFocus extends Sprite {
    private function box(name: String, x: int, tab: Boolean): void {
        var s: Sprite = new Sprite();
        s.graphics.beginFill(0x00FF00);
        s.graphics.drawRect(0, 0, 10, 10);
        s.x = x;
        s.name = name;
        s.tabEnabled = tab;
        this.addChild(s);
    }
    public function PressFocus() {
        super();
        this.box("a", 0, true);
        this.box("plain", 20, false);
        this.box("b", 40, true);
        this.addEventListener(FocusEvent.FOCUS_IN, function(e: FocusEvent): void { trace("in", e.target.name); });
        this.addEventListener(FocusEvent.MOUSE_FOCUS_CHANGE, function(e: FocusEvent): void {
            trace("mouseFocusChange", e.target.name, e.relatedObject.name);
            if (e.relatedObject.name == "b") e.preventDefault();
        });
    }
}
}
)";

// A press on an object that takes tab focus gives it the tab focus and the focus; a press elsewhere first asks the
// focus's script, then clears the tab focus and keeps the focus; a refused press changes nothing.
TEST(StageFocus, APressMovesTheTabFocusToWhatTakesIt) {
    constexpr int32_t kTwips = 20;
    DisplayHitTest hits;
    std::vector<std::string> tabFocus;
    MovieRun run = Play(DocumentMovie(kPressFocusClasses, "PressFocus", 1), 4,
                        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
                            player->hitTest = &hits;
                            DisplayList* list = player->GetDisplayList();
                            const int32_t x[] = {0, 5, 25, 45};
                            if (tick < 1 || tick > 3) return;
                            player->HandlePointerEvent(CorePlayer::kMouseDown, x[tick] * kTwips, 5 * kTwips, 0);
                            player->HandlePointerEvent(CorePlayer::kMouseUp, x[tick] * kTwips, 5 * kTwips, -1);
                            tabFocus.push_back(list->tabFocusObject == nullptr ? "none" : "tab focus");
                        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"-- tick", "in a", "-- tick", "mouseFocusChange a plain", "-- tick",
                                "mouseFocusChange a b", "-- tick"}));
    EXPECT_EQ(tabFocus, (std::vector<std::string>{"tab focus", "none", "none"}));
}

// While an earlier press is held (its release not yet handed to a player) a press moves no focus:
// the focus's script is not asked and the tab focus stays.
TEST(StageFocus, APressWhileAnotherIsHeldMovesNoFocus) {
    constexpr int32_t kTwips = 20;
    ASSERT_EQ(CoreGlobals::Instance(), nullptr);
    InstanceGlobals process;
    DisplayHitTest hits;
    std::vector<std::string> tabFocus;
    MovieRun run = Play(
        DocumentMovie(kPressFocusClasses, "PressFocus", 1), 3, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            player->hitTest = &hits;
            DisplayList* list = player->GetDisplayList();
            CoreGlobals* globals = player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
            ASSERT_NE(globals, nullptr);
            const int32_t x[] = {0, 5, 25};
            if (tick < 1 || tick > 2) return;
            globals->buttonHeld = tick == 2;
            player->HandlePointerEvent(CorePlayer::kMouseDown, x[tick] * kTwips, 5 * kTwips, 0);
            player->HandlePointerEvent(CorePlayer::kMouseUp, x[tick] * kTwips, 5 * kTwips, -1);
            globals->buttonHeld = false;
            tabFocus.push_back(list->tabFocusObject == nullptr ? "none" : "tab focus");
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"-- tick", "in a", "-- tick", "-- tick"}));
    EXPECT_EQ(tabFocus, (std::vector<std::string>{"tab focus", "tab focus"}));
}

}  // namespace

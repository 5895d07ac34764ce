// Pointer events of the player reach the script objects of a movie as MouseEvents: the object
// under the pointer is the target, with its local point and the object the pointer came from or
// went to, and whether the button is down; mouseChildren, mouseEnabled and a Sprite's hitArea
// change which object that is.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/sdisplay/DisplayHitTest.h"

namespace {

using namespace stagemovie;

constexpr int32_t kTwips = 20;

// "a" at (10, 10) and "b" at (40, 10), 20 pixels square, in "group"; "area", hidden, at (10, 40).
const char* const kPointerClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.MouseEvent;
public class Pointer extends Sprite {
    private var group: Sprite = new Sprite();
    private var a: Sprite;
    private var b: Sprite;
    private var area: Sprite;
    private var ticks: int = 0;
    private function box(name: String, x: int, y: int, size: int): Sprite {
        var s: Sprite = new Sprite();
        s.name = name;
        s.graphics.beginFill(0x3366CC);
        s.graphics.drawRect(0, 0, size, size);
        s.x = x;
        s.y = y;
        return s;
    }
    public function Pointer() {
        super();
        this.group.name = "group";
        this.a = this.box("a", 10, 10, 20);
        this.b = this.box("b", 40, 10, 20);
        this.group.addChild(this.a);
        this.group.addChild(this.b);
        this.addChild(this.group);
        this.area = this.box("area", 10, 40, 15);
        this.area.visible = false;
        this.addChild(this.area);
        var types: Array = [MouseEvent.MOUSE_OVER, MouseEvent.MOUSE_OUT, MouseEvent.MOUSE_DOWN, MouseEvent.MOUSE_UP,
                            MouseEvent.CLICK];
        for (var i: int = 0; i < types.length; i++) this.addEventListener(types[i], this.onMouse);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onMouse(e: MouseEvent): void {
        var related: String = e.relatedObject == null ? "-" : e.relatedObject.name;
        trace(e.type, e.target.name, e.localX, e.localY, related, e.stageX, e.stageY, e.buttonDown);
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        if (this.ticks == 3) this.group.mouseChildren = false;
        if (this.ticks == 4) {
            this.group.mouseChildren = true;
            this.a.mouseEnabled = false;
        }
        if (this.ticks == 5) {
            this.a.mouseEnabled = true;
            this.b.hitArea = this.area;
        }
    }
}
}
)";

TEST(ScriptMouse, PointerEventsReachTheObjectUnderThePointer) {
    DisplayHitTest hits;
    MovieRun run =
        Play(DocumentMovie(kPointerClasses, "Pointer", 1), 6, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            player->hitTest = &hits;
            const auto click = [&](int32_t x, int32_t y) {
                player->HandlePointerEvent(CorePlayer::kMouseDown, x * kTwips, y * kTwips, 0);
                player->HandlePointerEvent(CorePlayer::kMouseUp, x * kTwips, y * kTwips, -1);
            };
            switch (tick) {
            case 1:
                player->HandlePointerEvent(CorePlayer::kMouseMove, 15 * kTwips, 15 * kTwips, 0);
                click(15, 15);
                break;
            case 2: player->HandlePointerEvent(CorePlayer::kMouseMove, 45 * kTwips, 15 * kTwips, 0); break;
            case 3:
            case 4: click(15, 15); break;
            case 5:
                click(15, 45);
                click(45, 15);
                // Nothing of the movie is under the pointer: the stage's own.
                click(75, 55);
                break;
            default: break;
            }
        });
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "-- tick",
        "mouseOver a 5 5 - 15 15 false",
        "mouseDown a 5 5 - 15 15 true",
        "mouseUp a 5 5 - 15 15 false",
        "click a 5 5 - 15 15 false",
        "-- tick",
        // From one sibling to the other: each names the other.
        "mouseOut a 35 5 b 45 15 false",
        "mouseOver b 5 5 a 45 15 false",
        // The still pointer follows what changes under it at each frame: the group took it.
        "mouseOut b 5 5 group 45 15 false",
        "mouseOver group 45 15 b 45 15 false",
        "-- tick",
        // The group keeps its children from the pointer: it is the target itself.
        "mouseDown group 15 15 - 15 15 true",
        "mouseUp group 15 15 - 15 15 false",
        "click group 15 15 - 15 15 false",
        "-- tick",
        // "a" takes no pointer: the group, whose drawing holds the point, does.
        "mouseDown group 15 15 - 15 15 true",
        "mouseUp group 15 15 - 15 15 false",
        "click group 15 15 - 15 15 false",
        // "a" takes the pointer again.
        "mouseOut group 15 15 a 15 15 false",
        "mouseOver a 5 5 group 15 15 false",
        "-- tick",
        // "b" is hit where its hidden hit area is, not where it draws.
        "mouseDown b -25 35 - 15 45 true",
        "mouseUp b -25 35 - 15 45 false",
        "click b -25 35 - 15 45 false",
        "mouseDown group 45 15 - 45 15 true",
        "mouseUp group 45 15 - 45 15 false",
        "click group 45 15 - 45 15 false",
        "mouseOut a 65 45 - 75 55 false",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

// While a reset clears the display lists nothing of the going content hears the pointer; the
// router still keeps its state, so the object under the pointer is not entered again after.
TEST(ScriptMouse, NoPointerEventReachesScriptWhileTheDisplayListsAreCleared) {
    DisplayHitTest hits;
    MovieRun run =
        Play(DocumentMovie(kPointerClasses, "Pointer", 1), 2, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            player->hitTest = &hits;
            player->resettingDisplayLists = tick == 0;
            player->HandlePointerEvent(CorePlayer::kMouseMove, 15 * kTwips, 15 * kTwips, 0);
            player->HandlePointerEvent(CorePlayer::kMouseDown, 15 * kTwips, 15 * kTwips, 0);
            player->HandlePointerEvent(CorePlayer::kMouseUp, 15 * kTwips, 15 * kTwips, -1);
        });
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "-- tick", "mouseDown a 5 5 - 15 15 true", "mouseUp a 5 5 - 15 15 false", "click a 5 5 - 15 15 false",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

// The wheel is a MouseEvent of the object under the pointer, with its delta, bubbling to the
// stage; over nothing the stage itself hears it.
const char* const kWheelClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.MouseEvent;
public class Wheel extends Sprite {
    private var started: Boolean = false;
    public function Wheel() {
        super();
        var a: Sprite = new Sprite();
        a.name = "a";
        a.graphics.beginFill(0x3366CC);
        a.graphics.drawRect(0, 0, 20, 20);
        a.x = 10;
        a.y = 10;
        this.addChild(a);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        if (this.started) return;
        this.started = true;
        this.stage.addEventListener(MouseEvent.MOUSE_WHEEL, this.onWheel);
    }
    private function onWheel(e: MouseEvent): void {
        trace(e.type, e.target == this.stage ? "stage" : e.target.name, e.delta, e.stageX, e.stageY, e.bubbles);
    }
}
}
)";

TEST(ScriptMouse, TheWheelReachesTheObjectUnderThePointerWithItsDelta) {
    DisplayHitTest hits;
    MovieRun run =
        Play(DocumentMovie(kWheelClasses, "Wheel", 1), 3, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            player->hitTest = &hits;
            if (tick != 2) return;
            player->HandleMouseWheel(-3, 15 * kTwips, 15 * kTwips);
            player->HandleMouseWheel(2, 75 * kTwips, 55 * kTwips);
        });
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {"-- tick", "-- tick", "mouseWheel a -3 15 15 true", "mouseWheel stage 2 75 55 true",
                            "-- tick"};
    EXPECT_EQ(run.lines, expected);
}

}  // namespace

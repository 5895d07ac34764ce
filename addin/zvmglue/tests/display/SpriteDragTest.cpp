// Script Sprites dragged with the pointer through the player's own pointer events, and the drop
// target they are over, in a movie played by the player's frame step.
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

const char* const kDragClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.geom.Rectangle;
public class Drag extends Sprite {
    private var box: Sprite;
    private var target: Sprite;
    private var ticks: int = 0;
    public function Drag() {
        super();
        this.target = new Sprite();
        this.target.name = "target";
        this.target.graphics.beginFill(0x00FF00);
        this.target.graphics.drawRect(0, 0, 20, 20);
        this.target.x = 40;
        this.addChild(this.target);
        this.box = new Sprite();
        this.box.graphics.beginFill(0x0000FF);
        this.box.graphics.drawRect(0, 0, 10, 10);
        this.addChild(this.box);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        if (this.box == null) {
            trace("tick", this.ticks, "gone", this.target.dropTarget == null);
            return;
        }
        var over: String = this.box.dropTarget == null ? "none" : this.box.dropTarget.name;
        trace("tick", this.ticks, this.box.x, this.box.y, over);
        if (this.ticks == 1) this.box.startDrag();
        if (this.ticks == 3) this.box.stopDrag();
        if (this.ticks == 4) this.box.startDrag(true, new Rectangle(0, 0, 30, 30));
        if (this.ticks == 5) {
            // Removed while it is dragged: the pointer moves on without it.
            this.removeChild(this.box);
            this.box = null;
        }
    }
}
}
)";

TEST(SpriteDrag, AScriptSpriteFollowsThePointerAndKnowsItsDropTarget) {
    // Where the pointer goes before each tick, in pixels.
    const std::vector<std::pair<int32_t, int32_t>> moves = {{2, 2},   {47, 5}, {12, 32}, {70, 50},
                                                            {50, 10}, {5, 5},  {6, 6}};
    DisplayHitTest hits;
    MovieRun run = Play(DocumentMovie(kDragClasses, "Drag", 1), static_cast<int32_t>(moves.size()),
                        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
                            player->hitTest = &hits;
                            // The removed sprite's node goes with its object before the pointer
                            // moves again.
                            player->gc()->collect();
                            const auto [x, y] = moves[static_cast<size_t>(tick)];
                            player->HandlePointerEvent(CorePlayer::kMouseMove, x * kTwips, y * kTwips, 0);
                        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_FALSE(run.aborted);
    const Lines expected = {
        "tick 1 0 0 none",
        "-- tick",
        // Dragged by the pointer's moves from where the drag started; over the target.
        "tick 2 45 3 target",
        "-- tick",
        "tick 3 10 30 none",
        "-- tick",
        // Stopped: the pointer's move leaves it.
        "tick 4 10 30 none",
        "-- tick",
        // Centred on the pointer, kept inside the bounds.
        "tick 5 30 10 target",
        "-- tick",
        "tick 6 gone true",
        "-- tick",
        "tick 7 gone true",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

const char* const kTouchDragClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.geom.Rectangle;
public class TouchDrag extends Sprite {
    private var box: Sprite;
    private var other: Sprite;
    private var ticks: int = 0;
    public function TouchDrag() {
        super();
        this.box = new Sprite();
        this.box.graphics.beginFill(0x0000FF);
        this.box.graphics.drawRect(0, 0, 10, 10);
        this.addChild(this.box);
        this.other = new Sprite();
        this.other.graphics.beginFill(0x00FF00);
        this.other.graphics.drawRect(0, 0, 10, 10);
        this.other.x = 60;
        this.addChild(this.other);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        trace("tick", this.ticks, this.box.x, this.box.y, this.other.x, this.other.y);
        if (this.ticks == 1) {
            this.box.startTouchDrag(5);
            this.other.startTouchDrag(6, true, new Rectangle(0, 0, 30, 30));
            // No such touch point: nothing starts.
            this.box.startTouchDrag(99);
        }
        if (this.ticks == 3) this.box.stopTouchDrag(5);
        if (this.ticks == 4) this.other.stopTouchDrag(6);
    }
}
}
)";

TEST(SpriteDrag, ScriptSpritesFollowTheirOwnTouchPoints) {
    // Where touch points 5 and 6 are before each tick, in pixels.
    struct Touches {
        int32_t x5, y5, x6, y6;
    };
    const std::vector<Touches> moves = {
        {2, 2, 50, 50}, {12, 7, 20, 10}, {22, 17, 100, 100}, {40, 40, 5, 5}, {1, 1, 25, 25}};
    DisplayHitTest hits;
    MovieRun run = Play(DocumentMovie(kTouchDragClasses, "TouchDrag", 1), static_cast<int32_t>(moves.size()),
                        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
                            player->hitTest = &hits;
                            const Touches& t = moves[static_cast<size_t>(tick)];
                            player->MoveTouchPoint(5, float(t.x5 * kTwips), float(t.y5 * kTwips));
                            player->MoveTouchPoint(6, float(t.x6 * kTwips), float(t.y6 * kTwips));
                        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_FALSE(run.aborted);
    const Lines expected = {
        "tick 1 0 0 60 0",
        "-- tick",
        // The box moves as far as its point did since the drag began; the other is centred on
        // its point.
        "tick 2 10 5 20 10",
        "-- tick",
        // Kept inside its bounds.
        "tick 3 20 15 30 30",
        "-- tick",
        // The box's drag has stopped; the other still follows.
        "tick 4 20 15 5 5",
        "-- tick",
        "tick 5 20 15 5 5",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

}  // namespace

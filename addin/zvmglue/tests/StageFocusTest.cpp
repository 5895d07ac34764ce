// The stage's focus on script Sprites that leave the stage and are collected, or were never on it.
#include <gtest/gtest.h>

#include "StageMovieRun.h"
#include "core/CorePlayer.h"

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

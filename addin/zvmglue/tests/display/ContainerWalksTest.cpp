// A container's walks over its subtree from a document class on the stage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StageMovieRun.h"

namespace {

using namespace stagemovie;

// stopAllMovieClips stops the clips of its own subtree only: from a child sprite it leaves the
// playing document alone, from the document it stops the document where it stands.
const char* const kStopAll = R"(
package {
import zorvel.display.MovieClip;
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Main extends MovieClip {
    private var inner: Sprite = new Sprite();
    private var turns: int = 0;
    public function Main() {
        super();
        var holder: Sprite = new Sprite();
        holder.addChild(this.inner);
        this.addChild(holder);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        if (++this.turns == 1) {
            this.play();
            this.inner.stopAllMovieClips();
            trace("from a child", this.isPlaying);
        } else if (this.turns == 2) {
            this.stopAllMovieClips();
            trace("from the document", this.isPlaying, this.currentFrame);
        } else {
            trace("later", this.currentFrame);
        }
    }
}
}
)";

TEST(ContainerWalks, StopAllMovieClipsStopsItsOwnSubtree) {
    MovieRun run = Play(DocumentMovie(kStopAll, "Main", 4, 10), 3);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"from a child true", "-- tick", "from the document false 3", "-- tick", "later 3", "-- tick"}));
}

// Two overlapping squares in a sprite at (20, 10), a third elsewhere: the objects whose shapes
// hold a stage point, in the order found; 30.9 pixels count as 30 (the edge of the upper square,
// which 30.9 would pass). A shape script made and nested is hit by shape where it shows.
const char* const kUnderPoint = R"(
package {
import zorvel.display.MovieClip;
import zorvel.display.Shape;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.geom.Point;
public class Main extends MovieClip {
    private var box: Sprite = new Sprite();
    private var turns: int = 0;
    public function Main() {
        super();
        this.stop();
        box.x = 20; box.y = 10;
        box.addChild(square("low", 0, 0, 20));
        box.addChild(square("high", 10, 5, 20));
        this.addChild(box);
        this.addChild(square("away", 60, 45, 10));
        this.addEventListener(Event.ENTER_FRAME, this.check);
    }
    private function check(e: Event): void {
        if (++this.turns < 2) return;
        this.removeEventListener(Event.ENTER_FRAME, this.check);
        trace(names(this.getObjectsUnderPoint(new Point(35, 20))));
        trace(names(this.getObjectsUnderPoint(new Point(25, 12))));
        trace(names(box.getObjectsUnderPoint(new Point(30.9, 16))));
        trace(names(box.getObjectsUnderPoint(new Point(31, 16))));
        trace(names(this.getObjectsUnderPoint(new Point(5, 5))), this.areInaccessibleObjectsUnderPoint(new Point(35, 20)));
        trace(box.getChildAt(0).hitTestPoint(35, 20, true), box.getChildAt(0).hitTestPoint(45, 20, true));
        try { this.getObjectsUnderPoint(null); } catch (e: TypeError) { trace("null", e.errorID); }
    }
    private function square(label: String, x: Number, y: Number, side: Number): Shape {
        var s: Shape = new Shape(); s.name = label;
        s.graphics.beginFill(0xFF0000); s.graphics.drawRect(x, y, side, side); s.graphics.endFill();
        return s;
    }
    private function names(list: Array): String {
        var out: Array = [];
        for (var i: int = 0; i < list.length; i++) out.push(list[i].name);
        return "[" + out.join(",") + "]";
    }
}
}
)";

TEST(ContainerWalks, ObjectsUnderAStagePointInWholePixels) {
    MovieRun run = Play(DocumentMovie(kUnderPoint, "Main", 1, 10), 2);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"-- tick", "[low,high]", "[low]", "[low]", "[low,high]", "[] false", "true false",
                                "null 2007", "-- tick"}));
}

}  // namespace

// A container's walk over its subtree from a document class on the stage.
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
    EXPECT_EQ(run.lines, (Lines{"from a child true", "-- tick", "from the document false 3", "-- tick", "later 3",
                                "-- tick"}));
}

}  // namespace

// How a display object's render listeners keep it in the stage's render registry: counted from
// version 10, while older content's dispatcher leaves the registry with its first removed
// listener.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "StageMovieRun.h"

namespace {

using namespace stagemovie;

// Two render listeners on the document, one removed again; the stage is invalidated on the
// first frame and, after a listener is added back, on the third.
const char* const kRenderListeners = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Main extends Sprite {
    private var frames: int = 0;
    public function Main() {
        super();
        this.addEventListener("render", this.onFirst);
        this.addEventListener("render", this.onSecond);
        this.removeEventListener("render", this.onFirst);
        this.addEventListener("enterFrame", this.onEnter);
    }
    private function onFirst(e: Event): void { trace("first", this.frames); }
    private function onSecond(e: Event): void { trace("second", this.frames); }
    private function onEnter(e: Event): void {
        this.frames++;
        if (this.frames == 2) this.addEventListener("render", this.onFirst);
        if (this.frames == 1 || this.frames == 3) this.stage.invalidate();
    }
}
}
)";

TEST(RenderListeners, OlderContentLeavesTheRegistryWithItsFirstRemovedListener) {
    struct Row {
        int32_t version;
        Lines heard;
    };
    const Row rows[] = {
        // The remaining listener keeps hearing the renders; listeners hear them in the order they
        // were added.
        {10, {"second 1", "second 3", "first 3"}},
        {11, {"second 1", "second 3", "first 3"}},
        // The removal took the document out; adding a listener again brought it back.
        {9, {"second 3", "first 3"}},
    };
    for (const Row& row : rows) {
        MovieRun run = Play(DocumentMovie(kRenderListeners, "Main", 1, row.version), 4);
        Lines heard;
        for (const std::string& line : run.lines)
            if (line.rfind("-- ", 0) != 0) heard.push_back(line);
        EXPECT_EQ(run.uncaught, 0) << row.version;
        EXPECT_EQ(heard, row.heard) << "version " << row.version;
    }
}

}  // namespace

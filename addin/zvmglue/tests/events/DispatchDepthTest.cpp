// How deep the dispatches of a movie's display objects may nest.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "StageMovieRun.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

namespace {

using namespace stagemovie;

const char* const kDeepDispatchClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Deep extends Sprite {
    private var depth: int = 0;
    private var deepest: int = 0;
    public function Deep() {
        super();
        this.addEventListener("again", this.again);
        this.dispatchEvent(new Event("again"));
        trace(this.deepest, this.depth);
    }
    private function again(e: Event): void {
        this.depth++;
        if (this.depth > this.deepest) this.deepest = this.depth;
        try { this.dispatchEvent(new Event("again")); } catch (err: Error) { trace("refused", err.errorID, this.depth); }
        this.depth--;
    }
}
}
)";

// The movie's script-limits tag sets how deep its display objects' dispatches may nest.
TEST(DispatchDepth, AMoviesScriptLimitsBoundItsNestedDispatches) {
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    const std::vector<uint8_t> limits = {40, 0, 15, 0};  // 40 levels, 15 s
    writer.Tag(kTagScriptLimits, limits);
    writer.SetBackgroundColor(0xFFFFFF);
    writer.DoAbc(0, "main", Compile(kDeepDispatchClasses));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Deep"}}));
    writer.ShowFrame();
    MovieRun run = Play(writer.Finish(false), 1);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"refused 2094 40", "40 0", "-- tick"}));
}

}  // namespace

// A movie clip's frame scripts over compiled document classes: when the script of a frame a move
// enters runs (at once from version 10, at the next frame pass before), a move asked for inside a
// frame script, what the playing flag reports after each kind of move, and a script's error that
// stops its own clip only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

using namespace stagemovie;

// The player's telemetry as the names of the spans written.
class SpanNames : public zvm::PlayerTelemetry {
public:
    SpanNames() { active = true; }
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { names.emplace_back(name); }
    std::vector<std::string> names;
};

// Moves from the first enterFrame listener (outside any frame script) and one from inside a frame
// script, each traced before and after.
const char* const kMoves = R"(
package {
import zorvel.display.MovieClip;
import zorvel.events.Event;
public class Main extends MovieClip {
    private var turn: int = 0;
    public function Main() {
        super();
        this.stop();
        this.addFrameScript(0, function(): void { trace("script 1"); },
                            1, function(): void { trace("script 2"); },
                            2, this.frame3,
                            3, function(): void { trace("script 4"); });
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function frame3(): void {
        trace("script 3");
        // Both wait for the script to return; the later one wins.
        this.gotoAndStop(1);
        this.nextFrame();
        trace("inside", this.currentFrame);
    }
    private function onEnter(e: Event): void {
        this.turn++;
        if (this.turn == 1) {
            trace("goto 2");
            this.gotoAndStop(2);
            trace("after goto", this.currentFrame);
        } else if (this.turn == 2) {
            trace("goto current");
            this.gotoAndStop(2);
            trace("after current", this.currentFrame);
            this.gotoAndStop(3);
            trace("after 3", this.currentFrame);
        } else if (this.turn == 3) {
            trace("at", this.currentFrame);
        }
    }
}
}
)";

TEST(MovieClipFrameScripts, TheEnteredFramesScriptRunsAtOnceFromVersionTenAndAtTheNextPassBefore) {
    struct Case {
        int32_t version;
        Lines lines;
    };
    const Case cases[] = {
        {9,
         {"script 1",
          // The move's script waits for the frame pass of the same frame.
          "goto 2", "after goto 2", "script 2", "-- tick",
          // The current frame is not entered again; frame 3's script asks for frame 4 (one after
          // the frame it ran on), whose script the frame's next pass runs.
          "goto current", "after current 2", "after 3 3", "script 3", "inside 3", "script 4", "-- tick", "at 4",
          "-- tick", "-- tick"}},
        {10,
         {"script 1",
          // The move's script has run when the call returns.
          "goto 2", "script 2", "after goto 2", "-- tick",
          // The change frame 3's script asked for is made when it returns, with its script.
          "goto current", "after current 2", "script 3", "inside 3", "script 4", "after 3 4", "-- tick", "at 4",
          "-- tick", "-- tick"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        MovieRun run = Play(DocumentMovie(kMoves, "Main", 5, c.version), 4);
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_EQ(run.lines, c.lines);
    }
}

// A move inside the document's constructor (version 10): the entered frame's script runs before
// the call returns, and the document is made once.
const char* const kConstructorMove = R"(
package {
import zorvel.display.MovieClip;
public class Main extends MovieClip {
    public function Main() {
        super();
        trace("constructing");
        this.addFrameScript(0, function(): void { trace("script 1"); },
                            1, function(): void { trace("script 2"); });
        this.gotoAndStop(2);
        trace("constructed", this.currentFrame);
    }
}
}
)";

TEST(MovieClipFrameScripts, AMoveInTheDocumentsConstructorRunsTheFramesScriptOnce) {
    MovieRun run = Play(DocumentMovie(kConstructorMove, "Main", 3, 10), 2);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"constructing", "script 2", "constructed 2", "-- tick", "-- tick"}));
}

// play and stop set the playing flag; gotoAndPlay sets it; gotoAndStop, nextFrame and prevFrame
// stop the timeline but leave the flag as it was. A one-frame clip never reports playing. And
// addFrameScript takes frame and function pairs only; a later null clears a frame's script.
const char* const kPlaying = R"(
package {
import zorvel.display.MovieClip;
import zorvel.events.Event;
public class Main extends MovieClip {
    public function Main() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.removeEventListener(Event.ENTER_FRAME, this.onEnter);
        try { this.addFrameScript(0); } catch (e: ArgumentError) { trace("one argument", e.errorID); }
        try { this.addFrameScript(0, null, 1); } catch (e2: ArgumentError) { trace("three", e2.errorID); }
        this.addFrameScript(1, function(): void { trace("cleared script ran"); }, 1, null);
        var seen: Array = [];
        this.play(); this.gotoAndStop(3); seen.push(this.isPlaying);
        this.nextFrame(); seen.push(this.isPlaying);
        this.prevFrame(); seen.push(this.isPlaying);
        this.stop(); seen.push(this.isPlaying);
        this.gotoAndStop(1); seen.push(this.isPlaying);
        this.gotoAndPlay(2); seen.push(this.isPlaying);
        this.nextFrame(); seen.push(this.isPlaying, this.currentFrame);
        var single: MovieClip = new MovieClip();
        single.play(); seen.push(single.isPlaying);
        trace(seen.join(" "));
        this.stop();
    }
}
}
)";

TEST(MovieClipFrameScripts, OnlyPlayStopAndTheMovesThatPlaySetThePlayingFlag) {
    MovieRun run = Play(DocumentMovie(kPlaying, "Main", 4, 10), 3);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"one argument 2001", "three 2001", "true true true false false true true 3 false",
                                "-- tick", "-- tick", "-- tick"}));
}

// Three clips with frame scripts in one pass: the document, then the two children its first
// frame's script made (queued for the next pass), in order. The document's second-frame script
// fails: it stops there and its third frame's script never runs. The first child's script fails
// too: its error is reported and the second child's script still runs. Each script run is one
// telemetry span.
const char* const kErrors = R"(
package {
import zorvel.display.MovieClip;
import zorvel.events.Event;
public class Main extends MovieClip {
    private var turns: int = 0;
    public function Main() {
        super();
        this.addFrameScript(0, this.frame1,
                            1, function(): void { trace("main 2"); throw new Error("main fails"); },
                            2, function(): void { trace("main 3"); });
        this.addEventListener(Event.EXIT_FRAME, this.onExit);
    }
    private function frame1(): void {
        trace("main 1");
        var a: MovieClip = new MovieClip();
        a.addFrameScript(0, function(): void { trace("a 1"); throw new Error("a fails"); });
        this.addChild(a);
        var b: MovieClip = new MovieClip();
        b.addFrameScript(0, function(): void { trace("b 1"); });
        this.addChild(b);
    }
    private function onExit(e: Event): void {
        if (++this.turns >= 2) trace("exit", this.currentFrame, this.isPlaying);
    }
}
}
)";

TEST(MovieClipFrameScripts, AFailingFrameScriptStopsItsOwnClipOnly) {
    SpanNames spans;
    MovieRun run = Play(DocumentMovie(kErrors, "Main", 3, 10), 4,
                        [&](CorePlayer* player, PlayerZvmCore*, int32_t) { player->telemetry = &spans; });
    // "main 2", "a 1" and "b 1": the first frame's pass ran as the movie loaded, before the player
    // had its telemetry.
    EXPECT_EQ(std::count(spans.names.begin(), spans.names.end(), ".as.runframescripts"), 3)
        << ::testing::PrintToString(spans.names);
    // Each frame's pending script work is one span.
    EXPECT_GE(std::count(spans.names.begin(), spans.names.end(), ".as.actions"), 4)
        << ::testing::PrintToString(spans.names);
    EXPECT_EQ(spans.nesting, 0);
    EXPECT_EQ(run.uncaught, 2);
    EXPECT_EQ(run.lines,
              (Lines{"main 1", "main 2", "Error: main fails", "a 1", "Error: a fails", "b 1", "exit 2 false", "-- tick",
                     "exit 2 false", "-- tick", "exit 2 false", "-- tick", "exit 2 false", "-- tick"}));
}

}  // namespace

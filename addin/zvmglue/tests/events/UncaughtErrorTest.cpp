// Errors nobody handled reach the listeners of the movie's loaderInfo.uncaughtErrorEvents as an
// UncaughtErrorEvent before the console: thrown values of listeners and error events nobody
// heard; preventing the default keeps the console line away, and the listeners' own errors go
// nowhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

using namespace stagemovie;

const char* const kUncaughtClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.IOErrorEvent;
import zorvel.events.StatusEvent;
import zorvel.events.UncaughtErrorEvent;
public class Catcher extends Sprite {
    private var ticks: int = 0;
    private var keep: Boolean = false;
    public function Catcher() {
        super();
        this.loaderInfo.uncaughtErrorEvents.addEventListener(UncaughtErrorEvent.UNCAUGHT_ERROR, this.onUncaught);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function describe(value: *): String {
        if (value is Error) return "Error " + (value as Error).message;
        if (value is IOErrorEvent) return "IOErrorEvent " + IOErrorEvent(value).text;
        if (value is StatusEvent) return "StatusEvent " + StatusEvent(value).code;
        return String(value);
    }
    private function onUncaught(e: UncaughtErrorEvent): void {
        trace("uncaught", this.describe(e.error), e.type, e.bubbles, e.cancelable, e.eventPhase,
              e.target == this.loaderInfo, e.currentTarget == this.loaderInfo);
        if (!this.keep) e.preventDefault();
        // An error event nobody hears, raised here, goes to the console without coming back.
        if (this.ticks == 6) new Sprite().dispatchEvent(new IOErrorEvent(IOErrorEvent.IO_ERROR, false, false, "inner"));
    }
    private function onFirst(e: UncaughtErrorEvent): void {
        trace("first");
        e.stopImmediatePropagation();
        throw new Error("from the listener");
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        var loose: Sprite = new Sprite();
        switch (this.ticks) {
        case 1: throw new Error("caught by the movie");
        case 2:
            this.keep = true;
            throw "kept";
        case 3:
            this.keep = false;
            loose.dispatchEvent(new IOErrorEvent(IOErrorEvent.IO_ERROR, false, false, "gone", 2032));
            loose.dispatchEvent(new StatusEvent(StatusEvent.STATUS, false, false, "Camera.Unmuted", "status"));
            this.keep = true;
            loose.dispatchEvent(new StatusEvent(StatusEvent.STATUS, false, false, "Camera.Muted", "error"));
            break;
        case 4:
            // A listener of higher priority throws and stops the others: nothing else hears it.
            this.loaderInfo.uncaughtErrorEvents.addEventListener(UncaughtErrorEvent.UNCAUGHT_ERROR, this.onFirst,
                                                                 false, 5);
            throw new Error("stopped");
        case 5:
            this.loaderInfo.uncaughtErrorEvents.removeEventListener(UncaughtErrorEvent.UNCAUGHT_ERROR,
                                                                    this.onFirst);
            this.loaderInfo.uncaughtErrorEvents.removeEventListener(UncaughtErrorEvent.UNCAUGHT_ERROR,
                                                                    this.onUncaught);
            throw new Error("nobody listens");
        case 6:
            this.keep = false;
            this.loaderInfo.uncaughtErrorEvents.addEventListener(UncaughtErrorEvent.UNCAUGHT_ERROR, this.onUncaught);
            throw new Error("outer");
        default: break;
        }
    }
}
}
)";

// The player's telemetry as the names of its spans.
class SpanNames final : public zvm::PlayerTelemetry {
public:
    SpanNames() { active = true; }
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { names.emplace_back(name); }
    Lines names;
};

TEST(UncaughtErrors, TheMoviesListenersHearThemBeforeTheConsole) {
    SpanNames spans;
    MovieRun run =
        Play(DocumentMovie(kUncaughtClasses, "Catcher", 1), 7, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick == 0) player->telemetry = &spans;
        });
    const Lines expected = {
        "uncaught Error caught by the movie uncaughtError true true 2 true true",
        "-- tick",
        "uncaught kept uncaughtError true true 2 true true",
        "kept",
        "-- tick",
        "uncaught IOErrorEvent gone uncaughtError true true 2 true true",
        "uncaught StatusEvent Camera.Muted uncaughtError true true 2 true true",
        "Error #2044 level=error, code=Camera.Muted",
        "-- tick",
        "first",
        "Error: stopped",
        "-- tick",
        "Error: nobody listens",
        "-- tick",
        "uncaught Error outer uncaughtError true true 2 true true",
        "Error #2044 text=inner",
        "-- tick",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
    // Each uncaught error its listeners heard is one span: five "uncaught" and one "first".
    EXPECT_EQ(std::count(spans.names.begin(), spans.names.end(), ".as.eventdispatcheruncaughterror"), 6)
        << ::testing::PrintToString(spans.names);
    EXPECT_EQ(spans.nesting, 0);
}

const char* const kVerifierClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.UncaughtErrorEvent;
public class Verifier extends Sprite {
    private var ticks: int = 0;
    public function Verifier() {
        super();
        this.loaderInfo.uncaughtErrorEvents.addEventListener(UncaughtErrorEvent.UNCAUGHT_ERROR, this.onUncaught);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onUncaught(e: UncaughtErrorEvent): void {
        trace("heard", (e.error as Error).message);
        if (this.ticks == 1) e.preventDefault();
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        trace("enter", this.ticks);
        if (this.ticks <= 2) throw new VerifyError("bad " + this.ticks);
    }
}
}
)";

// A verify error a listener prevents stays off the console and leaves script running; one it
// lets through stops all later script of the player.
TEST(UncaughtErrors, AVerifyErrorStopsScriptOnlyWhenNoListenerPreventsIt) {
    MovieRun run = Play(DocumentMovie(kVerifierClasses, "Verifier", 1), 4);
    const Lines expected = {
        "enter 1", "heard bad 1", "-- tick", "enter 2", "heard bad 2", "VerifyError: bad 2",
        "-- tick", "-- tick",     "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

}  // namespace

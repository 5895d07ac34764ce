// A movie made by the movie writer whose main timeline is bound to a document class compiled by
// zsc, played by the player's own frame step: the class is constructed on the stage, reads the
// stage, draws sprites and shapes and hears the frame broadcasts; the frames the display list's
// renderer draws are compared with cairo's drawing of the same rectangles.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/sobject/testing/ScriptedView.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using namespace stagemovie;

const char* const kDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Shape;
import zorvel.display.Stage;
import zorvel.events.Event;
public class Main extends Sprite {
    private var box: Sprite;
    private var frames: int = 0;
    private var bar: Shape = new Shape();
    public function Main() {
        super();
        trace("constructed", this.stage == null);
        this.addEventListener("addedToStage", this.onStage);
    }
    private function onStage(e: Event): void {
        var s: Stage = this.stage;
        trace("stage", s != null, s.stageWidth, s.stageHeight, s.frameRate, s.scaleMode, s.numChildren);
        this.box = new Sprite();
        this.box.graphics.beginFill(0xFF0000);
        this.box.graphics.drawRect(0, 0, 20, 20);
        this.box.graphics.endFill();
        this.box.x = 10;
        this.box.y = 10;
        this.addChild(this.box);
        var bar: Shape = this.bar;
        bar.graphics.beginFill(0x0000FF);
        bar.graphics.drawRect(0, 0, 10, 30);
        bar.x = 60;
        bar.y = 20;
        this.addChild(bar);
        this.addEventListener("enterFrame", this.onEnter);
        this.addEventListener("exitFrame", this.onExit);
        this.addEventListener("render", this.onRender);
        var loose: Sprite = new Sprite();
        loose.addEventListener("render", this.onLooseRender);
        this.loose = loose;
    }
    public var loose: Sprite;
    private function onEnter(e: Event): void {
        this.frames++;
        this.box.x += 10;
        trace("enterFrame", this.frames, e.target == this);
        if (this.frames == 2) this.stage.invalidate();
        if (this.frames == 3) {
            this.removeEventListener("enterFrame", this.onEnter);
            // Drawn again in place: the same bounds in another colour.
            this.bar.graphics.clear();
            this.bar.graphics.beginFill(0x00FF00);
            this.bar.graphics.drawRect(0, 0, 10, 30);
        }
    }
    private function onExit(e: Event): void {
        trace("exitFrame", this.frames);
    }
    private function onRender(e: Event): void {
        trace("render", this.frames);
    }
    private function onLooseRender(e: Event): void {
        trace("render off the stage");
    }
}
}
)";

TEST(StageMovie, DocumentClassDrawsOnTheStageAndHearsTheFrames) {
    // Two frames: the timeline loops back through its first frame, which keeps the script's objects.
    // A full collection before every tick: the stage, the document and its children stay.
    MovieRun run = Play(DocumentMovie(kDocument, "Main", 2), 5,
                        [](CorePlayer* player, PlayerZvmCore*, int32_t) { player->gc()->collect(); });
    EXPECT_TRUE(run.documentMade);
    EXPECT_FALSE(run.aborted);
    EXPECT_EQ(run.uncaught, 0);
    // The first frame, drawn as the movie loads, constructs the document and then broadcasts its
    // exitFrame; enterFrame stops after three frames; the invalidation of the second frame gives
    // one render pass, to the listener on the stage only.
    EXPECT_EQ(run.lines, (Lines{"constructed false", "stage true 80 60 10 showAll 1", "exitFrame 0",
                                "enterFrame 1 true", "exitFrame 1", "-- tick", "enterFrame 2 true", "exitFrame 2",
                                "render 2", "-- tick", "enterFrame 3 true", "exitFrame 3", "-- tick", "exitFrame 3",
                                "-- tick", "exitFrame 3", "-- tick"}));
    ASSERT_EQ(run.frames.size(), 5u);
    // The box moved 10 pixels a frame for three frames.
    const int32_t boxX[] = {20, 30, 40, 40, 40};
    for (int32_t i = 0; i < 5; ++i) {
        const uint32_t barColour = i >= 2 ? 0x00FF00 : 0x0000FF;
        std::vector<uint32_t> expected = CairoBoxes({{boxX[i], 10, 20, 20, 0xFF0000}, {60, 20, 10, 30, barColour}});
        EXPECT_EQ(CountDifferent(run.frames[i].pixels, expected), 0) << "frame " << i;
    }
}

// The document class's constructor runs with the stage and the movie's security context: it reads
// the stage, children it adds are on it, and a load starts. "addedToStage" still follows.
const char* const kStageInConstructor = R"(
package {
import zorvel.display.Loader;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.net.URLRequest;
public class Early extends Sprite {
    public function Early() {
        super();
        trace("stage", this.stage != null, this.stage != null ? this.stage.stageWidth : -1);
        var child: Sprite = new Sprite();
        this.addChild(child);
        trace("child", child.stage != null, new Sprite().stage == null);
        try {
            new Loader().load(new URLRequest("missing.png"));
            trace("load started");
        } catch (e: Error) {
            trace("load", e.errorID);
        }
        this.addEventListener("addedToStage", function(e: Event): void { trace("addedToStage"); });
    }
}
}
)";

TEST(StageMovie, TheDocumentClassConstructorHasTheStageAndTheMoviesSecurityContext) {
    // The movie's URL is known before its data, as the program knows it.
    MovieRun run = Play(DocumentMovie(kStageInConstructor, "Early", 1), 1, {}, true, nullptr,
                        [](PlayerZvmCore* core) { core->player()->RootMovie()->SetURL("file:///nowhere/early.dwz"); });
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_GE(run.lines.size(), 4u);
    EXPECT_EQ(Lines(run.lines.begin(), run.lines.begin() + 4),
              (Lines{"stage true 80", "child true true", "load started", "addedToStage"}));
}

const char* const kTimerDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.TimerEvent;
import zorvel.utils.Timer;
public class Ticker extends Sprite {
    private var box: Sprite = new Sprite();
    private var frames: int = 0;
    public function Ticker() {
        super();
        this.box.graphics.beginFill(0xFF0000);
        this.box.graphics.drawRect(0, 0, 10, 10);
        this.box.graphics.endFill();
        this.addChild(this.box);
        // Nothing but the timer's own run keeps it: the collections before every tick must not
        // stop it.
        var timer: Timer = new Timer(150, 3);
        var box: Sprite = this.box;
        timer.addEventListener("timer", function(e: TimerEvent): void {
            box.x += 20;
            trace("timer", timer.currentCount, timer.running, e.target == timer, e.bubbles);
        });
        timer.addEventListener("timerComplete", function(e: Event): void {
            trace("complete", timer.currentCount, timer.running, e is TimerEvent);
        });
        timer.start();
        trace("started", timer.running, timer.delay, timer.repeatCount);
        this.addEventListener("enterFrame", this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.frames++;
        trace("enterFrame", this.frames);
    }
}
}
)";

// Objects joining the stage's tree hear "addedToStage", parents first, down the whole subtree
// that joins; leaving it, "removedFromStage"; nothing is heard off the stage or on a move within
// the stage's tree between containers on it but the leave and the join.
TEST(StageMovie, ObjectsHearWhenTheyJoinAndLeaveTheStage) {
    const char* program = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Main extends Sprite {
    private var tick: int = 0;
    private var a: Sprite = named("a");
    private var b: Sprite = named("b");
    private var c: Sprite = named("c");
    private var off: Sprite = named("off");
    public function Main() {
        super();
        watch(this, "main");
        a.addChild(b);
        addChild(a);
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function named(n: String): Sprite {
        var s: Sprite = new Sprite();
        s.name = n;
        watch(s, n);
        return s;
    }
    private function watch(s: Sprite, n: String): void {
        s.addEventListener(Event.ADDED_TO_STAGE, function(e: Event): void {
            trace(n, "added to stage", e.target == s, e.bubbles, s.stage != null);
        });
        s.addEventListener(Event.REMOVED_FROM_STAGE, function(e: Event): void {
            trace(n, "removed from stage", e.target == s, s.stage != null);
        });
    }
    private function frame(e: Event): void {
        ++tick;
        if (tick == 1) {
            trace("-- off the stage");
            off.addChild(c);
            off.removeChild(c);
            trace("-- out and in");
            removeChild(a);
            addChild(a);
            trace("-- between containers");
            addChild(c);
            c.addChild(b);
            trace("-- a listener that takes its object off again");
            c.addEventListener(Event.ADDED_TO_STAGE, function(e: Event): void { removeChild(c); });
            removeChild(c);
            addChild(c);
            trace("-- done", c.parent == null, b.stage == null);
        }
    }
}
}
)";
    MovieRun run = Play(DocumentMovie(program, "Main", 1), 2);
    EXPECT_EQ(run.uncaught, 0);
    const std::vector<std::string> expected = {
        "main added to stage true false true",
        "a added to stage true false true",
        "b added to stage true false true",
        "-- off the stage",
        "-- out and in",
        "a removed from stage true true",
        "b removed from stage true true",
        "a added to stage true false true",
        "b added to stage true false true",
        "-- between containers",
        "c added to stage true false true",
        "b removed from stage true true",
        "b added to stage true false true",
        "-- a listener that takes its object off again",
        "c removed from stage true true",
        "b removed from stage true true",
        "c added to stage true false true",
        "c removed from stage true true",
        "b removed from stage true true",
        "-- done true true",
        "-- tick",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

TEST(StageMovie, DocumentClassMovesASpriteOnATimer) {
    // The player's clock moves 100 ms a tick and the timer is due every 150 ms: it fires on every
    // second frame step, three times, then completes and stops.
    MovieRun run = Play(DocumentMovie(kTimerDocument, "Ticker", 1), 8,
                        [](CorePlayer* player, PlayerZvmCore*, int32_t) { player->gc()->collect(); });
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 0);
    // Each firing comes after the frame's enterFrame; the last one stops the timer before
    // "timerComplete".
    EXPECT_EQ(run.lines, (Lines{"started true 150 3",
                                "enterFrame 1",
                                "-- tick",
                                "enterFrame 2",
                                "timer 1 true true false",
                                "-- tick",
                                "enterFrame 3",
                                "-- tick",
                                "enterFrame 4",
                                "timer 2 true true false",
                                "-- tick",
                                "enterFrame 5",
                                "-- tick",
                                "enterFrame 6",
                                "timer 3 true true false",
                                "complete 3 false true",
                                "-- tick",
                                "enterFrame 7",
                                "-- tick",
                                "enterFrame 8",
                                "-- tick"}));
    ASSERT_EQ(run.frames.size(), 8u);
    const int32_t boxX[] = {0, 20, 20, 40, 40, 60, 60, 60};
    for (int32_t i = 0; i < 8; ++i) {
        std::vector<uint32_t> expected = CairoBoxes({{boxX[i], 0, 10, 10, 0xFF0000}});
        EXPECT_EQ(CountDifferent(run.frames[i].pixels, expected), 0) << "frame " << i;
    }
}

TEST(StageMovie, TimerRulesAndErrors) {
    const char* source = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.TimerEvent;
import zorvel.utils.Timer;
public class Rules extends Sprite {
    public var thrower: Timer = new Timer(100);
    public var quiet: Timer = new Timer(100);
    public var once: Timer = new Timer(0);
    public function Rules() {
        super();
        var bads: Array = [-1, NaN, Infinity];
        for (var i: int = 0; i < bads.length; i++) {
            var bad: Number = bads[i];
            try { new Timer(bad); trace("made", bad); } catch (e: RangeError) { trace("delay", bad, e.errorID); }
        }
        var t: Timer = new Timer(100, 2);
        t.stop();
        trace("stopped", t.running);
        t.start();
        t.start();
        t.stop();
        trace("after stop", t.running, t.currentCount);
        try { t.delay = -5; } catch (e: RangeError) { trace("set delay", e.errorID, t.delay); }
        // A listener that throws: the error is reported, the next timer of the pass still fires.
        this.thrower.addEventListener("timer", function(e: TimerEvent): void {
            trace("thrower", thrower.currentCount);
            throw new Error("from a timer");
        });
        var quiet: Timer = this.quiet;
        this.quiet.addEventListener("timer", function(e: TimerEvent): void {
            trace("quiet", quiet.currentCount);
            if (quiet.currentCount == 2) {
                quiet.reset();
                trace("reset", quiet.running, quiet.currentCount);
            }
        });
        // Stopped by its own listener: it fires once, however often it is due.
        var once: Timer = this.once;
        this.once.addEventListener("timer", function(e: TimerEvent): void {
            trace("once", once.currentCount);
            once.stop();
        });
        this.thrower.start();
        this.quiet.start();
        this.once.start();
    }
}
}
)";
    MovieRun run = Play(DocumentMovie(source, "Rules", 1), 4);
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 4);
    EXPECT_EQ(run.lines, (Lines{"delay -1 2066",
                                "delay NaN 2066",
                                "delay Infinity 2066",
                                "stopped false",
                                "after stop false 0",
                                "set delay 2066 100",
                                "thrower 1",
                                "Error: from a timer",
                                "quiet 1",
                                "once 1",
                                "-- tick",
                                "thrower 2",
                                "Error: from a timer",
                                "quiet 2",
                                "reset false 0",
                                "-- tick",
                                "thrower 3",
                                "Error: from a timer",
                                "-- tick",
                                "thrower 4",
                                "Error: from a timer",
                                "-- tick"}));
}

// The process's processor time reaches privileged content only.
TEST(StageMovie, OnlyPrivilegedContentReadsTheProcessorTime) {
    const std::string program = R"(
package {
import zorvel.display.MovieClip;
import zorvel.system.System;
public class Timed extends MovieClip {
    public function Timed() {
        super();
        this.addFrameScript(0, this.frame, 1, this.frame);
    }
    private function frame(): void {
        trace("cpu", System.processCPUUsage > 0);
    }
}
}
)";
    MovieRun run = Play(DocumentMovie(program, "Timed", 2), 3, [](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        if (tick == 0) player->privilegedEmbedding = true;
    });
    EXPECT_EQ(run.uncaught, 0);
    Lines heard;
    for (const std::string& line : run.lines)
        if (line.rfind("cpu", 0) == 0) heard.push_back(line);
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard.front(), "cpu false");
    EXPECT_EQ(heard.back(), "cpu true");
}

// A render pass asked for while nobody listens still ends the invalidation: a listener added on
// a later frame, with no new ask, hears nothing.
TEST(StageMovie, AnInvalidationNobodyHeardIsOverAtItsRenderPass) {
    const std::string program = R"(
package {
import zorvel.display.MovieClip;
import zorvel.events.Event;
public class Late extends MovieClip {
    private var listening: Boolean = false;
    private var asked: Boolean = false;
    public function Late() {
        super();
        this.addFrameScript(0, this.first, 2, this.second);
    }
    private function first(): void {
        if (this.asked) return;
        this.asked = true;
        this.stage.invalidate();
        trace("invalidated");
    }
    private function second(): void {
        if (this.listening) return;
        this.listening = true;
        this.addEventListener("render", function(e: Event): void { trace("render"); });
        trace("listening");
    }
}
}
)";
    MovieRun run = Play(DocumentMovie(program, "Late", 3), 5);
    EXPECT_EQ(run.uncaught, 0);
    Lines heard;
    for (const std::string& line : run.lines)
        if (line.rfind("--", 0) != 0) heard.push_back(line);
    EXPECT_EQ(heard, (Lines{"invalidated", "listening"}));
}

TEST(StageMovie, PlayerEventsReachTheirListeners) {
    const char* source = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage;
import zorvel.events.Event;
import zorvel.events.EventDispatcher;
import zorvel.events.FullScreenEvent;
import zorvel.events.ThrottleEvent;
public class Events extends Sprite {
    public var plain: EventDispatcher = new EventDispatcher();
    public var loose: Sprite = new Sprite();
    public function Events() {
        super();
        this.addEventListener("addedToStage", this.onStage);
    }
    private function onStage(e: Event): void {
        var s: Stage = this.stage;
        var me: Sprite = this;
        this.addEventListener("throttle", function(e: ThrottleEvent): void {
            trace("throttle", e.state, e.targetFrameRate, e.target == me, e.eventPhase);
        });
        this.plain.addEventListener("throttle", function(e: ThrottleEvent): void { trace("plain", e.state); });
        s.addEventListener("fullScreen", function(e: FullScreenEvent): void {
            trace(e.type, e.fullScreen, e.interactive, e.target == s);
        });
        s.addEventListener("fullScreenInteractiveAccepted", function(e: FullScreenEvent): void {
            trace(e.type, e.fullScreen, e.interactive);
        });
        s.addEventListener("mouseLeave", function(e: Event): void { trace(e.type, e.target == s); });
        s.addEventListener("deviceChange", function(e: Event): void { trace(e.type); });
        this.addEventListener("allComplete", function(e: Event): void {
            trace(e.type, e.target == me, e.currentTarget == me);
        });
        trace("listening");
    }
}
}
)";
    // Only local-trusted code registers for allComplete; a remote movie's listener hears nothing.
    SecurityContext remote;
    remote.sandboxType = SecurityContext::kRemote;
    SecurityContext trusted;
    trusted.sandboxType = SecurityContext::kLocalTrusted;
    const auto events = [](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
        if (tick != 1) return;
        const auto state = [core](const char* text) { return core->newStringUTF8(text); };
        // The first "resume" after creation is heard, a repeated one is not.
        core->BroadcastThrottle(state("resume"), 10);
        core->BroadcastThrottle(state("resume"), 10);
        core->BroadcastThrottle(state("pause"), 0);
        core->BroadcastThrottle(state("throttle"), 2.5);
        core->BroadcastThrottle(state("resume"), 10);
        core->BroadcastThrottle(state("resume"), 10);
        core->player()->DispatchFullScreenChange(true);
        core->DispatchFullScreenInteractiveAccepted();
        core->DispatchMouseLeave();
        DisplayObject* document = core->GetDocumentObject(core->player()->RootMovie());
        core->DispatchDeviceChange(document);
        core->BroadcastAllComplete(document);
    };
    const MovieRun unheard = Play(DocumentMovie(source, "Events", 1), 2, events, false, &remote);
    EXPECT_EQ(std::count(unheard.lines.begin(), unheard.lines.end(), "allComplete true true"), 0);
    MovieRun run = Play(DocumentMovie(source, "Events", 1), 2, events, false, &trusted);
    EXPECT_EQ(run.uncaught, 0);
    // Each throttle state reaches every dispatcher that listens, at target; the stage hears its
    // own events; allComplete names the content given as the target.
    EXPECT_EQ(run.lines,
              (Lines{"listening", "-- tick", "throttle resume 10 true 2", "plain resume", "throttle pause 0 true 2",
                     "plain pause", "throttle throttle 2.5 true 2", "plain throttle", "throttle resume 10 true 2",
                     "plain resume", "fullScreen true false true", "fullScreenInteractiveAccepted true true",
                     "mouseLeave true", "deviceChange", "allComplete true true", "-- tick"}));
}

// The view's throttle and resume requests reach the stage after the next frame, once per change.
TEST(StageMovie, RequestedStageStateReachesThrottleListeners) {
    const char* source = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.ThrottleEvent;
public class Throttled extends Sprite {
    public function Throttled() {
        super();
        this.addEventListener("addedToStage", this.onStage);
    }
    private function onStage(e: Event): void {
        this.addEventListener("throttle", function(e: ThrottleEvent): void {
            trace("throttle", e.state, e.targetFrameRate);
        });
    }
}
}
)";
    MovieRun run = Play(DocumentMovie(source, "Throttled", 1), 6, [](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        if (tick == 1) player->RequestStageState(CorePlayer::kStageResumed);  // not throttled: nothing
        if (tick == 2) player->RequestStageState(CorePlayer::kStageThrottled, 2.75);
        if (tick == 4) player->RequestStageState(CorePlayer::kStageResumed);
    });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"-- tick", "-- tick", "throttle throttle 2", "-- tick", "-- tick", "throttle resume 10",
                                "-- tick", "-- tick"}));
}

TEST(StageMovie, FullScreenSourceRectIsWholePixelsOrNull) {
    const char* source = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage;
import zorvel.events.Event;
import zorvel.geom.Rectangle;
public class Rects extends Sprite {
    public function Rects() {
        super();
        this.addEventListener("addedToStage", this.onStage);
    }
    private function onStage(e: Event): void {
        var s: Stage = this.stage;
        trace(s.fullScreenSourceRect);
        s.fullScreenSourceRect = new Rectangle(10.4, 20.6, 400, 300);
        trace(s.fullScreenSourceRect);
        // Too small a rectangle is widened to what full screen can show.
        s.fullScreenSourceRect = new Rectangle(0, 0, 100, 50);
        trace(s.fullScreenSourceRect);
        s.fullScreenSourceRect = new Rectangle(5, 5, -10, 20);
        trace(s.fullScreenSourceRect);
        s.fullScreenSourceRect = new Rectangle(1, 2, 640, 480);
        s.fullScreenSourceRect = null;
        trace(s.fullScreenSourceRect);
    }
}
}
)";
    MovieRun run = Play(DocumentMovie(source, "Rects", 1), 1);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"null", "(x=10, y=21, w=400, h=300)", "(x=0, y=0, w=302, h=74)", "null", "null", "-- tick"}));
}

TEST(StageMovie, ScriptMadeObjectsMustMatchTheirBoundCharacters) {
    // Character 1 is a shape, character 2 a sprite; Main binds the main timeline and makes one
    // object of the class under test, which the movie binds to a character.
    const char* classes = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Shape;
public class AsSprite extends Sprite {}
}
package {
import zorvel.display.Shape;
public class AsShape extends Shape {}
}
package {
public class Below extends AsSprite {}
}
package {
import zorvel.display.MovieClip;
public class AsClip extends MovieClip {}
}
package {
import zorvel.text.TextField;
public class AsField extends TextField {}
}
package {
import zorvel.media.Video;
public class AsVideo extends Video {}
}
)";
    struct Case {
        const char* made;    // the class Main constructs
        const char* bound;   // the class bound to the character
        uint16_t character;  // 1 shape, 2 sprite
        const char* line;    // what Main traces
        bool aborted;
        bool strict = true;  // the running code's strict-definition switch
    };
    const Case cases[] = {
        {"AsSprite", "AsSprite", 2, "made", false},
        {"AsShape", "AsShape", 1, "made", false},
        {"AsSprite", "AsSprite", 1, "2136", true},
        // Older content makes a Sprite over a shape as a plain sprite; never a Shape over a sprite.
        {"AsSprite", "AsSprite", 1, "made", false, false},
        {"AsShape", "AsShape", 2, "2136", true},
        {"AsShape", "AsShape", 2, "2136", true, false},
        // A subclass of a bound class is checked by its base's binding.
        {"Below", "AsSprite", 1, "2136", true},
        // The sprite kind is looked up for a movie clip's class too.
        {"AsClip", "AsClip", 1, "2136", true},
        // A class bound to nothing is made as it is.
        {"AsShape", "AsSprite", 2, "made", false},
        // A field's class bound to a character of another kind.
        {"AsField", "AsField", 1, "2136", true},
        {"AsField", "AsField", 2, "2136", true},
        {"AsField", "AsSprite", 2, "made", false},
        // A video's class bound to a shape or a sprite.
        {"AsVideo", "AsVideo", 1, "2136", true},
        {"AsVideo", "AsVideo", 2, "2136", true},
        {"AsVideo", "AsSprite", 2, "made", false},
    };
    for (const Case& c : cases) {
        const std::string main = std::string(R"(
package {
import zorvel.display.Sprite;
public class Main extends Sprite {
    public function Main() {
        super();
        try { new )") + c.made + R"((); trace("made"); } catch (e: Error) { trace(e.errorID); }
    }
}
}
)";
        DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
        writer.FileAttributes(kDwzAttrScriptVM);
        writer.DefineSolidBox(1, 200, 200, 0xFF00FF00);
        DwzWriter inner(12, SRECT{0, 0, 0, 0}, kRate);
        inner.ShowFrame();
        writer.DefineSprite(2, inner);
        writer.DoAbc(0, "main", Compile(std::string(classes) + main));
        writer.Tag(kTagSymbolClass, SymbolClassBody({{c.character, c.bound}, {0, "Main"}}));
        writer.ShowFrame();
        constexpr uint64_t kStrictBit = uint64_t{1} << 6;
        MovieRun run = Play(writer.Finish(false), 1, {}, false, nullptr, [&](PlayerZvmCore* core) {
            if (!c.strict) static_cast<PlayerCompatFlags&>(core->defaultBugCompatibility()).playerWord &= ~kStrictBit;
        });
        SCOPED_TRACE(std::string(c.made) + " bound as " + c.bound + " to " + std::to_string(c.character) +
                     (c.strict ? "" : ", not strict"));
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines[0], c.line);
        EXPECT_EQ(run.aborted, c.aborted);
    }
}

// Sprites and clips script made with no character show the movie's empty sprite character,
// made on first need; a movie that used its id for another kind leaves them bare.
TEST(StageMovie, ScriptMadeSpritesShowTheMoviesEmptySpriteCharacter) {
    const char* classes = R"(
package {
import zorvel.display.MovieClip;
public class Plain extends MovieClip {}
}
package {
import zorvel.display.MovieClip;
import zorvel.display.Sprite;
public class Main extends Sprite {
    public function Main() {
        super();
        var clip: MovieClip = new MovieClip();
        var plain: Plain = new Plain();
        trace(clip.totalFrames, clip.currentFrame, plain.totalFrames, plain.currentFrame);
        clip.play();
        this.addChild(clip);
        this.addChild(new Sprite());
    }
}
}
)";
    constexpr uint16_t kEmptySpriteId = 0xFFFA;
    struct Case {
        bool reservedIdTaken;  // the movie defines a shape under the reserved id
        const char* line;
        int32_t reservedType;
    };
    const Case cases[] = {
        {false, "1 1 1 1", SCharacter::kSprite},
        {true, "0 0 0 0", SCharacter::kShape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reservedIdTaken ? "reserved id taken" : "reserved id free");
        DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
        writer.FileAttributes(kDwzAttrScriptVM);
        if (c.reservedIdTaken) writer.DefineSolidBox(kEmptySpriteId, 20, 20, 0xFF00FF00);
        writer.DoAbc(0, "main", Compile(classes));
        writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Main"}}));
        writer.ShowFrame();
        writer.ShowFrame();
        int32_t reservedType = -1;
        int32_t emptySpriteChildren = 0;
        bool clipStayed = false;
        MovieRun run = Play(writer.Finish(false), 2, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick != 1) return;
            ScriptPlayer* movie = player->RootMovie();
            const SCharacter* reserved = movie != nullptr ? movie->FindCharacter(kEmptySpriteId) : nullptr;
            reservedType = reserved != nullptr ? reserved->type : -1;
            SObject* root = player->GetDisplayList()->Root();
            for (SObject* top = root->m_bottomChild; top != nullptr; top = top->m_above) {
                for (SObject* child = top->m_bottomChild; child != nullptr; child = child->m_above) {
                    if (child->m_character != reserved || reserved == nullptr) continue;
                    ++emptySpriteChildren;
                    EXPECT_EQ(child->m_type, SCharacter::kSprite);
                    // One empty frame: playing moves it nowhere.
                    if (child->m_thread != nullptr && child->m_thread->RootObject() == child)
                        clipStayed = child->m_thread->CurrentFrame() <= 0;
                }
            }
        });
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_FALSE(run.aborted);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines[0], c.line);
        EXPECT_EQ(reservedType, c.reservedType);
        EXPECT_EQ(emptySpriteChildren, c.reservedIdTaken ? 0 : 2);
        EXPECT_EQ(clipStayed, !c.reservedIdTaken);
    }
}

// Sprites script makes play their frame scripts from movie version 10 on (stopped at their first
// frame); in older movies only the timeline's own clips do.
TEST(StageMovie, ScriptMadeSpritesPlayFrameScriptsFromVersionTen) {
    const char* classes = R"(
package {
import zorvel.display.MovieClip;
public class Two extends MovieClip {
    public function Two() {
        super();
        this.addFrameScript(0, function(): void { trace("two frame 1"); }, 1, function(): void {
            trace("two frame 2");
        });
    }
}
}
package {
import zorvel.display.MovieClip;
public class Main extends MovieClip {
    public function Main() {
        super();
        this.addFrameScript(0, function(): void { trace("main frame 1"); });
        var clip: MovieClip = new MovieClip();
        clip.addFrameScript(0, function(): void { trace("empty frame 1"); });
        this.addChild(clip);
        this.addChild(new Two());
    }
}
}
)";
    constexpr uint16_t kTwo = 1;
    struct Case {
        uint8_t version;
        Lines lines;
    };
    const Case cases[] = {
        {9, {"main frame 1", "-- tick", "-- tick", "-- tick"}},
        // Stopped where they are made: the second frame never comes.
        {10, {"main frame 1", "empty frame 1", "two frame 1", "-- tick", "-- tick", "-- tick"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.version));
        DwzWriter writer(c.version, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
        writer.FileAttributes(kDwzAttrScriptVM);
        DwzWriter inner(c.version, SRECT{0, 0, 0, 0}, kRate);
        inner.ShowFrame();
        inner.ShowFrame();
        writer.DefineSprite(kTwo, inner);
        writer.DoAbc(0, "main", Compile(classes));
        writer.Tag(kTagSymbolClass, SymbolClassBody({{kTwo, "Two"}, {0, "Main"}}));
        writer.ShowFrame();
        MovieRun run =
            Play(writer.Finish(false), 3, [](CorePlayer* player, PlayerZvmCore*, int32_t) { player->gc()->collect(); });
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_EQ(run.lines, c.lines);
    }
}

// The main player's stage shows in a window that answers it; a window script makes has no stage,
// and a worker's player has no window and makes none (3731).
TEST(StageMovie, TheMainPlayersStageHasAWindowThatAnswersIt) {
    const char* classes = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Window;
public class Main extends Sprite {
    public function Main() {
        super();
        this.addEventListener("addedToStage", this.onStage);
    }
    private function onStage(e: Object): void {
        var made: Window = null;
        try { made = new Window(); } catch (e: Error) { trace("new", e.errorID); }
        var shown: Window = this.stage.window;
        trace(shown != null, shown != null && shown.stage == this.stage && shown == this.stage.window,
              made == null || made.stage == null, this.stage.displayContextInfo);
    }
}
}
)";
    struct Case {
        bool mainPlayer;
        Lines lines;
    };
    const Case cases[] = {
        {true, {"true true true null", "-- tick"}},
        {false, {"new 3731", "false false true null", "-- tick"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainPlayer ? "main player" : "worker");
        DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
        writer.FileAttributes(kDwzAttrScriptVM);
        writer.DoAbc(0, "main", Compile(classes));
        writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Main"}}));
        writer.ShowFrame();
        MovieRun run = Play(writer.Finish(false), 1, {}, c.mainPlayer);
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_EQ(run.lines, c.lines);
    }
}

TEST(StageMovie, TimerDelaysAreWholeMillisecondsTowardsZero) {
    const char* source = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.TimerEvent;
import zorvel.utils.Timer;
public class Slow extends Sprite {
    public var timer: Timer = new Timer(250.9, 1);
    public function Slow() {
        super();
        this.timer.addEventListener("timer", function(e: TimerEvent): void {
            trace("timer", getTimer() >= 0);
            e.updateAfterEvent();
        });
        this.timer.start();
    }
}
}
)";
    // Started at 1000, as the movie loads: a period of 250 ms is due at 1250, which the third step
    // reaches exactly (250.9 rounded up would wait for 1251).
    bool flagCleared = false;
    MovieRun run =
        Play(DocumentMovie(source, "Slow", 1), 5, [&flagCleared](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick == 2) static_cast<MoviePlayer*>(player)->now = 1150;
            if (tick == 4) flagCleared = !player->updateAfterEventRequested;
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"-- tick", "-- tick", "timer true", "-- tick", "-- tick", "-- tick"}));
    // The listener's request was used up by the redraw that followed its dispatch.
    EXPECT_TRUE(flagCleared);
}

TEST(StageMovie, MainTimelineClassMustBeASprite) {
    const char* notSprite = R"(
package {
public class Plain {
    public function Plain() { trace("never"); }
}
}
)";
    MovieRun run = Play(DocumentMovie(notSprite, "Plain", 1), 1);
    EXPECT_FALSE(run.documentMade);
    EXPECT_TRUE(run.aborted);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0], "TypeError: Error #2023");

    // A class that is not there leaves the main timeline a plain movie clip.
    MovieRun missing = Play(DocumentMovie(notSprite, "NoSuchClass", 1), 1);
    EXPECT_TRUE(missing.documentMade);
    EXPECT_FALSE(missing.aborted);
    ASSERT_FALSE(missing.lines.empty());
    EXPECT_EQ(missing.lines[0], "ReferenceError: Error #1014");
}

TEST(StageMovie, StageSettingsAndBroadcastRules) {
    const char* source = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage;
import zorvel.events.Event;
public class Checks extends Sprite {
    private var other: Sprite = new Sprite();
    private var frames: int = 0;
    public function Checks() {
        super();
        this.addEventListener("addedToStage", this.onStage);
    }
    private function check(what: String, f: Function): void {
        try { f(); trace(what, "ok"); } catch (e: Error) { trace(what, e.errorID); }
    }
    private function onStage(e: Event): void {
        var s: Stage = this.stage;
        s.frameRate = 0; trace("rate", s.frameRate);
        s.frameRate = 5000; trace("rate", s.frameRate);
        s.frameRate = NaN; trace("rate", s.frameRate);
        s.frameRate = 10;
        s.align = "tlx"; trace("align", s.align);
        s.align = "rB"; trace("align", s.align);
        s.align = ""; trace("align", s.align == "");
        s.color = 0x123456; trace("color", s.color.toString(16));
        s.scaleMode = "noScale"; trace("scaleMode", s.scaleMode);
        s.scaleMode = "showAll";
        s.stageWidth = 500; trace("width", s.stageWidth);
        s.quality = "low"; trace("quality", s.quality);
        s.quality = "nonsense"; trace("quality", s.quality);
        s.quality = "HIGH";
        this.check("scaleMode null", function(): void { s.scaleMode = null; });
        this.check("scaleMode name", function(): void { s.scaleMode = "bigger"; });
        this.check("align null", function(): void { s.align = null; });
        this.check("new Stage", function(): void { new Stage(); });
        this.check("displayState null", function(): void { s.displayState = null; });
        this.check("displayState name", function(): void { s.displayState = "huge"; });
        this.check("fullScreen", function(): void { s.displayState = "fullScreen"; });
        this.check("normal", function(): void { s.displayState = "normal"; });
        this.check("mouseLock", function(): void { s.mouseLock = true; });
        trace(s.displayState, s.allowsFullScreen, s.mouseLock, s.isFocusInaccessible(), s.wmodeGPU);
        var me: Sprite = this;
        this.check("stage child", function(): void { trace(s.getChildAt(0) == me); });
        this.other.x = 1;
        // Bubbling events reach the stage at the top of the chain.
        var added: Sprite = this.other;
        var hear: Function = function(e: Event): void { trace("stage heard", e.type, e.target == added, e.eventPhase); };
        s.addEventListener("added", hear);
        this.addChild(this.other);
        s.removeEventListener("added", hear);
        // The first listener adds the second during a pass: the second hears from the next pass
        // on; in the third pass the first takes the second away, which still hears that pass.
        this.addEventListener("enterFrame", this.first);
        this.addEventListener("render", this.onRender);
        this.addEventListener("activate", this.onActivate);
        s.addEventListener("resize", this.onResize);
        // Nothing keeps this one: the registry holds it weakly, the collections let it go.
        new Sprite().addEventListener("exitFrame", function(e: Event): void {});
        this.addEventListener("deactivate", this.onActivate);
    }
    private function first(e: Event): void {
        this.frames++;
        trace("first", this.frames);
        if (this.frames == 1) this.other.addEventListener("enterFrame", this.second);
        if (this.frames == 3) this.other.removeEventListener("enterFrame", this.second);
    }
    private function second(e: Event): void {
        trace("second", this.frames);
    }
    private function onRender(e: Event): void {
        trace("render");
    }
    private function onResize(e: Event): void {
        trace("resize", e.target == this.stage);
    }
    private function onActivate(e: Event): void {
        trace(e.type);
    }
}
}
)";
    // The document is made as the first frame is drawn and hears enterFrame from the first step on;
    // activation changes are broadcast once each (a repeated state is no change). A full
    // collection before every tick walks the registries and their weak entries.
    ScriptedViewOf<> shownView;
    ScriptedView& view = shownView.client;
    // The movie's own context asks for full screen, as a loaded movie's code does.
    SecurityContext content;
    MovieRun run = Play(
        DocumentMovie(source, "Checks", 1), 5,
        [&view, &shownView](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            player->gc()->collect();
            // A resize of a version-12 movie's stage: the view's new size gives the noScale stage
            // "resize", then at once the render pass that the second resize finds asked for.
            if (tick == 4) {
                view.client = SRECT{0, 640, 0, 480};
                player->GetDisplayList()->stageMode = DisplayList::kNoScale;
                player->SetView(&shownView.view);
                player->ResizeView(player->GetDisplayList(), DisplayList::kRedrawLater);
                player->SetView(nullptr);
                core->GetStage()->Invalidate();
                core->OnResize();
            }
            if (tick == 2) {
                player->SetActive(false, false);
                player->SetActive(false, false);
                player->SetActive(true, false);
            }
        },
        false, &content);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"rate 0.01",
                                "rate 1000",
                                "rate 1000",
                                "align TL",
                                "align BR",
                                "align true",
                                "color ff123456",
                                "scaleMode noScale",
                                "width 80",
                                "quality LOW",
                                "quality LOW",
                                "scaleMode null 2007",
                                "scaleMode name 2008",
                                "align null 2007",
                                "new Stage 2012",
                                "displayState null 2007",
                                "displayState name 2008",
                                "fullScreen 2152",
                                "normal ok",
                                "mouseLock 3707",
                                "normal false false false false",
                                "true",
                                "stage child ok",
                                "stage heard added true 3",
                                "first 1",
                                "-- tick",
                                "first 2",
                                "second 2",
                                "-- tick",
                                "deactivate",
                                "activate",
                                "first 3",
                                "second 3",
                                "-- tick",
                                "first 4",
                                "-- tick",
                                "resize true",
                                "resize true",
                                "render",
                                "first 5",
                                "-- tick"}));
}

const char* const kRootAccessClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage;
import zorvel.events.Event;
import zorvel.system.Security;
public class Guarded extends Sprite {
    private var ticks: int = 0;
    public function Guarded() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function attempt(what: String, f: Function): void {
        try {
            f();
            trace(what, "ok");
        } catch (e: SecurityError) {
            trace(what, "refused", e.errorID, e.message);
        }
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        var s: Stage = this.stage;
        trace("tick", this.ticks, s.frameRate, s.color.toString(16), s.softKeyboardRect == s.softKeyboardRect);
        this.attempt("scaleMode", function(): void { s.scaleMode; });
        this.attempt("align", function(): void { s.align = "T"; });
        this.attempt("stageWidth", function(): void { s.stageWidth; });
        this.attempt("quality", function(): void { s.quality = "LOW"; });
        this.attempt("owner", function(): void { s.requireOwnerPermissions(); });
        this.attempt("stageVideos", function(): void { s.stageVideos; });
        this.attempt("stage3Ds", function(): void { s.stage3Ds; });
        // The owner lets the guest's domain in.
        if (this.ticks == 2) Security.allowDomain("guest.example");
    }
}
}
)";

// The same movie's code runs as the owner's (the root movie's) or as a guest's from another
// domain: the guest reads the frame rate and colour but none of the stage's settings, until the
// owner allows its domain.
TEST(StageMovie, CodeFromAnotherDomainReachesTheStagesSettingsOnlyOnceTheOwnerAllowsIt) {
    SecurityContext* guest = nullptr;
    SecurityContext* owner = nullptr;
    MovieRun run = Play(
        DocumentMovie(kRootAccessClasses, "Guarded", 1), 3, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick == 0) {
                player->RootMovie()->SetURL("http://owner.example/main.dwz");
                owner = player->MovieSecurityContext(player->RootMovie());
                guest = player->SecurityContexts().CreateContext("http://guest.example/g.dwz", 10, true,
                                                                 SecurityContextTable::kNetworkDefault, nullptr);
            }
            core->SetContentSecurityContext(tick == 1 ? owner : guest);
        });
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "tick 1 10 ffffffff true",
        "scaleMode refused 2070 Error #2070",
        "align refused 2070 Error #2070",
        "stageWidth refused 2070 Error #2070",
        "quality refused 2070 Error #2070",
        "owner refused 2070 Error #2070",
        "stageVideos refused 2070 Error #2070",
        "stage3Ds refused 2070 Error #2070",
        "-- tick",
        "tick 2 10 ffffffff true",
        "scaleMode ok",
        "align ok",
        "stageWidth ok",
        "quality ok",
        "owner ok",
        "stageVideos ok",
        "stage3Ds ok",
        "-- tick",
        "tick 3 10 ffffffff true",
        "scaleMode ok",
        "align ok",
        "stageWidth ok",
        "quality ok",
        "owner ok",
        "stageVideos ok",
        "stage3Ds ok",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

}  // namespace

namespace {

const char* const kScreenClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage;
import zorvel.events.Event;
public class Screen extends Sprite {
    private function check(what: String, f: Function): void {
        try { f(); trace(what, "ok"); } catch (e: Error) { trace(what, e.errorID); }
    }
    public function Screen() {
        super();
        this.addEventListener("addedToStage", this.onStage);
        this.addEventListener("enterFrame", this.report);
    }
    private function report(e: Event): void {
        var s: Stage = this.stage;
        trace("screen", s.fullScreenWidth, s.fullScreenHeight, s.allowsFullScreen, s.allowsFullScreenInteractive);
    }
    private function onStage(e: Event): void {
        var s: Stage = this.stage;
        this.report(e);
        trace("colour", s.colorCorrection, s.colorCorrectionSupport);
        s.colorCorrection = "on"; trace("colour", s.colorCorrection);
        s.colorCorrection = "off"; trace("colour", s.colorCorrection);
        this.check("colour null", function(): void { s.colorCorrection = null; });
        this.check("colour name", function(): void { s.colorCorrection = "vivid"; });
        trace("colour", s.colorCorrection);
        trace("enabled", s.fullScreenEnabled);
        s.fullScreenEnabled = true; trace("enabled", s.fullScreenEnabled);
        var a: Sprite = new Sprite(), b: Sprite = new Sprite();
        a.name = "a"; b.name = "b";
        s.addChild(a); s.addChild(b);
        s.swapChildrenAt(1, 2);
        trace("swapped", s.getChildAt(1).name, s.getChildAt(2).name);
        trace("removed", s.removeChildAt(1).name, s.numChildren, a.stage == null);
        this.check("remove far", function(): void { s.removeChildAt(5); });
        this.check("remove below", function(): void { s.removeChildAt(-1); });
        this.check("swap far", function(): void { s.swapChildrenAt(0, 9); });
        this.check("swap far first", function(): void { s.swapChildrenAt(9, 0); });
        this.check("stage added", function(): void { a.addChildAt(s, 0); });
        this.check("stage added to itself", function(): void { s.addChild(s); });
        trace("kept", s.numChildren, s.getChildAt(0) == this, s.getChildAt(1) == a);
    }
}
}
)";

}  // namespace

TEST(StageMovie, FullScreenSizeColourCorrectionAndTheStagesOwnChildOperations) {
    // The screen's size divided by the content scale, halves to even; what the embedding allows of
    // interactive full screen and the user's refusal; the colour-correction mode's round trip.
    ScriptedViewOf<> shownView;
    ScriptedView& view = shownView.client;
    view.screen = SRECT{0, 1281, 0, 803};
    MovieRun run =
        Play(DocumentMovie(kScreenClasses, "Screen", 1), 3, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick == 0) {
                player->SetView(&shownView.view);
                player->allowFullScreenInteractive = true;
            }
            if (tick == 1) player->GetDisplayList()->m_contentScale = 2.0f;
            if (tick == 2) player->fullScreenInteractiveRefused = true;
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"screen 0 0 false false",
                                "colour default unsupported",
                                "colour on",
                                "colour off",
                                "colour null 2007",
                                "colour name 2008",
                                "colour off",
                                "enabled false",
                                "enabled true",
                                "swapped b a",
                                "removed b 2 false",
                                "remove far 2006",
                                "remove below 2006",
                                "swap far 2006",
                                "swap far first 2006",
                                "stage added 3783",
                                "stage added to itself 3783",
                                "kept 2 true true",
                                "screen 1281 803 false true",
                                "-- tick",
                                "screen 640 402 false true",
                                "-- tick",
                                "screen 640 402 false false",
                                "-- tick"}));
}

namespace {

// A view whose full screen the test sets, interactive or not.
class FullScreenView final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool IsFullScreenInteractive() override { return fullScreen && interactive; }
    bool interactive = false;
};

// The stage reads its display state back from the view: "fullScreenInteractive" only when the view
// reports interactive full screen.
TEST(StageMovie, TheDisplayStateIsTheViewsFullScreenAndItsInteractiveMode) {
    const char* program = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Main extends Sprite {
    public function Main() { super(); addEventListener(Event.ENTER_FRAME, frame); }
    private function frame(e: Event): void { trace("state", stage.displayState); }
}
}
)";
    ScriptedViewOf<FullScreenView> shownView;
    FullScreenView& view = shownView.client;
    auto between = [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        if (tick == 0) player->SetView(&shownView.view);
        view.fullScreen = tick == 1 || tick == 2;
        view.interactive = tick == 2;
        if (tick == 4) player->SetView(nullptr);
    };
    stagemovie::MovieRun run = stagemovie::Play(stagemovie::DocumentMovie(program, "Main", 1, 26), 4, between);
    std::vector<std::string> states;
    for (const std::string& line : run.lines)
        if (line.rfind("state", 0) == 0) states.push_back(line);
    ASSERT_GE(states.size(), 4u);
    const std::vector<std::string> expected{"state fullScreen", "state fullScreenInteractive", "state normal"};
    EXPECT_EQ(std::vector<std::string>(states.end() - 3, states.end()), expected);
}

}  // namespace

namespace {

// The player's telemetry as its two-number metrics.
class NumberMetrics final : public zvm::PlayerTelemetry {
public:
    NumberMetrics() { active = true; }
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char*, uint64_t, bool) override {}
    void WriteNumbersMetric(const char* name, double first, double second) override {
        lines.push_back(std::string(name) + " " + std::to_string(first) + " " + std::to_string(second));
    }
    Lines lines;
};

}  // namespace

// Each frame-rate change, clamped, is sent with its period; the next frame comes one new period on.
TEST(StageMovie, AFrameRateChangeIsSentToTelemetryWithItsPeriod) {
    const char* source = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Rates extends Sprite {
    private var frames: int = 0;
    public function Rates() {
        super();
        this.addEventListener("enterFrame", this.onFrame);
    }
    private function onFrame(e: Event): void {
        if (++this.frames != 2) return;
        this.stage.frameRate = 0;
        this.stage.frameRate = 40;
        trace("rate", this.stage.frameRate);
    }
}
}
)";
    NumberMetrics metrics;
    double periodAfterChange = 0;
    MovieRun run = Play(DocumentMovie(source, "Rates", 1), 4, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        if (tick == 0) player->telemetry = &metrics;
        if (tick == 3) periodAfterChange = player->nextFrameTime - player->GetTime();
    });
    EXPECT_EQ(metrics.lines, (Lines{".as.framerate 0.010000 100000.000000", ".as.framerate 40.000000 25.000000"}));
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "rate 40"), run.lines.end());
    EXPECT_LE(periodAfterChange, 25);
}

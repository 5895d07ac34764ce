// A written movie's scene-and-label tag: MovieClip's scenes, current scene, frames counted within
// a scene, labels found only in their own scene, and the scene moves, checked by a compiled
// document class from its first enterFrame (outside a frame script, so every move is at once).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

namespace {

using namespace stagemovie;

const char* const kMain = R"(
package {
import zorvel.display.FrameLabel;
import zorvel.display.MovieClip;
import zorvel.display.Scene;
import zorvel.events.Event;
public class Main extends MovieClip {
    public function Main() {
        super();
        this.stop();
        this.addEventListener(Event.ENTER_FRAME, this.check);
    }
    private function at(): String {
        return this.currentScene.name + ":" + this.currentFrame + ":" + this.currentLabel;
    }
    private function err(f: Function): String {
        try { f(); } catch (e: ArgumentError) { return String(e.errorID); }
        return "none";
    }
    private function check(e: Event): void {
        this.removeEventListener(Event.ENTER_FRAME, this.check);
        var all: Array = this.scenes;
        for (var i: int = 0; i < all.length; i++) {
            var s: Scene = all[i];
            var names: Array = [];
            for (var k: int = 0; k < s.labels.length; k++) names.push(FrameLabel(s.labels[k]).name + "@" + FrameLabel(s.labels[k]).frame);
            trace("scene", s.name, s.numFrames, names.join(","));
        }
        trace(this.totalFrames, this.at());
        this.gotoAndStop(2, "main");
        trace("main 2", this.at());
        this.gotoAndStop("b");
        trace("label b", this.at());
        this.gotoAndStop(" 3 ");
        trace("string 3", this.at());
        trace("other scene's label", err(function(): void { gotoAndStop("a"); }), this.at());
        trace("unknown scene", err(function(): void { gotoAndStop(1, "nope"); }), this.at());
        this.nextScene();
        trace("next", this.at(), this.isPlaying);
        this.stop();
        this.nextScene();
        trace("next in the last", this.at());
        this.prevScene();
        this.prevScene();
        this.prevScene();
        trace("prev thrice", this.at());
        this.gotoAndStop("a", "intro");
        trace("a in intro", this.at(), this.currentFrameLabel);
        this.gotoAndStop(4, "intro");
        trace("past the scene", this.at());
    }
}
}
)";

TEST(SceneLabels, ScenesCountFramesAndFindLabelsWithinThemselves) {
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SceneAndFrameLabels({{0, "intro"}, {2, "main"}, {5, "end"}}, {{1, "a"}, {3, "b"}, {5, "c"}});
    writer.DoAbc(0, "main", Compile(kMain));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Main"}}));
    const char* tagLabels[] = {nullptr, "a", nullptr, "b", nullptr, "c", nullptr};
    for (const char* label : tagLabels) {
        if (label != nullptr) writer.FrameLabel(label);
        writer.ShowFrame();
    }
    const MovieRun run = Play(writer.Finish(false), 1);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"scene intro 2 a@2", "scene main 3 b@2", "scene end 2 c@1", "7 intro:1:null", "main 2 main:2:b",
                     "label b main:2:b", "string 3 main:3:b", "other scene's label 2109 main:3:b",
                     "unknown scene 2108 main:3:b", "next end:1:c true", "next in the last end:1:c",
                     "prev thrice intro:1:null", "a in intro intro:2:a a", "past the scene main:2:b", "-- tick"}));
}

// Without the tag the timeline is one unnamed scene holding every label, and naming a scene fails.
// A clip starts enabled and not tracking as a menu.
TEST(SceneLabels, WithoutTheTagOneUnnamedSceneHoldsEveryLabel) {
    const char* const source = R"(
package {
import zorvel.display.MovieClip;
import zorvel.display.Scene;
import zorvel.display.FrameLabel;
public class Main extends MovieClip {
    public function Main() {
        super();
        this.stop();
        var s: Scene = this.scenes[0];
        trace(this.scenes.length, "[" + s.name + "]", s.numFrames, FrameLabel(s.labels[0]).name, FrameLabel(s.labels[0]).frame);
        try { this.gotoAndStop(1, "intro"); } catch (e: ArgumentError) { trace(e.errorID); }
        this.nextScene();
        trace(this.currentFrame, this.currentScene.name == "");
        trace(this.enabled, this.trackAsMenu);
        this.enabled = false;
        this.trackAsMenu = true;
        trace(this.enabled, this.trackAsMenu);
        // One script makes: a null name stays null, and the label is an event dispatcher.
        var made: FrameLabel = new FrameLabel(null, 3);
        trace(made.name === null, made.frame, made is FrameLabel, made.hasEventListener("x"));
    }
}
}
)";
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DoAbc(0, "main", Compile(source));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Main"}}));
    writer.ShowFrame();
    writer.FrameLabel("x");
    writer.ShowFrame();
    writer.ShowFrame();
    const MovieRun run = Play(writer.Finish(false), 1);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"1 [] 3 x 2", "2108", "1 true", "true false", "false true", "true 3 true false", "-- tick"}));
}

}  // namespace

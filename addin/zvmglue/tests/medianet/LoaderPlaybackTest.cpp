// A loaded movie plays with the player's frames: a document class loads a written three-frame
// movie (a box that moves each frame, script blocks on its first two frames) from bytes and adds
// the loader to itself; the player's own frame step moves the content's timeline (running the
// blocks of frames entered the first time) and loops it, before the frame's enterFrame, until
// the loader unloads it. Each frame is drawn by the display list's renderer beside cairo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CodeImporting.h"
#include "StageMovieRun.h"
#include "core/Security/SecurityContext.h"
#include "zvmglue/display/LoaderGlue.h"

namespace {

using namespace stagemovie;

constexpr int32_t kTwips = 20;
constexpr uint16_t kBox = 1;
constexpr int32_t kBoxSide = 10;     // pixels
constexpr int32_t kLoaderY = 20;     // pixels
constexpr int32_t kStepPixels = 20;  // how far the box moves each frame
constexpr uint32_t kBoxColour = 0xFFC02020;

// Three frames that move the box 20 pixels right each, a block on frames 1 and 2; it loops.
std::vector<uint8_t> ChildMovie() {
    DwzWriter writer(12, SRECT{0, kWidth * kTwips, 0, kHeight * kTwips}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DefineSolidBox(kBox, kBoxSide * kTwips, kBoxSide * kTwips, kBoxColour);
    for (int32_t frame = 0; frame < 3; ++frame) {
        GeomMatrix at;
        GeomMatrix::SetIdentity(&at, nullptr);
        at.tx = frame * kStepPixels * kTwips;
        writer.PlaceObject2(1, frame == 0 ? kBox : -1, &at, nullptr, nullptr, frame > 0);
        if (frame < 2)
            writer.DoAbc(0, "f" + std::to_string(frame),
                         Compile("trace(\"child frame " + std::to_string(frame + 1) + "\");\n"));
        writer.ShowFrame();
    }
    return writer.Finish(true);
}

std::string LoadingDocument(const std::vector<uint8_t>& child) {
    std::string values;
    for (uint8_t byte : child) values += (values.empty() ? "" : ",") + std::to_string(byte);
    return "package {\n"
           "import zorvel.display.Loader;\n"
           "import zorvel.display.MovieClip;\n"
           "import zorvel.display.Sprite;\n"
           "import zorvel.events.Event;\n"
           "import zorvel.utils.ByteArray;\n"
           "import zorvel.system.LoaderContext;\n"
           "public class Main extends Sprite {\n"
           "    private var loader: Loader = new Loader();\n"
           "    private var entered: int;\n"
           "    public function Main() {\n"
           "        super();\n"
           "        this.loader.y = " +
           std::to_string(kLoaderY) +
           ";\n"
           "        this.addChild(this.loader);\n"
           "        this.loader.contentLoaderInfo.addEventListener(\"complete\", this.onComplete);\n"
           "        this.addEventListener(\"enterFrame\", this.onEnter);\n"
           "        this.loader.loadBytes(Main.childBytes(), Main.importing());\n"
           "    }\n" +
           std::string(kImportingMethod) +
           "    private static function childBytes(): ByteArray {\n"
           "        var values: Array = [" +
           values +
           "];\n"
           "        var bytes: ByteArray = new ByteArray();\n"
           "        for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);\n"
           "        return bytes;\n"
           "    }\n"
           "    private function onComplete(e: Event): void {\n"
           "        trace(\"complete\", MovieClip(this.loader.content).currentFrame);\n"
           "    }\n"
           "    private function onEnter(e: Event): void {\n"
           "        var clip: MovieClip = this.loader.content as MovieClip;\n"
           "        if (clip == null) { trace(\"enterFrame\"); return; }\n"
           "        trace(\"enterFrame\", clip.currentFrame);\n"
           "        if (++this.entered == 3) clip.gotoAndStop(3);\n"
           "        if (this.entered == 4) this.loader.unload();\n"
           "    }\n"
           "}\n"
           "}\n";
}

TEST(LoaderPlayback, ALoadedMoviePlaysWithThePlayersFrames) {
    const std::vector<uint8_t> movie = DocumentMovie(LoadingDocument(ChildMovie()), "Main", 1);
    SecurityContext remote;
    remote.sandboxType = SecurityContext::kRemote;
    // The player's idle step delivers the load in the first tick, before its frame moves the
    // content on. A block defines its scripts once: looping back does not run it again. A
    // stopped movie stays; an unloaded one plays no more.
    const MovieRun run = Play(movie, 7, {}, false, &remote);
    Lines lines;
    for (const std::string& line : run.lines) {
        if (line.rfind("SetDataComplete", 0) != 0) lines.push_back(line);
    }
    EXPECT_EQ(lines, (Lines{"child frame 1", "complete 1", "child frame 2", "enterFrame 2", "-- tick", "enterFrame 3",
                            "-- tick", "enterFrame 1", "-- tick", "enterFrame 3", "-- tick", "enterFrame", "-- tick",
                            "enterFrame", "-- tick", "enterFrame", "-- tick"}));
    EXPECT_EQ(run.uncaught, 0);
    // Each frame drawn beside cairo's box where the child's frame put it (frames 2, 3, then 3
    // again: the third enterFrame stopped it there), then nothing once the content went.
    ASSERT_EQ(run.frames.size(), 7u);
    const int32_t shown[] = {1, 2, 2, -1, -1, -1, -1};
    for (size_t tick = 0; tick < run.frames.size(); ++tick) {
        std::vector<Box> boxes;
        if (shown[tick] >= 0) boxes.push_back({shown[tick] * kStepPixels, kLoaderY, kBoxSide, kBoxSide, kBoxColour});
        EXPECT_EQ(CountDifferent(run.frames[tick].pixels, CairoBoxes(boxes)), 0) << "tick " << tick;
    }
}

// A movie whose code gives ChildHook<n>: its listen(target, n) adds a listener that traces n.
std::vector<uint8_t> HookMovie(int32_t n) {
    DwzWriter writer(12, SRECT{0, kWidth * kTwips, 0, kHeight * kTwips}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    const std::string name = "ChildHook" + std::to_string(n);
    writer.DoAbc(0, "hook",
                 Compile("package { public class " + name +
                         " { public static function listen(target: Object, n: int): void {\n"
                         "    target.addEventListener(\"ping\", function(e: Object): void {\n"
                         "        trace(\"child\", n, \"heard\"); }); } } }\n"));
    writer.ShowFrame();
    return writer.Finish(true);
}

std::string ByteList(const std::vector<uint8_t>& bytes) {
    std::string values;
    for (uint8_t byte : bytes) values += (values.empty() ? "" : ",") + std::to_string(byte);
    return values;
}

// The stage listeners a loaded movie's code added stay through unload() (the movie's functions
// may still be called) and go with unloadAndStop(); the loading movie's own stay.
TEST(LoaderPlayback, UnloadAndStopDropsTheStageListenersOfTheMoviesCode) {
    const std::string document =
        "package {\n"
        "import zorvel.display.Loader;\n"
        "import zorvel.display.Sprite;\n"
        "import zorvel.events.Event;\n"
        "import zorvel.system.ApplicationDomain;\n"
        "import zorvel.utils.ByteArray;\n"
        "import zorvel.system.LoaderContext;\n"
        "public class Main extends Sprite {\n"
        "    private var loader: Loader = new Loader();\n"
        "    private var loads: int = 0;\n"
        "    public function Main() {\n"
        "        super();\n"
        "        this.addChild(this.loader);\n"
        "        this.loader.contentLoaderInfo.addEventListener(\"complete\", this.onComplete);\n"
        "        this.loader.loadBytes(Main.bytesOf([" +
        ByteList(HookMovie(1)) +
        "]), Main.importing());\n"
        "    }\n" +
        std::string(kImportingMethod) +
        "    private static function bytesOf(values: Array): ByteArray {\n"
        "        var bytes: ByteArray = new ByteArray();\n"
        "        for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);\n"
        "        return bytes;\n"
        "    }\n"
        "    private function ping(when: String): void {\n"
        "        trace(when);\n"
        "        this.stage.dispatchEvent(new Event(\"ping\"));\n"
        "    }\n"
        "    private function onComplete(e: Event): void {\n"
        "        ++this.loads;\n"
        "        var hook: Object =\n"
        "            this.loader.contentLoaderInfo.applicationDomain.getDefinition(\"ChildHook\" + this.loads);\n"
        "        hook.listen(this.stage, this.loads);\n"
        "        this.ping(\"loaded \" + this.loads);\n"
        "        if (this.loads == 1) {\n"
        "            this.stage.addEventListener(\"ping\", this.onPing);\n"
        "            this.loader.unload();\n"
        "            this.ping(\"unloaded\");\n"
        "            this.loader.loadBytes(Main.bytesOf([" +
        ByteList(HookMovie(2)) +
        "]), Main.importing());\n"
        "            return;\n"
        "        }\n"
        "        this.loader.unloadAndStop();\n"
        "        this.ping(\"stopped\");\n"
        "    }\n"
        "    private function onPing(e: Event): void { trace(\"main heard\"); }\n"
        "}\n"
        "}\n";
    SecurityContext remote;
    remote.sandboxType = SecurityContext::kRemote;
    const MovieRun run = Play(DocumentMovie(document, "Main", 1), 4, {}, false, &remote);
    Lines lines;
    for (const std::string& line : run.lines) {
        if (line.rfind("SetDataComplete", 0) != 0 && line != "-- tick") lines.push_back(line);
    }
    EXPECT_EQ(lines, (Lines{"loaded 1", "child 1 heard", "unloaded", "child 1 heard", "main heard", "loaded 2",
                            "child 1 heard", "main heard", "child 2 heard", "stopped", "child 1 heard", "main heard"}));
    EXPECT_EQ(run.uncaught, 0);
}

// A document that loads the child movie and, once it is complete, keeps its loader on the stage
// or takes it off and lets go of it.
std::string HoldingDocument(bool keep) {
    return "package {\n"
           "import zorvel.display.Loader;\n"
           "import zorvel.display.Sprite;\n"
           "import zorvel.events.Event;\n"
           "import zorvel.utils.ByteArray;\n"
           "import zorvel.system.LoaderContext;\n"
           "public class Main extends Sprite {\n"
           "    private var loader: Loader = new Loader();\n"
           "    public function Main() {\n"
           "        super();\n"
           "        this.addChild(this.loader);\n"
           "        this.loader.contentLoaderInfo.addEventListener(\"complete\", this.onComplete);\n"
           "        this.loader.loadBytes(Main.bytesOf([" +
           ByteList(ChildMovie()) +
           "]), Main.importing());\n"
           "    }\n" +
           std::string(kImportingMethod) +
           "    private static function bytesOf(values: Array): ByteArray {\n"
           "        var bytes: ByteArray = new ByteArray();\n"
           "        for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);\n"
           "        return bytes;\n"
           "    }\n"
           "    private function onComplete(e: Event): void {\n"
           "        trace(\"complete\", this.loader.content != null);\n" +
           (keep ? std::string()
                 : std::string("        this.removeChild(this.loader);\n        this.loader = null;\n")) +
           "    }\n"
           "}\n"
           "}\n";
}

// The clip a loaded movie plays in was made with an empty timeline of its own, which the movie's
// replaces. Whether script keeps the loader to the end or drops it to the collector while the
// player runs, the player's teardown and the collector's last sweep end both timelines cleanly
// (the sanitizers of the debug build watch for a call through the gone host or a freed node).
TEST(LoaderPlayback, APlayerGoesCleanlyWithLoadedMoviesHeldOrDropped) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "dropped");
        SecurityContext remote;
        remote.sandboxType = SecurityContext::kRemote;
        const auto collect = [](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
            if (tick > 0) core->gc()->collect();
        };
        const MovieRun run = Play(DocumentMovie(HoldingDocument(keep), "Main", 1), 3, collect, false, &remote);
        Lines lines;
        for (const std::string& line : run.lines) {
            if (line.rfind("SetDataComplete", 0) != 0 && line != "-- tick") lines.push_back(line);
        }
        // The movie's second frame comes in the first tick, before anything is collected.
        EXPECT_EQ(lines, (Lines{"child frame 1", "complete true", "child frame 2"}));
        EXPECT_EQ(run.uncaught, 0);
    }
}

}  // namespace

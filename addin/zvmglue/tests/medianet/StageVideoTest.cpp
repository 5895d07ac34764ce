// The stage's video planes as a script movie sees them: one StageVideo per plane of the view,
// kept across reads, its placement checks and the layout changes they ask of the view, colour
// spaces by name, render states, and the availability event a listener asks for.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/sobject/testing/ScriptedView.h"
#include "core/videocodec/StageVideoSurface.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCWeakRef.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/AVSourceGlue.h"
#include "zvmglue/medianet/StageVideoGlue.h"

namespace {

using Lines = std::vector<std::string>;

// A view with a stage-video host: planes, colour spaces and a driver the test sets.
class PlaneView final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool HasStageVideoHost() override { return host; }
    int32_t StageVideoPlaneCount() override { return planes; }
    std::vector<int32_t> StageVideoColorSpaces(int32_t) override { return {0, 17, 21, 6, 30}; }
    bool StageVideoHardware() override { return hardware; }
    std::string StageVideoDriverDescription() override { return driver; }
    void MarkStageVideoLayoutDirty() override {
        ++layouts;
        if (onLayout) onLayout();
    }

    bool host = true;
    int32_t planes = 2;
    bool hardware = true;
    std::string driver;
    int32_t layouts = 0;
    std::function<void()> onLayout;
};

const char* kProgram = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.StageVideoAvailabilityEvent;
import zorvel.events.StageVideoEvent;
import zorvel.geom.Point;
import zorvel.geom.Rectangle;
import zorvel.media.Camera;
import zorvel.media.StageVideo;
public class Main extends Sprite {
    private var tick: int = 0;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function heard(e: StageVideoAvailabilityEvent): void {
        trace("availability", e.availability, e.reason, e.driver, stage.stageVideos.length);
    }
    private function heardAgain(e: StageVideoAvailabilityEvent): void { trace("again"); }
    private function attempt(what: String, f: Function): void {
        try { f(); trace(what, "ok"); } catch (e: Error) { trace(what, e.errorID); }
    }
    private function frame(e: Event): void {
        ++tick;
        if (tick == 1) {
            // Two listeners before the idle step: one event.
            stage.addEventListener(StageVideoAvailabilityEvent.STAGE_VIDEO_AVAILABILITY, heard);
            stage.addEventListener(StageVideoAvailabilityEvent.STAGE_VIDEO_AVAILABILITY, heardAgain);
        }
        if (tick != 2) return;
        var planes: Vector.<StageVideo> = stage.stageVideos;
        trace("planes", planes.length, planes[0] == stage.stageVideos[0], planes[0] == planes[1]);
        var v: StageVideo = planes[0];
        trace("start", v.viewPort, v.pan.x, v.pan.y, v.zoom.x, v.zoom.y, v.depth, v.videoWidth, v.videoHeight);
        attempt("null rect", function(): void { v.viewPort = null; });
        attempt("wide", function(): void { v.viewPort = new Rectangle(0, 0, 8192, 100); });
        attempt("negative", function(): void { v.viewPort = new Rectangle(0, 0, 100, -1); });
        attempt("nan", function(): void { v.viewPort = new Rectangle(NaN, 0, 1, 1); });
        attempt("far left", function(): void { v.viewPort = new Rectangle(-8193, 0, 1, 1); });
        attempt("rect", function(): void { v.viewPort = new Rectangle(10, 20, 300, 200); });
        attempt("same rect", function(): void { v.viewPort = new Rectangle(10, 20, 300, 200); });
        attempt("zoom low", function(): void { v.zoom = new Point(0.5, 1); });
        attempt("zoom null", function(): void { v.zoom = null; });
        attempt("zoom", function(): void { v.zoom = new Point(2, 16); });
        attempt("pan edge", function(): void { v.pan = new Point(1, -1); });
        attempt("pan far", function(): void { v.pan = new Point(1.5, 0); });
        attempt("pan inf", function(): void { v.pan = new Point(Infinity, 0); });
        attempt("depth", function(): void { v.depth = 3; });
        attempt("same depth", function(): void { v.depth = 3; });
        trace("placed", v.viewPort, v.pan.x, v.pan.y, v.zoom.x, v.zoom.y, v.depth);
        trace("spaces", v.colorSpaces.join("|"), v.colorSpaces == v.colorSpaces);
        v.addEventListener(StageVideoEvent.RENDER_STATE, function(r: StageVideoEvent): void {
            trace("render", r.status, r.colorSpace, r.codecInfo);
        });
        v.attachNetStream(null);
        v.attachCamera(null);
        trace("sizes", v.videoWidth, v.videoHeight);
        var camera: Camera = Camera.getCamera();
        camera.setMode(64, 48, 10);
        v.attachCamera(camera);
        trace("camera sizes", v.videoWidth, v.videoHeight);
        v.attachCamera({});
        trace("not a camera", v.videoWidth, v.videoHeight);
        v.attachCamera(camera);
        v.attachNetStream(null);
        trace("camera let go", v.videoWidth, v.videoHeight);
    }
}
}
)";

Lines After(const Lines& lines, const std::string& first) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(first, 0) == 0) return Lines(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
    return {};
}

TEST(StageVideo, PlanesArePlacedCheckedAndReportedToTheView) {
    ScriptedViewOf<PlaneView> shownView;
    PlaneView& view = shownView.client;
    int32_t layoutsAfterFrame = -1;
    auto between = [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
        if (tick == 0) player->SetView(&shownView.view);
        if (tick == 1) core->OnIdle();
        if (tick == 3) {
            layoutsAfterFrame = view.layouts;
            StageVideoObject* plane = core->GetStage()->StageVideoAt(0);
            ASSERT_NE(plane, nullptr);
            plane->FireRenderState(StageVideoObject::kRenderAccelerated, 17, "decoder one");
            plane->FireRenderState(StageVideoObject::kRenderSoftware, 21, nullptr);
            plane->FireRenderState(7, 40, nullptr);
            // Showing and hiding the plane lays the planes out again; losing its surface hides it.
            const int32_t before = view.layouts;
            plane->SetShown(true);
            plane->SetShown(true);
            plane->SetSurface(nullptr);
            EXPECT_FALSE(plane->shown());
            EXPECT_EQ(view.layouts, before + 2);
            // A plane the view no longer has is not made.
            EXPECT_EQ(core->GetStage()->StageVideoAt(2), nullptr);
            player->SetView(nullptr);
        }
    };
    stagemovie::MovieRun run = stagemovie::Play(stagemovie::DocumentMovie(kProgram, "Main", 1, 26), 4, between);
    EXPECT_EQ(run.uncaught, 0);
    // rect, zoom, pan and depth: one layout each; unchanged values none.
    EXPECT_EQ(layoutsAfterFrame, 4);
    const Lines expected{
        "availability available noError hardware 2",
        "again",
        "planes 2 true false",
        "start (x=0, y=0, w=0, h=0) 0 0 1 1 0 0 0",
        "null rect 2007",
        "wide 2006",
        "negative 2004",
        "nan 2004",
        "far left 2006",
        "rect ok",
        "same rect ok",
        "zoom low 2006",
        "zoom null 2007",
        "zoom ok",
        "pan edge ok",
        "pan far 2006",
        "pan inf 2004",
        "depth ok",
        "same depth ok",
        "placed (x=10, y=20, w=300, h=200) 1 -1 2 16 3",
        "spaces BT.601|BT.709 full range|RGB|Unknown true",
        "sizes 0 0",
        "camera sizes 64 48",
        "not a camera 0 0",
        "camera let go 0 0",
        "-- tick",
        "-- tick",
        "render accelerated BT.709 full range decoder one",
        "render software Unknown null",
        "render unavailable Unknown null",
        "-- tick",
    };
    EXPECT_EQ(After(run.lines, "availability"), expected);
}

// Without a view, or with a view that has no stage-video host, the planes are unavailable;
// older content hears no reason or driver.
TEST(StageVideo, AvailabilityWithoutPlanes) {
    struct Case {
        bool view;
        bool host;
        int32_t planes;
        bool hardware;
        std::string driver;
        int32_t version;
        std::string line;
    };
    const Case cases[] = {
        {false, false, 0, false, "", 26, "availability unavailable userDisabled unknown 0"},
        {true, false, 2, true, "", 26, "availability unavailable userDisabled unknown 0"},
        {true, true, 0, true, "", 26, "availability unavailable wModeIncompatible unknown 0"},
        {true, true, 1, false, "", 26, "availability available noError software 1"},
        {true, true, 1, true, "gpu x", 26, "availability available noError gpu x 1"},
        {true, true, 1, true, "gpu x", 20, "availability available noError null 1"},
        {true, true, 1, true, "gpu x", 19, "availability available null null 1"},
    };
    for (const Case& c : cases) {
        ScriptedViewOf<PlaneView> shownView;
        PlaneView& view = shownView.client;
        view.host = c.host;
        view.planes = c.planes;
        view.hardware = c.hardware;
        view.driver = c.driver;
        auto between = [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick == 0 && c.view) player->SetView(&shownView.view);
            if (tick == 1) {
                core->OnIdle();
                core->OnIdle();
            }
            if (tick == 2) player->SetView(nullptr);
        };
        stagemovie::MovieRun run =
            stagemovie::Play(stagemovie::DocumentMovie(kProgram, "Main", 1, c.version), 3, between);
        const Lines lines = After(run.lines, "availability");
        ASSERT_GE(lines.size(), 2u) << c.line;
        EXPECT_EQ(lines[0], c.line);
        EXPECT_EQ(lines[1], "again");
        // One event for both listeners, however many idle steps follow.
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "again"), 1) << c.line;
    }
}

// A surface of a fixed size that lays out nothing.
class SizedSurface final : public StageVideoSurface {
public:
    SizedSurface(int32_t w, int32_t h) : StageVideoSurface(nullptr) {
        width = w;
        height = h;
    }
    uint8_t PrepareGeometry() override { return 0; }
    void ApplyGeometry() override {}
};

const char* kAVStreamProgram = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.geom.Rectangle;
import zorvel.media.AVSource;
import zorvel.media.AVStream;
import zorvel.media.StageVideo;
public class Main extends Sprite {
    private var tick: int = 0;
    private var stream: AVStream;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function frame(e: Event): void {
        ++tick;
        var planes: Vector.<StageVideo> = stage.stageVideos;
        if (tick == 2) {
            try { new AVStream(null); trace("null source ok"); } catch (e: Error) { trace("null source", e.errorID); }
            stream = new AVStream(new AVSource());
            planes[0].viewPort = new Rectangle(10.75, 20, 300.5, 200);
            planes[0].attachAVStream(stream);
            trace("first sizes", planes[0].videoWidth, planes[0].videoHeight);
        } else if (tick == 5) {
            // The second plane takes the stream; the first one's later reset leaves it there.
            planes[1].viewPort = new Rectangle(1, 2, 3, 4);
            planes[1].attachAVStream(stream);
            planes[0].attachNetStream(null);
        } else if (tick == 8) {
            trace("second sizes", planes[1].videoWidth, planes[1].videoHeight);
            planes[1].attachAVStream(null);
            trace("let go sizes", planes[1].videoWidth, planes[1].videoHeight);
        }
    }
}
}
)";

// A media stream shown by a plane: the plane registers with the stream and the stream's video
// sink gets the plane's rectangle; another plane taking the stream keeps it through the first
// plane's reset; a plane attaching none unhooks the sink.
TEST(StageVideo, AMediaStreamsSinkFollowsThePlaneThatShowsIt) {
    ScriptedViewOf<PlaneView> shownView;
    SizedSurface surface(640, 360);
    struct Seen {
        bool sink = false;
        VideoSinkRect rect;
        int32_t plane = -1;
    };
    std::vector<Seen> seen;
    AVStreamObject* stream = nullptr;
    VideoSinkRect laidOut, expectedWindow;
    auto between = [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
        if (tick == 0) player->SetView(&shownView.view);
        if (tick == 1) core->OnIdle();
        StageObject* stage = core->GetStage();
        if (tick == 4) {
            stream = stage->StageVideoAt(0)->avStream();
            ASSERT_NE(stream, nullptr);
            ASSERT_NE(stream->source(), nullptr);
            EXPECT_EQ(stream->source()->attachedStream(), stream);
        }
        if (tick == 4 || tick == 7 || tick == 10) {
            ASSERT_NE(stream, nullptr);
            Seen now{stream->videoSink().HasStageVideo(), stream->videoSink().TargetRect(), -1};
            for (int32_t i = 0; i < 2; ++i)
                if (stream->stageVideo() == stage->StageVideoAt(i)) now.plane = i;
            seen.push_back(now);
        }
        if (tick == 4) {
            // The view's layout pass gives the stream the plane's viewport in window pixels.
            StageVideoObject* plane = stage->StageVideoAt(0);
            plane->SetShown(true);
            double viewport[4];
            std::copy(std::begin(plane->placement().viewport), std::end(plane->placement().viewport), viewport);
            const SRECT window = shownView.view.ViewportToWindow(viewport, true);
            expectedWindow =
                VideoSinkRect{window.xmin, window.ymin, window.xmax - window.xmin, window.ymax - window.ymin};
            const View::StageVideoListUse use(&shownView.view, stage);
            shownView.view.InvalidateStageVideos(false);
            shownView.view.UpdateStageVideos();
            laidOut = stream->videoSink().TargetRect();
            plane->SetShown(false);
        }
        if (tick == 7) stage->StageVideoAt(1)->SetSurface(&surface);
        if (tick == 10) {
            stage->StageVideoAt(1)->SetSurface(nullptr);
            player->SetView(nullptr);
        }
    };
    stagemovie::MovieRun run =
        stagemovie::Play(stagemovie::DocumentMovie(kAVStreamProgram, "Main", 1, 26), 11, between);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].sink);
    EXPECT_EQ(seen[0].rect, (VideoSinkRect{10, 20, 300, 200}));
    EXPECT_EQ(seen[0].plane, 0);
    EXPECT_TRUE(seen[1].sink);
    EXPECT_EQ(seen[1].rect, (VideoSinkRect{1, 2, 3, 4}));
    EXPECT_EQ(seen[1].plane, 1);
    EXPECT_FALSE(seen[2].sink);
    EXPECT_EQ(seen[2].rect, VideoSinkRect{});
    EXPECT_GT(expectedWindow.width, 0);
    EXPECT_EQ(laidOut, expectedWindow);
    EXPECT_EQ(seen[2].plane, -1);
    Lines traced;
    for (const std::string& line : run.lines)
        if (line != "-- tick") traced.push_back(line);
    EXPECT_EQ(traced, (Lines{"null source 2007", "first sizes 0 0", "second sizes 640 360", "let go sizes 0 0"}));
}

}  // namespace

const char* kReleaseProgram = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.StageVideoEvent;
import zorvel.media.Camera;
import zorvel.media.StageVideo;
public class Main extends Sprite {
    private var tick: int = 0;
    private var first: StageVideo;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function frame(e: Event): void {
        ++tick;
        if (tick == 2) {
            first = stage.stageVideos[0];
            for (var i: int = 0; i < 2; i++) {
                var n: int = i;
                stage.stageVideos[i].addEventListener(StageVideoEvent.RENDER_STATE, function(r: StageVideoEvent): void {
                    trace("render", r.target == first, r.status, r.colorSpace, r.codecInfo);
                });
            }
            var camera: Camera = Camera.getCamera();
            camera.setMode(64, 48, 10);
            first.attachCamera(camera);
            trace("attached", first.videoWidth, first.videoHeight);
        } else if (tick == 4) {
            // The released planes let their sources go and new ones stand in their place.
            trace("released", first.videoWidth, first.videoHeight, stage.stageVideos[0] == first,
                  stage.stageVideos.length);
        }
    }
}
}
)";

// The view dropping its planes releases every StageVideo: listeners hear "unavailable" with an
// unknown colour space, a plane that showed a picture marks the layout changed once and leaves
// the back-end, its sources let go, and the stage makes new objects for the planes. The stream
// playback's decoder description reaches privileged content only.
TEST(StageVideo, ReleasedPlanesTellTheirListenersAndLetTheirSourcesGo) {
    ScriptedViewOf<PlaneView> shownView;
    PlaneView& view = shownView.client;
    SizedSurface surface(320, 240);
    int32_t layoutsBefore = -1, layoutsAfter = -1;
    bool privileged = false;
    auto between = [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
        if (tick == 0) {
            player->SetView(&shownView.view);
            player->privilegedEmbedding = true;
        }
        if (tick == 1) core->OnIdle();
        if (tick != 3) return;
        StageObject* stage = core->GetStage();
        StageVideoObject* first = stage->StageVideoAt(0);
        ASSERT_NE(first, nullptr);
        // Without a playback, privileged content gets no description either.
        first->RenderStateChanged(StageVideoObject::kRenderAccelerated, StageVideoObject::kColorUnknown, nullptr);
        privileged = player->IsPrivilegedContent();
        first->SetSurface(&surface);
        first->SetShown(true);
        layoutsBefore = view.layouts;
        stage->ReleaseStageVideos();
        layoutsAfter = view.layouts;
        EXPECT_EQ(first->surface(), nullptr);
        EXPECT_FALSE(first->shown());
    };
    stagemovie::MovieRun run = stagemovie::Play(stagemovie::DocumentMovie(kReleaseProgram, "Main", 1, 26), 5, between);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(privileged);
    EXPECT_EQ(layoutsAfter, layoutsBefore + 1);
    const Lines expected{
        "attached 64 48",
        "-- tick",
        "-- tick",
        "render true accelerated Unknown null",
        "render true unavailable Unknown null",
        "render false unavailable Unknown null",
        "released 0 0 false 2",
        "-- tick",
        "-- tick",
    };
    EXPECT_EQ(After(run.lines, "attached"), expected);
}

const char* kPlainProgram = R"(
package {
import zorvel.display.Sprite;
public class Main extends Sprite {
    public function Main() { super(); }
}
}
)";

// The planes still waiting for their release stay alive through a collection that an earlier
// plane's release runs (here the view's layout call of a plane that showed a picture; in the
// program, script that allocates), though nothing but the release holds them any more.
TEST(StageVideo, PlanesWaitingForTheirReleaseOutliveACollectionDuringAnEarlierOne) {
    constexpr int32_t kPlanes = 8;
    ScriptedViewOf<PlaneView> shownView;
    PlaneView& view = shownView.client;
    view.planes = kPlanes;
    SizedSurface surface(320, 240);
    int32_t collections = 0;
    int32_t alive = -1;
    auto between = [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
        if (tick == 0) player->SetView(&shownView.view);
        if (tick != 2) return;
        zvm::GC* gc = core->gc();
        StageObject* stage = core->GetStage();
        // Weak references, themselves held by a root, see the planes without keeping them.
        zvm::GCWeakRef* weak[kPlanes] = {};
        const zvm::GCRoot root(gc, weak, sizeof weak);
        for (int32_t i = 0; i < kPlanes; ++i) {
            StageVideoObject* plane = stage->StageVideoAt(i);
            ASSERT_NE(plane, nullptr);
            weak[i] = gc->getWeakRef(plane);
        }
        StageVideoObject* first = stage->StageVideoAt(0);
        first->SetSurface(&surface);
        first->SetShown(true);
        first = nullptr;
        view.onLayout = [&] {
            if (collections++ != 0) return;
            gc->collect();
            alive = 0;
            for (int32_t i = 1; i < kPlanes; ++i) alive += weak[i]->get() != nullptr ? 1 : 0;
        };
        stage->ReleaseStageVideos();
        view.onLayout = nullptr;
    };
    stagemovie::MovieRun run = stagemovie::Play(stagemovie::DocumentMovie(kPlainProgram, "Main", 1, 26), 4, between);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(collections, 1);
    EXPECT_EQ(alive, kPlanes - 1);
}

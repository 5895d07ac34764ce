// The stage's Stage3D layers from a compiled movie on a view: the four layers, the checks of a
// context request (each call's error class and id, or "ok"), the request carried out at the idle
// step with "context3DCreate" or "error" 3702, matching profiles against another active layer, the
// layer's position checks, and a disposed context asked for again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Stage3DRecords.h"
#include "StageMovieRun.h"
#include "TelemetryTestDoubles.h"
#include "core/Bitmap3D/Context3D.h"
#include "core/Bitmap3D/testing/RecordingContext3D.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "core/Stage3DOverlay.h"
#include "core/sobject/testing/ScriptedView.h"
#include "core/telemetry/TelemetryConfig.h"
#include "core/telemetry/TelemetrySession.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/display3D/Context3DSource.h"
#include "zvmglue/display3D/Stage3DGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;

struct Request {
    int32_t mode, profile, index;
};
std::vector<Request> g_requests;

// A back-end whose device is lost once the test says so.
bool g_deviceLost = false;
class LosingContext3D final : public RecordingContext3D {
public:
    using RecordingContext3D::RecordingContext3D;
    bool IsDeviceLost() const override { return g_deviceLost; }
};

// Layer 3 gets no context; the others a recording back-end of the profile asked for (the best, 5,
// when the choice is the back-end's).
Context3D* MakeLayerContext(View*, int32_t mode, int32_t profile, int32_t index, bool*) {
    g_requests.push_back({mode, profile, index});
    if (index == 3) return nullptr;
    return new LosingContext3D(profile < 0 ? 5 : profile);
}

const char* kProgram = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage3D;
import zorvel.display3D.Context3D;
import zorvel.events.ErrorEvent;
import zorvel.events.Event;
public class Main extends Sprite {
    private var tick: int = 0;
    private var created: int = 0;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function kind(e: Error): String {
        if (e is ArgumentError) return "ArgumentError";
        if (e is TypeError) return "TypeError";
        return "Error";
    }
    private function check(name: String, f: Function): void {
        try { f(); trace(name, "ok"); } catch (e: Error) { trace(name, kind(e), e.errorID); }
    }
    private function listen(layer: Stage3D, index: int): void {
        layer.addEventListener(Event.CONTEXT3D_CREATE, function(e: Event): void {
            trace("created", index, e.bubbles, e.cancelable, layer.context3D != null, layer.context3D.profile);
        });
        layer.addEventListener(ErrorEvent.ERROR, function(e: ErrorEvent): void {
            trace("error", index, e.errorID, layer.context3D == null);
        });
    }
    private function frame(e: Event): void {
        ++tick;
        var layers: Vector.<Stage3D> = stage.stage3Ds;
        var s: Stage3D = layers[0];
        if (tick == 1) {
            trace("layers", layers.length, layers == stage.stage3Ds, layers[0] == layers[1], s.x, s.y, s.visible);
            check("no listener", function(): void { s.requestContext3D(); });
            for (var i: int = 0; i < 4; i++) listen(layers[i], i);
            check("bad mode", function(): void { s.requestContext3D("bogus"); });
            check("null mode", function(): void { s.requestContext3D(null); });
            check("bad profile", function(): void { s.requestContext3D("auto", "bogus"); });
            check("request", function(): void { s.requestContext3D("auto", "baseline"); });
            check("same again", function(): void { s.requestContext3D("auto", "baseline"); });
            check("other profile", function(): void { s.requestContext3D("auto", "standard"); });
            check("x 8192", function(): void { s.x = 8192; });
            check("x -8192", function(): void { s.x = -8192; });
            check("x NaN", function(): void { s.x = NaN; });
            check("y 10", function(): void { s.y = 10; });
            trace("placed", s.x, s.y, s.context3D);
            check("null list", function(): void { layers[1].requestContext3DMatchingProfiles(null); });
            check("empty list", function(): void { layers[1].requestContext3DMatchingProfiles(new Vector.<String>()); });
            check("unknown in list", function(): void {
                var v: Vector.<String> = new Vector.<String>(); v.push("bogus");
                layers[1].requestContext3DMatchingProfiles(v);
            });
            check("no context", function(): void { layers[3].requestContext3D(); });
        }
        if (tick == 2) {
            var c: Context3D = s.context3D;
            c.configureBackBuffer(64, 32, 0, false);
            c.clear(1, 0, 0, 1);
            c.present();
            trace("driver", c.driverInfo);
            var both: Vector.<String> = new Vector.<String>();
            both.push("standard");
            both.push("baselineConstrained");
            check("matching", function(): void { layers[1].requestContext3DMatchingProfiles(both); });
            check("matching again", function(): void { layers[1].requestContext3DMatchingProfiles(both); });
            check("constrained beside an active layer", function(): void {
                layers[2].requestContext3D("auto", "baselineConstrained");
            });
        }
        if (tick == 3) {
            trace("disposing");
            s.context3D.dispose();
            trace("after dispose", s.context3D);
        }
    }
}
}
)";

stagemovie::MovieRun PlayLayers(int32_t renderMode) {
    g_requests.clear();
    SetStage3DContextFactory(&MakeLayerContext);
    ScriptedViewOf<ScriptedView> shown;
    shown.view.SetRenderMode(renderMode);
    const auto run = stagemovie::Play(stagemovie::DocumentMovie(kProgram, "Main", 1), 5,
                                      [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
                                          if (tick == 0) player->SetView(&shown.view);
                                          if (tick > 0) core->OnIdle();
                                          if (tick == 4) player->SetView(nullptr);
                                      });
    SetStage3DContextFactory(nullptr);
    return run;
}

TEST(Stage3DScript, RequestsAreCheckedThenCarriedOutAtTheIdleStep) {
    const stagemovie::MovieRun run = PlayLayers(View::kRenderDirect);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "layers 4 true false 0 0 true",
        "no listener ArgumentError 3688",
        "bad mode ArgumentError 2008",
        "null mode TypeError 2007",
        "bad profile ArgumentError 2008",
        "request ok",
        "same again ok",
        "other profile ArgumentError 3685",
        "x 8192 ArgumentError 2006",
        "x -8192 ok",
        "x NaN ArgumentError 2006",
        "y 10 ok",
        "placed -8192 10 null",
        "null list ArgumentError 1508",
        "empty list ArgumentError 2008",
        "unknown in list ArgumentError 2008",
        "no context ok",
        "-- tick",
        // Layer order at the idle step: one context for the two identical requests; none for layer 3.
        "created 0 false false true baseline",
        "error 3 3702 true",
        "driver Recording",
        "matching ok",
        "matching again ArgumentError 3685",
        "constrained beside an active layer ArgumentError 3685",
        "-- tick",
        // Layer 0 is active: the constrained profile leaves the mask, the best of the rest is chosen.
        "created 1 false false true standard",
        "disposing",
        "after dispose null",
        "-- tick",
        // A listener is there: the layer asks again.
        "created 0 false false true baseline",
        "-- tick",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
    ASSERT_EQ(g_requests.size(), 4u);
    EXPECT_EQ(g_requests[0].profile, 1);
    EXPECT_EQ(g_requests[1].index, 3);
    EXPECT_EQ(g_requests[2].profile, -1) << "matching profiles leave the choice to the back-end";
    EXPECT_EQ(g_requests[3].index, 0);
}

const char* kLossProgram = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage3D;
import zorvel.events.Event;
public class Main extends Sprite {
    private var tick: int = 0;
    private var made: int = 0;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function frame(e: Event): void {
        ++tick;
        var s: Stage3D = stage.stage3Ds[0];
        if (tick == 1) {
            s.addEventListener(Event.CONTEXT3D_CREATE, function(e: Event): void {
                ++made;
                s.context3D.configureBackBuffer(32, 32, 0, false);
                trace("context", made);
            });
            s.requestContext3D();
        }
        if (s.context3D == null) return;
        s.context3D.clear();
        s.context3D.present();
        trace("presented", tick, s.context3D == null);
    }
}
}
)";

// A device lost at a present: the context goes quietly and the layer asks for a new one.
TEST(Stage3DScript, ALostDeviceAtAPresentBringsANewContext) {
    g_requests.clear();
    g_deviceLost = false;
    SetStage3DContextFactory(&MakeLayerContext);
    ScriptedViewOf<ScriptedView> shown;
    shown.view.SetRenderMode(View::kRenderGpu);
    const auto run = stagemovie::Play(stagemovie::DocumentMovie(kLossProgram, "Main", 1), 5,
                                      [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
                                          if (tick == 0) player->SetView(&shown.view);
                                          if (tick > 0) core->OnIdle();
                                          g_deviceLost = tick == 2;
                                          if (tick == 4) player->SetView(nullptr);
                                      });
    SetStage3DContextFactory(nullptr);
    g_deviceLost = false;
    EXPECT_EQ(run.uncaught, 0);
    Lines events;
    for (const std::string& line : run.lines)
        if (line != "-- tick") events.push_back(line);
    EXPECT_EQ(events, (Lines{"context 1", "presented 2 false", "presented 3 true", "context 2", "presented 4 false",
                             "presented 5 false"}));
    EXPECT_EQ(g_requests.size(), 2u);
}

// Outside the gpu and direct modes no context is asked for: every request ends with "error" 3702.
TEST(Stage3DScript, OtherRenderModesGetTheErrorEvent) {
    const stagemovie::MovieRun run = PlayLayers(View::kRenderCpu);
    Lines events;
    for (const std::string& line : run.lines)
        if (line.rfind("created", 0) == 0 || line.rfind("error", 0) == 0) events.push_back(line);
    EXPECT_EQ(events, (Lines{"error 0 3702 true", "error 3 3702 true"}));
    EXPECT_TRUE(g_requests.empty());
}

// A back buffer asked for with the display's factors, on a stage whose contents factor is 2: the
// contents factor doubles it, the zoom factor keeps it within [32, maximum], neither leaves it;
// a maximum set below the request keeps the request.
constexpr const char* kScaledProgram = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage3D;
import zorvel.display3D.Context3D;
import zorvel.events.Event;
public class Main extends Sprite {
    private var tick: int = 0;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private static function size(c: Context3D, w: int, h: int, contents: Boolean, zoom: Boolean): void {
        c.configureBackBuffer(w, h, 0, false, contents, zoom);
        trace("size", w, h, contents, zoom, c.backBufferWidth, c.backBufferHeight);
    }
    private function frame(e: Event): void {
        if (++tick != 1) return;
        var s: Stage3D = stage.stage3Ds[0];
        s.addEventListener(Event.CONTEXT3D_CREATE, function(e: Event): void {
            var c: Context3D = s.context3D;
            size(c, 100, 60, true, false);
            size(c, 100, 60, false, false);
            size(c, 40, 20, false, true);
            c.maxBackBufferWidth = 512;
            c.maxBackBufferHeight = 512;
            size(c, 400, 200, true, true);
            c.maxBackBufferWidth = 300;
            c.maxBackBufferHeight = 100;
            trace("max", c.maxBackBufferWidth, c.maxBackBufferHeight);
        });
        s.requestContext3D();
    }
}
}
)";

TEST(Stage3DScript, BackBuffersTakeTheDisplayFactorsAskedFor) {
    g_requests.clear();
    SetStage3DContextFactory(&MakeLayerContext);
    ScriptedViewOf<ScriptedView> shown;
    shown.view.SetRenderMode(View::kRenderDirect);
    const auto run = stagemovie::Play(stagemovie::DocumentMovie(kScaledProgram, "Main", 1), 3,
                                      [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
                                          if (tick == 0) {
                                              player->SetView(&shown.view);
                                              player->GetDisplayList()->SetScaleFactor(2);
                                          }
                                          if (tick > 0) core->OnIdle();
                                          if (tick == 2) player->SetView(nullptr);
                                      });
    SetStage3DContextFactory(nullptr);
    EXPECT_EQ(run.uncaught, 0);
    Lines sizes;
    for (const std::string& line : run.lines)
        if (line.rfind("size", 0) == 0 || line.rfind("max", 0) == 0) sizes.push_back(line);
    // A maximum below the last request keeps the request, not the scaled size.
    EXPECT_EQ(sizes, (Lines{"size 100 60 true false 200 120", "size 100 60 false false 100 60",
                            "size 40 20 false true 64 32", "size 400 200 true true 512 256", "max 400 200"}));
}

// With Stage3D capture on, a layer's request sends its record with the render mode's and the
// profile's codes.
constexpr const char* kRecordedRequests = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage3D;
import zorvel.events.Event;
public class Main extends Sprite {
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function frame(e: Event): void {
        removeEventListener(Event.ENTER_FRAME, frame);
        var s: Stage3D = stage.stage3Ds[1];
        s.addEventListener(Event.CONTEXT3D_CREATE, function(e: Event): void {});
        s.requestContext3D("software", "standard");
        s.requestContext3D("software", "standard");
        stage.stage3Ds[2].addEventListener(Event.CONTEXT3D_CREATE, function(e: Event): void {});
        stage.stage3Ds[2].requestContext3D();
    }
}
}
)";

TEST(Stage3DScript, RequestsSendTheirTelemetryRecords) {
    RecordingTransport transport;
    TelemetrySession session(&transport);
    QuietHost host;
    TelemetryConfig config;
    config.stage3dAllowed = true;
    session.Start();
    PlayerTelemetry agent(&host, &session, config);
    agent.EnableDetailedMetrics(nullptr);
    session.Flush();
    const size_t start = transport.sent.size();
    const auto run = stagemovie::Play(stagemovie::DocumentMovie(kRecordedRequests, "Main", 1), 2,
                                      [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
                                          if (tick != 0) return;
                                          host.core = core;
                                          core->SetTelemetry(&session, &agent);
                                      });
    host.core = nullptr;
    session.Flush();
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(Stage3DRecordLines(transport.sent, start),
              (Lines{".3d.as.Stage3D.requestContext3D Stage3D_requestContext3D mode=1 profile=4",
                     ".3d.as.Stage3D.requestContext3D Stage3D_requestContext3D mode=1 profile=4",
                     ".3d.as.Stage3D.requestContext3D Stage3D_requestContext3D mode=0 profile=1"}));
}

// A baselineConstrained layer pushed across the client area's edge, then out of it: content with
// the clipping switch gets the layer cut to the client area (nothing left: the empty value), older
// content the 3723 error. The context takes the requesting content's switches as well.
constexpr const char* kConstrainedProgram = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage3D;
import zorvel.events.Event;
public class Main extends Sprite {
    private var tick: int = 0;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private static function check(name: String, f: Function): void {
        try { f(); trace(name, "ok"); } catch (e: Error) { trace(name, e.errorID); }
    }
    private function frame(e: Event): void {
        var s: Stage3D = stage.stage3Ds[0];
        if (++tick == 1) {
            s.addEventListener(Event.CONTEXT3D_CREATE, function(e: Event): void {
                s.context3D.configureBackBuffer(64, 32, 0, false);
                check("across", function(): void { s.x = 100; });
            });
            s.requestContext3D("auto", "baselineConstrained");
        }
        if (tick == 2) check("outside", function(): void { s.y = -40; });
    }
}
}
)";

// A layer's new context tells the telemetry session its driver text.
TEST(Stage3DScript, ANewContextSendsItsDriverText) {
    RecordingTransport transport;
    TelemetrySession session(&transport);
    QuietHost host;
    TelemetryConfig config;
    session.Start();
    PlayerTelemetry agent(&host, &session, config);
    session.Flush();
    const size_t start = transport.sent.size();
    SetStage3DContextFactory(&MakeLayerContext);
    ScriptedViewOf<ScriptedView> shown;
    shown.view.SetRenderMode(View::kRenderDirect);
    shown.client.client = SRECT{0, 128, 0, 96};
    std::string driverInfo;
    const auto run = stagemovie::Play(stagemovie::DocumentMovie(kConstrainedProgram, "Main", 1), 2,
                                      [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
                                          if (tick == 0) {
                                              host.core = core;
                                              core->SetTelemetry(&session, &agent);
                                              player->SetView(&shown.view);
                                              return;
                                          }
                                          core->OnIdle();
                                          Stage3DObject* layer = core->GetStage()->ExistingStage3D(0);
                                          ASSERT_NE(layer, nullptr);
                                          ASSERT_NE(layer->context(), nullptr);
                                          driverInfo = layer->context()->DriverInfo();
                                          player->SetView(nullptr);
                                      });
    SetStage3DContextFactory(nullptr);
    host.core = nullptr;
    session.Flush();
    EXPECT_EQ(run.uncaught, 0);
    std::vector<std::string> texts;
    ForEachNamedRecord(transport.sent, start, [&](const std::string& name, TlmTypedObject* o) {
        if (name == ".platform.3d.driverinfo") texts.push_back(o->Member("value")->stringValue());
    });
    // The layer's text as script reads it, with the profile the layer adds.
    ASSERT_FALSE(driverInfo.empty());
    EXPECT_EQ(texts, std::vector<std::string>{driverInfo});
}

TEST(Stage3DScript, ConstrainedLayersLeavingTheClientAreaAreClippedOrRefused) {
    struct Case {
        uint64_t cleared;  // bits taken out of the content's compatibility word
        Lines lines;
        std::vector<double> across, outside;  // the layer after each step
        bool strictFormats;
    };
    constexpr double e = Stage3DObject::kEmptyEdge;
    const Case cases[] = {
        {0, {"across ok", "outside ok"}, {100, 0, 128, 32}, {e, e, e, e}, true},
        {(1ull << 42) | (1ull << 37), {"across 3723", "outside 3723"}, {100, 0, 164, 32}, {100, -40, 164, -8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cleared);
        g_requests.clear();
        SetStage3DContextFactory(&MakeLayerContext);
        ScriptedViewOf<ScriptedView> shown;
        shown.view.SetRenderMode(View::kRenderDirect);
        shown.client.client = SRECT{0, 128, 0, 96};
        std::vector<std::vector<double>> rects;
        bool strict = !c.strictFormats;
        const auto run =
            stagemovie::Play(stagemovie::DocumentMovie(kConstrainedProgram, "Main", 1), 3,
                             [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
                                 if (tick == 0) {
                                     player->SetView(&shown.view);
                                     static_cast<PlayerCompatFlags&>(core->defaultBugCompatibility()).playerWord &=
                                         ~c.cleared;
                                     return;
                                 }
                                 core->OnIdle();
                                 Stage3DObject* layer = core->GetStage()->ExistingStage3D(0);
                                 ASSERT_NE(layer, nullptr);
                                 ASSERT_NE(layer->context(), nullptr);
                                 double rect[4];
                                 layer->GetLayerRect(rect);
                                 rects.emplace_back(rect, rect + 4);
                                 strict = layer->context()->context()->ChecksTextureFormatStrictly();
                                 if (tick == 2) player->SetView(nullptr);
                             });
        SetStage3DContextFactory(nullptr);
        EXPECT_EQ(run.uncaught, 0);
        Lines checks;
        for (const std::string& line : run.lines)
            if (line != "-- tick") checks.push_back(line);
        EXPECT_EQ(checks, c.lines);
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_EQ(rects[0], c.across);
        EXPECT_EQ(rects[1], c.outside);
        EXPECT_EQ(strict, c.strictFormats);
    }
}

// A request repeated while the first waits: the same content's goes on waiting; content of
// another compatibility word conflicts with it.
constexpr const char* kRepeatedProgram = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage3D;
import zorvel.events.Event;
public class Main extends Sprite {
    private var tick: int = 0;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function frame(e: Event): void {
        var s: Stage3D = stage.stage3Ds[0];
        if (++tick == 1) {
            s.addEventListener(Event.CONTEXT3D_CREATE, function(e: Event): void { trace("created"); });
            s.requestContext3D("auto", "baseline");
        }
        if (tick == 2) {
            try { s.requestContext3D("auto", "baseline"); trace("again ok"); } catch (e: Error) { trace("again", e.errorID); }
        }
    }
}
}
)";

// The player asks to try again later until the test lets it make the context.
bool g_later = false;
Context3D* MakeContextLater(View* view, int32_t mode, int32_t profile, int32_t index, bool* later) {
    if (!g_later) return MakeLayerContext(view, mode, profile, index, later);
    *later = true;
    return nullptr;
}

TEST(Stage3DScript, ARepeatedRequestFromContentOfAnotherWordConflicts) {
    for (const bool otherWord : {false, true}) {
        SCOPED_TRACE(otherWord);
        g_requests.clear();
        g_later = true;
        SetStage3DContextFactory(&MakeContextLater);
        ScriptedViewOf<ScriptedView> shown;
        shown.view.SetRenderMode(View::kRenderDirect);
        const auto run =
            stagemovie::Play(stagemovie::DocumentMovie(kRepeatedProgram, "Main", 1), 3,
                             [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
                                 if (tick == 0) player->SetView(&shown.view);
                                 // The first request is still pending at the second frame.
                                 if (tick == 1 && otherWord)
                                     static_cast<PlayerCompatFlags&>(core->defaultBugCompatibility()).playerWord &=
                                         ~(1ull << 40);
                                 g_later = tick < 2;
                                 if (tick == 2) core->OnIdle();
                             });
        SetStage3DContextFactory(nullptr);
        Lines events;
        for (const std::string& line : run.lines)
            if (line != "-- tick") events.push_back(line);
        EXPECT_EQ(events, (Lines{otherWord ? "again 3685" : "again ok", "created"}));
        EXPECT_EQ(g_requests.size(), 1u);
    }
}

}  // namespace

namespace {

// A screen surface whose compositor gives an overlay for Stage3D index 0, recording its placement.
class OverlaySurface final : public GPUCompositor {
public:
    struct Overlay final : Stage3DOverlay {
        SRECT destination{0, 0, 0, 0};
        int32_t width = -1, height = -1;
        bool visible = false;
        int32_t placements = 0;
        void SetDestination(const SRECT& d) override {
            destination = d;
            ++placements;
        }
        void SetSource(int32_t w, int32_t h) override { width = w, height = h; }
        void SetVisible(bool v) override { visible = v; }
    };
    OverlaySurface() : GPUCompositor(nullptr) {}
    Canvas* GetStageBuffer() override { return nullptr; }
    int32_t IsGPUComposited() override { return 1; }
    bool Resize(const DisplaySize&, const DisplaySize&) override { return false; }
    void InvalidateRect(int32_t, int32_t, int32_t, int32_t) override {}
    void UpdateScreen() override {}
    Canvas* CreateOffscreenCanvas(int32_t, int32_t, uint32_t, uint32_t) override { return nullptr; }
    Stage3DOverlay* GetStage3DOverlay(int32_t index) override { return index == 0 ? &overlay : nullptr; }
    Overlay overlay;
};

constexpr const char* kOverlayProgram = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Stage3D;
import zorvel.events.Event;
public class Main extends Sprite {
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, start);
    }
    private function start(e: Event): void {
        removeEventListener(Event.ENTER_FRAME, start);
        var s: Stage3D = stage.stage3Ds[0];
        s.addEventListener(Event.CONTEXT3D_CREATE, function(e: Event): void {
            s.context3D.configureBackBuffer(64, 32, 0, false);
            s.x = 10;
            s.y = 5;
            if (REFUSE) {
                try { s.context3D.configureBackBuffer(16, 16, 0, false); } catch (e: Error) { trace("refused", e.errorID); }
            }
        });
        s.requestContext3D();
    }
}
}
)";

// The layer's overlay on the View's compositor follows its context's back buffer and its place;
// the layers of the player's stage give the layer's overlay, which the View's update places again.
// A refused back-buffer request leaves no back buffer, and the overlay shows none.
struct OverlayRun {
    stagemovie::MovieRun run;
    bool overlayGiven = false;
    SRECT device{0, 0, 0, 0};
    OverlaySurface::Overlay placed;  // the overlay as the layer left it
    int32_t placementsBefore = 0, placementsAfter = 0;
    int32_t widthBefore = -1, heightBefore = -1;  // as the layer left it, before the View's update
};

OverlayRun PlayOverlay(bool refuse) {
    std::string program = kOverlayProgram;
    program.replace(program.find("REFUSE"), 6, refuse ? "true" : "false");
    SetStage3DContextFactory(&MakeLayerContext);
    std::unique_ptr<ScriptedViewOf<ScriptedView>> shown;
    auto* surface = new OverlaySurface;
    OverlaySurface::Overlay* overlay = &surface->overlay;
    OverlayRun out;
    out.run = stagemovie::Play(stagemovie::DocumentMovie(program.c_str(), "Main", 1), 4,
                               [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
                                   if (tick == 0) {
                                       shown = std::make_unique<ScriptedViewOf<ScriptedView>>(player,
                                                                                              player->GetDisplayList());
                                       shown->view.SetRenderMode(View::kRenderDirect);
                                       shown->client.client = SRECT{0, 128, 0, 96};
                                       player->SetView(&shown->view);
                                       shown->view.AttachScreenSurface(surface);
                                       return;
                                   }
                                   core->OnIdle();
                                   if (tick != 3) return;
                                   Stage3DObject* layer = core->GetStage()->ExistingStage3D(0);
                                   out.overlayGiven = layer != nullptr && layer->GetOverlay() == overlay;
                                   if (layer != nullptr) out.device = layer->GetDeviceRect(&shown->view);
                                   out.placementsBefore = overlay->placements;
                                   out.widthBefore = overlay->width, out.heightBefore = overlay->height;
                                   shown->view.UpdateStage3DOverlays();
                                   out.placementsAfter = overlay->placements;
                                   out.placed.destination = overlay->destination;
                                   out.placed.width = overlay->width, out.placed.height = overlay->height;
                                   out.placed.visible = overlay->visible;
                                   player->SetView(nullptr);
                                   shown->view.ReleaseScreenSurface();
                                   shown.reset();
                               });
    SetStage3DContextFactory(nullptr);
    return out;
}

TEST(Stage3DScript, TheCompositorsOverlayFollowsTheLayer) {
    const OverlayRun shown = PlayOverlay(false);
    EXPECT_EQ(shown.run.uncaught, 0);
    EXPECT_TRUE(shown.overlayGiven) << ::testing::PrintToString(shown.run.lines);
    EXPECT_EQ(shown.placed.width, 64);
    EXPECT_EQ(shown.placed.height, 32);
    EXPECT_TRUE(shown.placed.visible);
    EXPECT_FALSE(SRECT::IsEmpty(shown.device));
    EXPECT_EQ(shown.placed.destination.xmin, shown.device.xmin);
    EXPECT_EQ(shown.placed.destination.ymin, shown.device.ymin);
    EXPECT_EQ(shown.placed.destination.xmax, shown.device.xmax);
    EXPECT_EQ(shown.placed.destination.ymax, shown.device.ymax);
    EXPECT_EQ(shown.placed.destination.xmax - shown.placed.destination.xmin, 64);
    EXPECT_EQ(shown.placementsAfter, shown.placementsBefore + 1);
    EXPECT_EQ(shown.widthBefore, 64);

    const OverlayRun refused = PlayOverlay(true);
    EXPECT_EQ(refused.run.uncaught, 0);
    EXPECT_NE(std::find(refused.run.lines.begin(), refused.run.lines.end(), "refused 3669"), refused.run.lines.end())
        << ::testing::PrintToString(refused.run.lines);
    EXPECT_TRUE(refused.overlayGiven);
    EXPECT_EQ(refused.widthBefore, 0);
    EXPECT_EQ(refused.heightBefore, 0);
    EXPECT_EQ(refused.placed.width, 0);
}

// The View's screen surface going takes the layers' contexts with it: the context goes quietly
// and the layer asks for a new one. The View's end takes them too, and asks for none.
TEST(Stage3DScript, ReleasingTheScreenSurfaceBringsANewContext) {
    g_requests.clear();
    SetStage3DContextFactory(&MakeLayerContext);
    std::unique_ptr<ScriptedViewOf<ScriptedView>> shown;
    const auto run = stagemovie::Play(stagemovie::DocumentMovie(kLossProgram, "Main", 1), 5,
                                      [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
                                          if (tick == 0) {
                                              shown = std::make_unique<ScriptedViewOf<ScriptedView>>(
                                                  player, player->GetDisplayList());
                                              shown->view.SetRenderMode(View::kRenderGpu);
                                              player->SetView(&shown->view);
                                              shown->view.AttachScreenSurface(new OverlaySurface);
                                              return;
                                          }
                                          core->OnIdle();
                                          if (tick == 2) shown->view.ReleaseScreenSurface();
                                          if (tick == 4) {
                                              player->SetView(nullptr);
                                              shown.reset();
                                          }
                                      });
    SetStage3DContextFactory(nullptr);
    EXPECT_EQ(run.uncaught, 0);
    Lines events;
    for (const std::string& line : run.lines)
        if (line != "-- tick") events.push_back(line);
    EXPECT_EQ(events, (Lines{"context 1", "presented 2 false", "context 2", "presented 3 false", "presented 4 false"}));
    EXPECT_EQ(g_requests.size(), 2u);
}

}  // namespace

// The View between a player's stage and its window: its client's lifetime, the answers of a View
// without a platform client, legacy text input, mouse lock and full screen; and the redraw, the
// dirty rectangles of the display list blitted into a screen surface and presented once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PlayerFixture.h"
#include "core/GeomMatrix.h"
#include "core/PlatformFactory.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "core/player/PlayerHooks.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/testing/ScriptedView.h"
#include "core/testing/InstanceGlobals.h"
#include "core/videocodec/StageVideoSurface.h"
#include "platform/testing/TraceRecorder.h"

namespace {

using Calls = std::vector<std::string>;

// A client that counts its own destruction.
class CountedClient final : public NullViewClient {
public:
    CountedClient(View* view, int32_t* deleted) : NullViewClient(view), m_deleted(deleted) {}
    ~CountedClient() override { ++*m_deleted; }

private:
    int32_t* m_deleted;
};

// A canvas of a size and no pixels.
class SizedCanvas final : public Canvas {
public:
    SizedCanvas(int32_t width, int32_t height) : Canvas(nullptr, width, height, kFormatPremultipliedAlpha, 0) {}
    bool HasBits() override { return valid; }
    bool valid = true;
};

// A flip chain with nothing in its slots.
class TestChain final : public BaseFlipChain {
public:
    explicit TestChain(StageVideoView* owner) : BaseFlipChain(owner) {}
    void* CreateSlotSurface(int32_t, int32_t) override { return nullptr; }
    void DestroySlotSurface(void*) override {}
    void* ResizeSlotSurface(void*, int32_t, int32_t) override { return nullptr; }
    uint8_t PrepareGeometry() override { return 0; }
    void ApplyGeometry() override {}
};

// A back-end that records what the View asked of it; an invalidated rectangle (drawn into the
// window) leaves a present pending.
class RecordingSurface final : public GPUCompositor {
public:
    RecordingSurface(Calls* calls, int32_t w, int32_t h)
        : GPUCompositor(nullptr), canvas(std::make_unique<SizedCanvas>(w, h)), m_calls(calls) {}
    Canvas* GetStageBuffer() override { return canvas.get(); }
    int32_t IsGPUComposited() override { return 0; }
    bool IsFlushPending() override { return flushPending; }
    void UpdateScreen() override {
        flushPending = false;
        m_calls->push_back("present");
    }
    bool Resize(const DisplaySize& size, const DisplaySize&) override {
        m_calls->push_back("resize " + std::to_string(size.width) + "x" + std::to_string(size.height));
        canvas = std::make_unique<SizedCanvas>(size.width, size.height);
        return true;
    }
    void InvalidateRect(int32_t x, int32_t y, int32_t w, int32_t h) override {
        m_calls->push_back("blit " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                           std::to_string(h));
        flushPending = true;
    }
    Canvas* CreateOffscreenCanvas(int32_t, int32_t, uint32_t, uint32_t) override { return nullptr; }
    // A compositor's video planes: the chain each plane shows; planes from refuseFrom on refuse.
    bool SetVideoPlane(int32_t index, StageVideoSurface* chain) override {
        if (index < 0 || index >= 8 || index >= refuseFrom) return false;
        videoPlanes[index] = chain;
        return true;
    }
    void* CreateStageVideo() override {
        m_calls->push_back("compositor chain");
        return new TestChain(nullptr);
    }
    // Decoders: `made` when hasDecoders, each request recorded.
    void* CreateVideoDecoder(int32_t codec, bool) override { return Decoder("decoder " + std::to_string(codec)); }
    void* CreateStreamDecoder(int32_t codec, bool hardware) override {
        return Decoder("stream decoder " + std::to_string(codec) + (hardware ? " hardware" : ""));
    }
    void* CreateStreamVideoComponent(int32_t codec) override {
        return Decoder("stream component " + std::to_string(codec));
    }
    void* Decoder(const std::string& call) {
        m_calls->push_back(call);
        return hasDecoders ? &made : nullptr;
    }
    int made = 0;
    bool hasDecoders = true;
    std::unique_ptr<SizedCanvas> canvas;
    bool flushPending = false;
    StageVideoSurface* videoPlanes[8] = {};
    int32_t refuseFrom = 8;

private:
    Calls* m_calls;
};

// A window client that draws itself (does not defer) into recording surfaces.
class WindowClient final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool DefersScreenUpdate() override { return false; }
    GPUCompositor* CreateDisplayContext(int32_t kind, int32_t mode, const DisplaySize& window,
                                        const DisplaySize& screen) override {
        const int32_t w = window.width, h = window.height, sw = screen.width, sh = screen.height;
        calls.push_back("surface kind " + std::to_string(kind) + " mode " + std::to_string(mode) + " " +
                        std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(sw) + "x" +
                        std::to_string(sh));
        if (kind < firstKindMade) return nullptr;
        return new RecordingSurface(&calls, w, h);
    }
    void InvalidateWithoutSurface(const SRECT&) override { calls.push_back("invalidate without surface"); }
    void BeginScreenUpdate() override { calls.push_back("begin"); }
    // StageVideo: the compositor's planes (hardwarePlanes of them), else software ones.
    bool HasStageVideoHost() override { return hardwarePlanes > 0; }
    int32_t StageVideoPlaneCount() override { return hardwarePlanes; }
    StageVideoSurface* StageVideoPlaneSurface(int32_t plane) override { return Chain(plane); }
    bool DrawsSoftwareStageVideo() override { return softwarePlanes; }
    StageVideoSurface* SoftwareStageVideoPlane(int32_t plane) override { return Chain(plane); }
    BaseFlipChain* CreateSoftwareFlipChain() override {
        calls.push_back("software chain");
        return new TestChain(nullptr);
    }
    void* CreateHardwareVideoDecoder(int32_t codec) override {
        calls.push_back("client hardware decoder " + std::to_string(codec));
        return &made;
    }
    int made = 0;
    TestChain* Chain(int32_t plane) {
        if (plane < 0 || plane >= 8) return nullptr;
        if (chains[plane] == nullptr) chains[plane] = std::make_unique<TestChain>(owner);
        return chains[plane].get();
    }
    int32_t firstKindMade = View::kSurfacePlain;
    Calls calls;
    int32_t hardwarePlanes = 0;
    bool softwarePlanes = false;
    StageVideoView* owner = nullptr;
    std::unique_ptr<TestChain> chains[8];
};

// Counts the render passes the View asks for.
class CountingRenderer final : public ViewStageRenderer {
public:
    explicit CountingRenderer(DisplayList* display) : m_display(display) {}
    void PrepareDirtyRegion() override {}
    void Render(GPUCompositor*) override {
        ++passes;
        m_display->ResetDirty();
    }
    int32_t passes = 0;

private:
    DisplayList* m_display;
};

class ViewTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        player = std::make_unique<ClockPlayer>(gc());
        LoadAndStart(player.get(), MakeMovie(1, 12 << 8));
    }
    void TearDown() override {
        player->SetView(nullptr);
        player.reset();
        PlayerTest::TearDown();
    }
    std::unique_ptr<ClockPlayer> player;
};

TEST_F(ViewTest, TheViewOwnsOneClientAtATime) {
    TraceRecorder trace;
    int32_t firstDeleted = 0;
    int32_t secondDeleted = 0;
    {
        View view(player.get(), player->GetDisplayList());
        ASSERT_NE(view.GetClient(), nullptr);  // the null client
        auto* first = new CountedClient(&view, &firstDeleted);
        view.SetClient(first);
        view.SetClient(nullptr);  // refused: the first stays
        EXPECT_EQ(view.GetClient(), first);
        EXPECT_TRUE(trace.contains("Assert failed: View:407\n"));
        view.SetClient(new CountedClient(&view, &secondDeleted));
        EXPECT_EQ(firstDeleted, 1);
        EXPECT_EQ(secondDeleted, 0);
    }
    EXPECT_EQ(firstDeleted, 1);
    EXPECT_EQ(secondDeleted, 1);
}

TEST_F(ViewTest, AViewWithoutAPlatformClientShowsNothing) {
    View view(player.get(), player->GetDisplayList());
    player->SetView(&view);
    EXPECT_FALSE(view.UpdateBuffer(true));
    EXPECT_EQ(view.GetScreenSurface(), nullptr);
    EXPECT_FALSE(view.IsFullScreen());
    EXPECT_FALSE(view.IsFullScreenInteractive());
    EXPECT_EQ(view.GetIMEConversionMode(), "UNKNOWN");
    EXPECT_EQ(view.CreateCanvas(10, 10, 1, View::kCanvasFromClient), nullptr);
    // The null client never ends a composition by itself, and cannot go full screen.
    EXPECT_TRUE(view.IsLegacyTextInput());
    EXPECT_FALSE(view.SetFullScreen(true, false));
    SRECT client{1, 2, 3, 4};
    view.GetClientRect(&client);
    EXPECT_EQ(client, (SRECT{1, 2, 3, 4}));  // written by nobody
}

// A client that keeps the legacy text-input flag.
class LegacyInputClient final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool SetLegacyTextInput(bool on) override {
        legacy = on;
        return true;
    }
    bool IsLegacyTextInput() override { return legacy; }
    bool legacy = false;
};

TEST_F(ViewTest, LegacyTextInputFollowsTheRunningScriptsVersion) {
    for (const auto& [version, legacy] : {std::pair{5, true}, std::pair{6, false}}) {
        ClockPlayer versioned(gc());
        LoadAndStart(&versioned, MakeMovie(1, 12 << 8, static_cast<uint8_t>(version)));
        View view(&versioned, versioned.GetDisplayList());
        auto* client = new LegacyInputClient(&view);
        client->legacy = !legacy;
        view.SetClient(client);
        view.EnableLegacyTextInputForMovie();
        EXPECT_EQ(client->legacy, legacy) << version;
        view.DisableLegacyTextInput();
        EXPECT_FALSE(client->legacy);
    }
    // A client that does not keep the flag answers true: the View leaves compositions alone.
    ScriptedViewOf<> plain(player.get(), player->GetDisplayList());
    EXPECT_TRUE(plain.view.IsLegacyTextInput());
}

TEST_F(ViewTest, MouseLockOnlyInFullScreenAndNotWhileModal) {
    ScriptedViewOf<> shown(player.get(), player->GetDisplayList());
    View& view = shown.view;
    EXPECT_FALSE(view.SetMouseLock(true));
    EXPECT_FALSE(view.IsMouseLocked());
    EXPECT_TRUE(view.IsCursorVisible());
    shown.client.fullScreen = true;
    EXPECT_TRUE(view.SetMouseLock(true));
    EXPECT_TRUE(view.IsMouseLocked());
    EXPECT_FALSE(view.IsCursorVisible());
    // A modal pause ends the lock.
    player->PauseFrameTimer();
    EXPECT_FALSE(view.IsMouseLocked());
    player->ResumeFrameTimer();
    EXPECT_FALSE(view.IsMouseLocked());
    EXPECT_TRUE(view.SetMouseLock(true));
    // Leaving full screen ends it too.
    shown.client.fullScreen = false;
    EXPECT_TRUE(view.IsCursorVisible());
    shown.client.fullScreen = true;
    EXPECT_FALSE(view.IsMouseLocked());
}

TEST_F(ViewTest, TheCursorIsTheScriptsUnlessHiddenOrLockedAndALockChangeShowsIt) {
    ScriptedViewOf<> shown(player.get(), player->GetDisplayList());
    View& view = shown.view;
    player->SetView(&view);
    constexpr int32_t kWait = 7;
    struct Case {
        int32_t scriptKind;
        bool hidden, locked, settingsDialog;
        int32_t type;
    };
    const Case cases[] = {
        {0, false, false, false, CorePlayer::kCursorArrow},
        {5, false, false, false, CorePlayer::kCursorArrow},  // "automatic" is the player's too
        {kWait, false, false, false, kWait},
        {kWait, true, false, false, CorePlayer::kCursorNone},
        {kWait, false, true, false, CorePlayer::kCursorNone},
        {0, true, false, false, CorePlayer::kCursorNone},
        {0, true, false, true, CorePlayer::kCursorArrow},  // the settings dialog stays workable
        {0, false, true, true, CorePlayer::kCursorNone},
    };
    for (const Case& c : cases) {
        player->scriptCursorKind = c.scriptKind;
        player->mouseHidden = c.hidden;
        player->settingsDialogOpen = c.settingsDialog;
        shown.client.fullScreen = c.locked;
        view.SetMouseLock(c.locked);
        const std::string what = std::to_string(c.scriptKind) + (c.hidden ? " hidden" : "") +
                                 (c.locked ? " locked" : "") + (c.settingsDialog ? " dialog" : "");
        EXPECT_EQ(player->GetCursorType(), c.type) << what;
        EXPECT_EQ(player->RequestedCursorKind(), c.type == CorePlayer::kCursorNone ? CorePlayer::kCursorHidden : c.type)
            << what;
        view.SetMouseLock(false);
    }
    player->scriptCursorKind = 0;
    player->mouseHidden = false;
    player->settingsDialogOpen = false;

    // Taking and giving back the lock asks the platform for the cursor of the new state.
    View::s_input.cursor = [](CorePlayer* p) { p->UpdateCursor(); };
    shown.client.fullScreen = true;
    player->cursors.clear();
    ASSERT_TRUE(view.SetMouseLock(true));
    view.SetMouseLock(true);
    view.SetMouseLock(false);
    EXPECT_EQ(player->cursors, (std::vector<int32_t>{CorePlayer::kCursorHidden, CorePlayer::kCursorArrow}));
    View::s_input = ViewInputHooks{};
    player->SetView(nullptr);
}

TEST_F(ViewTest, ThePaletteWindowNeverGoesFullScreen) {
    ScriptedViewOf<> shown(player.get(), player->GetDisplayList());
    InstanceGlobals globals;
    globals.paletteMode.store(true);
    EXPECT_FALSE(shown.view.SetFullScreen(true, false));
    EXPECT_FALSE(shown.client.fullScreen);
    globals.paletteMode.store(false);
    EXPECT_TRUE(shown.view.SetFullScreen(true, false));
    EXPECT_TRUE(shown.client.fullScreen);
}

TEST_F(ViewTest, LeavingFullScreenRestoresTheContentsScaleSavedOnEntering) {
    ScriptedViewOf<> shown(player.get(), player->GetDisplayList());
    player->SetView(&shown.view);
    DisplayList* display = player->GetDisplayList();
    const auto scale = [display] { return display->m_scaleFactors.Get(ScaleFactorSet::kContentsScale); };
    display->SetScaleFactor(2.0f);
    // Leaving without having entered keeps the scale.
    EXPECT_TRUE(shown.view.SetFullScreen(false, false));
    EXPECT_EQ(scale(), 2.0f);
    EXPECT_TRUE(shown.view.SetFullScreen(true, false));
    EXPECT_TRUE(shown.client.fullScreen);
    display->SetScaleFactor(1.0f);
    EXPECT_TRUE(shown.view.SetFullScreen(false, false));
    EXPECT_EQ(scale(), 2.0f);
    display->SetScaleFactor(3.0f);
    EXPECT_TRUE(shown.view.SetFullScreen(false, false));  // saved once only
    EXPECT_EQ(scale(), 3.0f);
}

// --- the redraw ---------------------------------------------------------------------------------

class ViewRedrawTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        shown = std::make_unique<ScriptedViewOf<WindowClient>>(player.get(), player->GetDisplayList());
        renderer = std::make_unique<CountingRenderer>(player->GetDisplayList());
        shown->view.SetStageRenderer(renderer.get());
        shown->client.client = SRECT{0, 550, 0, 400};
        player->SetView(&shown->view);
    }
    void TearDown() override {
        player->SetView(nullptr);
        shown.reset();
        ViewTest::TearDown();
    }
    // Marks window pixels dirty (the display list keeps supersampled units).
    void Dirty(const SRECT& pixels) {
        const int32_t aa = DisplayList::GetAntialiasFactor(player->GetDisplayList(), player.get());
        player->GetDisplayList()->InvalidateRect(
            SRECT{pixels.xmin * aa, pixels.xmax * aa, pixels.ymin * aa, pixels.ymax * aa});
    }
    View& view() { return shown->view; }
    Calls& calls() { return shown->client.calls; }
    std::unique_ptr<ScriptedViewOf<WindowClient>> shown;
    std::unique_ptr<CountingRenderer> renderer;
};

// Invalidating the StageVideo planes redraws the whole stage only when asked to.
TEST_F(ViewRedrawTest, InvalidatedStageVideosRedrawTheWholeStageOnlyWhenAsked) {
    ASSERT_TRUE(view().UpdateBuffer(false));
    player->GetDisplayList()->ResetDirty();
    view().InvalidateStageVideos(false);
    EXPECT_TRUE(SRECT::IsEmpty(player->GetDisplayList()->DirtyBounds()));
    view().InvalidateStageVideos(true);
    EXPECT_FALSE(SRECT::IsEmpty(player->GetDisplayList()->DirtyBounds()));
}

TEST_F(ViewRedrawTest, DirtyRectanglesAreBlittedAndPresentedOnce) {
    ASSERT_TRUE(view().UpdateBuffer(false));
    calls().clear();
    player->GetDisplayList()->ResetDirty();
    Dirty(SRECT{10, 20, 10, 20});
    Dirty(SRECT{500, 540, 300, 350});
    view().UpdateScreen();
    const Calls expected{"begin", "blit 10,10 10x10", "blit 500,300 40x50", "present"};
    EXPECT_EQ(calls(), expected);
    EXPECT_TRUE(SRECT::IsEmpty(player->GetDisplayList()->DirtyBounds()));
    // Nothing dirty: nothing drawn, nothing presented.
    calls().clear();
    view().UpdateScreen();
    EXPECT_TRUE(calls().empty());
}

TEST_F(ViewRedrawTest, RectanglesAreClippedToTheCanvasAndOutsideOnesDrawNothing) {
    ASSERT_TRUE(view().UpdateBuffer(false));
    struct Case {
        SRECT rect;
        bool drawn;
        const char* blit;
    };
    const Case cases[] = {
        {{-10, 20, -5, 30}, true, "blit 0,0 20x30"},
        {{540, 600, 390, 450}, true, "blit 540,390 10x10"},
        {{600, 700, 0, 10}, false, nullptr},
        {{0, 10, 400, 500}, false, nullptr},
        {SRECT{}, false, nullptr},
    };
    for (const Case& c : cases) {
        calls().clear();
        EXPECT_EQ(view().DrawDirtyRect(&c.rect, false), c.drawn) << c.rect.xmin;
        if (c.blit != nullptr)
            EXPECT_EQ(calls(), Calls{c.blit});
        else
            EXPECT_TRUE(calls().empty()) << c.rect.xmin;  // and no present of its own
    }
    // Without a rectangle the whole canvas is drawn; present true presents.
    calls().clear();
    EXPECT_TRUE(view().DrawDirtyRect(nullptr, true));
    EXPECT_EQ(calls(), (Calls{"blit 0,0 550x400", "present"}));
}

TEST_F(ViewRedrawTest, AHeldPlayerLockSkipsTheFrame) {
    ASSERT_TRUE(view().UpdateBuffer(false));
    calls().clear();
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    std::thread other([&] {
        std::lock_guard<std::recursive_mutex> lock(player->PlayerLock());
        std::unique_lock<std::mutex> l(m);
        held = true;
        cv.notify_all();
        cv.wait(l, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return held; });
    }
    const SRECT rect{0, 10, 0, 10};
    EXPECT_FALSE(view().DrawDirtyRect(&rect, true));
    EXPECT_TRUE(calls().empty());
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    other.join();
    EXPECT_TRUE(view().DrawDirtyRect(&rect, true));
    EXPECT_EQ(calls(), (Calls{"blit 0,0 10x10", "present"}));
}

TEST_F(ViewRedrawTest, TheSurfaceFollowsTheClientArea) {
    // No size yet: nothing is made.
    shown->client.client = SRECT{0, 0, 0, 0};
    EXPECT_FALSE(view().UpdateBuffer(false));
    EXPECT_EQ(view().GetScreenSurface(), nullptr);
    EXPECT_TRUE(calls().empty());
    shown->client.client = SRECT{0, 550, 0, 400};
    EXPECT_TRUE(view().UpdateBuffer(true));
    EXPECT_EQ(calls(), Calls{"surface kind 0 mode 0 550x400 550x400"});
    EXPECT_EQ(renderer->passes, 1);
    GPUCompositor* surface = view().GetScreenSurface();
    // A resize keeps the surface; an empty area keeps it as it is.
    calls().clear();
    shown->client.client = SRECT{0, 640, 0, 480};
    EXPECT_TRUE(view().UpdateBuffer(false));
    EXPECT_EQ(view().GetScreenSurface(), surface);
    EXPECT_EQ(calls(), Calls{"resize 640x480"});
    shown->client.client = SRECT{0, 0, 0, 0};
    EXPECT_FALSE(view().UpdateBuffer(false));
    EXPECT_EQ(view().GetScreenSurface(), surface);
    // An invalid canvas is released, and the next update makes a new surface.
    static_cast<RecordingSurface*>(surface)->canvas->valid = false;
    shown->client.client = SRECT{0, 320, 0, 200};
    calls().clear();
    EXPECT_TRUE(view().UpdateBuffer(false));
    EXPECT_EQ(calls(), Calls{"surface kind 0 mode 0 320x200 320x200"});
    // Not allowed: refused with its line.
    TraceRecorder trace;
    view().SetBufferUpdatesAllowed(false);
    EXPECT_FALSE(view().UpdateBuffer(false));
    EXPECT_TRUE(trace.contains("View::UpdateBuffer() is not allowed to run!\n"));
}

TEST_F(ViewRedrawTest, TheGpuModeAsksForADirectSurfaceScaledFirst) {
    RecordingTelemetry telemetry;
    player->telemetry = &telemetry;
    view().SetRenderMode(View::kRenderGpu);
    shown->client.firstKindMade = View::kSurfaceHardwareScaled;
    ASSERT_TRUE(view().UpdateBuffer(false));
    EXPECT_EQ(calls(), Calls{"surface kind 1 mode 3 550x400 550x400"});
    view().ReleaseScreenSurface();
    calls().clear();
    shown->client.firstKindMade = 2;  // no scaled surface to be had: the plain one
    ASSERT_FALSE(view().UpdateBuffer(false));
    EXPECT_EQ(calls(), (Calls{"surface kind 1 mode 3 550x400 550x400", "surface kind 0 mode 3 550x400 550x400"}));
    view().ReleaseScreenSurface();
    shown->client.firstKindMade = View::kSurfacePlain;
    shown->client.fullScreen = true;
    ASSERT_TRUE(view().UpdateBuffer(false));
    // Each making of a surface is a span; a made one records its mode.
    EXPECT_EQ(telemetry.Count(".rend.display.create"), 3);
    EXPECT_EQ(telemetry.metrics,
              (std::vector<std::string>{".rend.display.mode=direct", ".rend.display.mode=fullscreen"}));
    player->telemetry = nullptr;
}

// Full screen scales on the hardware unless the process disables it or the user's privacy
// settings ask for a safe full screen.
TEST_F(ViewRedrawTest, ASafeFullScreenAsksForNoHardwareScaling) {
    shown->client.fullScreen = true;
    for (const bool safe : {false, true}) {
        SCOPED_TRACE(safe ? "safe" : "scaled");
        player->privacySafeFullScreen = [safe] { return safe; };
        calls().clear();
        ASSERT_TRUE(view().UpdateBuffer(false));
        EXPECT_EQ(calls().front(),
                  safe ? "surface kind 0 mode 0 550x400 550x400" : "surface kind 1 mode 0 550x400 550x400");
        view().ReleaseScreenSurface();
    }
    player->privacySafeFullScreen = nullptr;
}

TEST_F(ViewRedrawTest, WithoutASurfaceTheClientRepaintsByItself) {
    shown->client.firstKindMade = 2;  // the client makes no surface
    const SRECT rect{0, 10, 0, 10};
    EXPECT_TRUE(view().DrawDirtyRect(&rect, false));
    EXPECT_EQ(calls().back(), "invalidate without surface");
}

// Plane rectangles in supersampled units: products beyond 32 bits make no rectangle instead of
// a wrapped one.
TEST(ViewPlaneRects, ScaledInSixtyFourBitsAndEmptyOutOfRange) {
    struct Case {
        SRECT window;
        int32_t aa;
        SRECT device;
    };
    const int32_t far = 1 << 28;
    const Case cases[] = {
        {{10, 20, 30, 40}, 4, {40, 80, 120, 160}},
        {{-10, 20, -30, 40}, 16, {-160, 320, -480, 640}},
        {{far, far + 10, 0, 10}, 16, SRECT{}},
        {{0, 10, -far, 10}, 16, SRECT{}},
        {{0, far, 0, 10}, 4, {0, 1 << 30, 0, 40}},  // 2^30 still fits
        {{20, 10, 0, 10}, 4, SRECT{}},
        {SRECT{}, 4, SRECT{}},
    };
    for (const Case& c : cases) {
        const SRECT device = View::ScaleToDevice(c.window, c.aa);
        EXPECT_EQ(device, c.device) << c.window.xmin << " " << c.window.xmax << " x" << c.aa;
    }
}

// StageVideo viewports (stage pixels) through the stage matrix (twips) to window rectangles:
// fixed and float matrices, rotation, ties to even, and the empty and zero answers.
TEST(ViewViewportToPixels, CornersBoundedAndRounded) {
    GeomMatrix pixels, shifted, doubled, turned, flat, huge;
    GeomMatrix::SetScaleFixed(65536 / 20 + 1, 65536 / 20 + 1, &pixels);  // 16.16 twips to pixels
    GeomMatrix::SetScaleFloat(&shifted, 1.0f / 20, 1.0f / 20);
    shifted.tx = 5, shifted.ty = -7;
    GeomMatrix::SetScaleFloat(&doubled, 0.125f, 0.125f);  // 2.5 pixels a pixel, exactly
    GeomMatrix::SetRotationFloat(&turned, 90.0f);
    turned.SetA(turned.GetA() / 20), turned.SetB(turned.GetB() / 20), turned.SetC(turned.GetC() / 20),
        turned.SetD(turned.GetD() / 20);
    GeomMatrix::SetScaleFloat(&flat, 0.0f, 0.0f);
    GeomMatrix::SetScaleFloat(&huge, 1.0e6f, 1.0e6f);
    struct Case {
        const GeomMatrix* stage;
        double viewport[4];
        bool enabled;
        SRECT want;
    } cases[] = {
        {&pixels, {10, 20, 110, 220}, true, {10, 110, 20, 220}},
        {&shifted, {10, 20, 110, 220}, true, {15, 115, 13, 213}},
        {&doubled, {1, 1, 3, 5}, true, {2, 8, 2, 12}},  // 2.5, 7.5, 12.5: ties to even
        {&turned, {0, 0, 10, 20}, true, {-20, 0, 0, 10}},
        {&pixels, {10, 20, 10, 220}, true, {0, 0, 0, 0}},  // no width
        {&pixels, {10, 20, 110, 20}, true, {0, 0, 0, 0}},  // no height
        {&pixels, {10, 20, 110, 220}, false, {0, 0, 0, 0}},
        {&flat, {10, 20, 110, 220}, true, SRECT{}},  // the stage maps it to a point
        {&huge, {0, 0, 1.0e6, 1.0e6}, true, {0, SRECT::kEmptyMarker - 1, 0, SRECT::kEmptyMarker - 1}},
    };
    for (const Case& c : cases) {
        const SRECT got = View::ViewportToPixels(*c.stage, c.viewport, c.enabled);
        EXPECT_EQ(got, c.want) << c.viewport[0] << "," << c.viewport[1] << " " << got.xmin << " " << got.xmax << " "
                               << got.ymin << " " << got.ymax;
    }
}

TEST_F(ViewRedrawTest, ViewportsMapThroughTheDisplayListsStageMatrix) {
    GeomMatrix stage;
    GeomMatrix::SetScaleFloat(&stage, 3.0f / 20, 3.0f / 20);
    stage.tx = 4;
    player->GetDisplayList()->SetStageMatrix(stage);
    const double viewport[4] = {1, 2, 11, 12};
    EXPECT_EQ(view().ViewportToPixels(viewport, true), (SRECT{7, 37, 6, 36}));
}

TEST_F(ViewRedrawTest, APlaneFarOffTheStageDirtiesNothing) {
    ASSERT_TRUE(view().UpdateBuffer(false));
    // At the highest quality (antialias factor 16) a 32-bit product of 2^28 would wrap to 0.
    player->GetDisplayList()->m_antialiasFactor = 16;
    player->GetDisplayList()->ResetDirty();
    const SRECT far{1 << 28, (1 << 28) + 100, 0, 100};
    view().SetStageVideoPlaneRect(0, &far);
    calls().clear();
    view().UpdateScreen();
    EXPECT_TRUE(calls().empty());
    const SRECT near{10, 30, 10, 30};
    view().SetStageVideoPlaneRect(1, &near);
    view().UpdateScreen();
    EXPECT_EQ(calls(), (Calls{"begin", "blit 10,10 20x20", "present"}));
}

// A client whose compositor has planes (hardware) or none, and which may draw software planes.
class PlaneClient final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool HasStageVideoHost() override { return hardware > 0; }
    int32_t StageVideoPlaneCount() override { return hardware; }
    bool DrawsSoftwareStageVideo() override { return software; }
    int32_t hardware = 0;
    bool software = false;
};

TEST_F(ViewTest, StageVideoPlanesAreTheCompositorsElseSoftwareOnesForNewerContent) {
    struct Case {
        int32_t hardware;
        bool software;
        bool forced;
        int32_t version;
        int32_t want;
    };
    const Case cases[] = {
        {4, true, false, 12, 4},    // the compositor's planes, whatever the content
        {4, true, true, 12, 8},     // the debug setting forces software planes
        {0, true, false, 26, 8},    // no compositor planes: software ones from DWZ 26 on
        {0, true, false, 25, 0},    // ... not before
        {0, true, true, 25, 8},     // ... unless the debug setting is on
        {0, false, false, 26, 0},   // a client that cannot draw them reports none
        {-3, false, false, 26, 0},  // never negative
    };
    // The version the embedder sets, not the root movie's.
    const auto rootVersion = std::exchange(CorePlayer::s_hooks.rootMovieVersion, nullptr);
    for (const Case& c : cases) {
        ScriptedViewOf<PlaneClient> shown(player.get(), player->GetDisplayList());
        shown.client.hardware = c.hardware;
        shown.client.software = c.software;
        View::s_softwareStageVideo = c.forced;
        player->SetCurrentDwzVersion(c.version);
        EXPECT_EQ(shown.view.GetStageVideoCount(), c.want) << c.hardware << " " << c.forced << " " << c.version;
    }
    View::s_softwareStageVideo = false;
    CorePlayer::s_hooks.rootMovieVersion = rootVersion;
}

// The script host's StageVideo list for the layout tests: nodes that hold where script placed
// them, behind the opaque names the View knows.
struct TestNode {
    ViewStageVideoPlane placed;
};

struct TestStageList {
    std::vector<std::unique_ptr<TestNode>> nodes;
    int32_t created = 0;
    int32_t destroyed = 0;
};

TestStageList g_list;

StageObject* ListStage() { return reinterpret_cast<StageObject*>(&g_list); }
TestNode* NodeOf(StageVideoObject* node) { return reinterpret_cast<TestNode*>(node); }
StageVideoObject* AsNode(TestNode* node) { return reinterpret_cast<StageVideoObject*>(node); }

// Installs the list's hooks for one test and takes them away after it.
class StageListHooks {
public:
    StageListHooks() {
        g_list = TestStageList{};
        ViewStageVideoHooks& h = View::s_stageVideo;
        h.stageOf = [](CorePlayer*) { return ListStage(); };
        h.length = [](StageObject*) { return static_cast<int32_t>(g_list.nodes.size()); };
        h.at = [](StageObject*, int32_t i) {
            return i >= 0 && static_cast<size_t>(i) < g_list.nodes.size() ? AsNode(g_list.nodes[i].get()) : nullptr;
        };
        h.create = [](StageObject*, int32_t plane) {
            auto node = std::make_unique<TestNode>();
            node->placed.plane = plane;
            g_list.nodes.push_back(std::move(node));
            ++g_list.created;
            return AsNode(g_list.nodes.back().get());
        };
        h.destroyAll = [](StageObject*) {
            g_list.nodes.clear();
            ++g_list.destroyed;
        };
        h.describe = [](StageVideoObject* node, ViewStageVideoPlane* out) { *out = NodeOf(node)->placed; };
        h.placeChain = [](StageVideoSurface* chain, const int32_t windowRect[4], const double pan[2],
                          const double zoom[2], int32_t z) { chain->PlaceInWindow(windowRect, pan, zoom, z); };
    }
    ~StageListHooks() {
        View::s_stageVideo = ViewStageVideoHooks{};
        g_list = TestStageList{};
        CorePlayer::s_hooks.rootMovieVersion = m_rootVersion;
    }
    StageListHooks(const StageListHooks&) = delete;
    StageListHooks& operator=(const StageListHooks&) = delete;

private:
    // The version the test sets, not the root movie's.
    decltype(CorePlayer::s_hooks.rootMovieVersion) m_rootVersion =
        std::exchange(CorePlayer::s_hooks.rootMovieVersion, nullptr);
};

// Script places node i: its viewport, depth and whether it shows the chain given.
void Place(int32_t i, double left, double top, double right, double bottom, int32_t depth, StageVideoSurface* chain) {
    ViewStageVideoPlane& placed = g_list.nodes.at(static_cast<size_t>(i))->placed;
    placed.viewport[0] = left, placed.viewport[1] = top, placed.viewport[2] = right, placed.viewport[3] = bottom;
    placed.depth = depth;
    placed.enabled = chain != nullptr;
    placed.surface = chain;
}

// One stage pixel is two window pixels, in the list's supersampled units.
void ScaleStageByTwo(DisplayList* display) {
    display->m_antialiasFactor = 4;
    GeomMatrix stage;
    GeomMatrix::SetScaleFloat(&stage, 2.0f * 4 / 20, 2.0f * 4 / 20);
    display->SetStageMatrix(stage);
}

// A new screen surface tells the stage whether StageVideo can be had now; without a stage of a
// script host nobody hears it.
TEST_F(ViewRedrawTest, ANewSurfaceTellsTheStageWhetherStageVideoIsAvailable) {
    static int s_told = 0;
    s_told = 0;
    {
        const StageListHooks hooks;
        View::s_stageVideo.dispatchAvailability = [](StageObject* stage) { s_told += stage == ListStage() ? 1 : 100; };
        ASSERT_TRUE(view().UpdateBuffer(false));
        EXPECT_EQ(s_told, 1);
        ASSERT_TRUE(view().UpdateBuffer(false));
        EXPECT_EQ(s_told, 1) << "the same surface is no news";
        view().ReleaseScreenSurface();
        View::s_stageVideo.stageOf = [](CorePlayer*) { return static_cast<StageObject*>(nullptr); };
        ASSERT_TRUE(view().UpdateBuffer(false));
        EXPECT_EQ(s_told, 1);
    }
}

// The list holds one node per plane available, made again only when their number changes (a
// change between two non-zero counts is logged); the View finds nodes by index and by chain and
// drops them all on request.
TEST_F(ViewRedrawTest, TheStageVideoListFollowsThePlaneCount) {
    const StageListHooks hooks;
    TraceRecorder trace;
    WindowClient& client = shown->client;
    client.softwarePlanes = true;
    player->SetCurrentDwzVersion(26);
    ASSERT_TRUE(view().SyncStageVideoList());
    EXPECT_EQ(g_list.created, 8);
    EXPECT_EQ(g_list.destroyed, 1) << "a first list starts empty";
    ASSERT_TRUE(view().SyncStageVideoList());
    EXPECT_EQ(g_list.created, 8) << "same count: the nodes stay";
    EXPECT_EQ(view().GetStageVideoAt(3), AsNode(g_list.nodes[3].get()));
    EXPECT_EQ(view().GetStageVideoAt(8), nullptr);
    EXPECT_EQ(view().GetStageVideoAt(-1), nullptr);
    Place(5, 0, 0, 10, 10, 0, client.Chain(5));
    EXPECT_EQ(view().FindStageVideoByFlipChain(client.Chain(5)), AsNode(g_list.nodes[5].get()));
    EXPECT_EQ(view().FindStageVideoByFlipChain(client.Chain(6)), nullptr);
    EXPECT_EQ(trace.assertFailures(), 0);

    // The compositor's four planes replace the eight software ones.
    client.hardwarePlanes = 4;
    ASSERT_TRUE(view().SyncStageVideoList());
    EXPECT_EQ(g_list.nodes.size(), 4u);
    EXPECT_EQ(g_list.destroyed, 2);
    EXPECT_TRUE(trace.contains("Assert failed: View:4749\n"));
    EXPECT_FALSE(trace.contains("Assert failed: View:5647\n"));
    view().UpdateStageVideos();
    EXPECT_FALSE(trace.contains("Assert failed: View:5647\n"));
    {
        View orphan(nullptr, nullptr);
        orphan.UpdateStageVideos();
        EXPECT_TRUE(trace.contains("Assert failed: View:5647\n")) << "laid out without a player";
    }

    // No planes: no nodes.
    client.hardwarePlanes = 0;
    client.softwarePlanes = false;
    EXPECT_FALSE(view().SyncStageVideoList());
    EXPECT_TRUE(g_list.nodes.empty());
    client.softwarePlanes = true;
    ASSERT_TRUE(view().SyncStageVideoList());
    view().DestroyStageVideos();
    EXPECT_TRUE(g_list.nodes.empty());
    EXPECT_EQ(view().GetStageVideoAt(0), nullptr);
    // The next sync makes them again.
    ASSERT_TRUE(view().SyncStageVideoList());
    EXPECT_EQ(g_list.nodes.size(), 8u);
}

// The layout puts each plane's viewport in window pixels whatever the display list's antialias
// factor, orders the planes with chains by depth (equal depths in list order) and redraws where
// they lie; hidden planes, planes without a chain and chains the View no longer has for the plane
// are left out.
TEST_F(ViewRedrawTest, StageVideoPlanesAreLaidOutInWindowPixelsByDepth) {
    const StageListHooks hooks;
    WindowClient& client = shown->client;
    client.softwarePlanes = true;
    player->SetCurrentDwzVersion(26);
    ASSERT_TRUE(view().UpdateBuffer(false));
    ASSERT_TRUE(view().SyncStageVideoList());
    DisplayList* display = player->GetDisplayList();
    ScaleStageByTwo(display);
    TestChain stale(nullptr);
    Place(0, 5, 5, 15, 10, 2, client.Chain(0));
    Place(1, 0, 0, 10, 10, 1, client.Chain(1));
    Place(2, 20, 0, 30, 5, 2, client.Chain(2));
    Place(3, 40, 40, 50, 50, 0, nullptr);
    Place(4, 40, 40, 50, 50, 0, &stale);
    Place(5, 60, 60, 70, 70, 0, client.Chain(5));
    g_list.nodes[5]->placed.enabled = false;
    display->ResetDirty();
    view().InvalidateStageVideos(false);
    calls().clear();
    view().UpdateScreen();
    const std::vector<ViewStageVideoPlane>& laidOut = view().GetStageVideoLayout();
    ASSERT_EQ(laidOut.size(), 3u);
    EXPECT_EQ(laidOut[0].plane, 1);
    EXPECT_EQ(laidOut[1].plane, 0);
    EXPECT_EQ(laidOut[2].plane, 2);
    EXPECT_EQ(laidOut[0].windowRect, (SRECT{0, 20, 0, 20}));
    EXPECT_EQ(laidOut[1].windowRect, (SRECT{10, 30, 10, 20}));
    EXPECT_EQ(laidOut[2].windowRect, (SRECT{40, 60, 0, 10}));
    EXPECT_EQ(client.Chain(1)->depth, 0);
    EXPECT_EQ(client.Chain(0)->depth, 1);
    EXPECT_EQ(client.Chain(2)->depth, 2);
    EXPECT_EQ(view().StageVideoPlanesInUse(), 8);
    // The planes are dirty: the stage over them is drawn again.
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(calls().front(), "begin");
    EXPECT_EQ(calls().back(), "present");
    // Laid out once until marked again.
    Place(0, 5, 5, 15, 10, 2, nullptr);
    view().UpdateScreen();
    EXPECT_EQ(view().GetStageVideoLayout().size(), 3u);
    view().InvalidateStageVideos(false);
    view().UpdateScreen();
    EXPECT_EQ(view().GetStageVideoLayout().size(), 2u);
    // A node detached leaves the layout.
    view().DetachStageVideoPlane(AsNode(g_list.nodes[2].get()));
    ASSERT_EQ(view().GetStageVideoLayout().size(), 1u);
    EXPECT_EQ(view().GetStageVideoLayout()[0].plane, 1);
}

// What the software chains' owner and the compositor's chains ask of the view: a 200x100 stage
// that the movie fills.
class StageOwner final : public StageVideoView {
public:
    void GetStageRect(int32_t rect[4], int32_t offset[2]) const override {
        rect[0] = 0, rect[1] = 200, rect[2] = 0, rect[3] = 100;
        offset[0] = offset[1] = 0;
    }
    bool GetMovieSize(int32_t* width, int32_t* height) const override {
        *width = 200, *height = 100;
        return true;
    }
};

// With the compositor's planes, the layout hands the shown chains to the compositor in depth
// order, with their window rectangle, pan and zoom as the picture's geometry; the other planes
// get none; a refused plane is not put in a slot. Detaching a node clears the plane it was laid
// out in, which depth may have moved away from its list index. Flip chains are the compositor's
// unless the debug setting forces software ones.
TEST_F(ViewRedrawTest, TheCompositorsPlanesTakeTheChainsByDepthWithTheirGeometry) {
    const StageListHooks hooks;
    WindowClient& client = shown->client;
    StageOwner owner;
    client.owner = &owner;
    client.hardwarePlanes = 4;
    ASSERT_TRUE(view().UpdateBuffer(false));
    auto* compositor = static_cast<RecordingSurface*>(view().GetScreenSurface());
    ASSERT_NE(compositor, nullptr);
    ASSERT_TRUE(view().SyncStageVideoList());
    ASSERT_EQ(g_list.nodes.size(), 4u);
    ScaleStageByTwo(player->GetDisplayList());
    Place(0, 10, 5, 60, 45, 3, client.Chain(0));
    Place(1, 0, 0, 50, 25, 1, nullptr);
    Place(2, 0, 0, 100, 50, 1, client.Chain(2));
    g_list.nodes[0]->placed.zoom[0] = g_list.nodes[0]->placed.zoom[1] = 2;
    g_list.nodes[0]->placed.pan[0] = 1;
    for (int32_t plane : {0, 2}) client.Chain(plane)->width = 64, client.Chain(plane)->height = 32;
    compositor->videoPlanes[3] = client.Chain(3);  // left from an earlier layout
    view().InvalidateStageVideos(false);
    view().UpdateScreen();
    EXPECT_EQ(compositor->videoPlanes[0], client.Chain(2));
    EXPECT_EQ(compositor->videoPlanes[1], client.Chain(0));
    EXPECT_EQ(compositor->videoPlanes[2], nullptr);
    EXPECT_EQ(compositor->videoPlanes[3], nullptr);
    // The picture lands on the plane's window rectangle {left, right, top, bottom}.
    TestChain* zoomed = client.Chain(0);
    EXPECT_EQ(std::vector<int32_t>(zoomed->viewPort, zoomed->viewPort + 4), (std::vector<int32_t>{20, 120, 10, 90}));
    EXPECT_EQ(std::vector<int32_t>(zoomed->dstRect, zoomed->dstRect + 4), (std::vector<int32_t>{20, 120, 10, 90}));
    TestChain* whole = client.Chain(2);
    EXPECT_EQ(std::vector<int32_t>(whole->dstRect, whole->dstRect + 4), (std::vector<int32_t>{0, 200, 0, 100}));
    // Zoomed twice and panned right: the right half of the picture's middle rows.
    EXPECT_EQ(std::vector<int32_t>(zoomed->srcRect, zoomed->srcRect + 4), (std::vector<int32_t>{32, 64, 8, 24}));

    // Detaching the first node clears compositor plane 1, where its depth put it, not plane 0; a
    // plane the compositor refuses stays empty.
    view().DetachStageVideoPlane(AsNode(g_list.nodes[0].get()));
    EXPECT_EQ(compositor->videoPlanes[1], nullptr);
    EXPECT_EQ(compositor->videoPlanes[0], client.Chain(2));
    compositor->refuseFrom = 1;
    Place(0, 10, 5, 60, 45, 3, client.Chain(0));
    view().InvalidateStageVideos(false);
    view().UpdateScreen();
    EXPECT_EQ(compositor->videoPlanes[0], client.Chain(2));
    EXPECT_EQ(compositor->videoPlanes[1], nullptr);

    // The compositor's planes go (GPU video no longer allowed): it keeps no chain.
    client.hardwarePlanes = 0;
    view().InvalidateStageVideos(false);
    view().UpdateScreen();
    EXPECT_TRUE(g_list.nodes.empty());
    EXPECT_EQ(compositor->videoPlanes[0], nullptr);
    client.hardwarePlanes = 4;

    // Flip chains: the compositor's, else (debug setting) the client's software one.
    calls().clear();
    std::unique_ptr<BaseFlipChain> chain(view().CreateFlipChain());
    EXPECT_NE(chain, nullptr);
    View::s_softwareStageVideo = true;
    std::unique_ptr<BaseFlipChain> software(view().CreateFlipChain());
    View::s_softwareStageVideo = false;
    EXPECT_NE(software, nullptr);
    EXPECT_EQ(calls(), (Calls{"compositor chain", "software chain"}));
    client.owner = nullptr;
}
}  // namespace

namespace {

// Video decoders come from the compositor; the debug setting keeps the streaming path and hardware
// requests off it, and a software request it cannot serve falls to the client.
TEST_F(ViewRedrawTest, VideoDecodersAreTheCompositorsUnlessTheDebugSettingForcesSoftware) {
    WindowClient& client = shown->client;
    ASSERT_TRUE(view().UpdateBuffer(false));
    auto* compositor = static_cast<RecordingSurface*>(view().GetScreenSurface());
    ASSERT_NE(compositor, nullptr);
    void* const fromCompositor = &compositor->made;
    void* const fromClient = &client.made;
    struct Case {
        bool debug, hasDecoders;
        std::string request;
        void* expected;
        Calls calls;
    };
    const Case cases[] = {
        {false, true, "video hw", fromCompositor, {"decoder 7"}},
        {false, true, "video sw", fromCompositor, {"decoder 7"}},
        {false, false, "video hw", nullptr, {"decoder 7"}},
        {false, false, "video sw", fromClient, {"decoder 7", "client hardware decoder 7"}},
        {true, true, "video hw", nullptr, {}},
        {true, true, "video sw", fromCompositor, {"decoder 7"}},
        {false, true, "stream hw", fromCompositor, {"stream decoder 7 hardware"}},
        {false, true, "stream sw", fromCompositor, {"stream decoder 7"}},
        {true, true, "stream hw", nullptr, {}},
        {false, true, "component", fromCompositor, {"stream component 7"}},
        {true, true, "component", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request + (c.debug ? " debug" : "") + (c.hasDecoders ? "" : " no decoders"));
        compositor->hasDecoders = c.hasDecoders;
        View::s_softwareStageVideo = c.debug;
        calls().clear();
        void* made = nullptr;
        if (c.request.starts_with("video")) made = view().CreateVideoDecoder(7, c.request.ends_with("hw"));
        if (c.request.starts_with("stream")) made = view().CreateStreamDecoder(7, c.request.ends_with("hw"));
        if (c.request == "component") made = view().CreateStreamVideoComponent(7);
        View::s_softwareStageVideo = false;
        EXPECT_EQ(made, c.expected);
        EXPECT_EQ(calls(), c.calls);
    }
}

}  // namespace

namespace {

std::vector<std::vector<int32_t>> g_heard;

// Pointer input reaches the player at the stage point (twips) under the window pixel; under mouse
// lock a relative move carries its deltas as they are, and without the lock it is refused.
TEST_F(ViewTest, PointerInputReachesThePlayerAtStagePoints) {
    ScriptedViewOf<> shown(player.get(), player->GetDisplayList());
    player->SetView(&shown.view);
    // 550 x 400 pixels showing the 550 x 400 movie: 20 twips a pixel.
    shown.client.client = SRECT{0, 550, 0, 400};
    player->ResizeView(player->GetDisplayList(), 0);
    View::s_input.pointer = [](CorePlayer*, int32_t kind, int32_t x, int32_t y, int32_t clicks) {
        g_heard.push_back({kind, x, y, clicks});
        return true;
    };
    View::s_input.wheel = [](CorePlayer*, int32_t delta, int32_t x, int32_t y) {
        g_heard.push_back({-delta, x, y});
        return true;
    };
    g_heard.clear();
    View& view = shown.view;
    RecordingTelemetry telemetry;
    player->telemetry = &telemetry;
    EXPECT_TRUE(view.OnMouseMove(10, 20, false, false));
    EXPECT_TRUE(view.OnMouseDown(10, 20, -1));
    EXPECT_TRUE(view.OnMouseUp(11, 21, 2));
    EXPECT_TRUE(view.OnMouseWheel(3, 5, 6));
    EXPECT_TRUE(view.OnRightMouseDown(1, 1, 1));
    EXPECT_TRUE(view.OnMiddleMouseUp(1, 1, 1));
    EXPECT_EQ(telemetry.spans,
              (std::vector<std::string>{".player.mouse.move", ".player.mouse.down", ".player.mouse.up",
                                        ".player.mouse.wheel", ".player.mouse.downright", ".player.mouse.upmiddle"}));
    player->telemetry = nullptr;
    EXPECT_FALSE(view.OnMouseMove(4, -3, false, true));  // not locked
    shown.client.fullScreen = true;
    ASSERT_TRUE(view.SetMouseLock(true));
    EXPECT_TRUE(view.OnMouseMove(4, -3, false, true));
    // Under the lock presses, releases and the wheel are at the stage origin; the middle button
    // keeps its point.
    EXPECT_TRUE(view.OnMouseDown(10, 20, 1));
    EXPECT_TRUE(view.OnRightMouseUp(10, 20, 1));
    EXPECT_TRUE(view.OnMouseWheel(1, 10, 20));
    EXPECT_TRUE(view.OnMiddleMouseDown(10, 20, 1));
    const std::vector<std::vector<int32_t>> expected{
        {CorePlayer::kMouseMove, 200, 400, 0},    {CorePlayer::kMouseDown, 200, 400, -1},
        {CorePlayer::kMouseUp, 220, 420, 2},      {-3, 100, 120},
        {CorePlayer::kRightDown, 20, 20, 1},      {CorePlayer::kMiddleUp, 20, 20, 1},
        {CorePlayer::kMouseLockedMove, 4, -3, 0}, {CorePlayer::kMouseDown, 0, 0, 1},
        {CorePlayer::kRightUp, 0, 0, 1},          {-1, 0, 0},
        {CorePlayer::kMiddleDown, 200, 400, 1},
    };
    EXPECT_EQ(g_heard, expected);
    // A report of the point the player already has is no motion, unless forced or back from
    // outside the stage.
    g_heard.clear();
    player->lastMousePoint = SPOINT{200, 400};
    EXPECT_FALSE(view.OnMouseMove(10, 20, false, false));
    EXPECT_TRUE(view.OnMouseMove(10, 20, true, false));
    player->mouseOutside = true;
    EXPECT_TRUE(view.OnMouseMove(10, 20, false, false));
    EXPECT_EQ(g_heard, (std::vector<std::vector<int32_t>>(2, {CorePlayer::kMouseMove, 200, 400, 0})));
    View::s_input = ViewInputHooks{};
}

// A press on a zoomed stage that no button takes drags the view: the movie point under the
// pointer follows it, never past the movie's edges; the release ends the drag.
TEST_F(ViewTest, APressOnAZoomedStageDragsTheView) {
    ScriptedViewOf<> shown(player.get(), player->GetDisplayList());
    player->SetView(&shown.view);
    shown.client.client = SRECT{0, 550, 0, 400};
    DisplayList* list = player->GetDisplayList();
    // The top-left quarter of the 550 x 400 movie: 10 twips a pixel.
    list->zoomRect = SRECT{0, 5500, 0, 4000};
    player->ResizeView(list, 0);
    View::s_input.pointer = [](CorePlayer*, int32_t, int32_t, int32_t, int32_t) { return false; };
    View& view = shown.view;
    const auto zoom = [&] {
        const SRECT& z = list->zoomRect;
        return std::vector<int32_t>{z.xmin, z.xmax, z.ymin, z.ymax};
    };
    view.OnMouseMove(0, 0, false, false);
    EXPECT_EQ(zoom(), (std::vector<int32_t>{0, 5500, 0, 4000})) << "no press, no drag";
    view.OnMouseDown(300, 200, -1);
    view.OnMouseMove(250, 180, false, false);
    EXPECT_EQ(zoom(), (std::vector<int32_t>{500, 6000, 200, 4200}));
    // Far past the right and the top: the view stops at the movie's right edge and its top.
    view.OnMouseMove(-5000, 5000, false, false);
    EXPECT_EQ(zoom(), (std::vector<int32_t>{5500, 11000, 0, 4000}));
    view.OnMouseUp(-5000, 5000, 1);
    view.OnMouseMove(0, 0, false, false);
    EXPECT_EQ(zoom(), (std::vector<int32_t>{5500, 11000, 0, 4000}));
    View::s_input = ViewInputHooks{};
}

class GrabClient final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    void CaptureMouse() override { grabs.push_back("capture"); }
    void ReleaseMouse() override { grabs.push_back("release"); }
    std::vector<std::string> grabs;
};

// The left press captures the pointer until its release; the right and middle buttons only
// reach script and leave nothing captured.
TEST_F(ViewTest, OnlyTheLeftButtonKeepsThePointerCaptured) {
    ScriptedViewOf<GrabClient> shown(player.get(), player->GetDisplayList());
    player->SetView(&shown.view);
    View::s_input.pointer = [](CorePlayer*, int32_t, int32_t, int32_t, int32_t) { return true; };
    View& view = shown.view;
    view.OnMouseDown(1, 1, 1);
    EXPECT_EQ(shown.client.grabs, std::vector<std::string>{"capture"});
    view.OnRightMouseDown(1, 1, 1);
    view.OnRightMouseUp(1, 1, 1);
    view.OnMiddleMouseDown(1, 1, 1);
    view.OnMiddleMouseUp(1, 1, 1);
    view.OnMouseUp(1, 1, 1);
    EXPECT_EQ(shown.client.grabs,
              (std::vector<std::string>{"capture", "release", "release", "release", "release", "release"}));
    View::s_input = ViewInputHooks{};
}

class RecordingListener final : public MouseListener {
public:
    RecordingListener(std::string name, std::vector<std::string>* log, bool takes)
        : m_takes(takes), m_name(std::move(name)), m_log(log) {}
    bool OnPress(View*, int32_t x, int32_t y) override { return Note("press", x, y); }
    bool OnMove(View*, int32_t x, int32_t y) override { return Note("move", x, y); }
    bool OnRelease(View*, int32_t x, int32_t y) override { return Note("release", x, y); }
    bool m_takes;

private:
    bool Note(const char* what, int32_t x, int32_t y) {
        m_log->push_back(m_name + " " + what + " " + std::to_string(x) + "," + std::to_string(y));
        return m_takes;
    }
    std::string m_name;
    std::vector<std::string>* m_log;
};

std::vector<int32_t> g_pointerKinds;

// Listeners hear each press, motion and release first, in the order they came, and the first
// that takes one keeps it from the player; a list left empty asserts on each event, and one
// destroyed with a listener still in it asserts too.
TEST_F(ViewTest, MouseListenersTakeEventsBeforeThePlayer) {
    TraceRecorder trace;
    std::vector<std::string> log;
    RecordingListener first("first", &log, false);
    RecordingListener second("second", &log, true);
    RecordingListener third("third", &log, true);
    {
        ScriptedViewOf<GrabClient> shown(player.get(), player->GetDisplayList());
        player->SetView(&shown.view);
        g_pointerKinds.clear();
        View::s_input.pointer = [](CorePlayer*, int32_t kind, int32_t, int32_t, int32_t) {
            g_pointerKinds.push_back(kind);
            return true;
        };
        View& view = shown.view;
        view.AddMouseListener(&first);
        view.AddMouseListener(&second);
        view.AddMouseListener(&third);
        view.AddMouseListener(&first);  // once only
        EXPECT_FALSE(view.OnMouseDown(3, 4, 1));
        EXPECT_FALSE(view.OnMouseMove(5, 6, false, false));
        EXPECT_FALSE(view.OnMouseUp(7, 8, 1));
        EXPECT_EQ(log, (std::vector<std::string>{"first press 3,4", "second press 3,4", "first move 5,6",
                                                 "second move 5,6", "first release 7,8", "second release 7,8"}));
        EXPECT_TRUE(g_pointerKinds.empty()) << "the player heard a taken event";
        EXPECT_EQ(shown.client.grabs, std::vector<std::string>{"release"}) << "a taken press captures nothing";

        // Nobody takes it: the player does.
        second.m_takes = third.m_takes = false;
        log.clear();
        EXPECT_TRUE(view.OnMouseDown(3, 4, 1));
        EXPECT_EQ(log.size(), 3u);
        EXPECT_EQ(g_pointerKinds, std::vector<int32_t>{CorePlayer::kMouseDown});
        view.OnMouseUp(3, 4, 1);

        view.RemoveMouseListener(&first);
        view.RemoveMouseListener(&second);
        view.RemoveMouseListener(&third);
        EXPECT_EQ(trace.assertFailures(), 0);
        view.OnMouseDown(1, 1, 1);
        view.OnMouseMove(9, 9, false, false);
        view.OnMouseUp(1, 1, 1);
        for (const char* line : {"View:6267\n", "View:6287\n", "View:6307\n"})
            EXPECT_TRUE(trace.contains(std::string("Assert failed: ") + line)) << line;
        EXPECT_FALSE(trace.contains("Assert failed: EventListenerList:40\n"));
        view.AddMouseListener(&first);
        View::s_input = ViewInputHooks{};
        player->SetView(nullptr);
    }
    EXPECT_TRUE(trace.contains("Assert failed: EventListenerList:40\n")) << "destroyed with a listener";
}

class ReleaseWindow final : public PlatformWindow {};

// A window that holds releases back lets none of the three reach the player, but each still ends
// the capture; the player's in-release flag is up only while a release is handled.
TEST_F(ViewTest, AWindowHoldingReleasesBackKeepsThemFromThePlayer) {
    ScriptedViewOf<GrabClient> shown(player.get(), player->GetDisplayList());
    player->SetView(&shown.view);
    static CorePlayer* s_player = nullptr;
    static std::vector<std::pair<int32_t, bool>> s_seen;
    s_player = player.get();
    s_seen.clear();
    View::s_input.pointer = [](CorePlayer*, int32_t kind, int32_t, int32_t, int32_t) {
        s_seen.emplace_back(kind, s_player->inRelease);
        return true;
    };
    View& view = shown.view;
    auto* window = new (player->gc(), 0) ReleaseWindow();
    view.SetPlatformWindow(window);
    EXPECT_TRUE(view.OnMouseUp(1, 1, 1)) << "a new window passes releases on";
    EXPECT_FALSE(player->inRelease);
    window->releaseEnabled = false;
    shown.client.grabs.clear();
    EXPECT_FALSE(view.OnMouseUp(1, 1, 1));
    EXPECT_FALSE(view.OnRightMouseUp(1, 1, 1));
    EXPECT_FALSE(view.OnMiddleMouseUp(1, 1, 1));
    EXPECT_FALSE(player->inRelease);
    EXPECT_EQ(shown.client.grabs, (std::vector<std::string>{"release", "release", "release"}));
    EXPECT_TRUE(view.OnMouseDown(1, 1, 1)) << "presses still reach the player";
    EXPECT_EQ(s_seen,
              (std::vector<std::pair<int32_t, bool>>{{CorePlayer::kMouseUp, true}, {CorePlayer::kMouseDown, false}}));
    view.SetPlatformWindow(nullptr);
    View::s_input = ViewInputHooks{};
    player->SetView(nullptr);
}

std::vector<std::string> g_keySteps;
bool g_preventKeyDown = false;

class KeyPressClient final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool SuppressKeyPress() override { return suppress; }
    bool suppress = false;
};

// A key down goes to the player, then its press through buttons, clipboard commands, focus and
// text in that order; a key up only when its press came here (newer content), with its own
// location; a key down script prevented skips its press unless forced, and a
// client that suppresses key presses keeps the text step from them.
TEST_F(ViewTest, KeysAreCountedAndTheirPressesStepThroughInOrder) {
    ScriptedViewOf<KeyPressClient> shown(player.get(), player->GetDisplayList());
    View& view = shown.view;
    ASSERT_GE(player->GetCurrentDwzVersion(), 8);
    View::s_keys.key = [](CorePlayer*, PlatformKeyEvent& key, bool down, bool* prevented) {
        g_keySteps.push_back((down ? "down " : "up ") + std::to_string(key.code) + " at " + std::to_string(key.value));
        *prevented = down && g_preventKeyDown;
        return true;
    };
    View::s_keys.pressActions = [](CorePlayer*, PlatformKeyEvent&) { return g_keySteps.push_back("actions"), false; };
    View::s_keys.clipboardCommand = [](CorePlayer*, PlatformKeyEvent&) {
        return g_keySteps.push_back("clipboard"), false;
    };
    View::s_keys.focusNavigation = [](CorePlayer*, PlatformKeyEvent&, int32_t* out) {
        g_keySteps.push_back(out != nullptr ? "focus out" : "focus");
        return false;
    };
    View::s_keys.text = [](CorePlayer*, PlatformKeyEvent&) { return g_keySteps.push_back("text"), true; };
    PlatformKeyEvent a('a', false, false, false, false, false, false, false, true, 2);
    PlatformKeyEvent released = a;
    released.value = 0;
    const auto steps = [] {
        std::vector<std::string> out;
        out.swap(g_keySteps);
        return out;
    };

    RecordingTelemetry telemetry;
    player->telemetry = &telemetry;
    EXPECT_FALSE(view.OnKeyUp(released));  // its press went elsewhere
    EXPECT_TRUE(steps().empty());
    bool suppress = true;
    EXPECT_TRUE(view.OnKeyDown(a, &suppress));
    EXPECT_FALSE(suppress);
    EXPECT_TRUE(view.OnKeyPress(a, false));
    EXPECT_TRUE(view.OnKeyUp(released));
    EXPECT_EQ(view.PendingKeyDowns(), 0);
    // The release reports the location of its press, whatever it came with.
    EXPECT_EQ(steps(),
              (std::vector<std::string>{"down 97 at 2", "actions", "clipboard", "focus", "text", "up 97 at 2"}));
    // Each delivered key is one span; the release that was not delivered is none.
    EXPECT_EQ(telemetry.spans, (std::vector<std::string>{".player.key.down", ".player.key.press", ".player.key.up"}));
    player->telemetry = nullptr;

    g_preventKeyDown = true;
    EXPECT_TRUE(view.OnKeyDown(a, &suppress));
    EXPECT_TRUE(suppress);
    EXPECT_FALSE(view.OnKeyPress(a, false));
    EXPECT_TRUE(view.OnKeyDown(a, &suppress));
    int32_t out = -1;
    EXPECT_TRUE(view.OnKeyPress(a, true, &out));
    EXPECT_EQ(out, 0);
    g_preventKeyDown = false;
    shown.client.suppress = true;
    EXPECT_TRUE(view.OnKeyDown(a, &suppress));
    EXPECT_FALSE(view.OnKeyPress(a, false));
    EXPECT_EQ(steps(), (std::vector<std::string>{"down 97 at 2", "down 97 at 2", "actions", "clipboard", "focus out",
                                                 "text", "down 97 at 2", "actions", "clipboard", "focus"}));
    View::s_keys = ViewKeyHooks{};
}

}  // namespace

namespace {

// A canvas over pixels of its own in a vector.
class PixelCanvas final : public Canvas {
public:
    PixelCanvas(int32_t width, int32_t height)
        : Canvas(nullptr, width, height, kFormatPremultipliedAlpha, 0), pixels(size_t(width) * height * 4 + 4) {
        SetBits(pixels.data());
        SetRowBytes(width * 4);
    }
    bool HasBits() override { return true; }
    std::vector<uint8_t> pixels;
};

// Bitmap code reads a canvas's pixels through a bitmap that borrows them: the 32-bit format, the
// canvas's address and row bytes, the canvas unlocked again; the bitmap frees its own pixels
// first and never the borrowed ones. A canvas that cannot be locked describes nothing.
TEST(CanvasBitmapTest, ABitmapDescribesTheCanvasPixelsWithoutOwningThem) {
    InstallPlayerHooks();
    PixelCanvas canvas(12, 5);
    SBitmap bitmap;
    ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat8BitIndexed, 3, 3));
    ASSERT_TRUE(canvas.DescribeAsBitmap(&bitmap));
    EXPECT_EQ(canvas.LockCount(), 0);
    EXPECT_EQ(bitmap.GetFormat(), static_cast<uint32_t>(SBitmap::kFormat32Bit));
    EXPECT_EQ(bitmap.GetBits(), canvas.pixels.data());
    EXPECT_EQ(bitmap.GetRowBytes(), 48);
    bitmap.PurgeBits();
    EXPECT_EQ(bitmap.GetBits(), canvas.pixels.data()) << "borrowed pixels are not the bitmap's to purge";

    PixelCanvas empty(0, 0);
    SBitmap untouched;
    ASSERT_TRUE(untouched.AllocBits(SBitmap::kFormat32Bit, 2, 2));
    uint8_t* own = untouched.GetBits();
    EXPECT_FALSE(empty.DescribeAsBitmap(&untouched));
    EXPECT_EQ(untouched.GetBits(), own);
}

}  // namespace

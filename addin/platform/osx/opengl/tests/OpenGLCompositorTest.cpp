// The GL compositor on Mesa's llvmpipe: headless (EGL without a surface, a framebuffer object as
// the back buffer) and on a GLX window of a private Xvfb. What is read back from GL equals the
// software canvas the rasterizer drew: exactly, since the stage is drawn 1:1 with nearest
// sampling and the RGBA upload's swizzle only moves bytes (the tolerance is 0 levels).
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <GL/gl.h>
#include <X11/Xutil.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/View.h"
#include "desktop/X11Connection.h"
#include "desktop/testing/XvfbServer.h"
#include "platform/osx/opengl/MacBitBufferNSOpenGL.h"
#include "platform/osx/opengl/OpenGLBitmap.h"
#include "platform/osx/opengl/OpenGLTextureBitBuffer.h"
#include "vm/memory/PlayerTelemetry.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MESA_KEEPS_ITS_OWN 1
#endif
#endif

namespace {

constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 200;

uint32_t PixelAt(Canvas* canvas, int32_t x, int32_t y) {
    uint32_t p;
    std::memcpy(&p, canvas->GetBits() + int64_t{y} * canvas->GetRowBytes() + int64_t{x} * 4, 4);
    return p;
}

// Premultiplied pixels with every alpha from 0 to 255 (colour never above alpha).
void Paint(Canvas* stage, uint32_t seed, const SRECT* area = nullptr) {
    ASSERT_TRUE(stage->LockBits(area, 0));
    const SRECT r = stage->GetLockRect();
    for (int32_t y = r.ymin; y < r.ymax; ++y)
        for (int32_t x = r.xmin; x < r.xmax; ++x) {
            const uint32_t a = (x + y * 3 + seed) & 0xFF;
            const uint32_t red = (x * 7 + seed) % (a + 1), green = (y * 5) % (a + 1), blue = ((x ^ y) + seed) % (a + 1);
            const uint32_t pixel = a << 24 | red << 16 | green << 8 | blue;
            std::memcpy(stage->GetBits() + int64_t{y} * stage->GetRowBytes() + int64_t{x} * 4, &pixel, 4);
        }
    stage->UnlockBits();
}

// Pixels of the read-back that differ from the stage buffer (all four bytes).
int64_t DifferingFromStage(MacBitBufferNSOpenGL& gl) {
    std::unique_ptr<Canvas> read(gl.CaptureRect(SRECT{0, kWidth, 0, kHeight}, true));
    if (read == nullptr) return -1;
    Canvas* stage = gl.GetStageBuffer();
    EXPECT_TRUE(read->LockBits());
    EXPECT_TRUE(stage->LockBits());
    int64_t differing = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            if (PixelAt(read.get(), x, y) != PixelAt(stage, x, y)) ++differing;
    stage->UnlockBits(true);
    read->UnlockBits(true);
    return differing;
}

std::unique_ptr<MacBitBufferNSOpenGL> Headless(int32_t width = kWidth, int32_t height = kHeight) {
    auto gl = std::make_unique<MacBitBufferNSOpenGL>(nullptr, width, height, width, height, X11Target{});
    if (!gl->InitContext()) return nullptr;
    return gl;
}

TEST(OpenGLCompositorTest, TheReadBackEqualsTheSoftwareCanvas) {
    auto gl = Headless();
    ASSERT_NE(gl, nullptr) << "no EGL surfaceless context";
    EXPECT_EQ(gl->IsGPUComposited(), 1);
    EXPECT_EQ(gl->GetCompositionKind(), MacDisplayContext::kCompositionOpenGL);
    auto* stage = static_cast<OpenGLTextureBitBuffer*>(gl->GetStageBuffer());
    EXPECT_TRUE(stage->HasBits());
    EXPECT_TRUE(stage->IsAccelerated());
    EXPECT_NE(gl->SwizzleProgram(), 0u) << "llvmpipe has shader objects: the RGBA upload is used";
    EXPECT_TRUE(stage->GetPixelOrder());
    if (gl->TextureTarget() == OpenGLBitBufferBase::kTextureRectangle) {
        float sx = 0, sy = 0;
        stage->GetTexScale(&sx, &sy);
        EXPECT_EQ(sx, 1.0f);
        EXPECT_EQ(sy, 1.0f);
    }
    Paint(stage, 0);
    gl->InvalidateRect(0, 0, kWidth, kHeight);
    EXPECT_TRUE(gl->IsFlushPending());
    gl->UpdateScreen();
    EXPECT_EQ(DifferingFromStage(*gl), 0);
    std::string driver;
    EXPECT_TRUE(gl->GetDriverInfo(&driver));
    EXPECT_EQ(driver.rfind("NSOpenGL,", 0), 0u) << driver;
    EXPECT_NE(driver.find("llvmpipe"), std::string::npos) << driver;
    EXPECT_EQ(gl->CurrentDepth(), 0);
}

TEST(OpenGLCompositorTest, DirtyUploadsEqualAFullUploadAndNestedAreasAllGoUp) {
    auto gl = Headless();
    ASSERT_NE(gl, nullptr);
    auto* stage = static_cast<OpenGLTextureBitBuffer*>(gl->GetStageBuffer());
    Paint(stage, 1);
    // Dirty areas one by one: each unlock uploads its own area only.
    const SRECT areas[] = {{10, 50, 20, 60}, {250, 300, 150, 200}, {-20, 5, -20, 5}};
    int32_t uploads = stage->UploadCount();
    for (const SRECT& a : areas) {
        Paint(stage, 77, &a);
        EXPECT_EQ(stage->UploadCount(), ++uploads);
    }
    // A read-only unlock uploads nothing.
    ASSERT_TRUE(stage->LockBits());
    stage->UnlockBits(true);
    EXPECT_EQ(stage->UploadCount(), uploads);
    // Nested locks: the inner area is written while the outer one is in force; the last unlock
    // uploads both.
    const SRECT outer{0, 10, 0, 10};
    const SRECT inner{100, 140, 100, 130};
    ASSERT_TRUE(stage->LockBits(&outer, 0));
    ASSERT_TRUE(stage->LockBits(&inner, 0));
    for (int32_t y = inner.ymin; y < inner.ymax; ++y)
        for (int32_t x = inner.xmin; x < inner.xmax; ++x) {
            const uint32_t green = 0xFF00FF00u;
            std::memcpy(stage->GetBits() + int64_t{y} * stage->GetRowBytes() + int64_t{x} * 4, &green, 4);
        }
    stage->UnlockBits();
    stage->UnlockBits();
    gl->UpdateScreen();
    EXPECT_EQ(DifferingFromStage(*gl), 0);

    // A second compositor given the same pixels in one full upload shows the same frame.
    auto full = Headless();
    ASSERT_NE(full, nullptr);
    Canvas* other = full->GetStageBuffer();
    ASSERT_TRUE(other->LockBits());
    ASSERT_TRUE(stage->LockBits());
    for (int32_t y = 0; y < kHeight; ++y)
        std::memcpy(other->GetBits() + int64_t{y} * other->GetRowBytes(),
                    stage->GetBits() + int64_t{y} * stage->GetRowBytes(), kWidth * 4);
    stage->UnlockBits(true);
    other->UnlockBits();
    full->UpdateScreen();
    EXPECT_EQ(DifferingFromStage(*full), 0);
}

TEST(OpenGLCompositorTest, AStageTooLargeForTheDriverFailsInsteadOfShowingNothing) {
    EXPECT_EQ(Headless(40000, 4), nullptr);
    // A resize keeps working at a size the driver takes, and the back buffer follows it.
    auto gl = Headless();
    ASSERT_NE(gl, nullptr);
    EXPECT_TRUE(gl->NeedsResize(DisplaySize{kWidth, kHeight}, DisplaySize{kWidth + 1, kHeight}));
    ASSERT_TRUE(gl->Resize(DisplaySize{kWidth, kHeight}, DisplaySize{kWidth, kHeight}));
    EXPECT_FALSE(gl->NeedsResize(DisplaySize{kWidth, kHeight}, DisplaySize{kWidth, kHeight}));
    Paint(gl->GetStageBuffer(), 9);
    gl->UpdateScreen();
    EXPECT_EQ(DifferingFromStage(*gl), 0);
}

// Records string metrics; it ends its session after stopAfter of them (a handler that closes it).
class MetricRecorder final : public zvm::PlayerTelemetry {
public:
    explicit MetricRecorder(size_t stopAfter) : m_stopAfter(stopAfter) { active = true; }
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char* name, const char* text) override {
        metrics.emplace_back(name, text);
        if (metrics.size() == m_stopAfter) active = false;
    }
    void WriteSpan(const char* name, uint64_t, bool) override { spans.emplace_back(name); }
    std::vector<std::pair<std::string, std::string>> metrics;
    std::vector<std::string> spans;

private:
    size_t m_stopAfter;
};

TEST(OpenGLCompositorTest, SettingUpGLSendsTheDriversStringsWhileTheSessionIsActive) {
    const auto driverString = [](GLenum name) { return std::string(reinterpret_cast<const char*>(glGetString(name))); };
    for (size_t stopAfter : {size_t{99}, size_t{2}}) {
        MetricRecorder recorder(stopAfter);
        CorePlayer player;
        player.telemetry = &recorder;
        View view(&player, nullptr);
        auto gl = std::make_unique<MacBitBufferNSOpenGL>(&view, kWidth, kHeight, kWidth, kHeight, X11Target{});
        ASSERT_TRUE(gl->InitContext()) << "no EGL surfaceless context";
        ASSERT_TRUE(gl->BeginCurrent(true));
        const std::vector<std::pair<std::string, std::string>> all = {
            {".platform.gpu.kind", "opengl"},
            {".platform.gpu.vendor", driverString(GL_VENDOR)},
            {".platform.gpu.renderer", driverString(GL_RENDERER)},
            {".platform.gpu.version", driverString(GL_VERSION)},
            {".platform.gpu.shadinglanguageversion", driverString(GL_SHADING_LANGUAGE_VERSION)},
        };
        gl->EndCurrent();
        EXPECT_NE(all[2].second.find("llvmpipe"), std::string::npos);
        const size_t sent = std::min(stopAfter, all.size());
        EXPECT_EQ(recorder.metrics, decltype(all)(all.begin(), all.begin() + static_cast<ptrdiff_t>(sent)));
        gl.reset();
        player.telemetry = nullptr;
    }
}

// Before its GL objects go (a release, then its destruction), the compositor tells its player,
// whose streams give up the video surfaces they hold on them.
TEST(OpenGLCompositorTest, ThePlayerHearsBeforeTheGlObjectsGo) {
    static std::vector<CorePlayer*> told;
    told.clear();
    const auto saved = CorePlayer::s_hooks.releaseVideoSurfaces;
    CorePlayer::s_hooks.releaseVideoSurfaces = [](CorePlayer* player) { told.push_back(player); };
    {
        CorePlayer player;
        View view(&player, nullptr);
        auto gl = std::make_unique<MacBitBufferNSOpenGL>(&view, kWidth, kHeight, kWidth, kHeight, X11Target{});
        ASSERT_TRUE(gl->InitContext()) << "no EGL surfaceless context";
        EXPECT_TRUE(told.empty());
        gl->ReleaseGL();
        EXPECT_EQ(told, std::vector<CorePlayer*>{&player});
        ASSERT_TRUE(gl->InitContext());
        told.clear();
        gl.reset();
        EXPECT_FALSE(told.empty());
        EXPECT_EQ(std::count(told.begin(), told.end(), &player), static_cast<ptrdiff_t>(told.size()));
    }
    CorePlayer::s_hooks.releaseVideoSurfaces = saved;
}

// A Stage3D layer that presents straight into the window's context.
class DirectPlane final : public Stage3DPlane {
public:
    void DrawPlane(OpenGLBitBufferBase*) override { ++drawn; }
    void SetDestination(const SRECT&) override {}
    void SetSource(int32_t, int32_t) override {}
    void SetVisible(bool) override {}
    bool DirectPresentation() override { return direct; }
    bool direct = true;
    int32_t drawn = 0;
};

// While a Stage3D layer presents into the window itself, the compositor's present leaves the
// window to it; without one the stage is drawn again.
TEST(OpenGLCompositorTest, ALayerPresentingIntoTheWindowLeavesThePresentToIt) {
    auto gl = Headless();
    ASSERT_NE(gl, nullptr) << "no EGL surfaceless context";
    Canvas* stage = gl->GetStageBuffer();
    Paint(stage, 0);
    gl->InvalidateRect(0, 0, kWidth, kHeight);
    gl->UpdateScreen();
    ASSERT_EQ(DifferingFromStage(*gl), 0);
    DirectPlane plane;
    ASSERT_TRUE(gl->SetStage3DPlane(2, &plane));
    Paint(stage, 77);
    gl->InvalidateRect(0, 0, kWidth, kHeight);
    gl->UpdateScreen();
    EXPECT_GT(DifferingFromStage(*gl), 0) << "the window still shows the frame before";
    EXPECT_EQ(plane.drawn, 0);
    // A layer drawn by the compositor (beneath the stage), then none: the stage is shown again.
    plane.direct = false;
    gl->UpdateScreen();
    EXPECT_EQ(plane.drawn, 1);
    gl->ClearStage3DPlane(2, &plane);
    gl->UpdateScreen();
    EXPECT_EQ(DifferingFromStage(*gl), 0);
}

// A frame that a Stage3D layer presents into the window is not timed as the compositor's present;
// the compositor's own present times itself and its swap.
TEST(OpenGLCompositorTest, OnlyTheCompositorsOwnPresentIsTimed) {
    MetricRecorder recorder(99);
    CorePlayer player;
    player.telemetry = &recorder;
    {
        View view(&player, nullptr);
        auto gl = std::make_unique<MacBitBufferNSOpenGL>(&view, kWidth, kHeight, kWidth, kHeight, X11Target{});
        ASSERT_TRUE(gl->InitContext()) << "no EGL surfaceless context";
        DirectPlane plane;
        ASSERT_TRUE(gl->SetStage3DPlane(1, &plane));
        recorder.spans.clear();
        gl->UpdateScreen();
        EXPECT_TRUE(recorder.spans.empty());
        gl->ClearStage3DPlane(1, &plane);
        gl->UpdateScreen();
        EXPECT_EQ(recorder.spans, (std::vector<std::string>{".rend.gl.swap", ".rend.screen"}));
    }
    player.telemetry = nullptr;
}

TEST(OpenGLCompositorTest, TheStageQuadsFollowTheDirtyList) {
    const SRECT source{0, 100, 0, 80};
    const SRECT same{10, 110, 20, 100};
    const SRECT scaled{0, 200, 0, 160};
    struct Case {
        std::vector<SRECT> dirty;
        SRECT destination;
        size_t quads;
    };
    const Case cases[] = {
        {{}, same, 1},                                              // an empty list: the whole stage
        {{SRECT{}}, same, 0},                                       // one empty rectangle: nothing
        {{SRECT{200, 300, 0, 10}}, same, 0},                        // nothing overlaps the source
        {{SRECT{-10, 20, 70, 90}, SRECT{50, 60, 0, 10}}, same, 2},  // one quad each at 1:1
        {{SRECT{50, 60, 0, 10}}, scaled, 1},                        // scaled: one quad for the whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenGLBitBufferBase::StageQuads(c.dirty, source, c.destination).size(), c.quads);
    const auto clipped = OpenGLBitBufferBase::StageQuads({SRECT{-10, 20, 70, 90}}, source, same);
    ASSERT_EQ(clipped.size(), 1u);
    EXPECT_EQ(clipped[0].source, (SRECT{0, 20, 70, 80}));
    EXPECT_EQ(clipped[0].window, (SRECT{10, 30, 90, 100}));
}

// The GLX path: the window of a private Xvfb shows the stage buffer.
TEST(OpenGLWindowTest, AGlxWindowShowsTheStageCanvas) {
    desktop::testing::CXvfbServer server(640, 480);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    auto connection = desktop::CX11Connection::open(server.displayName().c_str());
    ASSERT_NE(connection, nullptr);
    Display* display = connection->display();
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != Expose || event.xexpose.window != window);
    {
#ifdef MESA_KEEPS_ITS_OWN
        // Mesa's GLX driver keeps blocks of its own after it is unloaded.
        __lsan::ScopedDisabler mesaKeepsItsOwn;
#endif
        MacBitBufferNSOpenGL gl(nullptr, kWidth, kHeight, kWidth, kHeight, X11Target{display, window});
        ASSERT_TRUE(gl.InitContext()) << "no GLX configuration for the window's visual";
        // Stage3D drawing into the window has depth and stencil buffers.
        ASSERT_TRUE(gl.BeginCurrent(true));
        GLint depth = 0, stencil = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        glGetIntegerv(GL_STENCIL_BITS, &stencil);
        gl.EndCurrent();
        EXPECT_GE(depth, 24);
        EXPECT_GE(stencil, 8);
        Canvas* stage = gl.GetStageBuffer();
        Paint(stage, 5);
        gl.UpdateScreen();
        XSync(display, False);
        XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(stage->LockBits());
        int64_t differing = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                if ((static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF) != (PixelAt(stage, x, y) & 0xFFFFFF))
                    ++differing;
        stage->UnlockBits(true);
        XDestroyImage(image);
        EXPECT_EQ(differing, 0);
    }
    XDestroyWindow(display, window);
}

}  // namespace

namespace {

// A Stage3D layer's bitmap of the compositor: it takes its slot (replacing an occupant) and gives
// it up when it goes, answers as the compositor's GL context, and looks GL entry points up by name
// the same through its class and through its context interface; a name nothing exports is null.
TEST(OpenGLBitmapTest, TheLayersBitmapTakesItsSlotAndLooksEntryPointsUp) {
    auto gl = Headless();
    ASSERT_NE(gl, nullptr) << "no EGL surfaceless context";
    EXPECT_EQ(gl->Stage3DPlaneCount(), 0);
    {
        auto* first = new NSOpenGLBitmapLookup(gl.get(), 1, true);
        EXPECT_EQ(gl->GetStage3DPlane(1), first);
        EXPECT_EQ(gl->Stage3DPlaneCount(), 1);
        // The same slot again: the new bitmap replaces the first, which then leaves it alone.
        auto* second = new NSOpenGLBitmapLookup(gl.get(), 1, false);
        EXPECT_EQ(gl->GetStage3DPlane(1), second);
        EXPECT_EQ(gl->Stage3DPlaneCount(), 1);
        delete first;
        EXPECT_EQ(gl->GetStage3DPlane(1), second);
        // Deleted through its context interface, the whole object goes and the slot is free.
        OpenGLContext* context = second;
        EXPECT_EQ(context->GetTextureTarget(), gl->GetOpenGLContext()->GetTextureTarget());
        EXPECT_EQ(context->GetGPULock(), gl->GetOpenGLContext()->GetGPULock());
        delete context;
        EXPECT_EQ(gl->GetStage3DPlane(1), nullptr);
        EXPECT_EQ(gl->Stage3DPlaneCount(), 0);
    }
    // No slot for -1, and none for an index past the four.
    NSOpenGLBitmapLookup none(gl.get(), OpenGLBitmap::kNoStage3D, false);
    NSOpenGLBitmapLookup beyond(gl.get(), 4, false);
    EXPECT_EQ(gl->Stage3DPlaneCount(), 0);
    // Lookups: a core name the GL library exports, an extension name through EGL, nothing for a
    // name no image exports or for none; the generic bitmap answers null for every name.
    OpenGLContext* context = &none;
    struct Name {
        const char* name;
        bool found;
    };
    const Name names[] = {{"glClear", true},
                          {"glGenFramebuffers", true},
                          {"glBlitFramebufferEXT", true},
                          {"quenthNoSuchEntryPoint", false},
                          {nullptr, false}};
    for (const Name& n : names) {
        void* direct = NSOpenGLBitmapLookup::Lookup(n.name);
        EXPECT_EQ(direct != nullptr, n.found) << (n.name != nullptr ? n.name : "null");
        EXPECT_EQ(context->GetProcAddress(n.name), direct);
    }
    EXPECT_EQ(NSOpenGLBitmapLookup::Lookup("glClear"), reinterpret_cast<void*>(&glClear));
    OpenGLBitmap generic(gl.get(), OpenGLBitmap::kNoStage3D, false);
    EXPECT_EQ(static_cast<OpenGLContext&>(generic).GetProcAddress("glClear"), nullptr);
}

}  // namespace

// A Stage3D layer through the GL compositor on llvmpipe (headless EGL): the back-end draws on the
// surface's own context (its render thread on), the present hands the frame over, and the
// compositor's screen update shows it above the clear and below the stage, in the window rectangle
// the layer was placed at. Read back from the compositor's framebuffer.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Bitmap3D/Context3D.h"
#include "core/Bitmap3D/Context3DResource.h"
#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "core/PlayerHost/Canvas.h"
#include "desktop/X11Connection.h"
#include "desktop/testing/XvfbServer.h"
#include "platform/osx/opengl/MacBitBufferNSOpenGL.h"
#include "platform/osx/opengl/OpenGLStage3DSurface.h"
#include "platform/testing/TraceRecorder.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MESA_KEEPS_ITS_OWN 1
#endif
#endif

namespace {

constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 200;
constexpr int32_t kSide = 64;
// Where the layer is placed in the window.
constexpr SRECT kLayer{100, 100 + kSide, 50, 50 + kSide};
// An opaque red square of the stage that overlaps the layer's right edge.
constexpr SRECT kStageSquare{150, 200, 90, 130};
constexpr uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kGreen = 0xFF00FF00;
// The layer's clear colour (0.25, 0.5, 0.75) as 0xAARRGGBB.
constexpr uint32_t kClear = 0xFF4080BF;

// Script errors would be a fault of the test.
class FailingToplevel final : public Context3DToplevel {
public:
    void ThrowRangeError(int32_t id) override { ADD_FAILURE() << "RangeError " << id; }
    void ThrowError(int32_t id) override { ADD_FAILURE() << "Error " << id; }
};

uint32_t PixelAt(Canvas* canvas, int32_t x, int32_t y) {
    uint32_t p;
    std::memcpy(&p, canvas->GetBits() + int64_t{y} * canvas->GetRowBytes() + int64_t{x} * 4, 4);
    return p;
}

// Each channel within one level.
bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
    return true;
}

// The stage: transparent but for the square.
void PaintStage(Canvas* stage) {
    ASSERT_TRUE(stage->LockBits());
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool square =
                x >= kStageSquare.xmin && x < kStageSquare.xmax && y >= kStageSquare.ymin && y < kStageSquare.ymax;
            const uint32_t pixel = square ? kRed : 0;
            std::memcpy(stage->GetBits() + int64_t{y} * stage->GetRowBytes() + int64_t{x} * 4, &pixel, 4);
        }
    stage->UnlockBits();
}

class Stage3DSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
#ifdef MESA_KEEPS_ITS_OWN
        m_disabler = std::make_unique<__lsan::ScopedDisabler>();
#endif
        m_gl = std::make_unique<MacBitBufferNSOpenGL>(nullptr, kWidth, kHeight, kWidth, kHeight, X11Target{});
        ASSERT_TRUE(m_gl->InitContext()) << "no EGL surfaceless context";
    }

    // A green triangle over the top-left half of a cleared back buffer, presented.
    void DrawAndPresent(Context3D* context) {
        const float scale[3] = {1, 1, 1};
        ASSERT_TRUE(context->ConfigureBackBuffer(kSide, kSide, 0, false, scale));
        const std::vector<uint8_t> vertex = AssemblePixasm("vertex\nmov op, va0");
        const std::vector<uint8_t> fragment = AssemblePixasm("fragment\nmov oc, fc0");
        Context3DProgram* program = context->CreateProgram();
        ASSERT_TRUE(program->UploadChecked(vertex.data(), vertex.size(), fragment.data(), fragment.size(), nullptr));
        ASSERT_TRUE(context->ReserveResource(kResourceVertexBuffer, 3 * 3 * 4));
        Context3DVertexBuffer* vertices = context->CreateVertexBuffer(3, 3, 0);
        const double corners[9] = {-1, 1, 0.5, 1, 1, 0.5, -1, -1, 0.5};
        ASSERT_TRUE(vertices->UploadNumbers(corners, 0, 3));
        ASSERT_TRUE(context->ReserveResource(kResourceIndexBuffer, 6));
        Context3DIndexBuffer* indices = context->CreateIndexBuffer(3, 0);
        const uint16_t order[3] = {0, 1, 2};
        ASSERT_TRUE(indices->Upload(order, 0, 3));
        ASSERT_TRUE(context->SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr));
        context->SetProgram(program);
        context->SetCulling(kFaceNone);
        const double green[4] = {0, 1, 0, 1};
        ASSERT_TRUE(context->SetProgramConstantsFromVector(1, 0, green, 1, nullptr));
        // Queued for the render thread: the draws run on the surface's context there.
        ASSERT_TRUE(context->Clear(0, kClearColor, false, 0.25f, 0.5f, 0.75f, 1, 1));
        ASSERT_TRUE(context->DrawTriangles(indices, 1, 0, false));
        FailingToplevel toplevel;
        bool firstCleared = false;
        context->BasePresentNotify(false, &toplevel, firstCleared);
        EXPECT_TRUE(firstCleared);
        EXPECT_TRUE(context->PresentToDisplay(nullptr));
        program->Release();
        vertices->Release();
        indices->Release();
    }

    std::unique_ptr<Canvas> Screen() {
        m_gl->UpdateScreen();
        return std::unique_ptr<Canvas>(m_gl->CaptureRect(SRECT{0, kWidth, 0, kHeight}, true));
    }

#ifdef MESA_KEEPS_ITS_OWN
    std::unique_ptr<__lsan::ScopedDisabler> m_disabler;
#endif
    std::unique_ptr<MacBitBufferNSOpenGL> m_gl;
};

TEST_F(Stage3DSurfaceTest, APresentShowsAboveTheClearAndBelowTheStageWhereTheLayerIsPlaced) {
    OpenGLStage3DSurface* surface = OpenGLStage3DSurface::Create(m_gl.get(), 1);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(m_gl->GetStage3DOverlay(1), surface);
    EXPECT_EQ(m_gl->GetStage3DPlane(1), static_cast<Stage3DOverlay*>(surface));
    EXPECT_EQ(m_gl->Stage3DPlaneCount(), 1);
    std::unique_ptr<Context3D> context(NewSurfaceContext3DOpenGL(surface, -1));
    ASSERT_TRUE(context->Init());
    std::string driver;
    context->GetDriverInfo(driver);
    EXPECT_EQ(driver.rfind("OpenGL", 0), 0u) << driver;

    PaintStage(m_gl->GetStageBuffer());
    Stage3DOverlay* overlay = m_gl->GetStage3DOverlay(1);
    overlay->SetDestination(kLayer);
    overlay->SetSource(kSide, kSide);
    // Before its first present the layer is opaque black.
    std::unique_ptr<Canvas> screen = Screen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->LockBits());
    EXPECT_TRUE(Near(PixelAt(screen.get(), kLayer.xmin + 2, kLayer.ymin + 2), 0xFF000000));
    EXPECT_TRUE(Near(PixelAt(screen.get(), kLayer.xmax - 4, kLayer.ymax - 4), kRed));
    screen->UnlockBits(true);

    EXPECT_FALSE(m_gl->AnyPlaneNeedsRedraw());
    DrawAndPresent(context.get());
    EXPECT_TRUE(m_gl->AnyPlaneNeedsRedraw());
    screen = Screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(m_gl->AnyPlaneNeedsRedraw());
    ASSERT_TRUE(screen->LockBits());
    struct Probe {
        int32_t x, y;
        uint32_t expected;
        const char* what;
    };
    const Probe probes[] = {
        {10, 10, kWhite, "the clear outside the layer"},
        {kLayer.xmin + 2, kLayer.ymin + 2, kGreen, "the triangle's top-left corner"},
        {kLayer.xmin + 10, kLayer.ymin + 40, kGreen, "inside the triangle"},
        {kLayer.xmax - 20, kLayer.ymax - 6, kClear, "the layer's clear below the diagonal"},
        {kLayer.xmax - 8, kLayer.ymin + 1, kGreen, "near the triangle's top-right corner"},
        {kLayer.xmax - 4, kLayer.ymax - 4, kRed, "the stage over the layer"},
        {kStageSquare.xmax - 4, kStageSquare.ymin + 4, kRed, "the stage outside the layer"},
        {kLayer.xmin - 1, kLayer.ymin + 10, kWhite, "left of the layer"},
        {kLayer.xmin + 10, kLayer.ymax, kWhite, "below the layer"},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(Near(PixelAt(screen.get(), p.x, p.y), p.expected))
            << p.what << ": " << std::hex << PixelAt(screen.get(), p.x, p.y) << " at " << std::dec << p.x << "," << p.y;
    screen->UnlockBits(true);

    // A hidden layer leaves the clear.
    overlay->SetVisible(false);
    screen = Screen();
    ASSERT_TRUE(screen->LockBits());
    EXPECT_TRUE(Near(PixelAt(screen.get(), kLayer.xmin + 10, kLayer.ymin + 10), kWhite));
    screen->UnlockBits(true);

    // The context's going empties the slot.
    context.reset();
    EXPECT_EQ(m_gl->GetStage3DOverlay(1), nullptr);
    EXPECT_EQ(m_gl->Stage3DPlaneCount(), 0);
}

// The GL objects let go of and made again (a lost window context) bring the last frame back; a
// compositor that goes first leaves a surface that presents nothing and goes quietly.
TEST_F(Stage3DSurfaceTest, TheFrameSurvivesAReleaseAndTheCompositorMayGoFirst) {
    OpenGLStage3DSurface* surface = OpenGLStage3DSurface::Create(m_gl.get(), 0);
    ASSERT_NE(surface, nullptr);
    std::unique_ptr<Context3D> context(NewSurfaceContext3DOpenGL(surface, -1));
    ASSERT_TRUE(context->Init());
    PaintStage(m_gl->GetStageBuffer());
    DrawAndPresent(context.get());
    surface->SetDestination(kLayer);
    std::unique_ptr<Canvas> screen = Screen();
    m_gl->ReleaseGL();
    ASSERT_TRUE(m_gl->InitContext());
    PaintStage(m_gl->GetStageBuffer());
    screen = Screen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->LockBits());
    EXPECT_TRUE(Near(PixelAt(screen.get(), kLayer.xmin + 2, kLayer.ymin + 2), kGreen));
    screen->UnlockBits(true);

    m_gl.reset();
    FailingToplevel toplevel;
    bool firstCleared = false;
    ASSERT_TRUE(context->Clear(0, kClearColor, false, 1, 0, 0, 1, 1));
    context->BasePresentNotify(false, &toplevel, firstCleared);
    EXPECT_FALSE(context->PresentToDisplay(nullptr)) << "no compositor shows it";
    context.reset();
}

// On a GLX window the layer's EGL context takes turns with the window's GLX context on the main
// thread: the window shows the layer.
TEST_F(Stage3DSurfaceTest, AGlxWindowShowsTheLayer) {
    m_gl.reset();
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
        MacBitBufferNSOpenGL gl(nullptr, kWidth, kHeight, kWidth, kHeight, X11Target{display, window});
        ASSERT_TRUE(gl.InitContext()) << "no GLX configuration for the window's visual";
        OpenGLStage3DSurface* surface = OpenGLStage3DSurface::Create(&gl, 2);
        ASSERT_NE(surface, nullptr);
        std::unique_ptr<Context3D> context(NewSurfaceContext3DOpenGL(surface, -1));
        ASSERT_TRUE(context->Init());
        PaintStage(gl.GetStageBuffer());
        DrawAndPresent(context.get());
        surface->SetDestination(kLayer);
        gl.UpdateScreen();
        XSync(display, False);
        XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        const auto at = [&](int32_t x, int32_t y) { return 0xFF000000u | uint32_t(XGetPixel(image, x, y)); };
        EXPECT_TRUE(Near(at(kLayer.xmin + 2, kLayer.ymin + 2), kGreen))
            << std::hex << at(kLayer.xmin + 2, kLayer.ymin + 2);
        EXPECT_TRUE(Near(at(kLayer.xmax - 20, kLayer.ymax - 6), kClear));
        EXPECT_TRUE(Near(at(kLayer.xmax - 4, kLayer.ymax - 4), kRed));
        EXPECT_TRUE(Near(at(10, 10), kWhite));
        XDestroyImage(image);
        context.reset();
    }
    XDestroyWindow(display, window);
}

TEST_F(Stage3DSurfaceTest, OnlyTheFourSlotsTakeASurface) {
    {
        TraceRecorder trace;
        EXPECT_EQ(OpenGLStage3DSurface::Create(m_gl.get(), 4), nullptr);
        EXPECT_TRUE(trace.contains("Assert failed: openglbitmap:1699\n"));
    }
    TraceRecorder trace;
    EXPECT_EQ(OpenGLStage3DSurface::Create(m_gl.get(), -1), nullptr);
    EXPECT_FALSE(trace.contains("Assert failed")) << "-1 asks for no plane";
    EXPECT_EQ(OpenGLStage3DSurface::Create(nullptr, 0), nullptr);
    EXPECT_EQ(m_gl->Stage3DPlaneCount(), 0);
}

TEST(Stage3DContextRules, OnlyAutoAndOpenGLModesAndNoRefusedGpu) {
    // Other render modes give no context without touching the GPU (no view is needed for that).
    for (int32_t mode : {1, 3, 4, 6, 23}) {
        bool tryLater = false;
        EXPECT_EQ(CreateContext3DOpenGL(nullptr, mode, 1, 0, &tryLater), nullptr) << mode;
        EXPECT_FALSE(tryLater) << mode;
    }
    const struct {
        const char* renderer;
        bool refused;
    } names[] = {{"ATI Radeon HD 2400 OpenGL Engine", true},
                 {"ati radeon hd 2400 xt", true},
                 {"ATI Radeon X1600 OpenGL Engine", true},
                 {"ATI Radeon HD 2600 OpenGL Engine", false},
                 {"ATI Radeon HD 240", false},
                 {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
                 {nullptr, false}};
    for (const auto& n : names)
        EXPECT_EQ(IsRefusedStage3DRenderer(n.renderer), n.refused) << (n.renderer ? n.renderer : "null");
}

}  // namespace

// The software back-end on a private Xvfb: what the stage buffer holds is what the window shows,
// through shared memory and through plain XPutImage; and the full-screen latch.
// gtest before the X headers, whose macros (None, Bool) it would otherwise meet.
#include <gtest/gtest.h>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/PlayerHost/ViewClient.h"
#include "desktop/X11Connection.h"
#include "desktop/testing/XvfbServer.h"
#include "platform/osx/display/CocoaDisplayContext.h"

namespace {

constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 120;

class XWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        m_connection = desktop::CX11Connection::open(m_server.displayName().c_str());
        ASSERT_NE(m_connection, nullptr);
        display = m_connection->display();
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
        XSelectInput(display, window, ExposureMask);
        XMapWindow(display, window);
        XEvent event;
        do {
            XNextEvent(display, &event);
        } while (event.type != Expose || event.xexpose.window != window);
    }
    void TearDown() override {
        if (display != nullptr && window != 0) XDestroyWindow(display, window);
        m_connection.reset();
    }
    // Pixels that differ between the window and the stage buffer.
    int64_t Differing(Canvas* stage) {
        XSync(display, False);
        XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (image == nullptr) return -1;
        EXPECT_TRUE(stage->LockBits());
        const uint8_t* bits = stage->GetBits();
        int64_t differing = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, bits + int64_t{y} * stage->GetRowBytes() + x * 4, 4);
                if ((static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF) != (pixel & 0xFFFFFF)) ++differing;
            }
        stage->UnlockBits(true);
        XDestroyImage(image);
        return differing;
    }
    static void Paint(Canvas* stage, uint32_t seed) {
        ASSERT_TRUE(stage->LockBits());
        uint8_t* bits = stage->GetBits();
        for (int32_t y = 0; y < stage->CanvasHeight(); ++y)
            for (int32_t x = 0; x < stage->CanvasWidth(); ++x) {
                const uint32_t pixel =
                    0xFF000000u | ((x * 7 + seed) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF);
                std::memcpy(bits + int64_t{y} * stage->GetRowBytes() + x * 4, &pixel, 4);
            }
        stage->UnlockBits();
    }

    desktop::testing::CXvfbServer m_server{640, 480};
    std::unique_ptr<desktop::CX11Connection> m_connection;
    Display* display = nullptr;
    ::Window window = 0;
};

TEST_F(XWindowTest, TheWindowShowsTheStageBufferSharedAndPlain) {
    for (const bool shared : {true, false}) {
        CocoaDisplayContext context(nullptr, kWidth, kHeight, X11Target{display, window}, shared);
        ASSERT_TRUE(context.InitContext());
        auto* stage = static_cast<CocoaDisplayContext&>(context).StageBits();
        EXPECT_EQ(stage->IsShared(), shared);
        Paint(stage, 11);
        context.InvalidateRect(0, 0, kWidth, kHeight);
        EXPECT_TRUE(context.IsFlushPending());
        context.UpdateScreen();
        EXPECT_FALSE(context.IsFlushPending());
        EXPECT_EQ(Differing(stage), 0) << shared;
        // A dirty rectangle puts that rectangle only.
        Paint(stage, 200);
        context.InvalidateRect(10, 20, 30, 40);
        context.UpdateScreen();
        XSync(display, False);
        XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(stage->LockBits());
        const auto at = [&](int32_t x, int32_t y) {
            uint32_t pixel;
            std::memcpy(&pixel, stage->GetBits() + int64_t{y} * stage->GetRowBytes() + x * 4, 4);
            return pixel & 0xFFFFFF;
        };
        EXPECT_EQ(static_cast<uint32_t>(XGetPixel(image, 15, 25)) & 0xFFFFFF, at(15, 25));
        EXPECT_NE(static_cast<uint32_t>(XGetPixel(image, 100, 100)) & 0xFFFFFF, at(100, 100));
        stage->UnlockBits(true);
        XDestroyImage(image);
    }
}

// A client whose full-screen answer the test sets.
class FullScreenClient final : public NullViewClient {
public:
    using NullViewClient::NullViewClient;
    bool IsFullScreen() override { return fullScreen; }
    bool fullScreen = false;
};

// What the screen shows under a rectangle: the window's pixels, opaque, where the rectangle lies on
// the screen, transparent beyond its edge; a rectangle wholly off the screen gives a clear canvas.
TEST_F(XWindowTest, GrabbingTheScreenReadsWhatItShows) {
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, 0x3366CC);
    XFillRectangle(display, window, gc, 0, 0, kWidth, kHeight);
    XFreeGC(display, gc);
    XSync(display, False);
    CocoaDisplayContext context(nullptr, kWidth, kHeight, X11Target{display, window});
    const auto pixelOf = [](Canvas* canvas, int32_t x, int32_t y) {
        uint32_t p = 1;
        if (!canvas->LockBits()) return p;
        std::memcpy(&p, canvas->GetBits() + int64_t{y} * canvas->GetRowBytes() + x * 4, 4);
        canvas->UnlockBits(true);
        return p;
    };
    std::unique_ptr<Canvas> grabbed(context.GrabScreen(SRECT{-10, 30, -5, 20}));
    ASSERT_NE(grabbed, nullptr);
    EXPECT_EQ(grabbed->CanvasWidth(), 40);
    EXPECT_EQ(grabbed->CanvasHeight(), 25);
    EXPECT_EQ(pixelOf(grabbed.get(), 15, 10), 0xFF3366CCu);
    EXPECT_EQ(pixelOf(grabbed.get(), 39, 24), 0xFF3366CCu);
    EXPECT_EQ(pixelOf(grabbed.get(), 5, 10), 0u) << "left of the screen";
    EXPECT_EQ(pixelOf(grabbed.get(), 15, 2), 0u) << "above the screen";
    std::unique_ptr<Canvas> off(context.GrabScreen(SRECT{-60, -20, 0, 10}));
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(pixelOf(off.get(), 10, 5), 0u);
    EXPECT_EQ(context.GrabScreen(SRECT{10, 10, 0, 10}), nullptr) << "an empty rectangle";
}

// A full-screen client whose screen is the test's window.
class WindowScreenClient final : public NullViewClient {
public:
    using NullViewClient::NullViewClient;
    bool IsFullScreen() override { return true; }
    int32_t GetWindowScreenRect(SRECT* out) override {
        *out = SRECT{0, kWidth, 0, kHeight};
        return kHeight;
    }
};

// In full screen with the player's source rectangle the window shows the stage scaled into the
// letterbox, black bars beside it; an invalidated area is not put 1:1 first.
TEST_F(XWindowTest, AFullScreenSourceIsShownScaledIntoTheLetterbox) {
    CorePlayer player;
    player.fullScreenRect = SRECT{0, 50, 0, 40};
    View view(&player, nullptr);
    view.SetClient(new WindowScreenClient(&view));
    CocoaDisplayContext context(&view, 50, 40, X11Target{display, window});
    ASSERT_TRUE(context.InitContext());
    Paint(context.GetStageBuffer(), 40);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, 0xFFFFFF);
    XFillRectangle(display, window, gc, 0, 0, kWidth, kHeight);
    XFreeGC(display, gc);
    const auto windowPixel = [&](int x, int y) {
        XSync(display, False);
        XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        const uint32_t pixel = image != nullptr ? static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF : 1u;
        if (image != nullptr) XDestroyImage(image);
        return pixel;
    };
    context.InvalidateRect(0, 0, 50, 40);
    EXPECT_EQ(windowPixel(30, 5), 0xFFFFFFu) << "nothing put 1:1";
    context.UpdateScreen();
    // 200 x 120 for 50 x 40: three screen pixels a stage pixel, 25 to the left.
    Canvas* stage = context.GetStageBuffer();
    ASSERT_TRUE(stage->LockBits());
    int64_t differing = 0;
    for (int32_t y = 0; y < 40; y += 3)
        for (int32_t x = 0; x < 50; x += 7) {
            uint32_t pixel;
            std::memcpy(&pixel, stage->GetBits() + int64_t{y} * stage->GetRowBytes() + x * 4, 4);
            if (windowPixel(25 + 3 * x + 1, 3 * y + 1) != (pixel & 0xFFFFFF)) ++differing;
        }
    stage->UnlockBits(true);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(windowPixel(5, 60), 0u) << "the left bar";
    EXPECT_EQ(windowPixel(190, 60), 0u) << "the right bar";
}

TEST(FullScreenLatchTest, ABackEndMadeInFullScreenRefusesTheResizeAfterLeavingIt) {
    View view(nullptr, nullptr);
    auto* client = new FullScreenClient(&view);
    view.SetClient(client);
    client->fullScreen = true;
    CocoaDisplayContext context(&view, 300, 200, X11Target{});
    ASSERT_TRUE(context.InitContext());
    const DisplaySize same{300, 200};
    EXPECT_FALSE(context.NeedsResize(same, same)) << "made in full screen: the latch is set";
    EXPECT_TRUE(context.Resize(DisplaySize{320, 240}, same));
    client->fullScreen = false;
    Canvas* before = context.GetStageBuffer();
    EXPECT_FALSE(context.Resize(DisplaySize{100, 100}, same));
    EXPECT_EQ(context.GetStageBuffer(), before);
    EXPECT_EQ(before->CanvasWidth(), 320);

    // Made windowed: entering full screen asks for a resize, and leaving it is allowed.
    CocoaDisplayContext windowed(&view, 300, 200, X11Target{});
    ASSERT_TRUE(windowed.InitContext());
    EXPECT_FALSE(windowed.NeedsResize(same, same));
    client->fullScreen = true;
    EXPECT_TRUE(windowed.NeedsResize(same, same));
    EXPECT_TRUE(windowed.Resize(DisplaySize{640, 480}, same));
    client->fullScreen = false;
    EXPECT_TRUE(windowed.Resize(same, same));
    EXPECT_EQ(windowed.GetStageBuffer()->CanvasWidth(), 300);
}

TEST(CocoaDriverInfoTest, NamesTheBackEndThenTheGlRendererAndVersion) {
    View view(nullptr, nullptr);
    CocoaDisplayContext context(&view, 10, 10, X11Target{});
    std::string text = "before,";
    ASSERT_TRUE(context.GetDriverInfo(&text));
    ASSERT_EQ(text.rfind("before,Cocoa,", 0), 0u) << text;
    const std::string gl = text.substr(std::strlen("before,Cocoa,"));
    const size_t comma = gl.rfind(',');
    ASSERT_NE(comma, std::string::npos) << text;
    EXPECT_NE(gl.substr(0, comma).find("llvmpipe"), std::string::npos) << "Mesa's renderer on this machine: " << text;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(gl[comma + 1]))) << "the GL version: " << text;
}

}  // namespace

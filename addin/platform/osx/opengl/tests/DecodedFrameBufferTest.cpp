// The decoder's double buffer drawn by the headless GL compositor: a frame wider than 2048 is
// logged and still shown, the presented rectangles are drawn (at most four), none draws nothing.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/PlayerHost/Canvas.h"
#include "platform/osx/opengl/DecodedFrameBuffer.h"
#include "platform/osx/opengl/MacBitBufferNSOpenGL.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr int32_t kStage = 64;

uint32_t ReadPixel(MacBitBufferNSOpenGL& gl, int32_t x, int32_t y) {
    std::unique_ptr<Canvas> read(gl.CaptureRect(SRECT{x, x + 1, y, y + 1}, true));
    if (read == nullptr || !read->LockBits()) return 0;
    uint32_t p;
    std::memcpy(&p, read->GetBits(), 4);
    read->UnlockBits(true);
    return p;
}

// Clears the back buffer and draws the front buffer at origin, as a present would.
void DrawAt(MacBitBufferNSOpenGL& gl, DecodedFrameBuffer& frames, SPOINT origin) {
    ASSERT_TRUE(gl.BeginCurrent(true));
    gl.BindDefaultFramebuffer();
    glViewport(0, 0, kStage, kStage);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kStage, kStage, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    frames.Draw(origin);
    glFinish();
    gl.EndCurrent();
}

TEST(DecodedFrameBufferTest, WideFramesAreLoggedAndStillShown) {
    MacBitBufferNSOpenGL gl(nullptr, kStage, kStage, kStage, kStage, X11Target{});
    ASSERT_TRUE(gl.InitContext());
    DecodedFrameBuffer frames;
    TraceRecorder trace;
    frames.SetSize(3000, 8);
    EXPECT_TRUE(trace.contains("Assert failed: openglbitmap:213\n"));
    uint8_t* bits = nullptr;
    int64_t rowBytes = 0;
    ASSERT_TRUE(frames.LockBack(&bits, &rowBytes, SPOINT{0, 0}));
    EXPECT_EQ(rowBytes, 12000);
    // The frame's far right columns, opaque red.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 2990; x < 3000; ++x) {
            const uint32_t red = 0xFFFF0000u;
            std::memcpy(bits + y * rowBytes + x * 4, &red, 4);
        }
    const SRECT source{2990, 3000, 0, 8};
    const SRECT destination{4, 14, 4, 12};
    frames.Present(&source, &destination, 1);
    DrawAt(gl, frames, SPOINT{10, 20});
    EXPECT_EQ(ReadPixel(gl, 16, 26), 0xFFFF0000u);
    EXPECT_EQ(ReadPixel(gl, 30, 26), 0u);

    // Four rectangles are drawn, a fifth is logged and dropped; none draws nothing.
    SRECT sources[5], targets[5];
    for (int32_t i = 0; i < 5; ++i) {
        sources[i] = source;
        targets[i] = SRECT{i * 12, i * 12 + 10, 40, 50};
    }
    ASSERT_TRUE(frames.LockBack(&bits, &rowBytes, SPOINT{0, 0}));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 2990; x < 3000; ++x) {
            const uint32_t blue = 0xFF0000FFu;
            std::memcpy(bits + y * rowBytes + x * 4, &blue, 4);
        }
    frames.Present(sources, targets, 5);
    EXPECT_TRUE(trace.contains("Assert failed: openglbitmap:262\n"));
    EXPECT_EQ(frames.RectCount(), 4);
    DrawAt(gl, frames, SPOINT{0, 0});
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadPixel(gl, i * 12 + 5, 45), 0xFF0000FFu) << i;
    EXPECT_EQ(ReadPixel(gl, 4 * 12 + 5, 45), 0u) << "the fifth rectangle";
    frames.Present(sources, targets, 0);
    DrawAt(gl, frames, SPOINT{0, 0});
    EXPECT_EQ(ReadPixel(gl, 5, 45), 0u);
    frames.Reset();
    EXPECT_TRUE(frames.LockBack(&bits, &rowBytes, SPOINT{2999, 7}));
    EXPECT_FALSE(frames.LockBack(&bits, &rowBytes, SPOINT{3000, 0})) << "an origin off the frame";
}

}  // namespace

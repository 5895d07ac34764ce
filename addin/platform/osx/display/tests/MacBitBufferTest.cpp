// The bit-buffer canvas without a window: strides of whole 64-byte lines, a page-aligned block,
// the size limit, and the off-screen canvases a software back-end makes.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/osx/display/CocoaDisplayContext.h"
#include "platform/osx/display/MacBitBufferBase.h"

namespace {

TEST(MacBitBufferTest, RowsAreWholeLinesAndTheBlockIsPageAligned) {
    struct Case {
        int32_t width, height;
        bool allocated;
        int32_t rowBytes;
    };
    const Case cases[] = {
        {0, 0, true, 64},  // a 0 x 0 canvas gets one pixel
        {16, 3, true, 64},     {17, 3, true, 128},
        {1000, 2, true, 4032}, {40000, 20000, false, 160000},  // above 2^31 - 1 bytes: nothing allocated
    };
    for (const Case& c : cases) {
        MacBitBufferBase canvas(nullptr, c.width, c.height, Canvas::kFormatOpaque, 0);
        EXPECT_EQ(MacBitBufferBase::RowBytesFor(c.width > 0 ? c.width : 1), c.rowBytes);
        EXPECT_EQ(canvas.AllocateBits(), c.allocated) << c.width;
        EXPECT_EQ(canvas.HasBits(), c.allocated);
        if (!c.allocated) continue;
        EXPECT_EQ(canvas.GetRowBytes(), c.rowBytes);
        // A canvas of no pixels has storage but no area to lock.
        EXPECT_EQ(canvas.LockBits(), c.width > 0);
        if (c.width > 0) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(canvas.GetBits()) % MacBitBufferBase::kPageSize, 0u);
            canvas.UnlockBits();
        }
        canvas.ReleaseBits();
        EXPECT_FALSE(canvas.HasBits());
        EXPECT_FALSE(canvas.LockBits()) << "no storage, no lock";
        EXPECT_EQ(canvas.LockCount(), 0);
    }
}

TEST(MacBitBufferTest, TheSoftwareBackEndMakesOnlyCanvasesWithCpuPixels) {
    CocoaDisplayContext context(nullptr, 64, 32, X11Target{});
    ASSERT_TRUE(context.InitContext());
    EXPECT_EQ(context.GetStageBuffer()->CanvasWidth(), 64);
    EXPECT_EQ(context.GetStageBuffer()->Flags(), CocoaDisplayContext::kStageFlags);
    EXPECT_EQ(context.CreateOffscreenCanvas(10, 10, Canvas::kFormatPremultipliedAlpha, 0x4000), nullptr);
    std::unique_ptr<Canvas> canvas(
        context.CreateOffscreenCanvas(10, 10, Canvas::kFormatPremultipliedAlpha, Canvas::kFlagCpuPixels));
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->HasBits());
    // A capture is a view of the stage buffer, locked while it lives.
    std::unique_ptr<Canvas> capture(context.CaptureRect(SRECT{4, 20, 2, 12}, false));
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->CanvasWidth(), 16);
    EXPECT_EQ(context.GetStageBuffer()->LockCount(), 1);
    capture.reset();
    EXPECT_EQ(context.GetStageBuffer()->LockCount(), 0);
    EXPECT_EQ(context.GetCompositionKind(), MacDisplayContext::kCompositionBitmap);
    EXPECT_EQ(context.IsGPUComposited(), 0);
}

}  // namespace

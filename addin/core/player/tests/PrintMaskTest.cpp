// The print job's page mask from a small canvas: opaque pixels only, bits most significant
// first, the colour entries by onValue, and the canvases it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "core/PlayerHost/Canvas.h"
#include "core/player/PrintMask.h"
#include "core/sobject/SBitmap.h"

namespace {

class TestCanvas final : public Canvas {
public:
    TestCanvas(int32_t width, int32_t height, int format)
        : Canvas(nullptr, width, height, static_cast<uint32_t>(format), kFlagCpuPixels), m_width(width) {
        m_pixels.assign(static_cast<size_t>(width * height), 0);
        SetBits(reinterpret_cast<uint8_t*>(m_pixels.data()));
        SetRowBytes(width * 4);
    }
    bool HasBits() override { return true; }
    bool LockBitsImpl() override { return !m_failLock; }
    void Set(int32_t x, int32_t y, uint32_t argb) { m_pixels[static_cast<size_t>(y * m_width + x)] = argb; }
    bool m_failLock = false;

private:
    int32_t m_width;
    std::vector<uint32_t> m_pixels;
};

TEST(PrintMask, OnlyFullyOpaquePixelsSetTheirBits) {
    TestCanvas canvas(10, 2, Canvas::kFormatPremultipliedAlpha);
    canvas.Set(0, 0, 0xFF123456);
    canvas.Set(1, 0, 0xFE123456);
    canvas.Set(9, 0, 0xFF000000);
    canvas.Set(7, 1, 0xFFFFFFFF);
    canvas.Set(8, 1, 0x00FFFFFF);
    std::unique_ptr<SBitmap> mask = CreatePrintMask(&canvas, 1);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(canvas.LockCount(), 0);
    EXPECT_EQ(mask->GetFormat(), SBitmap::kFormat1Bit);
    EXPECT_EQ(mask->GetWidth(), 10);
    mask->LockBits(false);
    const uint8_t* bits = mask->GetBits();
    int32_t stride = mask->GetRowBytes();
    EXPECT_EQ(bits[0], 0x80);
    EXPECT_EQ(bits[1] & 0xC0, 0x40);
    EXPECT_EQ(bits[stride], 0x01);
    EXPECT_EQ(bits[stride + 1] & 0xC0, 0x00);
    mask->UnlockBits();
}

TEST(PrintMask, OtherFormatsAndUnlockableCanvasesGiveNone) {
    TestCanvas indexed(4, 4, 2);
    EXPECT_EQ(CreatePrintMask(&indexed, 0), nullptr);
    TestCanvas locked(4, 4, Canvas::kFormatOpaque);
    locked.m_failLock = true;
    EXPECT_EQ(CreatePrintMask(&locked, 0), nullptr);
    TestCanvas opaque(4, 4, Canvas::kFormatOpaque);
    EXPECT_NE(CreatePrintMask(&opaque, 0), nullptr);
}

}  // namespace

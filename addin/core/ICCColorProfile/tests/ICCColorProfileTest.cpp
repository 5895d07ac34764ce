// The colour profile's rectangles: clamping to the canvas, the backup buffer's size and what a
// restore puts back, the checks that do nothing, and the red-blue swap.
#include <gtest/gtest.h>

#include <vector>

#include "core/ICCColorProfile/ICCColorProfile.h"
#include "core/PlayerHost/Canvas.h"
#include "platform/testing/TraceRecorder.h"

namespace {

class PixelCanvas : public Canvas {
public:
    PixelCanvas(int32_t width, int32_t height, int format = kFormatOpaque)
        : Canvas(nullptr, width, height, static_cast<uint32_t>(format), kFlagCpuPixels), pixels(width * height) {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        SetBits(reinterpret_cast<uint8_t*>(pixels.data()));
        SetRowBytes(width * 4);
    }
    bool HasBits() override { return true; }
    bool LockBitsImpl() override { return !failLock; }

    std::vector<uint32_t> pixels;
    bool failLock = false;
};

// Inverts red, green and blue, and records the blocks it was given.
class InvertingProfile : public ICCColorProfile {
public:
    void Convert(uint8_t* source, int32_t sourceRowBytes, uint8_t* destination, int32_t destinationRowBytes,
                 int32_t width, int32_t height) override {
        calls.push_back({width, height});
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const auto* in = reinterpret_cast<uint32_t*>(source + y * sourceRowBytes) + x;
                auto* out = reinterpret_cast<uint32_t*>(destination + y * destinationRowBytes) + x;
                *out = *in ^ 0x00FFFFFFu;
            }
    }
    std::vector<std::pair<int32_t, int32_t>> calls;
};

// The platform's form with the identity as its transform: swap, copy, swap back.
class IdentityProfile : public ICCColorProfile {
public:
    void Convert(uint8_t* source, int32_t sourceRowBytes, uint8_t* destination, int32_t destinationRowBytes,
                 int32_t width, int32_t height) override {
        SwapRedBlue(source, sourceRowBytes, width, height);
        if (source != destination)
            for (int32_t y = 0; y < height; ++y)
                std::copy_n(source + y * sourceRowBytes, width * 4, destination + y * destinationRowBytes);
        SwapRedBlue(destination, destinationRowBytes, width, height);
    }
};

SRECT Rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    SRECT r;
    r.xmin = xmin, r.xmax = xmax, r.ymin = ymin, r.ymax = ymax;
    return r;
}

TEST(ICCColorProfileTest, ConvertsOnlyThePartOnTheCanvas) {
    PixelCanvas canvas(8, 6);
    const std::vector<uint32_t> before = canvas.pixels;
    InvertingProfile profile;
    const SRECT rect = Rect(5, 12, -2, 3);
    profile.ConvertRect(&canvas, &rect);
    ASSERT_EQ(profile.calls.size(), 1u);
    EXPECT_EQ(profile.calls[0], (std::pair<int32_t, int32_t>{3, 3}));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 5 && y < 3;
            EXPECT_EQ(canvas.pixels[y * 8 + x], before[y * 8 + x] ^ (inside ? 0x00FFFFFFu : 0)) << x << "," << y;
        }
    EXPECT_EQ(canvas.LockCount(), 0);
}

TEST(ICCColorProfileTest, SaveConvertAndRestorePutsBackWhatWasSaved) {
    PixelCanvas canvas(30, 30);
    const std::vector<uint32_t> before = canvas.pixels;
    InvertingProfile profile;
    const SRECT big = Rect(25, 45, 0, 20);  // 20x20, of which 5x20 lie on the canvas
    profile.SaveAndConvertRect(&canvas, &big, true);
    EXPECT_EQ(profile.BackupSize(), 20 * 20 * 4);
    EXPECT_EQ(canvas.pixels[25], before[25] ^ 0x00FFFFFFu);
    profile.RestoreRect(&canvas, &big, true);
    EXPECT_EQ(canvas.pixels, before);

    // A smaller save keeps the larger buffer; its restore copies rows of the locked width.
    const SRECT small = Rect(2, 12, 3, 13);
    profile.SaveAndConvertRect(&canvas, &small, true);
    EXPECT_EQ(profile.BackupSize(), 20 * 20 * 4);
    EXPECT_NE(canvas.pixels, before);
    profile.RestoreRect(&canvas, &small, true);
    EXPECT_EQ(canvas.pixels, before);
    EXPECT_EQ(canvas.LockCount(), 0);

    // Without the lock flag the caller holds the lock.
    ASSERT_TRUE(static_cast<Canvas&>(canvas).LockBits(small, 1));
    profile.SaveAndConvertRect(&canvas, &small, false);
    profile.RestoreRect(&canvas, &small, false);
    EXPECT_EQ(canvas.LockCount(), 1);
    EXPECT_EQ(canvas.pixels, before);

    // A restore larger than the buffer does nothing.
    const SRECT huge = Rect(0, 30, 0, 30);
    profile.SaveAndConvertRect(&canvas, &small, false);
    const std::vector<uint32_t> converted = canvas.pixels;
    profile.RestoreRect(&canvas, &huge, false);
    EXPECT_EQ(canvas.pixels, converted);
}

TEST(ICCColorProfileTest, NothingHappensWithoutCanvasFormatOrLock) {
    PixelCanvas canvas(4, 4);
    const std::vector<uint32_t> before = canvas.pixels;
    InvertingProfile profile;
    const SRECT rect = Rect(0, 4, 0, 4);
    profile.ConvertRect(nullptr, &rect);
    profile.ConvertRect(&canvas, nullptr);
    PixelCanvas unknown(4, 4, 7);
    profile.ConvertRect(&unknown, &rect);
    profile.SaveAndConvertRect(&unknown, &rect, true);
    EXPECT_EQ(unknown.pixels, before);
    canvas.failLock = true;
    profile.ConvertRect(&canvas, &rect);
    profile.SaveAndConvertRect(&canvas, &rect, true);
    EXPECT_EQ(canvas.pixels, before);
    EXPECT_TRUE(profile.calls.empty());
    canvas.failLock = false;
    const SRECT outside = Rect(10, 20, 10, 20);
    profile.ConvertRect(&canvas, &outside);
    EXPECT_TRUE(profile.calls.empty());

    TraceRecorder trace;
    const SRECT inverted = Rect(3, 1, 0, 4);
    profile.SaveAndConvertRect(&canvas, &inverted, true);
    profile.RestoreRect(&canvas, &inverted, true);
    EXPECT_EQ(trace.assertFailures(), 2);
    EXPECT_EQ(canvas.pixels, before);
    // The buffer was made before the failed lock; the inverted rectangle did not touch it.
    EXPECT_EQ(profile.BackupSize(), 4 * 4 * 4);
}

TEST(ICCColorProfileTest, IdentityTransformAndRedBlueSwap) {
    PixelCanvas canvas(5, 3);
    const std::vector<uint32_t> before = canvas.pixels;
    IdentityProfile profile;
    const SRECT rect = Rect(0, 5, 0, 3);
    profile.SaveAndConvertRect(&canvas, &rect, true);
    EXPECT_EQ(canvas.pixels, before);

    uint8_t pixels[2 * 4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ICCColorProfile::SwapRedBlue(pixels, 8, 1, 2);
    const uint8_t expected[16] = {3, 2, 1, 4, 5, 6, 7, 8, 11, 10, 9, 12, 13, 14, 15, 16};
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 16), std::vector<uint8_t>(expected, expected + 16));
    ICCColorProfile::SwapRedBlue(pixels, 8, 0, 2);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 16), std::vector<uint8_t>(expected, expected + 16));
}

}  // namespace

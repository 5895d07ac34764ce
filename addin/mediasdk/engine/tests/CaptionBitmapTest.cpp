#include <gtest/gtest.h>

#include <vector>

#include "mediasdk/engine/captions/CaptionBitmap.h"
#include "mediasdk/engine/captions/OverlayLayer.h"

using namespace mediasdk;

namespace {

constexpr uint32_t kOpaque = 0xFF0000FF;
constexpr uint32_t kClear = 0x00FFFFFF;
constexpr uint32_t kFrame = 0x11111111;

struct Frame {
    Frame(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * h, kFrame) {}
    OverlayDrawTarget target(int32_t mode = OverlayDrawTarget::kCopyAll) {
        OverlayDrawTarget t;
        t.pixels = reinterpret_cast<uint8_t*>(pixels.data());
        t.stride = width * 4;
        t.width = width;
        t.height = height;
        t.mode = mode;
        return t;
    }
    // left, top, right, bottom of what differs from the frame colour
    std::vector<int32_t> drawnBox() const {
        std::vector<int32_t> box = {width, height, -1, -1};
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (pixels[size_t(y) * width + x] != kFrame) {
                    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x + 1), box[3] = std::max(box[3], y + 1);
                }
        return box;
    }
    int32_t width, height;
    std::vector<uint32_t> pixels;
};

CaptionBitmapInfo textBounds(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    CaptionBitmapInfo info;
    info.count = 1;
    info.bounds[0] = x0, info.bounds[1] = x1, info.bounds[2] = y0, info.bounds[3] = y1;
    return info;
}

class TextureLayer : public OverlayLayer {
public:
    explicit TextureLayer(int32_t doubleBuffered) : OverlayLayer(doubleBuffered), texture(100, 100) {}
    bool lock(const CaptionRect& rect, uint8_t** pixels, int32_t* stride) override {
        locked = rect;
        *pixels = reinterpret_cast<uint8_t*>(texture.pixels.data());
        *stride = texture.width * 4;
        return true;
    }
    void unlock() override { ++unlocks; }
    void drawFrame() override {}
    void drawRegion(const CaptionRect&) override {}
    void present() override {}
    Frame texture;
    CaptionRect locked;
    int unlocks = 0;
};

}  // namespace

TEST(CaptionBitmap, TextBoxStaysInsideTheSafeArea) {
    std::vector<uint32_t> bitmap(100 * 100, kOpaque);
    CaptionBitmap caption;
    caption.setCropToText(true);
    // A box at the bottom right is moved left and up to end at 95%.
    CaptionBitmapInfo corner = textBounds(80, 100, 90, 100);
    ASSERT_TRUE(caption.setBitmap(bitmap.data(), 400, 100, 100, &corner));
    Frame frame(1000, 1000);
    ASSERT_TRUE(caption.drawInto(frame.target()));
    EXPECT_EQ(frame.drawnBox(), (std::vector<int32_t>{750, 850, 950, 950}));

    // A box wider than 90% becomes 90% wide with its aspect kept, starting at 5%.
    CaptionBitmapInfo wide = textBounds(0, 100, 0, 25);
    ASSERT_TRUE(caption.setBitmap(bitmap.data(), 400, 100, 100, &wide));
    Frame second(1000, 1000);
    ASSERT_TRUE(caption.drawInto(second.target()));
    EXPECT_EQ(second.drawnBox(), (std::vector<int32_t>{50, 50, 950, 275}));  // 900 x 225

    // Bounds past the bitmap are cut to it rather than read past it.
    CaptionBitmapInfo bad = textBounds(-50, 500, 0, 900);
    ASSERT_TRUE(caption.setBitmap(bitmap.data(), 400, 100, 100, &bad));
    Frame third(200, 200);
    EXPECT_TRUE(caption.drawInto(third.target()));
}

TEST(CaptionBitmap, ModesAndTheEmptyBitmap) {
    CaptionBitmap caption;
    Frame untouched(4, 4);
    EXPECT_FALSE(caption.drawInto(untouched.target()));
    EXPECT_EQ(untouched.drawnBox()[2], -1);

    const std::vector<uint32_t> bitmap = {kOpaque, kClear, kClear, kOpaque};
    ASSERT_TRUE(caption.setBitmap(bitmap.data(), 8, 2, 2, nullptr));
    Frame copied(2, 2);
    ASSERT_TRUE(caption.drawInto(copied.target(OverlayDrawTarget::kCopyAll)));
    EXPECT_EQ(copied.pixels, bitmap);  // transparent pixels overwrite
    Frame blended(2, 2);
    ASSERT_TRUE(caption.drawInto(blended.target(0)));
    EXPECT_EQ(blended.pixels, (std::vector<uint32_t>{kOpaque, kFrame, kFrame, kOpaque}));

    // Scaled up by two, each source pixel covers a 2 x 2 block.
    Frame scaled(4, 4);
    caption.setFrameGeometry(0, 0, 0x10000, 0x10000);
    ASSERT_TRUE(caption.drawInto(scaled.target()));
    EXPECT_EQ(scaled.pixels[0], kOpaque);
    EXPECT_EQ(scaled.pixels[5], kOpaque);
    EXPECT_EQ(scaled.pixels[2], kClear);
    EXPECT_EQ(scaled.pixels[15], kOpaque);

    // A clip rectangle keeps the rest of the frame.
    Frame clipped(4, 4);
    const int32_t clip[4] = {0, 0, 2, 1};
    OverlayDrawTarget t = clipped.target();
    t.clip = clip;
    ASSERT_TRUE(caption.drawInto(t));
    EXPECT_EQ(clipped.drawnBox(), (std::vector<int32_t>{0, 0, 2, 1}));
}

TEST(OverlayLayer, BuffersAlternateAndUpdateDrawsTheSource) {
    const CaptionRect rects[1] = {{0, 10, 0, 10}};
    TextureLayer doubled(1);
    std::vector<int32_t> seen;
    for (int i = 0; i < 3; ++i) {
        doubled.setRegions(rects, rects, 1);
        seen.push_back(doubled.activeBuffer());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(doubled.inactiveBuffer(), 0);
    TextureLayer single(0);
    single.setRegions(rects, rects, 1);
    single.setRegions(rects, rects, 1);
    EXPECT_EQ(single.activeBuffer(), 0);
    EXPECT_EQ(single.inactiveBuffer(), 0);

    OverlayRegions regions;
    regions.count = 1;
    regions.rects[0] = {0, 2, 0, 1};
    EXPECT_TRUE(single.update(regions));  // no source: cleared
    EXPECT_EQ(single.rectCount(), 0u);
    EXPECT_EQ(single.unlocks, 0);

    std::vector<uint32_t> bitmap(4 * 4, kOpaque);
    CaptionBitmap caption;
    ASSERT_TRUE(caption.setBitmap(bitmap.data(), 16, 4, 4, nullptr));
    single.setSource(&caption);
    EXPECT_TRUE(single.update(regions));
    EXPECT_EQ(single.locked, (CaptionRect{0, 4, 0, 4}));
    EXPECT_EQ(single.unlocks, 1);
    EXPECT_EQ(single.rectCount(), 1u);
    EXPECT_EQ(single.texture.drawnBox(), (std::vector<int32_t>{0, 0, 2, 1}));
}

// Drawing one bitmap store into another without the rasterizer: blended as pixman composes the
// same pixels, copied when opaque, refused whenever anything would transform them.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdlib>
#include <vector>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/BitmapDrawer.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"

namespace {

struct Told : BitmapUser {
    std::vector<SRECT> rects;
    void BitmapChanged(const SRECT& rect) override { rects.push_back(rect); }
};

// A gradient of colour and alpha (premultiplied when transparent).
void Paint(BitmapDataStore* store) {
    PixelCanvas* c = store->Canvas();
    const bool transparent = c->PixelFormat() == Canvas::kFormatPremultipliedAlpha;
    for (int32_t y = 0; y < c->CanvasHeight(); ++y) {
        for (int32_t x = 0; x < c->CanvasWidth(); ++x) {
            const uint32_t a = transparent ? static_cast<uint32_t>(20 + 9 * x) : 255u;
            const uint32_t r = (11 * y) * a / 255, g = (200 - 7 * x) * a / 255, b = 90 * a / 255;
            c->SetPixel(x, y, a << 24 | r << 16 | g << 8 | b);
        }
    }
}

std::vector<uint32_t> Pixels(const PixelCanvas* c) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < c->CanvasHeight(); ++y)
        for (int32_t x = 0; x < c->CanvasWidth(); ++x) out.push_back(c->Pixel(x, y));
    return out;
}

TEST(BitmapDrawer, PlainDrawsBlendOrCopyAsPixmanComposes) {
    for (const bool transparentSource : {true, false}) {
        SCOPED_TRACE(transparentSource ? "transparent source" : "opaque source");
        BitmapDataStore target, source;
        target.InitWithSize(24, 16, true, 0xC0306090u, 10);
        source.InitWithSize(20, 12, transparentSource, 0, 10);
        Paint(&source);
        Told told;
        target.AddRef(&told);
        // pixman's OVER of the same pixels (an opaque source is OVER with alpha 255: a copy).
        std::vector<uint32_t> expected = Pixels(target.Canvas());
        std::vector<uint32_t> src = Pixels(source.Canvas());
        pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 24, 16, expected.data(), 24 * 4);
        pixman_image_t* in =
            pixman_image_create_bits(transparentSource ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, 20, 12, src.data(), 20 * 4);
        pixman_image_composite32(PIXMAN_OP_OVER, in, nullptr, dst, 0, 0, 0, 0, 0, 0, 20, 12);
        pixman_image_unref(in);
        pixman_image_unref(dst);

        DrawTransform plain;
        ASSERT_TRUE(DrawBitmapDataFast(&target, source, plain, MakeRect(0, 0, 20, 12)));
        const std::vector<uint32_t> got = Pixels(target.Canvas());
        for (size_t i = 0; i < got.size(); ++i) {
            for (int32_t shift = 0; shift < 32; shift += 8) {
                const int32_t d = static_cast<int32_t>((got[i] >> shift) & 0xFF) -
                                  static_cast<int32_t>((expected[i] >> shift) & 0xFF);
                ASSERT_LE(std::abs(d), 1) << "pixel " << i;
            }
        }
        ASSERT_EQ(told.rects.size(), 1u);
        EXPECT_TRUE(told.rects[0] == MakeRect(0, 0, 20, 12));
        target.Release(&told);
    }
}

TEST(BitmapDrawer, AnythingThatTransformsIsLeftToTheRasterizer) {
    BitmapDataStore target, source;
    target.InitWithSize(16, 16, true, 0x80FFFFFFu, 10);
    source.InitWithSize(16, 16, true, 0xFF102030u, 10);
    const std::vector<uint32_t> before = Pixels(target.Canvas());
    DrawTransform moved;
    moved.matrix.tx = 20;
    DrawTransform scaled;
    scaled.matrix.a = 0x20000;
    DrawTransform tinted;
    tinted.colorTransform.channel[ColorTransform::kRed].mul = 128;
    tinted.colorTransform.UpdateKind();
    DrawTransform multiplied;
    multiplied.hasBlend = true;
    multiplied.blendMode = 3;
    DrawTransform normal;
    normal.hasBlend = true;  // a normal blend given is no blend
    struct Case {
        const char* name;
        DrawTransform how;
        SRECT clip;
        bool fast;
    };
    const Case cases[] = {
        {"moved", moved, MakeRect(0, 0, 16, 16), false},
        {"scaled", scaled, MakeRect(0, 0, 16, 16), false},
        {"colour transform", tinted, MakeRect(0, 0, 16, 16), false},
        {"multiply", multiplied, MakeRect(0, 0, 16, 16), false},
        {"clip inside", DrawTransform(), MakeRect(0, 0, 8, 16), false},
        {"clip beyond", DrawTransform(), MakeRect(0, 0, 32, 16), false},
        {"normal blend", normal, MakeRect(0, 0, 16, 16), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DrawBitmapDataFast(&target, source, c.how, c.clip), c.fast);
        if (!c.fast) EXPECT_EQ(Pixels(target.Canvas()), before);
    }
    // Without pixels on either side nothing is drawn.
    BitmapDataStore empty;
    EXPECT_FALSE(DrawBitmapDataFast(&target, empty, DrawTransform(), MakeRect(0, 0, 0, 0)));
    EXPECT_FALSE(DrawBitmapDataFast(&empty, source, DrawTransform(), MakeRect(0, 0, 16, 16)));
}

}  // namespace

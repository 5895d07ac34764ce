#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "BlurReference.h"
#include "FilterTesting.h"
#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"

namespace {

BlurBitmapFilter MakeBlur(double x, double y, int32_t quality) {
    BlurBitmapFilter f;
    f.blurX = x;
    f.blurY = y;
    f.quality = quality;
    return f;
}

TEST(BlurFilter, MarginsFollowTheReachOfThePasses) {
    struct Case {
        double blur;
        int32_t quality;
        int32_t margin;
    };
    const Case cases[] = {{4, 0, 0}, {1, 1, 1}, {4, 1, 2}, {4, 3, 6}, {4, 15, 14}, {10, 2, 11}};
    for (const Case& c : cases) {
        const BlurBitmapFilter f = MakeBlur(c.blur, c.blur, c.quality);
        SRECT out;
        f.CalcFilterRect(SRECT{}, MakeRect(0, 0, 10, 10), &out, 1, {});
        EXPECT_EQ(out, MakeRect(-c.margin, -c.margin, 10 + c.margin, 10 + c.margin)) << c.blur << " q" << c.quality;
    }
    // The multiplier and the scale: (size - 1) * scale + 1.
    const BlurBitmapFilter f = MakeBlur(4, 4, 1);
    SRECT out;
    f.CalcFilterRect(SRECT{}, MakeRect(0, 0, 10, 10), &out, 2, {3.0, 1.0});
    EXPECT_EQ(out, MakeRect(-10, -4, 20, 14));  // bx = 10: lrint(11) >> 1 = 5
}

TEST(BlurFilter, KindAndEquality) {
    BlurBitmapFilter a = MakeBlur(4, 5, 2);
    EXPECT_EQ(a.GetKind(), 1);
    EXPECT_EQ(a.GetScriptObjectType(), 29);
    EXPECT_STREQ(a.GetScriptClassName(), "zorvel.filters.BlurFilter");
    EXPECT_TRUE(a.Equals(*a.Clone()));
    a.blurX = std::nan("");
    EXPECT_FALSE(a.Equals(*a.Clone()));
    EXPECT_FALSE(MakeBlur(4, 4, 1).Equals(ColorMatrixBitmapFilter()));
}

// The filter pass's use: the output canvas is the computed rectangle's size. The result is the
// source in transparent margins with each channel blurred over the blur's lines: the area itself
// when blurring in place, the temporary canvas (margins and one pixel more beyond the area)
// otherwise.
void ExpectBlurMatchesReference(int32_t w, int32_t h, double bx, double by, int32_t quality, bool temporary) {
    auto src = RandomCanvas(w, h, static_cast<uint32_t>(w * 31 + h));
    const BlurBitmapFilter f = MakeBlur(bx, by, quality);
    SRECT out;
    f.CalcFilterRect(src->Bounds(), src->Bounds(), &out, 1, {});
    const int32_t mx = -out.xmin, my = -out.ymin;
    auto dst = PixelCanvas::Create(out.xmax - out.xmin, out.ymax - out.ymin, 1);
    dst->SetPixel(0, 0, 0xFFFFFFFF);  // overwritten by the margin
    ASSERT_TRUE(f.Apply(src.get(), src->Bounds(), dst.get(), out, src->Bounds(), {}));
    const int32_t extraX = temporary ? mx + 1 : 0, extraY = temporary ? my + 1 : 0;
    const int32_t pw = dst->CanvasWidth() + 2 * extraX, ph = dst->CanvasHeight() + 2 * extraY;
    for (int ch = 0; ch < 4; ++ch) {
        std::vector<uint8_t> plane(static_cast<size_t>(pw) * ph, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                plane[(y + my + extraY) * pw + x + mx + extraX] = static_cast<uint8_t>(src->Pixel(x, y) >> (ch * 8));
        const auto blurred = ReferenceBlurPlane(plane, pw, ph, bx, by, quality);
        for (int32_t y = 0; y < dst->CanvasHeight(); ++y)
            for (int32_t x = 0; x < dst->CanvasWidth(); ++x)
                ASSERT_EQ((dst->Pixel(x, y) >> (ch * 8)) & 0xFF, blurred[(y + extraY) * pw + x + extraX])
                    << "channel " << ch << " at " << x << "," << y << (temporary ? " temporary" : " in place");
    }
}

TEST(BlurFilter, InPlaceBlurMatchesTheReference) {
    ExpectBlurMatchesReference(20, 16, 4, 6, 1, false);
    ExpectBlurMatchesReference(30, 12, 2.5, 3, 3, false);
    ExpectBlurMatchesReference(9, 40, 1, 7, 2, false);  // vertical only
}

TEST(BlurFilter, TemporaryCanvasBlurMatchesTheReference) {
    ExpectBlurMatchesReference(80, 60, 5, 5, 2, true);  // more than 4000 source pixels
}

TEST(BlurFilter, NoPassesOrSizeOneCopiesTheSource) {
    auto src = RandomCanvas(12, 10, 5);
    for (const BlurBitmapFilter& f : {MakeBlur(4, 4, 0), MakeBlur(1, 1, 3)}) {
        SRECT out;
        f.CalcFilterRect(src->Bounds(), src->Bounds(), &out, 1, {});
        auto dst = PixelCanvas::Create(out.xmax - out.xmin, out.ymax - out.ymin, 1);
        ASSERT_TRUE(f.Apply(src.get(), src->Bounds(), dst.get(), out, src->Bounds(), {}));
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(dst->Pixel(x - out.xmin, y - out.ymin), src->Pixel(x, y));
    }
}

TEST(BlurFilter, RefusesMissingCanvasesAndAreasOffTheCanvas) {
    auto src = RandomCanvas(8, 8, 1);
    const BlurBitmapFilter f = MakeBlur(4, 4, 1);
    EXPECT_FALSE(f.Apply(nullptr, src->Bounds(), src.get(), src->Bounds(), src->Bounds(), {}));
    EXPECT_FALSE(f.Apply(src.get(), src->Bounds(), src.get(), MakeRect(100, 100, 110, 110), src->Bounds(), {}));
}

}  // namespace

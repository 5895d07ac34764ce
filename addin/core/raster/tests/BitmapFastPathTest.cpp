// Bitmap fills' build: which span routine a matrix and bitmap get, the direct 32-bit path against
// the general sampler, and the lock and reference the build keeps on the bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/raster/BitmapFill.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "platform/testing/TraceRecorder.h"

namespace {

void FillBitmap(SBitmap* b) {
    for (int32_t y = 0; y < b->GetHeight(); ++y) {
        for (int32_t x = 0; x < b->GetWidth(); ++x) {
            // Premultiplied, some translucent.
            const uint32_t a = (x * 29 + y * 7) % 3 == 0 ? 120 : 255;
            const uint32_t c = a << 24 | ((x * 13) % (a + 1)) << 16 | ((y * 11) % (a + 1)) << 8 | ((x ^ y) % (a + 1));
            std::memcpy(b->GetBits() + y * b->GetRowBytes() + x * 4, &c, 4);
        }
    }
}

// Paints the fill (set up by setup) as a rectangle over a grey canvas.
MemoryCanvas Paint(SBitmap* bitmap, const GeomMatrix& inverse, int32_t version, uint32_t bitmapFlags,
                   RCompositeSpan* chosen, bool forceGeneral, const ColorTransform* transform = nullptr) {
    constexpr int32_t kW = 40, kH = 24;
    MemoryCanvas canvas;
    canvas.Allocate(kW, kH);
    RRaster raster(nullptr);
    raster.contentVersion = version;
    raster.bitmapFlags = bitmapFlags;
    raster.Attach(&canvas, nullptr, 4);
    raster.ResetEdgeTable();
    const uint8_t grey[3] = {90, 100, 110};
    raster.SetBackground(grey, false, nullptr, 0);
    RFill fill;
    BitmapFillData* data = fill.SetBitmap(bitmap, false, true, transform);
    data->inverse = inverse;
    fill.BuildPaint(&raster);
    if (chosen != nullptr) *chosen = fill.compositeSpan;
    if (forceGeneral) fill.compositeSpan = BitmapCompositeSpan;
    REdge edges[2];
    for (int i = 0; i < 2; ++i) {
        const int32_t x = (i == 0 ? 3 : kW - 2) * 4;
        edges[i].anchor1 = {x, 4}, edges[i].anchor2 = {x, kH * 4 - 4}, edges[i].control = {x, kH * 2};
        edges[i].isLine = 1, edges[i].fill1 = &fill, edges[i].rule = REdge::kRuleWinding;
        edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
    }
    edges[0].next = &edges[1];
    raster.AddEdges(edges, &fill, nullptr, nullptr);
    raster.Flush();
    return canvas;
}

GeomMatrix Inverse(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty) {
    GeomMatrix m;
    m.a = a, m.b = b, m.c = c, m.d = d, m.tx = tx, m.ty = ty;
    return m;
}

TEST(BitmapFastPathTest, UnscaledWholePixelsComposeStraightFromTheRowsAsTheSamplerWould) {
    TraceRecorder trace;
    SBitmap bitmap32, bitmap16;
    ASSERT_TRUE(bitmap32.AllocBits(SBitmap::kFormat32Bit, 40, 30));
    ASSERT_TRUE(bitmap16.AllocBits(SBitmap::kFormat16Bit, 30, 20));
    FillBitmap(&bitmap32);
    bitmap32.m_hasTransparency = true;
    ColorTransform halfRed;
    halfRed.channel[ColorTransform::kRed].mul = 128;
    halfRed.UpdateKind();
    struct Case {
        const char* name;
        SBitmap* bitmap;
        GeomMatrix inverse;
        int32_t version;
        const ColorTransform* transform;
        bool direct;
    };
    const int32_t one = 0x10000;
    const Case cases[] = {
        // Part of the rectangle lies outside the bitmap: those spans take the general path.
        {"unscaled, whole pixels, smoothing allowed", &bitmap32, Inverse(one, 0, 0, one, -2 * one, 0), 10, nullptr,
         true},
        {"a vertical shear is smoothed", &bitmap32, Inverse(one, 0, one / 4, one, 0, -one), 10, nullptr, false},
        {"nearly unscaled is still smoothed", &bitmap32, Inverse(65540, 0, 0, one, 0, 0), 10, nullptr, false},
        {"half a pixel across from version 8 is smoothed", &bitmap32, Inverse(one, 0, 0, one, one / 2, 0), 8, nullptr,
         false},
        {"half a pixel across before version 8 is not", &bitmap32, Inverse(one, 0, 0, one, one / 2, 0), 7, nullptr,
         true},
        {"a colour transform", &bitmap32, Inverse(one, 0, 0, one, 0, 0), 10, &halfRed, false},
        {"16-bit pixels", &bitmap16, Inverse(one, 0, 0, one, 0, 0), 10, nullptr, false},
        {"scaled", &bitmap32, Inverse(65520, 0, 0, one, 0, 0), 10, nullptr, false},
    };
    for (const Case& c : cases) {
        RCompositeSpan chosen = nullptr;
        const MemoryCanvas fast = Paint(c.bitmap, c.inverse, c.version, 1, &chosen, false, c.transform);
        EXPECT_EQ(chosen == BitmapCompositeSpanUnscaled32, c.direct) << c.name;
        const MemoryCanvas general = Paint(c.bitmap, c.inverse, c.version, 1, nullptr, true, c.transform);
        EXPECT_EQ(std::memcmp(fast.Bits(), general.Bits(), static_cast<size_t>(fast.RowBytes()) * 24), 0) << c.name;
    }
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST(BitmapFastPathTest, TheBuildLocksAndHoldsTheBitmapUntilItsStateIsFreed) {
    SBitmap bitmap;
    ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat32Bit, 8, 8));
    FillBitmap(&bitmap);
    MemoryCanvas canvas;
    canvas.Allocate(8, 8);
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, 1);
    {
        RFill fill;
        BitmapFillData* data = fill.SetBitmap(&bitmap, true, false);
        data->inverse.a = data->inverse.d = 0x10000;
        fill.BuildPaint(&raster);
        EXPECT_EQ(bitmap.LockCount(), 1);
        ASSERT_NE(bitmap.CurrentHolder(), nullptr);
        EXPECT_EQ(bitmap.CurrentHolder()->count, 1);
        // A purge while painting leaves locked pixels alone.
        bitmap.PurgeBits();
        EXPECT_FALSE(bitmap.IsPurged());
        // A second build gives back what the first took.
        fill.BuildPaint(&raster);
        EXPECT_EQ(bitmap.LockCount(), 1);
        EXPECT_EQ(bitmap.CurrentHolder()->count, 1);
        fill.FreeCache();
        EXPECT_EQ(bitmap.LockCount(), 0);
        EXPECT_EQ(bitmap.CurrentHolder(), nullptr);
        fill.BuildPaint(&raster);
        EXPECT_EQ(bitmap.LockCount(), 1);
    }
    // The fill went: so did its lock.
    EXPECT_EQ(bitmap.LockCount(), 0);
    EXPECT_EQ(bitmap.CurrentHolder(), nullptr);

    // Purged pixels that nothing can restore: the fill turns transparent.
    bitmap.PurgeBits();
    ASSERT_TRUE(bitmap.IsPurged());
    TraceRecorder trace;
    RFill fill;
    BitmapFillData* data = fill.SetBitmap(&bitmap, true, false);
    data->inverse.a = data->inverse.d = 0x10000;
    fill.BuildPaint(&raster);
    EXPECT_EQ(fill.type, RFill::kSolid);
    EXPECT_EQ(fill.color, RPixel{});
    EXPECT_EQ(bitmap.LockCount(), 0);
    EXPECT_EQ(bitmap.CurrentHolder(), nullptr);
}

}  // namespace

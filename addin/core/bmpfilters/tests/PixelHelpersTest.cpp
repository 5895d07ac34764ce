#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FilterTesting.h"
#include "core/BackgroundThreadPool.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/DisplacementMapBitmapFilter.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "platform/testing/TraceRecorder.h"

namespace {

SPOINT Point(int32_t x, int32_t y) {
    SPOINT p;
    p.x = x;
    p.y = y;
    return p;
}

TEST(PixelHelpers, PremultipliedArithmetic) {
    EXPECT_EQ(ScalePixelByAlpha(0xFFFFFFFF, 128), 0x80808080u);
    EXPECT_EQ(ScalePixelByAlpha(0xFFFFFFFF, 0), 0u);
    EXPECT_EQ(ScalePixelByAlpha(0x12345678, 255), 0x12345678u);
    EXPECT_EQ(UnpremultiplyPixel(0x80404040), 0x807F7F7Fu);
    EXPECT_EQ(UnpremultiplyPixel(0x00404040), 0x00000000u);
    EXPECT_EQ(UnpremultiplyPixel(0xFF102030), 0xFF102030u);
    // Rounded division by 255 for every channel value and alpha.
    for (uint32_t a = 1; a < 255; a += 7)
        for (uint32_t v = 0; v < 256; v += 5) {
            const uint32_t scaled = ScalePixelByAlpha(v, a) & 0xFF;
            EXPECT_EQ(scaled, (v * a + 127) / 255) << v << " " << a;
        }
}

TEST(PixelHelpers, CanvasSizesAreRefusedBeforeAllocating) {
    EXPECT_EQ(PixelCanvas::Create(0, 10, 1), nullptr);
    EXPECT_EQ(PixelCanvas::Create(107374183, 1, 1), nullptr);
    EXPECT_NE(PixelCanvas::Create(40000, 1, 1), nullptr);
    EXPECT_EQ(PixelCanvas::Create(32767, 32767, 1), nullptr);  // 4 GiB
    EXPECT_EQ(PixelCanvas::Create(4, 4, 2), nullptr);
    EXPECT_NE(PixelCanvas::Create(4, 4, 0), nullptr);
}

TEST(PixelHelpers, AddressesOfBottomUpRowsStepByANegativeStride) {
    auto canvas = PixelCanvas::Create(8, 4, 1, true);
    canvas->SetPixel(2, 1, 0xAABBCCDD);
    canvas->SetPixel(2, 2, 0x11223344);
    int32_t stride = 0;
    uint8_t* p = GetPixelAddress(canvas.get(), MakeRect(2, 1, 3, 3), &stride);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(stride, -32);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(p), 0xAABBCCDDu);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(p + stride), 0x11223344u);
}

TEST(PixelHelpers, AnAddressBeyond32BitsIsRefused) {
    TraceRecorder trace;
    auto canvas = PixelCanvas::Create(16, 16, 1);
    int32_t stride = 7;
    EXPECT_EQ(GetPixelAddress(canvas.get(), MakeRect(0x40000000, 0, 0x40000001, 1), &stride), nullptr);
    EXPECT_EQ(stride, 7);
    EXPECT_TRUE(trace.contains("Integer overflow detected\n"));
}

// A corner within 32 bits but off the canvas (either row order) would address memory outside it.
TEST(PixelHelpers, AnAddressOffTheCanvasIsRefused) {
    for (const bool bottomUp : {false, true}) {
        auto canvas = PixelCanvas::Create(16, 8, 1, bottomUp);
        const struct {
            SRECT r;
            bool refused;
        } cases[] = {
            {MakeRect(0, 0, 16, 8), false},     {MakeRect(15, 7, 16, 8), false},  {MakeRect(16, 3, 17, 4), false},
            {MakeRect(17, 3, 18, 4), true},     {MakeRect(0, 8, 1, 9), true},     {MakeRect(-1, 0, 1, 1), true},
            {MakeRect(0, -1, 1, 1), true},      {MakeRect(3, 100, 4, 101), true}, {MakeRect(0, -100, 1, -99), true},
            {MakeRect(1000, 0, 1001, 1), true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.r.xmin) + "," + std::to_string(c.r.ymin) + (bottomUp ? " bottom-up" : ""));
            TraceRecorder trace;
            int32_t stride = 7;
            uint8_t* p = GetPixelAddress(canvas.get(), c.r, &stride);
            EXPECT_EQ(p == nullptr, c.refused);
            EXPECT_EQ(stride == 7, c.refused);
            // A negative offset is already refused as an overflow.
            EXPECT_EQ(trace.contains("Pixel address outside the canvas\n") ||
                          trace.contains("Integer overflow detected\n"),
                      c.refused);
        }
    }
}

TEST(PixelHelpers, CopyClipsAtTheDestinationAndConvertsFormats) {
    auto opaque = PixelCanvas::Create(4, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) opaque->SetPixel(x, y, 0x00000000u | (y * 4 + x));
    auto dst = PixelCanvas::Create(4, 4, 1);
    // The point lies left of and above the canvas: only the overlap is copied, shifted.
    CopyCanvasArea(opaque.get(), opaque->Bounds(), dst.get(), -1, -2, false);
    EXPECT_EQ(dst->Pixel(0, 0), 0xFF000000u | (2 * 4 + 1));
    EXPECT_EQ(dst->Pixel(2, 1), 0xFF000000u | (3 * 4 + 3));
    EXPECT_EQ(dst->Pixel(3, 1), 0u);
    EXPECT_EQ(dst->Pixel(0, 2), 0u);

    SRECT s, d;
    EXPECT_TRUE(ClipCopyRects(10, 10, 5, 5, MakeRect(2, 2, 8, 8), Point(-1, 3), &s, &d));
    EXPECT_EQ(s, MakeRect(3, 2, 8, 4));
    EXPECT_EQ(d, MakeRect(0, 3, 5, 5));
    EXPECT_FALSE(ClipCopyRects(10, 10, 5, 5, MakeRect(2, 2, 8, 8), Point(5, 0), &s, &d));
}

TEST(PixelHelpers, PremultipliedCopiesBlendUnlessCopyIsSet) {
    auto src = PixelCanvas::Create(1, 1, 1);
    src->SetPixel(0, 0, 0x80400000);  // half-transparent dark red
    for (bool copy : {false, true}) {
        auto dst = PixelCanvas::Create(1, 1, 1);
        dst->SetPixel(0, 0, 0xFF0000FF);
        CopyCanvasArea(src.get(), src->Bounds(), dst.get(), 0, 0, copy);
        // Source over: c = s + ((256 - 128) * d) >> 8.
        EXPECT_EQ(dst->Pixel(0, 0), copy ? 0x80400000u : 0xFF40007Fu);
    }
}

TEST(PixelHelpers, AnAlphaCanvasMasksTheCopy) {
    auto src = PixelCanvas::Create(2, 1, 1);
    src->SetPixel(0, 0, 0xFFFFFFFF);
    src->SetPixel(1, 0, 0xFFFFFFFF);
    auto alpha = PixelCanvas::Create(2, 1, 1);
    alpha->SetPixel(0, 0, 0x00000000);
    alpha->SetPixel(1, 0, 0x80000000);
    auto dst = PixelCanvas::Create(2, 1, 1);
    dst->SetPixel(0, 0, 0xFF102030);
    dst->SetPixel(1, 0, 0xFF000000);
    BlitSource source;
    source.Attach(src.get());
    const SPOINT at = Point(0, 0);
    source.CopyTo(dst.get(), src->Bounds(), at, alpha.get(), &at, false, nullptr);
    EXPECT_EQ(dst->Pixel(0, 0), 0xFF102030u);  // alpha 0 writes nothing visible
    EXPECT_EQ(dst->Pixel(1, 0), 0xFF7F7F7Fu);  // (255 * 128) >> 8 = 127 over black
}

TEST(PixelHelpers, ScrollMovesRowsAndKeepsTheUncoveredStrip) {
    auto canvas = PixelCanvas::Create(4, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) canvas->SetPixel(x, y, static_cast<uint32_t>(y * 10 + x));
    ScrollCanvasPixels(canvas.get(), 1, 2, 4, 4);
    EXPECT_EQ(canvas->Pixel(1, 2), 0u);
    EXPECT_EQ(canvas->Pixel(3, 3), 12u);
    EXPECT_EQ(canvas->Pixel(0, 0), 0u);   // kept
    EXPECT_EQ(canvas->Pixel(3, 1), 13u);  // kept
    auto before = canvas->Pixel(2, 2);
    ScrollCanvasPixels(canvas.get(), 0, 4, 4, 4);  // the whole height: nothing
    ScrollCanvasPixels(canvas.get(), 0, 0, 4, 4);
    EXPECT_EQ(canvas->Pixel(2, 2), before);
    ScrollCanvasPixels(canvas.get(), -1, -1, 4, 4);
    EXPECT_EQ(canvas->Pixel(0, 2), 10u);
}

TEST(PixelHelpers, RectDifferenceGivesTheStripsAroundTheInner) {
    SRECT parts[4];
    ASSERT_EQ(RectDifference(MakeRect(2, 2, 4, 4), MakeRect(0, 0, 6, 6), parts), 4);
    EXPECT_EQ(parts[0], MakeRect(0, 0, 2, 6));
    EXPECT_EQ(parts[1], MakeRect(4, 0, 6, 6));
    EXPECT_EQ(parts[2], MakeRect(2, 0, 4, 2));
    EXPECT_EQ(parts[3], MakeRect(2, 4, 4, 6));
    ASSERT_EQ(RectDifference(MakeRect(10, 10, 12, 12), MakeRect(0, 0, 6, 6), parts), 1);
    EXPECT_EQ(parts[0], MakeRect(0, 0, 6, 6));
    EXPECT_EQ(RectDifference(MakeRect(0, 0, 6, 6), MakeRect(1, 1, 5, 5), parts), 0);
}

// The rows each band got, recorded from every thread.
struct BandLog {
    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> bands;
    std::atomic<int> calls{0};
};

bool RecordBand(void* context, int32_t offset, int32_t count) {
    auto* log = static_cast<BandLog*>(context);
    std::lock_guard<std::mutex> hold(log->lock);
    log->bands.emplace_back(offset, count);
    log->calls.fetch_add(1);
    return true;
}

class RowBands : public ::testing::Test {
protected:
    void SetUp() override {
        SetPhysicalCoreCountForTesting(16);
        m_pool = std::make_unique<BackgroundThreadPool>(nullptr);
        SetFilterEnvironment({m_pool.get(), nullptr});
    }
    void TearDown() override {
        SetFilterEnvironment({});
        m_pool.reset();
        SetPhysicalCoreCountForTesting(0);
    }
    std::unique_ptr<BackgroundThreadPool> m_pool;
};

// Every kind that splits its rows over the pool gives, band by band, the pixels it gives on one
// thread (the filter pass's use: the output canvas of the computed rectangle).
TEST_F(RowBands, EveryFilterKindGivesOneThreadsPixelsInBands) {
    auto src = RandomCanvas(120, 90, 17);
    ColorMatrixBitmapFilter matrix;
    for (int i = 0; i < 20; ++i) matrix.matrix[i] = (i % 6 == 0 ? 0.8f : 0.1f) - (i % 5 == 4 ? 20.0f : 0.0f);
    matrix.Prepare();
    ConvolutionBitmapFilter box;
    box.SetMatrixSize(3, 3);
    box.matrix.assign(9, 1.0f);
    box.divisor = 9;
    DisplacementMapBitmapFilter displace;
    auto mapCanvas = RandomCanvas(100, 80, 23, 0);
    auto map = std::make_shared<BitmapDataStore>();
    map->InitWithCanvas(mapCanvas.get());
    displace.SetMap(map);
    displace.SetComponents(1, 2);
    displace.scaleX = displace.scaleY = 6;
    displace.mode = 1;
    DropShadowBitmapFilter shadow;
    shadow.quality = 2;
    const std::pair<const char*, const BitmapFilter*> kinds[] = {
        {"colour matrix", &matrix}, {"convolution", &box}, {"displacement map", &displace}, {"drop shadow", &shadow}};
    auto apply = [&](const BitmapFilter& f) {
        SRECT out;
        f.CalcFilterRect(src->Bounds(), src->Bounds(), &out, 1, {});
        auto dst = PixelCanvas::Create(out.xmax - out.xmin, out.ymax - out.ymin, 1);
        EXPECT_TRUE(f.Apply(src.get(), src->Bounds(), dst.get(), out, src->Bounds(), {}));
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < dst->CanvasHeight(); ++y)
            for (int32_t x = 0; x < dst->CanvasWidth(); ++x) pixels.push_back(dst->Pixel(x, y));
        return pixels;
    };
    for (const auto& [name, filter] : kinds) {
        SCOPED_TRACE(name);
        std::vector<uint32_t> single;
        {
            FilterEnvironmentScope oneThread(FilterEnvironment{nullptr, nullptr, 0});
            single = apply(*filter);
        }
        EXPECT_EQ(apply(*filter), single);
    }
}

TEST_F(RowBands, SplitAboveTheThresholdWithTheRemainderOnTheCaller) {
    BandLog atThreshold;
    int threads = -1;
    RunRowBands(40, 4000, 4000, 2, RecordBand, &atThreshold, &threads);
    EXPECT_EQ(threads, 0);
    ASSERT_EQ(atThreshold.bands.size(), 1u);
    EXPECT_EQ(atThreshold.bands[0], std::make_pair(0, 40));

    BandLog split;
    RunRowBands(100, 4001 * 100, 4000, 2, RecordBand, &split, &threads);
    ASSERT_EQ(threads, 15);  // sixteen workers, the last one is never claimed
    ASSERT_EQ(split.bands.size(), 16u);
    std::sort(split.bands.begin(), split.bands.end());
    for (int k = 0; k < 15; ++k) EXPECT_EQ(split.bands[k], std::make_pair(k * 6, 6));
    EXPECT_EQ(split.bands[15], std::make_pair(90, 10));
}

}  // namespace

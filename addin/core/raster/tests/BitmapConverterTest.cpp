// Opaque bitmap fills: the direct converters into the target row against the span samplers, the
// fills their producers mark opaque painting as they compose, and surfaces through their sources.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/raster/BitmapFill.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/PixelRoutines.h"
#include "core/raster/RRaster.h"
#include "core/raster/testing/RasterCompare.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr int32_t kOne = 0x10000;

// Opaque pixels that all differ (alpha given for 32-bit ones).
void MakeBitmap(SBitmap* bitmap, uint32_t format, int32_t w, int32_t h, uint32_t alpha = 255) {
    ASSERT_TRUE(bitmap->AllocBits(format, w, h));
    if (format == SBitmap::kFormat8BitIndexed) {
        std::vector<uint32_t> colors(SBitmap::kColorTableEntries);
        for (int32_t i = 0; i < SBitmap::kColorTableEntries; ++i)
            colors[i] = 0xFF000000u | (i * 37 % 256) << 16 | (i * 11 % 256) << 8 | (255 - i);
        ASSERT_TRUE(bitmap->SetColorTable(colors.data(), SBitmap::kColorTableEntries));
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = bitmap->GetBits() + y * bitmap->GetRowBytes();
        for (int32_t x = 0; x < w; ++x) {
            if (format == SBitmap::kFormat8BitIndexed) {
                p[x] = static_cast<uint8_t>(x * 13 + y * 5);
            } else if (format == SBitmap::kFormat16Bit) {
                const uint16_t v =
                    static_cast<uint16_t>((x * 5 + y) % 32 | ((x + y * 7) % 32) << 5 | ((x * y + 3) % 32) << 10);
                std::memcpy(p + 2 * x, &v, 2);
            } else {
                const uint32_t c = alpha << 24 | ((x * 41 + 9) % 256 * alpha / 255) << 16 |
                                   ((y * 23 + 1) % 256 * alpha / 255) << 8 | ((x * y * 7) % 256 * alpha / 255);
                std::memcpy(p + 4 * x, &c, 4);
            }
        }
    }
}

GeomMatrix Inverse(double a, double b, double c, double d, double tx, double ty) {
    auto fixed = [](double value) { return static_cast<int32_t>(std::lround(value * kOne)); };
    GeomMatrix m;
    m.a = fixed(a), m.b = fixed(b), m.c = fixed(c), m.d = fixed(d), m.tx = fixed(tx), m.ty = fixed(ty);
    return m;
}

struct Painted {
    MemoryCanvas canvas;
    uint8_t blendMode = 0;
    RCompositeSpan compositeSpan = nullptr;
    bool converter = false;
    SpanSampler sampler = nullptr;
};

// A translucent solid over the whole canvas, then the bitmap fill on an off-grid trapezoid.
Painted Paint(SBitmap* bitmap, const GeomMatrix& inverse, bool clipped, uint32_t bitmapFlags, int32_t aa,
              int32_t version = 10, const ColorTransform* transform = nullptr) {
    constexpr int32_t kW = 48, kH = 26;
    Painted out;
    out.canvas.Allocate(kW, kH);
    RRaster raster(nullptr);
    raster.contentVersion = version;
    raster.bitmapFlags = bitmapFlags;
    raster.Attach(&out.canvas, nullptr, aa);
    raster.ResetEdgeTable();
    const uint8_t grey[3] = {90, 100, 110};
    raster.SetBackground(grey, false, nullptr, 0);
    RFill below;
    below.SetColor(200, 30, 40, 128);
    REdge under[2];
    for (int i = 0; i < 2; ++i) {
        const int32_t x = (i == 0 ? 0 : kW) * aa;
        under[i].anchor1 = {x, 0}, under[i].anchor2 = {x, kH * aa}, under[i].control = {x, kH * aa / 2};
        under[i].isLine = 1, under[i].fill1 = &below, under[i].rule = REdge::kRuleWinding;
        under[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
    }
    under[0].next = &under[1];
    raster.AddEdges(under, &below, nullptr, nullptr);
    RFill fill;
    BitmapFillData* data = fill.SetBitmap(bitmap, clipped, true, transform);
    data->inverse = inverse;
    fill.BuildPaint(&raster);
    out.blendMode = fill.blendMode;
    out.compositeSpan = fill.compositeSpan;
    out.converter = data->converter != nullptr;
    out.sampler = data->sampler;
    REdge edges[2];
    rastertest::AddTrapezoid(&raster, &fill, aa, 2.3, 23.6, 3.4, 7.8, 44.2, 38.9, edges);
    raster.Flush();
    return out;
}

// The first pixel (y * width + x) where a byte differs by more than tolerance, or -1.
int32_t FirstDifference(const MemoryCanvas& a, const MemoryCanvas& b, int32_t tolerance = 0) {
    for (int32_t y = 0; y < a.Height(); ++y) {
        for (int32_t x = 0; x < a.Width(); ++x) {
            for (int k = 0; k < 4; ++k) {
                const int32_t pa = (a.Pixel(x, y) >> (8 * k)) & 0xFF, pb = (b.Pixel(x, y) >> (8 * k)) & 0xFF;
                if (std::abs(pa - pb) > tolerance) return y * a.Width() + x;
            }
        }
    }
    return -1;
}

TEST(BitmapConverterTest, BitmapsMarkedOpaquePaintAsTheyComposeWhileHidingWhatLiesBelow) {
    TraceRecorder trace;
    struct Matrix {
        const char* name;
        GeomMatrix inverse;
    };
    const double c = std::cos(0.4), s = std::sin(0.4);
    const Matrix matrices[] = {
        {"unscaled, whole pixels", Inverse(1, 0, 0, 1, -2, 1)},
        {"unscaled, shifted", Inverse(1, 0, 0, 1, -7.25, 3.5)},
        {"magnified 2.7", Inverse(1 / 2.7, 0, 0, 1 / 2.7, -1.1, -0.6)},
        {"minified 1.8", Inverse(1.8, 0, 0, 1.8, 3, 2)},
        {"rotated", Inverse(c / 1.5, -s / 1.5, s / 1.5, c / 1.5, -3, 4)},
        {"mirrored", Inverse(-0.8, 0, 0, 0.9, 30.3, -2)},
    };
    int32_t converted = 0;
    for (uint32_t format : {SBitmap::kFormat8BitIndexed, SBitmap::kFormat16Bit, SBitmap::kFormat32Bit}) {
        SBitmap bitmap;
        MakeBitmap(&bitmap, format, 17, 11);
        for (const Matrix& m : matrices) {
            for (bool clipped : {true, false}) {
                // Nearest, bilinear, bilinear with the footprint's average when minified.
                for (uint32_t flags : {0u, 1u, 5u}) {
                    for (int32_t aa : {1, 4}) {
                        const std::string what = std::string(m.name) + ", format " + std::to_string(format) +
                                                 (clipped ? ", clipped" : ", repeated") + ", flags " +
                                                 std::to_string(flags) + ", factor " + std::to_string(aa);
                        bitmap.m_allOpaque = false;
                        const Painted composed = Paint(&bitmap, m.inverse, clipped, flags, aa);
                        bitmap.m_allOpaque = true;
                        const Painted opaque = Paint(&bitmap, m.inverse, clipped, flags, aa);
                        EXPECT_EQ(composed.blendMode, RFill::kBlendNormal) << what;
                        EXPECT_EQ(opaque.blendMode, RFill::kBlendOpaque) << what;
                        EXPECT_EQ(opaque.compositeSpan, BitmapCopySpan) << what;
                        EXPECT_FALSE(composed.converter) << what;
                        converted += opaque.converter ? 1 : 0;
                        // The footprint's average of opaque pixels can round to alpha 254, which
                        // an opaque fill takes as 255: what shows through differs by a level.
                        const bool averaged = flags == 5 && m.inverse.a > kOne;
                        EXPECT_EQ(FirstDifference(composed.canvas, opaque.canvas, averaged ? 2 : 0), -1) << what;
                    }
                }
            }
        }
    }
    // Every format's nearest runs and the 32-bit bilinear ones went straight into the row.
    EXPECT_GE(converted, 3 * 6 * 2 * 2);
}

TEST(BitmapConverterTest, OnlyProducersMarksAndAlphaKeepingTransformsMakeAFillOpaque) {
    SBitmap marked, unmarked, surface, surfaceOfUnmarked;
    MakeBitmap(&marked, SBitmap::kFormat32Bit, 4, 4);
    MakeBitmap(&unmarked, SBitmap::kFormat32Bit, 4, 4);
    marked.m_allOpaque = true;
    ASSERT_TRUE(surface.AllocBits(SBitmap::kFormatSurface, 4, 4));
    ASSERT_TRUE(surface.AttachSource(&marked));
    ASSERT_TRUE(surfaceOfUnmarked.AllocBits(SBitmap::kFormatSurface, 4, 4));
    ASSERT_TRUE(surfaceOfUnmarked.AttachSource(&unmarked));
    auto transform = [](int32_t channel, int16_t mul, int16_t add) {
        ColorTransform t;
        t.channel[channel].mul = mul, t.channel[channel].add = add;
        t.UpdateKind();
        return t;
    };
    struct Case {
        const char* name;
        SBitmap* bitmap;
        ColorTransform transform;
        bool opaque;
    };
    const Case cases[] = {
        {"marked", &marked, {}, true},
        {"not marked", &unmarked, {}, false},
        {"alpha times 255/256", &marked, transform(ColorTransform::kAlpha, 255, 0), false},
        {"alpha minus 1", &marked, transform(ColorTransform::kAlpha, 256, -1), false},
        {"alpha times 300", &marked, transform(ColorTransform::kAlpha, 300, 0), true},
        {"half red", &marked, transform(ColorTransform::kRed, 128, 0), true},
        {"a surface of a marked bitmap", &surface, {}, true},
        {"a surface of an unmarked bitmap", &surfaceOfUnmarked, {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(BitmapFillIsOpaque(c.bitmap, c.transform), c.opaque) << c.name;
    // Marks that contradict the opaque one, and lost surfaces, win.
    marked.m_hasTransparency = true;
    EXPECT_FALSE(BitmapFillIsOpaque(&marked, {}));
    marked.m_hasTransparency = false, marked.m_transparentBorder = true;
    EXPECT_FALSE(BitmapFillIsOpaque(&marked, {}));
    marked.m_transparentBorder = false, marked.m_lost = true;
    EXPECT_FALSE(BitmapFillIsOpaque(&surface, {}));
}

// The tables' SSE3 flag is the processor's, as the compiler's own probe reads it.
TEST(BitmapConverterTest, TheTablesKnowWhetherTheProcessorHasSse3) {
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(RasterRoutines().sse3, __builtin_cpu_supports("sse3") != 0);
#else
    EXPECT_FALSE(RasterRoutines().sse3);
#endif
}

// The converters against their samplers, run by run: runs of every length from many starts,
// unscaled, scaled, stepping down and backwards, and the position each leaves.
TEST(BitmapConverterTest, ConvertersWriteTheSamplersPixelsPackedWithAlpha255) {
    const RasterRoutineTables& t = RasterRoutines();
    struct Pair {
        uint32_t format;
        bool smoothed;
        SpanConverter convert;
        SpanSampler sample;
    };
    const Pair pairs[] = {
        {SBitmap::kFormat8BitIndexed, false, t.converters[0][SBitmap::kFormat8BitIndexed], SampleNearestIndexed},
        {SBitmap::kFormat16Bit, false, t.converters[1][SBitmap::kFormat16Bit], SampleNearest16},
        {SBitmap::kFormat32Bit, false, t.converters[0][SBitmap::kFormat32Bit], SampleNearest32},
        {SBitmap::kFormat32Bit, true, t.smoothConverters[SBitmap::kFormat32Bit], SampleSmooth32},
    };
    const int32_t steps[][2] = {{kOne, 0},          {0xFFFF, 0},          {kOne / 3, 0},
                                {2 * kOne + 77, 0}, {kOne / 2, kOne / 5}, {-kOne, 0}};
    for (const Pair& p : pairs) {
        ASSERT_NE(p.convert, nullptr);
        SBitmap bitmap;
        // Translucent 32-bit pixels too: the converter writes alpha 255 whatever the bitmap holds.
        MakeBitmap(&bitmap, p.format, 90, 40, 200);
        bitmap.LockBits(false);
        for (const auto& step : steps) {
            BitmapSampler s;
            s.bitmap = &bitmap, s.du = step[0], s.dv = step[1];
            for (int32_t n = 1; n <= 40; n += 3) {
                const int32_t u0 = step[0] < 0 ? 60 * kOne + 0x4321 : 0x2345 + n * 0x1111, v0 = 3 * kOne + 0x1200;
                int32_t a[2] = {u0, v0}, b[2] = {u0, v0};
                std::vector<RPixel> wide(n);
                std::vector<uint32_t> packed(n), converted(n, 0x12345678u);
                p.sample(&s, a, n, wide.data());
                p.convert(&s, b, n, converted.data());
                PackPixels32(packed.data(), wide.data(), n);
                for (uint32_t& w : packed) w |= 0xFF000000u;
                EXPECT_EQ(converted, packed) << "format " << p.format << " n " << n << " du " << step[0];
                EXPECT_EQ(a[0], b[0]);
                EXPECT_EQ(a[1], b[1]);
            }
        }
        bitmap.UnlockBits();
    }
    // The 5-bit expansion: 0x7FFF is white, 0x0421 is 15 in each channel.
    SBitmap sixteen;
    ASSERT_TRUE(sixteen.AllocBits(SBitmap::kFormat16Bit, 2, 1));
    const uint16_t words[2] = {0x7FFF, 0x0421};
    std::memcpy(sixteen.GetBits(), words, 4);
    sixteen.LockBits(false);
    BitmapSampler s;
    s.bitmap = &sixteen;
    int32_t position[2] = {0, 0};
    uint32_t out[2] = {};
    Convert16(&s, position, 2, out);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFF0F0F0Fu);
    EXPECT_EQ(position[0], 2 * kOne);
    sixteen.UnlockBits();
}

// A surface fill paints its source's pixels: through the span sampler as the source's own fill
// does; opaque, straight into the row, filtered along the row as the converter's rule says.
TEST(BitmapConverterTest, SurfacesPaintTheirSourcesPixels) {
    TraceRecorder trace;
    SBitmap source, surface;
    MakeBitmap(&source, SBitmap::kFormat32Bit, 20, 12, 180);
    ASSERT_TRUE(surface.AllocBits(SBitmap::kFormatSurface, 20, 12));
    ASSERT_TRUE(surface.AttachSource(&source));
    for (const GeomMatrix& m : {Inverse(1, 0, 0, 1, -3, 0), Inverse(0.6, 0.1, -0.1, 0.6, 2, 1)}) {
        for (bool clipped : {true, false}) {
            const Painted direct = Paint(&source, m, clipped, 0, 4);
            const Painted shown = Paint(&surface, m, clipped, 0, 4);
            EXPECT_EQ(shown.blendMode, RFill::kBlendNormal);
            EXPECT_EQ(shown.sampler, SampleNearestSource);
            EXPECT_EQ(FirstDifference(direct.canvas, shown.canvas), -1) << (clipped ? "clipped" : "repeated");
        }
    }
    // A source whose outermost pixels read transparent goes pixel by pixel through its own fetch.
    source.m_transparentBorder = true;
    const GeomMatrix shifted = Inverse(0.7, 0, 0, 0.7, -2, -1);
    const Painted direct = Paint(&source, shifted, true, 0, 4);
    const Painted shown = Paint(&surface, shifted, true, 0, 4);
    EXPECT_EQ(shown.sampler, nullptr);
    EXPECT_EQ(FirstDifference(direct.canvas, shown.canvas), -1);
    source.m_transparentBorder = false;

    // The converter on rows of a wide source.
    SBitmap wide, wideSurface;
    ASSERT_TRUE(wide.AllocBits(SBitmap::kFormat32Bit, 1920, 2));
    for (int32_t x = 0; x < 1920; ++x) {
        const uint32_t g = (x * 7) % 256, r = (x * 3 + 40) % 256;
        const uint32_t c = 0xC0000000u | (r * 192 / 255) << 16 | (g * 192 / 255) << 8 | (x % 5) * 30;
        std::memcpy(wide.GetBits() + 4 * x, &c, 4);
    }
    ASSERT_TRUE(wideSurface.AllocBits(SBitmap::kFormatSurface, 1920, 2));
    ASSERT_TRUE(wideSurface.AttachSource(&wide));
    wide.LockBits(false);
    SBitmap* slot = &wide;
    BitmapSampler s;
    s.bitmap = &wideSurface, s.source = &slot;
    auto byte = [](uint32_t w, int k) { return static_cast<int32_t>((w >> (8 * k)) & 0xFF); };
    auto at = [&](int32_t x) {
        uint32_t w;
        std::memcpy(&w, wide.GetBits() + 4 * x, 4);
        return w;
    };
    // 1920 pixels into 480 from a whole pixel: two halvings, the averages rounding up, copied.
    std::vector<uint32_t> out(480);
    s.du = 4 * kOne;
    int32_t position[2] = {0, 0};
    ConvertSource(&s, position, 480, out.data());
    EXPECT_EQ(position[0], 1920 * kOne);
    for (int32_t i = 0; i < 480; ++i) {
        for (int k = 0; k < 4; ++k) {
            const int32_t h0 = (byte(at(4 * i), k) + byte(at(4 * i + 1), k) + 1) / 2;
            const int32_t h1 = (byte(at(4 * i + 2), k) + byte(at(4 * i + 3), k) + 1) / 2;
            ASSERT_EQ(byte(out[i], k), (h0 + h1 + 1) / 2) << "pixel " << i << " byte " << k;
        }
    }
    // Whole pixels are the source's, alpha kept.
    s.du = kOne;
    position[0] = 5 * kOne;
    ConvertSource(&s, position, 100, out.data());
    for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(out[i], at(5 + i));
    // 1.5 source pixels a step: each pixel between its two nearest columns by its fraction.
    s.du = 3 * kOne / 2;
    position[0] = 7 * kOne + kOne / 4;
    ConvertSource(&s, position, 200, out.data());
    for (int32_t i = 0; i < 200; ++i) {
        const double p = 7.25 + 1.5 * i;
        const int32_t k = static_cast<int32_t>(p);
        const double f = p - k;
        for (int b = 0; b < 4; ++b) {
            const double expected = byte(at(k), b) * (1 - f) + byte(at(k + 1), b) * f;
            ASSERT_NEAR(byte(out[i], b), expected, 1.0) << "pixel " << i << " byte " << b;
        }
    }
    wide.UnlockBits();
}

}  // namespace

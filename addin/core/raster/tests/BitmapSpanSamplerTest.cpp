// Bitmap fills sampled a run at a time: the span samplers against each pixel sampled on its own
// through the bitmap's fetch, and repeated bilinear tiles against pixman's.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/raster/BitmapFill.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/raster/testing/RasterCompare.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr int32_t kOne = 0x10000;

uint32_t Texel(int32_t x, int32_t y) {
    const uint32_t a = (x * 3 + y) % 4 == 0 ? 128 : 255;
    const uint32_t r = (x * 37 + 20) % 256 * a / 255, g = (y * 53 + 5) % 256 * a / 255;
    const uint32_t b = (x * y * 29 + 7) % 256 * a / 255;
    return a << 24 | r << 16 | g << 8 | b;
}

// A bitmap of the format (indexed, 16-bit or 32-bit) whose pixels all differ.
void MakeBitmap(SBitmap* bitmap, uint32_t format, int32_t w, int32_t h) {
    ASSERT_TRUE(bitmap->AllocBits(format, w, h));
    uint8_t* bits = bitmap->GetBits();
    if (format == SBitmap::kFormat8BitIndexed) {
        std::vector<uint32_t> colors(SBitmap::kColorTableEntries);
        for (int32_t i = 0; i < SBitmap::kColorTableEntries; ++i) colors[i] = Texel(i % 16, i / 16);
        ASSERT_TRUE(bitmap->SetColorTable(colors.data(), SBitmap::kColorTableEntries));
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = bits + y * bitmap->GetRowBytes();
            if (format == SBitmap::kFormat8BitIndexed) {
                p[x] = static_cast<uint8_t>(x * 11 + y * 7);
            } else if (format == SBitmap::kFormat16Bit) {
                const uint16_t v =
                    static_cast<uint16_t>((x * 5 + y * 3) % 32 | ((x + y * 9) % 32) << 5 | ((x * y + 4) % 32) << 10);
                std::memcpy(p + 2 * x, &v, 2);
            } else {
                const uint32_t c = Texel(x, y);
                std::memcpy(p + 4 * x, &c, 4);
            }
        }
    }
}

int64_t WrapCoordinate(int64_t c, int64_t size) {
    const int64_t period = size * kOne;
    const int64_t r = c % period;
    return r < 0 ? r + period : r;
}

// Pixel (x, row) of the fill sampled on its own: clamped to the edges when clipped, wrapped when
// repeated, bilinear samples weighing the next column and row (the first past the last when
// repeated).
RPixel Reference(SBitmap* bitmap, const BitmapFillData& data, int64_t x, int64_t row) {
    const GeomMatrix& m = data.sampleInverse;
    int64_t u = int64_t{m.a} * x + int64_t{m.c} * row + m.tx + data.sampling.offsetU;
    int64_t v = int64_t{m.b} * x + int64_t{m.d} * row + m.ty + data.sampling.offsetV;
    const bool clipped = (data.style & BitmapFillData::kStyleClipped) != 0;
    const bool smoothed = (data.paintFlags & BitmapFillData::kPaintSmoothed) != 0;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    RPixel out;
    if (clipped && smoothed) {
        SBitmap::Sampling sampling{m.a, m.b, m.c, m.d};
        bitmap->SamplePixel(static_cast<int32_t>(std::clamp<int64_t>(u, -kOne, int64_t{w} * kOne)),
                            static_cast<int32_t>(std::clamp<int64_t>(v, -kOne, int64_t{h} * kOne)), out.lane,
                            &sampling);
        return out;
    }
    if (!clipped) u = WrapCoordinate(u, w), v = WrapCoordinate(v, h);
    const int32_t col = static_cast<int32_t>(std::clamp<int64_t>(u >> 16, 0, w - 1));
    const int32_t line = static_cast<int32_t>(std::clamp<int64_t>(v >> 16, 0, h - 1));
    if (!smoothed) {
        bitmap->FetchPixel(col, line, out.lane);
        return out;
    }
    const uint32_t fx = static_cast<uint32_t>(u >> 8) & 0xFF, fy = static_cast<uint32_t>(v >> 8) & 0xFF;
    uint16_t p[4][4];
    bitmap->FetchPixel(col, line, p[0]);
    bitmap->FetchPixel((col + 1) % w, line, p[1]);
    bitmap->FetchPixel(col, (line + 1) % h, p[2]);
    bitmap->FetchPixel((col + 1) % w, (line + 1) % h, p[3]);
    const uint32_t weight[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
    for (int k = 0; k < 4; ++k) {
        uint32_t sum = 0x8000;
        for (int i = 0; i < 4; ++i) sum += weight[i] * p[i][k];
        out.lane[k] = static_cast<uint16_t>(sum >> 16);
    }
    return out;
}

GeomMatrix Inverse(double a, double b, double c, double d, double tx, double ty) {
    auto fixed = [](double value) { return static_cast<int32_t>(std::lround(value * kOne)); };
    GeomMatrix m;
    m.a = fixed(a), m.b = fixed(b), m.c = fixed(c), m.d = fixed(d), m.tx = fixed(tx), m.ty = fixed(ty);
    return m;
}

TEST(BitmapSpanSamplerTest, SampledRunsMatchEachPixelSampledOnItsOwn) {
    TraceRecorder trace;
    MemoryCanvas canvas;
    canvas.Allocate(300, 40);
    struct Matrix {
        const char* name;
        GeomMatrix inverse;
    };
    const double c20 = std::cos(0.35), s20 = std::sin(0.35);
    const Matrix matrices[] = {
        {"unscaled, shifted", Inverse(1, 0, 0, 1, -7.25, 3.5)},
        {"magnified 3.3", Inverse(1 / 3.3, 0, 0, 1 / 3.3, -2.1, -1.7)},
        {"rotated, magnified 2", Inverse(c20 / 2, -s20 / 2, s20 / 2, c20 / 2, -3, 4)},
        {"mirrored", Inverse(-0.8, 0, 0, 0.9, 40.3, -2)},
        {"upside down, turned", Inverse(-0.3, -0.6, 0.6, -0.3, 25, 30)},
        {"far away", Inverse(0.7, 0.1, 0, 0.7, -5000.4, 3000.6)},
    };
    int32_t checked = 0;
    for (uint32_t format : {SBitmap::kFormat8BitIndexed, SBitmap::kFormat16Bit, SBitmap::kFormat32Bit}) {
        SBitmap bitmap;
        MakeBitmap(&bitmap, format, 13, 9);
        for (const Matrix& matrix : matrices) {
            for (bool clipped : {true, false}) {
                for (bool smoothed : {false, true}) {
                    RRaster raster(nullptr);
                    raster.bitmapFlags = 1;
                    raster.contentVersion = 10;
                    raster.Attach(&canvas, nullptr, 1);
                    RFill fill;
                    BitmapFillData* data = fill.SetBitmap(&bitmap, clipped, smoothed);
                    data->inverse = matrix.inverse;
                    fill.BuildPaint(&raster);
                    const std::string what = std::string(matrix.name) + ", format " + std::to_string(format) +
                                             (clipped ? ", clipped" : ", repeated") +
                                             (smoothed ? ", smoothed" : ", nearest");
                    ASSERT_NE(data->sampler, nullptr) << what;
                    // Runs of every length from every start, as the rows cut them.
                    for (int32_t row : {-3, 0, 7, 19, 33}) {
                        raster.rowY = row;
                        for (auto [x0, x1] : {std::pair{-40, 216}, std::pair{0, 1}, std::pair{5, 9}, std::pair{60, 300},
                                              std::pair{-300, -44}}) {
                            RPixel span[kSpanPixels];
                            BitmapSpan(&fill, x0, x1, span);
                            for (int32_t x = x0; x < x1; ++x) {
                                ASSERT_EQ(span[x - x0], Reference(&bitmap, *data, x, row))
                                    << what << ", row " << row << ", x " << x << " of " << x0 << ".." << x1;
                            }
                            ++checked;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 3 * 6 * 2 * 2 * 5 * 5);
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST(BitmapSpanSamplerTest, RepeatedColumnsWrapBetweenChunksAndClippedOnesExtendTheirEdge) {
    SBitmap bitmap;
    MakeBitmap(&bitmap, SBitmap::kFormat32Bit, 4, 1);
    MemoryCanvas canvas;
    canvas.Allocate(16, 1);
    for (bool clipped : {false, true}) {
        RRaster raster(nullptr);
        raster.Attach(&canvas, nullptr, 1);
        RFill fill;
        BitmapFillData* data = fill.SetBitmap(&bitmap, clipped, false);
        // Scale 1, drawn from device column 3: device columns 0..2 lie left of the bitmap.
        data->inverse = Inverse(1, 0, 0, 1, -3, 0);
        fill.BuildPaint(&raster);
        RPixel span[13];
        BitmapSpan(&fill, 0, 13, span);
        const int32_t repeated[13] = {1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1};
        const int32_t extended[13] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};
        for (int32_t x = 0; x < 13; ++x) {
            RPixel want;
            bitmap.FetchPixel(clipped ? extended[x] : repeated[x], 0, want.lane);
            EXPECT_EQ(span[x], want) << (clipped ? "clipped" : "repeated") << ", x " << x;
        }
    }
    // Nothing to sample: transparent, no failure.
    SBitmap empty;
    RFill fill;
    fill.SetBitmap(&empty, false, true)->inverse = Inverse(1, 0, 0, 1, 0, 0);
    RPixel span[4];
    std::memset(reinterpret_cast<unsigned char*>(span), 0x55, sizeof span);  // stale pixels
    BitmapSpan(&fill, 0, 4, span);
    for (const RPixel& p : span) EXPECT_EQ(p, RPixel{});
}

// A smoothed repeated bitmap blends each tile's last column and row into the next tile's first,
// as pixman's bilinear filter does under repeat (52.6 dB measured; 17.6 when the tiles' edge
// pixels blended with themselves).
TEST(BitmapSpanSamplerTest, RepeatedBilinearTilesBlendIntoEachOtherAsPixmansDo) {
    constexpr int32_t kW = 96, kH = 64, kBitmapW = 5, kBitmapH = 4;
    SBitmap bitmap;
    MakeBitmap(&bitmap, SBitmap::kFormat32Bit, kBitmapW, kBitmapH);
    const double c = std::cos(0.3) / 6, s = std::sin(0.3) / 6;
    const double xx = c, yx = -s, xy = s, yy = c, x0 = -0.6, y0 = 1.3;
    MemoryCanvas ours;
    ours.Allocate(kW, kH);
    {
        RRaster raster(nullptr);
        raster.bitmapFlags = 1;
        raster.contentVersion = 10;
        raster.Attach(&ours, nullptr, 4);
        raster.ResetEdgeTable();
        const uint8_t white[3] = {255, 255, 255};
        raster.SetBackground(white, false, nullptr, 0);
        RFill fill;
        fill.SetBitmap(&bitmap, false, true)->inverse = Inverse(xx, yx, xy, yy, x0, y0);
        fill.BuildPaint(&raster);
        rastertest::PaintWholeCanvas(&raster, &fill, kW, kH);
    }
    const uint8_t white[3] = {255, 255, 255};
    MemoryCanvas ref = rastertest::DrawCairoWith(kW, kH, white, 1, true, [&](cairo_t* cr) {
        cairo_surface_t* image = cairo_image_surface_create_for_data(bitmap.GetBits(), CAIRO_FORMAT_ARGB32, kBitmapW,
                                                                     kBitmapH, bitmap.GetRowBytes());
        cairo_pattern_t* p = cairo_pattern_create_for_surface(image);
        cairo_matrix_t m;
        cairo_matrix_init(&m, xx, yx, xy, yy, x0, y0);
        cairo_pattern_set_matrix(p, &m);
        cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
        cairo_surface_destroy(image);
    });
    rastertest::Comparison cmp = rastertest::Compare(ours, ref);
    if (cmp.psnr < 45) rastertest::WriteImages("bitmap_repeated_bilinear", ours, ref);
    EXPECT_GE(cmp.psnr, 45) << "max difference " << cmp.maxDiff;
}

}  // namespace

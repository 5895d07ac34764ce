// Bitmap fills under affine matrices: nearest pixels against a double-precision mapping,
// bilinear samples against pixman's (through cairo's image back end).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "core/QuadCurve.h"
#include "core/raster/BitmapFill.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/raster/testing/RasterCompare.h"

namespace {

constexpr int32_t kW = 64, kH = 48, kBitmapW = 6, kBitmapH = 5;

// Device pixels to bitmap pixels: rotated by 20 degrees and scaled by 1 / 7.
struct Mapping {
    double xx, yx, xy, yy, x0, y0;
};
constexpr double kCos = 0.93969262078590838, kSin = 0.34202014332566871;
const Mapping kMap{kCos / 7, -kSin / 7, kSin / 7, kCos / 7, -1.3, 0.7};

uint32_t TexelColor(int32_t x, int32_t y) {
    const uint32_t a = (x + y) % 3 == 0 ? 160 : 255;
    const uint32_t r = (x * 40 + 30) * a / 255, g = (y * 50 + 10) * a / 255, b = ((x * y * 23) % 256) * a / 255;
    return a << 24 | r << 16 | g << 8 | b;
}

void FillBitmap(SBitmap* bitmap) {
    ASSERT_TRUE(bitmap->AllocBits(SBitmap::kFormat32Bit, kBitmapW, kBitmapH));
    uint8_t* bits = bitmap->GetBits();
    for (int32_t y = 0; y < kBitmapH; ++y)
        for (int32_t x = 0; x < kBitmapW; ++x) {
            uint32_t c = TexelColor(x, y);
            std::memcpy(bits + y * bitmap->GetRowBytes() + x * 4, &c, 4);
        }
}

MemoryCanvas DrawOurs(SBitmap* bitmap, bool clipped, bool smoothed, int32_t contentVersion) {
    MemoryCanvas canvas;
    canvas.Allocate(kW, kH);
    RRaster raster(nullptr);
    raster.bitmapFlags = 1;
    raster.contentVersion = contentVersion;
    raster.Attach(&canvas, nullptr, 4);
    raster.ResetEdgeTable();
    const uint8_t white[3] = {255, 255, 255};
    raster.SetBackground(white, false, nullptr, 0);
    RFill fill;
    BitmapFillData* data = fill.SetBitmap(bitmap, clipped, smoothed);
    auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
    data->inverse.a = fixed(kMap.xx), data->inverse.b = fixed(kMap.yx);
    data->inverse.c = fixed(kMap.xy), data->inverse.d = fixed(kMap.yy);
    data->inverse.tx = fixed(kMap.x0), data->inverse.ty = fixed(kMap.y0);
    fill.BuildPaint(&raster);
    rastertest::PaintWholeCanvas(&raster, &fill, kW, kH);
    return canvas;
}

// Content from version 8 on samples each pixel at its centre, older content at its top left
// corner.
constexpr int32_t kCornerVersion = 7, kCentreVersion = 8;

TEST(BitmapFillTest, NearestPixelsFollowTheMatrix) {
    SBitmap bitmap;
    FillBitmap(&bitmap);
    for (const auto& [clipped, version] : {std::pair{true, kCentreVersion}, std::pair{false, kCentreVersion},
                                           std::pair{true, kCornerVersion}, std::pair{false, kCornerVersion}}) {
        const double at = version >= kCentreVersion ? 0.5 : 0.0;
        MemoryCanvas ours = DrawOurs(&bitmap, clipped, false, version);
        int32_t wrong = 0;
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const double u = kMap.xx * (x + at) + kMap.xy * (y + at) + kMap.x0;
                const double v = kMap.yx * (x + at) + kMap.yy * (y + at) + kMap.y0;
                int32_t col = static_cast<int32_t>(std::floor(u)), row = static_cast<int32_t>(std::floor(v));
                if (clipped) {
                    col = std::clamp(col, 0, kBitmapW - 1), row = std::clamp(row, 0, kBitmapH - 1);
                } else {
                    col = ((col % kBitmapW) + kBitmapW) % kBitmapW, row = ((row % kBitmapH) + kBitmapH) % kBitmapH;
                }
                // Over the white background.
                const uint32_t t = TexelColor(col, row);
                const uint32_t inv = 256 - (t >> 24);
                uint32_t want = 0xFF000000u;
                for (int s : {0, 8, 16}) want |= (((t >> s) & 0xFF) + ((255 * inv) >> 8)) << s;
                wrong += ours.Pixel(x, y) != want ? 1 : 0;
            }
        }
        // The 16.16 matrix may move a boundary pixel across a texel edge.
        EXPECT_LE(wrong, kW * kH / 100) << (clipped ? "clipped" : "repeated") << ", version " << version;
    }
}

// A 16-bit bitmap of one colour, clipped and rotated: every pixel, past its edges and inside,
// widens its five-bit channels by the raster's table (1 becomes 15), as the samplers do.
TEST(BitmapFillTest, SixteenBitPixelsWidenByTheRasterTable) {
    SBitmap bitmap;
    ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat16Bit, kBitmapW, kBitmapH));
    for (int32_t y = 0; y < kBitmapH; ++y)
        for (int32_t x = 0; x < kBitmapW; ++x) {
            const uint16_t one = 0x0421;  // 1 in each channel
            std::memcpy(bitmap.GetBits() + y * bitmap.GetRowBytes() + x * 2, &one, 2);
        }
    for (int32_t version : {kCornerVersion, kCentreVersion}) {
        MemoryCanvas ours = DrawOurs(&bitmap, true, false, version);
        int32_t other = 0;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) other += ours.Pixel(x, y) != 0xFF0F0F0Fu ? 1 : 0;
        EXPECT_EQ(other, 0) << "version " << version;
    }
}

TEST(BitmapFillTest, BilinearSamplesMatchPixman) {
    SBitmap bitmap;
    FillBitmap(&bitmap);
    for (int32_t version : {kCentreVersion, kCornerVersion}) {
        MemoryCanvas ours = DrawOurs(&bitmap, true, true, version);
        // Cairo samples at pixel centres and weighs bitmap pixels from their centres; a corner
        // sample weighs from the mapped corner: cairo's through the map moved back half a pixel in
        // device space and on half a bitmap pixel.
        const double back = version >= kCentreVersion ? 0.0 : 0.5;
        const uint8_t white[3] = {255, 255, 255};
        MemoryCanvas ref = rastertest::DrawCairoWith(kW, kH, white, 1, true, [&](cairo_t* cr) {
            cairo_surface_t* image = cairo_image_surface_create_for_data(bitmap.GetBits(), CAIRO_FORMAT_ARGB32,
                                                                         kBitmapW, kBitmapH, bitmap.GetRowBytes());
            cairo_pattern_t* p = cairo_pattern_create_for_surface(image);
            cairo_matrix_t m;
            cairo_matrix_init(&m, kMap.xx, kMap.yx, kMap.xy, kMap.yy, kMap.x0 - back * (kMap.xx + kMap.xy) + back,
                              kMap.y0 - back * (kMap.yx + kMap.yy) + back);
            cairo_pattern_set_matrix(p, &m);
            cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
            cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
            cairo_set_source(cr, p);
            cairo_paint(cr);
            cairo_pattern_destroy(p);
            cairo_surface_destroy(image);
        });
        rastertest::Comparison cmp = rastertest::Compare(ours, ref);
        if (cmp.psnr < 35) rastertest::WriteImages("bitmap_bilinear", ours, ref);
        EXPECT_GE(cmp.psnr, 35) << "max difference " << cmp.maxDiff << ", version " << version;
    }
}

}  // namespace

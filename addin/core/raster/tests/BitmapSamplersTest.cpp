// Box-filtered and projective bitmap sampling, perspective bitmap fills and mip levels: hand-worked
// footprints and samples, a double-precision area average, and pixman's box convolution,
// projective nearest and bilinear sampling.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/raster/BitmapFill.h"
#include "core/raster/BitmapSamplers.h"
#include "core/raster/Gradient.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/raster/testing/RasterCompare.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr int32_t kOne = 0x10000;

void SetPixel32(SBitmap* b, int32_t x, int32_t y, uint32_t c) {
    std::memcpy(b->GetBits() + y * b->GetRowBytes() + x * 4, &c, 4);
}

uint32_t Pattern(int32_t x, int32_t y) {
    const uint32_t r = (x * 37 + y * 11) & 255, g = (x * y * 7 + 40) & 255, b = ((x ^ y) * 29) & 255;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

void FillPattern(SBitmap* b, int32_t w, int32_t h) {
    ASSERT_TRUE(b->AllocBits(SBitmap::kFormat32Bit, w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) SetPixel32(b, x, y, Pattern(x, y));
}

RPixel Lanes(uint32_t c) {
    return RPixel{{static_cast<uint16_t>(c & 255), static_cast<uint16_t>((c >> 8) & 255),
                   static_cast<uint16_t>((c >> 16) & 255), static_cast<uint16_t>(c >> 24)}};
}

// Paints one fill over the whole canvas (one rectangle, no background), in bands on threads
// background threads when given.
MemoryCanvas PaintFill(int32_t w, int32_t h, int32_t aa, uint32_t bitmapFlags, int32_t version,
                       const std::function<void(RFill*)>& setup, int32_t threads = 0, int32_t* used = nullptr) {
    MemoryCanvas canvas;
    canvas.Allocate(w, h);
    std::unique_ptr<BackgroundThreadPool> pool;
    RRaster raster(nullptr);
    if (threads > 0) {
        SetPhysicalCoreCountForTesting(threads + 1);
        pool = std::make_unique<BackgroundThreadPool>(nullptr);
        raster.threadPool = pool.get();
        raster.bandingWork = 0;
    }
    raster.bitmapFlags = bitmapFlags;
    raster.contentVersion = version;
    raster.Attach(&canvas, nullptr, aa);
    raster.ResetEdgeTable();
    RFill fill;
    setup(&fill);
    fill.BuildPaint(&raster);
    REdge edges[2];
    for (int i = 0; i < 2; ++i) {
        const int32_t x = i == 0 ? 0 : w * aa;
        edges[i].anchor1 = {x, 0}, edges[i].anchor2 = {x, h * aa}, edges[i].control = {x, h * aa / 2};
        edges[i].isLine = 1, edges[i].fill1 = &fill, edges[i].rule = REdge::kRuleWinding;
        edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
    }
    edges[0].next = &edges[1];
    raster.AddEdges(edges, &fill, nullptr, nullptr);
    raster.Flush();
    if (used != nullptr) *used = raster.lastPaintThreads;
    if (threads > 0) SetPhysicalCoreCountForTesting(0);
    return canvas;
}

MemoryCanvas CanvasOf(const std::vector<uint32_t>& pixels, int32_t w, int32_t h) {
    MemoryCanvas c;
    c.Allocate(w, h);
    for (int32_t y = 0; y < h; ++y) std::memcpy(c.Bits() + y * c.RowBytes(), &pixels[y * w], 4 * w);
    return c;
}

void ExpectClose(const char* name, const MemoryCanvas& ours, const MemoryCanvas& ref, double psnr) {
    const rastertest::Comparison cmp = rastertest::Compare(ours, ref);
    if (cmp.psnr < psnr) rastertest::WriteImages(name, ours, ref);
    EXPECT_GE(cmp.psnr, psnr) << name << ": max difference " << cmp.maxDiff;
}

TEST(BoxFilterTest, FootprintWeightsByHand) {
    SBitmap bitmap;
    ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat32Bit, 4, 4));
    SetPixel32(&bitmap, 0, 0, 0xFF000064);  // blue 100
    SetPixel32(&bitmap, 1, 0, 0xFF0000C8);  // blue 200
    SetPixel32(&bitmap, 0, 1, 0xFF000028);  // blue 40
    SetPixel32(&bitmap, 1, 1, 0xFF000000);
    for (int32_t x = 0; x < 4; ++x) SetPixel32(&bitmap, x, 3, 0xFF0000FF);
    SetPixel32(&bitmap, 3, 2, 0xFF00FF00);
    RFill fill;
    fill.SetBitmap(&bitmap, true, true);
    fill.blendMode = RFill::kBlendNormal;
    BitmapSampler s{&fill, &bitmap, kOne, 0, nullptr, 0, kOne, 0, 0, nullptr};

    // A footprint of one pixel is left to the bilinear sampler: nothing is written.
    RPixel span[2] = {RPixel{{1, 2, 3, 4}}, RPixel{{1, 2, 3, 4}}};
    int32_t at[2] = {0, 0};
    SampleBoxFiltered(&s, at, 2, span);
    EXPECT_EQ(span[0], (RPixel{{1, 2, 3, 4}}));
    EXPECT_EQ(at[0], 0);

    // Halving from a pixel corner: columns and rows 0, 1, 2 weigh 255, 256 and 0, so pixels
    // (0,0) (1,0) (0,1) (1,1) weigh 254, 255, 255, 256 (total 1020, reciprocal 16448).
    s.du = s.dv2 = 2 * kOne;
    at[0] = at[1] = 0;
    SampleBoxFiltered(&s, at, 1, span);
    // (254 x 100 + 255 x 200 + 255 x 40) x 16448 >> 24 = 84; alpha 255 x 1020 the same way, 254.
    EXPECT_EQ(span[0], (RPixel{{84, 0, 0, 254}}));
    EXPECT_EQ(at[0], 2 * kOne);
    EXPECT_EQ(at[1], 0);

    // Past the right edge from (3, 2): columns 3, 4, 5 and rows 2, 3, 4 weigh 255, 256, 0.
    // Clipped, column 4 is column 3 again: green (3, 2) and blue (3, 3) half each.
    at[0] = 3 * kOne, at[1] = 2 * kOne;
    SampleBoxFiltered(&s, at, 1, span);
    EXPECT_EQ(span[0], (RPixel{{127, 127, 0, 254}}));
    // Repeated, column 4 is column 0: transparent at row 2 (weight 255), blue at row 3 (256).
    RFill repeated;
    repeated.SetBitmap(&bitmap, false, true);
    repeated.blendMode = RFill::kBlendNormal;
    s.fill = &repeated;
    at[0] = 3 * kOne, at[1] = 2 * kOne;
    SampleBoxFiltered(&s, at, 1, span);
    EXPECT_EQ(span[0], (RPixel{{127, 63, 0, 191}}));
}

TEST(BoxFilterTest, TransparentFootprints) {
    SBitmap bitmap;
    ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat32Bit, 4, 4));
    // Alpha 0 everywhere; the nearest pixel keeps a colour so that taking it shows.
    SetPixel32(&bitmap, 0, 0, 0x00102030);
    RFill fill;
    fill.SetBitmap(&bitmap, true, true);
    BitmapSampler s{&fill, &bitmap, 2 * kOne, 0, nullptr, 0, 2 * kOne, 0, 0, nullptr};
    RPixel span[1];
    int32_t at[2] = {0, 0};
    fill.blendMode = RFill::kBlendOpaque;
    SampleBoxFiltered(&s, at, 1, span);
    EXPECT_EQ(span[0], (RPixel{{0x30, 0x20, 0x10, 0}}));
    fill.blendMode = RFill::kBlendNormal;
    at[0] = at[1] = 0;
    SampleBoxFiltered(&s, at, 1, span);
    EXPECT_EQ(span[0], RPixel{});
}

TEST(BoxFilterTest, HugeFootprintsAverageAnEvenGrid) {
    // Black and white columns, repeated, minified a thousand and a half times: mid grey, at the
    // cost of a 64 x 64 grid a pixel rather than the footprint's million and a half pixels.
    SBitmap bitmap;
    ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat32Bit, 2, 1));
    SetPixel32(&bitmap, 0, 0, 0xFF000000);
    SetPixel32(&bitmap, 1, 0, 0xFFFFFFFF);
    RFill fill;
    fill.SetBitmap(&bitmap, false, true);
    fill.blendMode = RFill::kBlendNormal;
    const int32_t step = 1500 * kOne + 0x8000;
    BitmapSampler s{&fill, &bitmap, step, 0, nullptr, 0, step, 0, 0, nullptr};
    RPixel span[8];
    int32_t at[2] = {0, 0};
    SampleBoxFiltered(&s, at, 8, span);
    for (const RPixel& p : span) {
        EXPECT_NEAR(p.lane[RPixel::kRed], 127, 8);
        EXPECT_EQ(p.lane[RPixel::kAlpha], 255);
    }
}

// Minified by 2.6 and 3.3 from an off-grid position, clamped at the edges.
constexpr int32_t kSrcW = 48, kSrcH = 40, kDstW = 18, kDstH = 12;
constexpr double kSx = 2.6, kSy = 3.3, kOx = 0.3, kOy = -0.4;

MemoryCanvas DrawBoxFiltered(SBitmap* bitmap, uint32_t flags) {
    return PaintFill(kDstW, kDstH, 4, flags, 10, [&](RFill* fill) {
        BitmapFillData* data = fill->SetBitmap(bitmap, true, true);
        data->inverse.a = static_cast<int32_t>(std::lround(kSx * kOne));
        data->inverse.d = static_cast<int32_t>(std::lround(kSy * kOne));
        data->inverse.tx = static_cast<int32_t>(std::lround(kOx * kOne));
        data->inverse.ty = static_cast<int32_t>(std::lround(kOy * kOne));
    });
}

TEST(BoxFilterTest, MinifiedFillAveragesItsFootprint) {
    SBitmap bitmap;
    FillPattern(&bitmap, kSrcW, kSrcH);
    // Bitmap flag 4 asks for the box filter; mip levels are off (the sides do not halve evenly
    // past 3, and the scale stays below 4).
    bitmap.m_noMipmap = true;
    MemoryCanvas ours = DrawBoxFiltered(&bitmap, 1 | 4);

    // The exact area average of the footprint around each pixel's centre.
    std::vector<uint32_t> exact(kDstW * kDstH);
    for (int32_t y = 0; y < kDstH; ++y) {
        for (int32_t x = 0; x < kDstW; ++x) {
            const double u = kSx * (x + 0.5) + kOx, v = kSy * (y + 0.5) + kOy;
            double sum[3] = {0, 0, 0}, area = 0;
            for (int32_t r = static_cast<int32_t>(std::floor(v - kSy / 2)); r <= std::floor(v + kSy / 2); ++r) {
                const double hv = std::min<double>(r + 1, v + kSy / 2) - std::max<double>(r, v - kSy / 2);
                for (int32_t c = static_cast<int32_t>(std::floor(u - kSx / 2)); c <= std::floor(u + kSx / 2); ++c) {
                    const double wu = std::min<double>(c + 1, u + kSx / 2) - std::max<double>(c, u - kSx / 2);
                    if (hv <= 0 || wu <= 0) continue;
                    const uint32_t p = Pattern(std::clamp(c, 0, kSrcW - 1), std::clamp(r, 0, kSrcH - 1));
                    for (int k = 0; k < 3; ++k) sum[k] += wu * hv * ((p >> (8 * k)) & 255);
                    area += wu * hv;
                }
            }
            uint32_t out = 0xFF000000u;
            for (int k = 0; k < 3; ++k) out |= static_cast<uint32_t>(std::lround(sum[k] / area)) << (8 * k);
            exact[y * kDstW + x] = out;
        }
    }
    ExpectClose("box_exact", ours, CanvasOf(exact, kDstW, kDstH), 45);

    // pixman's separable convolution: box pixels under a box footprint.
    std::vector<uint32_t> ref(kDstW * kDstH);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrcW, kSrcH,
                                                   reinterpret_cast<uint32_t*>(bitmap.GetBits()), bitmap.GetRowBytes());
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kDstW, kDstH, ref.data(), kDstW * 4);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(kSx), t.matrix[0][2] = pixman_double_to_fixed(kOx);
    t.matrix[1][1] = pixman_double_to_fixed(kSy), t.matrix[1][2] = pixman_double_to_fixed(kOy);
    pixman_image_set_transform(src, &t);
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(kSx), pixman_double_to_fixed(kSy), PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX,
        PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    free(params);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kDstW, kDstH);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    ExpectClose("box_pixman", ours, CanvasOf(ref, kDstW, kDstH), 40);

    // Without the flag the same fill is bilinear, which skips source pixels: further off.
    MemoryCanvas bilinear = DrawBoxFiltered(&bitmap, 1);
    EXPECT_LT(rastertest::Compare(bilinear, CanvasOf(exact, kDstW, kDstH)).psnr,
              rastertest::Compare(ours, CanvasOf(exact, kDstW, kDstH)).psnr);
}

TEST(ProjectiveSamplerTest, SamplesByHand) {
    // 4 x 2, 32-bit: row 0 blue 0, 40, 80, 120; row 1 the same plus red 200.
    std::vector<uint32_t> pixels(8);
    for (int32_t x = 0; x < 4; ++x) pixels[x] = 0xFF000000u | (x * 40), pixels[4 + x] = 0xFFC80000u | (x * 40);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
    const uint8_t* end = bytes + 32;
    ProjectiveState st;
    st.width = 4, st.height = 2;
    RPixel span[4];

    struct Case {
        const char* name;
        float u, v, w;
        bool smooth;
        RPixel want;
        bool clipped = false;
    };
    const Case cases[] = {
        // U / W = 16384: a quarter across, column 1.
        {"nearest", 16384.0f * 3, 0, 3, false, Lanes(pixels[1])},
        // Just below 65536: s = 65535 rounds to column 4, which wraps to the left edge.
        {"wraps right", 65535.5f, 0, 1, false, Lanes(pixels[0])},
        {"wraps left", -16384.0f, 0, 1, false, Lanes(pixels[3])},
        // Half way between columns 0 and 1 and rows 0 and 1: fx = fy = 0x4000.
        {"bilinear", 8192.0f, 16384.0f, 1, true, RPixel{{20, 0, 100, 255}}},
        // A bilinear sample in the last column blends with column 0.
        {"bilinear wraps", 57344.0f, 0, 1, true, RPixel{{60, 0, 0, 255}}},
        // A clipped bitmap keeps its edge pixels past either side, far off and at W = 0.
        {"clamps right", 65535.5f, 0, 1, false, Lanes(pixels[3]), true},
        {"clamps left", -16384.0f, 0, 1, false, Lanes(pixels[0]), true},
        {"clamps far off", 1e30f, 1e30f, 1, false, Lanes(pixels[7]), true},
        {"clamps at w = 0", 16384.0f, -16384.0f, 0, false, Lanes(pixels[3]), true},
        {"inside when clipped", 16384.0f * 3, 0, 3, false, Lanes(pixels[1]), true},
        // Bilinear samples in the last column or row blend with it alone.
        {"bilinear clamps right", 57344.0f, 0, 1, true, Lanes(pixels[3]), true},
        {"bilinear clamps below", 0, 49152.0f, 1, true, Lanes(pixels[4]), true},
        {"bilinear inside when clipped", 8192.0f, 16384.0f, 1, true, RPixel{{20, 0, 100, 255}}, true},
    };
    for (const Case& c : cases) {
        st.U = c.u, st.V = c.v, st.W = c.w, st.dU = st.dV = st.dW = 0;
        st.clipped = c.clipped;
        EXPECT_EQ(SampleProjective32(&st, bytes, 16, 1, span, c.smooth, true, end), 1) << c.name;
        EXPECT_EQ(span[0], c.want) << c.name;
    }

    st.clipped = false;
    // Positions advance per pixel and the division is per pixel: W doubling halves U / W.
    st.U = 8192.0f * 3, st.V = 0, st.W = 1, st.dU = 0, st.dV = 0, st.dW = 1;
    EXPECT_EQ(SampleProjective32(&st, bytes, 16, 3, span, false, true, end), 3);
    EXPECT_EQ(span[0], Lanes(pixels[2]));  // 24576: column 1.5 rounds to 2
    EXPECT_EQ(span[1], Lanes(pixels[1]));  // 12288: 0.75 rounds to 1
    EXPECT_EQ(span[2], Lanes(pixels[1]));  // 8192: 0.5 rounds to 1
    EXPECT_FLOAT_EQ(st.W, 4.0f);

    // A block that ends before the second row stops the span, reported.
    TraceRecorder trace;
    st.U = 0, st.V = 40000.0f, st.W = 1, st.dW = 0;
    EXPECT_EQ(SampleProjective32(&st, bytes, 16, 2, span, false, true, bytes + 16), 0);
    EXPECT_EQ(trace.assertFailures(), 1);
    st.U = 0, st.V = 0;
    EXPECT_EQ(SampleProjective32(&st, bytes, 16, 2, span, true, true, bytes + 16), 0);
    EXPECT_EQ(trace.assertFailures(), 2);

    // Rows that go up (a negative stride from the last row of the block).
    st.U = 16384.0f, st.V = 0, st.W = 1;
    EXPECT_EQ(SampleProjective32(&st, bytes + 16, -16, 1, span, false, true, bytes), 1);
    EXPECT_EQ(span[0], Lanes(pixels[5]));

    // 16-bit: white 0x7FFF and (1, 1, 1) 0x0421, nearest.
    const uint16_t p16[4] = {0x7FFF, 0x0421, 0x0421, 0x7FFF};
    const auto* b16 = reinterpret_cast<const uint8_t*>(p16);
    st.width = 2, st.height = 2, st.U = 0, st.V = 0, st.W = 1, st.dU = 32768.0f;
    EXPECT_EQ(SampleProjective16(&st, b16, 4, 2, span, true, b16 + 8), 2);
    EXPECT_EQ(span[0], (RPixel{{255, 255, 255, 255}}));
    EXPECT_EQ(span[1], (RPixel{{15, 15, 15, 255}}));
    // 60000 rounds to column 2: the left edge again when repeated, the right one when clipped.
    const float beyond[2] = {60000.0f, -40000.0f};
    for (const bool clipped : {false, true}) {
        st.clipped = clipped, st.dU = 0;
        for (const float u : beyond) {
            st.U = u, st.W = 1;
            EXPECT_EQ(SampleProjective16(&st, b16, 4, 1, span, true, b16 + 8), 1);
            const bool right = clipped ? u > 0 : u < 0;
            EXPECT_EQ(span[0], right ? (RPixel{{15, 15, 15, 255}}) : (RPixel{{255, 255, 255, 255}}))
                << u << (clipped ? " clipped" : " repeated");
        }
    }
}

// A perspective view of a repeated or a clipped bitmap: pixman's projective transform of the same
// plane.
constexpr int32_t kPw = 64, kPh = 48, kTexW = 16, kTexH = 12;
// Destination pixel centres to source pixels (pixman's convention), in 4096ths so that pixman's
// 16.16 matrix holds it exactly. Whole periods of the bitmap (32 and 24 pixels) are added so that
// pixman sees positive coordinates only: its projective fetch misplaces rows of negative
// coordinates under repeat.
constexpr double kQ = 1.0 / 4096, kP0 = 1270 * kQ, kP1 = 492 * kQ, kP2 = 6963 * kQ, kP3 = -205 * kQ, kP4 = 1720 * kQ,
                 kP5 = 3686 * kQ, kP6 = 17 * kQ, kP7 = 25 * kQ;
const double kProjective[3][3] = {
    {kP0 + 32 * kP6, kP1 + 32 * kP7, kP2 + 32}, {kP3 + 24 * kP6, kP4 + 24 * kP7, kP5 + 24}, {kP6, kP7, 1.0}};
// A clipped bitmap under pixman's padding: a plane that shows it with its right and bottom edges
// extended. Coordinates stay positive, as above; the samplers' tests clamp the left and top edges.
const double kProjectiveClipped[3][3] = {{1638 * kQ, 100 * kQ, 1.0}, {205 * kQ, 1843 * kQ, 1.0}, {kP6, kP7, 1.0}};

void ExpectPerspectiveMatchesPixman(bool smooth, bool clipped) {
    const double(&plane)[3][3] = clipped ? kProjectiveClipped : kProjective;
    SBitmap bitmap;
    FillPattern(&bitmap, kTexW, kTexH);
    // Ours: pixel x + 0.5 in, normalised coordinates out, with integers at pixel centres:
    // diag(65536 / w, 65536 / h, 1) x translate(-0.5, -0.5) x the plane.
    float m[9];
    for (int j = 0; j < 3; ++j) {
        m[j] = static_cast<float>((plane[0][j] - 0.5 * plane[2][j]) * 65536.0 / kTexW);
        m[3 + j] = static_cast<float>((plane[1][j] - 0.5 * plane[2][j]) * 65536.0 / kTexH);
        m[6 + j] = static_cast<float>(plane[2][j]);
    }
    MemoryCanvas ours = PaintFill(kPw, kPh, 4, smooth ? 1 : 0, 10, [&](RFill* fill) {
        PerspectiveBitmapFillData* data = fill->SetPerspectiveBitmap(&bitmap, m, clipped, true);
        data->offsetX = data->offsetY = 0.5f;
    });
    std::vector<uint32_t> ref(kPw * kPh);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kTexW, kTexH,
                                                   reinterpret_cast<uint32_t*>(bitmap.GetBits()), bitmap.GetRowBytes());
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPw, kPh, ref.data(), kPw * 4);
    pixman_transform_t t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.matrix[i][j] = pixman_double_to_fixed(plane[i][j]);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(src, clipped ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NORMAL);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kPw, kPh);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    if (smooth) {
        ExpectClose(clipped ? "perspective_bilinear_clipped" : "perspective_bilinear", ours, CanvasOf(ref, kPw, kPh),
                    42);
        return;
    }
    // Nearest texels of a high-contrast pattern: a pixel whose centre lies on a texel
    // boundary may fall either side (single-precision division against pixman's fixed point).
    int32_t differ = 0;
    for (int32_t y = 0; y < kPh; ++y)
        for (int32_t x = 0; x < kPw; ++x) differ += ours.Pixel(x, y) != ref[y * kPw + x] ? 1 : 0;
    if (differ > 8)
        rastertest::WriteImages(clipped ? "perspective_nearest_clipped" : "perspective_nearest", ours,
                                CanvasOf(ref, kPw, kPh));
    EXPECT_LE(differ, 8);
}

TEST(PerspectiveFillTest, NearestMatchesPixman) { ExpectPerspectiveMatchesPixman(false, false); }
TEST(PerspectiveFillTest, BilinearMatchesPixman) { ExpectPerspectiveMatchesPixman(true, false); }
TEST(PerspectiveFillTest, ClippedNearestMatchesPixman) { ExpectPerspectiveMatchesPixman(false, true); }
TEST(PerspectiveFillTest, ClippedBilinearMatchesPixman) { ExpectPerspectiveMatchesPixman(true, true); }

TEST(PerspectiveFillTest, UnsupportedBitmapsPaintTheFillColour) {
    SBitmap indexed;
    ASSERT_TRUE(indexed.AllocBits(SBitmap::kFormat8BitIndexed, 4, 4));
    const float m[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 1};
    TraceRecorder trace;
    MemoryCanvas c = PaintFill(8, 8, 1, 1, 10, [&](RFill* fill) {
        fill->SetPerspectiveBitmap(&indexed, m, false, true);
        fill->color = RPixel{{0, 0, 255, 255}};
    });
    EXPECT_EQ(c.Pixel(3, 3), 0xFFFF0000u);
    EXPECT_GE(trace.assertFailures(), 1);
    SBitmap empty;
    MemoryCanvas none =
        PaintFill(8, 8, 1, 1, 10, [&](RFill* fill) { fill->SetPerspectiveBitmap(&empty, m, false, true); });
    EXPECT_EQ(none.Pixel(3, 3), 0u);
}

// A 64 x 64 bitmap whose mipmaps halve down to 2 x 2, and one that stops at 3 x 3.
TEST(MipLevelTest, LevelFollowsScaleAndVersion) {
    SBitmap even, odd;
    FillPattern(&even, 64, 64);
    FillPattern(&odd, 12, 12);
    struct Case {
        SBitmap* bitmap;
        double scale;
        int32_t version;
        int32_t level;
    };
    const Case cases[] = {
        {&even, 4.0, 9, 2}, {&even, 4.0, 8, 0}, {&even, 3.99, 9, 1},
        {&even, 1.5, 9, 0}, {&odd, 8.0, 10, 2},  // 12 -> 6 -> 3, and 3 does not halve
    };
    for (const Case& c : cases) {
        MemoryCanvas canvas;
        canvas.Allocate(8, 8);
        RRaster raster(nullptr);
        raster.contentVersion = c.version;
        raster.bitmapFlags = 1;
        raster.Attach(&canvas, nullptr, 4);
        RFill fill;
        BitmapFillData* data = fill.SetBitmap(c.bitmap, true, true);
        data->inverse.a = data->inverse.d = static_cast<int32_t>(c.scale * kOne);
        data->inverse.tx = 3 * kOne;
        for (int build = 0; build < 2; ++build) {
            fill.BuildPaint(&raster);
            EXPECT_EQ(data->mipLevel, c.level) << c.scale << " v" << c.version << " build " << build;
            EXPECT_EQ(data->sampleInverse.a, data->inverse.a >> c.level);
            EXPECT_EQ(data->sampleInverse.tx, data->inverse.tx >> c.level);
            EXPECT_EQ(data->inverse.a, static_cast<int32_t>(c.scale * kOne));  // kept for the next build
            fill.FreeCache();
        }
    }
}

TEST(MipLevelTest, QuarterScalePaintsTheAveragedLevel) {
    SBitmap bitmap;
    FillPattern(&bitmap, 64, 64);
    // Nearest pixels of level 2 are the 4 x 4 averages of the bitmap.
    MemoryCanvas ours = PaintFill(16, 16, 4, 0, 9, [&](RFill* fill) {
        BitmapFillData* data = fill->SetBitmap(&bitmap, true, false);
        data->inverse.a = data->inverse.d = 4 * kOne;
    });
    std::vector<uint32_t> ref(16 * 16);
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            double sum[3] = {0, 0, 0};
            for (int32_t j = 0; j < 4; ++j)
                for (int32_t i = 0; i < 4; ++i)
                    for (int k = 0; k < 3; ++k) sum[k] += (Pattern(4 * x + i, 4 * y + j) >> (8 * k)) & 255;
            uint32_t out = 0xFF000000u;
            for (int k = 0; k < 3; ++k) out |= static_cast<uint32_t>(std::lround(sum[k] / 16)) << (8 * k);
            ref[y * 16 + x] = out;
        }
    }
    ExpectClose("mip_level2", ours, CanvasOf(ref, 16, 16), 40);
}

TEST(BandedFillsTest, BandsPaintWhatOneThreadPaints) {
    SBitmap big, tex;
    FillPattern(&big, 512, 300);
    FillPattern(&tex, kTexW, kTexH);
    float m[9];
    for (int j = 0; j < 3; ++j) {
        m[j] = static_cast<float>(kProjective[0][j] * 65536.0 / kTexW);
        m[3 + j] = static_cast<float>(kProjective[1][j] * 65536.0 / kTexH);
        m[6 + j] = static_cast<float>(kProjective[2][j]);
    }
    GradientRecord record;
    record.count = 3;
    record.ratio[0] = 0, record.ratio[1] = 120, record.ratio[2] = 255;
    record.colour[0] = 0xFF102030, record.colour[1] = 0x80F0F000, record.colour[2] = 0xFF00C0F0;
    // Opaque pixels, marked so: painted straight into the rows by each band's thread.
    SBitmap opaque, surface;
    ASSERT_TRUE(opaque.AllocBits(SBitmap::kFormat32Bit, 37, 23));
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x) SetPixel32(&opaque, x, y, Pattern(x, y) | 0xFF000000u);
    opaque.m_allOpaque = true;
    ASSERT_TRUE(surface.AllocBits(SBitmap::kFormatSurface, 37, 23));
    ASSERT_TRUE(surface.AttachSource(&opaque));
    auto turned = [](BitmapFillData* d) {
        d->inverse.a = d->inverse.d = static_cast<int32_t>(0.55 * kOne);
        d->inverse.b = static_cast<int32_t>(0.2 * kOne), d->inverse.c = -d->inverse.b;
    };
    const std::pair<const char*, std::function<void(RFill*)>> fills[] = {
        {"opaque, nearest, turned", [&](RFill* f) { turned(f->SetBitmap(&opaque, false, false)); }},
        {"opaque, bilinear, turned", [&](RFill* f) { turned(f->SetBitmap(&opaque, false, true)); }},
        {"opaque, bilinear, magnified",
         [&](RFill* f) { f->SetBitmap(&opaque, true, true)->inverse.a = static_cast<int32_t>(0.3 * kOne); }},
        {"opaque surface, minified along rows",
         [&](RFill* f) { f->SetBitmap(&surface, false, false)->inverse.a = static_cast<int32_t>(2.6 * kOne); }},
        {"box filter",
         [&](RFill* f) {
             BitmapFillData* d = f->SetBitmap(&big, false, true);
             d->inverse.a = d->inverse.d = static_cast<int32_t>(2.3 * kOne);
         }},
        {"mip level",
         [&](RFill* f) {
             BitmapFillData* d = f->SetBitmap(&big, true, true);
             d->inverse.a = d->inverse.d = static_cast<int32_t>(4.2 * kOne);
         }},
        {"perspective", [&](RFill* f) { f->SetPerspectiveBitmap(&tex, m, false, true)->offsetX = 0.5f; }},
        {"float ramp",
         [&](RFill* f) {
             GradientFillData* g = f->SetGradient(record, GradientFillData::kFocal, 0, 60);
             g->inverse.a = g->inverse.d = 1 << 26, g->inverse.tx = -(1 << 24);
         }},
    };
    for (const auto& [name, setup] : fills) {
        for (int32_t aa : {4, 16}) {
            MemoryCanvas one = PaintFill(200, 120, aa, 1 | 4, 10, setup);
            int32_t used = 0;
            MemoryCanvas banded = PaintFill(200, 120, aa, 1 | 4, 10, setup, 3, &used);
            EXPECT_EQ(used, 3) << name;
            EXPECT_EQ(std::memcmp(one.Bits(), banded.Bits(), static_cast<size_t>(one.RowBytes()) * one.Height()), 0)
                << name << " aa" << aa;
        }
    }
}

}  // namespace

// Fill rate of bitmap and gradient fills beside pixman on the same full 720p canvas: a bitmap
// minified by 2.5 with the box filter, a perspective plane sampled bilinearly, a linear
// gradient at factor 4 (8-bit ramp) and 16 (float ramp, dithered), and a repeated bitmap turned
// and magnified, nearest and bilinear.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/raster/BitmapFill.h"
#include "core/raster/Gradient.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"

namespace {

enum FillKind {
    kBox = 0,
    kPerspective = 1,
    kGradient4 = 2,
    kGradient16 = 3,
    kAffineNearest = 4,
    kAffineBilinear = 5,
    // The affine kinds over a bitmap marked opaque: painted straight into the target row.
    kOpaqueNearest = 6,
    kOpaqueBilinear = 7,
};
constexpr int kKinds = 8;
// The kind an opaque one repeats (pixman's fill is the same).
int Plain(int kind) {
    return kind == kOpaqueNearest ? kAffineNearest : kind == kOpaqueBilinear ? kAffineBilinear : kind;
}
constexpr int32_t kW = 1280, kH = 720;
constexpr double kMinify = 2.5;
constexpr int32_t kTex = 512;
const double kPlane[3][3] = {{0.6, 0.2, 30}, {-0.05, 0.9, 20}, {0.0004, 0.0009, 1.0}};
// Device pixels to bitmap pixels of the affine kinds: turned by 20 degrees, magnified 1.6 times.
const double kAffine[2][3] = {{0.58730, 0.21376, 13.5}, {-0.21376, 0.58730, 71.25}};

SBitmap* Source(int kind) {
    static SBitmap* big = nullptr;
    static SBitmap* tex = nullptr;
    static SBitmap* opaqueTex = nullptr;
    SBitmap*& b = kind == kBox ? big : Plain(kind) != kind ? opaqueTex : tex;
    if (b == nullptr) {
        const int32_t w = kind == kBox ? static_cast<int32_t>(kW * kMinify) : kTex;
        const int32_t h = kind == kBox ? static_cast<int32_t>(kH * kMinify) : kTex;
        b = new SBitmap();
        b->AllocBits(SBitmap::kFormat32Bit, w, h);
        b->m_noMipmap = true;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t c = 0xFF000000u | ((x * 7) & 255) << 16 | ((y * 5) & 255) << 8 | ((x ^ y) & 255);
                std::memcpy(b->GetBits() + y * b->GetRowBytes() + x * 4, &c, 4);
            }
        b->m_allOpaque = Plain(kind) != kind;
    }
    return b;
}

void SetUp(RFill* fill, int kind) {
    if (kind == kBox) {
        BitmapFillData* d = fill->SetBitmap(Source(kind), true, true);
        d->inverse.a = d->inverse.d = static_cast<int32_t>(kMinify * 65536);
    } else if (Plain(kind) == kAffineNearest || Plain(kind) == kAffineBilinear) {
        BitmapFillData* d = fill->SetBitmap(Source(kind), false, Plain(kind) == kAffineBilinear);
        auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
        d->inverse.a = fixed(kAffine[0][0]), d->inverse.c = fixed(kAffine[0][1]), d->inverse.tx = fixed(kAffine[0][2]);
        d->inverse.b = fixed(kAffine[1][0]), d->inverse.d = fixed(kAffine[1][1]), d->inverse.ty = fixed(kAffine[1][2]);
    } else if (kind == kPerspective) {
        float m[9];
        for (int j = 0; j < 3; ++j) {
            m[j] = static_cast<float>((kPlane[0][j] - 0.5 * kPlane[2][j]) * 65536.0 / kTex);
            m[3 + j] = static_cast<float>((kPlane[1][j] - 0.5 * kPlane[2][j]) * 65536.0 / kTex);
            m[6 + j] = static_cast<float>(kPlane[2][j]);
        }
        PerspectiveBitmapFillData* p = fill->SetPerspectiveBitmap(Source(kind), m, false, true);
        p->offsetX = p->offsetY = 0.5f;
    } else {
        GradientRecord r;
        r.count = 3;
        r.ratio[0] = 0, r.ratio[1] = 128, r.ratio[2] = 255;
        r.colour[0] = 0xFF2040E0, r.colour[1] = 0xFFF0C020, r.colour[2] = 0xFF10A050;
        GradientFillData* g = fill->SetGradient(r, GradientFillData::kLinear, 0, 0);
        // Across the canvas's width: 2^23 / 1280 a pixel.
        g->inverse.a = static_cast<int32_t>(8388608.0 / kW * 256), g->inverse.c = 1 << 12;
        g->inverse.tx = -4194304;
    }
}

double PixmanSeconds(int kind);

void BM_RasterFill(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int32_t aa = kind == kGradient16 ? 16 : 4;
    MemoryCanvas canvas;
    canvas.Allocate(kW, kH);
    RRaster raster(nullptr);
    raster.threadPool = nullptr;
    raster.bitmapFlags = 1 | 4;
    raster.contentVersion = 10;
    const auto started = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        ++frames;
        raster.Attach(&canvas, nullptr, aa);
        raster.ResetEdgeTable();
        RFill fill;
        SetUp(&fill, kind);
        fill.BuildPaint(&raster);
        REdge edges[2];
        for (int i = 0; i < 2; ++i) {
            const int32_t x = i == 0 ? 0 : kW * aa;
            edges[i].anchor1 = {x, 0}, edges[i].anchor2 = {x, kH * aa}, edges[i].control = {x, kH * aa / 2};
            edges[i].isLine = 1, edges[i].fill1 = &fill, edges[i].rule = REdge::kRuleWinding;
            edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
        }
        edges[0].next = &edges[1];
        raster.AddEdges(edges, &fill, nullptr, nullptr);
        raster.Flush();
        fill.FreeCache();
        benchmark::DoNotOptimize(canvas.Bits());
    }
    const double ours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / double(frames);
    // The peer's time for the same fill and ours over it.
    const double pixman = PixmanSeconds(kind);
    state.counters["pixman_ms"] = pixman * 1e3;
    state.counters["ratio"] = ours / pixman;
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kW) * kH * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// The same fill in pixman: its source image composed SRC over the whole canvas.
struct PixmanFill {
    std::vector<uint32_t> out;
    pixman_image_t* dst = nullptr;
    pixman_image_t* src = nullptr;

    explicit PixmanFill(int anyKind) : out(static_cast<size_t>(kW) * kH) {
        const int kind = Plain(anyKind);
        dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, out.data(), kW * 4);
        if (kind != kGradient4 && kind != kGradient16) {
            SBitmap* b = Source(kind);
            src = pixman_image_create_bits(PIXMAN_a8r8g8b8, b->GetWidth(), b->GetHeight(),
                                           reinterpret_cast<uint32_t*>(b->GetBits()), b->GetRowBytes());
            pixman_transform_t t;
            if (kind == kBox) {
                pixman_transform_init_scale(&t, pixman_double_to_fixed(kMinify), pixman_double_to_fixed(kMinify));
                int n = 0;
                pixman_fixed_t* params = pixman_filter_create_separable_convolution(
                    &n, pixman_double_to_fixed(kMinify), pixman_double_to_fixed(kMinify), PIXMAN_KERNEL_BOX,
                    PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
                pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
                free(params);
                pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
            } else if (kind == kAffineNearest || kind == kAffineBilinear) {
                pixman_transform_init_identity(&t);
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 3; ++j) t.matrix[i][j] = pixman_double_to_fixed(kAffine[i][j]);
                pixman_image_set_filter(src, kind == kAffineBilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST,
                                        nullptr, 0);
                pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
            } else {
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) t.matrix[i][j] = pixman_double_to_fixed(kPlane[i][j]);
                pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
                pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
            }
            pixman_image_set_transform(src, &t);
        } else {
            pixman_point_fixed_t p0{0, 0}, p1{pixman_int_to_fixed(kW), pixman_int_to_fixed(kW / 160)};
            pixman_gradient_stop_t stops[3] = {{0, {0x2020, 0x4040, 0xE0E0, 0xFFFF}},
                                               {pixman_double_to_fixed(128 / 255.0), {0xF0F0, 0xC0C0, 0x2020, 0xFFFF}},
                                               {pixman_fixed_1, {0x1010, 0xA0A0, 0x5050, 0xFFFF}}};
            src = pixman_image_create_linear_gradient(&p0, &p1, stops, 3);
        }
    }
    ~PixmanFill() {
        pixman_image_unref(src);
        pixman_image_unref(dst);
    }
    void Paint() { pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH); }
};

// pixman's time for the fill (the median of five), measured once per kind.
double PixmanSeconds(int kind) {
    static double measured[kKinds] = {};
    if (measured[kind] > 0) return measured[kind];
    PixmanFill fill(kind);
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fill.Paint();
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    return measured[kind] = runs[2];
}

void BM_PixmanFill(benchmark::State& state) {
    PixmanFill fill(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        fill.Paint();
        benchmark::DoNotOptimize(fill.out.data());
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kW) * kH * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// kind: 0 box-filtered bitmap, 1 perspective bitmap, 2 gradient at factor 4, 3 at factor 16,
// 4 turned repeated bitmap nearest, 5 bilinear, 6 and 7 the same marked opaque
BENCHMARK(BM_RasterFill)->DenseRange(kBox, kOpaqueBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanFill)->DenseRange(kBox, kAffineBilinear)->Unit(benchmark::kMillisecond);

}  // namespace

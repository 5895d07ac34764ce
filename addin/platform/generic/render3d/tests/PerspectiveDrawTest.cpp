// A surface drawn through the 2.5D renderer beside cairo's fill of the same polygons worked out in
// double precision (near-plane clipping included): a two-colour bitmap, so the colour boundary
// checks the perspective mapping too. Points mapped to the stage and back, and the bounds the
// surface reports.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/raster/testing/RasterCompare.h"
#include "core/sobject/SBitmap.h"
#include "platform/generic/render3d/PerspectiveRenderer.h"
#include "platform/generic/render3d/testing/SurfaceTurn.h"

namespace {

constexpr int32_t kAa = 4;
constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 150;
// The surface: 100 x 60 pixels (twips below), its left half red, its right half blue.
constexpr int32_t kSurfaceW = 100;
constexpr int32_t kSurfaceH = 60;
constexpr int32_t kBorder = 1;
const uint8_t kWhite[3] = {255, 255, 255};

struct Point {
    double x, y, z;
};

// The reference: twips through the matrix into eye space, clipped at the near plane, projected
// into supersampled units, all in double precision.
std::vector<std::pair<double, double>> ReferencePolygon(const std::vector<float>& m, const PerspectiveProjection& p,
                                                        double x0, double y0, double x1, double y1) {
    const double k = p.scale / 20.0;
    std::vector<Point> in;
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
        in.push_back({(x * m[0] + y * m[4] + m[12]) * k - p.scaledCentre[0],
                      (x * m[1] + y * m[5] + m[13]) * k - p.scaledCentre[1],
                      (x * m[2] + y * m[6] + m[14]) * k + p.focalLength});
    const double nearZ = p.focalLength / 20.0;
    std::vector<Point> kept;
    for (size_t i = 0; i < in.size(); ++i) {
        const Point a = in[i], b = in[(i + 1) % in.size()];
        if (a.z >= nearZ) kept.push_back(a);
        if ((a.z >= nearZ) != (b.z >= nearZ)) {
            const double t = (a.z - nearZ) / (a.z - b.z);
            kept.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, nearZ});
        }
    }
    std::vector<std::pair<double, double>> out;
    for (const Point& v : kept)
        out.emplace_back(v.x * p.focalLength / v.z + p.scaledCentre[0], v.y * p.focalLength / v.z + p.scaledCentre[1]);
    return out;
}

// The surface's pixels in a bitmap with a transparent border.
void FillTwoColours(SBitmap& bitmap) {
    ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat32Bit, kSurfaceW + 2 * kBorder, kSurfaceH + 2 * kBorder));
    bitmap.m_hasTransparency = true;
    for (int32_t y = 0; y < kSurfaceH + 2 * kBorder; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bitmap.GetBits() + static_cast<size_t>(y) * bitmap.GetRowBytes());
        for (int32_t x = 0; x < kSurfaceW + 2 * kBorder; ++x) {
            const bool inside = x >= kBorder && x < kSurfaceW + kBorder && y >= kBorder && y < kSurfaceH + kBorder;
            row[x] = !inside ? 0u : (x - kBorder < kSurfaceW / 2 ? 0xFFFF0000u : 0xFF0000FFu);
        }
    }
}

MemoryCanvas DrawOurs(PerspectiveRenderer* renderer, SBitmap* bitmap) {
    MemoryCanvas canvas;
    canvas.Allocate(kWidth, kHeight);
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, kAa);
    raster.ResetEdgeTable();
    const uint8_t bgr[3] = {255, 255, 255};
    raster.SetBackground(bgr, false, nullptr, 0);
    EXPECT_TRUE(renderer->DrawProjected(&raster, bitmap, kBorder, nullptr, nullptr, nullptr));
    raster.Flush();
    return canvas;
}

MemoryCanvas DrawCairo(const std::vector<float>& m, const PerspectiveProjection& p) {
    const double w = kSurfaceW * 20.0, h = kSurfaceH * 20.0;
    const auto left = ReferencePolygon(m, p, 0, 0, w / 2, h);
    const auto right = ReferencePolygon(m, p, w / 2, 0, w, h);
    return rastertest::DrawCairoWith(kWidth, kHeight, kWhite, kAa, false, [&](cairo_t* cr) {
        for (const auto* half : {&left, &right}) {
            if (half->empty()) continue;
            cairo_set_source_rgb(cr, half == &left ? 1 : 0, 0, half == &left ? 0 : 1);
            cairo_move_to(cr, (*half)[0].first, (*half)[0].second);
            for (size_t i = 1; i < half->size(); ++i) cairo_line_to(cr, (*half)[i].first, (*half)[i].second);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    });
}

PerspectiveProjection Stage() {
    return PerspectiveProjection(nullptr, kAa, SRECT{0, kWidth * 20, 0, kHeight * 20}, 55.0);
}

struct DrawCase {
    const char* name;
    double ay, ax, tx, ty, tz;
    // Vertices left after the near plane (4: it does not cut the surface).
    int32_t vertices;
};

TEST(PerspectiveDrawTest, TurnedSurfacesAreCairosFillOfTheirClippedPolygons) {
    const DrawCase cases[] = {
        {"flat", 0, 0, 1000, 900, 0, 4},
        {"turned40aboutY", 40, 0, 1000, 900, 0, 4},
        {"turnedAboutBoth", -60, 20, 1200, 800, 400, 4},
        {"farAway", 30, -25, 1500, 1000, 6000, 4},
        // Swung towards the eye until its right side passes it: the near plane cuts off a corner.
        {"crossingTheNearPlane", 75, 12, 1400, 1200, -1800, 5},
        // Both right corners behind the eye.
        {"halfBehindTheEye", 80, 0, 1800, 300, -2500, 4},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        PerspectiveProjection projection = Stage();
        const std::vector<float> m = SurfaceTurn(c.ay, c.ax, c.tx, c.ty, c.tz);
        PerspectiveRenderer renderer;
        renderer.SetMatrix(m.data());
        renderer.SetBitmapSize(kSurfaceW, kSurfaceH);
        SRECT bounds;
        ASSERT_TRUE(renderer.ProjectBounds(&projection, SRECT{0, kSurfaceW * 20, 0, kSurfaceH * 20}, &bounds, true));
        EXPECT_EQ(renderer.VertexCount(), c.vertices);
        for (int32_t i = 0; i < renderer.VertexCount(); ++i)
            EXPECT_GE(renderer.Vertex(i).z, projection.NearZ() - 1e-3f);
        SBitmap bitmap;
        FillTwoColours(bitmap);
        const MemoryCanvas ours = DrawOurs(&renderer, &bitmap);
        const MemoryCanvas reference = DrawCairo(m, projection);
        // Both colours show.
        int32_t red = 0, blue = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t px = reinterpret_cast<const uint32_t*>(ours.Bits() + int64_t{y} * ours.RowBytes())[x];
                red += px == 0xFFFF0000u ? 1 : 0;
                blue += px == 0xFF0000FFu ? 1 : 0;
            }
        EXPECT_GT(red, 100);
        EXPECT_GT(blue, 100);
        const rastertest::Comparison cmp =
            rastertest::CompareAndReport(ours, reference, std::string("perspective_") + c.name, 30.0, 255);
        EXPECT_GE(cmp.psnr, 30.0);
    }
}

// A smooth bitmap (red across, green down) through the renderer beside a double-precision
// reference: every pixel's 4 x 4 samples cast from the eye onto the plane, the bitmap sampled
// there bilinearly, the samples averaged over white.
TEST(PerspectiveDrawTest, ATexturedSurfaceMatchesAProjectiveReference) {
    struct Turned {
        double ay, ax, tz;
    };
    for (const Turned& t : {Turned{35, 0, 0}, Turned{-50, 30, 500}, Turned{20, -45, 2000}, Turned{75, 12, -1800}}) {
        SCOPED_TRACE(testing::Message() << t.ay << " " << t.ax << " " << t.tz);
        PerspectiveProjection projection = Stage();
        const std::vector<float> m = SurfaceTurn(t.ay, t.ax, 1400, 1200, t.tz);
        PerspectiveRenderer renderer;
        renderer.SetMatrix(m.data());
        renderer.SetBitmapSize(kSurfaceW, kSurfaceH);
        SRECT bounds;
        ASSERT_TRUE(renderer.ProjectBounds(&projection, SRECT{0, kSurfaceW * 20, 0, kSurfaceH * 20}, &bounds, true));
        const auto colour = [](int32_t x, int32_t y) {
            return std::array<double, 3>{255.0 * x / (kSurfaceW - 1), 255.0 * y / (kSurfaceH - 1), 128.0};
        };
        SBitmap bitmap;
        ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat32Bit, kSurfaceW + 2 * kBorder, kSurfaceH + 2 * kBorder));
        bitmap.m_hasTransparency = true;
        for (int32_t y = 0; y < kSurfaceH + 2 * kBorder; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bitmap.GetBits() + static_cast<size_t>(y) * bitmap.GetRowBytes());
            for (int32_t x = 0; x < kSurfaceW + 2 * kBorder; ++x) {
                const int32_t sx = x - kBorder, sy = y - kBorder;
                if (sx < 0 || sy < 0 || sx >= kSurfaceW || sy >= kSurfaceH) {
                    row[x] = 0;
                    continue;
                }
                const auto c = colour(sx, sy);
                row[x] = 0xFF000000u | static_cast<uint32_t>(std::lround(c[0])) << 16 |
                         static_cast<uint32_t>(std::lround(c[1])) << 8 | static_cast<uint32_t>(c[2]);
            }
        }
        const MemoryCanvas ours = DrawOurs(&renderer, &bitmap);

        // The plane in eye space (scaled pixels) and the eye ray of each sample.
        const double k = projection.scale / 20.0, f = projection.focalLength;
        const double cx = projection.scaledCentre[0], cy = projection.scaledCentre[1];
        const auto eye = [&](double x, double y) {
            return Point{(x * m[0] + y * m[4] + m[12]) * k - cx, (x * m[1] + y * m[5] + m[13]) * k - cy,
                         (x * m[2] + y * m[6] + m[14]) * k + f};
        };
        const Point o = eye(0, 0), ex = eye(20, 0), ey = eye(0, 20);
        const Point u{ex.x - o.x, ex.y - o.y, ex.z - o.z}, v{ey.x - o.x, ey.y - o.y, ey.z - o.z};
        const auto cross = [](const Point& a, const Point& b) {
            return Point{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        };
        const auto dot = [](const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
        const Point n = cross(u, v);
        MemoryCanvas reference;
        reference.Allocate(kWidth, kHeight);
        std::vector<bool> full(static_cast<size_t>(kWidth) * kHeight, true);
        for (int32_t py = 0; py < kHeight; ++py) {
            auto* row = reinterpret_cast<uint32_t*>(reference.Bits() + int64_t{py} * reference.RowBytes());
            for (int32_t px = 0; px < kWidth; ++px) {
                double sum[3] = {0, 0, 0};
                for (int32_t s = 0; s < 16; ++s) {
                    const Point d{(px + (s % 4 + 0.5) / 4) * kAa - cx, (py + (s / 4 + 0.5) / 4) * kAa - cy, f};
                    const double t = dot(o, n) / dot(d, n);
                    const Point hit{d.x * t - o.x, d.y * t - o.y, d.z * t - o.z};
                    // Surface pixels, their centres at half-integers.
                    const double sx = dot(cross(hit, v), n) / dot(n, n), sy = dot(cross(u, hit), n) / dot(n, n);
                    std::array<double, 3> c{255, 255, 255};
                    if (hit.z + o.z >= f / 20 && sx >= 0 && sy >= 0 && sx < kSurfaceW && sy < kSurfaceH) {
                        const double bx = std::clamp(sx - 0.5, 0.0, kSurfaceW - 1.0);
                        const double by = std::clamp(sy - 0.5, 0.0, kSurfaceH - 1.0);
                        c = colour(0, 0);
                        const auto c1 = colour(kSurfaceW - 1, kSurfaceH - 1);
                        c = {c1[0] * bx / (kSurfaceW - 1), c1[1] * by / (kSurfaceH - 1), 128.0};
                    } else {
                        full[static_cast<size_t>(py) * kWidth + px] = false;
                    }
                    for (int i = 0; i < 3; ++i) sum[i] += c[i] / 16;
                }
                row[px] = 0xFF000000u | static_cast<uint32_t>(std::lround(sum[0])) << 16 |
                          static_cast<uint32_t>(std::lround(sum[1])) << 8 | static_cast<uint32_t>(std::lround(sum[2]));
            }
        }
        const rastertest::Comparison cmp = rastertest::CompareAndReport(
            ours, reference, "perspective_textured_" + std::to_string(static_cast<int>(t.ay)), 38.0, 255);
        EXPECT_GE(cmp.psnr, 38.0) << "edges included";
        // Away from the edges (a pixel and its neighbours wholly on the surface) the mapping alone.
        double squares = 0;
        int64_t count = 0;
        for (int32_t py = 1; py + 1 < kHeight; ++py)
            for (int32_t px = 1; px + 1 < kWidth; ++px) {
                bool inside = true;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        inside = inside && full[static_cast<size_t>(py + dy) * kWidth + px + dx];
                if (!inside) continue;
                const uint32_t a = reinterpret_cast<const uint32_t*>(ours.Bits() + int64_t{py} * ours.RowBytes())[px];
                const uint32_t b =
                    reinterpret_cast<const uint32_t*>(reference.Bits() + int64_t{py} * reference.RowBytes())[px];
                for (int32_t shift = 0; shift < 24; shift += 8) {
                    const double e = static_cast<double>((a >> shift) & 0xFF) - ((b >> shift) & 0xFF);
                    squares += e * e;
                    ++count;
                }
            }
        ASSERT_GT(count, 300);
        const double inner = squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * count / squares);
        std::printf("inside the edges: PSNR %.1f dB over %lld values\n", inner, static_cast<long long>(count));
        EXPECT_GE(inner, 45.0);
    }
}

TEST(PerspectiveDrawTest, AStagePointMapsBackToThePlanePointItShows) {
    struct Turned {
        double ay, ax, tz;
    };
    for (const Turned& t : {Turned{0, 0, 0}, Turned{35, 0, 0}, Turned{-50, 30, 500}, Turned{75, 12, -1800}}) {
        SCOPED_TRACE(testing::Message() << t.ay << " " << t.ax << " " << t.tz);
        PerspectiveProjection projection = Stage();
        const std::vector<float> m = SurfaceTurn(t.ay, t.ax, 1400, 1200, t.tz);
        PerspectiveRenderer renderer;
        renderer.SetMatrix(m.data());
        renderer.SetBitmapSize(kSurfaceW, kSurfaceH);
        SRECT bounds;
        ASSERT_TRUE(renderer.ProjectBounds(&projection, SRECT{0, kSurfaceW * 20, 0, kSurfaceH * 20}, &bounds, true));
        for (const auto& [x, y] :
             std::vector<std::pair<double, double>>{{20, 20}, {400, 300}, {1000, 600}, {1900, 1100}}) {
            double stage[2];
            if (!ProjectPoint(projection, m.data(), x, y, stage)) continue;  // behind the near plane
            // Stage pixels into the renderer's supersampled units and back onto the plane (twips).
            double local[2];
            ASSERT_TRUE(renderer.StageToLocal(projection, stage[0] * kAa, stage[1] * kAa, local));
            EXPECT_NEAR(local[0], x, 0.05);
            EXPECT_NEAR(local[1], y, 0.05);
            double pixels[2];
            ASSERT_TRUE(UnprojectPoint(projection, m.data(), stage[0], stage[1], pixels));
            EXPECT_NEAR(pixels[0], x / 20, 0.01) << "twips come back as pixels";
        }
        // A point off the drawn polygon's bounds takes nothing once it was drawn.
        double local[2];
        EXPECT_FALSE(renderer.StageToLocal(projection, bounds.xmax + 8, bounds.ymin, local));
    }
    // The corner behind the near plane shows nowhere; a plane the eye sees edge on takes no point.
    PerspectiveProjection projection = Stage();
    const std::vector<float> halfBehind = SurfaceTurn(80, 0, 1200, 1000, -2500);
    double stage[2];
    EXPECT_FALSE(ProjectPoint(projection, halfBehind.data(), 2000, 0, stage));
    EXPECT_TRUE(ProjectPoint(projection, halfBehind.data(), 0, 0, stage));
    const std::vector<float> edgeOn = SurfaceTurn(-90, 0, 2000, 1500, 0);
    PerspectiveRenderer renderer;
    renderer.SetMatrix(edgeOn.data());
    double local[2];
    EXPECT_FALSE(renderer.StageToLocal(projection, projection.scaledCentre[0], projection.scaledCentre[1], local));
}

TEST(PerspectiveDrawTest, TheSurfaceReportsItsUpdateRectangleToItsListeners) {
    struct Heard {
        std::vector<std::pair<SRECT, int32_t>> calls;
        static void Note(void* context, const SRECT& rect, int32_t scale) {
            static_cast<Heard*>(context)->calls.emplace_back(rect, scale);
        }
    } heard;
    PerspectiveProjection projection = Stage();
    PerspectiveRenderer renderer;
    renderer.AddBoundsListener(&Heard::Note, &heard);
    renderer.SetBitmapSize(kSurfaceW, kSurfaceH);
    const std::vector<float> m = SurfaceTurn(40, 0, 1000, 900, 0);
    renderer.SetMatrix(m.data());
    SRECT bounds;
    ASSERT_TRUE(renderer.ProjectBounds(&projection, SRECT{0, kSurfaceW * 20, 0, kSurfaceH * 20}, &bounds, true));
    const SRECT want{bounds.xmin, bounds.xmax + kAa - 1, bounds.ymin, bounds.ymax + kAa - 1};
    EXPECT_EQ(renderer.UpdateSurfaceBounds(kAa, 0), want);
    EXPECT_TRUE(heard.calls.empty()) << "no layer shows it yet";
    EXPECT_EQ(renderer.UpdateSurfaceBounds(kAa, 1), want);
    ASSERT_EQ(heard.calls.size(), 1u);
    EXPECT_EQ(heard.calls[0].first, want);
    EXPECT_EQ(heard.calls[0].second, kAa);
    // Every drawn pixel lies inside: the update covers the polygon's last supersampled pixel.
    SBitmap bitmap;
    FillTwoColours(bitmap);
    const MemoryCanvas ours = DrawOurs(&renderer, &bitmap);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t px = reinterpret_cast<const uint32_t*>(ours.Bits() + int64_t{y} * ours.RowBytes())[x];
            if ((px & 0xFFFFFFu) == 0xFFFFFFu) continue;
            EXPECT_TRUE(x * kAa >= want.xmin && x * kAa <= want.xmax && y * kAa >= want.ymin && y * kAa <= want.ymax)
                << x << "," << y;
        }
    // Behind the eye: all zero, and no listener hears of it.
    const std::vector<float> behind = SurfaceTurn(0, 0, 0, 0, -100000);
    renderer.SetMatrix(behind.data());
    ASSERT_TRUE(renderer.ProjectBounds(&projection, SRECT{0, kSurfaceW * 20, 0, kSurfaceH * 20}, &bounds, true));
    EXPECT_EQ(renderer.UpdateSurfaceBounds(kAa, 1), (SRECT{0, 0, 0, 0}));
    EXPECT_EQ(heard.calls.size(), 1u);
}

}  // namespace

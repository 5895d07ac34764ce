// Fill rate of the rasterizer beside cairo's image back end and AGG's scanline rasterizer on the
// same scenes.
#include <agg_basics.h>
#include <agg_conv_curve.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/sobject/ShapeEdgeCollector.h"

namespace {

enum SceneKind { kRects = 0, kTriangles = 1, kCurves = 2, kText = 3 };
// Where the comb's teeth lie: on the stage, half of them past its right end, half past its left.
enum CombPlace { kCombOnStage = 0, kCombHalfRight = 1, kCombHalfLeft = 2 };

// Frame heights measured; the width follows at 16:9.
int WidthFor(int height) { return height * 16 / 9; }

struct Polygon {
    std::vector<double> xy;  // rectangles and triangles: corners; curves: anchor, control pairs
    bool curved = false;
    uint8_t rgba[4];
};

std::vector<Polygon> MakeScene(int kind, int count, int width, int height) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(0, width), uy(0, height), us(4, 60);
    std::vector<Polygon> scene;
    for (int i = 0; i < count; ++i) {
        Polygon p;
        double x = ux(rng), y = uy(rng), s = us(rng);
        if (kind == kRects) {
            p.xy = {x, y, x + s, y, x + s, y + s * 0.7, x, y + s * 0.7};
        } else if (kind == kText && i % 2 == 0) {
            // A text-sized stem: about 1.4 pixels wide, 6 to 12 high, slightly slanted.
            const double h = 6 + s / 10, w = 1.4, slant = h * 0.1;
            p.xy = {x + slant, y, x + slant + w, y, x + w, y + h, x, y + h};
        } else if (kind == kText) {
            // A text-sized bowl: a small curved outline 3 to 6 pixels across.
            p.curved = true;
            const double r = 3 + s / 20;
            const int n = 6;
            for (int k = 0; k < n; ++k) {
                double a = 2 * M_PI * k / n, m = a + M_PI / n;
                p.xy.insert(p.xy.end(), {x + r * std::cos(a), y + r * 1.3 * std::sin(a), x + r * 1.15 * std::cos(m),
                                         y + r * 1.5 * std::sin(m)});
            }
        } else if (kind == kTriangles) {
            p.xy = {x, y, x + s, y + s * 0.3, x + s * 0.2, y + s};
        } else {
            p.curved = true;
            const int n = 8;
            for (int k = 0; k < n; ++k) {
                double a = 2 * M_PI * k / n, m = a + M_PI / n;
                p.xy.insert(p.xy.end(), {x + s * std::cos(a), y + s * std::sin(a), x + s * 1.08 * std::cos(m),
                                         y + s * 1.08 * std::sin(m)});
            }
        }
        p.rgba[0] = static_cast<uint8_t>(rng()), p.rgba[1] = static_cast<uint8_t>(rng());
        p.rgba[2] = static_cast<uint8_t>(rng()), p.rgba[3] = i % 4 == 0 ? 160 : 255;
        scene.push_back(std::move(p));
    }
    return scene;
}

// One shape of `edges` edges: a saw of thin teeth across the stage's height (two edges a tooth)
// closed along its foot, laid as `place` says.
std::vector<Polygon> MakeComb(int edges, int place, int width, int height) {
    const int teeth = edges / 2;
    const double span = place == kCombOnStage ? width : 2.0 * width;
    const double x0 = place == kCombHalfLeft ? -double(width) : 0.0;
    const double pitch = span / teeth;
    Polygon p;
    p.rgba[0] = 30, p.rgba[1] = 60, p.rgba[2] = 190, p.rgba[3] = 255;
    for (int i = 0; i < teeth; ++i) {
        const double x = x0 + i * pitch;
        p.xy.insert(p.xy.end(), {x, double(height) - 2, x + pitch * 0.5, 2.0});
    }
    p.xy.insert(p.xy.end(), {x0 + span, double(height) - 1, x0, double(height) - 1});
    return {p};
}

SPOINT Pt(double x, double y, int aa) {
    return {static_cast<int32_t>(std::lround(x * aa)), static_cast<int32_t>(std::lround(y * aa))};
}

double CairoSeconds(int kind, int count, int height);
double AggSeconds(int kind, int count, int height);

// Draws one frame of the scene: white, then every shape as its own fill.
struct SceneDrawer {
    explicit SceneDrawer(const std::vector<Polygon>& s) : scene(s), edges(s.size(), nullptr) {}
    ~SceneDrawer() {
        for (REdge* e : edges) REdge::FreeList(e);
    }
    SceneDrawer(const SceneDrawer&) = delete;
    SceneDrawer& operator=(const SceneDrawer&) = delete;

    void Draw(RRaster& raster, MemoryCanvas& canvas, int aa) {
        raster.Attach(&canvas, nullptr, aa);
        raster.ResetEdgeTable();
        const uint8_t white[3] = {255, 255, 255};
        raster.SetBackground(white, false, nullptr, 0);
        fills.clear();
        for (size_t i = 0; i < scene.size(); ++i) {
            const Polygon& p = scene[i];
            auto fill = std::make_unique<RFill>();
            fill->SetColor(p.rgba[0], p.rgba[1], p.rgba[2], p.rgba[3]);
            fill->BuildPaint(&raster);
            REdge::FreeList(edges[i]);
            edges[i] = nullptr;
            ShapeEdgeCollector c;
            c.Init(nullptr, nullptr, &edges[i]);
            c.SetFill(fill.get());
            const size_t step = p.curved ? 4 : 2;
            for (size_t k = 0; k < p.xy.size(); k += step) {
                QuadCurve q;
                SPOINT a = Pt(p.xy[k], p.xy[k + 1], aa);
                size_t nextAnchor = (k + step) % p.xy.size();
                SPOINT b = Pt(p.xy[nextAnchor], p.xy[nextAnchor + 1], aa);
                if (p.curved) {
                    QuadCurve::Set(&q, a, Pt(p.xy[k + 2], p.xy[k + 3], aa), b);
                } else {
                    QuadCurve::SetLine(&q, a, b);
                }
                c.AddCurve(q);
            }
            raster.AddEdges(edges[i], fill.get(), nullptr, nullptr);
            fills.push_back(std::move(fill));
        }
        raster.Flush();
        benchmark::DoNotOptimize(canvas.Bits());
    }

    const std::vector<Polygon>& scene;
    std::vector<std::unique_ptr<RFill>> fills;
    std::vector<REdge*> edges;
};

void BM_Raster(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
    const int aa = static_cast<int>(state.range(2)), threads = static_cast<int>(state.range(3));
    const int height = static_cast<int>(state.range(4)), width = WidthFor(height);
    auto scene = MakeScene(kind, count, width, height);
    MemoryCanvas canvas;
    canvas.Allocate(width, height);
    BackgroundThreadPool pool(nullptr);
    RRaster raster(nullptr);
    raster.threadPool = threads > 0 ? &pool : nullptr;
    raster.maxPaintThreads = threads;
    SceneDrawer drawer(scene);
    const auto started = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        ++frames;
        drawer.Draw(raster, canvas, aa);
    }
    const double ours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / double(frames);
    // The peers' frame times and ours over each.
    const double cairo = CairoSeconds(kind, count, height), agg = AggSeconds(kind, count, height);
    state.counters["cairo_ms"] = cairo * 1e3;
    state.counters["ratio"] = ours / cairo;
    state.counters["agg_ms"] = agg * 1e3;
    state.counters["ratio_agg"] = ours / agg;
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(width) * height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["shapes/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

// Banding beside one thread, in one run: each iteration draws the frame once on one thread and
// once with the band threads allowed, alternately, so load falls on both alike. With the work
// threshold off (0) every frame above the pixel floor is banded, as before the threshold.
void BM_Banding(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0)), aa = static_cast<int>(state.range(1));
    const int height = static_cast<int>(state.range(2)), width = WidthFor(height);
    const bool thresholded = state.range(3) != 0;
    auto scene = MakeScene(kTriangles, count, width, height);
    MemoryCanvas one, banded;
    one.Allocate(width, height);
    banded.Allocate(width, height);
    BackgroundThreadPool pool(nullptr);
    RRaster single(nullptr), bands(nullptr);
    bands.threadPool = &pool;
    if (!thresholded) bands.bandingWork = 0;
    SceneDrawer drawer(scene);
    double oneSeconds = 0, bandedSeconds = 0;
    int32_t threadsUsed = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        drawer.Draw(single, one, aa);
        auto t1 = std::chrono::steady_clock::now();
        drawer.Draw(bands, banded, aa);
        auto t2 = std::chrono::steady_clock::now();
        oneSeconds += std::chrono::duration<double>(t1 - t0).count();
        bandedSeconds += std::chrono::duration<double>(t2 - t1).count();
        threadsUsed = bands.lastPaintThreads;
    }
    const double frames = double(state.iterations());
    state.counters["one_us"] = oneSeconds / frames * 1e6;
    state.counters["banded_us"] = bandedSeconds / frames * 1e6;
    state.counters["ratio"] = oneSeconds > 0 ? bandedSeconds / oneSeconds : 0;
    state.counters["threads"] = threadsUsed;
    state.counters["work"] = double(single.lastPaintWork);
}

// One frame of the scene in cairo: white, then every shape with cairo's own antialiasing.
void DrawCairo(cairo_t* cr, const std::vector<Polygon>& scene) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const Polygon& p : scene) {
        cairo_new_path(cr);
        cairo_move_to(cr, p.xy[0], p.xy[1]);
        if (p.curved) {
            for (size_t k = 0; k < p.xy.size(); k += 4) {
                size_t n = (k + 4) % p.xy.size();
                double x0 = p.xy[k], y0 = p.xy[k + 1], qx = p.xy[k + 2], qy = p.xy[k + 3];
                double x1 = p.xy[n], y1 = p.xy[n + 1];
                cairo_curve_to(cr, x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), x1 + 2.0 / 3 * (qx - x1),
                               y1 + 2.0 / 3 * (qy - y1), x1, y1);
            }
        } else {
            for (size_t k = 2; k < p.xy.size(); k += 2) cairo_line_to(cr, p.xy[k], p.xy[k + 1]);
        }
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, p.rgba[0] / 255.0, p.rgba[1] / 255.0, p.rgba[2] / 255.0, p.rgba[3] / 255.0);
        cairo_fill(cr);
    }
    cairo_surface_flush(cairo_get_target(cr));
}

// AGG's canvas: premultiplied BGRA rows like ours and cairo's.
struct AggCanvas {
    using PixelFormat = agg::pixfmt_bgra32_pre;
    AggCanvas(int width, int height)
        : pixels(size_t(width) * height * 4), rows(pixels.data(), unsigned(width), unsigned(height), width * 4),
          format(rows), base(format), solid(base) {}
    std::vector<uint8_t> pixels;
    agg::rendering_buffer rows;
    PixelFormat format;
    agg::renderer_base<PixelFormat> base;
    agg::renderer_scanline_aa_solid<agg::renderer_base<PixelFormat>> solid;
    agg::rasterizer_scanline_aa<> rasterizer;
    agg::scanline_u8 scanline;
};

// One frame of the scene in AGG: white, then every shape with AGG's exact-area coverage; the
// curves are AGG's own quadratic curves flattened by its converter.
void DrawAgg(AggCanvas& canvas, const std::vector<Polygon>& scene) {
    canvas.base.clear(agg::rgba8(255, 255, 255, 255));
    for (const Polygon& p : scene) {
        canvas.rasterizer.reset();
        if (p.curved) {
            agg::path_storage path;
            path.move_to(p.xy[0], p.xy[1]);
            for (size_t k = 0; k < p.xy.size(); k += 4) {
                size_t n = (k + 4) % p.xy.size();
                path.curve3(p.xy[k + 2], p.xy[k + 3], p.xy[n], p.xy[n + 1]);
            }
            path.close_polygon();
            agg::conv_curve<agg::path_storage> curves(path);
            canvas.rasterizer.add_path(curves);
        } else {
            canvas.rasterizer.move_to_d(p.xy[0], p.xy[1]);
            for (size_t k = 2; k < p.xy.size(); k += 2) canvas.rasterizer.line_to_d(p.xy[k], p.xy[k + 1]);
        }
        agg::rgba8 colour(p.rgba[0], p.rgba[1], p.rgba[2], p.rgba[3]);
        canvas.solid.color(colour.premultiply());
        agg::render_scanlines(canvas.rasterizer, canvas.scanline, canvas.solid);
    }
}

// A peer's time for one frame of the scene (the median of five), measured once per scene.
template <typename Draw>
double MedianOfFive(Draw draw) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        draw();
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

double CairoSeconds(int kind, int count, int height) {
    static std::map<std::tuple<int, int, int>, double> measured;
    auto it = measured.find({kind, count, height});
    if (it != measured.end()) return it->second;
    const int width = WidthFor(height);
    auto scene = MakeScene(kind, count, width, height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const double seconds = MedianOfFive([&] { DrawCairo(cr, scene); });
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return measured[{kind, count, height}] = seconds;
}

double AggSeconds(int kind, int count, int height) {
    static std::map<std::tuple<int, int, int>, double> measured;
    auto it = measured.find({kind, count, height});
    if (it != measured.end()) return it->second;
    const int width = WidthFor(height);
    auto scene = MakeScene(kind, count, width, height);
    AggCanvas canvas(width, height);
    return measured[{kind, count, height}] = MedianOfFive([&] { DrawAgg(canvas, scene); });
}

// A comb of many edges at factor 4 beside cairo, on the stage or half off it: edges past the
// stage's right end cost nothing.
void BM_Comb(benchmark::State& state) {
    const int edges = static_cast<int>(state.range(0)), place = static_cast<int>(state.range(1));
    const int height = static_cast<int>(state.range(2)), width = WidthFor(height);
    const std::vector<Polygon> scene = MakeComb(edges, place, width, height);
    MemoryCanvas canvas;
    canvas.Allocate(width, height);
    RRaster raster(nullptr);
    SceneDrawer drawer(scene);
    const auto started = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        ++frames;
        drawer.Draw(raster, canvas, 4);
    }
    const double ours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / double(frames);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const double cairo = MedianOfFive([&] { DrawCairo(cr, scene); });
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["cairo_ms"] = cairo * 1e3;
    state.counters["ratio"] = ours / cairo;
}

void BM_Agg(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
    const int height = static_cast<int>(state.range(2)), width = WidthFor(height);
    auto scene = MakeScene(kind, count, width, height);
    AggCanvas canvas(width, height);
    for (auto _ : state) {
        DrawAgg(canvas, scene);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(width) * height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["shapes/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Cairo(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
    const int height = static_cast<int>(state.range(2)), width = WidthFor(height);
    auto scene = MakeScene(kind, count, width, height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        DrawCairo(cr, scene);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(width) * height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["shapes/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

// kind, shapes, factor, threads, frame height
BENCHMARK(BM_Raster)
    ->ArgsProduct({{kRects, kTriangles, kCurves, kText}, {1000, 10000}, {4, 16}, {0, 15}, {720, 1080}})
    ->Unit(benchmark::kMillisecond);
// shapes, factor, frame height, work threshold on: banded time over one thread's (ratio)
BENCHMARK(BM_Banding)
    ->ArgsProduct({{3, 30, 300, 3000}, {4, 16}, {90, 360, 720}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
// edges, where the teeth lie, frame height
BENCHMARK(BM_Comb)
    ->ArgsProduct({{28000, 280000}, {kCombOnStage, kCombHalfRight, kCombHalfLeft}, {720}})
    ->Unit(benchmark::kMillisecond);
// kind, shapes, frame height
BENCHMARK(BM_Cairo)
    ->ArgsProduct({{kRects, kTriangles, kCurves, kText}, {1000, 10000}, {720, 1080}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Agg)
    ->ArgsProduct({{kRects, kTriangles, kCurves, kText}, {1000, 10000}, {720, 1080}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

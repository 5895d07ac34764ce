// Fill rate of the rasterizer beside cairo's image back end on the same scenes.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/sobject/ShapeEdgeCollector.h"

namespace {

enum SceneKind { kRects = 0, kTriangles = 1, kCurves = 2 };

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

SPOINT Pt(double x, double y, int aa) {
    return {static_cast<int32_t>(std::lround(x * aa)), static_cast<int32_t>(std::lround(y * aa))};
}

double CairoSeconds(int kind, int count);

void BM_Raster(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
    const int aa = static_cast<int>(state.range(2)), threads = static_cast<int>(state.range(3));
    const int width = 1280, height = 720;
    auto scene = MakeScene(kind, count, width, height);
    MemoryCanvas canvas;
    canvas.Allocate(width, height);
    BackgroundThreadPool pool(nullptr);
    RRaster raster(nullptr);
    raster.threadPool = threads > 0 ? &pool : nullptr;
    raster.maxPaintThreads = threads;
    std::vector<std::unique_ptr<RFill>> fills;
    std::vector<REdge*> edges(scene.size(), nullptr);
    const auto started = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        ++frames;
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
    const double ours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / double(frames);
    for (REdge* e : edges) REdge::FreeList(e);
    // The peer's frame time and ours over it.
    const double cairo = CairoSeconds(kind, count);
    state.counters["cairo_ms"] = cairo * 1e3;
    state.counters["ratio"] = ours / cairo;
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(width) * height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["shapes/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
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

// cairo's time for one frame of the scene (the median of five), measured once per scene.
double CairoSeconds(int kind, int count) {
    static std::map<std::pair<int, int>, double> measured;
    auto it = measured.find({kind, count});
    if (it != measured.end()) return it->second;
    auto scene = MakeScene(kind, count, 1280, 720);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
    cairo_t* cr = cairo_create(surface);
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        DrawCairo(cr, scene);
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    std::sort(runs.begin(), runs.end());
    return measured[{kind, count}] = runs[2];
}

void BM_Cairo(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
    const int width = 1280, height = 720;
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

// kind, shapes, factor, threads
BENCHMARK(BM_Raster)
    ->ArgsProduct({{kRects, kTriangles, kCurves}, {1000, 10000}, {4, 16}, {0, 15}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo)->ArgsProduct({{kRects, kTriangles, kCurves}, {1000, 10000}})->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

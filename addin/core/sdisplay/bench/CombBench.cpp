// A shape of very many edges: one polygon zig-zagging 100,000 times across a 640 x 480 stage (a
// comb of full-height teeth), a movie written by the movie writer, drawn through the display list
// at factor 4 beside cairo filling the same path with its own antialiasing; the ratio of our
// frame's time to cairo's is printed.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/sdisplay/testing/CombMovie.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kQualityLevel = 2;  // factor 4

struct Heap {
    Heap() : collector(std::make_unique<TestCollector>()) {}
    std::unique_ptr<TestCollector> collector;
};

double CairoFrameSeconds(int32_t zigs) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    const auto points = CombPoints(zigs, kWidth, kHeight);
    double best = 1e300;
    for (int32_t round = 0; round < 3; ++round) {
        const auto started = std::chrono::steady_clock::now();
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_move_to(cr, points[0].first / 20.0, points[0].second / 20.0);
        for (const auto& [x, y] : points) cairo_line_to(cr, x / 20.0, y / 20.0);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0x20 / 255.0, 0x50 / 255.0, 0xC0 / 255.0);
        cairo_fill(cr);
        cairo_surface_flush(surface);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return best;
}

// One frame of the comb through the display list (the edges built and painted), per iteration.
void BM_CombFrame(benchmark::State& state) {
    const int32_t zigs = static_cast<int32_t>(state.range(0));
    Heap heap;
    RenderingPlayer player(heap.collector->gc());
    if (!LoadMovieOnCanvas(&player, &player.canvas, CombMovie(zigs, kWidth, kHeight, 0xFF2050C0u), kWidth, kHeight,
                           kQualityLevel)) {
        state.SkipWithError("the movie did not load");
        return;
    }
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        player.GetDisplayList()->InvalidateStage();
        const auto started = std::chrono::steady_clock::now();
        player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ++frames;
        benchmark::DoNotOptimize(player.canvas.Bits());
    }
    const double cairo = CairoFrameSeconds(zigs);
    const double ours = seconds / static_cast<double>(std::max<int64_t>(frames, 1));
    state.counters["cairo_ms"] = cairo * 1e3;
    state.counters["ratio"] = ours / cairo;
    std::printf("comb of %d zigs: %.1f ms a frame against cairo's %.1f ms, ratio %.2f\n", zigs, ours * 1e3, cairo * 1e3,
                ours / cairo);
}

}  // namespace

BENCHMARK(BM_CombFrame)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

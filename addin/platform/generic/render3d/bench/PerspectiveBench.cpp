// A 512 x 512 surface turned 35 degrees about y and 20 about x, drawn onto a 640 x 480 stage at
// factor 4 by the 2.5D renderer (projection, clipping, fill and rasterizing), and by llvmpipe (Mesa's
// software GL on surfaceless EGL) drawing the same quad with a perspective-correct texture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/sobject/SBitmap.h"
#include "platform/generic/render3d/PerspectiveRenderer.h"
#include "platform/generic/render3d/testing/LlvmpipeQuad.h"
#include "platform/generic/render3d/testing/SurfaceTurn.h"

namespace {

constexpr int32_t kAa = 4;
constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kSide = 512;

uint32_t Texel(int32_t x, int32_t y) { return 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF); }

// Turned about y, then x, moved to the stage's middle.
std::vector<float> Turned() { return SurfaceTurn(35, 20, 1800, 1200, 2000); }

PerspectiveProjection Stage() {
    return PerspectiveProjection(nullptr, kAa, SRECT{0, kWidth * 20, 0, kHeight * 20}, 55.0);
}

void BM_RendererDrawsTheSurface(benchmark::State& state) {
    SBitmap bitmap;
    bitmap.AllocBits(SBitmap::kFormat32Bit, kSide + 2, kSide + 2);
    bitmap.m_hasTransparency = true;
    for (int32_t y = 0; y < kSide + 2; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bitmap.GetBits() + static_cast<size_t>(y) * bitmap.GetRowBytes());
        for (int32_t x = 0; x < kSide + 2; ++x)
            row[x] = x == 0 || y == 0 || x == kSide + 1 || y == kSide + 1 ? 0 : Texel(x - 1, y - 1);
    }
    const std::vector<float> m = Turned();
    MemoryCanvas canvas;
    canvas.Allocate(kWidth, kHeight);
    PerspectiveRenderer renderer;
    renderer.SetMatrix(m.data());
    renderer.SetBitmapSize(kSide, kSide);
    for (auto _ : state) {
        PerspectiveProjection projection = Stage();
        SRECT bounds;
        renderer.ProjectBounds(&projection, SRECT{0, kSide * 20, 0, kSide * 20}, &bounds, true);
        RRaster raster(nullptr);
        raster.Attach(&canvas, nullptr, kAa);
        raster.ResetEdgeTable();
        const uint8_t white[3] = {255, 255, 255};
        raster.SetBackground(white, false, nullptr, 0);
        renderer.DrawProjected(&raster, &bitmap, 1, nullptr, nullptr, nullptr);
        raster.Flush();
        benchmark::DoNotOptimize(canvas.Bits());
    }
}

void BM_LlvmpipeDrawsTheSurface(benchmark::State& state) {
    std::vector<uint8_t> texels;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const uint32_t t = Texel(x, y);
            texels.insert(texels.end(),
                          {static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t), 255});
        }
    LlvmpipeQuad gl(kWidth, kHeight, kSide, kSide, texels);
    if (!gl.Ready()) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    const std::vector<float> m = Turned();
    const PerspectiveProjection projection = Stage();
    for (auto _ : state) gl.Draw(m.data(), projection);
}

BENCHMARK(BM_RendererDrawsTheSurface)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlvmpipeDrawsTheSurface)->Unit(benchmark::kMicrosecond);

// Prints the renderer's figure beside llvmpipe's, and the ratio.
class PeerReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ours = times.find("BM_RendererDrawsTheSurface");
        const auto peer = times.find("BM_LlvmpipeDrawsTheSurface");
        if (ours == times.end() || peer == times.end() || peer->second <= 0) return;
        std::printf("2.5D renderer: %.1f us a frame; llvmpipe: %.1f us; ratio %.2f\n", ours->second, peer->second,
                    ours->second / peer->second);
    }

private:
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PeerReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// A 512 x 512 translucent bitmap display object redrawn over the stage: blended straight onto the
// canvas, through the rasterizer's bitmap fill, and cairo painting the same image.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/PlayerHooks.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"

namespace {

constexpr int32_t kStage = 600;  // pixels
constexpr int32_t kSide = 512;
constexpr int32_t kAt = 40;

struct Stage {
    Stage() : display(&player) {
        display.SetCamera(SRECT{0, kStage * 20, 0, kStage * 20}, SRECT{0, kStage, 0, kStage}, 2, DisplayList::kShowAll);
        canvas.Allocate(kStage, kStage);
        ch.type = SCharacter::kBitmapObject;
        ch.bitmap = std::make_unique<SBitmap>();
        ch.bitmap->AllocBits(SBitmap::kFormat32Bit, kSide, kSide);
        ch.bitmap->m_hasTransparency = true;
        for (int32_t y = 0; y < kSide; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(ch.bitmap->GetBits() + y * ch.bitmap->GetRowBytes());
            for (int32_t x = 0; x < kSide; ++x) {
                const uint32_t a = static_cast<uint32_t>((x + y) % 256);
                row[x] = a << 24 | (a * (x % 256) / 255) << 16 | (a * (y % 256) / 255) << 8 | a / 2;
            }
        }
        ch.bounds = SRECT{0, kSide * 20, 0, kSide * 20};
        PlaceObject p;
        p.flags = kPlaceHasCharacter | kPlaceHasMatrix;
        p.depth = 1;
        p.character = &ch;
        p.matrix.a = p.matrix.d = 0x10000;
        p.matrix.tx = p.matrix.ty = kAt * 20;
        object = display.PlaceObjectAt(p);
    }
    CorePlayer player;
    DisplayList display;
    MemoryCanvas canvas;
    SCharacter ch;
    SObject* object = nullptr;
};

void Redraw(benchmark::State& state, bool fast) {
    Stage stage;
    DisplayRenderer renderer(&stage.display);
    renderer.SetBitmapFastPath(fast);
    for (auto _ : state) {
        stage.object->Modify(SObject::kChangedDrawing);
        renderer.UpdateScreen(&stage.canvas, 0xFFFFFF);
    }
    if (renderer.BitmapsBlitted() != (fast ? 1 : 0)) state.SkipWithError("the fast path was not taken as asked");
}

void BM_BitmapFastPath(benchmark::State& state) { Redraw(state, true); }
void BM_BitmapRasterized(benchmark::State& state) { Redraw(state, false); }

// The peer: cairo clearing the bitmap's area and painting the image over it.
void BM_CairoBitmapPaint(benchmark::State& state) {
    Stage stage;
    cairo_surface_t* target = cairo_image_surface_create_for_data(stage.canvas.Bits(), CAIRO_FORMAT_ARGB32, kStage,
                                                                  kStage, stage.canvas.RowBytes());
    cairo_surface_t* image = cairo_image_surface_create_for_data(stage.ch.bitmap->GetBits(), CAIRO_FORMAT_ARGB32, kSide,
                                                                 kSide, stage.ch.bitmap->GetRowBytes());
    cairo_t* cr = cairo_create(target);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, kAt - 1, kAt - 1, kSide + 2, kSide + 2);
        cairo_fill(cr);
        cairo_set_source_surface(cr, image, kAt, kAt);
        cairo_paint(cr);
        cairo_surface_flush(target);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    cairo_surface_destroy(target);
}

}  // namespace

BENCHMARK(BM_BitmapFastPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitmapRasterized)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoBitmapPaint)->Unit(benchmark::kMicrosecond);

// Prints the fast path's and the rasterizer's figures beside cairo's, and the ratios.
class PeerReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the mean comes after the runs and stands for them.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto peer = times.find("BM_CairoBitmapPaint");
        if (peer == times.end() || peer->second <= 0) return;
        for (const char* n : {"BM_BitmapFastPath", "BM_BitmapRasterized"}) {
            const auto ours = times.find(n);
            if (ours == times.end()) continue;
            std::printf("%s: %.1f us; cairo painting the bitmap: %.1f us; ratio %.2f\n", n, ours->second, peer->second,
                        ours->second / peer->second);
        }
    }
    std::map<std::string, double> times;
};

int main(int argc, char** argv) {
    // What the program installs before its first player.
    InstallPlayerHooks();
    benchmark::Initialize(&argc, argv);
    PeerReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// A cached sprite of 600 rectangle shapes seen through a 400 x 300 scroll rectangle, scrolled one pixel
// a frame: moving its drawn pixels, drawing it whole every frame, and cairo drawing the same
// rectangles clipped to the rectangle.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/player/PlayerHooks.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"

namespace {

constexpr int32_t kStage = 480;  // pixels
constexpr int32_t kView = 400, kViewHeight = 300;
constexpr int32_t kRects = 600, kPerRow = 30, kCell = 24, kSide = 18;

uint32_t ColorOf(int32_t i) { return 0x204080u + static_cast<uint32_t>(i * 2654435761u) % 0xC0C0C0u; }

struct Scene {
    Scene() : display(&player), renderer(&display) {
        display.SetCamera(SRECT{0, kStage * 20, 0, kStage * 20}, SRECT{0, kStage, 0, kStage}, 2, DisplayList::kShowAll);
        canvas.Allocate(kStage, kStage);
        sprite.type = SCharacter::kSprite;
        PlaceObject p;
        p.flags = kPlaceHasCharacter | kPlaceHasMatrix;
        p.depth = 1;
        p.character = &sprite;
        p.matrix.a = p.matrix.d = 0x10000;
        p.matrix.tx = p.matrix.ty = 40 * 20;
        container = display.PlaceObjectAt(p);
        // The rectangles: shapes inside the sprite, each drawn with the drawing commands.
        shape.type = SCharacter::kShape;
        for (int32_t i = 0; i < kRects; ++i) {
            PlaceObject r;
            r.flags = kPlaceHasCharacter | kPlaceHasMatrix;
            r.parent = container;
            r.depth = 1 + i;
            r.character = &shape;
            r.matrix.a = r.matrix.d = 0x10000;
            r.matrix.tx = (i % kPerRow) * kCell * 20, r.matrix.ty = (i / kPerRow) * kCell * 20;
            SObject* o = display.PlaceObjectAt(r);
            DrawingCommandList* list = DrawingCommandList::Ensure(o);
            list->BeginFill(o, ColorOf(i), false, 100);
            list->MoveTo(o, 0, 0);
            list->LineTo(o, kSide * 20, 0);
            list->LineTo(o, kSide * 20, kSide * 20);
            list->LineTo(o, 0, kSide * 20);
            list->EndFill(o);
        }
        surface = CachedDisplaySurface::Attach(container);
        surface->SetCacheAsBitmap(container, true);
        surface->SetScrollRect(container, true, 0, 0, kView * 20, kViewHeight * 20);
        renderer.UpdateScreen(&canvas, 0xFFFFFF);
    }
    CorePlayer player;
    DisplayList display;
    DisplayRenderer renderer;
    MemoryCanvas canvas;
    SCharacter sprite;
    SCharacter shape;
    SObject* container = nullptr;
    CachedDisplaySurface* surface = nullptr;
};

void Scroll(benchmark::State& state, bool movePixels) {
    Scene scene;
    int32_t x = 0;
    for (auto _ : state) {
        x = (x + 1) % 200;
        scene.surface->SetScrollRect(scene.container, true, x * 20, 0, kView * 20, kViewHeight * 20);
        // A change of the sprite itself makes the whole surface draw again.
        if (!movePixels) scene.container->Modify(SObject::kChangedDrawing);
        scene.renderer.UpdateScreen(&scene.canvas, 0xFFFFFF);
    }
    if (movePixels && scene.surface->PixelScrolls() == 0) state.SkipWithError("the pixels were not moved");
}

void BM_ScrollMovesPixels(benchmark::State& state) { Scroll(state, true); }
void BM_ScrollRedrawsWhole(benchmark::State& state) { Scroll(state, false); }

// The peer: cairo drawing the rectangles under the rectangle's clip each frame.
void BM_CairoScrolledRects(benchmark::State& state) {
    MemoryCanvas canvas;
    canvas.Allocate(kStage, kStage);
    cairo_surface_t* target =
        cairo_image_surface_create_for_data(canvas.Bits(), CAIRO_FORMAT_ARGB32, kStage, kStage, canvas.RowBytes());
    cairo_t* cr = cairo_create(target);
    int32_t x = 0;
    for (auto _ : state) {
        x = (x + 1) % 200;
        cairo_save(cr);
        cairo_rectangle(cr, 40, 40, kView, kViewHeight);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_translate(cr, 40 - x, 40);
        for (int32_t i = 0; i < kRects; ++i) {
            const uint32_t c = ColorOf(i);
            cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
            cairo_rectangle(cr, (i % kPerRow) * kCell, (i / kPerRow) * kCell, kSide, kSide);
            cairo_fill(cr);
        }
        cairo_restore(cr);
        cairo_surface_flush(target);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

}  // namespace

BENCHMARK(BM_ScrollMovesPixels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollRedrawsWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoScrolledRects)->Unit(benchmark::kMicrosecond);

// Prints both figures beside cairo's, and the ratios.
class PeerReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto peer = times.find("BM_CairoScrolledRects");
        if (peer == times.end() || peer->second <= 0) return;
        for (const char* n : {"BM_ScrollMovesPixels", "BM_ScrollRedrawsWhole"}) {
            const auto ours = times.find(n);
            if (ours == times.end()) continue;
            std::printf("%s: %.1f us; cairo drawing the scrolled rectangles: %.1f us; ratio %.2f\n", n, ours->second,
                        peer->second, ours->second / peer->second);
        }
    }

private:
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

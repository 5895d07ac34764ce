// The render update of 1,000 and 10,000 objects when 1 % of them move, or two far apart, against
// cairo redrawing the same stage; 1,000 triangles drawn whole through the display list against
// cairo filling them; and hit testing a point over 10,000 objects, as legacy and as script content.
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
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int32_t kStage = 1000;  // pixels
constexpr int32_t kCell = 8;      // an object's square, pixels

// The triangle of object i, in pixels from its origin: sizes vary so that edges cross pixels at
// every slope.
struct Triangle {
    int32_t x1, y1, x2, y2;
};
Triangle TriangleOf(int32_t i) { return {40, 10 + i % 20, 5 + i % 30, 40}; }

// count small squares in a grid over the stage, each a drawing of its own; or count triangles
// spread over it, overlapping.
struct Stage {
    explicit Stage(int32_t count, bool triangles = false) : display(&player) {
        display.SetCamera(SRECT{0, kStage * 20, 0, kStage * 20}, SRECT{0, kStage, 0, kStage}, 2, DisplayList::kShowAll);
        const int32_t perRow = kStage / (kCell + 2);
        SObject** link = &display.Root()->m_bottomChild;
        for (int32_t i = 0; i < count; ++i) {
            auto* o = new SObject(&player, &display);
            o->m_parent = display.Root();
            o->m_depth = i + 1;
            *link = o;
            link = &o->m_above;
            DrawingCommandList* list = DrawingCommandList::Ensure(o);
            list->BeginFill(o, 0x204080u + static_cast<uint32_t>(i * 7919) % 0xC0C0C0u, false, 100);
            list->MoveTo(o, 0, 0);
            if (triangles) {
                const Triangle t = TriangleOf(i);
                list->LineTo(o, t.x1 * 20, t.y1 * 20);
                list->LineTo(o, t.x2 * 20, t.y2 * 20);
                list->LineTo(o, 0, 0);
                o->m_matrix.tx = (i * 37) % (kStage - 41) * 20;
                o->m_matrix.ty = (i * 91) % (kStage - 41) * 20;
            } else {
                list->LineTo(o, kCell * 20, 0);
                list->LineTo(o, kCell * 20, kCell * 20);
                list->LineTo(o, 0, kCell * 20);
                o->m_matrix.tx = (i % perRow) * (kCell + 2) * 20;
                o->m_matrix.ty = ((i / perRow) % perRow) * (kCell + 2) * 20;
            }
            list->EndFill(o);
            objects.push_back(o);
        }
        canvas.Allocate(kStage, kStage);
    }
    CorePlayer player;
    DisplayList display;
    MemoryCanvas canvas;
    std::vector<SObject*> objects;
};

void BM_RenderUpdate(benchmark::State& state) {
    Stage stage(static_cast<int32_t>(state.range(0)));
    DisplayRenderer renderer(&stage.display);
    renderer.UpdateScreen(&stage.canvas, 0xFFFFFF);
    const size_t moving = std::max<size_t>(stage.objects.size() / 100, 1);
    int32_t step = 0;
    for (auto _ : state) {
        // 1 % of the objects (spread over the stage) move by a pixel and back.
        const int32_t dx = (step++ % 2 == 0) ? 20 : -20;
        for (size_t i = 0; i < moving; ++i) {
            SObject* o = stage.objects[i * 100 % stage.objects.size()];
            o->m_matrix.tx += dx;
            o->Modify(SObject::kChangedDrawing);
        }
        renderer.UpdateScreen(&stage.canvas, 0xFFFFFF);
    }
    state.counters["objects"] = static_cast<double>(stage.objects.size());
}

// Two objects in opposite corners of the stage move by a pixel and back.
void BM_RenderUpdateFarApart(benchmark::State& state) {
    Stage stage(static_cast<int32_t>(state.range(0)));
    DisplayRenderer renderer(&stage.display);
    renderer.UpdateScreen(&stage.canvas, 0xFFFFFF);
    int32_t step = 0;
    for (auto _ : state) {
        const int32_t dx = (step++ % 2 == 0) ? 20 : -20;
        for (SObject* o : {stage.objects.front(), stage.objects.back()}) {
            o->m_matrix.tx += dx;
            o->Modify(SObject::kChangedDrawing);
        }
        renderer.UpdateScreen(&stage.canvas, 0xFFFFFF);
    }
    state.counters["objects"] = static_cast<double>(stage.objects.size());
}

// Frames of cairo painting the stage white, then each object as `fill(cr, index, object)` draws it.
template <typename Fill>
void CairoFrames(benchmark::State& state, Stage& stage, Fill fill) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(stage.canvas.Bits(), CAIRO_FORMAT_ARGB32, kStage,
                                                                   kStage, stage.canvas.RowBytes());
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (size_t i = 0; i < stage.objects.size(); ++i) fill(cr, i, *stage.objects[i]);
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["objects"] = static_cast<double>(stage.objects.size());
}

// The peer: cairo repainting the whole stage of the same squares.
void BM_CairoRepaint(benchmark::State& state) {
    Stage stage(static_cast<int32_t>(state.range(0)));
    CairoFrames(state, stage, [](cairo_t* cr, size_t, const SObject& o) {
        cairo_rectangle(cr, o.m_matrix.tx / 20.0, o.m_matrix.ty / 20.0, kCell, kCell);
        cairo_set_source_rgb(cr, 0.2, 0.3, 0.6);
        cairo_fill(cr);
    });
}

// Every one of the triangles moves by a pixel and back each frame, so the whole stage is drawn
// again through the display list; the peer, cairo filling the same triangles in their colours.
void BM_DisplayListTriangles(benchmark::State& state) {
    Stage stage(static_cast<int32_t>(state.range(0)), true);
    DisplayRenderer renderer(&stage.display);
    renderer.UpdateScreen(&stage.canvas, 0xFFFFFF);
    int32_t step = 0;
    for (auto _ : state) {
        const int32_t dx = (step++ % 2 == 0) ? 20 : -20;
        for (SObject* o : stage.objects) {
            o->m_matrix.tx += dx;
            o->Modify(SObject::kChangedDrawing);
        }
        renderer.UpdateScreen(&stage.canvas, 0xFFFFFF);
    }
    state.counters["objects"] = static_cast<double>(stage.objects.size());
}

void BM_CairoTriangles(benchmark::State& state) {
    Stage stage(static_cast<int32_t>(state.range(0)), true);
    CairoFrames(state, stage, [](cairo_t* cr, size_t i, const SObject& o) {
        const Triangle t = TriangleOf(static_cast<int32_t>(i));
        const double x = o.m_matrix.tx / 20.0, y = o.m_matrix.ty / 20.0;
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + t.x1, y + t.y1);
        cairo_line_to(cr, x + t.x2, y + t.y2);
        cairo_close_path(cr);
        const uint32_t rgb = 0x204080u + static_cast<uint32_t>(i * 7919) % 0xC0C0C0u;
        cairo_set_source_rgb(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
        cairo_fill(cr);
    });
}

// Hit tests at points spread over the stage: the shape hit test of drop targets, and the mouse's,
// which first asks the player which clips take the mouse through script.
template <SObject* (DisplayHitTest::*Test)(DisplayList*, int32_t, int32_t)>
void HitTestsOver(benchmark::State& state, Stage* stage) {
    DisplayHitTest hits;
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t x = (i * 37) % (kStage * 20);
        const int32_t y = (i * 91) % (kStage * 20);
        ++i;
        benchmark::DoNotOptimize((hits.*Test)(&stage->display, x, y));
    }
    state.counters["objects"] = static_cast<double>(stage->objects.size());
}
template <SObject* (DisplayHitTest::*Test)(DisplayList*, int32_t, int32_t)>
void HitTests(benchmark::State& state) {
    Stage stage(static_cast<int32_t>(state.range(0)));
    HitTestsOver<Test>(state, &stage);
}
void BM_HitTest(benchmark::State& state) { HitTests<&DisplayHitTest::FindObjectAtPoint>(state); }
void BM_MouseHitTest(benchmark::State& state) { HitTests<&DisplayHitTest::HitTestPoint>(state); }

// What a script binding tells the pointer walk: the facts hang off the node, as a bound script
// object does, so asking costs what the bindings' answer costs.
bool BenchMouseFacts(SObject* node, DisplayHitTest::ScriptMouseFacts* out) {
    const auto* facts = static_cast<const DisplayHitTest::ScriptMouseFacts*>(node->GetScriptObject());
    if (facts == nullptr) return false;
    *out = *facts;
    return true;
}

// The same squares as script content: each square a Sprite drawing itself, each row of them in a
// Sprite nested kNestedSprites deep under the stage.
void BM_ScriptMouseHitTest(benchmark::State& state) {
    constexpr int32_t kNestedSprites = 8;
    Stage stage(static_cast<int32_t>(state.range(0)));
    DisplayHitTest::ScriptMouseFacts sprite;
    sprite.interactive = sprite.container = true;
    SObject* root = stage.display.Root();
    std::vector<SObject*> bound{root};
    root->m_bottomChild = nullptr;
    const size_t perRow = kStage / (kCell + 2);
    SObject** rowLink = &root->m_bottomChild;
    SObject** leafLink = nullptr;
    SObject* row = nullptr;
    for (size_t i = 0; i < stage.objects.size(); ++i) {
        if (i % perRow == 0) {
            SObject* parent = root;
            SObject** link = rowLink;
            for (int32_t level = 0; level < kNestedSprites; ++level) {
                auto* g = new SObject(&stage.player, &stage.display);
                g->m_parent = parent;
                g->m_depth = static_cast<int32_t>(i / perRow) + 1;
                *link = g;
                if (level == 0) rowLink = &g->m_above;
                bound.push_back(g);
                parent = g;
                link = &g->m_bottomChild;
            }
            row = parent;
            leafLink = link;
        }
        SObject* o = stage.objects[i];
        o->m_parent = row;
        o->m_above = nullptr;
        *leafLink = o;
        leafLink = &o->m_above;
    }
    for (SObject* g : bound) g->SetScriptObject(&sprite);
    for (SObject* o : stage.objects) o->SetScriptObject(&sprite);
    auto* previous = DisplaySetters::s_hooks.scriptMouseFacts;
    DisplaySetters::s_hooks.scriptMouseFacts = BenchMouseFacts;
    HitTestsOver<&DisplayHitTest::HitTestPoint>(state, &stage);
    DisplaySetters::s_hooks.scriptMouseFacts = previous;
    // Unbound again, the nodes go with the stage's tree.
    for (SObject* g : bound) g->SetScriptObject(nullptr);
    for (SObject* o : stage.objects) o->SetScriptObject(nullptr);
}

}  // namespace

BENCHMARK(BM_RenderUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderUpdateFarApart)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoRepaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplayListTriangles)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoTriangles)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTest)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseHitTest)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptMouseHitTest)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Prints each render update's figure beside cairo's repaint of the same stage, and the ratio.
class PeerReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // "<what>: <ours> us; <peer's what>: <peer> us; ratio <ours/peer>", when both ran.
        auto line = [&](const std::string& oursName, const std::string& peerName, const std::string& what,
                        const char* peerWhat) {
            const auto ours = times.find(oursName);
            const auto peer = times.find(peerName);
            if (ours == times.end() || peer == times.end() || peer->second <= 0) return;
            std::printf("%s: %.1f us; %s: %.1f us; ratio %.2f\n", what.c_str(), ours->second, peerWhat, peer->second,
                        ours->second / peer->second);
        };
        for (const char* n : {"1000", "10000"})
            line(std::string("BM_RenderUpdate/") + n, std::string("BM_CairoRepaint/") + n,
                 std::string("render update of ") + n + " objects, 1% moving", "cairo repainting them");
        line("BM_DisplayListTriangles/1000", "BM_CairoTriangles/1000", "1000 triangles drawn through the display list",
             "cairo filling them");
        line("BM_RenderUpdateFarApart/10000", "BM_CairoRepaint/10000",
             "render update of 10000 objects, two far apart moving", "cairo repainting them");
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

// The heartbeat's cost per frame with an empty movie and with 1,000 display objects, and mouse
// routing over 10,000 objects. "frames_per_interval" is how many frames fit in a 60 fps interval:
// a frame must leave at least 90 % of it free (10 or more).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/MouseEventDispatcher.h"
#include "core/player/StageHitTest.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr double k60HzIntervalS = 1.0 / 60;

class BenchPlayer : public CorePlayer {
public:
    explicit BenchPlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr) {}
    int32_t GetTime() override { return now; }
    int32_t now = 1000;
};

// Every object has a script object; dispatch only counts.
class CountingEvents : public MouseEventDispatcher {
public:
    const void* GetScriptObject(SObject* object) override { return object; }
    int32_t BuildAncestorChain(const void* scriptObject, const void** out) override {
        int32_t n = 0;
        for (auto* o = static_cast<SObject*>(const_cast<void*>(scriptObject)); o != nullptr && n < kMaxChain;
             o = o->m_parent)
            out[n++] = o;
        return n;
    }
    bool FindStage(const void*) override { return true; }
    bool DoubleClickEnabled(const void*) override { return false; }
    bool CanAccessRoot(const void*) override { return true; }
    bool DispatchMouseEvent(const void*, const char*, bool, const void*, int32_t, int32_t, bool) override {
        ++events;
        return true;
    }
    int64_t events = 0;
};

// objects squares of 200 twips in rows across the stage, each at its own depth, placed in the
// first of frames frames.
std::vector<uint8_t> MovieWithObjects(int32_t objects, int32_t frames) {
    DwzWriter movie(10, SRECT{0, 11000, 0, 8000}, 60 << 8);
    movie.DefineSolidBox(1, 200, 200, 0xFF3366CCu);
    for (int32_t i = 0; i < objects; ++i) {
        GeomMatrix at;
        at.a = at.d = 0x10000;
        at.tx = (i % 50) * 220;
        at.ty = (i / 50) % 36 * 220;
        movie.PlaceObject2(static_cast<uint16_t>(i + 1), 1, &at, nullptr, nullptr);
    }
    for (int32_t i = 0; i < frames; ++i) movie.ShowFrame();
    return movie.Finish(false);
}

struct Stage {
    Stage(int32_t objects, int32_t frames) {
        if (zvm::GCHeap::instance() == nullptr) zvm::GCHeap::init(zvm::GCHeapConfig());
        gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), zvm::GCConfig());
        player = std::make_unique<BenchPlayer>(gc.get());
        const std::vector<uint8_t> bytes = MovieWithObjects(objects, frames);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        player->timelineStarted = true;
        player->OnMovieStart();
    }
    ~Stage() {
        player.reset();
        gc.reset();
    }
    std::unique_ptr<zvm::GC> gc;
    std::unique_ptr<BenchPlayer> player;
};

// Arguments: display objects, frames. With two frames the timeline loops every other frame, and
// each loop back to frame 0 places its objects again; with 10,000 frames it almost never does.
void BM_HeartbeatPerFrame(benchmark::State& state) {
    Stage stage(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const double interval = stage.player->RootFrameInterval();
    int64_t frames = 0;
    for (auto _ : state) {
        stage.player->now = static_cast<int32_t>(stage.player->nextFrameTime + 0.5);
        stage.player->DoPlay(true);
        ++frames;
    }
    state.counters["frames_run"] = static_cast<double>(stage.player->framesRun);
    // Frames that fit in one 60 fps interval: 10 or more leaves 90 % of it free.
    state.counters["frames_per_interval"] =
        benchmark::Counter(static_cast<double>(frames) * k60HzIntervalS, benchmark::Counter::kIsRate);
    state.counters["interval_ms"] = interval;
}
BENCHMARK(BM_HeartbeatPerFrame)->Args({0, 2})->Args({1000, 10000})->Args({1000, 2})->Unit(benchmark::kMicrosecond);

void BM_MouseRouting(benchmark::State& state) {
    Stage stage(static_cast<int32_t>(state.range(0)), 1);
    BoundsHitTest hits;
    CountingEvents events;
    stage.player->hitTest = &hits;
    stage.player->mouseDispatcher = &events;
    int32_t step = 0;
    for (auto _ : state) {
        const int32_t x = 100 + (step % 50) * 220, y = 100 + (step / 50 % 36) * 220;
        ++step;
        benchmark::DoNotOptimize(
            stage.player->RouteMouseEvent(stage.player->GetDisplayList(), CorePlayer::kMouseMove, x, y, 0, nullptr));
    }
    state.counters["events"] = static_cast<double>(events.events);
}
BENCHMARK(BM_MouseRouting)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

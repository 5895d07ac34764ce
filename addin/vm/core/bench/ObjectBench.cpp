// Dynamic properties of a plain script object beside absl::flat_hash_map: setting and getting
// 1M interned string keys (the same atoms for both). Prints each pair's ratio.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchToplevel.h"
#include "benchreport/RatioReporter.h"
#include "vm/core/Domain.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/builtins/ObjectClass.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GCRoot.h"

namespace {

constexpr int kKeys = 1 << 20;

// One collector, engine and toplevel entered by the benchmark thread for the whole run, with the
// keys interned once and held.
struct World {
    World() {
        TestZvmCore* core = engine.core();
        held = std::make_unique<Held>(engine.gc());
        bootBenchToplevel(core, model, *held);
        // The root covers the keys before the first is made: a collection meets every one.
        keys.assign(kKeys, kEmptyAtom);
        keyRoot = std::make_unique<zvm::GCRoot>(engine.gc(), keys.data(), keys.size() * sizeof(Atom));
        for (int i = 0; i < kKeys; ++i) {
            String* key = core->internString(core->newStringLatin1(("key" + std::to_string(i)).c_str()));
            key->incrementRef();
            keys[i] = key->toAtom();
        }
    }
    ~World() {
        keyRoot.reset();
        for (Atom k : keys) static_cast<String*>(atomPtr(k))->decrementRef();
        held.reset();
        model.reset();
        engine.destroyCore();
    }
    ObjectClass* objectClass() { return static_cast<ObjectClass*>(held->toplevel->objectClass()); }

    struct Held : zvm::GCRoot {
        explicit Held(zvm::GC* gc) : zvm::GCRoot(gc, this, sizeof *this) {}
        Domain* domain = nullptr;
        Toplevel* toplevel = nullptr;
        void* script = nullptr;
        ZvmObject* object = nullptr;
    };
    TestEngine engine;
    std::unique_ptr<TraitsTypeModel> model;
    std::unique_ptr<Held> held;
    std::vector<Atom> keys;
    std::unique_ptr<zvm::GCRoot> keyRoot;
};

World& world() {
    static World w;
    return w;
}

ZvmObject* filledObject() {
    World& w = world();
    ZvmObject* o = w.objectClass()->createInstance();
    w.held->object = o;
    for (int i = 0; i < kKeys; ++i) o->setAtomProperty(w.keys[i], w.keys[i]);
    return o;
}

void OursSet(benchmark::State& state) {
    for (auto _ : state) {
        ZvmObject* o = filledObject();
        benchmark::DoNotOptimize(o);
        world().held->object = nullptr;
    }
}

void PeerAbslSet(benchmark::State& state) {
    const std::vector<Atom>& keys = world().keys;
    for (auto _ : state) {
        absl::flat_hash_map<Atom, Atom> map;
        for (int i = 0; i < kKeys; ++i) map[keys[i]] = keys[i];
        benchmark::DoNotOptimize(map.size());
    }
}

void OursGet(benchmark::State& state) {
    ZvmObject* o = filledObject();
    const std::vector<Atom>& keys = world().keys;
    for (auto _ : state) {
        Atom sum = 0;
        for (int i = 0; i < kKeys; ++i) sum += o->getAtomProperty(keys[i]);
        benchmark::DoNotOptimize(sum);
    }
    world().held->object = nullptr;
}

void PeerAbslGet(benchmark::State& state) {
    const std::vector<Atom>& keys = world().keys;
    absl::flat_hash_map<Atom, Atom> map;
    for (int i = 0; i < kKeys; ++i) map[keys[i]] = keys[i];
    for (auto _ : state) {
        Atom sum = 0;
        for (int i = 0; i < kKeys; ++i) sum += map.find(keys[i])->second;
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(OursSet)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerAbslSet)->Unit(benchmark::kMillisecond);
BENCHMARK(OursGet)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerAbslGet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    world();
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    std::printf("\n%-30s %12s %12s %8s\n", "1M string keys, median s", "ours", "absl", "ours/absl");
    for (const char* what : {"Set", "Get"}) {
        const double ours = reporter.medianRealSeconds(std::string("Ours") + what);
        const double peer = reporter.medianRealSeconds(std::string("PeerAbsl") + what);
        if (ours > 0 && peer > 0) std::printf("%-30s %12.3g %12.3g %8.2f\n", what, ours, peer, ours / peer);
    }
    benchmark::Shutdown();
    return 0;
}

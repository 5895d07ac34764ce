// The subtype test of type records beside the language's own, dynamic_cast over a class chain of
// the same shape: an ancestor at depth 5 (a primary entry: one load, one compare), one at depth
// 8 (secondary: found in the list once, then through the cache) and a type off the chain (a miss,
// then through the negative cache). Prints each pair's ratio.
#include <benchmark/benchmark.h>

#include <vector>

#include "PairingReporter.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GCRoot.h"

namespace {

ZvmCore* gCore = nullptr;

// The peer's chain: L0 <- L1 <- ... <- L9, and Off beside L3.
struct L0 {
    virtual ~L0() = default;
};
struct L1 : L0 {};
struct L2 : L1 {};
struct L3 : L2 {};
struct L4 : L3 {};
struct L5 : L4 {};
struct L6 : L5 {};
struct L7 : L6 {};
struct L8 : L7 {};
struct L9 : L8 {};
struct Off : L3 {};

struct Fixture {
    Fixture() {
        pool = new (gCore->gc(), zvm::kGCZero) AbcPool(gCore, true, 0);
        held[0] = pool;
        Traits* base = nullptr;
        for (int depth = 0; depth <= 9; ++depth) {
            base = Traits::newTraits(pool, base, 32, 0, nullptr, Traits::kNoAbcTraits);
            chain.push_back(base);
        }
        off = Traits::newTraits(pool, chain[3], 32, 0, nullptr, Traits::kNoAbcTraits);
        held[1] = off;
        deepest = new L9;
    }
    AbcPool* pool;
    std::vector<Traits*> chain;
    Traits* off;
    L0* deepest;
    // The pool's class list does not hold these records: the root sees every one through the
    // primary entries of the deepest, and off itself.
    void* held[3] = {};
    zvm::GCRoot root{gCore->gc(), held, sizeof held};
};

Fixture* gFixture = nullptr;
Fixture& fixture() {
    if (gFixture == nullptr) {
        gFixture = new Fixture;
        gFixture->held[2] = gFixture->chain.back();
    }
    return *gFixture;
}

template <class T>
T* castOf(L0* object) {
    benchmark::DoNotOptimize(object);
    return dynamic_cast<T*>(object);
}

void OursPrimaryAncestor(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.chain[9]->subtypeof(f.chain[5]));
}
void PeerDynamicCastPrimaryAncestor(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(castOf<L5>(f.deepest));
}
void OursSecondaryAncestor(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.chain[9]->subtypeof(f.chain[8]));
}
void PeerDynamicCastSecondaryAncestor(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(castOf<L8>(f.deepest));
}
void OursMiss(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.chain[9]->subtypeof(f.off));
}
void PeerDynamicCastMiss(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(castOf<Off>(f.deepest));
}

BENCHMARK(OursPrimaryAncestor);
BENCHMARK(PeerDynamicCastPrimaryAncestor);
BENCHMARK(OursSecondaryAncestor);
BENCHMARK(PeerDynamicCastSecondaryAncestor);
BENCHMARK(OursMiss);
BENCHMARK(PeerDynamicCastMiss);

}  // namespace

int main(int argc, char** argv) { return runBenchmarksWithEngine(argc, argv, &gCore); }

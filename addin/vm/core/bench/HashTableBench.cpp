// The embedded hash table beside absl::flat_hash_map and std::unordered_map: inserting, getting
// and enumerating 1M int keys. Prints each pair's ratio.
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"

#include "benchreport/RatioReporter.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

constexpr int kKeys = 1 << 20;

Atom keyOf(int i) { return intToAtomFast(static_cast<int64_t>(i) * 7); }

// One collector entered by the benchmark thread for the whole run.
TestEngine& world() {
    static TestEngine engine;
    return engine;
}

HeapHashTable* filledTable() {
    auto* table = new (world().gc()) HeapHashTable(2);
    for (int i = 0; i < kKeys; ++i) table->table().add(keyOf(i), keyOf(i));
    return table;
}

void OursInsert(benchmark::State& state) {
    for (auto _ : state) {
        HeapHashTable* table = filledTable();
        void* held = table;
        zvm::GCRoot root(world().gc(), &held, sizeof held);
        benchmark::DoNotOptimize(table->table().size());
        table->table().destroy();
    }
}

template <typename Map>
Map filledMap() {
    Map map;
    for (int i = 0; i < kKeys; ++i) map[keyOf(i)] = keyOf(i);
    return map;
}

template <typename Map>
void PeerInsert(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(filledMap<Map>().size());
}

void OursGet(benchmark::State& state) {
    HeapHashTable* table = filledTable();
    void* held = table;
    zvm::GCRoot root(world().gc(), &held, sizeof held);
    for (auto _ : state) {
        Atom sum = 0;
        for (int i = 0; i < kKeys; ++i) sum += table->table().get(keyOf(i));
        benchmark::DoNotOptimize(sum);
    }
    table->table().destroy();
}

template <typename Map>
void PeerGet(benchmark::State& state) {
    const Map map = filledMap<Map>();
    for (auto _ : state) {
        Atom sum = 0;
        for (int i = 0; i < kKeys; ++i) sum += map.find(keyOf(i))->second;
        benchmark::DoNotOptimize(sum);
    }
}

void OursEnumerate(benchmark::State& state) {
    HeapHashTable* table = filledTable();
    void* held = table;
    zvm::GCRoot root(world().gc(), &held, sizeof held);
    EmbeddedHashTable& t = table->table();
    for (auto _ : state) {
        Atom sum = 0;
        for (int32_t i = t.nextNameIndex(0); i != 0; i = t.nextNameIndex(i)) sum += t.keyAt(i) ^ t.valueAt(i);
        benchmark::DoNotOptimize(sum);
    }
    t.destroy();
}

template <typename Map>
void PeerEnumerate(benchmark::State& state) {
    const Map map = filledMap<Map>();
    for (auto _ : state) {
        Atom sum = 0;
        for (const auto& [key, value] : map) sum += key ^ value;
        benchmark::DoNotOptimize(sum);
    }
}

using Absl = absl::flat_hash_map<Atom, Atom>;
using Std = std::unordered_map<Atom, Atom>;

BENCHMARK(OursInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerInsert<Absl>)->Name("AbslInsert")->Unit(benchmark::kMillisecond);
BENCHMARK(PeerInsert<Std>)->Name("StdInsert")->Unit(benchmark::kMillisecond);
BENCHMARK(OursGet)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerGet<Absl>)->Name("AbslGet")->Unit(benchmark::kMillisecond);
BENCHMARK(PeerGet<Std>)->Name("StdGet")->Unit(benchmark::kMillisecond);
BENCHMARK(OursEnumerate)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerEnumerate<Absl>)->Name("AbslEnumerate")->Unit(benchmark::kMillisecond);
BENCHMARK(PeerEnumerate<Std>)->Name("StdEnumerate")->Unit(benchmark::kMillisecond);

void PrintRatio(const benchreport::CRatioReporter& r, const std::string& what) {
    const double ours = r.medianRealSeconds("Ours" + what);
    for (const char* peer : {"Absl", "Std"}) {
        const double theirs = r.medianRealSeconds(peer + what);
        if (ours > 0 && theirs > 0)
            std::printf("%-12s vs %-5s %12.3g %12.3g %8.2f\n", what.c_str(), peer, ours, theirs, ours / theirs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    world();
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    std::printf("\n%-21s %12s %12s %8s\n", "1M int keys, median s", "ours", "peer", "ours/peer");
    for (const char* what : {"Insert", "Get", "Enumerate"}) PrintRatio(reporter, what);
    benchmark::Shutdown();
    return 0;
}

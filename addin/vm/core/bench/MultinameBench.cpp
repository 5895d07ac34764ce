// MultinameTable lookups by name and namespace and by name and namespace set, beside
// absl::flat_hash_map keyed by the same (name, namespace) pairs (a set lookup probes the map once
// per member). Prints each pair's ratio.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "PairingReporter.h"
#include "vm/core/MultinameTable.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GCRoot.h"

namespace {

constexpr int kNames = 4096;

ZvmCore* gCore = nullptr;

struct Fixture {
    Fixture() {
        zvm::GC* gc = gCore->gc();
        String* empty = gCore->emptyString();
        String* otherUri = gCore->internStringLatin1("other");
        String* thirdUri = gCore->internStringLatin1("third");
        pub = new (gc) Namespace(empty->toAtom(), empty, NamespaceKind::Public, 0);
        other = new (gc) Namespace(kUndefinedAtom, otherUri, NamespaceKind::PackageInternal, 0);
        third = new (gc) Namespace(kUndefinedAtom, thirdUri, NamespaceKind::Protected, 0);
        pub->incrementRef();
        other->incrementRef();
        third->incrementRef();
        set = NamespaceSet::create(gc, 3);
        set->set(0, third);
        set->set(1, other);
        set->set(2, pub);
        table = MultinameBindingTable::create(gc, 8);
        for (int i = 0; i < kNames; ++i) {
            std::string text = "name" + std::to_string(i);
            String* name = gCore->internStringLatin1(text.c_str(), static_cast<int32_t>(text.size()));
            Namespace* ns = i % 2 == 0 ? pub : other;
            table->add(name, ns, static_cast<uintptr_t>(i + 1) << 3);
            peer[{name, ns}] = static_cast<uintptr_t>(i + 1) << 3;
            names.push_back(name);
            home.push_back(ns);
        }
        held[0] = table;
        held[1] = set;
    }
    Namespace* pub;
    Namespace* other;
    Namespace* third;
    NamespaceSet* set;
    MultinameBindingTable* table;
    void* held[2] = {};
    zvm::GCRoot root{gCore->gc(), held, sizeof held};
    std::vector<String*> names;
    std::vector<Namespace*> home;
    absl::flat_hash_map<std::pair<const String*, const Namespace*>, uintptr_t> peer;
};

// Made on first use while the engine lives; kept to the end of the run.
Fixture* gFixture = nullptr;
Fixture& fixture() {
    if (gFixture == nullptr) gFixture = new Fixture;
    return *gFixture;
}

void OursGetByNamespace(benchmark::State& state) {
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.table->get(f.names[i], f.home[i]));
        i = (i + 1) % kNames;
    }
}

void PeerAbslGetByNamespace(benchmark::State& state) {
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        auto it = f.peer.find({f.names[i], f.home[i]});
        benchmark::DoNotOptimize(it != f.peer.end() ? it->second : 0);
        i = (i + 1) % kNames;
    }
}

void OursGetByNamespaceSet(benchmark::State& state) {
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.table->getForSet(f.names[i], f.set)->value);
        i = (i + 1) % kNames;
    }
}

void PeerAbslGetByNamespaceSet(benchmark::State& state) {
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        uintptr_t value = 0;
        for (uint32_t k = 0; k < f.set->count() && value == 0; ++k) {
            auto it = f.peer.find({f.names[i], f.set->nsAt(k)});
            if (it != f.peer.end()) value = it->second;
        }
        benchmark::DoNotOptimize(value);
        i = (i + 1) % kNames;
    }
}

BENCHMARK(OursGetByNamespace);
BENCHMARK(PeerAbslGetByNamespace);
BENCHMARK(OursGetByNamespaceSet);
BENCHMARK(PeerAbslGetByNamespaceSet);

}  // namespace

int main(int argc, char** argv) { return runBenchmarksWithEngine(argc, argv, &gCore); }

// Allocation and collection throughput of the collector beside the Boehm collector and glibc
// malloc/free with manual frees (binary trees, many small strings), and the fixed-size allocator
// beside glibc malloc and mimalloc. Prints each pair's ratio and the collector's longest pauses.
#include "vmmemory/FixedMalloc.h"
#include "vmmemory/GC.h"
#include "vmmemory/GCHeap.h"
#include "vmmemory/GCObject.h"
#include "vmmemory/GCThreadScope.h"
#include "vmmemory/VMPlatform.h"

#include <benchmark/benchmark.h>
#include <gc.h>
#include <mimalloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kTreeDepth = 14;
constexpr int kStrings = 100000;
constexpr int kKeepEvery = 100;
constexpr int kFixedBatch = 1000;

struct Node : zvm::GCTraceableObject {
#define BENCH_NODE_FIELDS(F) F(zvm::GCMember<Node>, left) F(zvm::GCMember<Node>, right)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, BENCH_NODE_FIELDS)
};

struct PlainNode {
    PlainNode* left;
    PlainNode* right;
};

Node* ourTree(zvm::GC* gc, int depth) {
    Node* node = new (gc) Node();
    if (depth > 0) {
        node->left = ourTree(gc, depth - 1);
        node->right = ourTree(gc, depth - 1);
    }
    return node;
}

PlainNode* boehmTree(int depth) {
    auto* node = static_cast<PlainNode*>(GC_MALLOC(sizeof(PlainNode)));
    if (depth > 0) {
        node->left = boehmTree(depth - 1);
        node->right = boehmTree(depth - 1);
    }
    return node;
}

PlainNode* mallocTree(int depth) {
    auto* node = static_cast<PlainNode*>(std::malloc(sizeof(PlainNode)));
    node->left = depth > 0 ? mallocTree(depth - 1) : nullptr;
    node->right = depth > 0 ? mallocTree(depth - 1) : nullptr;
    return node;
}

void freeTree(PlainNode* node) {
    if (node != nullptr) {
        freeTree(node->left);
        freeTree(node->right);
        std::free(node);
    }
}

zvm::GC* ourCollector() {
    static zvm::GC* gc = [] {
        zvm::GCHeap::init(zvm::GCHeapConfig());
        zvm::GCConfig config;
        return new zvm::GC(zvm::GCHeap::instance(), config);
    }();
    return gc;
}

void BinaryTrees_Ours(benchmark::State& state) {
    zvm::GC* gc = ourCollector();
    zvm::GCThreadScope scope(gc);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ourTree(gc, kTreeDepth));
    }
    double frequency = static_cast<double>(zvm::Platform::performanceFrequency());
    state.counters["longest_slice_us"] = static_cast<double>(gc->policy().longestPhaseTicks(zvm::GCPolicyManager::kPhaseIncrementalMark)) * 1e6 / frequency;
    state.counters["longest_final_mark_us"] = static_cast<double>(gc->policy().longestPhaseTicks(zvm::GCPolicyManager::kPhaseFinalScan)) * 1e6 / frequency;
    state.counters["longest_sweep_us"] = static_cast<double>(gc->policy().longestPhaseTicks(zvm::GCPolicyManager::kPhaseSweep)) * 1e6 / frequency;
}

// The pauses the mutator sees: every allocation is timed, and those that ran collection work
// (longer than a plain allocation) are counted by duration.
std::vector<uint64_t> gPauses;

Node* timedTree(zvm::GC* gc, int depth) {
    uint64_t start = zvm::Platform::performanceCounter();
    Node* node = new (gc) Node();
    uint64_t spent = zvm::Platform::performanceCounter() - start;
    if (spent > 20000) {
        gPauses.push_back(spent);
    }
    if (depth > 0) {
        node->left = timedTree(gc, depth - 1);
        node->right = timedTree(gc, depth - 1);
    }
    return node;
}

void printPauseDistribution() {
    if (gPauses.empty()) {
        return;
    }
    std::sort(gPauses.begin(), gPauses.end());
    double toMicros = 1e6 / static_cast<double>(zvm::Platform::performanceFrequency());
    auto at = [&](double q) { return static_cast<double>(gPauses[static_cast<size_t>(q * static_cast<double>(gPauses.size() - 1))]) * toMicros; };
    std::printf("pauses over 20 us in binary trees: %zu; p50 %.0f us, p90 %.0f us, p99 %.0f us, max %.0f us\n",
                gPauses.size(), at(0.5), at(0.9), at(0.99), at(1.0));
}

void BinaryTrees_OursTimed(benchmark::State& state) {
    zvm::GC* gc = ourCollector();
    zvm::GCThreadScope scope(gc);
    for (auto _ : state) {
        benchmark::DoNotOptimize(timedTree(gc, kTreeDepth));
    }
}

void BinaryTrees_Boehm(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(boehmTree(kTreeDepth));
    }
}

void BinaryTrees_Malloc(benchmark::State& state) {
    for (auto _ : state) {
        PlainNode* tree = mallocTree(kTreeDepth);
        benchmark::DoNotOptimize(tree);
        freeTree(tree);
    }
}

void SmallStrings_Ours(benchmark::State& state) {
    zvm::GC* gc = ourCollector();
    zvm::GCThreadScope scope(gc);
    std::vector<void*> kept(kStrings / kKeepEvery);
    zvm::GCRoot root(gc, kept.data(), kept.size() * sizeof(void*));
    for (auto _ : state) {
        for (int i = 0; i < kStrings; ++i) {
            auto* text = static_cast<char*>(gc->alloc(16 + i % 48, 0));
            text[0] = 'a';
            if (i % kKeepEvery == 0) {
                kept[static_cast<size_t>(i / kKeepEvery)] = text;
            }
        }
    }
}

void SmallStrings_Boehm(benchmark::State& state) {
    std::vector<void*> kept(kStrings / kKeepEvery);
    for (auto _ : state) {
        for (int i = 0; i < kStrings; ++i) {
            auto* text = static_cast<char*>(GC_MALLOC_ATOMIC(static_cast<size_t>(16 + i % 48)));
            text[0] = 'a';
            if (i % kKeepEvery == 0) {
                kept[static_cast<size_t>(i / kKeepEvery)] = text;
            }
        }
    }
}

void SmallStrings_Malloc(benchmark::State& state) {
    std::vector<void*> kept(kStrings / kKeepEvery, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kStrings; ++i) {
            auto* text = static_cast<char*>(std::malloc(static_cast<size_t>(16 + i % 48)));
            text[0] = 'a';
            benchmark::DoNotOptimize(text);
            if (i % kKeepEvery == 0) {
                std::free(kept[static_cast<size_t>(i / kKeepEvery)]);
                kept[static_cast<size_t>(i / kKeepEvery)] = text;
            } else {
                std::free(text);
            }
        }
    }
    for (void* p : kept) {
        std::free(p);
    }
}

template <class Alloc, class Free>
void fixedBatch(benchmark::State& state, Alloc alloc, Free release) {
    size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> items(kFixedBatch);
    for (auto _ : state) {
        for (void*& item : items) {
            item = alloc(size);
        }
        benchmark::DoNotOptimize(items.data());
        for (void* item : items) {
            release(item);
        }
    }
}

void Fixed_Ours(benchmark::State& state) {
    ourCollector();
    zvm::FixedMalloc& slice = zvm::GCHeap::instance()->slice(zvm::FixedMalloc::kVMDataSlice);
    fixedBatch(state, [&](size_t size) { return slice.alloc(size); }, [&](void* p) { slice.free(p); });
}

void Fixed_Malloc(benchmark::State& state) {
    fixedBatch(state, [](size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

void Fixed_Mimalloc(benchmark::State& state) {
    fixedBatch(state, [](size_t size) { return mi_malloc(size); }, [](void* p) { mi_free(p); });
}

BENCHMARK(BinaryTrees_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BinaryTrees_Boehm)->Unit(benchmark::kMillisecond);
BENCHMARK(BinaryTrees_OursTimed)->Unit(benchmark::kMillisecond);
BENCHMARK(BinaryTrees_Malloc)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallStrings_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallStrings_Boehm)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallStrings_Malloc)->Unit(benchmark::kMillisecond);
BENCHMARK(Fixed_Ours)->Arg(8)->Arg(64)->Arg(504)->Arg(2016);
BENCHMARK(Fixed_Malloc)->Arg(8)->Arg(64)->Arg(504)->Arg(2016);
BENCHMARK(Fixed_Mimalloc)->Arg(8)->Arg(64)->Arg(504)->Arg(2016);

// Remembers every run's time so that each peer's figure and the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() {
        for (const auto& [name, ours] : times) {
            size_t at = name.find("_Ours");
            if (at == std::string::npos) {
                continue;
            }
            for (const char* peer : {"_Boehm", "_Malloc", "_Mimalloc"}) {
                std::string peerName = name.substr(0, at) + peer + name.substr(at + 5);
                auto found = times.find(peerName);
                if (found != times.end()) {
                    std::printf("%-28s ours %12.1f  %-26s %12.1f  ratio %.2f\n", name.c_str(), ours, peerName.c_str(),
                                found->second, ours / found->second);
                }
            }
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    GC_INIT();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    printPauseDistribution();
    benchmark::Shutdown();
    return 0;
}

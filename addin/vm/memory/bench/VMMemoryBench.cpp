// Allocation and collection throughput of the collector beside the Boehm collector and glibc
// malloc/free with manual frees (binary trees, many small strings; items of mixed sizes and short
// trees churned beside a long-lived one beside the Boehm collector alone), and the fixed-size allocator beside glibc
// malloc and mimalloc. Prints each pair's ratio, the collector's longest pauses, and the peak resident memory and page
// faults of each collector workload beside the Boehm collector's, each measured in a child process of its own so that
// neither heap's leftovers count against the other.
#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/VMPlatform.h"

#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <gc.h>
#include <gc/gc_allocator.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Workload sizes: the full run at the sizes programs meet, where many collections run; the smoke
// run (--smoke) small enough that one iteration of each case stays quick.
struct Sizes {
    int strings;
    int mixed;
    std::vector<int> memoryTreeDepths;
    int memoryTreeRounds;
    int memoryChurnRounds;
    int memoryStringRounds;
    int memoryMixedRounds;
};

const Sizes kFullSizes{20000000, 2000000, {16, 18, 20}, 4, 64, 1, 2};
const Sizes kSmokeSizes{100000, 100000, {16}, 1, 4, 1, 1};
const Sizes* gSizes = &kFullSizes;
constexpr const char* kSmokeFlag = "--smoke";

constexpr int kTreeDepth = 14;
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

// The same tree of plain two-word nodes, scanned conservatively and without finalizers: beside
// the exactly traced tree it shows what the vtable, the tracer and the destructors cost.
PlainNode* ourPlainTree(zvm::GC* gc, int depth) {
    auto* node = static_cast<PlainNode*>(gc->alloc(sizeof(PlainNode), zvm::kGCContainsPointers));
    if (depth > 0) {
        zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&node->left), ourPlainTree(gc, depth - 1));
        zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&node->right), ourPlainTree(gc, depth - 1));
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
        benchmark::DoNotOptimize(ourTree(gc, static_cast<int>(state.range(0))));
    }
    double frequency = static_cast<double>(zvm::Platform::performanceFrequency());
    state.counters["longest_slice_us"] =
        static_cast<double>(gc->policy().longestPhaseTicks(zvm::GCPolicyManager::kPhaseIncrementalMark)) * 1e6 /
        frequency;
    state.counters["longest_final_mark_us"] =
        static_cast<double>(gc->policy().longestPhaseTicks(zvm::GCPolicyManager::kPhaseFinalScan)) * 1e6 / frequency;
    state.counters["longest_sweep_us"] =
        static_cast<double>(gc->policy().longestPhaseTicks(zvm::GCPolicyManager::kPhaseSweep)) * 1e6 / frequency;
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
    auto at = [&](double q) {
        return static_cast<double>(gPauses[static_cast<size_t>(q * static_cast<double>(gPauses.size() - 1))]) *
               toMicros;
    };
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
        benchmark::DoNotOptimize(boehmTree(static_cast<int>(state.range(0))));
    }
}

void BinaryTreesConservative_Ours(benchmark::State& state) {
    zvm::GC* gc = ourCollector();
    zvm::GCThreadScope scope(gc);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ourPlainTree(gc, static_cast<int>(state.range(0))));
    }
}

void BinaryTrees_Malloc(benchmark::State& state) {
    for (auto _ : state) {
        PlainNode* tree = mallocTree(static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(tree);
        freeTree(tree);
    }
}

// Short-lived trees of depth 14 churned beside a long-lived tree of depth 18 built first: every
// collection the churn causes marks the long-lived tree again (the old data a generational heap
// would skip).
constexpr int kLongLivedDepth = 18;

void LongLivedTree_Ours(benchmark::State& state) {
    zvm::GC* gc = ourCollector();
    zvm::GCThreadScope scope(gc);
    void* kept[1] = {nullptr};
    zvm::GCRoot root(gc, kept, sizeof kept);
    kept[0] = ourTree(gc, kLongLivedDepth);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ourTree(gc, kTreeDepth));
    }
    benchmark::DoNotOptimize(kept[0]);
}

void LongLivedTree_Boehm(benchmark::State& state) {
    // On the stack, which the Boehm collector scans.
    PlainNode* volatile kept = boehmTree(kLongLivedDepth);
    for (auto _ : state) {
        benchmark::DoNotOptimize(boehmTree(kTreeDepth));
    }
    benchmark::DoNotOptimize(kept);
}

int stringCount() { return gSizes->strings; }

void ourStrings(zvm::GC* gc, std::vector<void*>& kept) {
    for (int i = 0; i < stringCount(); ++i) {
        auto* text = static_cast<char*>(gc->alloc(16 + i % 48, 0));
        text[0] = 'a';
        if (i % kKeepEvery == 0) {
            kept[static_cast<size_t>(i / kKeepEvery)] = text;
        }
    }
}

// The items each Boehm workload keeps, in memory that collector scans (as ours roots its own), so
// that both keep the same items alive.
using BoehmKept = std::vector<void*, traceable_allocator<void*>>;

void boehmStrings(BoehmKept& kept) {
    for (int i = 0; i < stringCount(); ++i) {
        auto* text = static_cast<char*>(GC_MALLOC_ATOMIC(static_cast<size_t>(16 + i % 48)));
        text[0] = 'a';
        if (i % kKeepEvery == 0) {
            kept[static_cast<size_t>(i / kKeepEvery)] = text;
        }
    }
}

void SmallStrings_Ours(benchmark::State& state) {
    zvm::GC* gc = ourCollector();
    zvm::GCThreadScope scope(gc);
    std::vector<void*> kept(static_cast<size_t>(stringCount() / kKeepEvery));
    zvm::GCRoot root(gc, kept.data(), kept.size() * sizeof(void*));
    for (auto _ : state) {
        ourStrings(gc, kept);
    }
}

void SmallStrings_Boehm(benchmark::State& state) {
    BoehmKept kept(static_cast<size_t>(stringCount() / kKeepEvery));
    for (auto _ : state) {
        boehmStrings(kept);
    }
}

void SmallStrings_Malloc(benchmark::State& state) {
    std::vector<void*> kept(static_cast<size_t>(stringCount() / kKeepEvery), nullptr);
    for (auto _ : state) {
        for (int i = 0; i < stringCount(); ++i) {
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

// Mixed sizes: mostly small items, some of a few hundred bytes to 2 KB and now and then one of
// 8-32 KB (a large object for both collectors), from a fixed sequence; every kKeepMixedEvery-th
// stays in a ring of kept items until the ring comes round to it again.
constexpr int kKeepMixedEvery = 50;
constexpr size_t kMixedKept = 2000;

size_t mixedSize(int i) {
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    uint32_t pick = h >> 24;
    if (pick < 200) return 16 + (h >> 8) % 112;
    if (pick < 254) return 256 + (h >> 8) % 1793;
    return 8192 + (h >> 8) % 24577;
}

template <class Kept, class Alloc>
void mixedSizes(Kept& kept, Alloc alloc) {
    for (int i = 0; i < gSizes->mixed; ++i) {
        auto* item = static_cast<char*>(alloc(mixedSize(i)));
        item[0] = 'a';
        if (i % kKeepMixedEvery == 0) {
            kept[static_cast<size_t>(i / kKeepMixedEvery) % kMixedKept] = item;
        }
    }
}

void ourMixed(zvm::GC* gc, std::vector<void*>& kept) {
    mixedSizes(kept, [gc](size_t size) { return gc->alloc(size, 0); });
}

void boehmMixed(BoehmKept& kept) {
    mixedSizes(kept, [](size_t size) { return GC_MALLOC_ATOMIC(size); });
}

void MixedSizes_Ours(benchmark::State& state) {
    zvm::GC* gc = ourCollector();
    zvm::GCThreadScope scope(gc);
    std::vector<void*> kept(kMixedKept);
    zvm::GCRoot root(gc, kept.data(), kept.size() * sizeof(void*));
    for (auto _ : state) {
        ourMixed(gc, kept);
    }
}

void MixedSizes_Boehm(benchmark::State& state) {
    BoehmKept kept(kMixedKept);
    for (auto _ : state) {
        boehmMixed(kept);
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
    fixedBatch(
        state, [&](size_t size) { return slice.alloc(size); }, [&](void* p) { slice.free(p); });
}

// glibc's malloc: mimalloc is opened at run time with its symbols kept local, since linking it
// would replace malloc and free for the whole process and make this peer mimalloc too.
void Fixed_Malloc(benchmark::State& state) {
    fixedBatch(
        state, [](size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

struct Mimalloc {
    void* (*malloc)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
};

const Mimalloc& mimalloc() {
    static const Mimalloc entries = [] {
        Mimalloc loaded;
        if (void* module = ::dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
            loaded.malloc = reinterpret_cast<void* (*)(size_t)>(::dlsym(module, "mi_malloc"));
            loaded.free = reinterpret_cast<void (*)(void*)>(::dlsym(module, "mi_free"));
        }
        return loaded;
    }();
    return entries;
}

void Fixed_Mimalloc(benchmark::State& state) {
    const Mimalloc& mi = mimalloc();
    if (mi.malloc == nullptr || mi.free == nullptr) {
        state.SkipWithError("libmimalloc.so.2 could not be opened");
        return;
    }
    fixedBatch(
        state, [&](size_t size) { return mi.malloc(size); }, [&](void* p) { mi.free(p); });
}

// The library whose malloc this process calls, named in the report so that a peer replaced by
// interposition shows.
const char* mallocLibrary() {
    Dl_info info{};
    void* (*entry)(size_t) = &std::malloc;
    return ::dladdr(reinterpret_cast<void*>(entry), &info) != 0 && info.dli_fname != nullptr ? info.dli_fname
                                                                                             : "unknown";
}

// Trees of depth 14, 16 and 18 (the pause distribution at 14).
void treeDepths(benchmark::internal::Benchmark* bench) {
    for (int depth : {14, 16, 18}) {
        bench->Arg(depth);
    }
}
BENCHMARK(BinaryTrees_Ours)->Apply(treeDepths)->Unit(benchmark::kMillisecond);
BENCHMARK(BinaryTrees_Boehm)->Apply(treeDepths)->Unit(benchmark::kMillisecond);
BENCHMARK(BinaryTreesConservative_Ours)->Apply(treeDepths)->Unit(benchmark::kMillisecond);
// The peer of the conservative tree is the Boehm tree again, under the name the ratios pair.
BENCHMARK(BinaryTrees_Boehm)->Name("BinaryTreesConservative_Boehm")->Apply(treeDepths)->Unit(benchmark::kMillisecond);
BENCHMARK(BinaryTrees_OursTimed)->Unit(benchmark::kMillisecond);
BENCHMARK(BinaryTrees_Malloc)->Apply(treeDepths)->Unit(benchmark::kMillisecond);
BENCHMARK(LongLivedTree_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(LongLivedTree_Boehm)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallStrings_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallStrings_Boehm)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallStrings_Malloc)->Unit(benchmark::kMillisecond);
BENCHMARK(MixedSizes_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(MixedSizes_Boehm)->Unit(benchmark::kMillisecond);
// Each size alone and with four threads at once in the same slice (each thread its own batch).
void fixedSizes(benchmark::internal::Benchmark* bench) {
    for (int threads : {1, 4}) {
        for (int size : {8, 64, 504, 2016}) {
            bench->Arg(size)->Threads(threads);
        }
    }
}
BENCHMARK(Fixed_Ours)->Apply(fixedSizes);
BENCHMARK(Fixed_Malloc)->Apply(fixedSizes);
BENCHMARK(Fixed_Mimalloc)->Apply(fixedSizes);

// Each peer's median time per iteration beside ours, and the ratio.
void printRatios(const benchreport::CRatioReporter& reporter) {
    std::printf("\nmedian microseconds per iteration (malloc from %s, mimalloc opened apart)\n", mallocLibrary());
    for (const auto& [name, runs] : reporter.runs()) {
        size_t at = name.find("_Ours");
        if (at == std::string::npos) {
            continue;
        }
        const double ours = reporter.medianRealSeconds(name) * 1e6;
        for (const char* peer : {"_Boehm", "_Malloc", "_Mimalloc"}) {
            std::string peerName = name.substr(0, at) + peer + name.substr(at + 5);
            if (reporter.find(peerName) != nullptr) {
                const double theirs = reporter.medianRealSeconds(peerName) * 1e6;
                std::printf("%-28s ours %12.2f  %-26s %12.2f  ratio %.2f\n", name.c_str(), ours, peerName.c_str(),
                            theirs, ours / theirs);
            }
        }
    }
}

// Peak resident memory: each workload runs in a child of its own from a fresh heap; the child
// reports how far its peak resident set rose above where it started, and the page faults the
// workload took.
constexpr double kKilobytesPerMegabyte = 1024.0;

double statusKilobytes(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    double value = -1;
    size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0) {
            value = std::strtod(line + length, nullptr);
            break;
        }
    }
    std::fclose(status);
    return value;
}

struct Footprint {
    double seconds = -1;
    double megabytes = -1;
    double faults = -1;
};

double minorFaults() {
    rusage usage{};
    return getrusage(RUSAGE_SELF, &usage) == 0 ? static_cast<double>(usage.ru_minflt + usage.ru_majflt) : -1;
}

template <class Workload>
Footprint peakGrowth(Workload workload) {
    int fds[2];
    if (pipe(fds) != 0) {
        return Footprint{};
    }
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // Starts the peak over at the resident set the child inherited.
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        double start = statusKilobytes("VmRSS:");
        double faultsBefore = minorFaults();
        auto began = std::chrono::steady_clock::now();
        workload();
        Footprint growth;
        growth.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        growth.faults = minorFaults() - faultsBefore;
        growth.megabytes = (statusKilobytes("VmHWM:") - start) / kKilobytesPerMegabyte;
        ssize_t written = write(fds[1], &growth, sizeof growth);
        _exit(written == static_cast<ssize_t>(sizeof growth) ? 0 : 1);
    }
    close(fds[1]);
    Footprint growth;
    if (child < 0 || read(fds[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) {
        growth = Footprint{};
    }
    close(fds[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    return growth;
}

struct PeakMemory {
    std::string name;
    Footprint ours;
    Footprint boehm;
};

std::vector<PeakMemory> measurePeakMemory() {
    std::fflush(stdout);
    std::vector<PeakMemory> peaks;
    auto line = [&](const std::string& name, Footprint ours, Footprint boehm) { peaks.push_back({name, ours, boehm}); };
    for (int depth : gSizes->memoryTreeDepths) {
        Footprint ours = peakGrowth([depth] {
            zvm::GC* gc = ourCollector();
            zvm::GCThreadScope scope(gc);
            for (int round = 0; round < gSizes->memoryTreeRounds; ++round) {
                benchmark::DoNotOptimize(ourTree(gc, depth));
            }
        });
        Footprint boehm = peakGrowth([depth] {
            GC_INIT();
            for (int round = 0; round < gSizes->memoryTreeRounds; ++round) {
                benchmark::DoNotOptimize(boehmTree(depth));
            }
        });
        line("binary trees depth " + std::to_string(depth), ours, boehm);
    }
    Footprint oursLongLived = peakGrowth([] {
        zvm::GC* gc = ourCollector();
        zvm::GCThreadScope scope(gc);
        void* kept[1] = {nullptr};
        zvm::GCRoot root(gc, kept, sizeof kept);
        kept[0] = ourTree(gc, kLongLivedDepth);
        for (int round = 0; round < gSizes->memoryChurnRounds; ++round) {
            benchmark::DoNotOptimize(ourTree(gc, kTreeDepth));
        }
        benchmark::DoNotOptimize(kept[0]);
    });
    Footprint boehmLongLived = peakGrowth([] {
        GC_INIT();
        PlainNode* volatile kept = boehmTree(kLongLivedDepth);
        for (int round = 0; round < gSizes->memoryChurnRounds; ++round) {
            benchmark::DoNotOptimize(boehmTree(kTreeDepth));
        }
        benchmark::DoNotOptimize(kept);
    });
    line("long-lived tree + churn", oursLongLived, boehmLongLived);
    Footprint ours = peakGrowth([] {
        zvm::GC* gc = ourCollector();
        zvm::GCThreadScope scope(gc);
        std::vector<void*> kept(static_cast<size_t>(stringCount() / kKeepEvery));
        zvm::GCRoot root(gc, kept.data(), kept.size() * sizeof(void*));
        for (int round = 0; round < gSizes->memoryStringRounds; ++round) {
            ourStrings(gc, kept);
        }
    });
    Footprint boehm = peakGrowth([] {
        GC_INIT();
        BoehmKept kept(static_cast<size_t>(stringCount() / kKeepEvery));
        for (int round = 0; round < gSizes->memoryStringRounds; ++round) {
            boehmStrings(kept);
        }
    });
    line("small strings", ours, boehm);
    Footprint oursMixed = peakGrowth([] {
        zvm::GC* gc = ourCollector();
        zvm::GCThreadScope scope(gc);
        std::vector<void*> kept(kMixedKept);
        zvm::GCRoot root(gc, kept.data(), kept.size() * sizeof(void*));
        for (int round = 0; round < gSizes->memoryMixedRounds; ++round) {
            ourMixed(gc, kept);
        }
    });
    Footprint boehmMixedPeak = peakGrowth([] {
        GC_INIT();
        BoehmKept kept(kMixedKept);
        for (int round = 0; round < gSizes->memoryMixedRounds; ++round) {
            boehmMixed(kept);
        }
    });
    line("mixed sizes", oursMixed, boehmMixedPeak);
    return peaks;
}

double ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; }

// Time, peak and faults of each workload come from the same run of it.
void printPeakMemory(const std::vector<PeakMemory>& peaks) {
    std::printf("\none run of each workload, ours beside Boehm\n");
    for (const PeakMemory& peak : peaks) {
        std::printf("%-24s time ours %8.3f s  Boehm %8.3f s  ratio %.2f   peak ours %8.1f MB  Boehm %8.1f MB  "
                    "ratio %.2f   page faults ours %8.0f  Boehm %8.0f  ratio %.2f\n",
                    peak.name.c_str(), peak.ours.seconds, peak.boehm.seconds,
                    ratio(peak.ours.seconds, peak.boehm.seconds), peak.ours.megabytes, peak.boehm.megabytes,
                    ratio(peak.ours.megabytes, peak.boehm.megabytes), peak.ours.faults, peak.boehm.faults,
                    ratio(peak.ours.faults, peak.boehm.faults));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Our own flag, taken out before the benchmark library sees the rest.
    int remaining = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kSmokeFlag) == 0) {
            gSizes = &kSmokeSizes;
        } else {
            argv[remaining++] = argv[i];
        }
    }
    argc = remaining;
    benchreport::CRatioReporter reporter;
    // Before either collector starts in this process, so that each child begins from nothing.
    std::vector<PeakMemory> peaks = measurePeakMemory();
    GC_INIT();
    if (!benchreport::runBenchmarks(argc, argv, reporter)) {
        return 1;
    }
    printRatios(reporter);
    printPauseDistribution();
    printPeakMemory(peaks);
    benchmark::Shutdown();
    return 0;
}

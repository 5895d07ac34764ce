// The engine beside its peers: interning hits and misses beside absl::flat_hash_set and
// std::unordered_set of std::string, and a throw caught ten frames up beside a C++ exception.
// After Google Benchmark's report, each "Ours" case is printed beside its "Peer" twins with the
// time ratio.
#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "PairingReporter.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/String.h"

namespace {

ZvmCore* gCore = nullptr;
constexpr int kNames = 4096;

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int i = 0; i < kNames; ++i) out.push_back("propertyName" + std::to_string(i * 7919));
    return out;
}

void OursInternHit(benchmark::State& state) {
    std::vector<std::string> texts = names();
    std::vector<String*> held;
    for (const std::string& t : texts) {
        String* s = gCore->internStringLatin1(t.c_str(), static_cast<int32_t>(t.size()));
        s->incrementRef();
        held.push_back(s);
    }
    size_t i = 0;
    for (auto _ : state) {
        const std::string& t = texts[i++ & (kNames - 1)];
        benchmark::DoNotOptimize(gCore->internStringLatin1(t.c_str(), static_cast<int32_t>(t.size())));
    }
    for (String* s : held) s->decrementRef();
}

template <class Set>
void peerHit(benchmark::State& state) {
    std::vector<std::string> texts = names();
    Set set(texts.begin(), texts.end());
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(set.find(texts[i++ & (kNames - 1)]));
}
void PeerAbslInternHit(benchmark::State& state) { peerHit<absl::flat_hash_set<std::string>>(state); }
void PeerInternHit(benchmark::State& state) { peerHit<std::unordered_set<std::string>>(state); }

// A new name each time: both sides format it the same way.
void OursInternMiss(benchmark::State& state) {
    char text[32];
    uint64_t n = 0;
    for (auto _ : state) {
        int length = std::snprintf(text, sizeof text, "miss%llu", static_cast<unsigned long long>(n++));
        benchmark::DoNotOptimize(gCore->internStringLatin1(text, length));
    }
}

template <class Set>
void peerMiss(benchmark::State& state) {
    char text[32];
    uint64_t n = 0;
    Set set;
    for (auto _ : state) {
        int length = std::snprintf(text, sizeof text, "miss%llu", static_cast<unsigned long long>(n++));
        benchmark::DoNotOptimize(set.emplace(text, static_cast<size_t>(length)));
    }
}
void PeerAbslInternMiss(benchmark::State& state) { peerMiss<absl::flat_hash_set<std::string>>(state); }
void PeerInternMiss(benchmark::State& state) { peerMiss<std::unordered_set<std::string>>(state); }

// Every path ends in a throw, which gcc reads as recursion without end.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] void oursDescend(int depth) {
    if (depth > 0) {
        oursDescend(depth - 1);
        benchmark::ClobberMemory();
        return;
    }
    gCore->throwAtom(intToAtomFast(7));
}

void OursThrowCatchTenFrames(benchmark::State& state) {
    for (auto _ : state) {
        ExceptionFrame frame;
        frame.beginTry(gCore);
        if (setjmp(frame.jumpBuffer) == 0) {
            oursDescend(10);
            frame.endTry();
        } else {
            frame.beginCatch();
            benchmark::DoNotOptimize(gCore->pendingException());
        }
    }
}

[[gnu::noinline]] void peerDescend(int depth) {
    if (depth > 0) {
        peerDescend(depth - 1);
        benchmark::ClobberMemory();
        return;
    }
    throw 7;
}
#pragma GCC diagnostic pop

void PeerThrowCatchTenFrames(benchmark::State& state) {
    for (auto _ : state) {
        try {
            peerDescend(10);
        } catch (int value) {
            benchmark::DoNotOptimize(value);
        }
    }
}

BENCHMARK(OursInternHit);
BENCHMARK(PeerAbslInternHit);
BENCHMARK(PeerInternHit);
BENCHMARK(OursInternMiss);
BENCHMARK(PeerAbslInternMiss);
BENCHMARK(PeerInternMiss);
BENCHMARK(OursThrowCatchTenFrames);
BENCHMARK(PeerThrowCatchTenFrames);

}  // namespace

int main(int argc, char** argv) { return runBenchmarksWithEngine(argc, argv, &gCore); }

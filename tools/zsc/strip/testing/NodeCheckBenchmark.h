#pragma once

// The peer column of the compiler's benchmarks: each iteration's time is one `node --check` of the
// peer's program (manual time), and its source bytes are the bytes processed.

#include "zsc/strip/testing/NodeCheckPeer.h"

#include <benchmark/benchmark.h>

#include <cstdint>

inline void runNodeCheckIterations(benchmark::State& state, const NodeCheckPeer& peer, int64_t sourceBytes) {
    for (auto _ : state) {
        double seconds = peer.checkSeconds();
        if (seconds < 0) {
            state.SkipWithError("node --check failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * sourceBytes);
}

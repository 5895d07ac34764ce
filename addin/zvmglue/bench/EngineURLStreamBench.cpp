// The engine-network URL stream over a loopback nginx beside curl fetching the same to /dev/null:
// one 256 MiB file taken as its reader thread commits it. Prints the ratio ours / curl.
#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "mediasdk/net/testing/BenchHttpServer.h"
#include "zvmglue/medianet/MediaEngineURLStream.h"

namespace {

constexpr int64_t kLarge = int64_t(256) << 20;

benchhttp::Server& server() {
    static benchhttp::Server* s = [] {
        auto* n = new benchhttp::Server();
        if (!n->start()) std::fprintf(stderr, "nginx did not start\n");
        // A sparse file: nginx reads zeros without touching the disk.
        std::ofstream(n->www() / "large.bin").close();
        if (truncate((n->www() / "large.bin").c_str(), kLarge) != 0) std::perror("truncate");
        return n;
    }();
    return *s;
}

void OursLargeFile(benchmark::State& state) {
    const std::string url = server().url("/large.bin");
    for (auto _ : state) {
        MediaEngineURLStream stream;
        if (!stream.StartRequest(url, "", nullptr)) state.SkipWithError("not started");
        int64_t bytes = 0;
        while (true) {
            bytes += static_cast<int64_t>(stream.TakeData().size());
            if (stream.state() != MediaEngineURLStream::kRunning) break;
            std::this_thread::yield();
        }
        if (bytes != kLarge || stream.state() != MediaEngineURLStream::kCompleted) state.SkipWithError("short body");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLarge);
}

void PeerLargeFile(benchmark::State& state) {
    const std::string url = server().url("/large.bin");
    for (auto _ : state) {
        if (benchhttp::runToEnd({"/usr/bin/curl", "-sS", "-o", "/dev/null", url}) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLarge);
}

}  // namespace

BENCHMARK(OursLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PeerLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    const bool ran = benchreport::runBenchmarks(argc, argv, reporter);
    if (ran) benchreport::printOursBesidePeer(reporter, "ms", 1e3, "curl");
    delete &server();
    return ran ? 0 : 1;
}

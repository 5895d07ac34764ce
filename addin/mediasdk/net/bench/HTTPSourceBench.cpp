// The HTTP source over a loopback nginx beside curl fetching the same to /dev/null: one 1 GiB
// file read in 1 MiB pieces, and 1,000 small files fetched whole. Prints the ratio ours / curl.
#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/HTTPSource.h"
#include "mediasdk/net/testing/BenchHttpServer.h"

using namespace mediasdk;

namespace {

constexpr int64_t kLarge = int64_t(1) << 30;
constexpr int kSmallFiles = 1000;
constexpr size_t kSmallSize = 4096;

struct Counter : ByteSink {
    int64_t bytes = 0;
    void deliver(MediaBuffer* buffer) override { bytes += buffer->length(); }
    void connected(ByteStream*, void*) override {}
};

benchhttp::Server& server() {
    static benchhttp::Server* s = [] {
        auto* n = new benchhttp::Server();
        if (!n->start()) std::fprintf(stderr, "nginx did not start\n");
        // A sparse file: nginx reads zeros without touching the disk.
        std::ofstream(n->www() / "large.bin").close();
        if (truncate((n->www() / "large.bin").c_str(), kLarge) != 0) std::perror("truncate");
        std::filesystem::create_directories(n->www() / "small");
        for (int i = 0; i < kSmallFiles; ++i)
            std::ofstream(n->www() / "small" / (std::to_string(i) + ".bin"))
                << std::string(kSmallSize, char('a' + i % 26));
        return n;
    }();
    return *s;
}

MediaEngine* engine() {
    static MediaEngine* e = [] {
        HTTPSource::install();
        return MediaEngine::instance();
    }();
    return e;
}

SourceOpenParams openParams(const std::string& url, bool whole) {
    SourceOpenParams p;
    p.url = kernel::UTF8String::fromCString(url.c_str());
    p.wholeFile = whole ? 1 : 0;
    return p;
}

void OursLargeFile(benchmark::State& state) {
    const std::string url = server().url("/large.bin");
    for (auto _ : state) {
        auto* source = static_cast<HTTPSource*>(engine()->createComponent(kHTTPSource));
        Counter sink;
        source->setSink(&sink, nullptr);
        source->open(openParams(url, false), nullptr);
        while (source->read(1 << 20) == 0) {
        }
        source->release();
        if (sink.bytes != kLarge) state.SkipWithError("short body");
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

void OursSmallFiles(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kSmallFiles; ++i) {
            auto* source = static_cast<HTTPSource*>(engine()->createComponent(kHTTPSource));
            Counter sink;
            source->setSink(&sink, nullptr);
            source->open(openParams(server().url("/small/" + std::to_string(i) + ".bin"), true), nullptr);
            source->requestWholeFile();
            source->release();
            if (sink.bytes != int64_t(kSmallSize)) state.SkipWithError("short body");
        }
    }
}

void PeerSmallFiles(benchmark::State& state) {
    std::vector<std::string> arguments{"/usr/bin/curl", "-sS"};
    for (int i = 0; i < kSmallFiles; ++i) {
        arguments.push_back("-o");
        arguments.push_back("/dev/null");
        arguments.push_back(server().url("/small/" + std::to_string(i) + ".bin"));
    }
    for (auto _ : state) {
        if (benchhttp::runToEnd(arguments) != 0) state.SkipWithError("curl failed");
    }
}

}  // namespace

BENCHMARK(OursLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PeerLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(OursSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PeerSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    const bool ran = benchreport::runBenchmarks(argc, argv, reporter);
    if (ran) benchreport::printOursBesidePeer(reporter, "ms", 1e3, "curl");
    delete &server();
    engine()->release();
    return ran ? 0 : 1;
}

// The cue decoder beside the npm scte35 package under node: 100,000 Base64 cues, the committed
// differential corpus over and over, each decoded into its cue tree. Node times its own pass
// after a warm-up pass, so that neither its start nor its JIT's first pass counts.
#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mediasdk/adsignal/TagDecoder.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/net/testing/BenchHttpServer.h"

using namespace mediasdk;

namespace fs = std::filesystem;

namespace {

constexpr int kCues = 100'000;

// The corpus cues ("name base64" a line) repeated to kCues.
const std::vector<std::string>& cues() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> corpus;
        std::ifstream in(fs::path(ADSIGNAL_SOURCE_DIR) / "tests/data/corpus.txt");
        for (std::string name, base64; in >> name >> base64;) corpus.push_back(base64);
        std::vector<std::string> out;
        if (corpus.empty()) return out;
        for (int i = 0; i < kCues; ++i) out.push_back(corpus[size_t(i) % corpus.size()]);
        return out;
    }();
    return list;
}

// The package installed once per build folder from the oracle's checked-in lockfile, with the
// loader hook its build needs and this benchmark's script; the cue file beside them.
fs::path installedPeer() {
    const fs::path oracle = fs::path(ADSIGNAL_SOURCE_DIR) / "tests/oracle";
    const fs::path to = fs::path(ADSIGNAL_BENCH_WORK) / "oracle";
    fs::create_directories(to);
    for (const char* f : {"package.json", "package-lock.json", "register.mjs", "resolve.mjs"})
        fs::copy_file(oracle / f, to / f, fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(ADSIGNAL_SOURCE_DIR) / "bench/decode-bench.mjs", to / "decode-bench.mjs",
                  fs::copy_options::overwrite_existing);
    if (!fs::exists(to / "node_modules/scte35/build/lib/scte35.js") &&
        benchhttp::runToEnd({"/usr/bin/npm", "ci", "--no-audit", "--no-fund", "--silent", "--prefix", to.string()}) !=
            0)
        std::fprintf(stderr, "npm ci of the scte35 package failed\n");
    std::ofstream lines(to / "cues.txt");
    for (const std::string& c : cues()) lines << c << '\n';
    return to;
}

void OursDecode(benchmark::State& state) {
    std::vector<kernel::UTF8String> texts;
    for (const std::string& c : cues()) texts.emplace_back(c.size(), c.data());
    if (texts.empty()) state.SkipWithError("no corpus");
    TagDecoder* decoder = nullptr;
    createTagDecoder(SCTE35, &decoder);
    int64_t refused = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const kernel::UTF8String& text : texts) {
            Metadata* metadata = nullptr;
            if (decoder->process(text, &metadata) != kSDKSuccess) ++refused;
            if (metadata != nullptr) metadata->release();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    decoder->release();
    if (refused != 0) state.SkipWithError("a corpus cue did not decode");
    state.SetItemsProcessed(state.iterations() * int64_t(texts.size()));
}

void PeerDecode(benchmark::State& state) {
    static const fs::path peer = installedPeer();
    const fs::path result = peer / "result.json";
    for (auto _ : state) {
        fs::remove(result);
        if (benchhttp::runToEnd({"/usr/bin/node", "--import", "file://" + (peer / "register.mjs").string(),
                                 (peer / "decode-bench.mjs").string(), (peer / "cues.txt").string(),
                                 result.string()}) != 0) {
            state.SkipWithError("node failed");
            break;
        }
        std::ifstream in(result);
        double ns = 0, decoded = 0, refused = 0;
        if (!(in >> ns >> decoded >> refused) || decoded + refused != double(cues().size())) {
            state.SkipWithError("no figures from node");
            break;
        }
        state.SetIterationTime(ns / 1e9);
        // The package refuses schedules of several splices and the all-ones command length.
        state.counters["refused"] = refused;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(cues().size()));
}

}  // namespace

// Both time themselves (node reports its pass), so that the two runs' names pair up.
BENCHMARK(OursDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(PeerDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    kernel::startup(0, nullptr, nullptr);
    benchreport::CRatioReporter reporter;
    const bool ran = benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions);
    if (ran) benchreport::printOursBesidePeer(reporter, "ms per 100k cues", 1e3, "scte35");
    kernel::shutdown();
    return ran ? 0 : 1;
}

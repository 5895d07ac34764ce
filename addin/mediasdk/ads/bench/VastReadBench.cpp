// The VAST reader beside npm @dailymotion/vast-client under node: 10,000 documents, the
// published VAST 2.0 and 3.0 samples over and over, each parsed and read into its ads. Node
// times its own pass after a warm-up pass, so that neither its start nor its JIT's first pass
// counts.
#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/net/testing/BenchHttpServer.h"
#include "mediasdk/sdk/CountedHold.h"

using namespace mediasdk;

namespace fs = std::filesystem;

namespace {

constexpr int kDocuments = 10'000;

// The samples both readers take (VAST 1 documents and VAST 4 ones are left out).
const std::vector<fs::path>& sampleFiles() {
    static const std::vector<fs::path> list = [] {
        std::vector<fs::path> out;
        for (const char* folder : {"vast1-2", "vast3.0"})
            for (const auto& e :
                 fs::recursive_directory_iterator(fs::path(ADS_SOURCE_DIR) / "tests/data/vast/samples" / folder)) {
                std::ifstream in(e.path(), std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                if (e.path().extension() == ".xml" && text.str().find("<VAST") != std::string::npos)
                    out.push_back(e.path());
            }
        std::sort(out.begin(), out.end());
        return out;
    }();
    return list;
}

fs::path installedPeer() {
    const fs::path oracle = fs::path(ADS_SOURCE_DIR) / "tests/oracle";
    const fs::path to = fs::path(ADS_BENCH_WORK) / "vastpeer";
    fs::create_directories(to);
    for (const char* f : {"package.json", "package-lock.json"})
        fs::copy_file(oracle / f, to / f, fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(ADS_SOURCE_DIR) / "bench/read-bench.mjs", to / "read-bench.mjs",
                  fs::copy_options::overwrite_existing);
    if (!fs::exists(to / "node_modules/@dailymotion/vast-client/package.json") &&
        benchhttp::runToEnd({"/usr/bin/npm", "ci", "--no-audit", "--no-fund", "--silent", "--prefix", to.string()}) !=
            0)
        std::fprintf(stderr, "npm ci of the VAST client failed\n");
    std::ofstream list(to / "documents.txt");
    for (const fs::path& f : sampleFiles()) list << f.string() << '\n';
    return to;
}

void OursRead(benchmark::State& state) {
    std::vector<kernel::UTF8String> texts;
    for (const fs::path& f : sampleFiles()) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        texts.emplace_back(text.str().size(), text.str().data());
    }
    if (texts.empty()) state.SkipWithError("no samples");
    int64_t ads = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kDocuments && !texts.empty(); ++i) {
            SdkRef<ZandrelVastReader> reader = SdkRef<ZandrelVastReader>::adopt(held(new ZandrelVastReader(nullptr)));
            SdkRef<VastAdList> list;
            if (reader->read(texts[size_t(i) % texts.size()], list.slot()) == ZandrelVastReader::kRead)
                ads += int64_t(list->allAds().size());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (ads == 0) state.SkipWithError("no ads read");
    state.SetItemsProcessed(state.iterations() * kDocuments);
}

void PeerRead(benchmark::State& state) {
    static const fs::path peer = installedPeer();
    const fs::path result = peer / "result.txt";
    for (auto _ : state) {
        fs::remove(result);
        if (benchhttp::runToEnd({"/usr/bin/node", (peer / "read-bench.mjs").string(), (peer / "documents.txt").string(),
                                 result.string(), std::to_string(kDocuments)}) != 0) {
            state.SkipWithError("node failed");
            break;
        }
        std::ifstream in(result);
        double ns = 0, ads = 0;
        if (!(in >> ns >> ads) || ads < kDocuments) {
            state.SkipWithError("no figures from node");
            break;
        }
        state.SetIterationTime(ns / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * kDocuments);
}

}  // namespace

// Both time themselves (node reports its pass), so that the two runs' names pair up.
BENCHMARK(OursRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(PeerRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    kernel::startup(0, nullptr, nullptr);
    benchreport::CRatioReporter reporter;
    const bool ran = benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions);
    if (ran) benchreport::printOursBesidePeer(reporter, "ms per 10k VAST documents", 1e3, "vast-client");
    kernel::shutdown();
    return ran ? 0 : 1;
}

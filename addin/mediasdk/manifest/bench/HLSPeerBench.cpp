// HLS playlists into a manifest through the engine's parser component, beside the npm packages
// m3u8-parser and hls-parser under node on the same text: 10k- and 100k-segment media playlists
// and a 50-variant master. The packages install once per build folder with npm ci from the
// checked-in lockfile; node times its own parses after a warm-up one, so that neither its start
// nor its first JIT pass counts. The master's first load on our side also reads the chosen
// variant's (ten-segment) media playlist, as a player's first load does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PlaylistText.h"
#include "benchreport/RatioReporter.h"
#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSManifestParser.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"

using namespace mediasdk;

namespace fs = std::filesystem;

namespace {

const char* const kURL = "http://bench.test/show/index.m3u8";

struct Case {
    const char* name;
    std::string text;
    int peerParses;  // per node run, after its warm-up parse
};

const Case kCases[] = {{"Media10k", benchplaylist::mediaPlaylist(0, 10000, true), 10},
                       {"Media100k", benchplaylist::mediaPlaylist(0, 100000, true), 3},
                       {"Master50", benchplaylist::master(50), 500}};
const char* const kPackages[] = {"m3u8-parser", "hls-parser"};

void Ours(benchmark::State& state, const Case& c) {
    FakeStreamSource source;
    for (int i = 0; i < 50; ++i)
        source.fetcher.serve("http://bench.test/show/v" + std::to_string(i) + ".m3u8",
                             benchplaylist::mediaPlaylist(0, 10, true));
    HLSManifestParser parser;
    for (auto _ : state) {
        state.PauseTiming();  // the load consumes its fetched text
        FetchResult fetched;
        fetched.data.assign(c.text.begin(), c.text.end());
        state.ResumeTiming();
        HLSManifest* m = parser.createManifest(HLSManifest::kLoadKind, kernel::UTF8String::fromCString(kURL), &source,
                                               nullptr, false);
        if (m == nullptr || m->parseManifest(nullptr, true, &fetched, nullptr, 0) != kStatusSuccess) {
            if (m != nullptr) m->releaseRef();
            state.SkipWithError("the playlist did not load");
            break;
        }
        m->releasePeriods();
        m->releaseRef();
    }
}

// The packages with the timing script and the playlists beside them, installed once.
fs::path installedPeers() {
    const fs::path from = fs::path(MANIFEST_BENCH_SOURCE_DIR) / "oracle";
    const fs::path to = fs::path(MANIFEST_BENCH_WORK) / "hls-oracle";
    fs::create_directories(to);
    for (const char* f : {"package.json", "package-lock.json", "time.mjs"})
        fs::copy_file(from / f, to / f, fs::copy_options::overwrite_existing);
    if ((!fs::exists(to / "node_modules/m3u8-parser/package.json") ||
         !fs::exists(to / "node_modules/hls-parser/package.json")) &&
        std::system(("/usr/bin/npm ci --no-audit --no-fund --silent --prefix '" + to.string() + "' >&2").c_str()) != 0)
        std::fprintf(stderr, "npm ci of m3u8-parser and hls-parser failed\n");
    for (const Case& c : kCases) std::ofstream(to / (std::string(c.name) + ".m3u8")) << c.text;
    return to;
}

void Peer(benchmark::State& state, const char* package, const Case& c) {
    static const fs::path peers = installedPeers();
    const std::string command = "/usr/bin/node '" + (peers / "time.mjs").string() + "' " + package + " '" +
                                (peers / (std::string(c.name) + ".m3u8")).string() + "' " +
                                std::to_string(c.peerParses);
    for (auto _ : state) {
        FILE* out = popen(command.c_str(), "r");
        char line[128] = {};
        const bool read = out != nullptr && std::fgets(line, sizeof line, out) != nullptr;
        const int status = out != nullptr ? pclose(out) : -1;
        double ms = 0, items = 0;
        if (!read || status != 0 || std::sscanf(line, "%lf %lf", &ms, &items) != 2 || ms <= 0) {
            state.SkipWithError("node gave no time");
            break;
        }
        state.SetIterationTime(ms / 1e3);
        state.counters["items"] = items;  // segments or variants it read, to check against ours
    }
}

// By the registered name, whatever suffixes the run's flags added to it; 0 when it did not run.
double medianMs(const benchreport::CRatioReporter& reporter, const std::string& function) {
    const benchreport::CRatioReporter::TRuns* runs = reporter.findFunction(function);
    return runs != nullptr ? benchreport::median(runs->realSeconds) * 1e3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("Ours") + c.name).c_str(), Ours, c)->Unit(benchmark::kMillisecond);
        for (const char* package : kPackages)
            benchmark::RegisterBenchmark((std::string("Peer") + c.name + "/" + package).c_str(), Peer, package, c)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    std::printf("\n%-12s %12s %12s %12s %10s %10s\n", "case (ms)", "ours", kPackages[0], kPackages[1], "ours/m3u8",
                "ours/hls");
    for (const Case& c : kCases) {
        const double ours = medianMs(reporter, std::string("Ours") + c.name);
        double peer[2] = {};
        for (int i = 0; i < 2; ++i) peer[i] = medianMs(reporter, std::string("Peer") + c.name + "/" + kPackages[i]);
        if (ours <= 0) continue;
        std::printf("%-12s %12.3f", c.name, ours);
        for (double p : peer) p > 0 ? std::printf(" %12.3f", p) : std::printf(" %12s", "(not run)");
        for (double p : peer) p > 0 ? std::printf(" %10.2f", ours / p) : std::printf(" %10s", "-");
        std::printf("\n");
    }
    return 0;
}

// The stream's AMF3 writer beside the npm AMF3 coders @astronautlabs/amf and amf3-ts under node,
// on the records the session writes most: 100,000 objects of a name and a value (an integer, a
// double or a string in turn). The packages install once per build folder with npm ci from the
// test's lockfile (tests/peer); node times its own writes after a warm-up of 10,000, so that
// neither its start nor its first JIT pass counts. The packages start new tables for every value;
// ours is timed both ways: with a connection's tables (names sent once, as the session writes)
// and with new tables per record (the packages' work). Printed: milliseconds per 100,000 records
// and the ratio ours over theirs (below 1: ours is faster).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "benchreport/RatioReporter.h"
#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TelemetryRecords.h"
#include "core/telemetry/TlmRefs.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 100000;
const char* const kNode = "/usr/bin/node";
const char* const kNames[] = {".mem.total", ".player.cpu", ".rend.update.surface"};
// The peer script's name for each package, and the name printed.
const char* const kPeers[][2] = {{"astro", "@astronautlabs/amf"}, {"ts", "amf3-ts"}};

// A sink that keeps only the count, as the session's buffer hands its bytes on.
class CountingWriter : public TelemetryAmfWriter {
public:
    explicit CountingWriter(TlmWriterRefs* refs) : TelemetryAmfWriter(refs) {}
    void Write(const uint8_t* data, uint32_t length) override {
        benchmark::DoNotOptimize(data);
        bytes += length;
    }
    uint64_t bytes = 0;
};

void WriteRecord(TelemetryAmfWriter& w, int i) {
    auto record = MakeRecord(TelemetryClasses::Value(), [&](TelemetryAmfWriter& m) {
        m.WriteString(kNames[i % 3]);
        if (i % 3 == 0) {
            m.WriteInt32(i);
        } else if (i % 3 == 1) {
            m.WriteDouble(0.25);
        } else {
            m.WriteString("surface");
        }
    });
    w.WriteObject(&record);
}

void OursConnectionTables(benchmark::State& state) {
    uint64_t bytes = 0;
    for (auto _ : state) {
        TlmWriterRefs refs;
        CountingWriter writer(&refs);
        for (int i = 0; i < kRecords; ++i) WriteRecord(writer, i);
        bytes += writer.bytes;
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void OursFreshTables(benchmark::State& state) {
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            TlmWriterRefs refs;
            CountingWriter writer(&refs);
            WriteRecord(writer, i);
            bytes += writer.bytes;
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

fs::path InstalledPeers() {
    const fs::path from = fs::path(TELEMETRY_BENCH_SOURCE_DIR) / "../tests/peer";
    const fs::path to = fs::path(TELEMETRY_BENCH_WORK) / "telemetry-amf3-peers";
    fs::create_directories(to);
    for (const char* f : {"package.json", "package-lock.json", "amf3peer.mjs"})
        fs::copy_file(from / f, to / f, fs::copy_options::overwrite_existing);
    if (!fs::exists(to / "node_modules/amf3-ts/package.json") &&
        std::system(("/usr/bin/npm ci --no-audit --no-fund --silent --prefix '" + to.string() + "' >&2").c_str()) != 0)
        std::fprintf(stderr, "npm ci of the AMF3 peers failed\n");
    return to;
}

void Peer(benchmark::State& state, const char* peer) {
    static const fs::path peers = InstalledPeers();
    const std::string command = std::string(kNode) + " '" + (peers / "amf3peer.mjs").string() + "' time " + peer + " " +
                                std::to_string(kRecords);
    for (auto _ : state) {
        FILE* out = popen(command.c_str(), "r");
        char line[128] = {};
        const bool read = out != nullptr && std::fgets(line, sizeof line, out) != nullptr;
        const int status = out != nullptr ? pclose(out) : -1;
        double ms = 0, records = 0, bytes = 0;
        if (!read || status != 0 || std::sscanf(line, "%lf %lf %lf", &ms, &records, &bytes) != 3 || ms <= 0) {
            state.SkipWithError("node gave no time");
            break;
        }
        state.SetIterationTime(ms / 1e3);
        state.counters["bytes"] = bytes;
    }
}

double MedianMs(const benchreport::CRatioReporter& reporter, const std::string& function) {
    const benchreport::CRatioReporter::TRuns* runs = reporter.findFunction(function);
    return runs != nullptr ? benchreport::median(runs->realSeconds) * 1e3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* const ours[] = {"OursConnectionTables", "OursFreshTables"};
    benchmark::RegisterBenchmark(ours[0], OursConnectionTables)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(ours[1], OursFreshTables)->Unit(benchmark::kMillisecond);
    // Without node there is no peer to time; ours still runs.
    const bool node = fs::exists(kNode);
    if (node) {
        for (const auto& peer : kPeers)
            benchmark::RegisterBenchmark((std::string("Peer/") + peer[1]).c_str(), Peer, peer[0])
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    std::printf("\n%d records (ms)       %10s", kRecords, "ours");
    for (const auto& peer : kPeers) std::printf(" %20s", peer[1]);
    for (const auto& peer : kPeers) std::printf("   ours/%-13s", peer[1]);
    std::printf("\n");
    for (const char* o : ours) {
        const double mine = MedianMs(reporter, o);
        if (mine <= 0) continue;
        std::printf("%-26s %10.3f", o + 4, mine);
        double theirs[2] = {};
        for (int i = 0; i < 2; ++i) theirs[i] = node ? MedianMs(reporter, std::string("Peer/") + kPeers[i][1]) : 0;
        for (double t : theirs) t > 0 ? std::printf(" %20.3f", t) : std::printf(" %20s", "(not run)");
        for (double t : theirs) t > 0 ? std::printf("   %-18.4f", mine / t) : std::printf("   %-18s", "-");
        std::printf("\n");
    }
    return 0;
}

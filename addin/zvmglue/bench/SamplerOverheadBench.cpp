// What the telemetry sampler costs a running script: the same zsc-compiled call loop on the
// player's engine without a sampler (the reference) and with one sampling every millisecond on
// its own thread, with the ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/Security/SecurityContext.h"
#include "core/telemetry/PlayerTelemetry.h"
#include "core/telemetry/Sampler.h"
#include "core/telemetry/TelemetrySession.h"
#include "core/telemetry/TelemetryTransport.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

constexpr int kCalls = 200000;

class NullTransport : public TelemetryTransport {
public:
    NullTransport() : TelemetryTransport("peer", 7934) {}
    bool Connect() override { return true; }
    void Close() override {}
    void Send(const uint8_t*, uint32_t) override {}
    void Pump() override {}
    void Poll() override {}
    bool IsConnected() const override { return true; }
};

class BenchHost : public PlayerTelemetryHost {
public:
    PlayerZvmCore* core = nullptr;
    void GetMemoryFacts(PlayerMemoryFacts&) override {}
    uint64_t OtherInstancesKiB() override { return 0; }
    PlayerTelemetry* RootTelemetry() override { return nullptr; }
    bool HasMainMovie() override { return false; }
    int32_t ScriptPlayerVersion() override { return 0; }
    std::string CapabilitiesString() override { return ""; }
    double GlobalsCreatedMillis() override { return 0; }
    Sampler* GetSampler() override { return core != nullptr ? core->sampler() : nullptr; }
    bool ResolveToplevel() override { return core != nullptr; }
    void RequestFullCollection() override {}
    bool HandleScriptCommand(PlayerTelemetry&, TelemetryRequest&) override { return false; }
};

const std::vector<uint8_t>& Program() {
    static const std::vector<uint8_t> abc =
        [] {
            CompileResult compiled = compileSources({{"main.zs", R"(
            function step(i: int): int { return i + 1; }
            var s: int = 0;
            for (var i: int = 0; i < )" + std::to_string(kCalls) + R"(; i++) s = step(s);
        )"}});
            return compiled.abc;
        }();
    return abc;
}

void RunCalls(benchmark::State& state, bool sampled) {
    const std::vector<uint8_t>& abc = Program();
    if (abc.empty()) {
        state.SkipWithError("the program did not compile");
        return;
    }
    NullTransport transport;
    TelemetrySession session(&transport);
    session.Start();
    BenchHost host;
    TelemetryConfig config;
    config.samplerAllowed = true;
    PlayerTelemetry agent(&host, &session, config);
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        SecurityContext context;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(nullptr, &gc);
        core->SetContentSecurityContext(&context);
        if (sampled) {
            host.core = core;
            core->SetTelemetry(&session, &agent);
        }
        if (core->Init()) {
            if (sampled) agent.EnableDetailedMetrics(nullptr);
            for (auto _ : state) {
                core->RunActionBlock(abc.data(), static_cast<int32_t>(abc.size()));
                // The per-frame flush of what was sampled.
                agent.Update();
            }
            state.counters["calls"] =
                benchmark::Counter(static_cast<double>(kCalls) * state.iterations(), benchmark::Counter::kIsRate);
        }
        host.core = nullptr;
        delete core;
    }
    zvm::GCHeap::destroy();
}

void Plain(benchmark::State& state) { RunCalls(state, false); }
void Sampled(benchmark::State& state) { RunCalls(state, true); }

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("NoSampler", Plain)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Sampler", Sampled)->Unit(benchmark::kMillisecond);
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    const benchreport::CRatioReporter::TRuns* plain = reporter.findFunction("NoSampler");
    const benchreport::CRatioReporter::TRuns* sampled = reporter.findFunction("Sampler");
    if (plain == nullptr || sampled == nullptr) return 0;
    const double without = benchreport::median(plain->realSeconds) * 1e3;
    const double with = benchreport::median(sampled->realSeconds) * 1e3;
    std::printf("\n%d script calls (ms)   without sampler %10.3f   with sampler %10.3f   ratio %.3f\n", kCalls, without,
                with, without > 0 ? with / without : 0);
    return 0;
}

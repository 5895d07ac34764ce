// The cost of telemetry on the player's path: encoding records into the output buffer, decoding
// requests, and the sampler's work per frame, as bytes per second of records as the session writes
// them. The writer beside npm AMF3 coders under node is TelemetryPeerBench.cpp.

#include <benchmark/benchmark.h>

#include <string>

#include "core/telemetry/Sampler.h"
#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TelemetryRecords.h"
#include "core/telemetry/TelemetrySession.h"
#include "core/telemetry/TelemetryTransport.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"

namespace {

class NullTransport : public TelemetryTransport {
public:
    NullTransport() : TelemetryTransport("bench", 7934) {}
    bool Connect() override { return true; }
    void Close() override {}
    void Send(const uint8_t*, uint32_t length) override { bytes += length; }
    void Pump() override {}
    void Poll() override {}
    uint64_t bytes = 0;
};

void BM_WriteValueRecords(benchmark::State& state) {
    NullTransport transport;
    TelemetrySession session(&transport);
    session.Start();
    uint32_t i = 0;
    for (auto _ : state) {
        session.WriteValue(".mem.total", i++);
        session.WriteValue(".player.cpu", 0.25);
        session.WriteValue(".rend.update.surface", "surface");
    }
    session.Flush();
    state.SetBytesProcessed(static_cast<int64_t>(transport.bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 3);
}
BENCHMARK(BM_WriteValueRecords);

void BM_ReadRequests(benchmark::State& state) {
    TlmWriterRefs refs;
    TlmBytesWriter writer(&refs);
    static TlmStaticTraits traits(".request", {"method", "params", "id"});
    for (int i = 0; i < 100; ++i) {
        auto record = MakeRecord(traits, [&](TelemetryAmfWriter& w) {
            w.WriteString(".metric.isEnabled");
            w.WriteString(".rend.paintbits");
            w.WriteInt32(i);
        });
        writer.WriteObject(&record);
    }
    for (auto _ : state) {
        TlmContext context;
        context.registry().Register(TelemetryRequest::kClassName, 3, TelemetryRequest::Create);
        TlmMemoryReader reader(&context, reinterpret_cast<const uint8_t*>(writer.bytes.data()),
                               static_cast<uint32_t>(writer.bytes.size()));
        while (reader.Available() > 0) {
            TlmValue v;
            if (!reader.ReadValue(v)) break;
            context.readerRefs().ClearObjects();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(writer.bytes.size()));
}
BENCHMARK(BM_ReadRequests);

class BenchCore : public SampledCore {
public:
    void SetSampleRequested(bool) override {}
    int32_t CaptureStack(const void** methods, int32_t max) override {
        int32_t n = max < 20 ? max : 20;
        for (int32_t i = 0; i < n; ++i) methods[i] = reinterpret_cast<const void*>(static_cast<uintptr_t>(i + 1) << 4);
        return n;
    }
    std::string MethodName(const void*) override { return "method"; }
    bool IsPrimordial() const override { return true; }
};

// One frame of a sampled movie at 60 frames per second: 16 ticks, one sample per tick, a flush.
void BM_SamplerFrame(benchmark::State& state) {
    NullTransport transport;
    TelemetrySession session(&transport);
    session.Start();
    BenchCore core;
    Sampler sampler(&core);
    sampler.Start(&session, false);
    for (auto _ : state) {
        for (int tick = 0; tick < 16; ++tick) {
            sampler.Tick();
            sampler.OnSample();
        }
        sampler.Flush();
        session.Flush();
    }
}
BENCHMARK(BM_SamplerFrame);

}  // namespace

BENCHMARK_MAIN();

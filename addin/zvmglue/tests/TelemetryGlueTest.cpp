// zorvel.profiler.Telemetry over the real VM: without telemetry it answers 0, false and does
// nothing; with a peer and detailed metrics it sends the movie's metrics and spans and refuses the
// runtime's own names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SecurityContext.h"
#include "core/telemetry/PlayerTelemetry.h"
#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TelemetrySession.h"
#include "core/telemetry/TelemetryTransport.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/PlayerZvmCore.h"

namespace {

class RecordingTransport : public TelemetryTransport {
public:
    RecordingTransport() : TelemetryTransport("peer", 7934) {}
    bool Connect() override { return true; }
    void Close() override {}
    void Send(const uint8_t* data, uint32_t length) override {
        sent.append(reinterpret_cast<const char*>(data), length);
    }
    void Pump() override {}
    void Poll() override {}
    bool IsConnected() const override { return true; }
    std::string sent;
};

class QuietHost : public PlayerTelemetryHost {
public:
    void GetMemoryFacts(PlayerMemoryFacts&) override {}
    uint64_t OtherInstancesKiB() override { return 0; }
    PlayerTelemetry* RootTelemetry() override { return nullptr; }
    bool HasMainMovie() override { return false; }
    int32_t ScriptPlayerVersion() override { return 0; }
    std::string CapabilitiesString() override { return ""; }
    double GlobalsCreatedMillis() override { return 0; }
    Sampler* GetSampler() override { return nullptr; }
    bool ResolveToplevel() override { return true; }
    void RequestFullCollection() override {}
    bool HandleScriptCommand(PlayerTelemetry&, TelemetryRequest&) override { return false; }
};

struct GlueRun {
    std::vector<std::string> lines;
    // (class, name, value as text) of each record the session sent.
    std::vector<std::string> records;
};

std::string Describe(const TlmValue* v) {
    if (v == nullptr) return "-";
    switch (v->type()) {
    case kTlmInteger: return std::to_string(v->intValue());
    case kTlmString: return v->stringValue();
    case kTlmTrue: return "true";
    case kTlmFalse: return "false";
    case kTlmNull: return "null";
    default: return "?";
    }
}

GlueRun RunWithTelemetry(const std::string& source, bool withTelemetry) {
    CompileResult compiled = compileSources({{"main.zs", source}});
    EXPECT_TRUE(compiled.abc.size() > 0) << compiled.errorText();
    GlueRun run;
    RecordingTransport transport;
    TelemetrySession session(&transport);
    QuietHost host;
    TelemetryConfig config;
    session.Start();
    PlayerTelemetry agent(&host, &session, config);
    agent.EnableDetailedMetrics(nullptr);
    session.Flush();
    // The stream's tables start with the connection: decode from its start, keep what follows.
    size_t before = transport.sent.size();
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        SecurityContext context;
        auto* core = new PlayerZvmCore(nullptr, &gc);
        core->SetTraceSink([&run](const std::string& line) { run.lines.push_back(line); });
        core->SetContentSecurityContext(&context);
        if (withTelemetry) core->SetTelemetry(&session, &agent);
        if (core->Init()) core->RunActionBlock(compiled.abc.data(), static_cast<int32_t>(compiled.abc.size()));
        delete core;
    }
    zvm::GCHeap::destroy();
    session.Flush();
    TlmContext tables;
    TlmMemoryReader reader(&tables, reinterpret_cast<const uint8_t*>(transport.sent.data()),
                           static_cast<uint32_t>(transport.sent.size()));
    while (reader.Available() > 0) {
        TlmValue v;
        if (!reader.ReadValue(v)) break;
        tables.readerRefs().ClearObjects();
        if (reader.position() <= before) continue;
        auto* o = dynamic_cast<TlmTypedObject*>(v.object());
        if (o == nullptr) continue;
        run.records.push_back(std::string(o->GetTraits()->ClassName()) + " " + Describe(o->Member("name")) + " " +
                              Describe(o->Member("value")));
    }
    return run;
}

TEST(TelemetryGlue, WithoutTelemetryTheClassAnswersQuietly) {
    GlueRun run = RunWithTelemetry(R"(
        import zorvel.profiler.Telemetry;
        trace(Telemetry.spanMarker, Telemetry.connected);
        Telemetry.sendMetric(".x", 1);
        Telemetry.sendSpanMetric("s", 0);
        trace(Telemetry.registerCommandHandler("cmd", function(): void {}),
              Telemetry.unregisterCommandHandler("never"));
    )",
                                   false);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"0 false", "false true"}));
    EXPECT_TRUE(run.records.empty());
}

TEST(TelemetryGlue, WithAPeerTheMovieSendsItsMetricsAndSpans) {
    GlueRun run = RunWithTelemetry(R"(
        import zorvel.profiler.Telemetry;
        try { Telemetry.sendMetric(".x", 1); } catch (e: ArgumentError) { trace(e.errorID); }
        try { Telemetry.registerCommandHandler(".cmd", function(): void {}); } catch (e: ArgumentError) { trace(e.errorID); }
        Telemetry.sendMetric("custom", 42);
        Telemetry.sendMetric("text", "hello");
        var marker: Number = Telemetry.spanMarker;
        var later: Number = Telemetry.spanMarker;
        trace(Telemetry.connected, later >= marker);
        Telemetry.sendSpanMetric("withValue", marker, "v");
    )",
                                   true);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"2004", "2004", "true true"}));
    EXPECT_EQ(run.records, (std::vector<std::string>{".time .tlm.custom.metric.time -", ".value custom 42",
                                                     ".time .tlm.custom.metric.time -", ".value text hello",
                                                     ".spanValue withValue v"}));
}

}  // namespace

// Round trips from compiled script into media SDK natives beside the same SDK calls made in C++
// and beside a plain script property: 100,000 Metadata setValue/getValue pairs, and 100,000 reads
// of a TimeRange's begin, end and duration, with the ratios. And the player's flush of 10,000
// queued SDK events to two script listeners beside EventDispatcher.dispatchEvent of 10,000 events
// to two listeners, with the ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/Metadata.h"
#include "mediasdk/sdk/ReservationSchedule.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/PlayerEventQueue.h"

namespace {

constexpr int kRounds = 100000;
constexpr int kEvents = 10000;

std::vector<uint8_t> Compile(const std::string& source) { return compileSources({{"main.zs", source}}).abc; }

const std::vector<uint8_t>& MetadataProgram() {
    static const std::vector<uint8_t> abc = Compile(R"(
import com.velnor.brandlo.mediacore.metadata.Metadata;
var m: Metadata = new Metadata();
var length: int = 0;
for (var i: int = 0; i < )" + std::to_string(kRounds) +
                                                    R"(; i++) {
    m.setValue("key", "value");
    length += m.getValue("key").length;
}
)");
    return abc;
}

const std::vector<uint8_t>& RangeProgram() {
    static const std::vector<uint8_t> abc = Compile(R"(
import com.velnor.brandlo.mediacore.utils.TimeRange;
var r: TimeRange = new TimeRange(10, 5);
var sum: Number = 0;
for (var i: int = 0; i < )" + std::to_string(kRounds) +
                                                    R"(; i++) sum += r.begin + r.end + r.duration;
)");
    return abc;
}

// The same loop over a script class of plain properties: what script costs without natives.
const std::vector<uint8_t>& PlainProgram() {
    static const std::vector<uint8_t> abc = Compile(R"(
class Plain { public var begin: Number = 10; public var end: Number = 15;
              public function get duration(): Number { return end - begin; } }
var r: Plain = new Plain();
var sum: Number = 0;
for (var i: int = 0; i < )" + std::to_string(kRounds) +
                                                    R"(; i++) sum += r.begin + r.end + r.duration;
)");
    return abc;
}

void RunScript(benchmark::State& state, const std::vector<uint8_t>& abc) {
    if (abc.empty()) {
        state.SkipWithError("the program did not compile");
        return;
    }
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
        if (core->Init()) {
            for (auto _ : state) core->RunActionBlock(abc.data(), static_cast<int32_t>(abc.size()));
            if (core->uncaughtErrorCount() > 0) state.SkipWithError("the program failed");
        }
        delete core;
    }
    zvm::GCHeap::destroy();
}

// Queues kEvents SDK events for a media player whose dispatcher has two listeners; the second
// throws at the last event, so the uncaught error shows that the flush reached it.
const std::vector<uint8_t>& QueueingProgram() {
    static const std::vector<uint8_t> abc =
        Compile(R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEvent;
import com.velnor.brandlo.mediacore.KSDKEventDispatcher;
import com.velnor.brandlo.mediacore.KSDKEventType;
import com.velnor.brandlo.mediacore.MediaPlayer;
var d: KSDKEventDispatcher = KSDK.kSDK.createDispatcher();
var p: MediaPlayer = KSDK.kSDK.createMediaPlayer(d);
var heard: int = 0;
d.addEventListener(KSDKEventDispatcher.AllEventWildcard, function(e: KSDKEvent): void { heard++; });
d.addEventListener(KSDKEventDispatcher.AllEventWildcard, function(e: KSDKEvent): void {
    heard += 2;
    if (e.type == KSDKEventType.AD_STARTED) throw new Error("last");
});
for (var i: int = 1; i < )" +
                std::to_string(kEvents) +
                R"(; i++) d.dispatchEvent(new KSDKEvent(KSDKEventType.AD_PROGRESS, p));
d.dispatchEvent(new KSDKEvent(KSDKEventType.AD_STARTED, p));
)");
    return abc;
}

const std::vector<uint8_t>& DispatchProgram() {
    static const std::vector<uint8_t> abc = Compile(R"(
import zorvel.events.Event;
import zorvel.events.EventDispatcher;
var d: EventDispatcher = new EventDispatcher();
var heard: int = 0;
d.addEventListener("progress", function(e: Event): void { heard++; });
d.addEventListener("progress", function(e: Event): void { heard += 2; });
for (var i: int = 0; i < )" + std::to_string(kEvents) +
                                                    R"(; i++) d.dispatchEvent(new Event("progress"));
)");
    return abc;
}

// The flush alone is timed: the events are queued by script beforehand, and the flush makes each
// one's script event and calls both listeners.
void EventFlush(benchmark::State& state) {
    const std::vector<uint8_t>& abc = QueueingProgram();
    if (abc.empty()) {
        state.SkipWithError("the program did not compile");
        return;
    }
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        SecurityContext context;
        CorePlayer player;
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(&player, &gc, settings);
        core->SetTraceSink([](const std::string&) {});
        core->SetContentSecurityContext(&context);
        if (core->Init()) {
            for (auto _ : state) {
                state.PauseTiming();
                const int32_t before = core->uncaughtErrorCount();
                core->RunActionBlock(abc.data(), static_cast<int32_t>(abc.size()));
                auto* queue = static_cast<PlayerEventQueue*>(player.sdkEventQueue);
                if (queue == nullptr || queue->pendingCount() != uint32_t(kEvents)) {
                    state.SkipWithError("the events were not queued");
                    break;
                }
                state.ResumeTiming();
                queue->FlushOnIdle();
                state.PauseTiming();
                if (queue->pendingCount() != 0 || core->uncaughtErrorCount() != before + 1) {
                    state.SkipWithError("the listeners did not hear every event");
                    break;
                }
                state.ResumeTiming();
            }
        }
        PlayerEventQueue::ForgetHost(&player);
        delete core;
    }
    zvm::GCHeap::destroy();
}

void MetadataScript(benchmark::State& state) { RunScript(state, MetadataProgram()); }
void DispatchScript(benchmark::State& state) { RunScript(state, DispatchProgram()); }
void RangeScript(benchmark::State& state) { RunScript(state, RangeProgram()); }
void PlainScript(benchmark::State& state) { RunScript(state, PlainProgram()); }

void MetadataSdk(benchmark::State& state) {
    mediasdk::KSDK* root = nullptr;
    mediasdk::Metadata* metadata = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != 0 || root->createMetadata(&metadata) != 0) {
        state.SkipWithError("no SDK metadata");
        return;
    }
    for (auto _ : state) {
        int64_t length = 0;
        for (int i = 0; i < kRounds; ++i) {
            // The script side converts its strings each call; so does this side.
            metadata->setValue(mediasdk::kernel::UTF8String::fromCString("key"),
                               mediasdk::kernel::UTF8String::fromCString("value"));
            length += metadata->getValue(mediasdk::kernel::UTF8String::fromCString("key")).length();
        }
        benchmark::DoNotOptimize(length);
    }
    metadata->release();
}

void RangeSdk(benchmark::State& state) {
    auto* range = new mediasdk::TimeRange{10, 15, 0};
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kRounds; ++i) {
            benchmark::DoNotOptimize(range);
            sum += range->begin + range->end + (range->end - range->begin);
        }
        benchmark::DoNotOptimize(sum);
    }
    delete range;
}

double MedianMs(const benchreport::CRatioReporter& reporter, const char* name) {
    const benchreport::CRatioReporter::TRuns* runs = reporter.findFunction(name);
    return runs != nullptr ? benchreport::median(runs->realSeconds) * 1e3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("MetadataSdk", MetadataSdk)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("MetadataScript", MetadataScript)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("TimeRangeSdk", RangeSdk)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("TimeRangeScript", RangeScript)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("PlainPropertyScript", PlainScript)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("SdkEventFlush", EventFlush)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("EventDispatcherScript", DispatchScript)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    const double metadataSdk = MedianMs(reporter, "MetadataSdk");
    const double metadataScript = MedianMs(reporter, "MetadataScript");
    const double rangeSdk = MedianMs(reporter, "TimeRangeSdk");
    const double rangeScript = MedianMs(reporter, "TimeRangeScript");
    const double plain = MedianMs(reporter, "PlainPropertyScript");
    std::printf("\n%d Metadata set/get (ms)  SDK %10.3f   script %10.3f   ratio %.3f\n", kRounds, metadataSdk,
                metadataScript, metadataSdk > 0 ? metadataScript / metadataSdk : 0);
    std::printf(
        "%d TimeRange reads (ms)    SDK %10.3f   script %10.3f   ratio %.3f   plain property %10.3f   ratio %.3f\n",
        kRounds, rangeSdk, rangeScript, rangeSdk > 0 ? rangeScript / rangeSdk : 0, plain,
        plain > 0 ? rangeScript / plain : 0);
    const double flush = MedianMs(reporter, "SdkEventFlush");
    const double dispatch = MedianMs(reporter, "EventDispatcherScript");
    std::printf("%d events to two listeners (ms)  SDK flush %10.3f   EventDispatcher %10.3f   ratio %.3f\n", kEvents,
                flush, dispatch, dispatch > 0 ? flush / dispatch : 0);
    return 0;
}

// Round trips from compiled script into media SDK natives beside the same SDK calls made in C++
// and beside a plain script property: 100,000 Metadata setValue/getValue pairs, and 100,000 reads
// of a TimeRange's begin, end and duration, with the ratios.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/SecurityContext.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/Metadata.h"
#include "mediasdk/sdk/ReservationSchedule.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

constexpr int kRounds = 100000;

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

void MetadataScript(benchmark::State& state) { RunScript(state, MetadataProgram()); }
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
    return 0;
}

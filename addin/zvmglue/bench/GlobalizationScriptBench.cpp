// The globalization classes through script beside ICU called directly: a Collator sorting
// 100,000 words (Array.sort with the collator's compare) beside std::sort with ucol_strcoll, and
// 100,000 numbers through NumberFormatter.formatNumber beside unum_formatDouble, with the ratios.

#include <benchmark/benchmark.h>
#include <unicode/ucol.h>
#include <unicode/unum.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/Security/SecurityContext.h"
#include "platform/osx/Mac/ServiceLocales.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

constexpr int kWords = 100000;
constexpr int kNumbers = 100000;
constexpr int kWordLength = 6;

// The words both sides sort: letters from a small congruential sequence that script computes
// exactly in doubles as well.
std::vector<std::u16string> Words() {
    std::vector<std::u16string> words;
    int x = 1;
    for (int i = 0; i < kWords; ++i) {
        std::u16string word;
        for (int k = 0; k < kWordLength; ++k) {
            x = (x * 75 + 74) % 65537;
            word.push_back(static_cast<char16_t>(u'a' + x % 26));
        }
        words.push_back(word);
    }
    return words;
}

std::vector<uint8_t> Compile(const std::string& source) {
    CompileResult compiled = compileSources({{"main.zs", source}});
    return compiled.abc;
}

const std::vector<uint8_t>& SortProgram() {
    static const std::vector<uint8_t> abc = Compile(R"(
import zorvel.globalization.Collator;
var words: Array = [];
var x: int = 1;
for (var i: int = 0; i < )" + std::to_string(kWords) +
                                                    R"(; i++) {
    var word: String = "";
    for (var k: int = 0; k < )" + std::to_string(kWordLength) +
                                                    R"(; k++) {
        x = (x * 75 + 74) % 65537;
        word += String.fromCharCode(97 + x % 26);
    }
    words.push(word);
}
var c: Collator = new Collator("en-US");
words.sort(c.compare);
)");
    return abc;
}

const std::vector<uint8_t>& FormatProgram() {
    static const std::vector<uint8_t> abc = Compile(R"(
import zorvel.globalization.NumberFormatter;
var f: NumberFormatter = new NumberFormatter("en-US");
var length: int = 0;
for (var i: int = 0; i < )" + std::to_string(kNumbers) +
                                                    R"(; i++) length += f.formatNumber(i * 1.25).length;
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
        // The locale cache lives in this heap.
        unloadAvailableLocales();
    }
    zvm::GCHeap::destroy();
}

void SortScript(benchmark::State& state) { RunScript(state, SortProgram()); }
void FormatScript(benchmark::State& state) { RunScript(state, FormatProgram()); }

void SortICU(benchmark::State& state) {
    UErrorCode error = U_ZERO_ERROR;
    UCollator* collator = ucol_open("en_US", &error);
    for (auto _ : state) {
        std::vector<std::u16string> words = Words();
        std::sort(words.begin(), words.end(), [&](const std::u16string& a, const std::u16string& b) {
            return ucol_strcoll(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                static_cast<int32_t>(b.size())) == UCOL_LESS;
        });
        benchmark::DoNotOptimize(words.data());
    }
    ucol_close(collator);
}

void FormatICU(benchmark::State& state) {
    UErrorCode error = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, "en_US", nullptr, &error);
    for (auto _ : state) {
        int32_t length = 0;
        char16_t buffer[64];
        for (int i = 0; i < kNumbers; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            length += unum_formatDouble(format, i * 1.25, buffer, 64, nullptr, &status);
        }
        benchmark::DoNotOptimize(length);
    }
    unum_close(format);
}

double MedianMs(const benchreport::CRatioReporter& reporter, const char* name) {
    const benchreport::CRatioReporter::TRuns* runs = reporter.findFunction(name);
    return runs != nullptr ? benchreport::median(runs->realSeconds) * 1e3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("CollatorSortICU", SortICU)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("CollatorSortScript", SortScript)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("FormatNumberICU", FormatICU)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("FormatNumberScript", FormatScript)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    const double sortIcu = MedianMs(reporter, "CollatorSortICU");
    const double sortScript = MedianMs(reporter, "CollatorSortScript");
    const double formatIcu = MedianMs(reporter, "FormatNumberICU");
    const double formatScript = MedianMs(reporter, "FormatNumberScript");
    std::printf("\n%d words sorted (ms)      ICU %10.3f   script Collator %10.3f   ratio %.3f\n", kWords, sortIcu,
                sortScript, sortIcu > 0 ? sortScript / sortIcu : 0);
    std::printf("%d numbers formatted (ms) ICU %10.3f   script NumberFormatter %10.3f   ratio %.3f\n", kNumbers,
                formatIcu, formatScript, formatIcu > 0 ? formatScript / formatIcu : 0);
    return 0;
}

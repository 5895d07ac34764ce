// Characters per second given their bidirectional levels: this library against fribidi (types,
// bracket types and levels) and ICU's ubidi on the same text, 1000, 10000 and 100000 characters of
// Latin with Arabic words and numbers, and of Arabic with Latin words, numbers and brackets. A
// table after the runs gives the three rates and the ratios.
#include "modules/text/SkelvBidi.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvUnicode.h"

#include <fribidi.h>
#include <unicode/ubidi.h>

#include <benchmark/benchmark.h>

#include "benchreport/RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void* allocate(SkelvHostOps*, uint64_t size) { return std::malloc(size ? size : 1); }
void* reallocate(SkelvHostOps*, void* block, uint64_t size) { return std::realloc(block, size ? size : 1); }
void release(SkelvHostOps*, void* block) { std::free(block); }
SkelvHostOps gOps{allocate, reallocate, release, nullptr};

struct Case {
    const char* name;
    const char16_t* text;  // repeated to the row's length
    int32_t paragraphLevel;
};

const Case kCases[] = {
    {"Latin with Arabic", u"The price \u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 is 1,250.00 today, ", 0},
    {"Arabic with Latin",
     u"\u0628\u0650\u0633\u0652\u0645\u0650 (HTML 5) \u0639\u0644\u064A\u0643\u0645 [\u0661\u0662\u0663] ok! ", 1},
};
constexpr int kCaseCount = int(sizeof kCases / sizeof kCases[0]);
constexpr int64_t kLengths[] = {1000, 10000, 100000};

std::u16string repeated(const char16_t* piece, int64_t length) {
    std::u16string text;
    while (int64_t(text.size()) < length) text += piece;
    return text;
}

void setRate(benchmark::State& state, size_t length) {
    state.counters["chars/s"] =
        benchmark::Counter(double(length) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void ours(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    std::u16string text = repeated(c.text, state.range(1));
    SkelvError error = 0;
    SkelvRun* run = SkelvRun_Create(&gOps, &error, c.paragraphLevel);
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        0);
    for (auto _ : state) {
        SkelvBidi_ResolveLevels(run, 0, run->count);
        benchmark::DoNotOptimize(run->elements);
    }
    setRate(state, text.size());
    SkelvRun_Destroy(run);
}

void fribidi(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    std::u16string text = repeated(c.text, state.range(1));
    std::vector<FriBidiChar> chars(text.begin(), text.end());
    const auto n = FriBidiStrIndex(chars.size());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> levels(chars.size());
    for (auto _ : state) {
        fribidi_get_bidi_types(chars.data(), n, types.data());
        fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
        FriBidiParType direction = c.paragraphLevel ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
        benchmark::DoNotOptimize(
            fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()));
    }
    setRate(state, text.size());
}

void icu(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    std::u16string text = repeated(c.text, state.range(1));
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(text.size()), 0, &status);
    for (auto _ : state) {
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()),
                      UBiDiLevel(c.paragraphLevel), nullptr, &status);
        benchmark::DoNotOptimize(ubidi_getLevels(bidi, &status));
    }
    if (U_FAILURE(status)) state.SkipWithError("ubidi failed");
    setRate(state, text.size());
    ubidi_close(bidi);
}

void lengthsOfEveryCase(benchmark::internal::Benchmark* b) {
    b->ArgNames({"case", "length"});
    for (int i = 0; i < kCaseCount; ++i)
        for (int64_t length : kLengths) b->Args({i, length});
}

BENCHMARK(ours)->Apply(lengthsOfEveryCase);
BENCHMARK(fribidi)->Apply(lengthsOfEveryCase);
BENCHMARK(icu)->Apply(lengthsOfEveryCase);

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n%-20s %8s %12s %12s %12s %8s %8s\n", "characters a second", "length", "ours", "fribidi", "ICU",
                "/fribidi", "/ICU");
    for (int i = 0; i < kCaseCount; ++i)
        for (int64_t length : kLengths) {
            const std::string row = "/case:" + std::to_string(i) + "/length:" + std::to_string(length);
            double o = reporter.medianCounter("ours" + row, "chars/s");
            double f = reporter.medianCounter("fribidi" + row, "chars/s");
            double u = reporter.medianCounter("icu" + row, "chars/s");
            if (o > 0 && f > 0 && u > 0)
                std::printf("%-20s %8lld %12.0f %12.0f %12.0f %8.2f %8.2f\n", kCases[i].name,
                            static_cast<long long>(length), o, f, u, o / f, o / u);
        }
    return 0;
}

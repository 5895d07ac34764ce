// The globalization services beside ICU and the C library: sorting 100k strings (ICU's collator,
// strcmp), formatting doubles (unum, snprintf), parsing numbers (unum) and formatting dates
// (udat). Prints the figures, then each ours / peer time ratio (below 1: ours is faster).
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/osx/Mac/NativeCollator.h"
#include "platform/osx/Mac/NativeDateFormat.h"
#include "platform/osx/Mac/NativeNumberFormat.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int kStrings = 100000;
constexpr int kValues = 1000;
constexpr UDate kSomeDate = 1700000000000.0;

struct Words {
    std::vector<std::string> utf8;
    std::vector<std::u16string> utf16;
};

const Words& SortWords() {
    static const Words words = [] {
        Words w;
        std::mt19937 random(7);
        const char* syllables[] = {"ka", "mo", "ri", "Ze", "lu", "\xC3\xA9t", "na", "\xC3\xB6r", "pi", "S\xC3\xA4"};
        for (int i = 0; i < kStrings; ++i) {
            std::string word;
            for (int n = 2 + static_cast<int>(random() % 4); n > 0; --n) word += syllables[random() % 10];
            char16_t units[64];
            int32_t length = 0;
            UErrorCode error = U_ZERO_ERROR;
            u_strFromUTF8(units, 64, &length, word.c_str(), -1, &error);
            w.utf8.push_back(word);
            w.utf16.emplace_back(units, static_cast<size_t>(length));
        }
        return w;
    }();
    return words;
}

std::vector<double> Values() {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> spread(-1e7, 1e7);
    std::vector<double> values(kValues);
    for (double& v : values) v = spread(random);
    return values;
}

LocaleRecord* EnglishLocale() { return openLocale("en-US", nullptr); }

void OursSort(benchmark::State& state) {
    LocaleRecord* locale = EnglishLocale();
    NativeCollator* collator = openCollator(locale, nullptr);
    for (auto _ : state) {
        std::vector<const std::u16string*> order;
        for (const auto& w : SortWords().utf16) order.push_back(&w);
        std::sort(order.begin(), order.end(), [&](const std::u16string* a, const std::u16string* b) {
            int32_t status = 0;
            return compareStrings(collator, a->data(), static_cast<int32_t>(a->size()), b->data(),
                                  static_cast<int32_t>(b->size()), &status) < 0;
        });
        benchmark::DoNotOptimize(order.data());
    }
    closeCollator(collator);
    closeLocale(locale);
}
void PeerSortIcu(benchmark::State& state) {
    UErrorCode error = U_ZERO_ERROR;
    UCollator* collator = ucol_open("en_US", &error);
    for (auto _ : state) {
        std::vector<const std::u16string*> order;
        for (const auto& w : SortWords().utf16) order.push_back(&w);
        std::sort(order.begin(), order.end(), [&](const std::u16string* a, const std::u16string* b) {
            return ucol_strcoll(collator, a->data(), static_cast<int32_t>(a->size()), b->data(),
                                static_cast<int32_t>(b->size())) == UCOL_LESS;
        });
        benchmark::DoNotOptimize(order.data());
    }
    ucol_close(collator);
}
void PeerSortStrcmp(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<const std::string*> order;
        for (const auto& w : SortWords().utf8) order.push_back(&w);
        std::sort(order.begin(), order.end(),
                  [](const std::string* a, const std::string* b) { return std::strcmp(a->c_str(), b->c_str()) < 0; });
        benchmark::DoNotOptimize(order.data());
    }
}

void OursFormatDouble(benchmark::State& state) {
    LocaleRecord* locale = EnglishLocale();
    NativeNumberFormat* format = openNumberFormat(kDecimalStyle, locale, nullptr);
    const std::vector<double> values = Values();
    char16_t buffer[64];
    for (auto _ : state) {
        for (double v : values) {
            int32_t status = 0;
            benchmark::DoNotOptimize(formatDouble(format, v, kShowISOCode, buffer, 64, &status));
        }
    }
    closeNumberFormat(format);
    closeLocale(locale);
}
void PeerFormatDoubleIcu(benchmark::State& state) {
    UErrorCode error = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, "en_US", nullptr, &error);
    const std::vector<double> values = Values();
    char16_t buffer[64];
    for (auto _ : state) {
        for (double v : values) benchmark::DoNotOptimize(unum_formatDouble(format, v, buffer, 64, nullptr, &error));
    }
    unum_close(format);
}
void PeerFormatDoubleSnprintf(benchmark::State& state) {
    const std::vector<double> values = Values();
    char buffer[64];
    for (auto _ : state) {
        for (double v : values) benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.3f", v));
    }
}

std::vector<std::u16string> FormattedValues() {
    UErrorCode error = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, "en_US", nullptr, &error);
    std::vector<std::u16string> texts;
    for (double v : Values()) {
        char16_t buffer[64];
        const int32_t n = unum_formatDouble(format, v, buffer, 64, nullptr, &error);
        texts.emplace_back(buffer, static_cast<size_t>(n));
    }
    unum_close(format);
    return texts;
}

void OursParse(benchmark::State& state) {
    LocaleRecord* locale = EnglishLocale();
    NativeNumberFormat* format = openNumberFormat(kDecimalStyle, locale, nullptr);
    const std::vector<std::u16string> texts = FormattedValues();
    for (auto _ : state) {
        for (const auto& text : texts) {
            int32_t start = 0;
            int32_t length = static_cast<int32_t>(text.size());
            int32_t status = 0;
            benchmark::DoNotOptimize(parseNumberText(format, text.data(), &start, &length, kParseWholeText, &status));
        }
    }
    closeNumberFormat(format);
    closeLocale(locale);
}
void PeerParseIcu(benchmark::State& state) {
    UErrorCode error = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, "en_US", nullptr, &error);
    const std::vector<std::u16string> texts = FormattedValues();
    for (auto _ : state) {
        for (const auto& text : texts) {
            int32_t position = 0;
            UErrorCode parseError = U_ZERO_ERROR;
            benchmark::DoNotOptimize(
                unum_parseDouble(format, text.data(), static_cast<int32_t>(text.size()), &position, &parseError));
        }
    }
    unum_close(format);
}

void OursFormatDate(benchmark::State& state) {
    LocaleRecord* locale = EnglishLocale();
    NativeDateFormat* format = openDateFormat(kLongStyle, kShortStyle, locale, nullptr);
    const DateTimeParts parts = {2023, 11, 14, 22, 13, 20, true};
    char16_t buffer[128];
    for (auto _ : state) {
        int32_t status = 0;
        benchmark::DoNotOptimize(formatDate(format, &parts, buffer, 128, &status));
    }
    closeDateFormat(format);
    closeLocale(locale);
}
void PeerFormatDateIcu(benchmark::State& state) {
    UErrorCode error = U_ZERO_ERROR;
    UDateFormat* format = udat_open(UDAT_SHORT, UDAT_LONG, "en_US", u"UTC", -1, nullptr, 0, &error);
    char16_t buffer[128];
    for (auto _ : state) benchmark::DoNotOptimize(udat_format(format, kSomeDate, buffer, 128, nullptr, &error));
    udat_close(format);
}

BENCHMARK(OursSort)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerSortIcu)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerSortStrcmp)->Unit(benchmark::kMillisecond);
BENCHMARK(OursFormatDouble)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerFormatDoubleIcu)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerFormatDoubleSnprintf)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerParseIcu)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursFormatDate)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerFormatDateIcu)->Unit(benchmark::kMicrosecond);

// Keeps each case's time so that every "Ours" case can be set beside each of its "Peer" twins
// ("OursSort" beside "PeerSortIcu" and "PeerSortStrcmp").
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) nanos[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanos;
};

}  // namespace

int main(int argc, char** argv) {
    zvm::GCHeapConfig config;
    config.initialSize = 0;
    zvm::GCHeap::init(config);
    setCurrentLocaleForTesting("en_US");
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-28s %-28s %10s\n", "ours", "peer", "ours/peer");
    for (const auto& [name, ours] : reporter.nanos) {
        if (name.rfind("Ours", 0) != 0) continue;
        const std::string peerPrefix = "Peer" + name.substr(4);
        for (const auto& [peer, theirs] : reporter.nanos) {
            if (peer.rfind(peerPrefix, 0) == 0 && peer.size() > peerPrefix.size()) {
                std::printf("%-28s %-28s %10.2f\n", name.c_str(), peer.c_str(), ours / theirs);
            }
        }
    }
    unloadAvailableLocales();
    zvm::GCHeap::destroy();
    return 0;
}

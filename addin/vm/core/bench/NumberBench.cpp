// Number to text and back over 1M doubles beside double-conversion and glibc (printf's %.17g
// and strtod; glibc has no shortest form). After Google Benchmark's report each "Ours" case is
// printed beside its peers with the time ratio (below 1: ours is faster).
#include "vm/core/NumberUtils.h"

#include <benchmark/benchmark.h>
#include <double-conversion/double-conversion.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kCount = 1000000;

const std::vector<double>& doubles() {
    static const std::vector<double> values = [] {
        std::vector<double> v;
        std::mt19937_64 random(1);
        while (v.size() < kCount) {
            uint64_t bits = random();
            double x = 0;
            std::memcpy(&x, &bits, sizeof x);
            if (std::isfinite(x)) v.push_back(x);
        }
        return v;
    }();
    return values;
}

// The shortest texts, NUL-separated, with their starts.
struct Texts {
    std::string chars;
    std::vector<uint32_t> starts;
};

const Texts& texts() {
    static const Texts all = [] {
        Texts t;
        char text[NumberUtils::kDoubleTextCapacity];
        for (const double x : doubles()) {
            const int32_t length = NumberUtils::formatDouble(x, NumberUtils::kModeToString, 0, 0, text);
            t.starts.push_back(static_cast<uint32_t>(t.chars.size()));
            t.chars.append(text, static_cast<size_t>(length));
            t.chars.push_back('\0');
        }
        t.starts.push_back(static_cast<uint32_t>(t.chars.size()));
        return t;
    }();
    return all;
}

void OursToText(benchmark::State& state) {
    char text[NumberUtils::kDoubleTextCapacity];
    for (auto _ : state) {
        for (const double x : doubles()) {
            benchmark::DoNotOptimize(NumberUtils::formatDouble(x, NumberUtils::kModeToString, 0, 0, text));
        }
    }
}

void PeerDoubleConversionToText(benchmark::State& state) {
    const auto& converter = double_conversion::DoubleToStringConverter::EcmaScriptConverter();
    char buffer[64];
    for (auto _ : state) {
        for (const double x : doubles()) {
            double_conversion::StringBuilder builder(buffer, sizeof buffer);
            converter.ToShortest(x, &builder);
            benchmark::DoNotOptimize(builder.Finalize());
        }
    }
}

void PeerGlibcToText(benchmark::State& state) {
    char buffer[64];
    for (auto _ : state) {
        for (const double x : doubles()) benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.17g", x));
    }
}

void OursFromText(benchmark::State& state) {
    const Texts& t = texts();
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            const char* text = t.chars.data() + t.starts[i];
            const int32_t length = static_cast<int32_t>(t.starts[i + 1] - t.starts[i] - 1);
            benchmark::DoNotOptimize(NumberUtils::convertStringToNumber(text, length, 0));
        }
    }
}

void PeerDoubleConversionFromText(benchmark::State& state) {
    const Texts& t = texts();
    const double_conversion::StringToDoubleConverter converter(0, 0.0, NAN, "Infinity", "NaN");
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            int processed = 0;
            const int length = static_cast<int>(t.starts[i + 1] - t.starts[i] - 1);
            benchmark::DoNotOptimize(converter.StringToDouble(t.chars.data() + t.starts[i], length, &processed));
        }
    }
}

void PeerGlibcFromText(benchmark::State& state) {
    const Texts& t = texts();
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(std::strtod(t.chars.data() + t.starts[i], nullptr));
    }
}

BENCHMARK(OursToText)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerDoubleConversionToText)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerGlibcToText)->Unit(benchmark::kMillisecond);
BENCHMARK(OursFromText)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerDoubleConversionFromText)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerGlibcFromText)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) m_millis[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Each "Ours<Case>" beside every "Peer<Name><Case>".
    void printRatios() const {
        std::printf("\n%-12s %-18s %10s %10s %10s\n", "case (1M)", "peer", "ours ms", "peer ms", "ours/peer");
        for (const auto& [name, ours] : m_millis) {
            if (name.rfind("Ours", 0) != 0) continue;
            const std::string kase = name.substr(4);
            for (const auto& [peerName, peer] : m_millis) {
                if (peerName.rfind("Peer", 0) != 0 || peerName.size() <= kase.size() ||
                    peerName.compare(peerName.size() - kase.size(), kase.size(), kase) != 0) {
                    continue;
                }
                const std::string who = peerName.substr(4, peerName.size() - 4 - kase.size());
                std::printf("%-12s %-18s %10.1f %10.1f %10.2f\n", kase.c_str(), who.c_str(), ours, peer, ours / peer);
            }
        }
    }

private:
    std::map<std::string, double> m_millis;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    return 0;
}

// Ten seconds of 44.1 kHz stereo played at 1.5 times the speed with the pitch kept: through the
// rate processor, pulled in periods of 441 frames as an output would, beside sox's tempo effect
// on the same samples (a sox process reading and writing raw files in a temporary folder, so
// its figure includes starting the process). Each run reports how many times faster than real
// time it goes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "mediasdk/codec/ratestretch/AudioRateProcessor.h"

using namespace mediasdk;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 10;
constexpr int32_t kFrames = kRate * kSeconds;
constexpr float kSpeed = 1.5f;
constexpr int32_t kPeriod = 441;

const std::vector<int16_t>& input() {
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> s(size_t(kFrames) * 2);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> noise(-0.02, 0.02);
        for (int32_t n = 0; n < kFrames; ++n) {
            const double t = double(n) / kRate;
            s[2 * size_t(n)] = int16_t(12000 * (std::sin(2 * M_PI * 220 * t) + noise(random)));
            s[2 * size_t(n) + 1] = int16_t(12000 * (std::sin(2 * M_PI * 1000 * t) + noise(random)));
        }
        return s;
    }();
    return samples;
}

class Source final : public PresenterAudio {
public:
    int32_t pullAudio(uint8_t* buffer, int32_t frames, int32_t) override {
        const std::vector<int16_t>& in = input();
        const int32_t n = std::min<int32_t>(frames, kFrames - m_at);
        std::memcpy(buffer, in.data() + 2 * size_t(m_at), size_t(n) * 4);
        m_at += n;
        return n;
    }
    MediaSample* nextAudioSample() override { return nullptr; }
    int32_t m_at = 0;
};

void reportRealTime(benchmark::State& state) {
    state.counters["xRealTime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void OursStretch(benchmark::State& state) {
    const int32_t outFrames = int32_t(kFrames / kSpeed);
    std::vector<int16_t> out(size_t(kPeriod) * 2);
    OutputAudioFormat format;
    format.outputSampleRate = kRate;
    format.outputChannels = 2;
    format.outputBytesPerSample = 2;
    for (auto _ : state) {
        Source source;
        AudioRateProcessor processor;
        processor.open(&source, format);
        processor.setRate(kSpeed);
        for (int32_t done = 0; done < outFrames; done += kPeriod) {
            (void)processor.pullAudio(reinterpret_cast<uint8_t*>(out.data()), kPeriod, 0);
            benchmark::DoNotOptimize(out.data());
        }
    }
    reportRealTime(state);
}

void PeerStretch(benchmark::State& state) {
    if (access("/usr/bin/sox", X_OK) != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    char folder[] = "/tmp/stretchbenchXXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string in = std::string(folder) + "/in.raw", out = std::string(folder) + "/out.raw";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(input().data()), std::streamsize(input().size() * 2));
    const std::string command =
        "/usr/bin/sox -r 44100 -c 2 -b 16 -e signed-integer -t raw '" + in + "' -t raw '" + out + "' tempo 1.5";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(folder);
    reportRealTime(state);
}

}  // namespace

BENCHMARK(OursStretch)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time: the work happens in the sox process.
BENCHMARK(PeerStretch)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms per 10 s", 1e3, "sox tempo");
    const double ours = reporter.medianCounter("OursStretch/real_time", "xRealTime");
    const double peer = reporter.medianCounter("PeerStretch/real_time", "xRealTime");
    if (ours > 0 && peer > 0) std::printf("%-32s %14.0f %14.0f %10.2f\n", "x real time", ours, peer, ours / peer);
    return 0;
}

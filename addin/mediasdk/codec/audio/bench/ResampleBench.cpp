// Ten seconds of 48 kHz interleaved stereo s16 to 44.1 kHz float, in blocks of 1024 input frames
// as a decoder hands them over, through the windowed-sinc resampler (after the s16 to float step
// it needs) beside libswresample doing both in one call. Besides the times, each run reports how
// many times faster than real time it goes.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "mediasdk/codec/audio/WindowedSincResampler.h"

using namespace mediasdk;

namespace {

constexpr int32_t kInputRate = 48000;
constexpr int32_t kSeconds = 10;
constexpr int32_t kFrames = kInputRate * kSeconds;
constexpr int32_t kBlock = 1024;
// Output room for one block, with margin for the rounding of the rate ratio.
constexpr int32_t kOutCapacity = kBlock * WindowedSincResampler::kOutputRate / kInputRate + 64;

// Two tones and a little noise, so that neither side meets silence or a pure pattern.
const std::vector<int16_t>& input() {
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> s(size_t(kFrames) * 2);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> noise(-0.02, 0.02);
        for (int32_t n = 0; n < kFrames; ++n) {
            const double t = double(n) / kInputRate;
            s[2 * size_t(n)] = int16_t(12000 * (std::sin(2 * M_PI * 440 * t) + noise(random)));
            s[2 * size_t(n) + 1] = int16_t(12000 * (std::sin(2 * M_PI * 3000 * t) + noise(random)));
        }
        return s;
    }();
    return samples;
}

void reportRealTime(benchmark::State& state, int64_t outFrames) {
    state.counters["xRealTime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["outFrames"] = double(outFrames);
}

void OursResample48kTo44k(benchmark::State& state) {
    const std::vector<int16_t>& in = input();
    std::vector<float> block(size_t(kBlock) * 2);
    std::vector<float> out(size_t(kOutCapacity) * 2);
    int64_t produced = 0;
    for (auto _ : state) {
        WindowedSincResampler resampler;
        resampler.design(WindowedSincResampler::phasesFor(kInputRate), WindowedSincResampler::kOutputRate, kInputRate);
        produced = 0;
        for (int32_t at = 0; at < kFrames; at += kBlock) {
            const int32_t frames = std::min(kBlock, kFrames - at);
            const int16_t* from = in.data() + 2 * size_t(at);
            for (int32_t i = 0; i < 2 * frames; ++i) block[size_t(i)] = float(from[i]) / 32768.0f;
            int32_t consumed = 0;
            produced += resampler.convert(block.data(), frames, kInputRate, out.data(), kOutCapacity, &consumed);
            if (consumed != frames) {
                state.SkipWithError("the output room was too small for a block");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    reportRealTime(state, produced);
}

void PeerResample48kTo44k(benchmark::State& state) {
    const std::vector<int16_t>& in = input();
    std::vector<float> out(size_t(kOutCapacity) * 2);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    int64_t produced = 0;
    for (auto _ : state) {
        SwrContext* swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, WindowedSincResampler::kOutputRate, &stereo,
                                AV_SAMPLE_FMT_S16, kInputRate, 0, nullptr) != 0 ||
            swr_init(swr) != 0) {
            swr_free(&swr);
            state.SkipWithError("libswresample would not open");
            return;
        }
        produced = 0;
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        for (int32_t at = 0; at < kFrames; at += kBlock) {
            const int32_t frames = std::min(kBlock, kFrames - at);
            const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in.data() + 2 * size_t(at))};
            const int got = swr_convert(swr, outPlanes, kOutCapacity, inPlanes, frames);
            if (got < 0) {
                swr_free(&swr);
                state.SkipWithError("swr_convert failed");
                return;
            }
            produced += got;
            benchmark::DoNotOptimize(out.data());
        }
        swr_free(&swr);
    }
    reportRealTime(state, produced);
}

}  // namespace

BENCHMARK(OursResample48kTo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerResample48kTo44k)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms per 10 s", 1e3, "libswresample");
    const char* name = "Resample48kTo44k";
    const double ours = reporter.medianCounter(std::string("Ours") + name, "xRealTime");
    const double peer = reporter.medianCounter(std::string("Peer") + name, "xRealTime");
    if (ours > 0 && peer > 0) std::printf("%-32s %14.0f %14.0f %10.2f\n", "x real time", ours, peer, ours / peer);
    return 0;
}

// One second of 16 kHz speech through the microphone's Speex encoder beside libspeex called
// directly, and one 20 ms frame through the echo-cancelling engine beside speexdsp's canceller
// called directly; the median times and their ratio.
#include <speex/speex.h>
#include <speex/speex_echo.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/capture/EchoCancellingEngine.h"
#include "core/capture/Microphone.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = 320;

std::vector<int16_t> Speech(int samples, int rate) {
    std::vector<int16_t> s(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const double envelope = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 3.5 * t);
        s[size_t(i)] =
            int16_t(6000 * envelope *
                    (std::sin(2 * std::numbers::pi * 140 * t) + 0.5 * std::sin(2 * std::numbers::pi * 700 * t)));
    }
    return s;
}

void OursSpeex(benchmark::State& state) {
    const std::vector<int16_t> speech = Speech(kRate, kRate);
    Microphone microphone(nullptr, 0, 50, false);
    microphone.SetCodec("speex");
    microphone.SetFramesPerPacket(1);
    microphone.SetNoiseSuppressionLevel(0);
    microphone.SetRate(16);
    for (auto _ : state) {
        for (int f = 0; f + kFrame <= kRate; f += kFrame) microphone.EncodeFrameForTesting(speech.data() + f, 0);
    }
}

void PeerSpeex(benchmark::State& state) {
    std::vector<int16_t> speech = Speech(kRate, kRate);
    void* encoder = speex_encoder_init(&speex_wb_mode);
    int quality = 6;
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
    SpeexBits bits;
    speex_bits_init(&bits);
    char out[512];
    std::vector<int16_t> frame(kFrame);
    for (auto _ : state) {
        for (int f = 0; f + kFrame <= kRate; f += kFrame) {
            frame.assign(speech.begin() + f, speech.begin() + f + kFrame);
            speex_bits_reset(&bits);
            speex_encode_int(encoder, frame.data(), &bits);
            speex_bits_insert_terminator(&bits);
            benchmark::DoNotOptimize(speex_bits_write(&bits, out, sizeof out));
        }
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
}

void OursEcho(benchmark::State& state) {
    constexpr int n = EchoCancellingEngine::kFrameSamples;
    const std::vector<int16_t> far = Speech(n, EchoCancellingEngine::kRate);
    const std::vector<int16_t> nearEnd = Speech(n, EchoCancellingEngine::kRate / 2);
    std::vector<int16_t> out(n);
    EchoCancellingEngine engine;
    for (auto _ : state) benchmark::DoNotOptimize(engine.Process(nearEnd.data(), far.data(), out.data()));
}

void PeerEcho(benchmark::State& state) {
    constexpr int n = EchoCancellingEngine::kFrameSamples;
    const std::vector<int16_t> far = Speech(n, EchoCancellingEngine::kRate);
    const std::vector<int16_t> nearEnd = Speech(n, EchoCancellingEngine::kRate / 2);
    std::vector<int16_t> out(n);
    SpeexEchoState* echo =
        speex_echo_state_init(n, EchoCancellingEngine::kRate * EchoCancellingEngine::kShortPathMs / 1000);
    for (auto _ : state) {
        speex_echo_cancellation(echo, nearEnd.data(), far.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    speex_echo_state_destroy(echo);
}

BENCHMARK(OursSpeex)->Name("OursSpeexSecond");
BENCHMARK(PeerSpeex)->Name("PeerSpeexSecond");
BENCHMARK(OursEcho)->Name("OursEchoFrame");
BENCHMARK(PeerEcho)->Name("PeerEchoFrame");

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    // The ours includes the preprocessor's residual echo and noise steps on top of the canceller.
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "libspeex / speexdsp");
    const double echo = reporter.medianRealSeconds("OursEchoFrame");
    if (echo > 0) std::printf("echo canceller: %.2f %% of real time per 20 ms frame\n", echo / 0.020 * 100);
    return 0;
}

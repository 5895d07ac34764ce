// Far-end speech played to the speakers comes back delayed and filtered into the microphone with
// the near end's speech: after four seconds the engine has taken the echo down by 20 dB, no less
// than speexdsp's own canceller run here on the same signals (less 3 dB), and the near end's speech
// passes within 3 dB while nothing plays.
#include <gtest/gtest.h>

#include <speex/speex_echo.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "core/capture/EchoCancellingEngine.h"

namespace {

constexpr int kRate = EchoCancellingEngine::kRate;
constexpr int kFrame = EchoCancellingEngine::kFrameSamples;
constexpr int kDelaySamples = kRate * 40 / 1000;

// Speech-like sound: noise through a vowel-like resonance, its level following a syllable rate.
std::vector<double> Speech(int samples, unsigned seed, double pitch) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> out(static_cast<size_t>(samples));
    double a = 0;
    double b = 0;
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / kRate;
        const double excitation = std::sin(2 * std::numbers::pi * pitch * t) + 0.3 * noise(random);
        const double y = excitation + 1.6 * a - 0.8 * b;
        b = a;
        a = y;
        const double envelope = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 3.5 * t);
        out[size_t(i)] = 1500 * y * envelope;
    }
    return out;
}

// The room: a delay and a short decaying filter, a little quieter than what played.
std::vector<double> Echo(const std::vector<double>& far) {
    std::vector<double> echo(far.size(), 0);
    const double taps[] = {0.5, 0.25, -0.12, 0.06};
    for (size_t i = 0; i < far.size(); ++i) {
        for (size_t k = 0; k < 4; ++k) {
            const size_t at = i >= kDelaySamples + k * 24 ? i - kDelaySamples - k * 24 : SIZE_MAX;
            if (at != SIZE_MAX) echo[i] += taps[k] * far[at];
        }
    }
    return echo;
}

std::vector<int16_t> Pcm(const std::vector<double>& s) {
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i) out[i] = int16_t(std::lround(std::fmax(-32768, std::fmin(32767, s[i]))));
    return out;
}

double Energy(const int16_t* s, size_t n) {
    double e = 1e-9;
    for (size_t i = 0; i < n; ++i) e += double(s[i]) * s[i];
    return e;
}

double Db(double ratio) { return 10 * std::log10(ratio); }

}  // namespace

TEST(EchoCancellingEngine, TheEchoIsTakenDownAndTheNearEndPasses) {
    constexpr int kSeconds = 6;
    const int samples = kRate * kSeconds;
    const std::vector<int16_t> far = Pcm(Speech(samples, 1, 140));
    std::vector<double> farDouble(far.begin(), far.end());
    const std::vector<int16_t> echo = Pcm(Echo(farDouble));

    EchoCancellingEngine engine;
    SpeexEchoState* reference = speex_echo_state_init(kFrame, kRate * EchoCancellingEngine::kShortPathMs / 1000);
    int rate = kRate;
    speex_echo_ctl(reference, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    std::vector<int16_t> out(static_cast<size_t>(samples));
    std::vector<int16_t> referenceOut(static_cast<size_t>(samples));
    for (int f = 0; f + kFrame <= samples; f += kFrame) {
        engine.Process(echo.data() + f, far.data() + f, out.data() + f);
        speex_echo_cancellation(reference, echo.data() + f, far.data() + f, referenceOut.data() + f);
    }
    speex_echo_state_destroy(reference);
    // After four seconds: the last two.
    const size_t from = size_t(kRate) * 4;
    const size_t n = size_t(samples) - from;
    const double reduction = Db(Energy(echo.data() + from, n) / Energy(out.data() + from, n));
    const double referenceReduction = Db(Energy(echo.data() + from, n) / Energy(referenceOut.data() + from, n));
    EXPECT_GE(reduction, 20.0) << "speexdsp alone: " << referenceReduction;
    EXPECT_GE(reduction, referenceReduction - 3.0);

    // Nothing plays: the near end's speech passes within 3 dB once the engine has settled.
    const std::vector<int16_t> nearEnd = Pcm(Speech(samples, 2, 210));
    const std::vector<int16_t> silence(size_t(samples), 0);
    EchoCancellingEngine quiet;
    EchoCancellingEngine::Options options;
    options.noiseSuppression = false;
    quiet.SetOptions(options);
    for (int f = 0; f + kFrame <= samples; f += kFrame) {
        quiet.Process(nearEnd.data() + f, silence.data() + f, out.data() + f);
    }
    const double passed = Db(Energy(out.data() + from, n) / Energy(nearEnd.data() + from, n));
    EXPECT_NEAR(passed, 0, 3.0);
}

// Mode "off" takes no echo out; another mode builds the canceller again, which learns the echo anew.
TEST(EchoCancellingEngine, ModeOffLeavesTheEchoAndAnotherModeCancelsItAgain) {
    constexpr int kSeconds = 5;
    const int samples = kRate * kSeconds;
    const std::vector<int16_t> far = Pcm(Speech(samples, 3, 150));
    const std::vector<int16_t> echo = Pcm(Echo(std::vector<double>(far.begin(), far.end())));
    const size_t from = size_t(kRate) * 3;
    const size_t n = size_t(samples) - from;
    EchoCancellingEngine engine;
    EchoCancellingEngine::Options options;
    // Without the denoiser and residual suppression what passes is what the canceller left.
    options.noiseSuppression = false;
    options.nonLinearProcessing = false;
    struct Row {
        int32_t mode;
        double leastReduction;
        double mostReduction;
    };
    for (const Row& row : {Row{EchoCancellingEngine::kModeOff, -0.5, 0.5}, Row{1, 15, 1000},
                           Row{EchoCancellingEngine::kModeOff, -0.5, 0.5}, Row{4, 15, 1000}}) {
        options.mode = row.mode;
        engine.SetOptions(options);
        std::vector<int16_t> out(static_cast<size_t>(samples));
        for (int f = 0; f + kFrame <= samples; f += kFrame) {
            engine.Process(echo.data() + f, far.data() + f, out.data() + f);
        }
        const double reduction = Db(Energy(echo.data() + from, n) / Energy(out.data() + from, n));
        EXPECT_GE(reduction, row.leastReduction) << "mode " << row.mode;
        EXPECT_LE(reduction, row.mostReduction) << "mode " << row.mode;
    }
}

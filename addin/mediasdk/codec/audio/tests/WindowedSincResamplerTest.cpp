#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstdio>
#include <vector>

#include "mediasdk/codec/audio/WindowedSincResampler.h"

using namespace mediasdk;

namespace {

constexpr int32_t kIn = 48000;
constexpr double kSweepSeconds = 0.25;

// A sweep from 100 Hz to 8 kHz as a function of time in input samples.
double sweep(double n) {
    const double t = n / kIn;
    const double f0 = 100, f1 = 8000;
    return 0.5 * std::sin(2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * kSweepSeconds)));
}

// SNR in dB of output (44.1 kHz, left channel) against the sweep delayed by delay input samples.
double snrAt(const std::vector<float>& out, double delay) {
    double signal = 0, noise = 0;
    const size_t skip = 200;
    const size_t end = size_t(kSweepSeconds * 44100) - 200;
    for (size_t k = skip; k < end && k < out.size() / 2; ++k) {
        const double want = sweep(double(k) * kIn / 44100 - delay);
        signal += want * want;
        noise += (out[2 * k] - want) * (out[2 * k] - want);
    }
    return 10 * std::log10(signal / noise);
}

// The best SNR over delays: whole samples first, then hundredths around the best.
double bestSnr(const std::vector<float>& out) {
    double best = -1e9, bestDelay = 0;
    for (int d = 0; d <= 80; ++d)
        if (double s = snrAt(out, d); s > best) best = s, bestDelay = d;
    const double centre = bestDelay;
    for (int i = -100; i <= 100; ++i)
        if (double s = snrAt(out, centre + i / 100.0); s > best) best = s, bestDelay = centre + i / 100.0;
    std::printf("best delay %.2f input samples\n", bestDelay);
    return best;
}

std::vector<float> sweepInput() {
    std::vector<float> in;
    for (int n = 0; n < int(kSweepSeconds * kIn) + 200; ++n) {
        const float v = float(sweep(n));
        in.push_back(v);
        in.push_back(v);
    }
    return in;
}

}  // namespace

TEST(WindowedSincResampler, PhasesAndBankDesign) {
    struct Rate {
        int32_t rate, phases;
    };
    for (const Rate& r : {Rate{11025, 4}, Rate{22050, 4}, Rate{88200, 4}, Rate{44100, 0}, Rate{48000, 147},
                          Rate{96000, 147}, Rate{64000, 441}, Rate{32000, 256}, Rate{8000, 256}})
        EXPECT_EQ(WindowedSincResampler::phasesFor(r.rate), r.phases) << r.rate;

    WindowedSincResampler resampler;
    resampler.design(147, 44100, 48000);
    ASSERT_TRUE(resampler.hasBank());
    for (int32_t p = 0; p <= 147; ++p) {
        double sum = 0;
        for (int32_t i = 0; i < 32; ++i) sum += resampler.row(p)[i];
        EXPECT_NEAR(sum, 1.0, 1e-5) << p;
    }
    for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(resampler.row(147)[i], resampler.row(0)[i]);
    const float* first = resampler.row(0);
    resampler.design(147, 44100, 48000);
    EXPECT_EQ(resampler.row(0), first);  // same values: the bank stays

    WindowedSincResampler low;
    low.design(4, 44100, 22050);
    const float* row0 = low.row(0);
    EXPECT_EQ(std::max_element(row0, row0 + 32) - row0, 15);
}

TEST(WindowedSincResampler, PassesThroughAt44100) {
    WindowedSincResampler resampler;
    std::vector<float> in;
    for (int i = 0; i < 100; ++i) in.push_back(float(i)), in.push_back(float(-i));
    std::vector<float> out(400);
    int32_t consumed = 0;
    const int32_t n = resampler.convert(in.data(), 100, 44100, out.data(), 200, &consumed);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(consumed, 100);
    out.resize(200);
    EXPECT_EQ(out, in);
}

// A sine sweep resampled from 48 kHz beside libswresample, both against the exact sweep.
TEST(WindowedSincResampler, SweepBesideLibswresample) {
    const std::vector<float> in = sweepInput();
    const int32_t frames = int32_t(in.size() / 2);

    WindowedSincResampler resampler;
    resampler.design(WindowedSincResampler::phasesFor(kIn), 44100, kIn);
    std::vector<float> ours(size_t(frames) * 2);
    int32_t consumed = 0;
    const int32_t produced = resampler.convert(in.data(), frames, kIn, ours.data(), frames, &consumed);
    EXPECT_EQ(consumed, frames);
    EXPECT_NEAR(produced, frames * 44100.0 / kIn, 2);
    ours.resize(size_t(produced) * 2);

    SwrContext* swr = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    ASSERT_EQ(swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, 44100, &stereo, AV_SAMPLE_FMT_FLT, kIn, 0, nullptr),
              0);
    ASSERT_EQ(swr_init(swr), 0);
    std::vector<float> peer(size_t(frames) * 2);
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(peer.data())};
    const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in.data())};
    const int got = swr_convert(swr, outPlanes, frames, inPlanes, frames);
    swr_free(&swr);
    ASSERT_GT(got, 0);
    peer.resize(size_t(got) * 2);

    const double oursSnr = bestSnr(ours);
    const double peerSnr = bestSnr(peer);
    std::printf("sweep SNR: ours %.1f dB, libswresample %.1f dB\n", oursSnr, peerSnr);
    EXPECT_GT(oursSnr, 90.0);
    EXPECT_GT(oursSnr, peerSnr - 6.0);
}

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "codecs/speech/SpeechCodec.h"
#include "codecs/speech/SpeechTables.h"
#include "codecs/speech/SpeechTransform.h"

namespace {

struct Codec {
    SpeechCodecHandle* encoder = nullptr;
    SpeechCodecHandle* decoder = nullptr;
    Codec() {
        EXPECT_EQ(createSpeechEncoder(&encoder), kSpeechOk);
        EXPECT_EQ(createSpeechDecoder(&decoder), kSpeechOk);
    }
    ~Codec() {
        destroySpeechEncoder(&encoder);
        destroySpeechDecoder(&decoder);
    }
};

SpeechCodecRequest requestFor(int16_t* samples, uint8_t* frame) {
    SpeechCodecRequest r{};
    r.samples = samples;
    r.stream = frame;
    r.streamSize = kSpeechFrameBytes;
    return r;
}

int32_t tickAt0() { return 0; }

}  // namespace

TEST(SpeechTransform, FastDct4MatchesItsDefinition) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    float in[128], out[128];
    for (float& v : in) v = value(random);
    speechDct4(in, out);
    for (int k = 0; k < 128; ++k) {
        double sum = 0;
        for (int n = 0; n < 128; ++n) sum += in[n] * std::cos(std::numbers::pi * (n + 0.5) * (k + 0.5) / 128.0);
        EXPECT_NEAR(out[k], sum / 8.0, 0.05) << k;
    }
}

TEST(SpeechTransform, ForwardAndInverseReconstructTheInputOneSubframeLate) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-20000.0f, 20000.0f);
    std::vector<float> x(128 * 6), y;
    for (float& v : x) v = value(random);
    float forwardState[64] = {}, inverseState[64] = {}, c[128], out[128];
    for (size_t s = 0; s < x.size(); s += 128) {
        speechForwardTransform(&x[s], forwardState, c);
        speechInverseTransform(c, inverseState, out);
        y.insert(y.end(), out, out + 128);
    }
    for (size_t n = 128; n < x.size(); ++n) ASSERT_NEAR(y[n], x[n - 128], 0.5) << n;
}

TEST(SpeechCodec, RequestChecksInOrder) {
    Codec codec;
    int16_t samples[256] = {};
    uint8_t frame[64] = {};
    struct Case {
        const char* what;
        void (*spoil)(SpeechCodecRequest&);
        int32_t expected;
    };
    const Case cases[] = {
        {"no stream",
         [](SpeechCodecRequest& r) {
             r.stream = nullptr;
             r.samples = nullptr;
         },
         kSpeechNoStream},
        {"no samples",
         [](SpeechCodecRequest& r) {
             r.samples = nullptr;
             r.readBit = 9;
         },
         kSpeechNoSamples},
        {"read byte",
         [](SpeechCodecRequest& r) {
             r.readByte = 64;
             r.writeByte = 64;
         },
         kSpeechBadReadByte},
        {"write byte",
         [](SpeechCodecRequest& r) {
             r.writeByte = 64;
             r.readBit = 8;
         },
         kSpeechBadWriteByte},
        {"read bit",
         [](SpeechCodecRequest& r) {
             r.readBit = 8;
             r.writeBit = 8;
         },
         kSpeechBadReadBit},
        {"write bit", [](SpeechCodecRequest& r) { r.writeBit = 8; }, kSpeechBadWriteBit},
    };
    for (const Case& c : cases) {
        auto r = requestFor(samples, frame);
        c.spoil(r);
        const auto before = r;
        EXPECT_EQ(decodeSpeechFrame(codec.decoder, &r), c.expected) << c.what;
        EXPECT_EQ(encodeSpeechFrame(codec.encoder, &r), c.expected) << c.what;
        EXPECT_EQ(r.readByte, before.readByte);
        EXPECT_EQ(r.pcmCount, 0) << c.what;
    }
    auto r = requestFor(samples, frame);
    EXPECT_EQ(decodeSpeechFrame(nullptr, &r), kSpeechBadHandle);
    EXPECT_EQ(decodeSpeechFrame(codec.encoder, &r), kSpeechNotDecoder);
    EXPECT_EQ(encodeSpeechFrame(codec.decoder, &r), kSpeechNotEncoder);
    EXPECT_EQ(decodeSpeechFrame(codec.decoder, nullptr), kSpeechNoRequest);

    SpeechCodecHandle* none = nullptr;
    EXPECT_EQ(destroySpeechEncoder(&none), kSpeechNoRequest);
    EXPECT_EQ(destroySpeechEncoder(&codec.decoder), kSpeechNotEncoder);
    EXPECT_NE(codec.decoder, nullptr);
    SpeechCodecHandle fake{};
    SpeechCodecHandle* bad = &fake;
    EXPECT_EQ(destroySpeechDecoder(&bad), kSpeechBadHandle);
    EXPECT_EQ(decodeSpeechFrame(&fake, &r), kSpeechBadHandle);
}

TEST(SpeechCodec, SilenceCodesTheLowestEnergyAndDecodesToNoiseOfItsLevel) {
    Codec codec;
    setSpeechTickClock(codec.decoder, tickAt0);
    int16_t samples[256] = {};
    uint8_t frame[64];
    auto r = requestFor(samples, frame);
    ASSERT_EQ(encodeSpeechFrame(codec.encoder, &r), kSpeechOk);
    EXPECT_EQ(r.writeByte, 0);  // 512 bits wrap back to the start
    EXPECT_EQ(frame[0] & 0x3F, 0);
    r = requestFor(samples, frame);
    ASSERT_EQ(decodeSpeechFrame(codec.decoder, &r), kSpeechOk);
    EXPECT_EQ(r.pcmCount, 256);
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
    EXPECT_LT(peak, 64);
}

TEST(SpeechCodec, AllocationStaysWithinItsCapsAndBudget) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 2000; ++trial) {
        float bandEnergy[kSpeechBands], energy[kSpeechCoded];
        std::uniform_int_distribution<int> first(0, 63), diff(0, 31);
        bandEnergy[0] = kSpeechEnergyTable[first(random)];
        for (int b = 1; b < kSpeechBands; ++b) bandEnergy[b] = bandEnergy[b - 1] + kSpeechDifferenceTable[diff(random)];
        for (int b = 0; b < kSpeechBands; ++b)
            for (int k = kSpeechBandEdges[b]; k < kSpeechBandEdges[b + 1]; ++k) energy[k] = bandEnergy[b];
        int bits[kSpeechCoded];
        const int padding = speechBitAllocation(energy, bits);
        int sum = 0;
        for (int b : bits) {
            ASSERT_GE(b, 0);
            ASSERT_LE(b, 6);
            sum += b;
        }
        ASSERT_LE(sum, 198);
        ASSERT_EQ(padding, 198 - sum);
    }
}

namespace {

int32_t g_tick = 0;
int32_t testTick() { return g_tick; }

// A frame with the given energy indices (one for every band) and all level bits set.
std::vector<uint8_t> frameOf(int first, int difference) {
    std::vector<uint8_t> frame(kSpeechFrameBytes, 0xFF);
    uint64_t bits = static_cast<uint64_t>(first);
    int have = 6;
    size_t at = 0;
    for (int band = 1; band < kSpeechBands; ++band) {
        bits |= static_cast<uint64_t>(difference) << have;
        have += 5;
        while (have >= 8) {
            frame[at++] = static_cast<uint8_t>(bits);
            bits >>= 8;
            have -= 8;
        }
    }
    frame[at] = static_cast<uint8_t>((frame[at] & ~((1 << have) - 1)) | bits);
    return frame;
}

std::vector<int16_t> decodeTwice(std::vector<uint8_t> frame, int32_t tick) {
    g_tick = tick;
    SpeechCodecHandle* decoder = nullptr;
    EXPECT_EQ(createSpeechDecoder(&decoder), kSpeechOk);
    setSpeechTickClock(decoder, testTick);
    std::vector<int16_t> out(512);
    for (int f = 0; f < 2; ++f) {
        auto r = requestFor(out.data() + f * 256, frame.data());
        EXPECT_EQ(decodeSpeechFrame(decoder, &r), kSpeechOk);
    }
    destroySpeechDecoder(&decoder);
    return out;
}

}  // namespace

TEST(SpeechCodec, NoiseSignsFollowTheClock) {
    // Falling energies leave the upper coefficients without bits: they carry noise whose sign
    // comes from the tick, one sign for the whole millisecond.
    const auto frame = frameOf(40, 10);
    const auto first = decodeTwice(frame, 0);
    EXPECT_EQ(decodeTwice(frame, 0), first);
    bool signFlips = false;
    for (int32_t tick = 1; tick < 64 && !signFlips; ++tick) signFlips = decodeTwice(frame, tick) != first;
    EXPECT_TRUE(signFlips);
}

namespace {
int g_clockReads = 0;
int32_t countingTick() { return ++g_clockReads; }
}  // namespace

// A clock that moves at every read still gives a frame one sign: the tick is read once a frame
// with noise, whatever the number of noise-filled coefficients.
TEST(SpeechCodec, TheClockIsReadOnceAFrame) {
    auto frame = frameOf(40, 10);
    SpeechCodecHandle* decoder = nullptr;
    ASSERT_EQ(createSpeechDecoder(&decoder), kSpeechOk);
    setSpeechTickClock(decoder, countingTick);
    std::vector<int16_t> out(256);
    g_clockReads = 0;
    for (int f = 0; f < 3; ++f) {
        auto r = requestFor(out.data(), frame.data());
        EXPECT_EQ(decodeSpeechFrame(decoder, &r), kSpeechOk);
    }
    EXPECT_EQ(g_clockReads, 3);
    destroySpeechDecoder(&decoder);
}

TEST(SpeechCodec, LoudFramesClampAndOverflowingOnesAreSilent) {
    int clamped = 0;
    for (int16_t s : decodeTwice(frameOf(63, 17), 0)) clamped += s == 32767 || s == -32768;
    EXPECT_GT(clamped, 0);
    // Energies beyond float range: the damaged frame decodes to silence, not to undefined values.
    for (int16_t s : decodeTwice(frameOf(63, 31), 0)) ASSERT_EQ(s, 0);
}

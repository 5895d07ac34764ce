#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sndmix/MixBuffers.h"
#include "core/sndmix/SoundEnvelope.h"
#include "core/sndmix/SoundXform.h"

TEST(MixBuffers, An11kHzMono8BitChannelBecomesFourDeviceFramesPerSourceFrame) {
    constexpr int kFrames = 64;
    std::vector<uint8_t> buffer(kFrames * 4, 0xEE);
    for (int i = 0; i < kFrames / 4; ++i) buffer[i] = static_cast<uint8_t>(128 + 8 * i);
    const uint8_t edge[4] = {buffer[0], 0, 0, 0};
    ConvertToDeviceFormat(buffer.data(), kFrames, 0x04, edge);  // PCM, 11025 Hz, 8-bit, mono
    std::vector<int16_t> out(kFrames * 2);
    std::memcpy(out.data(), buffer.data(), buffer.size());
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    for (int k = 1; k < kFrames / 4; ++k) {
        // Source frame k lands on device frame 4k + 3; the frames between interpolate.
        EXPECT_EQ(out[2 * (4 * k + 3)], 8 * k * 256) << k;
        EXPECT_EQ(out[2 * (4 * k + 1)], (8 * k - 4) * 256) << k;
        EXPECT_EQ(out[2 * (4 * k + 1) + 1], out[2 * (4 * k + 1)]);
    }
}

// Samples of a buffer of `format` as numbers (16-bit signed or 8-bit unsigned).
std::vector<int> SamplesOf(const std::vector<uint8_t>& buffer, uint32_t format, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        if (format & 0x02) {
            int16_t v;
            std::memcpy(&v, buffer.data() + 2 * i, 2);
            out.push_back(v);
        } else {
            out.push_back(buffer[static_cast<size_t>(i)]);
        }
    }
    return out;
}

TEST(MixBuffers, ChannelsBecomeFramesOfEachDeviceFormat) {
    struct Case {
        const char* name;
        uint32_t format, deviceFormat;
        std::vector<int> in;  // the channel's samples
        int edge;             // the frame before the buffer (both sides)
        std::vector<int> out;
    };
    // Eight frames at 44100 Hz per buffer.
    const Case cases[] = {
        {"44100 to 22050 averages pairs, truncating toward zero",
         0x0F,
         0x0B,
         {0, 0, 101, -101, 202, -202, 303, -303, 404, -404, 505, -505, 606, -606, 707, -707},
         0,
         {50, -50, 252, -252, 454, -454, 656, -656}},
        {"16-bit stereo to 8-bit mono: sides averaged, then the high byte",
         0x0F,
         0x0C,
         {0, -3000, 1000, -3000, 2000, -3000, 3000, -3000, 4000, -3000, 5000, -3000, 6000, -3000, 7000, -3000},
         0,
         {122, 124, 126, 128, 129, 131, 133, 135}},
        {"11025 8-bit mono to 22050 16-bit mono: one doubling from the edge",
         0x04,
         0x0A,
         {130, 140},
         120,
         {-768, 512, 1792, 3072}},
        {"22050 16-bit mono to 8-bit stereo",
         0x0A,
         0x09,
         {256, -256, 1000, -32768},
         0,
         {129, 129, 127, 127, 131, 131, 0, 0}},
        {"44100 to 11025: two halvings", 0x0E, 0x06, {100, 300, 500, 700, -100, -300, -500, -701}, 0, {400, -400}},
    };
    for (const Case& c : cases) {
        constexpr int kFrames = 8;
        std::vector<uint8_t> buffer(kFrames * 4, 0xEE);
        std::vector<uint8_t> edge(4);
        for (size_t i = 0; i < c.in.size(); ++i) {
            if (c.format & 0x02) {
                const auto v = static_cast<int16_t>(c.in[i]);
                std::memcpy(buffer.data() + 2 * i, &v, 2);
            } else {
                buffer[i] = static_cast<uint8_t>(c.in[i]);
            }
        }
        for (int side = 0; side < 2; ++side) {
            if (c.format & 0x02) {
                const auto v = static_cast<int16_t>(c.edge);
                std::memcpy(edge.data() + 2 * side, &v, 2);
            } else {
                edge[static_cast<size_t>(side)] = static_cast<uint8_t>(c.edge);
            }
        }
        ConvertToDeviceFormat(buffer.data(), kFrames, c.format, edge.data(), c.deviceFormat);
        EXPECT_EQ(SamplesOf(buffer, c.deviceFormat, static_cast<int>(c.out.size())), c.out) << c.name;
    }
}

TEST(MixBuffers, EightBitSumsSaturateAroundTheirMiddle) {
    const std::vector<uint8_t> a(8, 200), b(8, 100), c(8, 250), d(8, 10), e(8, 60);
    std::vector<uint8_t> out(8);
    const uint8_t* two[] = {a.data(), b.data()};
    MixSaturated8(out.data(), two, 2, 8);
    EXPECT_EQ(out[3], 172);  // 72 - 28
    const uint8_t* high[] = {a.data(), c.data()};
    MixSaturated8(out.data(), high, 2, 8);
    EXPECT_EQ(out[3], 255);
    const uint8_t* low[] = {b.data(), d.data(), e.data()};
    MixSaturated8(out.data(), low, 3, 8);
    EXPECT_EQ(out[0], 0);
    MixSaturated8(out.data(), nullptr, 0, 8);
    EXPECT_EQ(out[0], 128);
}

TEST(MixBuffers, SumsSaturate) {
    const std::vector<int16_t> a(8, 32767), b(8, 20000), c(8, -20000), d(8, -15000), e(8, -5000);
    std::vector<int16_t> out(8);
    const int16_t* two[] = {a.data(), b.data()};
    MixSaturated(out.data(), two, 2, 8);
    EXPECT_EQ(out[3], 32767);
    const int16_t* three[] = {c.data(), d.data(), e.data()};
    MixSaturated(out.data(), three, 3, 8);
    EXPECT_EQ(out[5], -32768);
    MixSaturated(out.data(), nullptr, 0, 8);
    EXPECT_EQ(out[0], 0);
}

TEST(SoundEnvelope, OnePointOfZeroSilencesAndUnityLeavesAlone) {
    std::vector<int16_t> s(2 * 64, 1000);
    SoundEnvelope unity;
    unity.count = 1;
    unity.points[0] = {0, 32768, 32768};
    ApplySoundEnvelope(0x0F, s.data(), 64, 100, unity);
    EXPECT_EQ(s, std::vector<int16_t>(2 * 64, 1000));
    SoundEnvelope zero;
    zero.count = 1;
    zero.points[0] = {500, 0, 0};
    ApplySoundEnvelope(0x0F, s.data(), 64, 0, zero);
    EXPECT_EQ(s, std::vector<int16_t>(2 * 64, 0));
    std::vector<uint8_t> bytes(64, 200);
    ApplySoundEnvelope(0x0C, bytes.data(), 64, 0, zero);
    EXPECT_EQ(bytes, std::vector<uint8_t>(64, 128));
}

TEST(SoundEnvelope, RampsLinearlyBetweenPoints) {
    std::vector<int16_t> s(2 * 1024, 16384);
    SoundEnvelope ramp;
    ramp.count = 2;
    ramp.points[0] = {0, 0, 32768};
    ramp.points[1] = {1024, 32768, 0};
    ApplySoundEnvelope(0x0F, s.data(), 1024, 0, ramp);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 16384);
    EXPECT_NEAR(s[2 * 512], 8192, 1);
    EXPECT_NEAR(s[2 * 512 + 1], 8192, 1);
    EXPECT_NEAR(s[2 * 1023], 16368, 1);
}

TEST(SoundXform, MatrixAndVolumeInPercentWithSaturation) {
    std::vector<int16_t> s = {10000, 20000, -30000, 30000};
    SoundXform swap{50, 0, 100, 100, 0};
    ApplySoundXform(s.data(), 2, 0x0F, swap);
    EXPECT_EQ(s, (std::vector<int16_t>{10000, 5000, 15000, -15000}));
    SoundXform loud{300, 100, 0, 0, 100};
    ApplySoundXform(s.data(), 2, 0x0F, loud);
    EXPECT_EQ(s, (std::vector<int16_t>{30000, 15000, 32767, -32768}));
    const SoundXform c = SoundXform::Concat(SoundXform{50, 100, 0, 0, 100}, SoundXform{50, 33, 67, 50, 50});
    EXPECT_EQ(c.volume, 25);
    EXPECT_EQ(c.ll, 33);
    EXPECT_EQ(c.rr, 50);
}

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

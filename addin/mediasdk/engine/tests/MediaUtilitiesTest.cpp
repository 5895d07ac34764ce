#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mediasdk/engine/utilities/MediaUtilities.h"

using namespace mediasdk;

TEST(MediaUtilities, Ac3AndZlvTables) {
    struct Ac3 {
        int32_t code, rate, bytes;
    };
    for (const Ac3& c :
         {Ac3{0, 48000, 128}, Ac3{0, 44100, 138}, Ac3{0, 32000, 192}, Ac3{37, 48000, 2560}, Ac3{37, 44100, 2788},
          Ac3{36, 44100, 2786}, Ac3{1, 44100, 140}, Ac3{0, 22050, 0}, Ac3{38, 48000, 0}, Ac3{-1, 48000, 0}})
        EXPECT_EQ(ac3FrameBytes(c.code, c.rate), c.bytes) << c.code << " " << c.rate;
    EXPECT_EQ(zlvAudioFlags(44100, 2, 2), 15);
    EXPECT_EQ(zlvAudioFlags(11025, 1, 1), 4);
    EXPECT_EQ(zlvAudioFlags(5512, 1, 2), 1);
    EXPECT_EQ(zlvAudioFlags(22050, 2, 1), 10);
}

TEST(MediaUtilities, SamplesPerFrameAndPairs) {
    AudioFormat format;
    format.sampleRate = 44100;
    format.channels = 2;
    format.bytesPerSample = 2;
    EXPECT_EQ(samplesPerFrame(2, 4096, format), 1024);
    EXPECT_EQ(samplesPerFrame(4, 0, format), 8 * 256);
    EXPECT_EQ(samplesPerFrame(9, 0, format), 640);
    EXPECT_EQ(samplesPerFrame(12, 0, format), 2560);
    EXPECT_EQ(samplesPerFrame(11, 0, format), -1);
    EXPECT_EQ(samplesPerFrame(3, 4096, AudioFormat{}), -1);  // no format yet: no division by zero

    const int32_t video[] = {7, 1};
    const int32_t audio[] = {5, 11};
    const int32_t yes[2] = {7, 11}, no[2] = {8, 11};
    EXPECT_TRUE(containsPair(video, 2, audio, 2, yes));
    EXPECT_FALSE(containsPair(video, 2, audio, 2, no));
    EXPECT_FALSE(containsPair(video, 0, audio, 2, yes));
}

TEST(MediaUtilities, StretchKeepsTheEndsAndInterpolates) {
    std::vector<int16_t> s = {0, 100, 200, 300, 0, 0, 0, 0};
    stretchSamples(s.data(), 4, 8);
    // x = i * 4 / 8: i = 6 -> 3 (300), i = 5 -> 2.5 (250), ..., samples 0 and 1 stay.
    EXPECT_EQ(s, (std::vector<int16_t>{0, 100, 100, 150, 200, 250, 300, 300}));
    std::vector<int16_t> same = {5, 6, 7};
    stretchSamples(same.data(), 3, 3);
    EXPECT_EQ(same, (std::vector<int16_t>{5, 6, 7}));
    stretchSamples(same.data(), 4, 3);  // a longer source would run past the buffer: refused
    EXPECT_EQ(same, (std::vector<int16_t>{5, 6, 7}));
}

TEST(MediaUtilities, MatricesByIdAndRange) {
    float m[9];
    yuvToRgbMatrix(kMatrixBT601, false, m);
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(m[row * 3], 1.1643835, 1e-6);
    EXPECT_NEAR(m[8], 1.596, 5e-4);
    EXPECT_NEAR(m[1], 2.017, 5e-4);
    EXPECT_NEAR(m[4], -0.392, 5e-4);
    EXPECT_NEAR(m[5], -0.813, 5e-4);
    EXPECT_EQ(m[2], 0.0f);
    EXPECT_EQ(m[7], 0.0f);
    yuvToRgbMatrix(kMatrixBT709, true, m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_NEAR(m[8], 1.5748, 1e-6);
    EXPECT_NEAR(m[1], 1.8556, 1e-6);
    yuvToRgbMatrix(99, true, m);  // unknown ids are BT.601
    EXPECT_NEAR(m[8], 1.402, 1e-6);
}

TEST(MediaUtilities, Sha1AgainstOpenssl) {
    const std::string text = "The quick brown fox jumps over the lazy dog";
    uint8_t digest[20];
    int32_t length = 19;
    EXPECT_FALSE(sha1Digest(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), digest, &length));
    length = 20;
    ASSERT_TRUE(sha1Digest(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), digest, &length));
    EXPECT_EQ(length, 20);
    std::string hex;
    for (uint8_t b : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    FILE* pipe = popen(("printf '%s' '" + text + "' | openssl sha1 -r").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    pclose(pipe);
    EXPECT_EQ(hex, std::string(line, 40));
}

// Decoders on different threads share the process's tables and noise source: they start at once
// and give the samples a decoder alone gives (the noise-free file), with no data race (tsan).
#include "AacTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(AacThreads, DecodersOnTwoThreadsGiveTheSamplesOfOne) {
    const std::vector<uint8_t> bytes = readTestFile(aacTestDataPath("lc_stereo_44k.aac"));
    const std::vector<uint8_t> noisy = readTestFile(aacTestDataPath("lc_pns_44k.aac"));
    ASSERT_FALSE(bytes.empty());
    DecodedStream results[2];
    DecodedStream noise;
    {
        std::jthread a([&] { results[0] = decodeAdtsFile(bytes, 2); });
        std::jthread b([&] { results[1] = decodeAdtsFile(bytes, 2); });
        std::jthread c([&] { noise = decodeAdtsFile(noisy, 2); });
    }
    const DecodedStream alone = decodeAdtsFile(bytes, 2);
    for (const DecodedStream& r : results) {
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(r.samples, alone.samples);
    }
    EXPECT_EQ(noise.error, 0);
}

}  // namespace

namespace {

// SBR and parametric stereo build their QMF, noise and stereo tables once for the process: two
// HE-AAC decoders started together give what one alone gives.
TEST(AacThreads, HeAacDecodersOnTwoThreadsGiveTheSamplesOfOne) {
    const std::vector<uint8_t> pair = readTestFile(aacTestDataPath("he_pair_22k.aac"));
    const std::vector<uint8_t> stereo = readTestFile(aacTestDataPath("he_ps_22k.aac"));
    ASSERT_FALSE(pair.empty());
    ASSERT_FALSE(stereo.empty());
    DecodedStream first, second;
    {
        std::jthread a([&] { first = decodeAdtsFile(pair, 2); });
        std::jthread b([&] { second = decodeAdtsFile(stereo, 2); });
    }
    ASSERT_EQ(first.error, 0);
    ASSERT_EQ(second.error, 0);
    EXPECT_EQ(first.sampleRate, 44100);
    EXPECT_EQ(second.channels, 2);
    EXPECT_EQ(first.samples, decodeAdtsFile(pair, 2).samples);
    EXPECT_EQ(second.samples, decodeAdtsFile(stereo, 2).samples);
}

}  // namespace

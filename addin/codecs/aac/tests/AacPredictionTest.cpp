// The AAC Main predictor's 16-bit reductions and its resets, on one channel's cells.
#include "codecs/aac/AacPrediction.h"
#include "codecs/aac/AacTables.h"

#include "AacTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

TEST(AacPrediction, RoundsAndTruncatesToSixteenBits) {
    const float up = 1.0f + std::ldexp(1.0f, -8);    // bit 15 set
    const float down = 1.0f + std::ldexp(1.0f, -9);  // bit 15 clear
    EXPECT_EQ(aacRound16(up), 1.0f + std::ldexp(1.0f, -7));
    EXPECT_EQ(aacRound16(down), 1.0f);
    EXPECT_EQ(aacTrunc16(up), 1.0f);
    EXPECT_EQ(aacRound16(-up), -(1.0f + std::ldexp(1.0f, -7)));
    // A carry out of the kept mantissa moves into the exponent, for normal and subnormal values.
    EXPECT_EQ(aacRound16(std::bit_cast<float>(0x3FFFFFFFu)), 2.0f);
    EXPECT_EQ(aacRound16(std::bit_cast<float>(0x007F8000u)), std::bit_cast<float>(0x00800000u));
    EXPECT_EQ(aacRound16(-std::bit_cast<float>(0x3FFFFFFFu)), -2.0f);
}

// The decoded samples of the Main files, bit for bit as the predictor first gave them: a change of
// its arithmetic's speed must not move a single bit.
TEST(AacPrediction, MainFilesDecodeToTheSameBits) {
    const struct {
        const char* file;
        uint64_t hash;
    } kFiles[] = {{"main_pred_44k.aac", 12793367507583941529ull}, {"main_pred_24k.aac", 15300712636190557021ull}};
    for (const auto& f : kFiles) {
        const std::vector<uint8_t> bytes = readTestFile(aacTestDataPath(f.file));
        ASSERT_FALSE(bytes.empty()) << f.file;
        DecodedStream decoded = decodeAdtsFile(bytes, 6);
        ASSERT_EQ(decoded.error, 0) << decoded.errorText;
        uint64_t hash = 0xcbf29ce484222325ull;
        for (float v : decoded.samples) hash = (hash ^ std::bit_cast<uint32_t>(v)) * 0x100000001b3ull;
        EXPECT_EQ(hash, f.hash) << f.file << " " << decoded.samples.size() << " samples";
    }
}

struct MainChannel {
    AacChannel channel;
    AacChannelStream stream;
    MainChannel() {
        stream.channel = &channel;
        channel.prediction.reset(new PredictorState());
        AacIcsInfo& ics = stream.ics;
        ics.windowSequence = kOnlyLongSequence;
        ics.numSwb = kSwbOffsetsLong[4].bandCount;
        ics.swbOffset = kSwbOffsetsLong[4].offsets;
        ics.maxSfb = 40;
        channel.prediction->bandLimit = 40;
        channel.prediction->updateLimit = 40;
    }
    void frame(float value) {
        for (int k = 0; k < 1024; ++k) channel.spectrum[k] = value;
        applyMainPrediction(stream);
    }
};

TEST(AacPrediction, PredictsOnlyFlaggedBandsAndUpdatesAll) {
    auto m = std::make_unique<MainChannel>();
    for (int i = 0; i < 8; ++i) m->frame(100.0f);  // present 0: unchanged, cells learn
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(m->channel.spectrum[k], 100.0f);
    EXPECT_NE(m->channel.prediction->cells[5].r0, 0.0f);
    m->channel.prediction->present = 1;
    m->channel.prediction->used[1] = 1;  // lines 4..7 at 44.1 kHz
    m->frame(0.0f);
    EXPECT_EQ(m->channel.spectrum[0], 0.0f);
    EXPECT_GT(m->channel.spectrum[5], 50.0f);  // a steady line is predicted near its value
    EXPECT_EQ(m->channel.spectrum[8], 0.0f);
}

// Lines above the frame's last band still run their predictors (on zeros), so that they are in
// step when a later frame reaches them.
TEST(AacPrediction, PredictorsAboveTheFramesBandsKeepRunning) {
    auto m = std::make_unique<MainChannel>();
    for (int i = 0; i < 4; ++i) m->frame(100.0f);
    const AacPredictorLine before = m->channel.prediction->cells[300];
    m->stream.ics.maxSfb = m->channel.prediction->bandLimit = 10;
    m->frame(0.0f);
    EXPECT_NE(m->channel.prediction->cells[300].var0, before.var0);
    EXPECT_EQ(m->channel.prediction->cells[300].r0, 0.0f);  // a zero line leaves nothing to predict from
}

TEST(AacPrediction, ResetsByGroupAndOnShortWindows) {
    auto m = std::make_unique<MainChannel>();
    for (int i = 0; i < 4; ++i) m->frame(10.0f);
    m->channel.prediction->present = 1;
    m->channel.prediction->reset = 1;
    m->channel.prediction->resetGroup = 30;
    m->frame(10.0f);
    for (int k = 0; k < kAacPredictorLines; ++k) {
        const bool reset = k % 30 == 29;
        EXPECT_EQ(m->channel.prediction->cells[k].r0 == 0.0f, reset) << k;
    }
    m->channel.prediction->reset = 0;
    m->stream.ics.windowSequence = kEightShortSequence;
    m->frame(10.0f);
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(m->channel.spectrum[k], 10.0f);
    for (int k = 0; k < kAacPredictorLines; ++k) ASSERT_EQ(m->channel.prediction->cells[k].var0, 1.0f);
    // The next long frame predicts from zero state.
    m->stream.ics.windowSequence = kOnlyLongSequence;
    m->channel.prediction->used[1] = 1;
    m->frame(10.0f);
    EXPECT_EQ(m->channel.spectrum[5], 10.0f);
}

}  // namespace

// Settings turned into working values, the quantiser search and its bounds, and the Huffman runs
// of blocks, on instances made through the library's own entry points.
#include <gtest/gtest.h>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/encoderconfig.h"
#include "vp6enc/framecontrol.h"
#include "vp6enc/ratecontrol.h"
#include "vp6enc/tokens.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {
namespace {

struct Vp6Encoder : ::testing::Test {
  void Start(int width, int height, void (*adjust)(EncoderConfig*) = nullptr) {
    VPEInitLibrary();
    ASSERT_TRUE(SetDefaultEncoderConfig(&config, false));
    config.FrameSize = (static_cast<uint32_t>(width) << 16) | static_cast<uint32_t>(height);
    if (adjust) adjust(&config);
    StartEncoder(&cpi, &config, height);
    ASSERT_NE(cpi, nullptr);
  }
  void TearDown() override { StopEncoder(&cpi); }
  EncoderConfig config{};
  CompressorInstance* cpi = nullptr;
};

TEST_F(Vp6Encoder, BudgetsFromTheDefaults) {
  Start(176, 144, [](EncoderConfig* c) {
    c->KeyFrameDataTarget = 200;
    c->OptimalBufferLevel = 0;  // no buffer model, so no frame-rate pick either
  });
  EXPECT_EQ(cpi->averageFrameBits, 10000);
  EXPECT_EQ(cpi->keyFrameTarget, 150000);
  EXPECT_EQ(cpi->interFrameBits, 9583);
  EXPECT_EQ(cpi->allowDrop, 0);
  EXPECT_EQ(cpi->quickCompress, 1);
  EXPECT_EQ(cpi->baseQ, 7);
}

TEST_F(Vp6Encoder, SizeStepAndSpeedClassFromTheMode) {
  Start(640, 480, [](EncoderConfig* c) {
    c->Mode = 0;
    c->AllowDF = 1;
  });
  EXPECT_EQ(cpi->skipLevel, 0);
  EXPECT_EQ(cpi->resampleStep, 3);
  EXPECT_EQ(cpi->quickCompress, 2);
  EXPECT_EQ(config.FrameRate, 30);
}

TEST_F(Vp6Encoder, BufferUnitsOfMilliseconds) {
  Start(176, 144, [](EncoderConfig* c) { c->BufferUnitsPerSecond = 1000; });
  EXPECT_EQ(cpi->startingLevel, 300000 / 1000 * 4);
}

TEST_F(Vp6Encoder, RegulateQTakesTheFinestIndexWhenEveryEstimateFits) {
  Start(176, 144);
  cpi->frameType = 1;
  cpi->frameError = 0;
  cpi->highestQ = 63;
  cpi->lowestQ = 0;
  RegulateQ(cpi, 1 << 30);
  EXPECT_EQ(cpi->quantizer->q, 63);
}

TEST_F(Vp6Encoder, KeyFramesStayWithin20And60WithoutAFixedIndex) {
  Start(176, 144);
  cpi->frameType = 0;
  cpi->lowestQ = 0;
  cpi->highestQ = 63;
  ClampAndUpdateQ(cpi, 5);
  EXPECT_EQ(cpi->quantizer->q, 20);
  ClampAndUpdateQ(cpi, 63);
  EXPECT_EQ(cpi->quantizer->q, 60);
}

TEST_F(Vp6Encoder, FixedIndexKeyFrameAtTheIntervalGetsHalfTheBoost) {
  Start(176, 144);
  cpi->frameType = 0;
  cpi->fixedQ = 40;
  cpi->framesSinceKey = cpi->forceKeyFrameEvery;
  ClampAndUpdateQ(cpi, 40);
  EXPECT_EQ(cpi->quantizer->q, 40 + FixedQKfBoostTable[40] / 2);
  EXPECT_EQ(cpi->quantizer->q, 46);
}

TEST_F(Vp6Encoder, CorrectionFactorStepsAndBounds) {
  Start(176, 144);
  cpi->frameType = 1;
  cpi->goldenRefresh = 0;
  cpi->frameTarget = 1000;
  cpi->lowestQ = 0;
  cpi->highestQ = 60;
  cpi->quantizer->q = 30;
  struct Step {
    uint32_t bits;
    double factor;
  };
  // 10x over: at most +25 %; 1 % over: unchanged; far under: at most -20 %.
  const Step steps[] = {{10000, 1.25}, {1010, 1.25}, {0, 1.0}};
  cpi->interCorrection = 1.0;
  for (const Step& s : steps) {
    UpdateBpbCorrectionFactor(cpi, s.bits);
    EXPECT_DOUBLE_EQ(cpi->interCorrection, s.factor) << s.bits;
  }
  cpi->interCorrection = 9.0;
  UpdateBpbCorrectionFactor(cpi, 100000);
  EXPECT_DOUBLE_EQ(cpi->interCorrection, 10.0);
  cpi->interCorrection = 0.11;
  UpdateBpbCorrectionFactor(cpi, 0);
  EXPECT_DOUBLE_EQ(cpi->interCorrection, 0.1);
}

TEST_F(Vp6Encoder, SecondBufferFollowsTheFirstWithoutAMaximumRate) {
  Start(176, 144, [](EncoderConfig* c) { c->MaxAllowedDatarate = 0; });
  cpi->frameType = 1;
  cpi->frameBits = 30000;
  UpdateRateAfterFrame(cpi);
  EXPECT_EQ(cpi->secondBufferLevel, cpi->bufferLevel);
}

TEST_F(Vp6Encoder, SettingOneAcceptsOnlyQualities0To63) {
  Start(176, 144);
  const int before = cpi->fixedQ;
  ChangeCompressorSetting(cpi, 1, 64);
  EXPECT_EQ(cpi->fixedQ, before);
  ChangeCompressorSetting(cpi, 1, 13);
  EXPECT_EQ(cpi->fixedQ, 50);
}

TEST_F(Vp6Encoder, HuffmanRunsOfBlocksCloseAt74) {
  Start(16, 16);
  VP6_BuildScanOrder(cpi, DefaultScanBands);
  ClearTokenStats(cpi);
  int16_t zero[64] = {};
  for (int i = 0; i < 80; ++i) TokenizeFrag(cpi, zero, 0, 0, 0);
  CloseTokenRuns(cpi);
  // Each block is a DC ZERO and an end of block at position 1; both runs restart after 74.
  ASSERT_EQ(cpi->tokenCount, 160);
  EXPECT_EQ(cpi->tokens[0].extra, 74);
  EXPECT_EQ(cpi->tokens[1].extra, 74);
  EXPECT_EQ(cpi->tokens[2].extra, 0);
  EXPECT_EQ(cpi->tokens[148].extra, 6);
  EXPECT_EQ(cpi->tokens[149].extra, 6);
  EXPECT_EQ(cpi->stats.huffDc[0][ZERO_TOKEN], 2u);
  EXPECT_EQ(cpi->stats.dc[0][ZERO_TOKEN], 80u);
}

}  // namespace
}  // namespace vp6enc

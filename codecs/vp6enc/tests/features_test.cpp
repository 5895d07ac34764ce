// Frame dropping, internal resizing, the noise filter, recovery frames, scene changes, two-pass
// encoding and the refusals after failed allocations, each checked against FFmpeg's decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/encoderconfig.h"
#include "vp6enc/framecontrol.h"
#include "vp6enc/motionsearch.h"
#include "vp6enc/predict.h"
#include "vp6enc/vp6tables.h"
#include "vp6testing.h"

namespace vp6test {
namespace {

using vp6enc::MakeFourcc;
const uint32_t kVP62 = MakeFourcc('V', 'P', '6', '2');
const uint32_t kVP60 = MakeFourcc('V', 'P', '6', '0');

std::vector<std::vector<uint8_t>> Pictures(Pattern pattern, int w, int h, int count, int first = 0) {
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < count; ++i) out.push_back(PackI420(MakePicture(pattern, w, h, first + i)));
  return out;
}

int CountLines(const std::string& path) {
  std::ifstream in(path);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

TEST(Vp6Features, DroppedFramesAreEmptyAndTheRestStillDecodes) {
  DriverEncoder encoder(kVP62, 176, 144);
  ASSERT_TRUE(encoder.ok());
  encoder.Configure([](auto set) {
    set(20, 40);
    set(64, 1);  // AllowDF
    set(24, 63);
  });
  SequenceStats stats;
  EXPECT_EQ(EncodeDecodeMatches(encoder, Pictures(Pattern::kNoise, 176, 144, 12), &stats), "");
  EXPECT_GT(stats.emptyFrames, 0);
  EXPECT_LT(stats.emptyFrames, stats.frames);
}

TEST(Vp6Features, SpatialResamplingCodesASmallerPicture) {
  DriverEncoder encoder(kVP62, 320, 240);
  ASSERT_TRUE(encoder.ok());
  encoder.Configure([](auto set) {
    set(12, 320);
    set(16, 240);
    set(20, 60);
    set(68, 1);  // AllowSpatialResampling
  });
  SequenceStats stats;
  EXPECT_EQ(EncodeDecodeMatches(encoder, Pictures(Pattern::kTestCard, 320, 240, 4), &stats), "");
  ASSERT_FALSE(stats.widths.empty());
  EXPECT_LT(stats.widths[0], 320);
}

TEST(Vp6Features, InternalSizeMessageForcesASmallerKeyFrame) {
  DriverEncoder encoder(kVP60, 96, 64);
  ASSERT_TRUE(encoder.ok());
  encoder.Configure([](auto) {});
  SequenceStats stats;
  ASSERT_EQ(EncodeDecodeMatches(encoder, Pictures(Pattern::kGradient, 96, 64, 2), &stats), "");
  const char text[] = "1 2 1 2";
  EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, vp6drv::kSetInternalSize, reinterpret_cast<intptr_t>(text), 0), 0);
  // A fresh decoder is not needed: the key frame announces the new size.
  Decoder decoder(false, false);
  for (const auto& picture : Pictures(Pattern::kGradient, 96, 64, 3, 2)) {
    EncodedFrame frame;
    ASSERT_EQ(encoder.Encode(picture, &frame), 0);
    Planes decoded;
    ASSERT_TRUE(decoder.Decode(frame.bytes, &decoded)) << decoder.error();
    const Planes recon = encoder.Reconstruction();
    EXPECT_EQ(decoded.width, 48);
    EXPECT_EQ(decoded.height, 32);
    EXPECT_TRUE(decoded.y == recon.y && decoded.u == recon.u && decoded.v == recon.v);
  }
}

TEST(Vp6Features, NoiseFilterKeepsTheFirstFrameAndStaysDecodable) {
  DriverEncoder encoder(kVP62, 64, 48);
  ASSERT_TRUE(encoder.ok());
  encoder.Configure([](auto set) { set(60, 3); });
  const auto pictures = Pictures(Pattern::kNoise, 64, 48, 4);
  Decoder decoder(false, false);
  SequenceStats stats;
  ASSERT_EQ(EncodeDecodeMatches(encoder, {pictures[0]}, &stats, &decoder), "");
  const vp6enc::CompressorInstance* cpi = encoder.instance()->mainEncoder;
  // The coded picture is the input, bottom row first, unfiltered.
  const std::vector<uint8_t> luma(pictures[0].begin(), pictures[0].begin() + 64 * 48);
  const std::vector<uint8_t> expected = FlipRows(luma, 64, 48);
  EXPECT_EQ(std::memcmp(cpi->internal.y, expected.data(), expected.size()), 0);
  EXPECT_EQ(EncodeDecodeMatches(encoder, std::vector<std::vector<uint8_t>>(pictures.begin() + 1, pictures.end()), &stats,
                                &decoder),
            "");
}

TEST(Vp6Features, RecoveryFramePredictsOnlyFromGoldenOrIntra) {
  DriverEncoder encoder(kVP62, 64, 48);
  ASSERT_TRUE(encoder.ok());
  encoder.Configure([](auto) {});
  SequenceStats stats;
  Decoder decoder(false, false);
  ASSERT_EQ(EncodeDecodeMatches(encoder, Pictures(Pattern::kMovingSquares, 64, 48, 3), &stats, &decoder), "");
  EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, vp6drv::kSetRecoveryFrame, 0, 0), 0);
  ASSERT_EQ(EncodeDecodeMatches(encoder, Pictures(Pattern::kMovingSquares, 64, 48, 1, 3), &stats, &decoder), "");
  const uint32_t* counts = encoder.instance()->mainEncoder->modeCounts;
  for (int mode : {0, 2, 3, 4, 7}) EXPECT_EQ(counts[mode], 0u) << mode;
  EXPECT_EQ(encoder.instance()->mainEncoder->RecoveryFrame, 0);
}

TEST(Vp6Features, VectorCostCorrectionFollowsTheFrameDecidedLast) {
  using namespace vp6enc;
  DriverEncoder encoder(kVP62, 96, 64);
  ASSERT_TRUE(encoder.ok());
  encoder.Configure([](auto) {});
  Decoder decoder(false, false);
  SequenceStats stats;
  const CompressorInstance* cpi = encoder.instance()->mainEncoder;
  // Motion that starts, changes and stops, so that the share of new vectors differs between
  // neighbouring frames.
  auto pictures = Pictures(Pattern::kGradient, 96, 64, 2);
  for (const auto& p : Pictures(Pattern::kMovingSquares, 96, 64, 4)) pictures.push_back(p);
  for (const auto& p : Pictures(Pattern::kNoise, 96, 64, 2)) pictures.push_back(p);
  int interBefore = -1, newBefore = 0, lastShare = -1, changes = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const int keysBefore = stats.keyFrames;
    ASSERT_EQ(EncodeDecodeMatches(encoder, {pictures[i]}, &stats, &decoder), "") << i;
    if (stats.keyFrames == keysBefore && interBefore >= 0) {
      const int share = interBefore > 0 ? std::min(10, 10 * newBefore / interBefore) : 0;
      EXPECT_EQ(cpi->newVectorShare, share) << i;
      const int C = interBefore > 0 ? MvEpbCorrectionTable[share] : 650;
      EXPECT_EQ(cpi->mvEpb, cpi->epb * 256 / C) << i;
      if (lastShare >= 0 && share != lastShare) ++changes;
      lastShare = share;
    }
    interBefore = cpi->interMbs;
    newBefore = cpi->newVectorMbs;
  }
  // The check above would also pass for a lag if the share never changed.
  EXPECT_GE(changes, 2);
}

TEST(Vp6Features, SceneChangeBecomesAKeyFrame) {
  // Scene changes are judged on the middle rows, so the picture needs a few macroblock rows.
  DriverEncoder encoder(kVP62, 96, 128);
  ASSERT_TRUE(encoder.ok());
  encoder.Configure([](auto) {});
  auto pictures = Pictures(Pattern::kGradient, 96, 128, 7);
  const auto cut = Pictures(Pattern::kNoise, 96, 128, 3);
  pictures.insert(pictures.end(), cut.begin(), cut.end());
  SequenceStats stats;
  ASSERT_EQ(EncodeDecodeMatches(encoder, pictures, &stats), "");
  ASSERT_GE(stats.keyAt.size(), 2u);
  EXPECT_EQ(stats.keyAt[0], 0);
  EXPECT_EQ(stats.keyAt[1], 7);
}

TEST(Vp6Features, TwoPassesShareTheStatisticsFiles) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vp6pass" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string statsFile = (folder / "stats.fpf").string();
  auto configure = [&](DriverEncoder& encoder, int mode) {
    encoder.Configure([&](auto set) {
      set(184, mode);
      set(1732, 1);  // remove the files after the second pass
      std::vector<char> name(512, 0);
      std::memcpy(name.data(), statsFile.c_str(), statsFile.size());
      for (int k = 0; k < 512; k += 4) {
        int32_t word;
        std::memcpy(&word, name.data() + k, 4);
        set(196 + k, word);
      }
    });
  };
  const auto pictures = Pictures(Pattern::kMovingSquares, 64, 48, 10);
  {
    DriverEncoder first(kVP62, 64, 48);
    ASSERT_TRUE(first.ok());
    configure(first, 3);
    SequenceStats stats;
    ASSERT_EQ(EncodeDecodeMatches(first, pictures, &stats), "");
  }
  EXPECT_EQ(CountLines(statsFile), 11);
  EXPECT_EQ(CountLines(statsFile + ".sst"), 2);
  {
    DriverEncoder second(kVP62, 64, 48);
    ASSERT_TRUE(second.ok());
    configure(second, 4);
    ASSERT_NE(second.instance()->mainEncoder->statsFile, nullptr);
    SequenceStats stats;
    EXPECT_EQ(EncodeDecodeMatches(second, pictures, &stats), "");
    EXPECT_GE(stats.keyFrames, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(statsFile));
  EXPECT_FALSE(std::filesystem::exists(statsFile + ".sst"));
  std::filesystem::remove_all(folder);
}

TEST(Vp6Features, SpeedSettingAndProfileChooseTheFramesSearchesAndPredictions) {
  using namespace vp6enc;
  struct Case {
    uint32_t variant;
    int quickCompress;
    FullPelSearchFunction fullPel;
    FractionalStepFunction quarter;
    MbInterErrorFunction mbError;
    PredictFilteredBlockFunction prediction;
  };
  const Case cases[] = {
      // Time-budgeted: diamond, half pel only; the loop filter of the advanced profile.
      {kVP62, 2, FindMvViaDiamondSearch, SkipFractionalPixelStep, GetMBInterErrorWithFiltering_C,
       VP6_PredictFilteredBlock_c},
      {kVP62, 1, FindMvVia3StepSearch, FindBestFractionalPixelStep, GetMBInterErrorWithFiltering_C,
       VP6_PredictFilteredBlock_c},
      // The simple profile has no loop filter.
      {kVP60, 1, FindMvVia3StepSearch, FindBestFractionalPixelStep, GetMBInterErrorNoFiltering_C,
       VP6_PredictFilteredBlock_60_c},
  };
  for (const Case& c : cases) {
    DriverEncoder encoder(c.variant, 64, 48);
    ASSERT_TRUE(encoder.ok());
    encoder.Configure([&](auto set) { set(offsetof(vp6drv::EncoderStateRecord, QuickCompress), c.quickCompress); });
    Decoder decoder(false, false);
    SequenceStats stats;
    ASSERT_EQ(EncodeDecodeMatches(encoder, Pictures(Pattern::kMovingSquares, 64, 48, 3), &stats, &decoder), "");
    const CompressorInstance* cpi = encoder.instance()->mainEncoder;
    EXPECT_EQ(cpi->fullPelSearch, c.fullPel) << c.quickCompress;
    EXPECT_EQ(cpi->halfPelStep, FindBestFractionalPixelStep) << c.quickCompress;
    EXPECT_EQ(cpi->quarterPelStep, c.quarter) << c.quickCompress;
    EXPECT_EQ(cpi->mbInterError, c.mbError) << c.quickCompress;
    EXPECT_EQ(cpi->predictFilteredBlock, c.prediction) << c.quickCompress;
  }
}

TEST(Vp6Features, BandTopsAreDecidedWithoutNeighbourVectors) {
  DriverEncoder encoder(kVP62, 64, 128);
  ASSERT_TRUE(encoder.ok());
  ASSERT_EQ(encoder.BeginBanded(4, 300000), 0);
  const vp6enc::CompressorInstance* cpi = encoder.instance()->mainEncoder;
  ASSERT_EQ(cpi->decisionBands, 4);
  Decoder decoder(false, false);
  SequenceStats stats;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(EncodeDecodeMatches(encoder, Pictures(Pattern::kMovingSquares, 64, 128, 1, i), &stats, &decoder), "");
    if (i == 0) continue;
    // Eight macroblock rows in four bands of two: rows 3, then 5 to 10 (the first four of
    // bands 1 to 3) see no neighbours, so no nearest, near or four-vector modes there.
    for (int row : {3, 5, 6, 7, 8, 9, 10}) {
      for (int col = 3; col < 3 + 4; ++col) {
        const int mode = cpi->mbModes[row * cpi->gridCols + col];
        EXPECT_TRUE(mode != 3 && mode != 4 && mode != 7 && mode != 8 && mode != 9) << row << "," << col;
      }
    }
  }
}

TEST(Vp6Features, FramesAreRefusedWhenTheFrameBuffersCouldNotBeMade) {
  vp6enc::VPEInitLibrary();
  vp6enc::EncoderConfig config;
  ASSERT_TRUE(vp6enc::SetDefaultEncoderConfig(&config, false));
  config.FrameSize = (8000u << 16) | 8000u;  // beyond what a frame header can carry
  vp6enc::CompressorInstance* encoder = nullptr;
  EXPECT_EQ(vp6enc::StartEncoder(&encoder, &config, 8000), 1);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(encoder->valid, 0);
  vp6enc::SourceImage source{};
  int key = 0;
  EXPECT_EQ(vp6enc::EncodeFrameYuv(encoder, &source, nullptr, &key), -1);
  EXPECT_EQ(vp6enc::EncodeFrameYuv(encoder, &source, nullptr, &key), -1);
  vp6enc::StopEncoder(&encoder);
  EXPECT_EQ(encoder, nullptr);
}

TEST(Vp6Features, AFrameLargerThanTheOutputIsNotWrittenAndTheNextIsKey) {
  DriverEncoder encoder(kVP62, 64, 48);
  ASSERT_TRUE(encoder.ok());
  encoder.Configure([](auto) {});
  SequenceStats stats;
  ASSERT_EQ(EncodeDecodeMatches(encoder, Pictures(Pattern::kNoise, 64, 48, 1), &stats), "");
  vp6enc::CompressorInstance* cpi = encoder.instance()->mainEncoder;
  std::vector<uint8_t> tiny(64, 0x5A);
  uint8_t* outputs[1] = {tiny.data()};
  vp6enc::setOutPutOffset(cpi, outputs, 16);
  vp6enc::SourceImage source = encoder.instance()->source;
  const auto pixels = PackI420(MakePicture(Pattern::kNoise, 64, 48, 1));
  // The converter reads the caller's pixels; point the description at a converted copy.
  vp6enc::YV12Source_Convert(MakeFourcc('I', '4', '2', '0'), 12, pixels.data(), &source, encoder.instance()->converter);
  int key = 0;
  EXPECT_EQ(vp6enc::EncodeFrameYuv(cpi, &source, nullptr, &key), 0);
  for (size_t i = 0; i < tiny.size(); ++i) ASSERT_EQ(tiny[i], 0x5A) << i;
  EXPECT_EQ(cpi->keyFrameRequest, 1);
  EncodedFrame frame;
  ASSERT_EQ(encoder.Encode(PackI420(MakePicture(Pattern::kNoise, 64, 48, 2)), &frame), 0);
  EXPECT_TRUE(frame.key);
}

}  // namespace
}  // namespace vp6test

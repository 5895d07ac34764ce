// Every encoded frame, decoded by FFmpeg's VP6 decoder, equals the encoder's reconstruction.
#include <gtest/gtest.h>

#include "vp6testing.h"
#include "vp6enc/compressorinstance.h"
#include "vp6enc/machinespecific.h"
#include "vp6enc/yv12source.h"

namespace vp6test {
namespace {

using vp6enc::MakeFourcc;

struct DecodeCase {
  const char* name;
  uint32_t variant;
  int width;
  int height;
  int frames;
  Pattern pattern;
  int bitRate;
  bool alpha = false;
  int errorResilient = 0;
  int mode = 1;
  int quickCompress = -999;
  // Every this many frames the caller asks for a key frame (0: never).
  int forceKeyEvery = 0;
};

class Vp6DecodeMatchesReconstruction : public ::testing::TestWithParam<DecodeCase> {};

int64_t ConfigureCase(DriverEncoder* encoder, const DecodeCase& c) {
  return encoder->Configure([&](auto set) {
    set(20, c.bitRate);
    set(132, c.errorResilient);
    set(184, c.mode);
    set(92, c.quickCompress);
    set(1736, c.bitRate / 4);
    set(1740, 56);
    set(1756, 7);
    set(1760, 4);
  });
}

TEST_P(Vp6DecodeMatchesReconstruction, EveryFrame) {
  const DecodeCase& c = GetParam();
  DriverEncoder encoder(c.variant, c.width, c.height, MakeFourcc('I', '4', '2', '0'), 12, c.alpha);
  ASSERT_TRUE(encoder.ok());
  ASSERT_EQ(ConfigureCase(&encoder, c), 1768);
  Decoder decoder(c.alpha, false);
  ASSERT_EQ(decoder.error(), "");
  int keyFrames = 0;
  uint32_t motionCompensated = 0;
  for (int i = 0; i < c.frames; ++i) {
    EncodedFrame frame;
    const bool forceKey = c.forceKeyEvery > 0 && i > 0 && i % c.forceKeyEvery == 0;
    ASSERT_EQ(encoder.Encode(PackI420(MakePicture(c.pattern, c.width, c.height, i)), &frame, forceKey), 0);
    if (frame.bytes.empty()) continue;
    if (forceKey) EXPECT_TRUE(frame.key) << "frame " << i;
    keyFrames += frame.key;
    if (!frame.key) {
      const uint32_t* counts = encoder.instance()->mainEncoder->modeCounts;
      for (int mode : {2, 3, 4, 6, 7, 8, 9}) motionCompensated += counts[mode];
    }
    Planes decoded;
    ASSERT_TRUE(decoder.Decode(frame.bytes, &decoded)) << "frame " << i << ": " << decoder.error();
    const Planes recon = encoder.Reconstruction();
    ASSERT_EQ(decoded.width, recon.width);
    ASSERT_EQ(decoded.height, recon.height);
    ASSERT_TRUE(decoded.y == recon.y) << "luma differs at frame " << i << " (key " << frame.key << ")";
    ASSERT_TRUE(decoded.u == recon.u) << "U differs at frame " << i;
    ASSERT_TRUE(decoded.v == recon.v) << "V differs at frame " << i;
    if (c.alpha) {
      ASSERT_TRUE(decoded.alpha == encoder.Reconstruction(true).y) << "alpha differs at frame " << i;
    }
  }
  EXPECT_GE(keyFrames, 1);
  // Moving content must exercise the motion-compensated modes, not only zero vectors.
  if (c.pattern == Pattern::kMovingSquares) EXPECT_GT(motionCompensated, 0u);
}

// The frames of the case, with the encoder's hot steps installed for `features`.
std::vector<std::vector<uint8_t>> EncodeWith(const DecodeCase& c, uint32_t features) {
  DriverEncoder encoder(c.variant, c.width, c.height, MakeFourcc('I', '4', '2', '0'), 12, c.alpha);
  EXPECT_TRUE(encoder.ok());
  // After the driver's load, which installs the detected variants.
  vp6enc::CMachineSpecificConfig(features);
  EXPECT_EQ(ConfigureCase(&encoder, c), 1768);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < c.frames; ++i) {
    EncodedFrame frame;
    EXPECT_EQ(encoder.Encode(PackI420(MakePicture(c.pattern, c.width, c.height, i)), &frame), 0);
    frames.push_back(frame.bytes);
  }
  vp6enc::CMachineSpecificConfig(vp6enc::DetectCpuFeatures());
  return frames;
}

TEST_P(Vp6DecodeMatchesReconstruction, EveryProcessorVariantWritesThePlainStream) {
  const DecodeCase& c = GetParam();
  const auto plain = EncodeWith(c, 0);
  const uint32_t detected = vp6enc::DetectCpuFeatures();
  for (const uint32_t level : {uint32_t{vp6enc::kCpuSse2}, uint32_t{vp6enc::kCpuSse2 | vp6enc::kCpuSsse3}, ~0u}) {
    const uint32_t features = detected & level;
    if (features == 0) continue;
    const auto fast = EncodeWith(c, features);
    ASSERT_EQ(fast.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
      ASSERT_TRUE(fast[i] == plain[i]) << "frame " << i << " differs with features " << features;
    }
  }
}

// The banded layout's one instance per band (complete passes, moving content so vectors reach
// across band edges): FFmpeg decodes the encoder's reconstruction.
TEST(Vp6DecodeBanded, BandInstancesFramesDecodeToTheReconstruction) {
  constexpr int kWidth = 96, kHeight = 112, kFrames = 8;
  DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), kWidth, kHeight);
  ASSERT_TRUE(encoder.ok());
  ASSERT_EQ(encoder.BeginBanded(3, 200000), 0);
  vp6enc::CompressorInstance* cpi = encoder.instance()->mainEncoder;
  ASSERT_EQ(cpi->decisionBands, 3);
  for (int j = 0; j < cpi->instanceCount; ++j) cpi[j].reusePasses = 0;
  Decoder decoder(false, false);
  ASSERT_EQ(decoder.error(), "");
  for (int i = 0; i < kFrames; ++i) {
    EncodedFrame frame;
    ASSERT_EQ(encoder.Encode(PackI420(MakePicture(Pattern::kMovingSquares, kWidth, kHeight, i)), &frame), 0);
    if (frame.bytes.empty()) continue;
    Planes decoded;
    ASSERT_TRUE(decoder.Decode(frame.bytes, &decoded)) << "frame " << i << ": " << decoder.error();
    const Planes recon = encoder.Reconstruction();
    ASSERT_TRUE(decoded.y == recon.y && decoded.u == recon.u && decoded.v == recon.v) << "frame " << i;
  }
}

const uint32_t kVP60 = MakeFourcc('V', 'P', '6', '0');
const uint32_t kVP61 = MakeFourcc('V', 'P', '6', '1');
const uint32_t kVP62 = MakeFourcc('V', 'P', '6', '2');

INSTANTIATE_TEST_SUITE_P(
    Profiles, Vp6DecodeMatchesReconstruction,
    ::testing::Values(DecodeCase{"simple_bool", kVP60, 64, 48, 6, Pattern::kMovingSquares, 300},
                      DecodeCase{"simple_huffman", kVP60, 176, 144, 4, Pattern::kNoise, 4000},
                      DecodeCase{"v6_advanced", kVP61, 64, 48, 6, Pattern::kMovingSquares, 300},
                      DecodeCase{"v8_advanced", kVP62, 64, 48, 6, Pattern::kMovingSquares, 300},
                      DecodeCase{"v8_odd_size", kVP62, 100, 70, 5, Pattern::kTestCard, 400},
                      DecodeCase{"v8_wide", kVP62, 496, 64, 4, Pattern::kTestCard, 800},
                      DecodeCase{"v8_alpha", kVP62, 64, 48, 4, Pattern::kGradient, 300, true},
                      DecodeCase{"simple_alpha", kVP60, 48, 32, 4, Pattern::kGradient, 300, true},
                      DecodeCase{"v8_error_resilient", kVP62, 80, 48, 6, Pattern::kMovingSquares, 300, false, 1},
                      DecodeCase{"simple_error_resilient", kVP60, 80, 48, 6, Pattern::kMovingSquares, 300, false, 1},
                      // Later key frames of an error-resilient stream resend the first frame's
                      // probabilities; later key frames of a wide one reset the scan bands.
                      DecodeCase{"v8_error_resilient_rekeyed", kVP62, 80, 48, 8, Pattern::kMovingSquares, 300, false, 1,
                                 1, -999, 3},
                      DecodeCase{"simple_error_resilient_rekeyed", kVP60, 80, 48, 7, Pattern::kTestCard, 300, false, 1,
                                 1, -999, 2},
                      DecodeCase{"v8_wide_rekeyed", kVP62, 496, 64, 5, Pattern::kMovingSquares, 800, false, 0, 1, -999,
                                 2},
                      DecodeCase{"v8_rate_distortion", kVP62, 64, 48, 6, Pattern::kMovingSquares, 300, false, 0, 2},
                      DecodeCase{"v8_fast_mode", kVP62, 64, 48, 6, Pattern::kMovingSquares, 300, false, 0, 0},
                      DecodeCase{"v6_realtime_speed", kVP61, 64, 48, 6, Pattern::kTestCard, 300, false, 0, 0},
                      DecodeCase{"v6_rate_distortion", kVP61, 96, 64, 6, Pattern::kTestCard, 300, false, 0, 5},
                      DecodeCase{"simple_rate_distortion", kVP60, 96, 64, 6, Pattern::kMovingSquares, 500, false, 0, 2},
                      DecodeCase{"v8_speed2_vga", kVP62, 640, 480, 4, Pattern::kMovingSquares, 600, false, 0, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vp6test

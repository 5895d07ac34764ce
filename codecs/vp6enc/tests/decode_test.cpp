// Every encoded frame, decoded by FFmpeg's VP6 decoder, equals the encoder's reconstruction.
#include <gtest/gtest.h>

#include "vp6testing.h"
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
};

class DecodeMatchesReconstruction : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeMatchesReconstruction, EveryFrame) {
  const DecodeCase& c = GetParam();
  DriverEncoder encoder(c.variant, c.width, c.height);
  ASSERT_TRUE(encoder.ok());
  ASSERT_EQ(encoder.Configure([&](auto set) { set(20, c.bitRate); }), 1768);
  Decoder decoder(false, false);
  ASSERT_EQ(decoder.error(), "");
  int keyFrames = 0;
  for (int i = 0; i < c.frames; ++i) {
    EncodedFrame frame;
    ASSERT_EQ(encoder.Encode(PackI420(MakePicture(c.pattern, c.width, c.height, i)), &frame), 0);
    if (frame.bytes.empty()) continue;
    keyFrames += frame.key;
    Planes decoded;
    ASSERT_TRUE(decoder.Decode(frame.bytes, &decoded)) << "frame " << i << ": " << decoder.error();
    const Planes recon = encoder.Reconstruction();
    ASSERT_EQ(decoded.width, recon.width);
    ASSERT_EQ(decoded.height, recon.height);
    ASSERT_TRUE(decoded.y == recon.y) << "luma differs at frame " << i << " (key " << frame.key << ")";
    ASSERT_TRUE(decoded.u == recon.u) << "U differs at frame " << i;
    ASSERT_TRUE(decoded.v == recon.v) << "V differs at frame " << i;
  }
  EXPECT_GE(keyFrames, 1);
}

const uint32_t kVP60 = MakeFourcc('V', 'P', '6', '0');
const uint32_t kVP61 = MakeFourcc('V', 'P', '6', '1');
const uint32_t kVP62 = MakeFourcc('V', 'P', '6', '2');

INSTANTIATE_TEST_SUITE_P(
    Profiles, DecodeMatchesReconstruction,
    ::testing::Values(DecodeCase{"simple_bool", kVP60, 64, 48, 6, Pattern::kMovingSquares, 300},
                      DecodeCase{"simple_huffman", kVP60, 176, 144, 4, Pattern::kNoise, 4000},
                      DecodeCase{"v6_advanced", kVP61, 64, 48, 6, Pattern::kMovingSquares, 300},
                      DecodeCase{"v8_advanced", kVP62, 64, 48, 6, Pattern::kMovingSquares, 300},
                      DecodeCase{"v8_odd_size", kVP62, 100, 70, 5, Pattern::kTestCard, 400},
                      DecodeCase{"v8_wide", kVP62, 496, 64, 4, Pattern::kTestCard, 800}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vp6test

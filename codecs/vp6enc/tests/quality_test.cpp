// Picture quality of the decoded video against the source, and the achieved bit rate against
// the target, for synthetic content (FFmpeg's testsrc2, moving patterns, noise).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/yv12source.h"
#include "vp6testing.h"

namespace vp6test {
namespace {

using vp6enc::MakeFourcc;

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFps = 15;

// Frames of FFmpeg's testsrc2 as I420, generated at test time; empty when ffmpeg is missing.
std::vector<std::vector<uint8_t>> TestSource(int frames) {
  const std::string command = "ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
                              std::to_string(kHeight) + ":rate=" + std::to_string(kFps) + " -frames:v " +
                              std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo pipe:1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::vector<uint8_t>> out;
  if (!pipe) return out;
  const size_t frameBytes = kWidth * kHeight * 3 / 2;
  for (int i = 0; i < frames; ++i) {
    std::vector<uint8_t> frame(frameBytes);
    if (std::fread(frame.data(), 1, frameBytes, pipe.get()) != frameBytes) break;
    out.push_back(std::move(frame));
  }
  return out;
}

std::vector<std::vector<uint8_t>> PatternSource(Pattern pattern, int frames) {
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < frames; ++i) out.push_back(PackI420(MakePicture(pattern, kWidth, kHeight, i)));
  return out;
}

struct Result {
  double psnr = 0;       // mean luma PSNR of the decoded frames against the source
  double kbps = 0;       // achieved rate
  int keyFrames = 0;
  int lastQ = 0;
  bool decoded = true;
};

// Quality 63 leaves rate control the whole quantiser range.
Result EncodeAndDecode(uint32_t variant, const std::vector<std::vector<uint8_t>>& frames, int kbps, int quality = 56) {
  Result result;
  DriverEncoder encoder(variant, kWidth, kHeight);
  if (!encoder.ok()) return result;
  encoder.Configure([&](auto set) {
    set(20, kbps);
    set(28, kFps);
    set(24, quality);
  });
  // The upright codec id shows the picture as the source holds it.
  Decoder decoder(false, true);
  uint64_t bytes = 0;
  double psnrSum = 0;
  int decodedFrames = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    EncodedFrame frame;
    if (encoder.Encode(frames[i], &frame, false, 1 + i * 10000000 / kFps) != 0) {
      result.decoded = false;
      return result;
    }
    bytes += frame.bytes.size();
    if (frame.bytes.empty()) continue;
    result.keyFrames += frame.key;
    Planes decoded;
    if (!decoder.Decode(frame.bytes, &decoded)) {
      result.decoded = false;
      return result;
    }
    const std::vector<uint8_t> sourceLuma(frames[i].begin(), frames[i].begin() + kWidth * kHeight);
    psnrSum += Psnr(decoded.y, sourceLuma);
    ++decodedFrames;
  }
  result.lastQ = encoder.instance()->mainEncoder->quantizer->q;
  result.psnr = decodedFrames ? psnrSum / decodedFrames : 0;
  result.kbps = bytes * 8.0 / (frames.size() / static_cast<double>(kFps)) / 1000;
  return result;
}

const uint32_t kVP62 = MakeFourcc('V', 'P', '6', '2');
const uint32_t kVP60 = MakeFourcc('V', 'P', '6', '0');

TEST(Vp6Quality, HigherTargetsGiveBetterPicturesOnTestCard) {
  const auto frames = TestSource(30);
  if (frames.size() < 30) GTEST_SKIP() << "ffmpeg's testsrc2 is not available";
  double previous = 0;
  for (int kbps : {100, 300, 900}) {
    const Result r = EncodeAndDecode(kVP62, frames, kbps);
    ASSERT_TRUE(r.decoded);
    std::printf("testsrc2 %d kbit/s: %.2f dB, %.1f kbit/s\n", kbps, r.psnr, r.kbps);
    EXPECT_GT(r.psnr, previous + 1.0) << kbps;
    previous = r.psnr;
  }
  EXPECT_GT(previous, 33.0);
}

struct RateCase {
  const char* name;
  uint32_t variant;
  Pattern pattern;
  int kbps;
  double minPsnr;
};

class Vp6RateControl : public ::testing::TestWithParam<RateCase> {};

TEST_P(Vp6RateControl, AchievedRateFollowsTarget) {
  const RateCase& c = GetParam();
  const Result r = EncodeAndDecode(c.variant, PatternSource(c.pattern, 45), c.kbps, 63);
  ASSERT_TRUE(r.decoded);
  std::printf("%s: %.2f dB, %.1f kbit/s for %d, last index %d\n", c.name, r.psnr, r.kbps, c.kbps, r.lastQ);
  EXPECT_GT(r.psnr, c.minPsnr);
  EXPECT_LT(r.kbps, c.kbps * 1.3);
  // Spending less is right only when the finest allowed quantiser is already in use.
  if (r.lastQ < 60) EXPECT_GT(r.kbps, c.kbps * 0.7);
}

INSTANTIATE_TEST_SUITE_P(Content, Vp6RateControl,
                         ::testing::Values(RateCase{"squares_200", kVP62, Pattern::kMovingSquares, 200, 28},
                                           RateCase{"squares_600", kVP62, Pattern::kMovingSquares, 600, 32},
                                           RateCase{"card_300_simple", kVP60, Pattern::kTestCard, 300, 28},
                                           RateCase{"noise_1500", kVP62, Pattern::kNoise, 1500, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vp6test

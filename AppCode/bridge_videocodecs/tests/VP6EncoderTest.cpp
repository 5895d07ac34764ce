#include "PictureSupport.h"
#include "RecordingConsumer.h"

#include "bridge_videocodecs/VP6Encoder.h"
#include "bridge_videocodecs/VP6VideoCompressor.h"
#include "bridge_videocodecs/VideoDecompressor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;

constexpr double kMinPsnr = 30.0;
constexpr int kColourTolerance = 24;

std::unique_ptr<CVP6Encoder> startedEncoder(int width, int height, CRecordingConsumer& consumer) {
  auto encoder = std::make_unique<CVP6Encoder>();
  NsQuenth::TVideoEncoderSettings settings;
  settings.frameSize = CSize(width, height);
  EXPECT_TRUE(encoder->init(&settings, &consumer));
  return encoder;
}

bool encode(CVP6Encoder& encoder, std::vector<std::byte>& frame, int width, int height, std::chrono::milliseconds at) {
  return encoder.compressFrame({frame.data(), frame.size()}, CSize(width, height), 24, at);
}

CVideoMessage messageOf(const std::vector<std::byte>& payload) {
  auto* copy = new std::byte[payload.size()];
  std::copy(payload.begin(), payload.end(), copy);
  return CVideoMessage(0ms, {copy, payload.size()}, true);
}

struct TRoundTripSize {
  int width;
  int height;
  // Bars of a narrow picture have more sharp colour edges than 4:2:0 chroma can hold.
  double minPsnr;
};

class VP6RoundTrip : public testing::TestWithParam<TRoundTripSize> {};

// Our frames decode through our VP6 decoder to the picture that went in: the same colours in
// the same places (red and blue not exchanged, rows not sheared), at widths with and without
// row padding.
TEST_P(VP6RoundTrip, FramesDecodeToTheSourcePicture) {
  const auto [width, height, minPsnr] = GetParam();
  CRecordingConsumer consumer;
  auto encoder = startedEncoder(width, height, consumer);
  constexpr int kFrames = 6;
  std::vector<std::vector<std::byte>> sources;
  for (int i = 0; i < kFrames; ++i) {
    sources.push_back(picture::colourBars(width, height, i * 4));
    ASSERT_TRUE(encode(*encoder, sources.back(), width, height, std::chrono::milliseconds(i * 66)));
  }
  ASSERT_EQ(consumer.delivered.size(), static_cast<size_t>(kFrames));
  auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoVp6);
  ASSERT_TRUE(decoder);
  for (int i = 0; i < kFrames; ++i) {
    const TDelivered& d = consumer.delivered[static_cast<size_t>(i)];
    EXPECT_EQ(d.timestamp, std::chrono::milliseconds(i * 66));
    ASSERT_GE(d.payload.size(), 3u);
    EXPECT_EQ(d.payload[0], std::byte{static_cast<uint8_t>(i == 0 ? 0x14 : 0x24)}) << "frame " << i;
    // Only the macroblock padding is cropped off: none at 640 x 480.
    const int adjustment = (((16 - width % 16) % 16) << 4) | ((16 - height % 16) % 16);
    EXPECT_EQ(d.payload[1], std::byte{static_cast<uint8_t>(adjustment)});
    EXPECT_EQ(d.keyFrame, i == 0);
    ASSERT_TRUE(decoder->decompressVideo(messageOf(d.payload))) << "frame " << i;
    ASSERT_TRUE(decoder->gotImage());
    ASSERT_EQ(decoder->imageSize(), CSize(width, height));
    const CMemoryBitmap& bitmap = *decoder->getBitmap();
    EXPECT_GT(picture::psnr(bitmap, sources[static_cast<size_t>(i)], width), minPsnr) << "frame " << i;
  }
  // The middle of every bar of the last frame has the bar's colour.
  const CMemoryBitmap& last = *decoder->getBitmap();
  const int barWidth = (width + 7) / 8;
  for (int bar = 0; bar < 8; ++bar) {
    const int x = bar * barWidth + barWidth / 2 - (kFrames - 1) * 4;
    if (x < 0 || x >= width) continue;
    const picture::Rgb want = picture::kBars[static_cast<size_t>(bar)];
    for (int y : {2, height / 2}) {
      const picture::Rgb got = picture::pixel(last, x, y);
      for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], kColourTolerance) << "bar " << bar << " row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, VP6RoundTrip,
                         testing::Values(TRoundTripSize{640, 480, kMinPsnr}, TRoundTripSize{1366, 768, kMinPsnr},
                                         TRoundTripSize{322, 242, 25.0}));

TEST(VP6Encoder, FirstFrameSendsTheSettingsOfTheDefaults) {
  CRecordingConsumer consumer;
  auto encoder = startedEncoder(320, 240, consumer);
  auto frame = picture::colourBars(320, 240);
  ASSERT_TRUE(encode(*encoder, frame, 320, 240, 0ms));
  ASSERT_TRUE(encoder->compressor());
  const vp6drv::EncoderStateRecord& c = encoder->compressor()->configuration();
  EXPECT_EQ(c.KeyFrameFrequency, 80);
  EXPECT_EQ(c.ForceKeyFrameEvery, 80);
  EXPECT_EQ(c.MinimumDistanceToKeyFrame, 16);
  EXPECT_EQ(c.TargetBitRate, 600);
  EXPECT_EQ(c.Mode, 1);
  EXPECT_EQ(c.QuickCompress, 2);
  EXPECT_EQ(c.Speed, 10);
  EXPECT_EQ(c.frameRateNumerator, 24);
  EXPECT_EQ(c.frameRateDenominator, 1);
  EXPECT_EQ(c.width, 320);
  EXPECT_EQ(c.height, 240);
  EXPECT_EQ(c.Sharpness, 4);
  EXPECT_EQ(c.BufferUnitsPerSecond, 1000);
}

struct TStateCase {
  int keyFrameInterval, maxBitRate, targetBitRate, quality, speed;
  int wantMode, wantMinDistance, wantTargetKbit, wantSpeed;
};

TEST(VP6VideoCompressor, SettingsFollowTheFrameState) {
  const TStateCase cases[] = {
      {80, 706560, 614400, 100, 40, 1, 16, 600, 10},
      {80, 706560, 614400, 80, 40, 0, 16, 600, 10},
      {80, 706560, 614400, 81, 40, 1, 16, 600, 10},
      {80, 706560, 614400, 81, 76, 2, 16, 600, 4},
      {7, 100000, 51200, 50, 1, 0, 1, 50, 16},
      {4, 204800, 204800, 90, 100, 2, 0, 200, 0},
  };
  for (const TStateCase& c : cases) {
    details::VP6VideoCompressor compressor;
    details::TVP6VideoState state;
    state.keyFrameInterval = c.keyFrameInterval;
    state.maxBitRate = c.maxBitRate;
    state.targetBitRate = c.targetBitRate;
    state.quality = c.quality;
    state.speed = c.speed;
    EXPECT_TRUE(compressor.checkTVideoStateChange(state));
    const auto& r = compressor.configuration();
    EXPECT_EQ(r.Mode, c.wantMode) << "quality " << c.quality << " speed " << c.speed;
    EXPECT_EQ(r.MinimumDistanceToKeyFrame, c.wantMinDistance) << "interval " << c.keyFrameInterval;
    EXPECT_EQ(r.KeyFrameFrequency, c.keyFrameInterval);
    EXPECT_EQ(r.TargetBitRate, c.wantTargetKbit);
    EXPECT_EQ(r.Speed, c.wantSpeed);
    EXPECT_FALSE(compressor.checkTVideoStateChange(state)) << "nothing changed";
  }
}

TEST(VP6VideoCompressor, RefusesFrameStatesOutOfRange) {
  details::VP6VideoCompressor compressor;
  details::TVideoCompressInit init{CSize(64, 64), CSize(64, 64), 1};
  ASSERT_EQ(compressor.InitVideoCompressor(init), details::kVP6Ok);
  auto frame = picture::colourBars(64, 64);
  const auto valid = [&] {
    details::TVP6VideoState s;
    s.pixels = frame.data();
    s.keyFrameInterval = 80;
    s.maxBitRate = 200000;
    s.targetBitRate = 100000;
    s.quality = 50;
    s.speed = 40;
    return s;
  };
  const std::function<void(details::TVP6VideoState&)> breakers[] = {
      [](auto& s) { s.maxBitRate = 0; },     [](auto& s) { s.targetBitRate = 0; },
      [](auto& s) { s.targetBitRate = 300000; }, [](auto& s) { s.quality = 101; },
      [](auto& s) { s.speed = 101; },        [](auto& s) { s.modeSelector = 3; },
  };
  for (const auto& breakState : breakers) {
    details::TVP6VideoState s = valid();
    breakState(s);
    EXPECT_EQ(compressor.CompressVideo(s), details::kVP6Refused);
    EXPECT_EQ(s.compressedLength, 0);
  }
  details::TVP6VideoState noPixels = valid();
  noPixels.pixels = nullptr;
  EXPECT_EQ(compressor.CompressVideo(noPixels), details::kVP6Failed);
  details::TVP6VideoState good = valid();
  EXPECT_EQ(compressor.CompressVideo(good), details::kVP6Ok);
  EXPECT_GT(good.compressedLength, 0);
  EXPECT_EQ(good.frameKind, details::kVP6KeyFrame);
}

TEST(VP6Encoder, RefusesFramesUntilInitialisedWithAConsumer) {
  CVP6Encoder encoder;
  auto frame = picture::colourBars(64, 64);
  EXPECT_FALSE(encoder.initialized());
  EXPECT_FALSE(encode(encoder, frame, 64, 64, 0ms));
  EXPECT_EQ(encoder.compressor(), nullptr);
  EXPECT_FALSE(encoder.init(nullptr, nullptr));
  NsQuenth::TVideoEncoderSettings settings;
  settings.frameSize = CSize(64, 64);
  EXPECT_TRUE(encoder.init(&settings, nullptr));
  EXPECT_TRUE(encoder.initialized());
  EXPECT_FALSE(encode(encoder, frame, 64, 64, 0ms));
  EXPECT_EQ(encoder.compressor(), nullptr);
}

// A buffer shorter than one frame of the settings' size is not handed to the encoder.
TEST(VP6Encoder, DropsAFrameShorterThanItsSettingsSize) {
  CRecordingConsumer consumer;
  auto encoder = startedEncoder(64, 64, consumer);
  auto frame = picture::colourBars(64, 63);
  EXPECT_TRUE(encode(*encoder, frame, 64, 63, 0ms));
  EXPECT_TRUE(consumer.delivered.empty());
  auto whole = picture::colourBars(64, 64);
  EXPECT_TRUE(encode(*encoder, whole, 64, 64, 0ms));
  EXPECT_EQ(consumer.delivered.size(), 1u);
}

// A size the encoder cannot take delivers nothing, every time, and the encoder says yes.
TEST(VP6Encoder, AFailedStartDeliversNothing) {
  CRecordingConsumer consumer;
  auto encoder = startedEncoder(0, 0, consumer);
  std::vector<std::byte> frame(16);
  EXPECT_TRUE(encode(*encoder, frame, 0, 0, 0ms));
  EXPECT_TRUE(encode(*encoder, frame, 0, 0, 0ms));
  EXPECT_TRUE(consumer.delivered.empty());
}

TEST(VideoEncoderFactory, GivesVP6OnlyAndTheFrameDepths) {
  EXPECT_TRUE(NsQuenth::IVideoEncoder::getVideoCompressor(kVideoVp6));
  for (TVideoCodec other : {kVideoNone, kVideoSorenson, kVideoVp6Alpha, kVideoVp8, kVideoVp8AsVp6}) {
    EXPECT_FALSE(NsQuenth::IVideoEncoder::getVideoCompressor(other)) << other;
  }
  const std::map<TVideoCodec, int> want = {{kVideoSorenson, 24}, {kVideoVp6, 24}, {kVideoVp8, 32}, {kVideoVp8AsVp6, 32}};
  EXPECT_EQ(NsQuenth::IVideoEncoder::bitDepthForCompressor, want);
}

}  // namespace

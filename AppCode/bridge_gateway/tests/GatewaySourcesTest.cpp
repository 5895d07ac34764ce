#include "bridge_gateway/AudioCapturer.h"
#include "bridge_gateway/GatewayAudioSource.h"
#include "bridge_gateway/GatewayVideoSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(GatewayVideoSourceTest, FramesKeepTheirSizeAndTheLayoutTheyReallyHave) {
  struct Case {
    webrtc::PixelFormat format;
    int width, height;
    std::size_t size;
    int stride;  // 0: dropped
  };
  const Case cases[] = {
      {webrtc::PixelFormat::kBgr24, 1280, 720, 1280u * 720 * 3, 3840},
      {webrtc::PixelFormat::kBgr24, 641, 3, 1924u * 3, 1924},  // rows padded to 4 bytes
      {webrtc::PixelFormat::kBgr24, 641, 3, 1923u * 3, 1923},  // rows packed
      {webrtc::PixelFormat::kBgr24, 640, 360, 640u * 360 * 3 - 1, 0},
      {webrtc::PixelFormat::kRgba, 1920, 1080, 1920u * 1080 * 4, 7680},
      {webrtc::PixelFormat::kRgba, 0, 1080, 16, 0},
  };
  for (const auto& c : cases) {
    auto source = GatewayVideoSource::create({c.width, c.height, 30}, c.format);
    std::vector<webrtc::VideoFrame> frames;
    source->setFrameSink([&frames](webrtc::VideoFrame&& frame) { frames.push_back(std::move(frame)); });
    std::vector<std::uint8_t> pixels(c.size, 0x5a);
    source->consumeFrame(pixels.data(), pixels.size(), c.height, c.width);  // not started: dropped
    ASSERT_TRUE(frames.empty());
    source->start();
    source->consumeFrame(pixels.data(), pixels.size(), c.height, c.width);
    if (c.stride == 0) {
      EXPECT_TRUE(frames.empty()) << c.width << "x" << c.height;
      continue;
    }
    ASSERT_EQ(frames.size(), 1u) << c.width << "x" << c.height;
    EXPECT_EQ(frames[0].buffer.width, c.width);
    EXPECT_EQ(frames[0].buffer.height, c.height);
    EXPECT_EQ(frames[0].buffer.stride, c.stride);
    EXPECT_EQ(frames[0].buffer.format, c.format);
    EXPECT_EQ(frames[0].buffer.data->size(), static_cast<std::size_t>(c.stride) * c.height);
    source->stop();
    source->consumeFrame(pixels.data(), pixels.size(), c.height, c.width);
    EXPECT_EQ(frames.size(), 1u);
  }
}

TEST(GatewayVideoSourceTest, TheCallerMayReuseItsBufferAtOnce) {
  auto source = GatewayVideoSource::create({2, 1, 30}, webrtc::PixelFormat::kBgr24);
  std::vector<webrtc::VideoFrame> frames;
  source->setFrameSink([&frames](webrtc::VideoFrame&& frame) { frames.push_back(std::move(frame)); });
  source->start();
  std::vector<std::uint8_t> pixels{1, 2, 3, 4, 5, 6};
  source->consumeFrame(pixels.data(), pixels.size(), 1, 2);
  pixels.assign(6, 0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(*frames[0].buffer.data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(AudioCapturerTest, TimestampsCountWholeMillisecondsAndDurationsDoNotOverflow) {
  AudioCapturer capturer;
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;  // timestamp, duration
  capturer.addOnAudioDataAvailable(
      [&seen](AudioAvailableEventArgs& args) { seen.emplace_back(args.systemTimestamp(), args.duration()); });
  capturer.startCapturer();
  std::vector<std::uint8_t> block(1920);
  for (int i = 0; i < 3; ++i) capturer.consumeData(block.data(), block.size());
  std::vector<std::uint8_t> small(100);
  capturer.consumeData(small.data(), small.size());
  capturer.consumeData(small.data(), small.size());
  std::vector<std::uint8_t> large(300000);  // 3125 ms: 32-bit arithmetic would overflow
  capturer.consumeData(large.data(), large.size());
  capturer.consumeData(small.data(), small.size());
  EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                      {0, 200000}, {20, 200000}, {40, 200000}, {60, 10416}, {61, 10416}, {62, 31250000}, {3187, 10416}}));
  capturer.startCapturer();
  capturer.consumeData(block.data(), block.size());
  EXPECT_EQ(seen.back().first, 0);
}

TEST(GatewayAudioSourceTest, FramesAreTwentyMillisecondsStampedWithTheCapturedTime) {
  auto source = GatewayAudioSource::create({48000, 1});
  std::vector<webrtc::AudioFrame> frames;
  source->setFrameSink([&frames](webrtc::AudioFrame&& frame) { frames.push_back(std::move(frame)); });
  std::vector<std::uint8_t> block(1920, 7);
  source->consumeFrame(block.data(), block.size());
  EXPECT_TRUE(frames.empty());
  source->start();
  source->consumeFrame(block.data(), block.size());
  source->consumeFrame(block.data(), 960);
  source->consumeFrame(block.data(), block.size());
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].timestampMs, 0);
  EXPECT_EQ(frames[1].timestampMs, 20);
  EXPECT_EQ(frames[2].timestampMs, 30);
  EXPECT_EQ(frames[1].durationMs, 20);  // the block's own length is not what the frame says
  EXPECT_EQ(frames[1].data->size(), 960u);
  source->stop();
  source->consumeFrame(block.data(), block.size());
  EXPECT_EQ(frames.size(), 3u);
  source->start();  // each start begins at 0
  source->consumeFrame(block.data(), block.size());
  EXPECT_EQ(frames.back().timestampMs, 0);
}

}  // namespace

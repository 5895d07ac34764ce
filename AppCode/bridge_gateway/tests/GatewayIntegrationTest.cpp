// The manager on the real WebRTC stack against the stand-in aiortc gateway on loopback: what the
// gateway decodes is what the capture paths handed over, and a lost gateway is reported and
// reconnected with back-off.
#include "RecordingStatusSink.h"
#include "app_base/StringUtils.h"
#include "audio_base/testing/Tones.h"
#include "avcapture/testing/PatternReader.h"
#include "bridge_gateway/MacGatewayManager.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/waitfor.h"
#include "webrtc/NativeWebRtcPlatform.h"
#include "webrtc/testing/AiortcGateway.h"
#include "webrtc/testing/TestPictures.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using quenth::testpeers::PollUntil;
using webrtc::testing::AiortcGateway;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrameRate = 30;
constexpr double kToneHz = 1000.0;
constexpr unsigned kRate = 48000;
constexpr std::size_t kBlockBytes = 1920;  // 20 ms of 48000 Hz mono 16-bit
constexpr int kSeconds = 3;

std::vector<std::uint8_t> cameraFrame(std::uint32_t frame) {
  return webrtc::testing::patternPicture(kWidth, kHeight, frame, webrtc::PixelFormat::kBgr24);
}

std::vector<std::uint8_t> screenFrame(std::uint32_t frame) {
  return webrtc::testing::patternPicture(kWidth, kHeight, frame, webrtc::PixelFormat::kRgba);
}

std::string probe(const std::filesystem::path& file, const std::string& entries) {
  auto result = quenth::testpeers::RunProgram(
      {"/usr/bin/ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=noprint_wrappers=1", file.string()},
      30s);
  return result.output;
}

// Frame numbers read back from the pictures the gateway decoded.
std::vector<std::uint32_t> decodedCounters(const AiortcGateway& gateway, const std::string& upstream) {
  std::vector<std::uint32_t> counters;
  for (int index = 0; index < 300; index += 10) {
    std::ifstream in(gateway.File("frame-" + upstream + "-" + std::to_string(index) + ".bgra"), std::ios::binary);
    if (!in) continue;
    int width = 0, height = 0;
    in >> width >> height;
    in.get();
    std::vector<std::byte> pixels(static_cast<std::size_t>(width) * height * 4);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (!in || width != kWidth || height != kHeight) continue;
    if (auto counter = avcapture::readFrameCounter(pixels.data(), static_cast<std::size_t>(width) * 4, width)) {
      counters.push_back(*counter);
    }
  }
  return counters;
}

std::vector<double> decodedAudio(const AiortcGateway& gateway, const std::string& upstream) {
  std::ifstream in(gateway.File("audio-" + upstream + ".s16"), std::ios::binary);
  std::vector<std::int16_t> samples;
  std::int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  return audio_testing::toDouble(samples);
}

class GatewayIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUENTH_START_PEER(gateway.Start());
    platform = std::make_shared<webrtc::NativeWebRtcPlatform>(webrtc::NativeOptions{{"127.0.0.1"}});
    manager = std::make_unique<CMacGatewayManager>(nullptr, platform);
    manager->setStatusSink(&sink);
    manager->initClient({"app-1", "user-7", "", true, false, false});
    manager->registerClient({gateway.Url(), deviceId(), "client-4", token()});
  }
  virtual std::string token() const { return "secret-token"; }
  virtual std::string deviceId() const { return "device-3"; }
  void TearDown() override { manager.reset(); }

  bool waitForStatus(unsigned code, std::size_t times, std::chrono::milliseconds timeout = 60s) {
    return sink.waitFor(
        [&](const auto& status, const auto&, const auto&) {
          return static_cast<std::size_t>(std::count(status.begin(), status.end(), code)) >= times;
        },
        timeout);
  }

  // Hands over kSeconds of tone and pictures at the capture rates.
  void capture(bool camera, bool screen) {
    const auto tone = audio_testing::toInt16(audio_testing::tone(kToneHz, kRate, kRate * kSeconds, 0.5));
    const auto start = std::chrono::steady_clock::now();
    const int frames = kSeconds * kFrameRate;
    const int blocksPerFrame = 50 / kFrameRate + 1;
    std::size_t audioOffset = 0;
    for (int i = 0; i < frames; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(i * 1000 / kFrameRate));  // capture pacing
      if (camera) {
        auto bgr = cameraFrame(static_cast<std::uint32_t>(i));
        manager->consumeVideoBuffer(bgr, kWidth, kHeight);
      }
      if (screen) {
        auto rgba = screenFrame(static_cast<std::uint32_t>(i));
        manager->consumeScreenShareBuffer(reinterpret_cast<std::byte*>(rgba.data()), kHeight, kWidth);
      }
      const auto due = static_cast<std::size_t>((i + 1) * kRate * 2 / kFrameRate);
      for (int b = 0; b < blocksPerFrame && audioOffset + kBlockBytes <= due; ++b) {
        std::vector<unsigned char> block(kBlockBytes);
        std::memcpy(block.data(), reinterpret_cast<const unsigned char*>(tone.data()) + audioOffset, kBlockBytes);
        if (camera) {
          manager->consumeAudioBuffer(block, static_cast<int>(block.size()));
        } else {
          manager->consumeScreenShareAudioBuffer(reinterpret_cast<std::byte*>(block.data()), static_cast<int>(block.size()));
        }
        audioOffset += kBlockBytes;
      }
    }
  }

  void expectRecorded(const std::string& upstream) {
    ASSERT_TRUE(PollUntil([&] { return gateway.Count(upstream, "audioDone") && gateway.Count(upstream, "videoDone"); },
                          60s))
        << gateway.CollectLogs();
    EXPECT_GE(gateway.Count(upstream, "videoFrames").value_or(0), kFrameRate);
    const std::string audio = probe(gateway.File("audio-" + upstream + ".ogg"), "stream=codec_name,sample_rate");
    EXPECT_NE(audio.find("codec_name=opus"), std::string::npos) << audio;
    EXPECT_NE(audio.find("sample_rate=48000"), std::string::npos) << audio;
    const std::string video = probe(gateway.File("video-" + upstream + ".webm"), "stream=codec_name,width,height");
    EXPECT_NE(video.find("codec_name=vp8"), std::string::npos) << video;
    EXPECT_NE(video.find("width=640"), std::string::npos) << video;
    EXPECT_NE(video.find("height=360"), std::string::npos) << video;
    const auto samples = decodedAudio(gateway, upstream);
    ASSERT_GT(samples.size(), kRate);
    const std::vector<double> middle(samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 4),
                                     samples.begin() + static_cast<std::ptrdiff_t>(samples.size() * 3 / 4));
    EXPECT_NEAR(audio_testing::strongestFrequency(middle, kRate, 200, 4000, 10), kToneHz, 20);
    const auto counters = decodedCounters(gateway, upstream);
    ASSERT_FALSE(counters.empty()) << "no decoded picture shows the pattern";
    for (std::uint32_t counter : counters) EXPECT_LT(counter, static_cast<std::uint32_t>(kSeconds * kFrameRate));
    EXPECT_TRUE(std::is_sorted(counters.begin(), counters.end()));
  }

  AiortcGateway gateway;
  RecordingStatusSink sink;
  std::shared_ptr<webrtc::NativeWebRtcPlatform> platform;
  std::unique_ptr<CMacGatewayManager> manager;
};

TEST_F(GatewayIntegrationTest, MicrophoneAndCameraReachTheGatewayAsOpusAndVp8) {
  manager->initVideoStream(kWidth, kHeight, kFrameRate);
  manager->startVideoStream();
  manager->startAudioStream(48000, 1);
  ASSERT_TRUE(waitForStatus(kGatewayAVStreamConnected, 1)) << gateway.CollectLogs();
  capture(true, false);
  const auto upstreams = gateway.OpenedUpstreams();
  ASSERT_EQ(upstreams.size(), 1u);
  ASSERT_TRUE(PollUntil([&] { return gateway.Count(upstreams[0], "videoFrames").value_or(0) >= kFrameRate; }, 30s));
  // The statistics count what went out and what the gateway's receiver reports said of it.
  Json::Value stats;
  EXPECT_TRUE(PollUntil([&] {
    Json::Reader().parse(CStringUtils::StringFromWide(manager->getPublisherStats(0)), stats);
    // A snapshot taken after the capture: 50 audio packets a second, one or more per picture.
    return stats["video"].isMember("packetsLost") && stats["audio"].isMember("packetsLost") &&
           stats["audio"]["packetsSent"].asUInt64() >= 50u * (kSeconds - 1) &&
           stats["video"]["packetsSent"].asUInt64() >= static_cast<unsigned>(kFrameRate * (kSeconds - 1));
  }, 30s)) << stats.toStyledString();
  EXPECT_EQ(stats["mediaId"].asString(), "AVStreamuser-7");
  manager->stopVideoStream();
  manager->stopAudioStream();
  expectRecorded(upstreams[0]);
  const auto events = gateway.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], "register user=user-7 app=app-1 device=device-3 client=client-4 alias= token-length=12");
  EXPECT_NE(std::find(events.begin(), events.end(), "open " + upstreams[0] + " media=AVStreamuser-7 channel=channel-user-7"),
            events.end());
}

TEST_F(GatewayIntegrationTest, ScreenShareArrivesInItsOwnLayoutOnItsOwnUpstream) {
  manager->initScreenShareStream(kWidth, kHeight, kFrameRate);
  manager->startScreenShareStream();
  manager->startScreenShareAudioStream(48000, 1);
  ASSERT_TRUE(waitForStatus(kGatewaySSStreamConnected, 1)) << gateway.CollectLogs();
  capture(false, true);
  const auto upstreams = gateway.OpenedUpstreams();
  ASSERT_EQ(upstreams.size(), 1u);
  ASSERT_TRUE(PollUntil([&] { return gateway.Count(upstreams[0], "videoFrames").value_or(0) >= kFrameRate; }, 30s));
  manager->stopScreenShareStream();
  manager->stopScreenShareAudioStream();
  expectRecorded(upstreams[0]);
  // ICE codes are followed from the connected state on: the closing transport.
  EXPECT_TRUE(sink.waitFor([](const auto&, const auto&, const auto& ice) { return ice == std::vector<unsigned>{7}; }, 10s));
  // The last screen-share stream stopped with nothing else open: the client unregisters.
  EXPECT_TRUE(PollUntil([&] {
    auto events = gateway.Events();
    return std::find(events.begin(), events.end(), "unregister") != events.end();
  }, 30s));
}

TEST_F(GatewayIntegrationTest, ALostGatewayIsReportedAndReconnectedWithBackOff) {
  manager->startAudioStream(48000, 1);
  ASSERT_TRUE(waitForStatus(kGatewayAVStreamConnected, 1)) << gateway.CollectLogs();
  gateway.Kill();
  EXPECT_TRUE(sink.waitFor(
      [](const auto&, const auto& conn, const auto&) {
        auto failing = std::find(conn.begin(), conn.end(), 5u);
        return failing != conn.end() && std::find(failing, conn.end(), 6u) != conn.end();
      },
      30s));
  QUENTH_START_PEER(gateway.Restart());
  ASSERT_TRUE(waitForStatus(kGatewayAVStreamConnected, 2)) << gateway.CollectLogs();
  const auto events = gateway.Events();
  // The first registration and the one with the gateway back.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.rfind("register ", 0) == 0; }), 2);
  EXPECT_EQ(gateway.OpenedUpstreams().size(), 2u);
}

class RefusedTokenTest : public GatewayIntegrationTest {
 protected:
  std::string token() const override { return "refused"; }
};

TEST_F(RefusedTokenTest, ARefusedRegistrationIsTriedAgainLaterAndOpensNothing) {
  manager->startAudioStream(48000, 1);
  auto registrations = [&] {
    auto events = gateway.Events();
    return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.rfind("register ", 0) == 0; });
  };
  EXPECT_TRUE(PollUntil([&] { return registrations() >= 3; }, 30s)) << gateway.CollectLogs();
  EXPECT_TRUE(gateway.OpenedUpstreams().empty());
  EXPECT_TRUE(sink.status().empty());
}

class DroppedRegistrationTest : public GatewayIntegrationTest {
 protected:
  std::string deviceId() const override { return "dropped-once"; }
};

TEST_F(DroppedRegistrationTest, AnUnrequestedUnregistrationRegistersAgainAndReopens) {
  manager->startAudioStream(48000, 1);
  ASSERT_TRUE(waitForStatus(kGatewayAVStreamConnected, 1)) << gateway.CollectLogs();
  // The gateway drops us; we register again and open the upstream on the new registration.
  ASSERT_TRUE(PollUntil([&] {
    const auto events = gateway.Events();
    auto drop = std::find(events.begin(), events.end(), "drop registration");
    auto again = std::find_if(drop, events.end(), [](const auto& e) { return e.rfind("register ", 0) == 0; });
    return again != events.end() &&
           std::find_if(again, events.end(), [](const auto& e) { return e.rfind("open ", 0) == 0; }) != events.end();
  }, 30s)) << gateway.CollectLogs();
  EXPECT_TRUE(sink.waitFor(
      [](const auto& status, const auto& conn, const auto&) {
        return !conn.empty() && conn.back() == 4u && std::count(status.begin(), status.end(), 3u) >= 2;
      },
      30s));
}

}  // namespace

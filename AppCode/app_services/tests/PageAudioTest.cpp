// The renderer's page-audio player with recording audio services.
#include "app_services/BrowserAudioHandler.h"
#include "media/testing/AudioServiceStubs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fmt/format.h>

namespace {
struct AudioRecord {
  std::vector<std::string> calls;
  size_t packets = 0;
  size_t lastPacketBytes = 0;
  unsigned lastPacketRate = 0;
  bool refusePlayers = false;
};

class Player : public CAudioPlayerStub {
 public:
  explicit Player(AudioRecord& r) : record(r) {}
  void setLiveMode(bool) override { record.calls.push_back("live"); }
  void setVolume(unsigned v) override { record.calls.push_back("volume" + std::to_string(v)); }
  bool pause(bool p) override {
    record.calls.push_back(p ? "pause" : "resume");
    return true;
  }
  void setNativeStreamMode(bool) override { record.calls.push_back("native"); }
  bool start() override {
    record.calls.push_back("start");
    return true;
  }
  bool consumeAudioPacket(std::chrono::milliseconds, const IAudioPacket* packet) override {
    ++record.packets;
    record.lastPacketBytes = packet->size();
    record.lastPacketRate = packet->rate();
    return true;
  }
  bool changeOutputDevice(unsigned index) override {
    record.calls.push_back("device" + std::to_string(index));
    return true;
  }
  void stopRequested() override { record.calls.push_back("stop"); }
  AudioRecord& record;
};

class Speakers : public CSpeakerManagerStub {
 public:
  unsigned getDefaultDeviceIdx() override { return 3; }
};

class PageAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CBrowserAudioHandler::resetForTesting();
    TAudioServiceFactories f;
    f.player = [this](unsigned rate, unsigned bits, unsigned channels, bool) -> std::unique_ptr<IAudioPlayer> {
      record.calls.push_back(fmt::format("player {} {} {}", rate, bits, channels));
      if (record.refusePlayers) return nullptr;
      return std::make_unique<Player>(record);
    };
    f.speakerManager = [] { return std::make_shared<Speakers>(); };
    setAudioServiceFactories(f);
  }
  void TearDown() override {
    CBrowserAudioHandler::resetForTesting();
    setAudioServiceFactories({});
  }
  AudioRecord record;
};
}  // namespace

TEST_F(PageAudioTest, ConversionChainFollowsTheInputRate) {
  EXPECT_EQ(CBrowserAudioHandler::getBrowserAudioHandler(nullptr, false), nullptr);
  auto* handler = CBrowserAudioHandler::getBrowserAudioHandler(nullptr, true);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(CBrowserAudioHandler::getBrowserAudioHandler(nullptr, false), handler);
  handler->initializeParams(48000, 2);
  EXPECT_EQ(handler->conversionStages(), 1u);  // float to 16-bit
  handler->initializeParams(44100, 2);
  handler->initializeParams(44100, 1);
  EXPECT_EQ(handler->conversionStages(), 2u);  // and 44100 to 48000 Hz
  std::vector<float> samples(441, 0.25f);
  handler->consumeAudio(samples.data(), 441);
  EXPECT_EQ(record.lastPacketBytes, 960u);
  EXPECT_EQ(record.lastPacketRate, 48000u);
}

TEST_F(PageAudioTest, FirstPacketStartsAPlayerThatStaysAcrossStops) {
  auto* handler = CBrowserAudioHandler::getBrowserAudioHandler(nullptr, true);
  handler->stopBrowserAudio();  // nothing to stop yet
  handler->defaultSpeakerChanged();
  handler->stop();
  handler->stop();
  EXPECT_TRUE(record.calls.empty());
  std::vector<float> samples(480, 0.5f);
  handler->consumeAudio(samples.data(), 480);
  EXPECT_EQ(handler->conversionStages(), 1u);  // built on demand at 48000 Hz
  EXPECT_EQ(record.calls, (std::vector<std::string>{"player 48000 16 1", "live", "volume100", "resume", "native", "start"}));
  EXPECT_EQ(record.packets, 1u);
  EXPECT_EQ(record.lastPacketBytes, 960u);
  EXPECT_EQ(record.lastPacketRate, 48000u);
  record.calls.clear();
  handler->stopBrowserAudio();
  handler->defaultSpeakerChanged();
  handler->consumeAudio(samples.data(), 480);
  EXPECT_EQ(record.calls, (std::vector<std::string>{"stop", "device3"}));
  EXPECT_EQ(record.packets, 2u);
  EXPECT_TRUE(handler->hasPlayer());
}

TEST_F(PageAudioTest, WithoutAPlayerPacketsAreDroppedAndRetried) {
  record.refusePlayers = true;
  auto* handler = CBrowserAudioHandler::getBrowserAudioHandler(nullptr, true);
  std::vector<float> samples(16, 0.1f);
  handler->consumeAudio(samples.data(), 16);
  handler->consumeAudio(samples.data(), 16);
  EXPECT_EQ(std::count(record.calls.begin(), record.calls.end(), "player 48000 16 1"), 2);
  EXPECT_EQ(record.packets, 0u);
  record.refusePlayers = false;
  handler->consumeAudio(samples.data(), 16);
  EXPECT_EQ(record.packets, 1u);
}

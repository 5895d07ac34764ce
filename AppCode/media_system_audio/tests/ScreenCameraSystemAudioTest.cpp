// The engine's system audio on the scripted device system: the default output's sound reaches the
// consumer as 16-bit mono at 48000 Hz while the engine delivers, and the stream's life follows
// enable, start and stop.
#include "media_system_audio/ScreenCameraSystemAudio.h"
#include "ReceivedAudio.h"

#include "audiodevices/testing/ScriptedAudioDevices.h"

#include "audio_base/AudioLog.h"
#include "audio_base/testing/Tones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

using namespace std::chrono_literals;

namespace {
constexpr TAudioDeviceId kSpeakers = 10;
constexpr TAudioDeviceId kHeadphones = 11;
constexpr double kAmplitude = 0.5;

CScriptedAudioDevices::TSource sine(double frequency, double rate) {
  return [frequency, rate](uint64_t frame, unsigned) {
    return kAmplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / rate);
  };
}

class ScreenCameraSystemAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devices = std::make_shared<CScriptedAudioDevices>();
    devices->addDevice(CScriptedAudioDevices::output(kSpeakers, "Speakers"));
    auto headphones = CScriptedAudioDevices::output(kHeadphones, "Headphones");
    headphones.outputFormat = {44100, 2, 16, false};
    devices->addDevice(headphones);
    devices->setSource(kSpeakers, sine(1000, 48000));
    devices->setSource(kHeadphones, sine(500, 44100));
    devices->changeDefault(TAudioScope::kOutput, kSpeakers);
    IAudioDeviceSystem::install(devices);
    CAudioLog::setSink([this](TAudioLogLevel, std::string_view text, bool) {
      std::lock_guard lock(mutex);
      lines.emplace_back(text);
    });
  }
  void TearDown() override {
    audio.reset();
    CAudioLog::setSink({});
    IAudioDeviceSystem::install(nullptr);
  }

  bool logged(const std::string& line) {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::vector<double> received() { return got.samples(); }
  size_t receivedCount() { return got.count(); }
  void clearReceived() { got.clear(); }

  std::shared_ptr<CScriptedAudioDevices> devices;
  std::atomic<bool> delivering{true};
  std::mutex mutex;
  std::vector<std::string> lines;
  CReceivedAudio got;
  std::unique_ptr<CScreenCameraSystemAudio> audio =
      std::make_unique<CScreenCameraSystemAudio>(got.callbacks([this] { return delivering.load(); }));
};
}  // namespace

TEST_F(ScreenCameraSystemAudioTest, TheDefaultOutputsSoundArrivesAs48kMono16Bit) {
  audio->enableAudioSharing();
  EXPECT_TRUE(logged("Starting Screenshare with System Audio"));
  audio->start();
  EXPECT_EQ(devices->startedStreams(TAudioScope::kInput), 1u);
  devices->advance(200ms);
  const auto got = received();
  EXPECT_EQ(got.size(), 9600u - 9600u % CScriptedAudioDevices::kRenderFrames);
  EXPECT_NEAR(audio_testing::toneAmplitude(got, 1000, 48000), kAmplitude, 0.01);
  EXPECT_EQ(audio_testing::strongestFrequency(got, 48000, 100, 5000, 50), 1000);
}

TEST_F(ScreenCameraSystemAudioTest, BlocksAreDroppedWhileNotDeliveringAndFlowAgainOnTheSameStream) {
  audio->enableAudioSharing();
  audio->start();
  delivering = false;
  devices->advance(100ms);
  EXPECT_EQ(receivedCount(), 0u);
  delivering = true;
  devices->advance(100ms);
  EXPECT_GT(receivedCount(), 0u);
  EXPECT_EQ(devices->startedStreams(TAudioScope::kInput), 1u);
}

TEST_F(ScreenCameraSystemAudioTest, NothingIsCapturedUnlessEnabled) {
  audio->start();
  EXPECT_FALSE(audio->enabled());
  EXPECT_EQ(devices->startedStreams(TAudioScope::kInput), 0u);
  audio->stop();
}

TEST_F(ScreenCameraSystemAudioTest, ASecondEnableEndsTheFirstCapture) {
  audio->enableAudioSharing();
  audio->start();
  ASSERT_EQ(devices->startedStreams(TAudioScope::kInput), 1u);
  audio->enableAudioSharing();
  EXPECT_EQ(devices->startedStreams(TAudioScope::kInput), 0u);
  audio->start();
  EXPECT_EQ(devices->startedStreams(TAudioScope::kInput), 1u);
}

TEST_F(ScreenCameraSystemAudioTest, StopEndsDeliveryAndARestartConvertsTheNewStreamsFormat) {
  audio->enableAudioSharing();
  audio->start();
  devices->advance(100ms);
  audio->stop();
  EXPECT_EQ(devices->startedStreams(TAudioScope::kInput), 0u);
  clearReceived();
  devices->advance(100ms);
  EXPECT_EQ(receivedCount(), 0u);

  // The new default output will not take the capture format: its own (44100 Hz stereo 16-bit)
  // is captured and converted by a converter made for it.
  devices->changeDefault(TAudioScope::kOutput, kHeadphones);
  devices->fail(TAudioCall::kInputSetFormat);
  audio->start();
  devices->advance(500ms);
  const auto got = received();
  EXPECT_NEAR(static_cast<double>(got.size()), 24000.0, 48000.0 * 512 / 44100 + 1);
  EXPECT_EQ(audio_testing::strongestFrequency(got, 48000, 100, 5000, 50), 500);
  EXPECT_NEAR(audio_testing::toneAmplitude(got, 500, 48000), kAmplitude, 0.03);
}

TEST_F(ScreenCameraSystemAudioTest, StartFailuresAreLogged) {
  struct TCase {
    TAudioCall call;
    TAudioStatus status;
    std::string line;
  };
  const TCase cases[] = {
      {TAudioCall::kOpenSystemAudio, kAudioErrNoDevice,
       "ScreenCaptureKit updateAvailableContent, error: -5 No default output device."},
      {TAudioCall::kInputStart, kAudioErrServer,
       "ScreenCaptureKit startCaptureWithCompletionHandler, error: -6 The sound server is not reachable."},
  };
  audio->enableAudioSharing();
  for (const auto& c : cases) {
    devices->clearFailures();
    devices->fail(c.call, c.status);
    audio->start();
    EXPECT_TRUE(logged(c.line)) << c.line;
    EXPECT_EQ(devices->startedStreams(TAudioScope::kInput), 0u);
    audio->stop();
  }
}

TEST_F(ScreenCameraSystemAudioTest, OnlyTheUsersOwnStopReachesThePage) {
  struct TCase {
    TAudioStatus status;
    std::string line;
    int userStops;
  };
  const TCase cases[] = {
      {kAudioErrStreamKilled, "ScreenCaptureKit stream stopped, error: -9 The user stopped the capture.", 1},
      {kAudioErrServer, "ScreenCaptureKit stream stopped, error: -6 The sound server is not reachable.", 0},
  };
  for (const auto& c : cases) {
    got.userStops = 0;
    audio->enableAudioSharing();
    audio->start();
    devices->endInputStreams(kSpeakers, c.status);
    devices->advance(50ms);
    devices->advance(50ms);
    EXPECT_TRUE(logged(c.line)) << c.line;
    EXPECT_EQ(logged("Stopping ScreenShare from System Picker"), c.userStops == 1) << c.line;
    EXPECT_EQ(got.userStops, c.userStops) << c.line;
    audio->stop();
    std::lock_guard lock(mutex);
    lines.clear();
  }
}

TEST_F(ScreenCameraSystemAudioTest, NoBlockReachesTheConsumerAfterStopReturns) {
  std::atomic<bool> running{true};
  std::atomic<uint64_t> advances{0};
  std::thread device([&] {
    while (running) {
      devices->advance(10ms);
      ++advances;
    }
  });
  audio->enableAudioSharing();
  for (int round = 0; round < 20; ++round) {
    audio->start();
    const size_t before = receivedCount();
    while (receivedCount() == before) std::this_thread::yield();
    delivering = round % 2 == 0;
    audio->stop();
    delivering = true;
    const size_t atStop = receivedCount();
    const uint64_t seen = advances.load();
    while (advances.load() < seen + 3) std::this_thread::yield();
    EXPECT_EQ(receivedCount(), atStop);
  }
  running = false;
  device.join();
}

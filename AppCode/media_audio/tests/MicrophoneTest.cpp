// Microphone capture and the microphone manager on the scripted devices: converted blocks at the
// requested rate, activity level, silence, pause and volume, and every failing step of opening.
#include "media_audio/Microphone.h"
#include "media_audio/MicrophoneManager.h"

#include "AudioDeviceFixture.h"

#include "app_services/MacPlatformUtils.h"
#include "audio_base/testing/Tones.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <numbers>

using namespace std::chrono_literals;

namespace {
constexpr TAudioDeviceId kBuiltInMic = 20;
constexpr TAudioDeviceId kHeadsetMic = 21;
constexpr auto kWait = 20s;

class RecordingConsumer : public IMicrophoneConsumer {
 public:
  void microphoneInitialized(const IMicrophone*, TMicrophoneMode mode) override {
    std::lock_guard lock(mutex);
    initializedWith = mode;
    ++initializations;
  }
  void handleAudioBuffer(const IMicrophone*, std::pair<const std::byte* const, size_t> block,
                         const TMicrophoneMode&) override {
    std::lock_guard lock(mutex);
    blocks.emplace_back(block.first, block.first + block.second);
    changed.notify_all();
  }
  void sendSilencePacket(const IMicrophone*) override {
    std::lock_guard lock(mutex);
    ++silences;
    silentAfter = blocks.size();
    changed.notify_all();
  }
  size_t blockCount() {
    std::lock_guard lock(mutex);
    return blocks.size();
  }
  std::vector<double> samples() {
    std::lock_guard lock(mutex);
    std::vector<double> out;
    for (const auto& block : blocks) {
      auto part = audio_testing::toDouble(reinterpret_cast<const int16_t*>(block.data()), block.size() / 2);
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<std::byte>> blocks;
  TMicrophoneMode initializedWith{};
  int initializations = 0;
  int silences = 0;
  size_t silentAfter = 0;
};

class MicrophoneTest : public AudioDeviceFixture {
 protected:
  void SetUp() override {
    AudioDeviceFixture::SetUp();
    devices->addDevice(CScriptedAudioDevices::input(kBuiltInMic, "Built-in Microphone"));
    devices->addDevice(CScriptedAudioDevices::input(kHeadsetMic, "Headset Microphone"));
    devices->changeDefault(TAudioScope::kInput, kHeadsetMic);
    CMicrophoneManager::resetForTesting();
    CPlatformUtils::saveMicVolume(75);
  }
  void TearDown() override {
    CMicrophoneManager::resetForTesting();
    CPlatformUtils::saveMicVolume(75);
    AudioDeviceFixture::TearDown();
  }
  void playTone(TAudioDeviceId device, double frequency, double amplitude) {
    devices->setSource(device, [=](uint64_t frame, unsigned) {
      return amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / 48000.0);
    });
  }
  // Advances the devices' clock until the consumer holds `count` blocks.
  bool runUntilBlocks(RecordingConsumer& consumer, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (consumer.blockCount() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      const size_t before = consumer.blockCount();
      devices->advance(50ms);
      std::unique_lock lock(consumer.mutex);
      consumer.changed.wait_for(lock, 200ms, [&] { return consumer.blocks.size() > before; });
    }
    return true;
  }
  std::shared_ptr<IMicrophone> startMicrophone(RecordingConsumer& consumer, TMicrophoneMode mode, unsigned index = 0) {
    auto manager = CMicrophoneManager::getInstance();
    EXPECT_TRUE(manager->refreshMicrophones());
    auto microphone = manager->getMicrophone(index, L"");
    EXPECT_NE(microphone, nullptr);
    if (!microphone) return nullptr;
    microphone->setConsumer(&consumer);
    EXPECT_TRUE(microphone->initialize(mode));
    EXPECT_TRUE(microphone->start());
    return microphone;
  }
};
}  // namespace

TEST_F(MicrophoneTest, AToneArrivesAsSixteenBitBlocksAtTheRequestedRate) {
  setUseAec(L"false");
  playTone(kHeadsetMic, 1000, 0.5);
  RecordingConsumer consumer;
  auto microphone = startMicrophone(consumer, {1, false, 16});  // 22050 Hz mono
  ASSERT_TRUE(microphone);
  EXPECT_EQ(consumer.initializations, 1);
  EXPECT_EQ(consumer.initializedWith, (TMicrophoneMode{1, false, 16}));
  EXPECT_TRUE(microphone->started());
  ASSERT_TRUE(runUntilBlocks(consumer, 12));
  microphone->stop();
  EXPECT_FALSE(microphone->started());
  for (const auto& block : consumer.blocks) ASSERT_EQ(block.size(), 2048u);
  auto samples = consumer.samples();
  samples.erase(samples.begin(), samples.begin() + 1024);
  EXPECT_NEAR(audio_testing::toneAmplitude(samples, 1000, 22050), 0.5, 0.02);
  EXPECT_NEAR(microphone->activityLevel(), 51, 1);
  EXPECT_TRUE(logged("Microphone Capture output format: Rate: 22050, Channels: 1, Bits: 16, Bytes per frame: 2"));
}

TEST_F(MicrophoneTest, EchoCancellingCapturesSixteenBitMonoAtTheDeviceRate) {
  for (const wchar_t* value : {L"", L"False"}) {
    CMicrophoneManager::resetForTesting();
    setUseAec(value);
    playTone(kHeadsetMic, 440, 0.3);
    RecordingConsumer consumer;
    auto microphone = startMicrophone(consumer, {3, false, 16});
    ASSERT_TRUE(microphone);
    EXPECT_TRUE(static_cast<CMicrophone&>(*microphone).echoCancelling());
    EXPECT_TRUE(logged("Creating Echo canceller with in sampling freq 48000 hz"));
    ASSERT_TRUE(runUntilBlocks(consumer, 4));
    microphone->stop();
  }
  ASSERT_FALSE(devices->nominalRateCalls().empty());
  EXPECT_EQ(devices->nominalRateCalls().back().value, 48000.0);
}

TEST_F(MicrophoneTest, OnlyTheFramesDeliveredAreTaken) {
  setUseAec(L"false");
  devices->setCaptureFrames(kHeadsetMic, 100);  // fewer than its buffer of 512
  playTone(kHeadsetMic, 1000, 0.5);
  RecordingConsumer consumer;
  auto microphone = startMicrophone(consumer, {3, false, 16});  // 48000 Hz: no rate change
  ASSERT_TRUE(microphone);
  devices->advance(1000ms);  // 48000 frames in callbacks of 100
  {
    std::unique_lock lock(consumer.mutex);
    ASSERT_TRUE(consumer.changed.wait_for(lock, kWait, [&] { return consumer.blocks.size() >= 46; }));
  }
  microphone->stop();
  // 96000 bytes captured make 46 blocks (the rest waits for more); a whole buffer per callback
  // would make five times more.
  EXPECT_EQ(consumer.blockCount(), 46u);
  auto samples = consumer.samples();
  EXPECT_NEAR(audio_testing::toneAmplitude(samples, 1000, 48000), 0.5, 0.02);
}

TEST_F(MicrophoneTest, GoesSilentAfterTheTimeoutAndWakesOnSound) {
  setUseAec(L"false");
  playTone(kHeadsetMic, 1000, 0.5);
  RecordingConsumer consumer;
  auto microphone = startMicrophone(consumer, {3, false, 16});
  ASSERT_TRUE(microphone);
  microphone->setSilenceLevel(10);
  microphone->setSilenceTimeout(100ms);
  ASSERT_TRUE(runUntilBlocks(consumer, 3));
  devices->setSource(kHeadsetMic, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    {
      std::lock_guard lock(consumer.mutex);
      if (consumer.silences > 0) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    devices->advance(20ms);
    std::unique_lock lock(consumer.mutex);
    consumer.changed.wait_for(lock, 50ms);
  }
  // Quiet blocks are no longer delivered.
  const size_t silentAt = consumer.blockCount();
  for (int i = 0; i < 10; ++i) devices->advance(50ms);
  playTone(kHeadsetMic, 1000, 0.5);
  ASSERT_TRUE(runUntilBlocks(consumer, silentAt + 2));
  microphone->stop();
  std::lock_guard lock(consumer.mutex);
  EXPECT_EQ(consumer.silences, 1);
  // What came after the silence is the tone again.
  for (size_t i = silentAt; i < consumer.blocks.size(); ++i) {
    auto part = audio_testing::toDouble(reinterpret_cast<const int16_t*>(consumer.blocks[i].data()), 1024);
    EXPECT_GT(audio_testing::rms(part), 0.05) << "block " << i;
  }
}

TEST_F(MicrophoneTest, PauseAndVolumeFollowTheSavedVolume) {
  auto manager = CMicrophoneManager::getInstance();
  manager->refreshMicrophones();
  auto microphone = manager->getMicrophone(0, L"");
  ASSERT_TRUE(microphone);
  EXPECT_TRUE(microphone->pause(true));
  EXPECT_FALSE(microphone->pause(true));
  EXPECT_TRUE(microphone->pause(false));
  CPlatformUtils::saveMicVolume(1);
  EXPECT_TRUE(microphone->pause(false));  // stays paused
  EXPECT_TRUE(microphone->pause(false));

  EXPECT_TRUE(microphone->setVolume(150));
  EXPECT_EQ(microphone->getVolume(), 150);
  EXPECT_TRUE(logged("Tentative volume ( 1.50) was out of range; reset to  1.00"));
  ASSERT_EQ(devices->volumeCalls().size(), 1u);
  EXPECT_EQ(devices->volumeCalls()[0].device, kHeadsetMic);
  EXPECT_EQ(devices->volumeCalls()[0].value, 1.0);

  // The default microphone has no device until it opens.
  auto byDefault = manager->getMicrophone(IMicrophone::kDefaultMicrophone, L"");
  ASSERT_TRUE(byDefault);
  EXPECT_FALSE(byDefault->setVolume(50));
  EXPECT_TRUE(logged("Device unknown"));
}

TEST_F(MicrophoneTest, EveryFailedOpeningStepIsLoggedAndStops) {
  setUseAec(L"false");
  struct Case {
    TAudioCall call;
    const char* line;
    bool starts;
  };
  const Case cases[] = {
      {TAudioCall::kOpenInput, "Microphone: Failed to set capture device", false},
      {TAudioCall::kInputSetCapture, "Microphone: Failed to set capture callback: -1", false},
      {TAudioCall::kInputDeviceFormat, "Microphone: Failed to get capture format", false},
      {TAudioCall::kInputSetFormat, "Microphone: Failed to set capture format: -1", false},
      {TAudioCall::kBufferFrameSize, "Microphone: Failed to determine capture buffer size", false},
      {TAudioCall::kInputStart, "Microphone: Failed to start capture", true},
  };
  for (const Case& c : cases) {
    devices->clearFailures();
    devices->fail(c.call);
    logLines.clear();
    CMicrophone microphone(0, kHeadsetMic);
    microphone.initialize({3, false, 16});
    EXPECT_EQ(microphone.start(), c.starts) << c.line;
    EXPECT_TRUE(logged(c.line)) << c.line;
    microphone.stop();
    microphone.stop();
  }
}

TEST_F(MicrophoneTest, AFailingCaptureIsLoggedAndDropped) {
  setUseAec(L"false");
  devices->fail(TAudioCall::kInputRender);
  RecordingConsumer consumer;
  auto microphone = startMicrophone(consumer, {3, false, 16});
  ASSERT_TRUE(microphone);
  devices->advance(200ms);
  EXPECT_TRUE(logged("Capture problem: -1, frames: 0"));
  microphone->stop();
  EXPECT_EQ(consumer.blockCount(), 0u);
}

TEST_F(MicrophoneTest, ManagerListsInputsWithTheDefaultFirst) {
  auto speakerOnly = CScriptedAudioDevices::output(30, "Speakers only");
  devices->addDevice(speakerOnly);
  auto nameless = CScriptedAudioDevices::input(31, "x");
  nameless.info.name = std::nullopt;
  devices->addDevice(nameless);
  auto manager = CMicrophoneManager::getInstance();
  EXPECT_TRUE(manager->refreshMicrophones());
  EXPECT_EQ(manager->getMicrophoneCount(), 3u);  // the nameless one counts, unnamed
  EXPECT_EQ(manager->getMicrophoneNames(),
            (std::vector<std::wstring>{L"Headset Microphone", L"Built-in Microphone"}));
  EXPECT_EQ(manager->getDefaultMicrophoneName(), L"Headset Microphone");
  EXPECT_EQ(manager->getMicrophoneName(2), L"");
  EXPECT_TRUE(manager->hasDesktopMicrophone());

  auto first = manager->getMicrophone(1, L"");
  ASSERT_TRUE(first);
  EXPECT_EQ(static_cast<CMicrophone&>(*first).deviceId(), kBuiltInMic);
  EXPECT_EQ(first->name(), L"Built-in Microphone");
  EXPECT_EQ(manager->getMicrophone(1, L""), first);
  std::weak_ptr<IMicrophone> released = first;
  first.reset();
  EXPECT_TRUE(released.expired());
  EXPECT_NE(manager->getMicrophone(1, L""), nullptr);
  // An index past the list is refused; the default index is not.
  EXPECT_EQ(manager->getMicrophone(2, L""), nullptr);
  EXPECT_EQ(manager->getMicrophone(7, L""), nullptr);
  EXPECT_NE(manager->getMicrophone(IMicrophone::kDefaultMicrophone, L""), nullptr);
}

TEST_F(MicrophoneTest, ManagerListsNothingWithoutPermissionOrDevices) {
  auto manager = CMicrophoneManager::getInstance();
  for (TAudioPermission denied : {TAudioPermission::kDenied, TAudioPermission::kRestricted}) {
    devices->setPermission(denied);
    EXPECT_FALSE(manager->refreshMicrophones());
    EXPECT_EQ(manager->getMicrophoneCount(), 0u);
    EXPECT_TRUE(manager->getMicrophoneNames().empty());
  }
  devices->setPermission(TAudioPermission::kNotDetermined);
  EXPECT_TRUE(manager->refreshMicrophones());
  devices->fail(TAudioCall::kListDevices);
  EXPECT_FALSE(manager->refreshMicrophones());
  EXPECT_EQ(manager->getMicrophoneCount(), 0u);
  devices->clearFailures();
  devices->fail(TAudioCall::kDefaultInput);
  EXPECT_FALSE(manager->refreshMicrophones());
  EXPECT_EQ(manager->getMicrophoneCount(), 2u);
  EXPECT_TRUE(manager->getMicrophoneNames().empty());
}

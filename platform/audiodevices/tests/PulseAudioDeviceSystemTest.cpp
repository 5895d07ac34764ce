// The PulseAudio backend against a private daemon with two null sinks and a null source.
#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/testing/PulseDaemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
class PulseAudioDeviceSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    system = std::make_unique<CPulseAudioDeviceSystem>();
  }
  void TearDown() override { system.reset(); }

  const TAudioDeviceInfo* named(const std::vector<TAudioDeviceInfo>& devices, const std::string& uid) {
    for (const auto& device : devices) {
      if (device.uid == uid) return &device;
    }
    return nullptr;
  }

  CPulseDaemon daemon{{"module-null-sink sink_name=first rate=48000 channels=2",
                       "module-null-sink sink_name=second rate=44100 channels=1",
                       "module-null-source source_name=mic rate=48000 channels=1"}};
  std::unique_ptr<CPulseAudioDeviceSystem> system;
};
}  // namespace

TEST_F(PulseAudioDeviceSystemTest, ListsSinksAndSourcesButNoMonitors) {
  std::vector<TAudioDeviceInfo> devices;
  ASSERT_EQ(system->listDevices(devices), kAudioOk);
  const TAudioDeviceInfo* first = named(devices, "first");
  const TAudioDeviceInfo* second = named(devices, "second");
  const TAudioDeviceInfo* mic = named(devices, "mic");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(named(devices, "first.monitor"), nullptr);
  EXPECT_EQ(first->outputStreams, 1u);
  EXPECT_EQ(mic->inputChannels, 1u);
  EXPECT_EQ(mic->outputStreams, 0u);
  EXPECT_EQ(first->transport, TAudioTransport::kVirtual);

  std::unique_ptr<IAudioOutputStream> stream;
  ASSERT_EQ(system->openOutput(second->id, stream), kAudioOk);
  TAudioStreamFormat format;
  ASSERT_EQ(stream->deviceFormat(format), kAudioOk);
  EXPECT_EQ(format.sampleRate, 44100);
  EXPECT_EQ(format.channels, 1u);
  // A source is no output device, and the reverse.
  EXPECT_EQ(system->openOutput(mic->id, stream), kAudioErrNoDevice);
  std::unique_ptr<IAudioInputStream> input;
  EXPECT_EQ(system->openInput(first->id, input), kAudioErrNoDevice);
  EXPECT_EQ(system->inputVolumeControl(mic->id), TAudioVolumeControl::kSettable);
  EXPECT_EQ(system->setInputVolume(mic->id, 0.5f), kAudioOk);
}

TEST_F(PulseAudioDeviceSystemTest, DefaultChangesReachTheListeners) {
  std::vector<TAudioDeviceInfo> devices;
  ASSERT_EQ(system->listDevices(devices), kAudioOk);
  const TAudioDeviceId first = named(devices, "first")->id;
  const TAudioDeviceId second = named(devices, "second")->id;
  ASSERT_EQ(system->setDefaultDevice(TAudioScope::kOutput, first), kAudioOk);
  TAudioDeviceId current = kNoAudioDevice;
  ASSERT_EQ(system->defaultDevice(TAudioScope::kOutput, current), kAudioOk);
  EXPECT_EQ(current, first);

  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  system->addDefaultDeviceListener(TAudioScope::kOutput, [&] {
    std::lock_guard lock(mutex);
    ++calls;
    changed.notify_all();
  });
  // The change made elsewhere (by the server's own tool) is seen too.
  auto result = daemon.pactl({"set-default-sink", "second"});
  ASSERT_EQ(result.exit_code, 0) << result.Describe();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return calls > 0; }));
  lock.unlock();
  ASSERT_EQ(system->defaultDevice(TAudioScope::kOutput, current), kAudioOk);
  EXPECT_EQ(current, second);
}

// A sink loaded and unloaded by the server's own tool reaches the device-list listeners each
// time.
TEST_F(PulseAudioDeviceSystemTest, DevicesThatComeAndGoReachTheListListeners) {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  const uint64_t id = system->addDeviceListListener([&] {
    std::lock_guard lock(mutex);
    ++calls;
    changed.notify_all();
  });
  ASSERT_NE(id, 0u);
  const auto waitFor = [&](int atLeast) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return calls >= atLeast; });
  };
  auto loaded = daemon.pactl({"load-module", "module-null-sink", "sink_name=third"});
  ASSERT_EQ(loaded.exit_code, 0) << loaded.Describe();
  ASSERT_TRUE(waitFor(1));
  std::vector<TAudioDeviceInfo> devices;
  ASSERT_EQ(system->listDevices(devices), kAudioOk);
  EXPECT_NE(named(devices, "third"), nullptr);
  int seen = 0;
  {
    std::lock_guard lock(mutex);
    seen = calls;
  }
  std::string module = loaded.output;
  while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
  auto unloaded = daemon.pactl({"unload-module", module});
  ASSERT_EQ(unloaded.exit_code, 0) << unloaded.Describe();
  ASSERT_TRUE(waitFor(seen + 1));
  system->removeDefaultDeviceListener(id);
}

TEST(PulseAudioDeviceSystemWithoutServer, ReportsTheServerMissing) {
  CPulseDaemon daemon({});  // never started: its socket does not exist
  CPulseAudioDeviceSystem system;
  std::vector<TAudioDeviceInfo> devices;
  EXPECT_EQ(system.listDevices(devices), kAudioErrServer);
  TAudioDeviceId device = 7;
  EXPECT_EQ(system.defaultDevice(TAudioScope::kOutput, device), kAudioErrServer);
  EXPECT_EQ(device, kNoAudioDevice);
  std::unique_ptr<IAudioOutputStream> stream;
  EXPECT_NE(system.openOutput(1, stream), kAudioOk);
}

// System sound as the screen capture engine makes it: samples reach the engine's consumer while
// the engine shares for the gateway, and the user's stop reaches the page as the event "stop".
#include "media_system_audio/ScreenAudioCapture.h"

#include "media_screen/MacScreenCamera.h"

#include "audiodevices/testing/ScriptedAudioDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace std::chrono_literals;

namespace {
constexpr TAudioDeviceId kSpeakers = 10;

class CRecordingConsumer final : public IScreenCameraConsumer {
 public:
  bool needCompressor(int) const override { return false; }
  void cancelPendingCallbacks(int) override {}
  void resumeCallbacks(int) override {}
  void handleRawBitmap(int, CSize, TScreenPageBuffer, NsQuenth::CursorState) override {}
  bool handleRawFrame(CSize, std::pair<std::byte*, size_t>) override { return true; }
  void handleCompressedData(int, bool, TScreenPageBuffer) override {}
  void handleCanvasReset(int) override {}
  void handleCameraEvent(int cameraId, std::string_view event) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::to_string(cameraId) + ":" + std::string(event));
  }
  void handleScAudioBuffer(std::pair<std::byte*, size_t> samples) override { bytes += samples.second; }

  std::mutex mutex;
  std::vector<std::string> events;
  std::atomic<size_t> bytes{0};
};
}  // namespace

TEST(ScreenAudioCaptureTest, TheEnginesConsumerGetsTheSoundOfAGatewayShareAndTheUsersStop) {
  auto devices = std::make_shared<CScriptedAudioDevices>();
  devices->addDevice(CScriptedAudioDevices::output(kSpeakers, "Speakers"));
  devices->changeDefault(TAudioScope::kOutput, kSpeakers);
  IAudioDeviceSystem::install(devices);
  CRecordingConsumer consumer;
  {
    CScreenCamera engine(nullptr, false, false);
    engine.setConsumer(&consumer);
    CScreenAudioCapture capture(engine);
    capture.start();
    devices->advance(100ms);
    EXPECT_EQ(consumer.bytes, 0u) << "not a gateway share";
    engine.setGatewayMode(true);
    devices->advance(100ms);
    EXPECT_EQ(consumer.bytes, 2u * (4800 - 4800 % CScriptedAudioDevices::kRenderFrames));
    devices->endInputStreams(kSpeakers, kAudioErrStreamKilled);
    devices->advance(10ms);
    capture.stop();
    std::lock_guard lock(consumer.mutex);
    EXPECT_EQ(consumer.events, std::vector<std::string>{"0:stop"});
  }
  IAudioDeviceSystem::install(nullptr);
}

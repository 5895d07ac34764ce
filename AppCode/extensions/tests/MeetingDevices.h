// The devices of the meeting page handler's tests: cameras a test plugs in and out while the
// device monitor polls them, and the scripted audio devices a page starts with.
#pragma once

#include "audiodevices/testing/ScriptedAudioDevices.h"
#include "avcapture/CaptureDevices.h"
#include "media_audio/MediaAudioServices.h"
#include "media_audio/MicrophoneManager.h"
#include "media_audio/SpeakerManager.h"

#include <chrono>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr TAudioDeviceId kSpeakers = 10;
inline constexpr TAudioDeviceId kHeadphones = 11;
inline constexpr TAudioDeviceId kBuiltInMic = 20;
inline constexpr TAudioDeviceId kUsbMic = 21;
// Short, so that a test sees several polls; the order of events does not depend on it.
inline constexpr std::chrono::milliseconds kTestPollInterval{5};

class PluggableCameras : public avcapture::ICaptureDevices {
 public:
  void set(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    names_ = std::move(names);
  }
  std::vector<avcapture::TCaptureDeviceInfo> devices() override {
    std::lock_guard lock(mutex_);
    std::vector<avcapture::TCaptureDeviceInfo> out;
    for (const auto& name : names_) out.push_back({"uid-" + name, name});
    return out;
  }
  std::unique_ptr<avcapture::ICaptureSession> openSession(const std::string&) override { return nullptr; }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};

// Installs two cameras (Cam B, Cam A), the speakers and the built-in microphone (the defaults),
// and the audio services over them, from fresh microphone and speaker managers.
inline void installMeetingDevices(const std::shared_ptr<PluggableCameras>& cameras,
                                  const std::shared_ptr<CScriptedAudioDevices>& audio) {
  cameras->set({"Cam B", "Cam A"});
  avcapture::ICaptureDevices::setSystemForTests(cameras);
  audio->addDevice(CScriptedAudioDevices::output(kSpeakers, "Speakers"));
  audio->addDevice(CScriptedAudioDevices::input(kBuiltInMic, "Built-in Microphone"));
  audio->changeDefault(TAudioScope::kOutput, kSpeakers);
  audio->changeDefault(TAudioScope::kInput, kBuiltInMic);
  IAudioDeviceSystem::install(audio);
  CMicrophoneManager::resetForTesting();
  CSpeakerManager::resetForTesting();
  installMediaAudioServices();
}

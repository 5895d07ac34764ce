// The audio state of a test process: a device system installed, echo cancelling off, fresh
// speaker and microphone managers and sessions behind the application's audio services, and the
// microphone volume at full level; all put back when it goes.
#pragma once

#include "app_services/MacPlatformUtils.h"
#include "audiodevices/AudioDeviceSystem.h"
#include "media/AudioServices.h"
#include "media_audio/AudioPlayerSession.h"
#include "media_audio/AudioSettings.h"
#include "media_audio/MediaAudioServices.h"
#include "media_audio/MicrophoneManager.h"
#include "media_audio/SpeakerManager.h"

#include <memory>
#include <string>

class AudioProcessState {
 public:
  static constexpr int kTestMicVolume = 100;
  static constexpr int kDefaultMicVolume = 75;

  explicit AudioProcessState(std::shared_ptr<IAudioDeviceSystem> system) {
    IAudioDeviceSystem::install(std::move(system));
    CAudioSettings::setUseAecSourceForTesting([] { return std::wstring(L"false"); });
    reset();
    installMediaAudioServices();
    // Opening applies the saved volume to the source: full level for the measurements.
    CPlatformUtils::saveMicVolume(kTestMicVolume);
  }
  ~AudioProcessState() {
    setAudioServiceFactories({});
    reset();
    CAudioSettings::setUseAecSourceForTesting({});
    CPlatformUtils::saveMicVolume(kDefaultMicVolume);
    IAudioDeviceSystem::install(nullptr);
  }
  AudioProcessState(const AudioProcessState&) = delete;
  AudioProcessState& operator=(const AudioProcessState&) = delete;

 private:
  static void reset() {
    CAudioPlayerSession::resetRegistryForTesting();
    CMicrophoneManager::resetForTesting();
    CSpeakerManager::resetForTesting();
  }
};

// What the application uses of the audio services: playback sessions and the speaker manager.
// The audio subsystem installs their factories at start-up; until it has, every factory answers
// none, which callers treat as a missing device. The converters and their chains are
// audio_base's.
#pragma once

#include "audio_base/AudioFormat.h"
#include "audio_base/AudioManipulatorSet.h"
#include "audio_base/AudioReformatter.h"
#include "audio_base/AudioResampler.h"

#include <cstddef>
#include <functional>
#include <memory>

class IAudioPacket;

class IAudioPlayer {
 public:
  virtual ~IAudioPlayer() = default;
  virtual void setLiveMode(bool live) = 0;
  virtual void setVolume(unsigned volume) = 0;
  virtual void pause(bool paused) = 0;
  virtual void setNativeStreamMode(bool native) = 0;
  virtual void start() = 0;
  // The caller keeps the packet.
  virtual bool consumeAudioPacket(long long milliseconds, const IAudioPacket* packet) = 0;
  virtual void changeOutputDevice(int deviceIndex) = 0;
  virtual void stopRequested() = 0;

  static std::unique_ptr<IAudioPlayer> createAudioPlayer(unsigned sampleRate, unsigned bitsPerSample, unsigned channels,
                                                         bool nativeStreaming);
};

class ISpeakerManager {
 public:
  virtual ~ISpeakerManager() = default;
  virtual int getDefaultDeviceIdx() = 0;
  static std::shared_ptr<ISpeakerManager> getSpeakerManager();
};

// The factories the audio subsystem provides; tests install doubles.
struct TAudioServiceFactories {
  std::function<std::unique_ptr<IAudioPlayer>(unsigned, unsigned, unsigned, bool)> player;
  std::function<std::shared_ptr<ISpeakerManager>()> speakerManager;
};
void setAudioServiceFactories(TAudioServiceFactories factories);

// What the application uses of the audio services: playback sessions, converter chains and the
// speaker manager. The audio subsystem installs its factories at start-up; until it has, every
// factory answers none, which callers treat as a missing device.
#pragma once

#include "audio_base/AudioFormat.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

// One conversion stage: turns an input block into its output buffer.
class IAudioManipulator {
 public:
  virtual ~IAudioManipulator() = default;
  virtual bool manipulate(std::pair<const std::byte*, size_t> input, std::vector<std::byte>& output) = 0;
};

class IAudioManipulatorSet {
 public:
  virtual ~IAudioManipulatorSet() = default;
  virtual void append(std::unique_ptr<IAudioManipulator> manipulator) = 0;
  virtual size_t manipulatorCount() const = 0;
  // The chain's output for the block, valid until the next call.
  virtual std::pair<const std::byte*, size_t> process(const std::byte* bytes, size_t length) = 0;

  static std::unique_ptr<IAudioManipulatorSet> createManipulatorSet();
};

class IAudioReformatter {
 public:
  static std::unique_ptr<IAudioManipulator> createReformatter(TAudioSampleType fromType, unsigned fromChannels,
                                                              TAudioSampleType toType, unsigned toChannels);
};

class IAudioResampler {
 public:
  static std::unique_ptr<IAudioManipulator> createResampler(TAudioSampleType type, TSamplePacking packing,
                                                            unsigned channels, unsigned inRate, unsigned outRate);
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
  std::function<std::unique_ptr<IAudioManipulatorSet>()> manipulatorSet;
  std::function<std::unique_ptr<IAudioManipulator>(TAudioSampleType, unsigned, TAudioSampleType, unsigned)> reformatter;
  std::function<std::unique_ptr<IAudioManipulator>(TAudioSampleType, TSamplePacking, unsigned, unsigned, unsigned)>
      resampler;
  std::function<std::shared_ptr<ISpeakerManager>()> speakerManager;
};
void setAudioServiceFactories(TAudioServiceFactories factories);

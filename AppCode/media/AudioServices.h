// What the application uses of the audio services: playback sessions and the speaker manager.
// The audio subsystem installs their factories at start-up; until it has, every factory answers
// none, which callers treat as a missing device. The converters and their chains are
// audio_base's.
#pragma once

#include "audio_base/AudioFormat.h"
#include "audio_base/AudioManipulatorSet.h"
#include "audio_base/AudioReformatter.h"
#include "audio_base/AudioResampler.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IAudioPacket;

// Where the recording tap appends the audio a player renders: whole frames of the given format,
// stamped with the presentation time in frames of that format's rate.
class IAudioWriterInput {
 public:
  virtual ~IAudioWriterInput() = default;
  virtual bool appendSamples(TAudioBlockView block, const TAudioDescr& format, int64_t presentationFrame,
                             size_t frames) = 0;
};

class IAudioPlayer {
 public:
  // The start-up buffer of every player and stream.
  static std::chrono::milliseconds initialBufferDuration;

  virtual ~IAudioPlayer() = default;
  virtual bool changeOutputDevice(unsigned speakerIndex) = 0;
  virtual void feedEchoCanceller(bool feed) = 0;
  virtual bool setInitialBufferDuration(std::chrono::milliseconds duration) = 0;
  virtual std::chrono::milliseconds getInitialBufferDuration() = 0;
  virtual void setLiveMode(bool live) = 0;
  virtual bool getLiveMode() = 0;
  virtual void setNativeStreamMode(bool native) = 0;
  virtual bool setPlaybackRate(double rate) = 0;
  virtual double getPlaybackRate() = 0;
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual bool pause(bool paused) = 0;
  virtual unsigned getSampleRate() = 0;
  virtual unsigned getBitsPerSample() = 0;
  virtual unsigned getChannelCount() = 0;
  virtual TAudioSampleType audioSampleType() = 0;
  virtual std::chrono::milliseconds bufferedDuration() = 0;
  virtual std::chrono::milliseconds totalPruned() = 0;
  virtual void clearBufferedAudio() = 0;
  virtual unsigned getVolume() = 0;
  virtual void setVolume(unsigned volume) = 0;
  virtual void setNonVoipStream() = 0;
  virtual bool isSampleTypeAgnostic() = 0;
  // The caller keeps the packet.
  virtual bool consumeAudioPacket(std::chrono::milliseconds duration, const IAudioPacket* packet) = 0;
  virtual std::shared_ptr<IAudioWriterInput> getaudioWriterInput() = 0;
  virtual void compressAndWriteAudio(bool write) = 0;
  virtual bool setOfflinePlaybackMode(bool offline) = 0;
  virtual void stopRequested() = 0;

  static std::unique_ptr<IAudioPlayer> createAudioPlayer(unsigned sampleRate, unsigned bitsPerSample, unsigned channels,
                                                         bool liveMode);
};

class ISpeakerManager {
 public:
  virtual ~ISpeakerManager() = default;
  virtual unsigned getSpeakerCount() = 0;
  virtual std::vector<std::wstring> getSpeakerNames() = 0;
  virtual std::wstring getSpeakerName(unsigned index) = 0;
  // The device id, 0 for an index out of range.
  virtual unsigned getSpeakerId(unsigned index) = 0;
  virtual std::wstring getDefaultDeviceName() = 0;
  virtual bool setDefaultAudioDevice(std::wstring name) = 0;
  virtual bool setDefaultAudioDevice(unsigned index) = 0;
  virtual unsigned getDefaultDeviceIdx() = 0;
  virtual void refreshDevices() = 0;
  virtual unsigned getDeviceIdxForNameOrDefault(std::wstring name) = 0;
  virtual unsigned getSelectedSpeaker() = 0;
  virtual bool setSelectedSpeaker(unsigned index) = 0;
  virtual void incrementDelayedSoundPacket(const std::string& streamName) = 0;
  virtual std::map<std::string, unsigned> getDelayedSoundPacketCounts() = 0;

  static std::shared_ptr<ISpeakerManager> getSpeakerManager();
};

// The factories the audio subsystem provides; tests install doubles. The recorder provides the
// writer inputs of the recording tap.
struct TAudioServiceFactories {
  std::function<std::unique_ptr<IAudioPlayer>(unsigned, unsigned, unsigned, bool)> player;
  std::function<std::shared_ptr<ISpeakerManager>()> speakerManager;
  std::function<std::shared_ptr<IAudioWriterInput>()> writerInput;
};
void setAudioServiceFactories(TAudioServiceFactories factories);
// A writer input from the installed factory; none without one.
std::shared_ptr<IAudioWriterInput> createAudioWriterInput();

// Do-nothing audio services for tests that override only what they watch.
#pragma once

#include "media/AudioServices.h"

class CAudioPlayerStub : public IAudioPlayer {
 public:
  bool changeOutputDevice(unsigned) override { return false; }
  void feedEchoCanceller(bool) override {}
  bool setInitialBufferDuration(std::chrono::milliseconds) override { return true; }
  std::chrono::milliseconds getInitialBufferDuration() override { return initialBufferDuration; }
  void setLiveMode(bool) override {}
  bool getLiveMode() override { return false; }
  void setNativeStreamMode(bool) override {}
  bool setPlaybackRate(double) override { return false; }
  double getPlaybackRate() override { return 1.0; }
  bool start() override { return true; }
  bool stop() override { return true; }
  bool pause(bool) override { return true; }
  unsigned getSampleRate() override { return 0; }
  unsigned getBitsPerSample() override { return 0; }
  unsigned getChannelCount() override { return 0; }
  TAudioSampleType audioSampleType() override { return sampleInt16; }
  std::chrono::milliseconds bufferedDuration() override { return {}; }
  std::chrono::milliseconds totalPruned() override { return {}; }
  void clearBufferedAudio() override {}
  unsigned getVolume() override { return 100; }
  void setVolume(unsigned) override {}
  void setNonVoipStream() override {}
  bool isSampleTypeAgnostic() override { return true; }
  bool consumeAudioPacket(std::chrono::milliseconds, const IAudioPacket*) override { return true; }
  std::shared_ptr<IAudioWriterInput> getaudioWriterInput() override { return nullptr; }
  void compressAndWriteAudio(bool) override {}
  bool setOfflinePlaybackMode(bool) override { return true; }
  void stopRequested() override {}
};

class CSpeakerManagerStub : public ISpeakerManager {
 public:
  unsigned getSpeakerCount() override { return 0; }
  std::vector<std::wstring> getSpeakerNames() override { return {}; }
  std::wstring getSpeakerName(unsigned) override { return {}; }
  unsigned getSpeakerId(unsigned) override { return 0; }
  std::wstring getDefaultDeviceName() override { return {}; }
  bool setDefaultAudioDevice(std::wstring) override { return false; }
  bool setDefaultAudioDevice(unsigned) override { return false; }
  unsigned getDefaultDeviceIdx() override { return 0; }
  void refreshDevices() override {}
  unsigned getDeviceIdxForNameOrDefault(std::wstring) override { return 0; }
  unsigned getSelectedSpeaker() override { return 0; }
  bool setSelectedSpeaker(unsigned) override { return false; }
  void incrementDelayedSoundPacket(const std::string&) override {}
  std::map<std::string, unsigned> getDelayedSoundPacketCounts() override { return {}; }
};

// A playback session: a light handle whose id is its stream id in an output player, forwarding
// every operation to that player. Sessions that live at the same time share one player (so the
// echo canceller hears everything played), unless echo cancelling is off: then each session has
// a player of its own. The registry of players is guarded by one mutex, taken only while a
// session is built or destroyed.
#pragma once

#include "media/AudioServices.h"

#include <cstdint>
#include <memory>

class CoreAudioPlayer;

class CAudioPlayerSession final : public IAudioPlayer {
 public:
  CAudioPlayerSession(unsigned sampleRate, unsigned bitsPerSample, unsigned channelCount, bool liveMode);
  ~CAudioPlayerSession() override;
  CAudioPlayerSession(const CAudioPlayerSession&) = delete;
  CAudioPlayerSession& operator=(const CAudioPlayerSession&) = delete;

  bool changeOutputDevice(unsigned speakerIndex) override;
  void feedEchoCanceller(bool feed) override;
  bool setInitialBufferDuration(std::chrono::milliseconds duration) override;
  std::chrono::milliseconds getInitialBufferDuration() override;
  void setLiveMode(bool live) override;
  bool getLiveMode() override;
  void setNativeStreamMode(bool native) override;
  bool setPlaybackRate(double rate) override;
  double getPlaybackRate() override;
  bool start() override;
  bool stop() override;
  bool pause(bool paused) override;
  unsigned getSampleRate() override;
  unsigned getBitsPerSample() override;
  unsigned getChannelCount() override;
  TAudioSampleType audioSampleType() override;
  std::chrono::milliseconds bufferedDuration() override;
  std::chrono::milliseconds totalPruned() override;
  void clearBufferedAudio() override;
  unsigned getVolume() override;
  void setVolume(unsigned volume) override;
  void setNonVoipStream() override;
  bool isSampleTypeAgnostic() override { return true; }
  bool consumeAudioPacket(std::chrono::milliseconds duration, const IAudioPacket* packet) override;
  std::shared_ptr<IAudioWriterInput> getaudioWriterInput() override;
  void compressAndWriteAudio(bool write) override;
  bool setOfflinePlaybackMode(bool offline) override;
  void stopRequested() override;

  uint64_t sessionId() const { return sessionId_; }
  const std::shared_ptr<CoreAudioPlayer>& player() const { return player_; }

  // Tests start from a fresh registry (no sessions may be alive).
  static void resetRegistryForTesting();

 private:
  uint64_t sessionId_ = 0;
  std::shared_ptr<CoreAudioPlayer> player_;
};

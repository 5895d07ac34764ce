// What every microphone shares: the delivered mode, the consumer, pause, the activity level over
// the last block and silence detection, and the stored codec and stream id. Delivery runs on the
// capture thread only; the settings may change from other threads.
#pragma once

#include "media_audio/IMicrophone.h"

#include "audio_base/Buffer.h"
#include "audio_base/ResizableBuffer.h"
#include "echo_canceller/EchoCanceller.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

class CMicrophoneBase : public IMicrophone {
 public:
  explicit CMicrophoneBase(unsigned micIdx) : micIdx_(micIdx) {}

  unsigned getMicIdx() const override { return micIdx_; }
  void setConsumer(IMicrophoneConsumer* consumer) override { consumer_.exchange(consumer); }
  bool setCodec(TAudioCodec codec) override;
  TAudioCodec getCodec() const override;
  bool setTargetStreamId(std::string id) override;
  std::string getTargetStreamId() const override;
  bool initialize(TMicrophoneMode mode) override;
  bool pause(bool paused) override;
  int activityLevel() const override { return activity_; }
  TMicrophoneMode outputMode() const override;
  std::wstring name() const override;
  unsigned getSilenceLevel() const override { return silenceLevel_; }
  void setSilenceLevel(unsigned level) override { silenceLevel_ = level; }
  std::chrono::milliseconds getSilenceTimeout() const override { return silenceTimeout_; }
  void setSilenceTimeout(std::chrono::milliseconds timeout) override { silenceTimeout_ = timeout; }

  static constexpr int kMaxActivity = 100;
  // A saved volume below this keeps the microphone paused.
  static constexpr int kMinUnpausedVolume = 2;

 protected:
  // Measures and delivers one converted block (capture thread).
  void handleCapturedAudio(std::pair<std::byte*, size_t> block);
  bool initialised() const { return initialised_; }
  bool useEchoCanceller() const { return useEchoCanceller_; }
  void setUseEchoCanceller(bool use) { useEchoCanceller_ = use; }

  // Guards outputMode, codec and targetStreamId.
  mutable std::mutex settingsMutex_;
  std::shared_ptr<IEchoCanceller> echoCanceller_;

 private:
  unsigned micIdx_;
  std::atomic<IMicrophoneConsumer*> consumer_{nullptr};
  TMicrophoneMode outputMode_{};
  std::atomic<bool> initialised_{false};
  std::chrono::steady_clock::time_point silenceStart_{};
  bool silenceTimerRunning_ = false;
  std::atomic<std::chrono::milliseconds> silenceTimeout_{std::chrono::milliseconds(2000)};
  std::atomic<bool> paused_{false};
  std::unique_ptr<IResizableBuffer> levelWindow_;
  std::atomic<int> activity_{0};
  std::atomic<unsigned> silenceLevel_{0};
  bool silent_ = false;
  TAudioCodec codec_ = kAudioOpus;
  std::string targetStreamId_;
  std::atomic<bool> useEchoCanceller_{true};
};

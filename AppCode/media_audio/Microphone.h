// A microphone on one input device of the audio device layer. The device's thread hands over
// what it captured (passing it through the echo canceller when that is on) as blocks queued under
// the queue lock; the capture thread ("captureThread") converts the queue to the requested rate
// and delivers fixed blocks to the consumer. Queue blocks are recycled, so after the first
// callbacks the device's thread allocates nothing on the plain path.
//
// Lock order: the queue lock is the only lock here and is never held while calling the consumer,
// the converter or the device layer (the echo canceller, which only queues, is called under it).
#pragma once

#include "media_audio/MicrophoneBase.h"

#include "audio_base/AudioResampler.h"
#include "audiodevices/AudioDeviceSystem.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CMicrophone final : public CMicrophoneBase {
 public:
  CMicrophone(unsigned micIdx, unsigned deviceId);
  ~CMicrophone() override;
  CMicrophone(const CMicrophone&) = delete;
  CMicrophone& operator=(const CMicrophone&) = delete;

  bool initialize(TMicrophoneMode mode) override;
  bool open() override;
  bool start() override;
  bool started() const override { return running_; }
  bool stop() override;
  bool setVolume(int volume) override;
  int getVolume() const override;

  unsigned deviceId() const { return deviceId_; }
  bool echoCancelling() const { return useEchoCanceller() && echoCanceller_ != nullptr; }

  static constexpr int kChunkBytes = 2048;
  static constexpr int kThresholdMarginBytes = 128;
  static constexpr std::chrono::milliseconds kPollInterval{10};
  static constexpr unsigned kEchoCancellerDeviceRate = 48000;

 private:
  struct TCaptureBlock {
    std::unique_ptr<std::byte[]> data;
    size_t capacity = 0;
    size_t size = 0;
    size_t consumed = 0;
  };

  void onCapture(TAudioStatus status, const std::byte* data, size_t frames);
  void queueBytes(const std::byte* data, size_t bytes);
  size_t queuedBytes();
  // Moves up to `bytes` queued bytes into `out`; the count moved.
  size_t takeQueued(std::byte* out, size_t bytes);
  void captureLoop();
  void release();

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
  std::thread captureThread_;
  std::atomic<unsigned> deviceId_;
  std::unique_ptr<IAudioInputStream> stream_;
  std::unique_ptr<IAudioResampler> converter_;
  unsigned bufferFrameSize_ = 0;
  std::recursive_mutex queueMutex_;
  std::condition_variable_any queued_;
  std::list<TCaptureBlock> pending_;
  std::list<TCaptureBlock> freeBlocks_;
  int chunkBytes_ = kChunkBytes;
  float rateRatio_ = 1.0f;
  size_t bytesPerFrame_ = 0;
  CBuffer<std::byte> cancelledAudio_{0};
};

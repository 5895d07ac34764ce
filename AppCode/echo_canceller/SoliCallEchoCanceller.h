// The echo canceller on speexdsp's echo canceller and preprocessor (noise suppression and
// residual-echo suppression). Audio is adapted to the kit's working format, 20 ms frames of
// 16-bit mono at 48000 Hz: the microphone's blocks queue up until a frame is complete, a
// processing thread runs the kit on each frame with the oldest queued reference frame, and the
// result comes back, at the output rate, with a later captured block.
//
// Threads: the player's (handlePlaybackAudio), the microphone's (handleCapturedAudio, called with
// the microphone's queue lock held: that lock comes before `lock`), the processing thread
// "EchoCanceller", and the owner's, which creates and destroys it. `lock` guards the queues only;
// the kit and the converters run outside it.
#pragma once

#include "audio_base/AudioManipulatorSet.h"
#include "echo_canceller/EchoCanceller.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

class CSoliCallEchoCanceller final : public IEchoCanceller {
 public:
  static constexpr unsigned kWorkingRate = 48000;
  static constexpr size_t kFrameSamples = 960;  // 20 ms
  static constexpr size_t kFrameBytes = kFrameSamples * sizeof(int16_t);
  // The newest 30 ms of reference audio are kept; older audio is dropped.
  static constexpr size_t kPlaybackQueueLimit = 2880;
  // The microphone audio waiting for processing, and the processed audio waiting for the
  // microphone, are kept to the newest 200 ms.
  static constexpr unsigned kQueueLimitMs = 200;
  // The echo paths the filter covers: room reverberation and the device latencies between the
  // played reference and the captured echo.
  static constexpr unsigned kEchoTailMs = 200;

  CSoliCallEchoCanceller(TAudioSampleType type, unsigned inRate, unsigned channels, unsigned outRate);
  ~CSoliCallEchoCanceller() override;
  CSoliCallEchoCanceller(const CSoliCallEchoCanceller&) = delete;
  CSoliCallEchoCanceller& operator=(const CSoliCallEchoCanceller&) = delete;

  void handlePlaybackAudio(TAudioBlockView block, TAudioSampleType type, unsigned rate, unsigned channels) override;
  TAudioBlockView handleCapturedAudio(TAudioBlockView block) override;
  unsigned requiredArtificialDelay() const override { return 0; }

  bool initialised() const { return initialised_; }
  struct TQueueLevels {
    size_t playback, captured, processed;
  };
  // Bytes held by the three queues.
  TQueueLevels queueLevels();
  // Tests: called on the processing thread after each frame, outside the lock.
  void setFrameObserver(std::function<void()> observer);

 private:
  bool init();
  void processingThread();
  void processFrames();
  // Appends to a queue under `lock`, keeping its newest `limit` bytes.
  static void appendBounded(CBuffer<std::byte>& queue, TAudioBlockView bytes, size_t limit);

  bool initialised_ = false;
  SpeexEchoState_* echoState = nullptr;
  SpeexPreprocessState_* preprocessState = nullptr;
  size_t processedQueueLimit = 0;

  std::mutex lock;
  std::condition_variable wakeup;
  CBuffer<std::byte> playbackQueue{0};   // reference audio, working format
  CBuffer<std::byte> capturedQueue{0};   // microphone audio, working format
  CBuffer<std::byte> processedQueue{0};  // processed audio, capture format at the output rate
  std::shared_ptr<const std::function<void()>> frameObserver;

  // The block last returned to the microphone.
  CBuffer<std::byte> output{0};
  // Capture format to the working format; the working format back to the capture format at the
  // output rate; each block's format to the working format, rebuilt when the format changes.
  std::unique_ptr<IAudioManipulatorSet> captureChain;
  std::unique_ptr<IAudioManipulatorSet> outputChain;
  std::unique_ptr<IAudioManipulatorSet> playbackChain;
  TAudioSampleType playbackType = sampleInt16;
  unsigned playbackRate = 0;
  unsigned playbackChannels = 0;

  std::atomic<bool> stopRequested{false};
  // Set when the processing thread failed: audio then passes through untouched.
  std::atomic<bool> passThrough{false};
  std::thread workerThread;
};

// What one microphone's compressor thread works from: its encoder, the queue of captured bytes
// that the capture thread fills, and the stop and silence signals. The lock guards the queue and
// the flags and is held only to move bytes and flags; encoding happens outside it.
#pragma once

#include "audio_base/Buffer.h"
#include "audio_base/ResizableBuffer.h"
#include "bridge_codecs/AudioEncoder.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

struct TEncoderData {
  // What a round of the compressor thread has to do.
  struct TWork {
    bool stop = false;
    bool silence = false;
  };

  TEncoderData(std::unique_ptr<IAudioEncoder> encoder, std::unique_ptr<IResizableBuffer> queue)
      : encoder(std::move(encoder)), queue(std::move(queue)) {}
  ~TEncoderData();
  TEncoderData(const TEncoderData&) = delete;
  TEncoderData& operator=(const TEncoderData&) = delete;

  // Capture thread: appends a block and ends a silence.
  void queueAudio(std::pair<const std::byte*, size_t> block);
  // Capture thread: the microphone went silent.
  void signalSilence();
  // Compressor thread: waits, unless `pending` already holds `unit` bytes, until audio is queued,
  // a silence not yet reported begins or a stop is asked for; then moves the queue behind
  // `pending`.
  TWork takeWork(CBuffer<std::byte>& pending, size_t unit, bool silenceReported);
  // Ends the compressor thread and waits for it.
  void stopThread();

  std::unique_ptr<IAudioEncoder> encoder;
  std::unique_ptr<IResizableBuffer> queue;
  std::thread thread;
  std::condition_variable wakeUp;
  std::mutex lock;
  std::atomic<bool> stop{false};
  std::atomic<bool> silence{false};
};

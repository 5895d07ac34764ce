// The offline recorder's audio tap on the output players: while the recorder has a sink set,
// every player hands what it renders (through the writer input the audio services make for it)
// to the tap, which mixes it down to 16-bit mono at 48000 Hz for the sink. The sink is called
// without the tap's lock held; once setRecorderSink returns with an empty sink, the previous one
// is not called any more.
#pragma once

#include "media/AudioServices.h"
#include "offline_recorder/RecorderSources.h"

#include "audio_base/AudioResampler.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CRecorderAudioTap final : public IRecorderAudioTap {
 public:
  static constexpr unsigned kRecorderRate = 48000;

  // The process's tap.
  static const std::shared_ptr<CRecorderAudioTap>& instance();

  void setRecorderSink(TRecorderAudioSink sink) override;
  // Whether a sink is set: the players then write what they render.
  static bool recording() { return recording_; }
  // A writer input for one player (the audio services' factory).
  std::shared_ptr<IAudioWriterInput> createWriterInput();
  // Player's thread: one rendered block, as 16-bit mono at the recorder's rate.
  void deliver(const std::vector<int16_t>& samples);

 private:
  static std::atomic<bool> recording_;
  std::mutex mutex_;
  std::condition_variable idle_;
  TRecorderAudioSink sink_;
  int callsInProgress_ = 0;
};

// What one player renders, mixed down and resampled for the tap.
class CRecorderWriterInput final : public IAudioWriterInput {
 public:
  explicit CRecorderWriterInput(std::weak_ptr<CRecorderAudioTap> tap) : tap_(std::move(tap)) {}
  bool appendSamples(TAudioBlockView block, const TAudioDescr& format, int64_t presentationFrame, size_t frames) override;

 private:
  std::weak_ptr<CRecorderAudioTap> tap_;
  std::unique_ptr<IAudioResampler> resampler_;
  unsigned resamplerRate_ = 0;
  std::vector<float> mono_;
  CBuffer<std::byte> resampled_{0};
  std::vector<int16_t> samples_;
};

#include "media_audio/RecorderAudioTap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::atomic<bool> CRecorderAudioTap::recording_{false};

namespace {
constexpr float kInt16Scale = 32767.0f;

// One sample of an interleaved block as a float of full scale 1.
float sampleAt(const std::byte* data, TAudioSampleType type, size_t index) {
  switch (type) {
    case sampleInt16: {
      int16_t v;
      std::memcpy(&v, data + index * sizeof v, sizeof v);
      return static_cast<float>(v / fullScaleValue(sampleInt16));
    }
    case sampleInt32: {
      int32_t v;
      std::memcpy(&v, data + index * sizeof v, sizeof v);
      return static_cast<float>(v / fullScaleValue(sampleInt32));
    }
    case sampleFloat: {
      float v;
      std::memcpy(&v, data + index * sizeof v, sizeof v);
      return v;
    }
    case sampleDouble: {
      double v;
      std::memcpy(&v, data + index * sizeof v, sizeof v);
      return static_cast<float>(v);
    }
    default: {
      int8_t v;
      std::memcpy(&v, data + index, sizeof v);
      return static_cast<float>(v / fullScaleValue(sampleInt8));
    }
  }
}
}  // namespace

const std::shared_ptr<CRecorderAudioTap>& CRecorderAudioTap::instance() {
  static const std::shared_ptr<CRecorderAudioTap> tap = std::make_shared<CRecorderAudioTap>();
  return tap;
}

void CRecorderAudioTap::setRecorderSink(TRecorderAudioSink sink) {
  std::unique_lock lock(mutex_);
  const bool on = static_cast<bool>(sink);
  sink_ = std::move(sink);
  recording_ = on;
  if (!on) idle_.wait(lock, [this] { return callsInProgress_ == 0; });
}

std::shared_ptr<IAudioWriterInput> CRecorderAudioTap::createWriterInput() {
  return std::make_shared<CRecorderWriterInput>(instance());
}

void CRecorderAudioTap::deliver(const std::vector<int16_t>& samples) {
  TRecorderAudioSink sink;
  {
    std::lock_guard lock(mutex_);
    if (!sink_ || samples.empty()) return;
    sink = sink_;
    ++callsInProgress_;
  }
  sink(samples.data(), samples.size());
  {
    std::lock_guard lock(mutex_);
    --callsInProgress_;
  }
  idle_.notify_all();
}

bool CRecorderWriterInput::appendSamples(TAudioBlockView block, const TAudioDescr& format, int64_t, size_t frames) {
  auto tap = tap_.lock();
  if (!tap || !CRecorderAudioTap::recording() || format.channels <= 0 || format.rate == 0 ||
      !isKnownSampleType(format.sampleType) || block.first == nullptr) {
    return false;
  }
  const auto channels = static_cast<size_t>(format.channels);
  frames = std::min(frames, block.second / (bytesPerSample(format.sampleType) * channels));
  mono_.resize(frames);
  for (size_t frame = 0; frame < frames; ++frame) {
    float sum = 0;
    for (size_t channel = 0; channel < channels; ++channel) sum += sampleAt(block.first, format.sampleType, frame * channels + channel);
    mono_[frame] = sum / static_cast<float>(channels);
  }
  samples_.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    samples_[i] = static_cast<int16_t>(std::lround(std::clamp(mono_[i], -1.0f, 1.0f) * kInt16Scale));
  }
  if (format.rate != CRecorderAudioTap::kRecorderRate) {
    if (!resampler_ || resamplerRate_ != format.rate) {
      resampler_ = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, format.rate,
                                                    CRecorderAudioTap::kRecorderRate);
      resamplerRate_ = format.rate;
    }
    resampled_.clear();
    if (!resampler_ ||
        !resampler_->manipulate({reinterpret_cast<const std::byte*>(samples_.data()), frames * sizeof(int16_t)}, &resampled_)) {
      return false;
    }
    samples_.resize(resampled_.unread() / sizeof(int16_t));
    if (!samples_.empty()) std::memcpy(samples_.data(), resampled_.data(), samples_.size() * sizeof(int16_t));
  }
  tap->deliver(samples_);
  return true;
}

// What the tests' engine stand-in receives: the consumer's samples and the user's stops.
#pragma once

#include "media_system_audio/ScreenCameraSystemAudio.h"

#include "audio_base/testing/Tones.h"

#include <atomic>
#include <mutex>
#include <vector>

class CReceivedAudio {
 public:
  CScreenCameraSystemAudio::TCallbacks callbacks(std::function<bool()> delivering) {
    return {std::move(delivering),
            [this](std::pair<std::byte*, size_t> block) {
              std::lock_guard lock(mutex_);
              const auto* first = reinterpret_cast<const int16_t*>(block.first);
              samples_.insert(samples_.end(), first, first + block.second / 2);
            },
            [this] { ++userStops; }};
  }
  std::vector<double> samples() {
    std::lock_guard lock(mutex_);
    return audio_testing::toDouble(samples_);
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    samples_.clear();
  }

  std::atomic<int> userStops{0};

 private:
  std::mutex mutex_;
  std::vector<int16_t> samples_;
};

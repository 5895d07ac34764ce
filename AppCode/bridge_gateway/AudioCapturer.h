// Turns raw PCM blocks handed over by the application into timed events for a gateway audio
// source: 48000 Hz mono 16-bit, 96 bytes a millisecond.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AudioAvailableEventArgs {
 public:
  AudioAvailableEventArgs(std::int64_t duration, const std::uint8_t* data, std::size_t size, std::int64_t systemTimestamp)
      : duration_(duration), data_(data, data + size), systemTimestamp_(systemTimestamp) {}
  // In 100-ns units.
  std::int64_t duration() const { return duration_; }
  const std::vector<std::uint8_t>& data() const { return data_; }
  std::vector<std::uint8_t> takeData() { return std::move(data_); }
  // Milliseconds of audio handed over before this block since the capturer started.
  std::int64_t systemTimestamp() const { return systemTimestamp_; }

 private:
  std::int64_t duration_;
  std::vector<std::uint8_t> data_;
  std::int64_t systemTimestamp_;
};

class AudioCapturer {
 public:
  using Handler = std::function<void(AudioAvailableEventArgs&)>;
  static constexpr std::int64_t kBytesPerMillisecond = 96;
  static constexpr std::int64_t kHundredNsPerMillisecond = 10000;

  void startCapturer();
  void addOnAudioDataAvailable(Handler handler);
  void consumeData(const std::uint8_t* data, std::size_t size);

 private:
  std::mutex mutex_;
  // 64 bits: durations of blocks above 214748 bytes and long sessions overflow 32.
  std::int64_t timestamp_ = 0;
  std::shared_ptr<Handler> handler_;
};

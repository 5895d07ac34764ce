#include "bridge_media/AudioPacket.h"

#include <gsl/gsl>

#include <cstring>

namespace {
class CAudioPacket : public IAudioPacket {
 public:
  CAudioPacket(bool owns, std::byte* data, size_t size, unsigned rate, unsigned channels, TAudioSampleType type,
               TSamplePacking packing)
      : owns_(owns), data_(data), size_(size), rate_(rate), channels_(channels), type_(type), packing_(packing) {}
  ~CAudioPacket() override {
    if (owns_) delete[] data_;
  }
  CAudioPacket(const CAudioPacket&) = delete;
  CAudioPacket& operator=(const CAudioPacket&) = delete;

  unsigned rate() const override { return rate_; }
  unsigned channels() const override { return channels_; }
  TAudioSampleType sampleType() const override { return type_; }
  TSamplePacking samplePacking() const override { return packing_; }
  size_t sampleCount() const override {
    const size_t frameBytes = bytesPerSample(type_) * channels_;
    return frameBytes == 0 ? 0 : size_ / frameBytes;
  }
  std::chrono::milliseconds duration() const override {
    if (rate_ == 0) return std::chrono::milliseconds(0);
    // Rounded to the nearest millisecond: 1152 frames of MP3 at 44100 Hz are 26.1 ms.
    const unsigned long long scaled = static_cast<unsigned long long>(sampleCount()) * 1000ULL + rate_ / 2;
    return std::chrono::milliseconds(gsl::narrow<long long>(scaled / rate_));
  }
  std::byte* audioData() const override { return data_; }
  size_t size() const override { return size_; }

 private:
  bool owns_;
  std::byte* data_;
  size_t size_;
  unsigned rate_;
  unsigned channels_;
  TAudioSampleType type_;
  TSamplePacking packing_;
};
}  // namespace

std::unique_ptr<IAudioPacket> IAudioPacket::create(size_t size, unsigned rate, unsigned channels, TAudioSampleType type,
                                                   TSamplePacking packing) {
  return std::make_unique<CAudioPacket>(true, size != 0 ? new std::byte[size] : nullptr, size, rate, channels, type,
                                        packing);
}

std::unique_ptr<IAudioPacket> IAudioPacket::createFromBuffer(const std::byte* data, size_t size, unsigned rate,
                                                             unsigned channels, TAudioSampleType type,
                                                             TSamplePacking packing) {
  std::byte* copy = size != 0 && data != nullptr ? new std::byte[size] : nullptr;
  if (copy != nullptr) std::memcpy(copy, data, size);
  return std::make_unique<CAudioPacket>(true, copy, copy != nullptr ? size : 0, rate, channels, type, packing);
}

std::unique_ptr<IAudioPacket> IAudioPacket::createFromNonOwningBuffer(std::byte* data, size_t size, unsigned rate,
                                                                      unsigned channels, TAudioSampleType type,
                                                                      TSamplePacking packing) {
  return std::make_unique<CAudioPacket>(false, data, data != nullptr ? size : 0, rate, channels, type, packing);
}

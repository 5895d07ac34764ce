#include "bridge_videocodecs/SorensonFrameHeader.h"

#include <iterator>

namespace {
// The picture start code: 17 bits, sixteen zeros and a one.
constexpr int kStartCodeBits = 17;
constexpr uint32_t kStartCode = 1;
constexpr int kVersionBits = 5;
constexpr int kTemporalReferenceBits = 8;
constexpr int kSizeFormatBits = 3;
// Size formats: 0 and 1 give the size in 8- and 16-bit fields, 2 to 6 name a fixed size, 7 is
// reserved.
constexpr uint32_t kSizeIn8Bits = 0;
constexpr uint32_t kSizeIn16Bits = 1;
constexpr TSorensonPictureSize kFixedSizes[] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
constexpr uint32_t kFirstFixedSize = 2;

class CBitReader {
 public:
  CBitReader(const uint8_t* data, size_t length) : data_(data), bits_(length * 8) {}
  // The next `count` bits, most significant first; nothing past the end.
  std::optional<uint32_t> read(int count) {
    if (static_cast<size_t>(count) > bits_ - at_) return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++at_) value = (value << 1) | ((data_[at_ / 8] >> (7 - at_ % 8)) & 1u);
    return value;
  }

 private:
  const uint8_t* data_;
  size_t bits_;
  size_t at_ = 0;
};
}  // namespace

std::optional<TSorensonPictureSize> sorensonPictureSize(const uint8_t* frame, size_t length) {
  if (frame == nullptr) return std::nullopt;
  CBitReader bits(frame, length);
  if (bits.read(kStartCodeBits) != kStartCode || !bits.read(kVersionBits) || !bits.read(kTemporalReferenceBits)) {
    return std::nullopt;
  }
  const auto format = bits.read(kSizeFormatBits);
  if (!format) return std::nullopt;
  if (*format == kSizeIn8Bits || *format == kSizeIn16Bits) {
    const int fieldBits = *format == kSizeIn8Bits ? 8 : 16;
    const auto width = bits.read(fieldBits);
    const auto height = bits.read(fieldBits);
    if (!width || !height) return std::nullopt;
    return TSorensonPictureSize{static_cast<int>(*width), static_cast<int>(*height)};
  }
  const uint32_t fixed = *format - kFirstFixedSize;
  if (fixed >= std::size(kFixedSizes)) return std::nullopt;
  return kFixedSizes[fixed];
}

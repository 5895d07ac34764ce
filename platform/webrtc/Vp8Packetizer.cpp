#include "webrtc/Vp8Packetizer.h"

#include <algorithm>

namespace webrtc {
namespace {
constexpr std::uint8_t kExtended = 0x80;      // X: an extension byte follows
constexpr std::uint8_t kStartOfPartition = 0x10;  // S
constexpr std::uint8_t kPictureIdPresent = 0x80;  // I
constexpr std::uint8_t kLongPictureId = 0x80;     // M: 15-bit picture id
constexpr std::uint16_t kPictureIdMask = 0x7fff;
}  // namespace

void Vp8Packetizer::process(MediaUnit&& unit, const Emit& emit) {
  auto* frame = std::get_if<EncodedFrame>(&unit);
  if (!frame || frame->data.empty() || maxPayloadSize_ <= kDescriptorSize) return;
  const std::size_t chunk = maxPayloadSize_ - kDescriptorSize;
  const std::uint16_t pictureId = pictureId_;
  pictureId_ = static_cast<std::uint16_t>((pictureId_ + 1) & kPictureIdMask);
  for (std::size_t offset = 0; offset < frame->data.size(); offset += chunk) {
    const std::size_t size = std::min(chunk, frame->data.size() - offset);
    RtpPayload payload;
    payload.data.reserve(kDescriptorSize + size);
    payload.data.push_back(static_cast<std::uint8_t>(kExtended | (offset == 0 ? kStartOfPartition : 0)));
    payload.data.push_back(kPictureIdPresent);
    payload.data.push_back(static_cast<std::uint8_t>(kLongPictureId | (pictureId >> 8)));
    payload.data.push_back(static_cast<std::uint8_t>(pictureId & 0xff));
    payload.data.insert(payload.data.end(), frame->data.begin() + static_cast<std::ptrdiff_t>(offset),
                        frame->data.begin() + static_cast<std::ptrdiff_t>(offset + size));
    payload.rtpTimestamp = frame->rtpTimestamp;
    payload.marker = offset + size == frame->data.size();
    emit(MediaUnit(std::move(payload)));
  }
}

}  // namespace webrtc

// Splits encoded VP8 frames into RTP payloads (RFC 7741): a payload descriptor with a 15-bit
// picture id, the start bit on the first packet of a frame, the marker on its last.
#pragma once

#include "webrtc/MediaPipe.h"

#include <cstddef>

namespace webrtc {

class Vp8Packetizer : public IMediaPipe {
 public:
  explicit Vp8Packetizer(std::size_t maxPayloadSize = kDefaultMaxPayloadSize) : maxPayloadSize_(maxPayloadSize) {}
  void process(MediaUnit&& unit, const Emit& emit) override;

  static constexpr std::size_t kDefaultMaxPayloadSize = 1200;
  static constexpr std::size_t kDescriptorSize = 4;

 private:
  const std::size_t maxPayloadSize_;
  std::uint16_t pictureId_ = 0;
};

}  // namespace webrtc

// Converts packed frames (B, G, R camera frames; R, G, B, A screen frames) to I420 through libyuv,
// each read in its own layout and row stride. I420 frames pass unchanged; frames whose buffer is
// too small for their declared size are dropped.
#pragma once

#include "webrtc/MediaPipe.h"

namespace webrtc {

class ImageConverter : public IMediaPipe {
 public:
  void process(MediaUnit&& unit, const Emit& emit) override;
  // The I420 picture of one packed buffer; an empty buffer when it cannot be read.
  static VideoBuffer toI420(const VideoBuffer& packed);
};

}  // namespace webrtc

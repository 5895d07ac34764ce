// A stage of a track (image converter, encoder, packetizer): takes a unit, emits zero or more.
#pragma once

#include "webrtc/MediaTypes.h"

#include <functional>

namespace webrtc {

class IMediaPipe {
 public:
  using Emit = std::function<void(MediaUnit&&)>;
  virtual ~IMediaPipe() = default;
  // Units of a kind the pipe does not take are dropped. Runs on the thread that raised the frame.
  virtual void process(MediaUnit&& unit, const Emit& emit) = 0;
  // The receiver lost a picture: the next frame an encoder makes is a key frame.
  virtual void requestKeyFrame() {}
  // Kilobits a second; 0 lifts the limit.
  virtual void setMaxBitrate(int) {}
};

}  // namespace webrtc

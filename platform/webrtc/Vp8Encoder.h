// VP8 through libvpx in real-time mode: I420 frames in, encoded frames out with 90 kHz RTP
// timestamps. A key frame follows every key-frame request (a PLI from the receiver).
#pragma once

#include "webrtc/MediaPipe.h"

#include <atomic>
#include <memory>

namespace webrtc {

class Vp8Encoder : public IMediaPipe {
 public:
  // `maxBitrateKbps` 0: the default for the picture size.
  explicit Vp8Encoder(VideoConfig config, int maxBitrateKbps = 0);
  ~Vp8Encoder() override;
  void process(MediaUnit&& unit, const Emit& emit) override;
  void requestKeyFrame() override { keyFrameWanted_ = true; }
  void setMaxBitrate(int kbps) override { pendingBitrate_ = kbps; }

  static constexpr int kRtpClockRate = 90000;

 private:
  struct Codec;
  bool open(int width, int height);
  int targetBitrate(int width, int height) const;

  const VideoConfig config_;
  int maxBitrateKbps_;
  std::unique_ptr<Codec> codec_;
  std::atomic<bool> keyFrameWanted_{true};
  std::atomic<int> pendingBitrate_{-1};
};

}  // namespace webrtc

// Opus through libopus: 16-bit PCM blocks of any length in, one encoded 20 ms frame out for every
// 20 ms collected, with RTP timestamps on the 48 kHz clock of RFC 7587.
#pragma once

#include "webrtc/MediaPipe.h"

#include <cstdint>
#include <vector>

struct OpusEncoder;

namespace webrtc {

class OpusAudioEncoder : public IMediaPipe {
 public:
  explicit OpusAudioEncoder(AudioConfig config);
  ~OpusAudioEncoder() override;
  OpusAudioEncoder(const OpusAudioEncoder&) = delete;
  OpusAudioEncoder& operator=(const OpusAudioEncoder&) = delete;
  void process(MediaUnit&& unit, const Emit& emit) override;
  bool valid() const { return encoder_ != nullptr; }

  static constexpr int kRtpClockRate = 48000;
  static constexpr int kFrameMs = 20;

 private:
  const AudioConfig config_;
  ::OpusEncoder* encoder_ = nullptr;
  std::vector<std::int16_t> pending_;
  std::uint32_t rtpTimestamp_ = 0;
};

class OpusPacketizer : public IMediaPipe {
 public:
  void process(MediaUnit&& unit, const Emit& emit) override;
};

}  // namespace webrtc

// Opus through libopus, at the descriptor's rate (48000 Hz for Opus messages) and channels.
#pragma once

#include "bridge_codecs/AudioDecoder.h"

#include <cstdint>
#include <vector>

struct OpusDecoder;

class COpusDecompressor final : public CAudioDecoderBase {
 public:
  // The longest frame Opus codes, 120 ms, at 48000 Hz.
  static constexpr int kMaxFrameSamples = 5760;

  explicit COpusDecompressor(const CSoundDescriptor& descriptor);
  ~COpusDecompressor() override;
  COpusDecompressor(const COpusDecompressor&) = delete;
  COpusDecompressor& operator=(const COpusDecompressor&) = delete;

  // No packet for an empty payload or one libopus refuses.
  std::unique_ptr<IAudioPacket> decode(const CAudioMessage& message) override;

 private:
  OpusDecoder* decoder = nullptr;
  int channels;
  std::vector<int16_t> pcm;
};

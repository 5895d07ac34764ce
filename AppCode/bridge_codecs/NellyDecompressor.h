// Nellymoser: each 64-byte block of the payload decodes into 256 16-bit mono samples (the codec
// is mono whatever the channel bit says).
#pragma once

#include "audio_base/AudioReformatter.h"
#include "bridge_codecs/AudioDecoder.h"
#include "bridge_codecs/AvCodecSession.h"

class CNellyDecompressor final : public CAudioDecoderBase {
 public:
  static constexpr size_t kBlockBytes = 64;
  static constexpr size_t kBlockSamples = 256;

  explicit CNellyDecompressor(const CSoundDescriptor& descriptor);
  // No packet for a payload without a whole block; a trailing partial block is ignored and a
  // block that fails to decode is silence.
  std::unique_ptr<IAudioPacket> decode(const CAudioMessage& message) override;

 private:
  int rate;
  std::unique_ptr<CAvCodecSession> decoder;
  std::unique_ptr<IAudioReformatter> toInt16;
  CBuffer<std::byte> converted{0};
};

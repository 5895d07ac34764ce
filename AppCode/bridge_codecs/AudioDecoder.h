// Decoders of received audio messages into 16-bit interleaved PCM packets: one per stream, made
// for the stream's sound descriptor and replaced when a message of another descriptor arrives.
// Used on the stream's decoder thread only.
#pragma once

#include "bridge_media/AudioPacket.h"
#include "bridge_media/MediaMessages.h"

#include <memory>

class IAudioDecoder {
 public:
  // By the descriptor's codec: Nellymoser (0 to 2), MP3 (9), Opus (11); empty for any other.
  static std::unique_ptr<IAudioDecoder> createDecoder(const CSoundDescriptor& descriptor);
  static bool isSupportedCodec(TAudioCodec codec);
  // The server's rate-change marker: exactly five bytes, the first 0x0B or 0x0F, then four zeros.
  static bool isRateChangeMsg(const CAudioMessage& message);

  virtual ~IAudioDecoder() = default;
  // Whether messages of that descriptor still fit this decoder.
  virtual bool supportsCodec(const CSoundDescriptor& descriptor) const = 0;
  // Empty when nothing was decoded.
  virtual std::unique_ptr<IAudioPacket> decode(const CAudioMessage& message) = 0;
};

// What every decoder keeps: the descriptor it was made for.
class CAudioDecoderBase : public IAudioDecoder {
 public:
  explicit CAudioDecoderBase(const CSoundDescriptor& descriptor) : descriptor(descriptor) {}
  bool supportsCodec(const CSoundDescriptor& other) const override { return descriptor == other; }

 protected:
  CSoundDescriptor descriptor;
};

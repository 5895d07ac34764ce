// MP3: payloads are joined into one byte stream, cut into MP3 frames (a frame may span messages)
// and decoded; each message gives the PCM of the frames it completed. A frame that does not
// decode is skipped; any other decoder failure closes the decoder for good.
#pragma once

#include "audio_base/ResizableBuffer.h"
#include "bridge_codecs/AudioDecoder.h"
#include "bridge_codecs/AvCodecSession.h"

class CMp3Decompressor final : public CAudioDecoderBase {
 public:
  explicit CMp3Decompressor(const CSoundDescriptor& descriptor);
  // Packets carry the rate and channels of the frames' own headers (which an RTMP header byte
  // cannot always express); frames of other parameters than the message's first are dropped.
  std::unique_ptr<IAudioPacket> decode(const CAudioMessage& message) override;

  bool isOpen() const { return decoder != nullptr; }

 private:
  void decodeFrame(const uint8_t* data, size_t size);
  // The PCM decoded so far as a packet; the output is emptied.
  std::unique_ptr<IAudioPacket> takePacket();

  std::unique_ptr<CAvCodecSession> decoder;
  std::shared_ptr<IResizableBuffer> input;
  std::shared_ptr<IResizableBuffer> output;
  unsigned outputRate = 0;
  unsigned outputChannels = 0;
  bool failed = false;
};

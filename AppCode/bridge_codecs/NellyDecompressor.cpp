#include "bridge_codecs/NellyDecompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

namespace {
constexpr int kNelly16Rate = 16000;

// The fixed-rate Nellymoser formats name their rate in the sound format, whatever the rate bits.
int rateOf(const CSoundDescriptor& descriptor) {
  return descriptor.codec() == kAudioNelly16 ? kNelly16Rate : descriptor.rate();
}
}  // namespace

CNellyDecompressor::CNellyDecompressor(const CSoundDescriptor& descriptor)
    : CAudioDecoderBase(descriptor),
      rate(rateOf(descriptor)),
      decoder(CAvCodecSession::openDecoder(nullptr, AV_CODEC_ID_NELLYMOSER, rate, 1, -1)),
      toInt16(IAudioReformatter::createReformatter(sampleFloat, 1, sampleInt16, 1)) {}

std::unique_ptr<IAudioPacket> CNellyDecompressor::decode(const CAudioMessage& message) {
  const size_t blocks = message.audioDataLen() / kBlockBytes;
  if (blocks == 0 || !decoder) return nullptr;
  constexpr size_t blockPcmBytes = kBlockSamples * sizeof(int16_t);
  auto packet =
      IAudioPacket::create(blocks * blockPcmBytes, static_cast<unsigned>(rate), 1, sampleInt16, packingInterleaved);
  std::memset(packet->audioData(), 0, packet->size());
  const auto* payload = reinterpret_cast<const uint8_t*>(message.audioData());
  for (size_t i = 0; i < blocks; ++i) {
    std::byte* pcm = packet->audioData() + i * blockPcmBytes;
    decoder->decode(payload + i * kBlockBytes, kBlockBytes, [&](const AVFrame& frame) {
      const size_t samples = std::min(static_cast<size_t>(frame.nb_samples), kBlockSamples);
      if (frame.format != AV_SAMPLE_FMT_FLT ||
          !toInt16->manipulate({reinterpret_cast<const std::byte*>(frame.data[0]), samples * sizeof(float)}, &converted)) {
        return;
      }
      std::memcpy(pcm, converted.data(), std::min(converted.unread(), blockPcmBytes));
    });
  }
  return packet;
}

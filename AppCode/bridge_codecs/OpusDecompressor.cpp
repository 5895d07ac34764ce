#include "bridge_codecs/OpusDecompressor.h"

#include <gsl/narrow>
#include <opus/opus.h>

COpusDecompressor::COpusDecompressor(const CSoundDescriptor& descriptor)
    : CAudioDecoderBase(descriptor), channels(descriptor.channels()) {
  int error = OPUS_OK;
  decoder = opus_decoder_create(descriptor.rate(), channels, &error);
  if (error != OPUS_OK && decoder != nullptr) {
    opus_decoder_destroy(decoder);
    decoder = nullptr;
  }
  if (decoder != nullptr) pcm.resize(static_cast<size_t>(kMaxFrameSamples * channels));
}

COpusDecompressor::~COpusDecompressor() {
  if (decoder != nullptr) opus_decoder_destroy(decoder);
}

std::unique_ptr<IAudioPacket> COpusDecompressor::decode(const CAudioMessage& message) {
  if (decoder == nullptr || message.audioDataLen() == 0) return nullptr;
  const int decoded = opus_decode(decoder, reinterpret_cast<const unsigned char*>(message.audioData()),
                                  gsl::narrow<opus_int32>(message.audioDataLen()), pcm.data(), kMaxFrameSamples, 0);
  if (decoded <= 0) return nullptr;
  return IAudioPacket::createFromBuffer(reinterpret_cast<const std::byte*>(pcm.data()),
                                        static_cast<size_t>(decoded) * static_cast<size_t>(channels) * sizeof(int16_t),
                                        static_cast<unsigned>(descriptor.rate()), static_cast<unsigned>(channels),
                                        sampleInt16, packingInterleaved);
}

#include "bridge_codecs/Mp3Decompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
// FFmpeg's fixed-point MP3 decoder, which gives 16-bit samples itself.
constexpr char kDecoderName[] = "mp3";
}  // namespace

CMp3Decompressor::CMp3Decompressor(const CSoundDescriptor& descriptor)
    : CAudioDecoderBase(descriptor),
      decoder(CAvCodecSession::openDecoder(kDecoderName, AV_CODEC_ID_MP3, descriptor.rate(), descriptor.channels(),
                                           AV_SAMPLE_FMT_S16)) {
  if (decoder && !decoder->hasParser()) decoder.reset();
  if (!decoder) return;
  input = IResizableBuffer::createSharedResizableBuffer(0);
  output = IResizableBuffer::createSharedResizableBuffer(0);
}

std::unique_ptr<IAudioPacket> CMp3Decompressor::decode(const CAudioMessage& message) {
  if (!decoder) return nullptr;
  input->write(message.audioData(), message.audioDataLen());
  outputRate = 0;
  outputChannels = 0;
  const auto [bytes, held] = input->bufferDescr();
  failed = false;
  decoder->parse(reinterpret_cast<const uint8_t*>(bytes), held, [this](const uint8_t* frame, size_t size) {
    if (!failed) decodeFrame(frame, size);
  });
  input->reset(false);
  std::unique_ptr<IAudioPacket> packet = takePacket();
  if (failed) {
    decoder.reset();
    input.reset();
    output.reset();
  }
  return packet;
}

std::unique_ptr<IAudioPacket> CMp3Decompressor::takePacket() {
  if (output->length() == 0) return nullptr;
  const unsigned rate = outputRate != 0 ? outputRate : static_cast<unsigned>(descriptor.rate());
  const unsigned channels = outputChannels != 0 ? outputChannels : static_cast<unsigned>(descriptor.channels());
  auto packet = IAudioPacket::createFromBuffer(output->buffer(), output->length(), rate, channels, sampleInt16,
                                               packingInterleaved);
  output->setLength(0);
  return packet;
}

void CMp3Decompressor::decodeFrame(const uint8_t* data, size_t size) {
  const int result = decoder->decode(data, size, [this](const AVFrame& frame) {
    const auto rate = static_cast<unsigned>(frame.sample_rate);
    const auto channels = static_cast<unsigned>(frame.ch_layout.nb_channels);
    if (outputRate == 0) {
      outputRate = rate;
      outputChannels = channels;
    }
    if (rate != outputRate || channels != outputChannels || channels == 0 || frame.nb_samples <= 0) return;
    const auto samples = static_cast<size_t>(frame.nb_samples);
    if (frame.format == AV_SAMPLE_FMT_S16) {
      output->write(frame.data[0], samples * channels * sizeof(int16_t));
    } else if (frame.format == AV_SAMPLE_FMT_S16P) {
      for (size_t i = 0; i < samples; ++i) {
        for (unsigned c = 0; c < channels; ++c) output->write(frame.data[c] + i * sizeof(int16_t), sizeof(int16_t));
      }
    }
  });
  // A damaged frame is skipped; anything else is the decoder's end.
  if (result < 0 && result != AVERROR_INVALIDDATA) failed = true;
}

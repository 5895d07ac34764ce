// The encoders' factory, apart from their base so that the base knows none of them.
#include "bridge_codecs/NellyCompressor.h"
#include "bridge_codecs/OpusEncoder.h"
#include "bridge_codecs/RawEncoder.h"

std::unique_ptr<IAudioEncoder> IAudioEncoder::createEncoder(TAudioCodec codec) {
  switch (codec) {
    case kAudioNelly16:
    case kAudioNelly8:
    case kAudioNelly: return std::make_unique<CNellyCompressor>();
    case kAudioOpus: return std::make_unique<COpusEncoder>();
    case kAudioRawPcm: return std::make_unique<CRawEncoder>();
    default: return nullptr;
  }
}

// The decoders' factory, apart from their base so that the base knows none of them.
#include "bridge_codecs/Mp3Decompressor.h"
#include "bridge_codecs/NellyDecompressor.h"
#include "bridge_codecs/OpusDecompressor.h"

std::unique_ptr<IAudioDecoder> IAudioDecoder::createDecoder(const CSoundDescriptor& descriptor) {
  switch (descriptor.codec()) {
    case kAudioNelly16:
    case kAudioNelly8:
    case kAudioNelly: return std::make_unique<CNellyDecompressor>(descriptor);
    case kAudioMp3: return std::make_unique<CMp3Decompressor>(descriptor);
    case kAudioOpus: return std::make_unique<COpusDecompressor>(descriptor);
    default: return nullptr;
  }
}

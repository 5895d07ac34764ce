#pragma once

#include "mediasdk/codec/avdecoders/LibavAudioDecoder.h"

namespace mediasdk {

// The AAC decoder object (codec id 11): raw AAC frames, configured by the stream's
// AudioSpecificConfig.
class AacDecoder : public LibavAudioDecoder {
public:
    static AudioDecoder* make() { return new AacDecoder(); }
    AacDecoder();
};

}  // namespace mediasdk

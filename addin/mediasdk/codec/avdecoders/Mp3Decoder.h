#pragma once

#include "mediasdk/codec/avdecoders/LibavAudioDecoder.h"

namespace mediasdk {

// The MP3 decoder object (codec id 5): MPEG audio frames of layers I to III, each with its own
// header.
class Mp3Decoder : public LibavAudioDecoder {
public:
    static AudioDecoder* make() { return new Mp3Decoder(); }
    Mp3Decoder();
};

}  // namespace mediasdk

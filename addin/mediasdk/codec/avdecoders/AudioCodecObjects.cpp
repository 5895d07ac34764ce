#include "mediasdk/codec/avdecoders/Mp3Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mediasdk {

Mp3Decoder::Mp3Decoder() : LibavAudioDecoder(AV_CODEC_ID_MP3) {}

}  // namespace mediasdk

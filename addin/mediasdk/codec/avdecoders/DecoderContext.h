#pragma once
// The libavcodec set-up both stand-ins share: a decoder context for one codec carrying the
// stream's configuration record as its extradata.

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mediasdk {

// A context for `id` with a padded copy of `config` (none when size is 0), not yet opened; null
// when the codec is missing or memory runs out.
AVCodecContext* allocDecoderContext(AVCodecID id, const uint8_t* config, int32_t size);

}  // namespace mediasdk

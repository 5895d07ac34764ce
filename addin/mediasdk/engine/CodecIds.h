#pragma once

#include <cstdint>

namespace mediasdk {

// The engine's codec ids, as samples, stream formats and the decoder table carry them.
enum CodecId : int32_t {
    kNoCodec = 1,  // no such stream
    kCodecPCM = 2,
    kCodecPCMLittleEndian = 3,
    kCodecADPCM = 4,
    kCodecMP3 = 5,
    kCodecH264 = 7,
    kCodecHEVC = 8,
    kCodecAAC = 11,
    kCodecAC3 = 13,
    kCodecEAC3 = 14,
    kCodecDTSC = 15,
    kCodecDTSE = 16,
    kCodecDTSH = 17,
    kCodecDTSL = 18,
};

}  // namespace mediasdk

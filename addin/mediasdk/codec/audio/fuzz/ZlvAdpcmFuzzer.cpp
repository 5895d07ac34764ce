#include <cstddef>
#include <cstdint>
#include <vector>

#include "mediasdk/codec/audio/PcmDecoder.h"
#include "mediasdk/codec/audio/ZlvAdpcmDecoder.h"

using namespace mediasdk;

// First byte: block flags and how the frames are asked for; the rest is the coded block.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const int32_t flags = data[0] & 3;
    const int32_t piece = 1 + (data[0] >> 2) * 97;
    const AudioInputBlock block{flags, int32_t(data[0] >> 4), data + 1, int32_t(size - 1)};
    std::vector<int16_t> out(size_t(piece) * 2);
    ZlvAdpcmDecoder adpcm;
    adpcm.setInput(block, 0);
    for (int i = 0; i < 64; ++i) {
        const int32_t got = (i & 1) ? adpcm.decode(nullptr, piece * 50) : adpcm.decode(out.data(), piece);
        if (got == 0) break;
    }
    PcmDecoder pcm;
    pcm.setInput(block, 0);
    std::vector<uint8_t> bytes(size_t(piece) * 4);
    (void)pcm.decode(bytes.data(), piece);
    return 0;
}

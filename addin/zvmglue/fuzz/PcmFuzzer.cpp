// Raw PCM of any length, format, channel count and rate through the 44.1 kHz conversion.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zvmglue/sound/PcmResampler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    PcmInput input;
    input.isFloat = (data[0] & 1) != 0;
    input.littleEndian = (data[0] & 2) != 0;
    input.stereo = (data[0] & 4) != 0;
    input.rate = 2 + (data[1] | data[2] << 8 | (data[3] & 1) << 16) % 95999;
    input.bytes = data + 4;
    const size_t frameBytes = (input.stereo ? 2u : 1u) * (input.isFloat ? 4u : 2u);
    input.frames = static_cast<int64_t>((size - 4) / frameBytes);
    const int64_t frames = PcmOutputFrames(input.frames, input.rate);
    if (frames > (1 << 20)) return 0;
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2 + 2);
    ConvertPcmTo44k(input, out.data(), frames);
    return 0;
}

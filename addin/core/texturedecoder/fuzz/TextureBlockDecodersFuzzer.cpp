// Any blocks through every decoder at sizes taken from the input: reads stay inside the blocks
// a level of that size has, writes inside its pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/texturedecoder/TextureBlockDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t kind = data[0] % 5;
    uint32_t width = 1 + data[1] % 64;
    uint32_t height = 1 + data[2] % 64;
    if (kind >= 3) {
        // PVRTC sizes are powers of two.
        width = 1u << (data[1] % 7);
        height = 1u << (data[2] % 7);
    }
    uint64_t needed = 0;
    if (kind < 3)
        needed = static_cast<uint64_t>((width + 3) / 4) * ((height + 3) / 4) * (kind == 2 ? 16 : 8);
    else
        needed = static_cast<uint64_t>(width / 4 > 2 ? width / 4 : 2) * (height / 4 > 2 ? height / 4 : 2) * 8;
    std::vector<uint8_t> blocks(data + 3, data + size);
    blocks.resize(needed);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    switch (kind) {
    case 0: DecodeEtc1Blocks(blocks.data(), pixels.data(), width, height, data[0] & 8); break;
    case 1: DecodeEtc2Blocks(blocks.data(), pixels.data(), width, height, 0); break;
    case 2: DecodeEtc2Blocks(blocks.data(), pixels.data(), width, height, 1); break;
    default: DecodePvrtc4Blocks(blocks.data(), pixels.data(), width, height, kind - 3); break;
    }
    return 0;
}

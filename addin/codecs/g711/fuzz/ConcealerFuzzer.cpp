#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/g711/G711.h"
#include "codecs/g711/G711Concealer.h"

// First two bytes: the block size; then per block a flag byte (odd: lost; bit 2: two bytes of a
// new block size follow, taken with the history kept) and, for a good block, its A-law or mu-law
// bytes as far as the input goes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    G711Concealer plc;
    plc.Init((data[0] << 8 | data[1]) % 1200);
    std::vector<int16_t> block(static_cast<size_t>(plc.BlockSize()));
    size_t pos = 2;
    while (pos < size) {
        const uint8_t flag = data[pos++];
        if ((flag & 4) && pos + 1 < size) {
            plc.SetBlockSize((data[pos] << 8 | data[pos + 1]) % 1200);
            block.resize(static_cast<size_t>(plc.BlockSize()));
            pos += 2;
        }
        if (flag & 1) {
            plc.ConcealBlock(block.data());
            continue;
        }
        for (auto& s : block) {
            const uint8_t code = pos < size ? data[pos++] : 0;
            s = (flag & 2) ? alawToLinear(code) : ulawToLinear(code);
            (void)linearToAlaw(s);
            (void)linearToUlaw(s);
        }
        plc.AddGoodBlock(block.data());
    }
    return 0;
}

// Decodes arbitrary containers for every target: the first byte picks the target (its low three
// bits), the rest is the container. Outputs past 64 MiB are not asked for.
#include <cstddef>
#include <cstdint>

#include "core/quartex/QuartexTextureDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const int target = data[0] & 7;
    QuartexContainer container;
    if (!container.Open(data + 1, size - 1, target == kQuartexTargetETC2)) return 0;
    const QuartexHeader& h = container.header();
    uint64_t total = 0;
    for (uint32_t l = 0; l < h.levelCount; ++l)
        total += QuartexTextureDecoder::LevelSize(h.format, target, h.width(l), h.height(l)) * h.faces();
    if (total > (64u << 20)) return 0;
    QuartexTextureDecoder decoder(data + 1, size - 1, true, nullptr);
    if (decoder.Decode(target))
        for (uint32_t face = 0; face < h.faces(); ++face) (void)decoder.LevelData(h.levelCount - 1u, face);
    return 0;
}

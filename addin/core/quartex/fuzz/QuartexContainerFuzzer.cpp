// Feeds arbitrary bytes to the container's header rules and chunk layout, and unpacks every
// complete chunk as an LZMA field of its raw size (what a packed level's first chunk asks).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/quartex/QuartexContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    QuartexContainer container;
    if (!container.Open(data, size, false)) return 0;
    std::vector<QuartexLevelChunks> levels;
    if (!container.ReadLayout(&levels)) return 0;
    const QuartexHeader& h = container.header();
    std::vector<uint8_t> field;
    for (const QuartexLevelChunks& level : levels)
        for (const QuartexEncodingChunks& encoding : level.encodings)
            for (const QuartexChunk& chunk : encoding.chunks) {
                if (!chunk.present() || !chunk.complete) continue;
                const uint64_t needed = QuartexContainer::RawLength(h.format, encoding.encoding, h.width(level.level),
                                                                    h.height(level.level));
                if (needed <= (1u << 16)) QuartexUnpackLzma(data + chunk.offset, chunk.length, size_t(needed), &field);
            }
    return 0;
}

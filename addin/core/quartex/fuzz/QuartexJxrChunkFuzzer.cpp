// Feeds arbitrary bytes to the texture loader's JPEG XR level decode, tile rows on background threads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/quartex/QuartexDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    static std::unique_ptr<BackgroundThreadPool> pool = [] {
        SetPhysicalCoreCountForTesting(4);
        auto p = std::make_unique<BackgroundThreadPool>(nullptr);
        SetPhysicalCoreCountForTesting(0);
        return p;
    }();
    // The first byte picks the level's size, the second the pixel format expected.
    uint32_t side = 16u + (data[0] & 0x3F) * 4u;
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    QuartexLevel level;
    level.pixels = pixels.data();
    level.byteCount = pixels.size();
    level.width = level.height = side;
    level.stride = static_cast<size_t>(side) * 4;
    level.samplesPerPixel = 4;
    QuartexDecoder decoder(pool.get());
    decoder.DecodeJxrChunk(data + 2, size - 2, data[1] % 80, level);
    return 0;
}

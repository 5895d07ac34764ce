#include "core/telemetry/DxtBandJob.h"

void DxtBandJob::Run() {
    if (blockRows < 1 || encodeBlock == nullptr) return;
    for (int32_t row = 0; row < blockRows; ++row) {
        for (int32_t j = 0; j < blocksPerRow; ++j) {
            encodeBlock(rowPixels + 16 * j, pitch, output);
            output += blockUnits * 8;
        }
        // Four pixel rows per row of blocks, computed in 32 bits.
        rowPixels += static_cast<uint32_t>(4 * pitch);
    }
}

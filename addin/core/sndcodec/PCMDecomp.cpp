#include "core/sndcodec/PCMDecomp.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint8_t kSilence8Bit = 0x80;
}

void CPCMDecomp::SetupFormat(CompressedSoundData* data, bool, bool) {
    frameSize = SoundFrameBytes(data->format);
    position = 0;
    total = std::max(0, data->sampleCount);
}

int CPCMDecomp::Decompress(void* dst, int frames) {
    int64_t n = std::max(0, frames);
    if (total != 0) n = std::clamp<int64_t>(total - position, 0, n);
    if (dst) {
        if (!block || !block->data) return 0;
        const int64_t wanted = n * frameSize;
        const int64_t copied = std::clamp<int64_t>(block->length - position * frameSize, 0, wanted);
        auto* out = static_cast<uint8_t*>(dst);
        if (copied > 0) std::memcpy(out, block->data + position * frameSize, static_cast<size_t>(copied));
        // Frames past the data are silence, not what the buffer held before.
        const uint8_t silence = (block->format & kSound16Bit) ? 0 : kSilence8Bit;
        std::memset(out + copied, silence, static_cast<size_t>(wanted - copied));
    }
    position += n;
    return static_cast<int>(n);
}

// Reads arbitrary bytes as an MP3 file that a Sound loaded: the sound block found lies inside the
// bytes and counts samples only where frames were found, never a read out of range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/sdoactions/NativeSoundObject.h"
#include "core/sndcodec/CompressedSoundData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CompressedSoundData block;
    if (!ReadMp3FileBlock(data, static_cast<int32_t>(size), &block)) return 0;
    if (block.data < data || block.length < 4 || block.data + block.length > data + size || block.sampleCount <= 0)
        std::abort();
    return 0;
}

// Compressed sound bytes arriving in pieces: the tag and frame search, the frame count while loading
// and at the end, and both tag versions read back. The first byte sets the piece size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zvmglue/sound/CompressedSoundBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] * 16u;
    CompressedSoundBuffer buffer;
    CompressedSoundData block;
    for (size_t at = 1; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        bool tag = false;
        buffer.Append(&block, data + at, static_cast<int32_t>(n), &tag);
        buffer.ScannedFrames(false);
        // The block always lies within what was received.
        if (block.data != nullptr &&
            (block.data < buffer.data() || block.data + block.length > buffer.data() + buffer.length()))
            std::abort();
        buffer.Id3Fields(false);
    }
    buffer.Complete(&block);
    buffer.Id3Fields(true);
    return 0;
}

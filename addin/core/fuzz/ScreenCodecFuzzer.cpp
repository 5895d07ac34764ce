// Screen video frames, both versions, through the block grid: the input is a run of frames, each
// a 2-byte big-endian length and its bytes, decoded in turn so that later frames build on the
// blocks, references and colour table of earlier ones.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ZlibCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int32_t kMaxDrawnPixels = 256 * 256;
    InflatingBlockedCodec codec;
    std::vector<uint8_t> bits;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = size_t{data[at]} << 8 | data[at + 1];
        at += 2;
        if (length > size - at) break;
        // A copy of exactly the frame, so a read past it is seen.
        const std::vector<uint8_t> frame(data + at, data + at + length);
        at += length;
        if (frame.size() < 7) continue;
        const int32_t width = ((frame[1] & 0x0F) << 8) | frame[2], height = ((frame[3] & 0x0F) << 8) | frame[4];
        if (width == 0 || height == 0) continue;
        if (!codec.SetImageGeometry(width, height, ((frame[1] >> 4) + 1) * 16, ((frame[3] >> 4) + 1) * 16)) continue;
        if (codec.UnpackFrame(frame.data(), static_cast<int32_t>(frame.size()), frame[0] & 0x0F) < 0) continue;
        if (width * height <= kMaxDrawnPixels) {
            bits.resize(static_cast<size_t>(width) * height * 4);
            codec.DrawToBitmap(bits.data(), width * 4);
        }
    }
    return 0;
}

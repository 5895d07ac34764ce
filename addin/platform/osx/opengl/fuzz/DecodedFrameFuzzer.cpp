// Decoded-frame sizes, origins and presented rectangle counts from the input: every locked back
// buffer is written to its last byte (AddressSanitizer sees any row product that wrapped).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/osx/opengl/DecodedFrameBuffer.h"

namespace {
// Sides up to 4095 (beyond the 2048 the buffer logs), at most 2^20 pixels a buffer, so that each
// input stays quick.
constexpr uint32_t kSideMask = 0x0FFF;
constexpr int64_t kMaxPixels = int64_t{1} << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodedFrameBuffer frames;
    for (size_t at = 0; at + 8 <= size; at += 8) {
        const auto width = static_cast<int32_t>((data[at] | data[at + 1] << 8) & kSideMask);
        auto height = static_cast<int32_t>((data[at + 2] | data[at + 3] << 8) & kSideMask);
        if (width > 0 && int64_t{width} * height > kMaxPixels) height = static_cast<int32_t>(kMaxPixels / width);
        frames.SetSize(width, height);
        uint8_t* bits = nullptr;
        int64_t rowBytes = 0;
        const SPOINT origin{data[at + 4], data[at + 5]};
        if (frames.LockBack(&bits, &rowBytes, origin)) {
            // The rest of the origin's row and the last pixel of the last row.
            std::memset(bits, data[at + 6], static_cast<size_t>((width - origin.x) * 4));
            uint8_t* last = bits + (height - 1 - origin.y) * rowBytes + (width - 1 - origin.x) * 4;
            std::memset(last, 0xAB, 4);
            frames.UnlockBack();
        }
        SRECT rects[DecodedFrameBuffer::kMaxRects];
        for (SRECT& r : rects) r = SRECT{0, width, 0, height};
        frames.Present(rects, rects, data[at + 7] % 6);
        if (data[at + 7] == 0xFF) frames.Reset();
    }
    return 0;
}

#include "core/sndcodec/G711Decomp.h"

#include <algorithm>
#include <cstring>

#include "codecs/g711/G711.h"
#include "platform/PlayerTrace.h"

void CG711Decomp::SetupFormat(CompressedSoundData*, bool, bool) {
    consumed = false;
    blockOffset = 0;
}

int CG711Decomp::Decompress(void* dst, int frames) {
    // At most one concealer block a call: a longer packet is decoded in pieces over several calls,
    // and one longer than the ring goes through it a ringful at a time.
    const int n = std::clamp(frames, 0, G711Concealer::kMaxBlockSize);
    if (writePosition == -1 && !consumed && block && block->data && block->length > blockOffset) {
        const int bytes = std::min(block->length - blockOffset, kRingBytes);
        std::memcpy(ringBytes, block->data + blockOffset, static_cast<size_t>(bytes));
        writePosition = bytes;
        readPosition = 0;
        blockOffset += bytes;
        consumed = blockOffset >= block->length;
    }
    // Decoded here first: the caller's buffer may start at any byte (a mixer buffer behind
    // 8-bit frames), so samples reach it only by copying.
    int16_t decoded[kRingBytes];
    int r = 0;
    while (r < n && writePosition != -1) {
        const uint8_t code = ringBytes[readPosition++];
        if (dst) decoded[r] = alaw ? alawToLinear(code) : ulawToLinear(code);
        ++r;
        if (readPosition == writePosition) {
            readPosition = writePosition = -1;
        } else if (readPosition == kRingBytes) {
            readPosition = 0;
        }
    }
    if (r == 0) return 0;
    // A block of another length carries the concealer's history and delayed samples over.
    if (!concealerSized) {
        concealer.Init(r);
        concealerSized = true;
    } else if (r != concealer.BlockSize()) {
        concealer.SetBlockSize(r);
    }
    if (dst) {
        concealer.AddGoodBlock(decoded);
        std::memcpy(dst, decoded, sizeof(int16_t) * static_cast<size_t>(r));
    }
    return r;
}

int CG711Decomp::DecompressLost(void* dst, int frames) {
    ZORVEL_ASSERT(dst);
    if (!dst) return 0;
    if (const int r = Decompress(dst, frames)) return r;
    if (!concealerSized) return 0;
    // The concealed frame is as long as the last good one; the caller's buffer may be shorter.
    int16_t synthesised[G711Concealer::kHistoryLength];
    concealer.ConcealBlock(synthesised);
    const int count = std::min(std::max(0, frames), concealer.BlockSize());
    std::memcpy(dst, synthesised, sizeof(int16_t) * static_cast<size_t>(count));
    return count;
}

#include "mediasdk/codec/audio/PcmDecoder.h"

#include <algorithm>
#include <cstring>

namespace mediasdk {

void PcmDecoder::setFormat(const AudioInputBlock& block, int32_t) {
    m_bytesPerFrame = (1 + (block.flags & kBlockStereo)) * (1 + ((block.flags & kBlock16Bit) >> 1));
    m_framesRead = 0;
    m_totalFrames = block.frameCount;
}

int32_t PcmDecoder::decode(void* destination, int32_t frames) {
    int32_t n = std::max(frames, 0);
    if (m_totalFrames != 0) n = std::min(n, std::max(m_totalFrames - m_framesRead, 0));
    if (destination != nullptr) {
        if (m_data == nullptr) return 0;
        const int64_t wanted = int64_t(n) * m_bytesPerFrame;
        const int64_t consumed = int64_t(m_framesRead) * m_bytesPerFrame;
        const int64_t left = std::max<int64_t>(int64_t(m_block.length) - consumed, 0);
        const int64_t copied = std::min(wanted, left);
        auto* out = static_cast<uint8_t*>(destination);
        if (copied > 0) std::memcpy(out, m_data + consumed, size_t(copied));
        std::memset(out + copied, 0, size_t(wanted - copied));
    }
    m_framesRead = int32_t(std::min<int64_t>(int64_t(m_framesRead) + n, INT32_MAX));
    return n;
}

}  // namespace mediasdk

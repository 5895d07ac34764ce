#pragma once

#include "mediasdk/codec/audio/AudioDecoder.h"

namespace mediasdk {

// Uncompressed PCM (codec ids 2 and 3): bytes copied as they are.
class PcmDecoder : public AudioDecoder {
public:
    // Frames past the block's data come out as silence, so nothing stale plays.
    int32_t decode(void* destination, int32_t frames) override;

    int32_t bytesPerFrame() const { return m_bytesPerFrame; }
    int32_t framesRead() const { return m_framesRead; }

protected:
    void setFormat(const AudioInputBlock& block, int32_t flag) override;

private:
    int32_t m_bytesPerFrame = 1;
    int32_t m_framesRead = 0;
    int32_t m_totalFrames = 0;  // 0: unbounded
};

}  // namespace mediasdk

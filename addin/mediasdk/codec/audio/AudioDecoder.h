#pragma once

#include <cstdint>

#include "mediasdk/codec/audio/WindowedSincResampler.h"

namespace mediasdk {

// One coded audio block to decode.
struct AudioInputBlock {
    int32_t flags = 0;       // kBlockStereo, kBlock16Bit
    int32_t frameCount = 0;  // frames in the block, 0 when unknown
    const uint8_t* data = nullptr;
    int32_t length = 0;  // bytes
};

constexpr int32_t kBlockStereo = 1;
constexpr int32_t kBlock16Bit = 2;

// The base of the small decoders that turn coded audio blocks into interleaved PCM.
class AudioDecoder {
public:
    AudioDecoder() = default;
    virtual ~AudioDecoder() = default;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Starts a new block; the block's bytes must outlive the decode calls on it.
    virtual void setInput(const AudioInputBlock& block, int32_t flag);
    // Decodes up to frames frames into destination (skips them without one); the frames
    // produced.
    virtual int32_t decode(void* destination, int32_t frames);

protected:
    virtual void setFormat(const AudioInputBlock& block, int32_t flag) = 0;

    AudioInputBlock m_block;
    const uint8_t* m_data = nullptr;
    WindowedSincResampler m_resampler;
};

}  // namespace mediasdk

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
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // The slots keep the order the engine's decoder objects have; the constant ones are what
    // every decoder of this family answers.
    virtual int32_t query0() const { return 0; }
    // Starts a new block; the block's bytes must outlive the decode calls on it.
    virtual void setInput(const AudioInputBlock& block, int32_t flag);
    virtual void notify() {}
    // Decodes up to frames frames into destination (skips them without one); the frames
    // produced.
    virtual int32_t decode(void* destination, int32_t frames);
    virtual int32_t query1() const { return 0; }
    virtual int32_t query2() const { return 0; }
    virtual int32_t query3() const { return 0x40000000; }
    virtual int32_t query4() const { return 100; }
    virtual int32_t query5() const { return 0; }
    virtual int32_t query6() const { return 0; }
    // Frees the resampler's filter bank with the rest.
    virtual ~AudioDecoder() = default;

protected:
    virtual void setFormat(const AudioInputBlock& block, int32_t flag) = 0;

    AudioInputBlock m_block;
    const uint8_t* m_data = nullptr;
    WindowedSincResampler m_resampler;
};

}  // namespace mediasdk

#pragma once

#include "mediasdk/codec/audio/AudioDecoder.h"

namespace mediasdk {

// The ZLV container's ADPCM (codec id 4): 2- to 5-bit codes of an IMA-style step table, in
// blocks of 4096 samples per channel that each start with a 16-bit sample and a 6-bit step index.
// Every block of input starts with the 2-bit code size. Output is interleaved 16-bit samples.
class ZlvAdpcmDecoder : public AudioDecoder {
public:
    static constexpr int32_t kSamplesPerBlock = 4096;

    int32_t decode(void* destination, int32_t frames) override;

    int32_t codeBits() const { return m_codeBits; }
    int32_t predictor(int32_t channel) const { return m_predictor[channel]; }
    int32_t stepIndex(int32_t channel) const { return m_stepIndex[channel]; }

protected:
    void setFormat(const AudioInputBlock& block, int32_t flag) override;

private:
    int32_t channels() const { return m_stereo ? 2 : 1; }
    int64_t bitsLeft() const { return m_bitsAvailable + 8 * int64_t(m_end - m_next); }
    // Up to 16 bits, most significant first; the caller has checked that they are there.
    uint32_t readBits(int32_t count);
    void skipBits(int64_t count);
    bool readCodeSize();
    int32_t decodeFrames(int16_t* out, int32_t frames);
    int32_t skipFrames(int32_t frames);
    int16_t decodeCode(int32_t channel, uint32_t code);

    bool m_stereo = false;
    int32_t m_codeBits = 0;  // 0 until read
    int32_t m_predictor[2] = {0, 0};
    int32_t m_stepIndex[2] = {0, 0};
    int32_t m_sampleCounter = 0;
    uint32_t m_bitBuffer = 0;
    int32_t m_bitsAvailable = 0;
    const uint8_t* m_next = nullptr;
    const uint8_t* m_end = nullptr;
};

}  // namespace mediasdk

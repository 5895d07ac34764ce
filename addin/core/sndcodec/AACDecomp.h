#pragma once

#include "codecs/aac/AacDecoder.h"
#include "core/sndcodec/CoreSoundDecompressor.h"

#include <vector>

// AAC packets of a sound stream (format 0xA0) into interleaved 16-bit stereo at 44100 Hz. Each
// block is one packet whose first byte is its type: 0 a sequence header with the
// AudioSpecificConfig, 1 one raw access unit. Decoded frames queue in a PCM store (floats at
// 16-bit full scale, the decoder's order, at most two channels) until Decompress resamples them.
class CAACDecomp : public CoreSoundDecompressor {
public:
    static constexpr int kPcmBytes = 0x60000;
    static constexpr int kMaxFrames = 16;
    static constexpr int kOutputRate = 44100;

    explicit CAACDecomp(CorePlayer* player);
    ~CAACDecomp() override = default;
    void Setup(CompressedSoundData* data, bool reset, bool countSamples) override;
    int Decompress(void* dst, int frames) override;
    bool Describe(std::string* text) override;

    bool configured() const { return m_configured; }
    int queuedFrames() const { return m_frameCount; }

private:
    void HandleHeader(CompressedSoundData* data);
    // Decodes the access unit in m_input; the sample total of the queued frames, or 0.
    int DecodeFrame();
    // Renders up to `frames` output frames into `dst` (or nowhere); the number rendered.
    int Render(int16_t* dst, int frames);

    bool m_configured = false;
    int m_channels = 1;
    int m_objectType = 0;
    int m_sampleRate = 44100;
    bool m_hasDescription = false;
    AacDecoder m_decoder;
    bool m_optionsSet = false;
    AacInputBuffer m_input;
    std::vector<uint8_t> m_pcmStore;
    AacOutputBuffer m_pcm;
    AacPcmInfo m_frames[kMaxFrames] = {};
    int m_frameCount = 0;
    int m_skipSamples = 0;
    int m_lastRate = 0;
    std::vector<uint8_t> m_savedHeader;
};

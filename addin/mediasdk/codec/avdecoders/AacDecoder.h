#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mediasdk/codec/audio/AudioDecoder.h"

namespace mediasdk {

// The AAC decoder object (codec id 11): raw AAC frames, configured by the stream's
// AudioSpecificConfig, decoded by our AAC decoder (codecs/aac; LC, Main, SBR and parametric
// stereo) and resampled to 44.1 kHz interleaved 16-bit stereo.
class AacDecoder : public AudioDecoder {
public:
    static constexpr int32_t kOutputChannels = 2;
    static AudioDecoder* make() { return new AacDecoder(); }

    AacDecoder();
    ~AacDecoder() override;

    // The AudioSpecificConfig of the stream; false when it is refused.
    bool configure(const uint8_t* config, int32_t size);
    int32_t decode(void* destination, int32_t frames) override;
    void flush();
    bool failed() const { return m_failed; }
    // Frames that could not be decoded and were played as silence.
    int64_t damagedFrames() const { return m_damagedFrames; }

protected:
    void setFormat(const AudioInputBlock& block, int32_t flag) override;

private:
    bool open(const uint8_t* config, int32_t size);
    void decodeBlock();
    void resample(const float* samples, int32_t frames, int32_t channels, int32_t rate);

    struct Engine;  // our decoder, kept out of this header: its class shares this one's name
    std::unique_ptr<Engine> m_engine;
    std::vector<uint8_t> m_config;
    bool m_configured = false;
    bool m_blockPending = false;
    bool m_failed = false;
    std::vector<uint8_t> m_pcm;  // one decoded frame, floats at 16-bit full scale
    std::vector<float> m_frame;  // the frame's samples, the part not written as silence
    std::vector<float> m_stereo;
    std::vector<float> m_resampled;
    std::vector<int16_t> m_output;  // decoded and not yet handed out
    size_t m_outputRead = 0;        // frames of m_output handed out
    // The length of the frames met so far, which a damaged frame fills with silence.
    int32_t m_frameSamples = 1024;
    int32_t m_frameChannels = 2;
    int32_t m_frameRate = 0;
    int64_t m_damagedFrames = 0;
};

}  // namespace mediasdk

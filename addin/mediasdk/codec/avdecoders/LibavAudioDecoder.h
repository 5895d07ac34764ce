#pragma once

#include <cstdint>
#include <vector>

#include "mediasdk/codec/audio/AudioDecoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace mediasdk {

// An audio decoder object on libavcodec, the stand-in until our own decoders replace it:
// libavcodec decodes each coded frame (of the codec given by its libavcodec id); the result goes
// through the windowed-sinc resampler to 44.1 kHz and comes out as interleaved 16-bit stereo.
class LibavAudioDecoder : public AudioDecoder {
public:
    static constexpr int32_t kOutputChannels = 2;

    explicit LibavAudioDecoder(int32_t avCodecId) : m_avCodecId(avCodecId) {}
    ~LibavAudioDecoder() override;

    // The AudioSpecificConfig of the stream; false when libavcodec refuses it.
    bool configure(const uint8_t* config, int32_t size);
    int32_t decode(void* destination, int32_t frames) override;
    void flush();
    bool failed() const { return m_failed; }

protected:
    void setFormat(const AudioInputBlock& block, int32_t flag) override;

private:
    bool openCodec(const uint8_t* config, int32_t size);
    void closeCodec();
    void decodeBlock();
    void resampleFrame(const AVFrame* frame);

    int32_t m_avCodecId;
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    bool m_blockPending = false;
    bool m_failed = false;
    std::vector<float> m_stereo;
    std::vector<float> m_resampled;
    std::vector<int16_t> m_output;  // decoded and not yet handed out
    size_t m_outputRead = 0;        // frames of m_output handed out
};

}  // namespace mediasdk

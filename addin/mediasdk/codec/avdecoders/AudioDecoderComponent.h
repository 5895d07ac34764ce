#pragma once

#include <cstdint>
#include <mutex>

#include "mediasdk/codec/audio/AudioDecoderSet.h"
#include "mediasdk/engine/decoding/EngineInterfaces.h"

namespace mediasdk {

class MediaSample;

// The audio decoder component (type 10), the threaded decoder's fallback for audio. A stand-in
// until our own audio decoding component replaces it: it decodes one sample at a time through
// the decoder set (PCM, ADPCM, and AAC and MP3 on libavcodec at 44.1 kHz stereo) into 16-bit PCM.
class AudioDecoderComponent : public MediaDecoder {
public:
    static void install();
    static MediaComponent* construct(MediaEngine* engine);

    AudioDecoderComponent() = default;
    ~AudioDecoderComponent() override;

    FormatCheckHook getFormatCheckHook() override { return nullptr; }
    ForwardedHook getForwardedHook() override { return nullptr; }
    bool getCapabilities(int32_t configuration, DecoderCapabilities* capabilities) override;
    bool open(const StreamDescription* description, void* extra) override;
    bool push(MediaSample* sample, bool takeOver) override;
    void readAudio(AudioChunk* chunk) override;
    void endOfStream() override;
    void flush(int64_t time) override;
    bool reconfigure(const StreamDescription* description) override;

private:
    static bool supported(int32_t codec);
    // The format a PCM or ADPCM sample's tag flags describe.
    static AudioFormat formatOf(int32_t codec, int32_t flags);
    void dropHeld();

    std::mutex m_lock;
    DecoderListener* m_listener = nullptr;
    int32_t m_codec = 0;
    AudioDecoderSet m_set;
    AudioFormat m_format;  // what the produced PCM is
    MediaSample* m_held = nullptr;
    int64_t m_heldFrames = 0;   // frames produced from m_held so far
    int64_t m_damagedSeen = 0;  // the AAC decoder's damaged frames already looked at
    bool m_inDamage = false;    // told once for each run of damaged frames
    bool m_draining = false;
    bool m_endReported = false;
};

}  // namespace mediasdk

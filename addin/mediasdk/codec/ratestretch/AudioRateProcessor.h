#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "mediasdk/codec/ratestretch/StretchChannel.h"
#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/engine/PresenterLinks.h"

namespace mediasdk {

// An audio processor in front of the audio output that plays at 0.5 to 2.0 times the speed
// without a change of pitch: asked for N frames at rate r it pulls about N x r frames from the
// presenter and time-stretches them, channel by channel, into N frames. At rate 1 with nothing
// stretched left over, pulls pass straight through.
//
// It is the output the presenter opens (its AudioOutput face) and the audio the next stage pulls
// (its PresenterAudio face). Every operation holds the processor's lock except close, which
// first stops the next stage so that no pull waits on it; the lock is taken before the
// presenter's pull lock.
class AudioRateProcessor final : public MediaComponent, public AudioOutput, public PresenterAudio {
public:
    static constexpr int32_t kComponentType = 40;
    // Lets the engine make it as component type 40.
    static void install();
    static MediaComponent* construct(MediaEngine* engine);
    static constexpr int32_t kNoNext = 77;
    static constexpr float kMinRate = 0.5f;
    static constexpr float kMaxRate = 2.0f;

    AudioRateProcessor();
    ~AudioRateProcessor() override;

    // Clamps to [0.5, 2.0] (a NaN gives 0.5); takes effect at the next block. Answers true.
    bool setRate(float rate);
    float rate() const;
    int32_t blockFrames() const;
    int32_t leftoverFrames() const;
    size_t channelCount() const;
    // 77 when there is no next stage to open.
    int32_t openResult() const { return m_openResult; }

    // AudioOutput
    void open(PresenterAudio* audio, const OutputAudioFormat& format) override;
    void close(PresenterAudio* audio) override;
    void setVolume(PresenterAudio* audio, int32_t volume) override;
    void setRate(float rate, float second) override;
    int64_t playedTime() override;
    void setNext(AudioOutput* next) override;

    // PresenterAudio: the pull of the next stage. Always fills the frames asked for once the rate
    // has left 1; a source that runs dry gives silence.
    int32_t pullAudio(uint8_t* buffer, int32_t frames, int32_t latencyMs) override;
    MediaSample* nextAudioSample() override;

private:
    bool applyRate(float rate);
    int32_t frameBytes() const { return m_format.outputChannels * m_format.outputBytesPerSample; }
    void processBlock(uint8_t* destination, int32_t latencyMs);

    mutable std::recursive_mutex m_lock;
    AudioOutput* m_next = nullptr;
    PresenterAudio* m_source = nullptr;
    OutputAudioFormat m_format{};
    float m_rate = 1.0f;
    int32_t m_blockFrames = 300;
    int32_t m_openResult = 0;
    std::vector<StretchChannel> m_channelStates;
    std::vector<uint8_t> m_inputBuffer;
    std::vector<int16_t> m_planarBuffer;
    std::vector<int16_t> m_stretched;
    std::vector<uint8_t> m_leftover;
    int32_t m_leftoverFrames = 0;
};

}  // namespace mediasdk

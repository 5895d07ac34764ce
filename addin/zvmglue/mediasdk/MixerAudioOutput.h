#pragma once
// The media engine's sound output on the player's mixer: the presenter's PCM plays as an endless
// channel of the mixer (the same channel a stream's audio shim plays), and the presenter hears
// how far ahead of the loudspeaker it is.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/video/ShimLayers.h"
#include "mediasdk/engine/PresenterLinks.h"

class ZvmCore;

class MixerAudioOutput final : public mediasdk::AudioOutput, private ShimSampleSource {
public:
    // The host outlives the output.
    explicit MixerAudioOutput(ShimAudioHost* host) : m_layer(host) {}
    // The output keeps its host.
    explicit MixerAudioOutput(std::unique_ptr<ShimAudioHost> host) : m_host(std::move(host)), m_layer(m_host.get()) {}
    // The output of a script player of the core, on its player's mixer, in the name of its
    // content. Made on the main thread; the presenter opens and closes it on its own.
    static std::unique_ptr<mediasdk::AudioOutput> ForPlayerOf(ZvmCore* core);
    ~MixerAudioOutput() override;

    void open(mediasdk::PresenterAudio* audio, const mediasdk::OutputAudioFormat& format) override;
    void close(mediasdk::PresenterAudio* audio) override;
    void setVolume(mediasdk::PresenterAudio* audio, int32_t volume) override;
    void setRate(float rate, float) override { m_rate.store(rate); }
    // The time of the frame being heard now: frames pulled less the output's lead, 0 before any.
    int64_t playedTime() override;
    void setNext(mediasdk::AudioOutput*) override {}

    // What the mixer refused the last open with (0 when it plays).
    int32_t lastOpenResult() const { return m_openResult.load(); }
    float rate() const { return m_rate.load(); }

private:
    int32_t FillSamples(uint8_t* destination, int32_t count, int32_t latencyMs) override;

    // Held by open, close and volume changes; the mixer's pull runs under the mixer's sound lock,
    // which the layer's start and stop take too.
    std::mutex m_lock;
    std::unique_ptr<ShimAudioHost> m_host;
    AudioShimLayer m_layer;
    std::atomic<mediasdk::PresenterAudio*> m_audio{nullptr};
    std::atomic<int32_t> m_sampleRate{0};
    std::atomic<int64_t> m_framesPulled{0};
    std::atomic<int64_t> m_heardNs{0};
    std::atomic<float> m_rate{1.0f};
    std::atomic<int32_t> m_openResult{0};
};

// Gives each media player view the output on its player's mixer.
void InstallMediaPlayerSound();

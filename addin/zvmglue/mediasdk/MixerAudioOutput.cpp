#include "zvmglue/mediasdk/MixerAudioOutput.h"

#include <algorithm>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/PlayerSound.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/MediaPlayerViewGlue.h"

namespace {

// What the layer needs of a player, read on the main thread when the output is made: the
// presenter's threads then ask nothing of the player itself.
class PlayerMixerHost final : public ShimAudioHost {
public:
    PlayerMixerHost(PlayerSound* sound, SecurityContext* context, int32_t version)
        : m_sound(sound), m_mix(sound->SoundMix()), m_context(context), m_version(version) {}
    SoundMixPlayer* SoundPlayer() override { return m_sound; }
    CoreSoundMix* SoundMix() override { return m_mix; }
    SecurityContext* SoundSecurityContext() override { return m_context; }
    int32_t CurrentDwzVersion() override { return m_version; }

private:
    PlayerSound* m_sound;
    CoreSoundMix* m_mix;
    SecurityContext* m_context;
    int32_t m_version;
};

}  // namespace

std::unique_ptr<mediasdk::AudioOutput> MixerAudioOutput::ForPlayerOf(ZvmCore* core) {
    PlayerZvmCore* host = core != nullptr ? PlayerCoreOf(core) : nullptr;
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    if (player == nullptr) return nullptr;
    return std::make_unique<MixerAudioOutput>(std::make_unique<PlayerMixerHost>(
        player->GetPlayerSound(), host->contentSecurityContext(), player->GetCurrentDwzVersion()));
}

void InstallMediaPlayerSound() { MediaPlayerViewSurface::SetAudioOutputMaker(&MixerAudioOutput::ForPlayerOf); }

MixerAudioOutput::~MixerAudioOutput() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_layer.Stop();
    m_audio.store(nullptr);
}

void MixerAudioOutput::open(mediasdk::PresenterAudio* audio, const mediasdk::OutputAudioFormat& format) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_layer.Stop();
    m_audio.store(audio);
    m_sampleRate.store(format.outputSampleRate);
    m_framesPulled.store(0);
    m_heardNs.store(0);
    ShimAudioFormat shim;
    shim.sampleRate = format.outputSampleRate;
    shim.channels = format.outputChannels;
    shim.bytesPerSample = format.outputBytesPerSample;
    // Coded output and formats the mixer cannot play stay silent rather than play noise.
    const bool playable = audio != nullptr && format.outputSampleRate > 0 && format.outputChannels >= 1 &&
                          format.outputChannels <= 2 &&
                          (format.outputBytesPerSample == 1 || format.outputBytesPerSample == 2);
    const int32_t result = playable ? m_layer.Start(this, shim) : AudioShimLayer::kInvalidParameter;
    m_openResult.store(result);
    if (result != AudioShimLayer::kSuccess) m_audio.store(nullptr);
}

void MixerAudioOutput::close(mediasdk::PresenterAudio*) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Out of the mixer first: once the sound is stopped no pull runs or follows.
    m_layer.Stop();
    m_audio.store(nullptr);
}

void MixerAudioOutput::setVolume(mediasdk::PresenterAudio*, int32_t volume) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_layer.SetVolume(std::clamp(volume, 0, 100));
}

int64_t MixerAudioOutput::playedTime() { return m_heardNs.load(); }

int32_t MixerAudioOutput::FillSamples(uint8_t* destination, int32_t count, int32_t latencyMs) {
    mediasdk::PresenterAudio* audio = m_audio.load();
    if (audio == nullptr || destination == nullptr || count <= 0) return 0;
    const int32_t frames = std::max(audio->pullAudio(destination, count, latencyMs), 0);
    const int64_t pulled = m_framesPulled.fetch_add(frames) + frames;
    const int32_t rate = m_sampleRate.load();
    if (rate > 0 && pulled > 0) {
        const int64_t pulledNs = pulled * 1000000000LL / rate;
        m_heardNs.store(std::max<int64_t>(pulledNs - int64_t{latencyMs} * 1000000LL, 0));
    }
    return frames;
}

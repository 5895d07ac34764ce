#include "core/video/ShimLayers.h"

#include <algorithm>

#include "core/sndcodec/CoreSoundDecompressor.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/SoundChannel.h"
#include "core/video/VideoUtils.h"
#include "platform/PlayerTrace.h"

namespace {

// The channel plays without end: each time its length runs out it starts again.
constexpr int32_t kEndlessFrames = 0x100000;
constexpr int32_t kMixerRate = 44100;
constexpr int32_t kMaxOutputDelayMs = 500;
constexpr int32_t kAssertChannelLeft = 1;

bool RestartEndless(CSoundChannel* channel) {
    channel->finished = false;
    channel->position = 0;
    channel->blockFramesLeft = kEndlessFrames;
    return true;
}

// The channel's decompression step: the layer's pull.
class ShimSoundSource final : public CoreSoundDecompressor {
public:
    explicit ShimSoundSource(AudioShimLayer* layer) : CoreSoundDecompressor(nullptr), m_layer(layer) {}
    int Decompress(void* destination, int frames) override {
        return m_layer->Pull(static_cast<uint8_t*>(destination), frames);
    }
    void SetupFormat(CompressedSoundData*, bool, bool) override {}

private:
    AudioShimLayer* m_layer;
};

}  // namespace

AudioShimLayer::~AudioShimLayer() { Stop(); }

int32_t AudioShimLayer::Start(ShimSampleSource* source, const ShimAudioFormat& format) {
    if (source == nullptr) return kInvalidParameter;
    m_source = source;
    m_format = format;
    return StartChannel();
}

int32_t AudioShimLayer::StartChannel() {
    if (m_channel != nullptr) PlayerTrace("Assert failed: core/video/ShimLayers:%d\n", kAssertChannelLeft);
    SoundMixPlayer* player = m_host != nullptr ? m_host->SoundPlayer() : nullptr;
    CoreSoundMix* mix = m_host != nullptr ? m_host->SoundMix() : nullptr;
    SecurityContext* context = m_host != nullptr ? m_host->SoundSecurityContext() : nullptr;
    if (player == nullptr || mix == nullptr || context == nullptr) return kDeviceOpenError;
    ReleaseChannel();
    // The engine's PCM holds no script objects: the channel is no collector root, so the engine
    // may start and stop it from its own threads.
    m_channel = new CSoundChannel(player, context, false);
    m_channel->AddRef();
    m_sound = CompressedSoundData{};
    m_sound.format =
        SoundFlagsFromFormat(uint32_t(std::max(m_format.sampleRate, 0)), m_format.bytesPerSample, m_format.channels);
    m_delivered = 0;
    m_channel->block = &m_sound;
    m_channel->finished = false;
    m_channel->blockFramesLeft = kEndlessFrames;
    m_channel->callback = RestartEndless;
    m_channel->framesPlayed = 0;
    m_channel->decompressor = new ShimSoundSource(this);
    SoundXform volume;
    volume.volume = m_volume[0];
    m_channel->SetTransform(volume);
    if (!mix->AddSound(m_channel, m_host->CurrentDwzVersion())) {
        ReleaseChannel();
        return kDeviceOpenError;
    }
    return kSuccess;
}

void AudioShimLayer::Stop() {
    // Out of the mixer first: no pull runs once the sound is stopped. Without a channel the
    // mixer is not asked (it may be gone before a layer that never played).
    CoreSoundMix* mix = m_host != nullptr && m_channel != nullptr ? m_host->SoundMix() : nullptr;
    if (mix != nullptr) mix->StopSound(&m_sound);
    m_source = nullptr;
    ReleaseChannel();
}

void AudioShimLayer::ReleaseChannel() {
    if (m_channel != nullptr) m_channel->Release();
    m_channel = nullptr;
}

void AudioShimLayer::SetVolume(int32_t volume) {
    m_volume[0] = volume;
    if (m_channel == nullptr) return;
    SoundXform xform;
    xform.volume = volume;
    m_channel->SetTransform(xform);
}

int32_t AudioShimLayer::Pull(uint8_t* destination, int32_t count) {
    if (m_source == nullptr) return 0;
    const int32_t played = m_channel != nullptr ? m_channel->framesPlayed : 0;
    const int32_t outputDelay = m_host != nullptr ? m_host->OutputDelayMs(m_channel) : 0;
    const int32_t latencyMs = (m_delivered - played) * 10 / 441 + std::min(outputDelay, kMaxOutputDelayMs);
    const int32_t frames = m_source->FillSamples(destination, std::max(count, 0), latencyMs);
    m_delivered += m_format.sampleRate != 0 ? int32_t(int64_t{frames} * kMixerRate / m_format.sampleRate) : frames;
    return frames;
}

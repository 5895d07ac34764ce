#pragma once
// The runtime's sound output for a media engine that decodes by itself: the engine's PCM plays
// as an endless channel of the sound mixer, and the engine hears how far ahead of the loudspeaker
// it is. A media stream's video shim embeds one.

#include <cstdint>

#include "core/sndcodec/CompressedSoundData.h"

class CoreSoundMix;
class CSoundChannel;
class SecurityContext;
class SoundMixPlayer;

// The engine's PCM provider.
class ShimSampleSource {
public:
    virtual ~ShimSampleSource() = default;
    // Writes up to `count` frames; `latencyMs` is how long until the first of them is heard.
    virtual int32_t FillSamples(uint8_t* destination, int32_t count, int32_t latencyMs) = 0;
};

// The engine's format record (its own fields after these are not read).
struct ShimAudioFormat {
    int32_t sampleRate = 0;
    uint8_t channels = 0;
    uint8_t bytesPerSample = 0;
};

// What the layer needs of its player.
class ShimAudioHost {
public:
    virtual ~ShimAudioHost() = default;
    virtual SoundMixPlayer* SoundPlayer() = 0;
    virtual CoreSoundMix* SoundMix() = 0;
    virtual SecurityContext* SoundSecurityContext() = 0;
    // The content's version: the channel's priority in the mixer.
    virtual int32_t CurrentDwzVersion() = 0;
    // The output's delay for the channel past its starting delay, in milliseconds.
    virtual int32_t OutputDelayMs(CSoundChannel* /*channel*/) { return 0; }
};

class AudioShimLayer {
public:
    // The engine's result codes.
    static constexpr int32_t kSuccess = 0;
    static constexpr int32_t kDeviceOpenError = 4;
    static constexpr int32_t kInvalidParameter = 18;

    explicit AudioShimLayer(ShimAudioHost* host) : m_host(host) {}
    ~AudioShimLayer();
    AudioShimLayer(const AudioShimLayer&) = delete;
    AudioShimLayer& operator=(const AudioShimLayer&) = delete;

    // The engine's audio sink: start pulling from a source in a format, stop, the volume (0-100).
    int32_t Start(ShimSampleSource* source, const ShimAudioFormat& format);
    void Stop();
    void SetVolume(int32_t volume);
    // The mixer's pull (inside its callback): frames written.
    int32_t Pull(uint8_t* destination, int32_t count);

    CSoundChannel* channel() const { return m_channel; }
    uint8_t soundTag() const { return uint8_t(m_sound.format); }
    int32_t delivered() const { return m_delivered; }

private:
    int32_t StartChannel();
    void ReleaseChannel();

    ShimAudioHost* m_host;
    ShimSampleSource* m_source = nullptr;
    ShimAudioFormat m_format;
    CSoundChannel* m_channel = nullptr;
    // The mixer knows the channel's sound by this record; its format word holds the sound's flags.
    CompressedSoundData m_sound;
    int32_t m_volume[2] = {100, 100};
    // Frames handed to the mixer, counted at 44100 Hz.
    int32_t m_delivered = 0;
};

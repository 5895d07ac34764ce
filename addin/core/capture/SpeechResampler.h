#pragma once
// Speech received at 8 or 16 kHz (Nellymoser, G.711, Speex) turned into 16-bit mono PCM at
// 11025 or 22050 Hz, for an output that cannot play the speech rates. Messages of other formats
// pass unchanged.
//
// Not thread-safe: the speaker that owns it calls it under its activity lock.

#include <cstdint>
#include <vector>

#include "core/sndcodec/CompressedSoundData.h"

class CorePlayer;
class CoreSoundDecompressor;
class TCMessage;

// Stretches the first n samples of s in place to m samples (1 <= n <= m) by linear
// interpolation; the first two samples keep their values. Anything else leaves s as it is.
void StretchSamples(int16_t* s, int32_t n, int32_t m);

class SpeechResampler {
public:
    // The format bytes of what it makes: PCM, 16-bit mono, 11025 Hz and 22050 Hz.
    static constexpr uint8_t kPcm11k = 0x06;
    static constexpr uint8_t kPcm22k = 0x0A;
    static constexpr int32_t kSpeechBlockBytes = 64;
    static constexpr int32_t kSpeechBlockSamples = 256;
    static constexpr int32_t kStretchedBlockSamples = 352;

    SpeechResampler() = default;
    ~SpeechResampler() { Destroy(); }
    SpeechResampler(const SpeechResampler&) = delete;
    SpeechResampler& operator=(const SpeechResampler&) = delete;

    void Init(CorePlayer* player);
    // Releases the decompressor.
    void Destroy();
    // True when `message` (an audio message: format byte, then the codec's data) was of a speech
    // format: it is released and *resampled is the PCM message of the same time and stream (none
    // when nothing decoded). False leaves the message to the caller untouched.
    bool Process(TCMessage* message, TCMessage** resampled);

private:
    CorePlayer* m_player = nullptr;
    CoreSoundDecompressor* m_decompressor = nullptr;
    uint32_t m_codec = 0xFFFFFFFFu;
    CompressedSoundData m_block{};
    std::vector<int16_t> m_samples;
};

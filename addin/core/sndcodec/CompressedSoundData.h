#pragma once

#include <cstdint>

// The sound format word: the low 8 bits are the sound-format byte of sound tags and audio tags.
constexpr uint32_t kSoundStereo = 0x01;
constexpr uint32_t kSound16Bit = 0x02;
constexpr uint32_t kSoundRateMask = 0x0C;
constexpr int kSoundRateShift = 2;
constexpr uint32_t kSoundCodecMask = 0xFFF0;

constexpr uint32_t kSoundCodecPCM = 0x00;
constexpr uint32_t kSoundCodecADPCM = 0x10;
constexpr uint32_t kSoundCodecMP3 = 0x20;
constexpr uint32_t kSoundCodecPCMLittleEndian = 0x30;
constexpr uint32_t kSoundCodecSpeech16k = 0x40;
constexpr uint32_t kSoundCodecSpeech8k = 0x50;
constexpr uint32_t kSoundCodecSpeech = 0x60;
constexpr uint32_t kSoundCodecAlaw = 0x70;
constexpr uint32_t kSoundCodecUlaw = 0x80;
constexpr uint32_t kSoundCodecAAC = 0xA0;
constexpr uint32_t kSoundCodecSpeex = 0xB0;
constexpr uint32_t kSoundCodecGenerated = 0x100;

constexpr int kSoundRates[4] = {5512, 11025, 22050, 44100};

inline int SoundFrameBytes(uint32_t format) {
    return (1 + static_cast<int>(format & kSoundStereo)) * (1 + static_cast<int>((format & kSound16Bit) >> 1));
}
inline int SoundRate(uint32_t format) { return kSoundRates[(format & kSoundRateMask) >> kSoundRateShift]; }
bool IsKnownSoundCodec(uint32_t format);

// One compressed block: a sound definition, or the current block of a stream. Not owned by the
// decompressors that read it.
struct CompressedSoundData {
    uint32_t format = 0;
    const uint8_t* ownerData = nullptr;
    int32_t sampleCount = 0;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    int32_t initialSkip = 0;
    uint8_t complete = 0;
    uint8_t starved = 0;
    int32_t samplesPerBlock = 0;
    uint8_t countSamples = 0;
    double computedSamples = 0;
    uint8_t replaceable = 0;
    uint32_t extra = 0;

    void SetData(const uint8_t* bytes) { data = bytes; }
    // Lowers sampleCount to the frames the data holds, where the codec tells.
    void ComputeSampleCount();
};

#include "core/sndcodec/CompressedSoundData.h"

#include <algorithm>
#include <cmath>

#include "core/mp3decoder/Mp3Decoder.h"

namespace {
constexpr uint32_t kCodecShift = 4;
constexpr int kAdpcmCodeSizeShift = 6;
constexpr int kAdpcmMinCodeSize = 2;
constexpr int kSpeechSamplesPerByte = 4;  // 256 samples from 64 bytes
}  // namespace

bool IsKnownSoundCodec(uint32_t format) {
    const uint32_t codec = format >> kCodecShift;
    return codec <= 8 || codec == 10 || codec == 11;
}

void CompressedSoundData::ComputeSampleCount() {
    computedSamples = 0;
    const uint32_t codec = (format & kSoundCodecMask) >> kCodecShift;
    switch (codec) {
    case 0:
    case 3: computedSamples = length / SoundFrameBytes(format); break;
    case 1:
        if (length > 0 && data) {
            const double codeSize = (data[0] >> kAdpcmCodeSizeShift) + kAdpcmMinCodeSize;
            computedSamples = length * 8.0 / codeSize / (1 + (format & kSoundStereo));
        }
        break;
    case 2:
        for (int32_t at = 0; data && at + 4 <= length;) {
            int bits, samples, rate, channels;
            if (ParseMP3FrameHeader(data + at, &bits, &samples, &rate, &channels)) {
                computedSamples += static_cast<double>(SoundRate(format)) * samples / rate;
                at += std::max(1, bits / 8);
            } else {
                ++at;
            }
        }
        break;
    case 4:
    case 5:
    case 6: computedSamples = static_cast<double>(length) * kSpeechSamplesPerByte; break;
    default: return;
    }
    if (computedSamples < sampleCount) sampleCount = static_cast<int32_t>(std::lround(computedSamples));
}

#include "core/video/VideoUtils.h"

#include "core/video/MediaSample.h"

namespace {
constexpr uint32_t kRates[4] = {5512, 11025, 22050, 44100};
}

uint8_t SoundFlagsFromFormat(uint32_t rate, uint32_t bytesPerSample, uint32_t channels) {
    uint8_t index = 3;
    switch (rate) {
    case 5512:
    case 5513: index = 0; break;
    case 11025: index = 1; break;
    case 22050: index = 2; break;
    case 44100: index = 3; break;
    default: ZORVEL_ASSERT_FAILED(); break;
    }
    if ((channels != 1 && channels != 2) || (bytesPerSample != 1 && bytesPerSample != 2)) ZORVEL_ASSERT_FAILED();
    uint8_t flags = uint8_t(index << kSoundFlagRateShift);
    if (channels != 1) flags |= kSoundFlagStereo;
    if (bytesPerSample != 1) flags |= kSoundFlag16Bit;
    return flags;
}

uint32_t RateOfSoundFlags(uint8_t flags) { return kRates[(flags & kSoundFlagRateMask) >> kSoundFlagRateShift]; }

void FormatFromSoundFlags(uint8_t flags, AudioFormat* format) {
    format->rate = RateOfSoundFlags(flags);
    format->channels = uint8_t((flags & kSoundFlagStereo) + 1);
    format->bytesPerSample = (flags & kSoundFlag16Bit) ? 2 : 1;
}

int32_t SamplesInPacket(uint32_t format, const MediaSample& sample, const AudioFormat& audioFormat) {
    int64_t bytes = int64_t(sample.length) - sample.headerSize;
    if (bytes < 0) bytes = 0;
    if (format & 0x0F) return -1;
    switch (format >> 4) {
    case 0:
    case 3: {
        int64_t frameBytes = int64_t(audioFormat.channels) * audioFormat.bytesPerSample;
        return frameBytes ? int32_t(bytes / frameBytes) : -1;
    }
    case 1: return int32_t(audioFormat.rate / 5512) * 256;
    case 4:
    case 5:
    case 6: return int32_t(bytes * 4);
    case 7:
    case 8: return 640;
    case 11: return 2560;
    default: return -1;
    }
}

bool ContainsString(const uint8_t* bytes, int32_t length, const char* text) {
    if (!bytes || length <= 0 || !text) return false;
    size_t size = std::strlen(text);
    if (size == 0 || size > size_t(length)) return size == 0;
    for (size_t start = 0; start + size <= size_t(length); ++start) {
        if (std::memcmp(bytes + start, text, size) == 0) return true;
    }
    return false;
}

#include "core/sndmix/MixBuffers.h"

#include <algorithm>
#include <cstring>

#include "core/sndcodec/CompressedSoundData.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int kAccumulatorPiece = 1024;
constexpr int kDeviceRateIndex = 3;

int16_t saturate(int32_t v) {
    if (v < -32768) return -32768;
    if (v > 32767) return 32767;
    return static_cast<int16_t>(v);
}

// Doubles `frames` frames of `channels` samples of type T in place, from the end.
template <typename T, typename Average>
void doubleRate(T* s, int frames, int channels, const T* edge, Average average) {
    for (int k = frames - 1; k >= 0; --k)
        for (int c = channels - 1; c >= 0; --c) {
            const T current = s[k * channels + c];
            const T previous = k > 0 ? s[(k - 1) * channels + c] : edge[c];
            s[(2 * k + 1) * channels + c] = current;
            s[2 * k * channels + c] = average(previous, current);
        }
}

// Halves `frames` frames (even) of `channels` samples of type T in place, from the start.
template <typename T, typename Average>
void halveRate(T* s, int frames, int channels, Average average) {
    for (int k = 0; k < frames / 2; ++k)
        for (int c = 0; c < channels; ++c)
            s[k * channels + c] = average(s[2 * k * channels + c], s[(2 * k + 1) * channels + c]);
}

int16_t average16(int16_t a, int16_t b) { return static_cast<int16_t>((a + b) / 2); }
uint8_t average8(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b) >> 1); }

template <typename T, typename Average>
void convertRate(T* s, int& frames, int channels, int rateIndex, int deviceRate, const T* edge, Average average) {
    for (; rateIndex < deviceRate; ++rateIndex, frames *= 2) doubleRate(s, frames, channels, edge, average);
    for (; rateIndex > deviceRate; --rateIndex, frames /= 2) halveRate(s, frames, channels, average);
}

template <typename T, typename Average>
void stereoToMono(T* s, int frames, Average average) {
    for (int k = 0; k < frames; ++k) s[k] = average(s[2 * k], s[2 * k + 1]);
}

template <typename T>
void monoToStereo(T* s, int frames) {
    for (int k = frames - 1; k >= 0; --k) s[2 * k] = s[2 * k + 1] = s[k];
}

}  // namespace

void ConvertToDeviceFormat(uint8_t* buffer, int bufferFrames, uint32_t format, const uint8_t* edge,
                           uint32_t deviceFormat) {
    ZORVEL_ASSERT(bufferFrames % 8 == 0);
    if ((format & 0x0F) == (deviceFormat & 0x0F)) return;
    const bool wide = (format & kSound16Bit) != 0;
    const bool deviceWide = (deviceFormat & kSound16Bit) != 0;
    const int channels = (format & kSoundStereo) ? 2 : 1;
    const int deviceChannels = (deviceFormat & kSoundStereo) ? 2 : 1;
    const int rateIndex = static_cast<int>((format & kSoundRateMask) >> kSoundRateShift);
    const int deviceRate = static_cast<int>((deviceFormat & kSoundRateMask) >> kSoundRateShift);
    int frames = bufferFrames >> (kDeviceRateIndex - rateIndex);
    auto* s16 = reinterpret_cast<int16_t*>(buffer);
    // Each step leaves no more bytes than the device frames of 16-bit stereo would take, so all of
    // them fit in the buffer.
    if (wide) {
        int16_t edge16[2];
        std::memcpy(edge16, edge, sizeof(int16_t) * static_cast<size_t>(channels));
        convertRate(s16, frames, channels, rateIndex, deviceRate, edge16, average16);
        if (channels == 2 && deviceChannels == 1) stereoToMono(s16, frames, average16);
    } else {
        convertRate(buffer, frames, channels, rateIndex, deviceRate, edge, average8);
        if (channels == 2 && deviceChannels == 1) stereoToMono(buffer, frames, average8);
    }
    const int samples = frames * std::min(channels, deviceChannels);
    if (!wide && deviceWide) {
        for (int i = samples - 1; i >= 0; --i) s16[i] = static_cast<int16_t>((buffer[i] - 128) * 256);
    } else if (wide && !deviceWide) {
        for (int i = 0; i < samples; ++i) buffer[i] = static_cast<uint8_t>((s16[i] >> 8) + 128);
    }
    if (channels == 1 && deviceChannels == 2) {
        if (deviceWide) {
            monoToStereo(s16, frames);
        } else {
            monoToStereo(buffer, frames);
        }
    }
}

void MixSaturated(int16_t* device, const int16_t* const* channels, int channelCount, int samples) {
    if (channelCount <= 0) {
        std::memset(device, 0, sizeof(int16_t) * static_cast<size_t>(samples));
        return;
    }
    if (channelCount == 1) {
        std::memcpy(device, channels[0], sizeof(int16_t) * static_cast<size_t>(samples));
        return;
    }
    if (channelCount == 2) {
        for (int i = 0; i < samples; ++i) device[i] = saturate(int32_t(channels[0][i]) + channels[1][i]);
        return;
    }
    int32_t sum[kAccumulatorPiece];
    for (int start = 0; start < samples; start += kAccumulatorPiece) {
        const int n = std::min(kAccumulatorPiece, samples - start);
        for (int i = 0; i < n; ++i) sum[i] = channels[0][start + i];
        for (int c = 1; c < channelCount; ++c)
            for (int i = 0; i < n; ++i) sum[i] += channels[c][start + i];
        for (int i = 0; i < n; ++i) device[start + i] = saturate(sum[i]);
    }
}

void MixSaturated8(uint8_t* device, const uint8_t* const* channels, int channelCount, int samples) {
    if (channelCount <= 0) {
        std::memset(device, 128, static_cast<size_t>(samples));
        return;
    }
    if (channelCount == 1) {
        std::memcpy(device, channels[0], static_cast<size_t>(samples));
        return;
    }
    for (int i = 0; i < samples; ++i) {
        int32_t sum = 0;
        for (int c = 0; c < channelCount; ++c) sum += channels[c][i] - 128;
        device[i] = static_cast<uint8_t>(std::clamp(sum, -128, 127) + 128);
    }
}

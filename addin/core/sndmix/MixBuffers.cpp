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

}  // namespace

void ConvertToDeviceFormat(uint8_t* buffer, int bufferFrames, uint32_t format, const uint8_t* edge) {
    ZORVEL_ASSERT(bufferFrames % 8 == 0);
    if ((format & 0x0F) == kDeviceFormat) return;
    const bool wide = (format & kSound16Bit) != 0;
    const int channels = (format & kSoundStereo) ? 2 : 1;
    int rateIndex = static_cast<int>((format & kSoundRateMask) >> kSoundRateShift);
    int frames = bufferFrames >> (kDeviceRateIndex - rateIndex);
    for (; rateIndex < kDeviceRateIndex; ++rateIndex, frames *= 2) {
        if (wide) {
            int16_t edge16[2];
            std::memcpy(edge16, edge, sizeof(int16_t) * static_cast<size_t>(channels));
            doubleRate(reinterpret_cast<int16_t*>(buffer), frames, channels, edge16,
                       [](int16_t a, int16_t b) { return static_cast<int16_t>((a + b) / 2); });
        } else {
            doubleRate(buffer, frames, channels, edge, [](uint8_t a, uint8_t b) { return uint8_t((a + b) >> 1); });
        }
    }
    int samples = frames * channels;
    if (!wide) {
        auto* out = reinterpret_cast<int16_t*>(buffer);
        for (int i = samples - 1; i >= 0; --i) out[i] = static_cast<int16_t>((buffer[i] - 128) * 256);
    }
    if (channels == 1) {
        auto* out = reinterpret_cast<int16_t*>(buffer);
        for (int i = samples - 1; i >= 0; --i) out[2 * i] = out[2 * i + 1] = out[i];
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

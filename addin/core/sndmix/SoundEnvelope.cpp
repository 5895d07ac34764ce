#include "core/sndmix/SoundEnvelope.h"

#include <algorithm>

#include "core/sndcodec/CompressedSoundData.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int kLevelShift = 15;
constexpr int64_t kUnity = 32768;
constexpr int kSilence8Bit = 128;

int rateShift(uint32_t format) { return 3 - static_cast<int>((format & kSoundRateMask) >> kSoundRateShift); }

struct Side {
    int64_t level;  // 15-bit fixed point
    int64_t step;   // per frame
};

// Scales `count` frames from `frame` on with levels that start at the sides' levels.
void scaleFrames(uint32_t format, void* samples, int frame, int count, Side left, Side right) {
    const bool stereo = (format & kSoundStereo) != 0;
    const bool wide = (format & kSound16Bit) != 0;
    if (!stereo) {
        left.level = (left.level + right.level) / 2;
        left.step = (left.step + right.step) / 2;
    }
    const bool constant = left.step >= -1 && left.step <= 1 && (!stereo || (right.step >= -1 && right.step <= 1));
    const int channels = stereo ? 2 : 1;
    for (int f = 0; f < count; ++f) {
        for (int c = 0; c < channels; ++c) {
            const Side& side = c == 0 ? left : right;
            const int64_t level = (side.level + (constant ? 0 : side.step * f)) >> kLevelShift;
            const size_t index = static_cast<size_t>((frame + f) * channels + c);
            if (constant && level == kUnity) continue;
            if (wide) {
                auto* s = static_cast<int16_t*>(samples);
                s[index] = constant && level == 0 ? 0 : static_cast<int16_t>((s[index] * level) >> kLevelShift);
            } else {
                auto* s = static_cast<uint8_t*>(samples);
                s[index] =
                    constant && level == 0
                        ? kSilence8Bit
                        : static_cast<uint8_t>((((s[index] - kSilence8Bit) * level) >> kLevelShift) + kSilence8Bit);
            }
        }
    }
}

}  // namespace

void ApplySoundEnvelope(uint32_t format, void* samples, int frames44, int position44, const SoundEnvelope& envelope) {
    const int count = std::clamp<int>(envelope.count, 0, SoundEnvelope::kMaxPoints);
    if (count == 0 || !samples) return;
    const int s = rateShift(format);
    const SoundEnvelopePoint* p = envelope.points;
    int remaining = frames44 >> s;
    int a = position44;
    int frame = 0;
    while (remaining > 0) {
        int k = 0;
        while (k < count && p[k].position <= a) ++k;
        if (k == 0 || k == count) {
            const SoundEnvelopePoint& hold = k == 0 ? p[0] : p[count - 1];
            scaleFrames(format, samples, frame, remaining, {hold.left * kUnity, 0}, {hold.right * kUnity, 0});
            return;
        }
        const SoundEnvelopePoint& from = p[k - 1];
        const SoundEnvelopePoint& to = p[k];
        ZORVEL_ASSERT(from.position <= a && a < to.position);
        const int span = std::max(1, (to.position - from.position) >> s);
        const int64_t stepLeft = (int64_t(to.left) - from.left) * kUnity / span;
        const int64_t stepRight = (int64_t(to.right) - from.right) * kUnity / span;
        const int into = (a >> s) - (from.position >> s);
        const int n = std::max(1, std::min((to.position - a) >> s, remaining));
        scaleFrames(format, samples, frame, n, {from.left * kUnity + stepLeft * into, stepLeft},
                    {from.right * kUnity + stepRight * into, stepRight});
        frame += n;
        remaining -= n;
        a += n << s;
    }
}

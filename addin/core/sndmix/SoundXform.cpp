#include "core/sndmix/SoundXform.h"

#include <algorithm>

#include "core/sndcodec/CompressedSoundData.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int64_t kPercent = 100;
int16_t saturate(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
}  // namespace

SoundXform SoundXform::Concat(const SoundXform& o, const SoundXform& i) {
    SoundXform r;
    r.volume = static_cast<int32_t>(int64_t(o.volume) * i.volume / kPercent);
    r.ll = static_cast<int32_t>((int64_t(o.ll) * i.ll + int64_t(o.lr) * i.rl) / kPercent);
    r.lr = static_cast<int32_t>((int64_t(o.ll) * i.lr + int64_t(o.lr) * i.rr) / kPercent);
    r.rl = static_cast<int32_t>((int64_t(o.rl) * i.ll + int64_t(o.rr) * i.rl) / kPercent);
    r.rr = static_cast<int32_t>((int64_t(o.rl) * i.lr + int64_t(o.rr) * i.rr) / kPercent);
    return r;
}

void ApplySoundXform(void* samples, int frames, uint32_t format, const SoundXform& x) {
    if (!(format & kSound16Bit)) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (x.IsIdentity() || !samples) return;
    auto* s = static_cast<int16_t*>(samples);
    if (format & kSoundStereo) {
        for (int f = 0; f < frames; ++f) {
            const int64_t l = s[2 * f], r = s[2 * f + 1];
            s[2 * f] = saturate(x.volume * (x.ll * l + x.lr * r) / (kPercent * kPercent));
            s[2 * f + 1] = saturate(x.volume * (x.rl * l + x.rr * r) / (kPercent * kPercent));
        }
    } else {
        for (int f = 0; f < frames; ++f) s[f] = saturate(x.volume * int64_t(s[f]) / kPercent);
    }
}

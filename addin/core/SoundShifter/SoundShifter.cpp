#include "core/SoundShifter/SoundShifter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/sndcodec/CompressedSoundData.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int kSpeech16kRate = 16000;
constexpr int kNarrowbandRate = 8000;
// Output room beyond the input: a block completed from held samples adds at most one more block.
constexpr int kOutputFrames = SoundShifter::kMaxFrames + SolaStretcher::kMaxInputBlock;
constexpr int kMaxSample = 32767;
}  // namespace

SoundShifter::SoundShifter() : work(kMaxFrames), midOut(kOutputFrames), sideOut(kOutputFrames) {}

int SoundShifter::RateOfFormat(uint32_t format) {
    switch (format & kSoundCodecMask) {
    case kSoundCodecSpeech16k:
    case kSoundCodecSpeex: return kSpeech16kRate;
    case kSoundCodecSpeech8k:
    case kSoundCodecAlaw:
    case kSoundCodecUlaw: return kNarrowbandRate;
    default: return SoundRate(format);
    }
}

uint32_t SoundShifter::TakePending(int16_t* destination, uint32_t capacity) {
    if (!main) return 0;
    return static_cast<uint32_t>(
        main->TakePending(destination, static_cast<int>(std::min<uint32_t>(capacity, INT_MAX))));
}

uint32_t SoundShifter::ProcessSamples(int16_t* samples, uint32_t frameCount, uint32_t interval, uint32_t capacityBytes,
                                      const uint32_t* format) {
    // Counts past the longest block are refused by Process; capped here so they stay refused.
    const auto clamp = [](uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, INT_MAX)); };
    const int frames = Process(samples, clamp(frameCount), clamp(interval), clamp(capacityBytes), *format);
    return frames > 0 ? static_cast<uint32_t>(frames) : 0;
}

int SoundShifter::Process(int16_t* buf, int frames, int k, int capacityBytes, uint32_t format) {
    double r;
    if (k == 1) {
        r = 1;
    } else if (k > 1) {
        r = double(k) / (k - 1);
    } else {
        if (!main) return frames;
        r = 1;
    }
    const bool stereo = (format & kSoundStereo) != 0;
    const int formatRate = RateOfFormat(format);
    if (formatRate != rate || (side != nullptr) != stereo) {
        main.reset();
        side.reset();
    }
    if (!main) {
        main = std::make_unique<RateWrapper>(formatRate, r);
        if (stereo) side = std::make_unique<RateWrapper>(formatRate, r);
        rate = formatRate;
        ratio = r;
    }
    if (r != ratio) {
        main->SetRatio(r);
        if (side) side->SetRatio(r);
        ratio = r;
    }
    if (frames > kMaxFrames || frames < 0) {
        ZORVEL_ASSERT_FAILED();
        return 0;
    }
    int lag = -1;
    if (!stereo) {
        std::copy_n(buf, frames, work.begin());
        int capacity = std::max(0, capacityBytes / 2);
        main->Process(work.data(), frames, buf, &capacity, &lag);
        return capacity;
    }
    for (int i = 0; i < frames; ++i) work[i] = static_cast<int16_t>((buf[2 * i] + buf[2 * i + 1]) / 2);
    int capacity = std::clamp(capacityBytes / 4, 0, kOutputFrames);
    if (!main->Process(work.data(), frames, midOut.data(), &capacity, &lag)) return capacity;
    for (int i = 0; i < frames; ++i) work[i] = static_cast<int16_t>((buf[2 * i] - buf[2 * i + 1]) / 2);
    int sideCapacity = std::clamp(capacityBytes / 4, 0, kOutputFrames);
    const bool sideDone = side->Process(work.data(), frames, sideOut.data(), &sideCapacity, &lag);
    ZORVEL_ASSERT(sideDone && sideCapacity == capacity);
    for (int i = 0; i < capacity; ++i) {
        const int s = sideDone ? sideOut[i] : 0;
        buf[2 * i] = static_cast<int16_t>(std::clamp(midOut[i] + s, -kMaxSample, kMaxSample));
        buf[2 * i + 1] = static_cast<int16_t>(std::clamp(midOut[i] - s, -kMaxSample, kMaxSample));
    }
    return capacity;
}

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RateWrapper/RateWrapper.h"
#include "core/SoundShifter/FrameDropShifter.h"

// Plays a channel's decoded 16-bit frames faster without raising the pitch, for a stream that has
// buffered too much: mono through one converter, stereo as mid and side through two that are kept
// in step. Used by the mixer on the render thread for the channel that owns it, and through the
// shifters' common face (where the shift interval is the catch-up factor).
class SoundShifter final : public SoundShifterBase {
public:
    static constexpr int kMaxFrames = 4096;

    SoundShifter();
    ~SoundShifter() override = default;
    SoundShifter(const SoundShifter&) = delete;
    SoundShifter& operator=(const SoundShifter&) = delete;

    using SoundShifterBase::Process;
    // Copies up to capacity samples the main converter holds as a partial block; 0 without one.
    uint32_t TakePending(int16_t* destination, uint32_t capacity) override;
    // Process with the format word's value.
    uint32_t ProcessSamples(int16_t* samples, uint32_t frameCount, uint32_t interval, uint32_t capacityBytes,
                            const uint32_t* format) override;
    // Converts `frames` interleaved frames of `format` in `buf` at catch-up factor k (0: none, 1:
    // normal speed, k > 1: k / (k - 1) times as fast); returns the frames produced, or, when
    // `capacityBytes` is too small, the frames needed (`buf` then unchanged).
    int Process(int16_t* buf, int frames, int k, int capacityBytes, uint32_t format);

    // The rate the shifter takes a format's sound to run at.
    static int RateOfFormat(uint32_t format);

private:
    std::unique_ptr<RateWrapper> main;
    std::unique_ptr<RateWrapper> side;
    int32_t rate = 0;
    std::vector<int16_t> work;
    std::vector<int16_t> midOut;
    std::vector<int16_t> sideOut;
    double ratio = 0;
};

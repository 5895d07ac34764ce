#include "core/RandomState.h"

#include "platform/PlatformClock.h"

namespace {

constexpr uint32_t kFeedbackMask = 0x48000000u;
constexpr int32_t kUpperBound = 0x7FFFFFFF;
constexpr uint32_t kScramble = 71;
constexpr uint32_t kNoiseA = 15731, kNoiseB = 789221, kNoiseC = 1376312589;

// Arithmetic shift right of a wrapping int32.
uint32_t Sar(uint32_t v, int bits) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> bits); }

int32_t Step(RandomState* state) {
    if (state->seed == 0) {
        state->seed = static_cast<uint32_t>(GetTickMillis());
        state->feedbackMask = kFeedbackMask;
        state->upperBound = kUpperBound;
    }
    const uint32_t old = state->seed;
    uint32_t s = old >> 1;
    if ((old & 1u) != 0) s ^= state->feedbackMask;
    state->seed = s;
    return HashNoise32(static_cast<int32_t>(s * kScramble)) & kUpperBound;
}

}  // namespace

int32_t HashNoise32(int32_t x) {
    const uint32_t ux = static_cast<uint32_t>(x);
    uint32_t y = ((ux << 13) ^ ux) - Sar(ux, 21);
    y = y + ((y * (y * y * kNoiseA + kNoiseB) + kNoiseC) & 0x7FFFFFFFu);
    return static_cast<int32_t>(((y << 13) ^ y) - Sar(y, 21));
}

int32_t RandomNext(RandomState* state) { return Step(state); }

int32_t RandomBelow(int32_t n, RandomState* state) {
    if (n <= 0) return 0;
    return Step(state) % n;
}

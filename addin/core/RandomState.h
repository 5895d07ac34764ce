#pragma once

#include <cstdint>

// One stream of the legacy script engine's pseudo-random numbers: a 32-bit Galois shift register
// seeded from the tick clock on first use.
struct RandomState {
    uint32_t seed = 0;  // 0: not seeded yet
    uint32_t feedbackMask = 0;
    int32_t upperBound = 0;
};

int32_t HashNoise32(int32_t x);
// 0 .. 2^31 - 1.
int32_t RandomNext(RandomState* state);
// 0 .. n - 1; 0 for n <= 0, leaving the state alone.
int32_t RandomBelow(int32_t n, RandomState* state);

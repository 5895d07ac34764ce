#pragma once

#include <cstdint>

// The average of the last eight samples (ms). The first sample fills every slot, so the average
// holds at once; samples above 30 s (negative differences among them, compared unsigned) are
// dropped.
struct RunningAverage {
    static constexpr uint32_t kSlots = 8;
    static constexpr uint32_t kMaxSample = 30000;

    uint32_t sum = 0;
    int32_t index = kSlots;
    uint32_t samples[kSlots] = {};

    void Push(int32_t value) {
        const uint32_t s = static_cast<uint32_t>(value);
        if (s > kMaxSample) return;
        if (index == static_cast<int32_t>(kSlots)) {
            for (uint32_t& slot : samples) slot = s;
            sum = s * kSlots;
            index = 0;
            return;
        }
        sum -= samples[index];
        samples[index] = s;
        sum += s;
        if (++index == static_cast<int32_t>(kSlots)) index = 0;
    }
    uint32_t Average() const { return sum >> 3; }
};

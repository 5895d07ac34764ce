#pragma once

#include <cstdint>

// The VM's pseudo-random numbers: a Galois shift register whose steps are mixed through
// NumberUtils::noise. Seeds itself from the monotonic clock on first use unless seeded.
class RandomState {
public:
    static constexpr uint32_t kFeedbackMask = 0x48000000u;
    static constexpr uint32_t kRange = 0x7FFFFFFFu;

    void seedFromClock();
    // A seed of 0 leaves the state unseeded.
    void seed(uint32_t value) { m_seed = value; }
    bool isSeeded() const { return m_seed != 0; }
    // Leaves nothing of the sequence behind (an owner being destroyed).
    void clear() { m_seed = m_mask = m_range = 0; }

    // 0 to 2^31 - 1.
    int32_t nextInt();
    // The next value modulo n; 0 without a step for n of at most 0.
    int32_t nextIntBelow(int32_t n);
    // In [0, 1).
    double nextDouble();

private:
    uint32_t m_seed = 0;
    uint32_t m_mask = kFeedbackMask;
    uint32_t m_range = kRange;
};

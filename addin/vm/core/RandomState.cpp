#include "vm/core/RandomState.h"

#include "vm/core/NumberUtils.h"

#include <chrono>

void RandomState::seedFromClock() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    m_seed = static_cast<uint32_t>(ticks);
    // A zero seed would stay zero and mean "not seeded" again.
    if (m_seed == 0) m_seed = 1;
}

int32_t RandomState::nextInt() {
    if (m_seed == 0) seedFromClock();
    const bool out = (m_seed & 1) != 0;
    m_seed >>= 1;
    if (out) m_seed ^= m_mask;
    return static_cast<int32_t>(static_cast<uint32_t>(NumberUtils::noise(static_cast<int32_t>(m_seed * 71u))) &
                                m_range);
}

int32_t RandomState::nextIntBelow(int32_t n) {
    if (n <= 0) return 0;
    return nextInt() % n;
}

double RandomState::nextDouble() { return nextInt() * (1.0 / 2147483648.0); }

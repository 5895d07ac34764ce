#include "vm/exec/JitRandomSource.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

JitRandomSource::JitRandomSource(uint32_t seed) { m_state.seed(seed != 0 ? seed : 1); }

JitRandomSource::~JitRandomSource() = default;

int32_t JitRandomSource::nextInRange(int32_t n) { return n <= 0 ? 0 : m_state.nextIntBelow(n); }

uint32_t JitRandomSource::nextPooled() {
    if (m_poolIndex >= kPoolSize) {
        auto* bytes = reinterpret_cast<unsigned char*>(m_pool);
        size_t filled = 0;
        while (filled < sizeof m_pool) {
            ssize_t got = getrandom(bytes + filled, sizeof m_pool - filled, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // Hardening without randomness would be predictable: nothing may run on.
                std::fputs("error: the system random source cannot be read\n", stderr);
                std::abort();
            }
            filled += static_cast<size_t>(got);
        }
        m_poolIndex = 0;
    }
    return m_pool[m_poolIndex++];
}

#include "vm/core/ListImpl.h"

#include <random>

// Constant-initialised, so lists made by other static initialisers find it zero and draw it.
std::atomic<uint32_t> g_listKey{0};

uint32_t drawListKey() {
    std::random_device device;
    uint32_t drawn = device();
    if (drawn == 0) drawn = 0x9E3779B9u;
    // The first thread to draw wins; the others take its key.
    uint32_t expected = 0;
    return g_listKey.compare_exchange_strong(expected, drawn, std::memory_order_relaxed) ? drawn : expected;
}

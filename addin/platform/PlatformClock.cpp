#include "platform/PlatformClock.h"

#include <time.h>

#include <atomic>
#include <cmath>

namespace {

constexpr double kTickWrap = 2147483648.0;  // 2^31 ms

uint64_t MonotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

std::atomic<MonotonicSource> g_source{nullptr};
std::atomic<uint64_t> g_tickBase{0};

uint64_t Now() {
    MonotonicSource source = g_source.load(std::memory_order_relaxed);
    return source != nullptr ? source() : MonotonicMicros();
}

}  // namespace

double GetCurrentTimeMillis() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void InitTickBase() {
    uint64_t unset = 0;
    g_tickBase.compare_exchange_strong(unset, Now());
}

int32_t GetTickMillis() {
    const uint64_t now = Now();
    const uint64_t base = g_tickBase.load(std::memory_order_relaxed);
    double value = static_cast<double>(now >= base ? now - base : 0) * 0.001;
    value = std::fmod(value, kTickWrap);
    // Rounding may reach the wrap itself, which is 0 again.
    const double rounded = std::nearbyint(value);
    return rounded >= kTickWrap ? 0 : static_cast<int32_t>(rounded);
}

void SetMonotonicSourceForTesting(MonotonicSource source) { g_source.store(source); }
void SetTickBaseForTesting(uint64_t microseconds) { g_tickBase.store(microseconds); }

#include "platform/PlatformClock.h"

#include <time.h>

#include <atomic>

namespace {

constexpr int64_t kMillisPerSecond = 1000;
constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kTickFold = int64_t{1} << 31;

int64_t MonotonicMillis() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * kMillisPerSecond + now.tv_nsec / kNanosPerMilli;
}

std::atomic<int64_t> g_base{MonotonicMillis()};
std::atomic<bool> g_baseFixed{false};

}  // namespace

int32_t GetTickMillis() { return static_cast<int32_t>((MonotonicMillis() - g_base.load()) % kTickFold); }

void FixTickBase() {
    bool expected = false;
    if (g_baseFixed.compare_exchange_strong(expected, true)) g_base.store(MonotonicMillis());
}

double GetCurrentTimeMillis() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * kMillisPerSecond + static_cast<double>(now.tv_nsec) / kNanosPerMilli;
}

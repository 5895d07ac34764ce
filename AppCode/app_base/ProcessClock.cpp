#include "app_base/ProcessClock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<bool> bInited{false};
std::atomic<long long> dwInitTime{0};  // steady-clock ticks of the origin

constexpr long long kNanosecondsPerMillisecond = 1000000;

long long steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

long long GetProcessTime() {
  if (!bInited.exchange(true)) {
    dwInitTime = steadyNowNs();
    return 0;
  }
  long long elapsed = (steadyNowNs() - dwInitTime.load()) / kNanosecondsPerMillisecond;
  return elapsed < 0 ? 0 : elapsed;
}

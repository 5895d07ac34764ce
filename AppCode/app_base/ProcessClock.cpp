#include "app_base/ProcessClock.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace {
std::atomic<bool> bInited{false};
std::atomic<long long> dwInitTime{0};  // steady-clock ticks of the origin
std::once_flag originOnce;

constexpr long long kNanosecondsPerMillisecond = 1000000;

long long steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

long long GetProcessTime() {
  // The first call sets the origin; a thread racing it waits until the origin is stored, instead
  // of measuring from zero.
  std::call_once(originOnce, [] {
    dwInitTime = steadyNowNs();
    bInited = true;
  });
  long long elapsed = (steadyNowNs() - dwInitTime.load()) / kNanosecondsPerMillisecond;
  return elapsed < 0 ? 0 : elapsed;
}

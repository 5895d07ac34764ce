#include <sys/time.h>
#include <time.h>

#include "mediasdk/kernel/Kernel.h"
#include "mediasdk/kernel/TimerManager.h"

namespace mediasdk::kernel {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kNanosPerHour = 3600 * kNanosPerSecond;

int64_t nanosOf(const timespec& t) { return int64_t(t.tv_sec) * kNanosPerSecond + t.tv_nsec; }

}  // namespace

void Kernel::monotonicNow(int64_t* now) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    const TickRatio ratio = tickRatio();
    *now = nanosOf(t) * ratio.numerator / ratio.denominator;
}

void Kernel::monotonicResolution(int64_t* resolution) {
    timespec t;
    *resolution = clock_getres(CLOCK_MONOTONIC, &t) == 0 ? nanosOf(t) : 0;
}

// The kernel never moves the machine's clock: a process that may (root) would change it for
// every program. The request is answered as the system's refusal is, and the timer manager
// still recomputes its wake-up.
void Kernel::setWallClock(const int64_t* time) {
    int64_t now = 0;
    monotonicNow(&now);
    if (*time <= now) return;
    timerManager()->clockChanged();
}

void Kernel::wallClockNow(int64_t* now) {
    timeval t;
    if (gettimeofday(&t, nullptr) != 0) {
        *now = 0;
        return;
    }
    *now = int64_t(t.tv_sec) * kNanosPerSecond + int64_t(t.tv_usec) * 1000;
}

void Kernel::setLocalClock(const int64_t* localTime) {
    int64_t wall = 0;
    int64_t local = 0;
    wallClockNow(&wall);
    localClockNow(&local);
    const int64_t t = *localTime + wall - local;
    setWallClock(&t);
}

void Kernel::localClockNow(int64_t* now) {
    int64_t wall = 0;
    wallClockNow(&wall);
    if (wall == 0) {
        *now = 0;
        return;
    }
    const time_t seconds = time_t(wall / kNanosPerSecond);
    tm local;
    MutexLocker locker(m_kernelLock);
    if (!localtime_r(&seconds, &local)) {
        *now = 0;
        return;
    }
    *now = wall + int64_t(local.tm_gmtoff) * kNanosPerSecond;
}

void Kernel::toLocalTime(const int64_t* utc, int64_t* local) {
    int64_t wall = 0;
    wallClockNow(&wall);
    if (wall == 0) {
        *local = 0;
        return;
    }
    // The zone's offset of this moment, not of the given time.
    const time_t seconds = time_t(wall / kNanosPerSecond);
    tm zone;
    MutexLocker locker(m_kernelLock);
    *local = localtime_r(&seconds, &zone) ? *utc + int64_t(zone.tm_gmtoff) * kNanosPerSecond : *utc;
}

void Kernel::breakDownTime(const int64_t* utc, CalendarTime* out) {
    const time_t seconds = time_t(*utc / kNanosPerSecond);
    tm fields;
    MutexLocker locker(m_kernelLock);
    if (!gmtime_r(&seconds, &fields) || fields.tm_year + 1900 < 0 || fields.tm_year + 1900 > 0xFFFF) {
        *out = CalendarTime{0, 0, 0, 1, 0, 1970};
        return;
    }
    *out = CalendarTime{uint8_t(fields.tm_sec),  uint8_t(fields.tm_min), uint8_t(fields.tm_hour),
                        uint8_t(fields.tm_mday), uint8_t(fields.tm_mon), uint16_t(fields.tm_year + 1900)};
}

void Kernel::daylightSavingOffset(const int64_t* time, int64_t* offset) {
    const time_t seconds = time_t(*time / kNanosPerSecond);
    tm local;
    *offset = (localtime_r(&seconds, &local) && local.tm_isdst > 0) ? kNanosPerHour : 0;
}

}  // namespace mediasdk::kernel

#pragma once
// A periodic timer thread: calls its callback once per interval until stopped.

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace zvm {

class PlatformTimerCallback {
public:
    virtual ~PlatformTimerCallback() = default;
    virtual void tick() = 0;
};

class PlatformTimer {
public:
    // intervalMicros is below one second; returns null when the thread cannot start.
    static PlatformTimer* start(uint32_t intervalMicros, PlatformTimerCallback* callback);
    // Takes effect after the current sleep and call; frees the timer.
    static void stop(PlatformTimer* timer);

private:
    static void* run(void* timer);

    std::atomic<uint32_t> m_intervalMicros{0};
    PlatformTimerCallback* m_callback = nullptr;
    pthread_t m_thread{};
};

}  // namespace zvm

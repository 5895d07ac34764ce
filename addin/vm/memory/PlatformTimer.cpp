#include "vm/memory/PlatformTimer.h"

#include "vm/memory/VMPlatform.h"

#include <ctime>
#include <new>

namespace zvm {
namespace {
constexpr long kNanosPerMicro = 1000;
constexpr uint32_t kMicrosPerSecond = 1000000;
// Thread names are 15 characters at most on Linux.
constexpr const char* kThreadName = "VMPlatformTimer";
}  // namespace

PlatformTimer* PlatformTimer::start(uint32_t intervalMicros, PlatformTimerCallback* callback) {
    if (intervalMicros == 0 || intervalMicros >= kMicrosPerSecond) {
        return nullptr;
    }
    void* memory = platformMalloc(sizeof(PlatformTimer));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* timer = new (memory) PlatformTimer();
    timer->m_intervalMicros = intervalMicros;
    timer->m_callback = callback;
    if (!Platform::startThread(&timer->m_thread, nullptr, &PlatformTimer::run, timer)) {
        timer->~PlatformTimer();
        platformFree(memory);
        return nullptr;
    }
    pthread_setname_np(timer->m_thread, kThreadName);
    return timer;
}

void* PlatformTimer::run(void* argument) {
    auto* timer = static_cast<PlatformTimer*>(argument);
    timespec sleep{0, static_cast<long>(timer->m_intervalMicros.load()) * kNanosPerMicro};
    while (timer->m_intervalMicros.load() != 0) {
        nanosleep(&sleep, nullptr);
        if (timer->m_intervalMicros.load() == 0) {
            break;
        }
        timer->m_callback->tick();
    }
    return nullptr;
}

void PlatformTimer::stop(PlatformTimer* timer) {
    if (timer == nullptr) {
        return;
    }
    timer->m_intervalMicros = 0;
    pthread_join(timer->m_thread, nullptr);
    timer->~PlatformTimer();
    platformFree(timer);
}

}  // namespace zvm

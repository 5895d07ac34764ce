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
    timer->intervalMicros_ = intervalMicros;
    timer->callback_ = callback;
    if (pthread_create(&timer->thread_, nullptr, &PlatformTimer::run, timer) != 0) {
        timer->~PlatformTimer();
        platformFree(memory);
        return nullptr;
    }
    pthread_setname_np(timer->thread_, kThreadName);
    return timer;
}

void* PlatformTimer::run(void* argument) {
    auto* timer = static_cast<PlatformTimer*>(argument);
    timespec sleep{0, static_cast<long>(timer->intervalMicros_.load()) * kNanosPerMicro};
    while (timer->intervalMicros_.load() != 0) {
        nanosleep(&sleep, nullptr);
        if (timer->intervalMicros_.load() == 0) {
            break;
        }
        timer->callback_->tick();
    }
    return nullptr;
}

void PlatformTimer::stop(PlatformTimer* timer) {
    if (timer == nullptr) {
        return;
    }
    timer->intervalMicros_ = 0;
    pthread_join(timer->thread_, nullptr);
    timer->~PlatformTimer();
    platformFree(timer);
}

}  // namespace zvm

#include "vm/memory/VMPlatform.h"

#include "platform/PlatformClock.h"
#include "platform/PlatformRandom.h"
#include "platform/TimeZone.h"

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace zvm {
namespace {

constexpr uint64_t kNanosPerSecond = 1000000000ULL;
constexpr long kFallbackPageSize = 4096;

size_t pageSizeOnce() {
    long size = sysconf(_SC_PAGESIZE);
    return static_cast<size_t>(size == -1 ? kFallbackPageSize : size);
}

const size_t gPageSize = pageSizeOnce();

}  // namespace

// Wall clock, time zone and random bytes are the add-in platform's.
double Platform::currentTimeMillis() { return std::trunc(GetCurrentTimeMillis()); }

int64_t Platform::currentTimeMillisInt() { return static_cast<int64_t>(GetCurrentTimeMillis()); }

double Platform::localTimeOffset() { return LocalTimeZoneAdjustment(GetCurrentTimeMillis()); }

double Platform::daylightSavingsAdjustment(double timeMillis) { return DaylightSavingAdjustment(timeMillis); }

uint64_t Platform::performanceCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kNanosPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t Platform::performanceFrequency() { return kNanosPerSecond; }

const char* Platform::getenv(const char* name) { return std::getenv(name); }

void Platform::logOutput(const char* text) {
    std::printf("%s", text);
    std::fflush(stdout);
}

bool Platform::getRandomBytes(void* buffer, size_t length) { return GetCryptoRandomBytes(buffer, length); }

__attribute__((noinline)) static void callOnFreshFrame(Platform::RegistersSavedFunction function, void* argument) {
    volatile uintptr_t marker = 0;
    auto top = reinterpret_cast<uintptr_t>(&marker) & ~uintptr_t{7};
    function(reinterpret_cast<void*>(top), argument);
}

void Platform::callWithRegistersSaved(RegistersSavedFunction function, void* argument) {
    jmp_buf registers;
    if (setjmp(registers) == 0) {
        callOnFreshFrame(function, argument);
    }
    // Keeps the buffer alive (and on the stack) until the function has returned.
    asm volatile("" : : "r"(&registers) : "memory");
}

void* Platform::threadStackBase() {
    thread_local void* base = nullptr;
    if (base == nullptr) {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* low = nullptr;
            size_t size = 0;
            pthread_attr_getstack(&attributes, &low, &size);
            pthread_attr_destroy(&attributes);
            base = static_cast<char*>(low) + size;
        }
    }
    return base;
}

bool Platform::createThreadKey(pthread_key_t* key) {
    const int rc = pthread_key_create(key, nullptr);
    if (rc != 0) errno = rc;  // for the caller's report
    return rc == 0;
}

void Platform::deleteThreadKey(pthread_key_t key) { pthread_key_delete(key); }

bool Platform::initThreadAttributes(pthread_attr_t* attributes) { return pthread_attr_init(attributes) == 0; }

bool Platform::setThreadStackSize(pthread_attr_t* attributes, size_t bytes) {
    return pthread_attr_setstacksize(attributes, bytes) == 0;
}

bool Platform::startThread(pthread_t* handle, const pthread_attr_t* attributes, ThreadEntry entry, void* argument) {
    return pthread_create(handle, attributes, entry, argument) == 0;
}

bool Platform::detachThread(pthread_t handle) { return pthread_detach(handle) == 0; }

void Platform::waitCondition(pthread_cond_t* condition, pthread_mutex_t* mutex) { pthread_cond_wait(condition, mutex); }

bool Platform::waitConditionTimeout(pthread_cond_t* condition, pthread_mutex_t* mutex, int32_t millis) {
    constexpr long kNanosPerMilli = 1000000;
    constexpr long kNanosPerSecond = 1000000000;
    // The condition waits on the realtime clock until an absolute time: now plus the wait.
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += millis / 1000;
    until.tv_nsec += static_cast<long>(millis % 1000) * kNanosPerMilli;
    if (until.tv_nsec >= kNanosPerSecond) {
        until.tv_sec += 1;
        until.tv_nsec -= kNanosPerSecond;
    }
    return pthread_cond_timedwait(condition, mutex, &until) == ETIMEDOUT;
}

void Platform::signalCondition(pthread_cond_t* condition) { pthread_cond_signal(condition); }

void Platform::broadcastCondition(pthread_cond_t* condition) { pthread_cond_broadcast(condition); }

size_t VMPlatform::getGlobalWord() { return gPageSize; }

void* platformMalloc(size_t size) { return std::malloc(size); }

void* platformCalloc(size_t count, size_t size) { return std::calloc(count, size); }

void platformFree(void* address) { std::free(address); }

}  // namespace zvm

#include "vm/memory/VMPlatform.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

namespace zvm {
namespace {

constexpr double kMillisPerSecond = 1000.0;
constexpr int64_t kMicrosPerMilli = 1000;
constexpr double kOneHourMillis = 3600000.0;
constexpr uint64_t kNanosPerSecond = 1000000000ULL;
constexpr long kFallbackPageSize = 4096;

size_t pageSizeOnce() {
    long size = sysconf(_SC_PAGESIZE);
    return static_cast<size_t>(size == -1 ? kFallbackPageSize : size);
}

const size_t gPageSize = pageSizeOnce();

}  // namespace

double Platform::currentTimeMillis() {
    timeval now{};
    gettimeofday(&now, nullptr);
    double millis = (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6) *
                    kMillisPerSecond;
    return static_cast<double>(static_cast<int64_t>(millis));
}

int64_t Platform::currentTimeMillisInt() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / kMicrosPerMilli;
}

double Platform::localTimeOffset() {
    time_t now = time(nullptr);
    tm local{};
    tm utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    local.tm_isdst = 0;
    utc.tm_isdst = 0;
    return difftime(mktime(&local), mktime(&utc)) * kMillisPerSecond;
}

double Platform::daylightSavingsAdjustment(double timeMillis) {
    time_t seconds = static_cast<time_t>(timeMillis / kMillisPerSecond);
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return 0;
    }
    return local.tm_isdst > 0 ? kOneHourMillis : 0;
}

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

bool Platform::getRandomBytes(void* buffer, size_t length) {
    int fd = open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    size_t got = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (got < length) {
        ssize_t n = read(fd, bytes + got, length - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    return got == length;
}

__attribute__((noinline)) static void callOnFreshFrame(Platform::RegistersSavedFunction function,
                                                       void* argument) {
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

size_t VMPlatform::getGlobalWord() { return gPageSize; }

void* platformMalloc(size_t size) { return std::malloc(size); }

void platformFree(void* address) { std::free(address); }

}  // namespace zvm

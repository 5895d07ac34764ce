#pragma once
// The runtime's thin layer over the operating system: clocks, page size, diagnostic output,
// environment, random bytes, the register-spilling call of every conservative stack scan, and
// the plain C allocator.

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace zvm {

struct Platform {
    static double currentTimeMillis();
    static int64_t currentTimeMillisInt();
    static double localTimeOffset();
    static double daylightSavingsAdjustment(double timeMillis);
    static uint64_t performanceCounter();
    static uint64_t performanceFrequency();

    static const char* getenv(const char* name);
    // All diagnostic output of the heap and the collector goes to standard output through here.
    static void logOutput(const char* text);
    static bool getRandomBytes(void* buffer, size_t length);

    // Spills the callee-saved registers onto the stack, then calls function(stackTop, argument)
    // where [stackTop, stack base) covers every register value the caller held.
    using RegistersSavedFunction = void (*)(void* stackTop, void* argument);
    static void callWithRegistersSaved(RegistersSavedFunction function, void* argument);

    // The highest address of the calling thread's stack.
    static void* threadStackBase();

    // Threads, their keys and conditions over POSIX threads; true on success.
    using ThreadEntry = void* (*)(void* argument);
    static bool createThreadKey(pthread_key_t* key);
    static void deleteThreadKey(pthread_key_t key);
    static bool initThreadAttributes(pthread_attr_t* attributes);
    static bool setThreadStackSize(pthread_attr_t* attributes, size_t bytes);
    // Null attributes are the defaults.
    static bool startThread(pthread_t* handle, const pthread_attr_t* attributes, ThreadEntry entry, void* argument);
    static bool detachThread(pthread_t handle);
    static void waitCondition(pthread_cond_t* condition, pthread_mutex_t* mutex);
    // True when the wait of millis milliseconds timed out.
    static bool waitConditionTimeout(pthread_cond_t* condition, pthread_mutex_t* mutex, int32_t millis);
    static void signalCondition(pthread_cond_t* condition);
    static void broadcastCondition(pthread_cond_t* condition);
};

struct VMPlatform {
    static size_t getGlobalWord();
};

void* platformMalloc(size_t size);
// Zeroed memory; a large request stays untouched, and out of the resident set, until written.
void* platformCalloc(size_t count, size_t size);
void platformFree(void* address);

}  // namespace zvm

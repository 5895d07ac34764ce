#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "mediasdk/kernel/UTF16String.h"

// The media kernel's services table. SDK code fetches the kernel with getKernel() and reaches
// memory, clocks, last errors, timers, message queues, identifiers, machine queries, the bounded
// C-library layer, console output and plug-in modules through it. Times are signed 64-bit
// nanoseconds passed by pointer: wall-clock times from 1970-01-01 UTC, monotonic ones from boot.
namespace mediasdk::kernel {

class MessageQueue;
class StackTrace;
class TimerManager;
class IKernel;

// Last errors the kernel sets.
constexpr int32_t kErrorTimedOut = 2;
constexpr int32_t kErrorThreadRefused = 3;
constexpr int32_t kErrorJoinSelf = 4;
constexpr int32_t kErrorPriorityRefused = 5;
constexpr int32_t kErrorAlreadyRunning = 6;

struct CalendarTime {
    uint8_t seconds;
    uint8_t minutes;
    uint8_t hours;
    uint8_t day;    // 1-31
    uint8_t month;  // 0-11
    uint16_t year;
};

// A module linked into the program; the table handed to startup ends with a null name.
struct StaticModule {
    const char* name;
    void* (*load)();
    void (*unload)(void* module);
};

// Installed by the embedding runtime; the kernel only keeps the pointer.
class IKernelHost {
public:
    virtual ~IKernelHost() = default;
    virtual void log(const char* format, ...) = 0;
    virtual float memoryFigure() = 0;
    virtual float processorTimeFigure() = 0;
};

// Handlers of notifyHandlers: the newest first, until one answers at least the value.
class IKernelHandler {
public:
    virtual ~IKernelHandler() = default;
    virtual uint32_t handle(uint32_t value) = 0;
};

#define KERNEL_PRINTF(f, a) __attribute__((format(printf, f, a)))

class IKernel {
public:
    virtual ~IKernel() = default;
    virtual void* loadMappedModule(const UTF16String& name) = 0;
    virtual void* loadModule(const UTF16String& name, const UTF16String& path) = 0;
    virtual void unloadModule(void* module) = 0;
    virtual void sleep(const int64_t* duration) = 0;
    virtual int32_t getLastError() = 0;
    virtual void setLastError(int32_t error) = 0;
    virtual StackTrace* captureStackTrace(uint32_t maxFrames, uint32_t skip) = 0;
    virtual void releaseStackTrace(StackTrace* trace) = 0;
    virtual void* allocate(uint32_t size, const char* file = nullptr, int line = 0) = 0;
    virtual void* reallocate(void* pointer, uint32_t size) = 0;
    virtual void deallocate(void* pointer) = 0;
    virtual void* allocateZeroed(uint32_t count, uint32_t size) = 0;
    virtual void monotonicNow(int64_t* now) = 0;
    virtual void monotonicResolution(int64_t* resolution) = 0;
    virtual void setWallClock(const int64_t* time) = 0;
    virtual void wallClockNow(int64_t* now) = 0;
    virtual void setLocalClock(const int64_t* localTime) = 0;
    virtual void localClockNow(int64_t* now) = 0;
    virtual void toLocalTime(const int64_t* utc, int64_t* local) = 0;
    virtual void breakDownTime(const int64_t* utc, CalendarTime* out) = 0;
    virtual void daylightSavingOffset(const int64_t* time, int64_t* offset) = 0;
    virtual int32_t timerMessageType() = 0;
    virtual uint32_t addTimer(const int64_t* delay, MessageQueue* queue, bool repeat) = 0;
    virtual uint32_t addClockTimer(const int64_t* time, MessageQueue* queue, const int64_t* period) = 0;
    virtual void cancelTimer(uint32_t timerId, MessageQueue* queue) = 0;
    virtual MessageQueue* createMessageQueue() = 0;
    virtual void destroyMessageQueue(MessageQueue* queue) = 0;
    virtual uint32_t nextId() = 0;
    virtual int32_t processId() = 0;
    virtual int32_t argumentCount() = 0;
    virtual char** arguments() = 0;
    virtual bool isFinalising() = 0;
    virtual bool randomBytes(void* buffer, uint32_t length) = 0;
    virtual void memoryInfo(uint64_t* total, uint64_t* free, uint64_t* swapTotal, uint64_t* swapFree) = 0;
    virtual bool executableFolder(UTF16String* folder) = 0;
    virtual void osName(char* buffer, size_t size) = 0;
    virtual void addHandler(IKernelHandler* handler) = 0;
    virtual void removeHandler(IKernelHandler* handler) = 0;
    virtual void notifyHandlers(uint32_t value) = 0;
    virtual double cpuUsage() = 0;
    virtual uint32_t cpuFeatures() = 0;
    virtual bool memoryUsage(uint64_t* resident, uint64_t* peak) = 0;
    virtual int32_t processorCount() = 0;
    virtual void memSet(void* dest, int byte, size_t count) = 0;
    virtual void memCopy(void* dest, const void* src, size_t count) = 0;
    virtual void memMove(void* dest, const void* src, size_t count) = 0;
    virtual int32_t memCompare(const void* a, const void* b, size_t count) = 0;
    virtual void sort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) = 0;
    virtual void* binarySearch(const void* key, const void* base, size_t count, size_t size,
                               int (*compare)(const void*, const void*)) = 0;
    virtual size_t length16(const uint16_t* units, size_t limit) = 0;
    virtual size_t lengthN(const char* bytes, size_t limit) = 0;
    virtual int32_t compareN(const char* a, const char* b, size_t n) = 0;
    virtual int32_t compareNoCaseN(const char* a, const char* b, size_t n) = 0;
    virtual char* copyString(char* dest, size_t size, const char* src) = 0;
    virtual char* copyStringN(char* dest, size_t size, const char* src, size_t n) = 0;
    virtual char* appendString(char* dest, size_t size, const char* src) = 0;
    virtual const char* findString(const char* haystack, const char* needle) = 0;
    virtual int32_t format(char* buffer, size_t size, const char* format, ...) KERNEL_PRINTF(4, 5) = 0;
    virtual int32_t formatN(char* buffer, size_t size, size_t max, const char* format, ...) KERNEL_PRINTF(5, 6) = 0;
    virtual int64_t parseLong(const char* text, char** end, int base) = 0;
    virtual uint64_t parseULong(const char* text, char** end, int base) = 0;
    virtual int64_t parseInt64(const char* text, char** end, int base) = 0;
    virtual double parseDouble(const char* text, char** end) = 0;
    virtual const char* findChar(const char* text, size_t limit, int byte) = 0;
    virtual const char* findLastChar(const char* text, int byte) = 0;
    virtual const char* codeSet() = 0;
    virtual void userLanguage(UTF16String* language) = 0;
    virtual void assertFailed(const char* file, int line) = 0;
    virtual bool readConsoleLine(char* buffer, size_t size, const int64_t* timeout) = 0;
    virtual void print(const char* format, ...) KERNEL_PRINTF(2, 3) = 0;
    virtual void setHostHook(IKernelHost* host) = 0;
    virtual IKernelHost* hostHook() = 0;
    virtual TimerManager* timerManager() = 0;
};

void startup(int32_t argc, char** argv, const StaticModule* staticModules);
void shutdown();
IKernel* getKernel();
void* allocate(size_t size, const char* file, int line);
void deallocate(void* pointer, const char* file, int line);

}  // namespace mediasdk::kernel

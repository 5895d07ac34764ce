#pragma once

#include <atomic>

#include "mediasdk/kernel/HashTable.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/kernel/ModuleKey.h"
#include "mediasdk/kernel/ModuleMap.h"
#include "mediasdk/kernel/Sync.h"

// The one implementation of IKernel: a single instance in static storage, built by the first
// startup and destroyed by the last shutdown. Locks: the kernel lock guards the shared last
// error, the C library's calendar conversions, the identifier counter and the creation of the
// timer manager; the module lock guards both module tables. Both are recursive; neither is
// taken while the other is held.
namespace mediasdk::kernel {

struct ModuleRecord {
    void* module;
    void* library;
    void (*unload)(void* module);
    int32_t references;
    UTF16String name;
    UTF16String path;
};

class Kernel final : public IKernel {
public:
    Kernel() = default;
    ~Kernel() override;

    void initialize(int32_t argc, char** argv, const StaticModule* staticModules);
    void finalize();
    const Array<ModuleMapEntry*>& moduleMap() const { return *m_moduleMap; }

    void* loadMappedModule(const UTF16String& name) override;
    void* loadModule(const UTF16String& name, const UTF16String& path) override;
    void unloadModule(void* module) override;
    void sleep(const int64_t* duration) override;
    int32_t getLastError() override;
    void setLastError(int32_t error) override;
    StackTrace* captureStackTrace(uint32_t maxFrames, uint32_t skip) override;
    void releaseStackTrace(StackTrace* trace) override;
    void* allocate(uint32_t size, const char* file = nullptr, int line = 0) override;
    void* reallocate(void* pointer, uint32_t size) override;
    void deallocate(void* pointer) override;
    void* allocateZeroed(uint32_t count, uint32_t size) override;
    void monotonicNow(int64_t* now) override;
    void monotonicResolution(int64_t* resolution) override;
    void setWallClock(const int64_t* time) override;
    void wallClockNow(int64_t* now) override;
    void setLocalClock(const int64_t* localTime) override;
    void localClockNow(int64_t* now) override;
    void toLocalTime(const int64_t* utc, int64_t* local) override;
    void breakDownTime(const int64_t* utc, CalendarTime* out) override;
    void daylightSavingOffset(const int64_t* time, int64_t* offset) override;
    int32_t timerMessageType() override;
    uint32_t addTimer(const int64_t* delay, MessageQueue* queue, bool repeat) override;
    uint32_t addClockTimer(const int64_t* time, MessageQueue* queue, const int64_t* period) override;
    void cancelTimer(uint32_t timerId, MessageQueue* queue) override;
    MessageQueue* createMessageQueue() override;
    void destroyMessageQueue(MessageQueue* queue) override;
    uint32_t nextId() override;
    int32_t processId() override;
    int32_t argumentCount() override { return m_argc; }
    char** arguments() override { return m_argv; }
    bool isFinalising() override { return m_finalising; }
    bool randomBytes(void* buffer, uint32_t length) override;
    void memoryInfo(uint64_t* total, uint64_t* free, uint64_t* swapTotal, uint64_t* swapFree) override;
    bool executableFolder(UTF16String* folder) override;
    void osName(char* buffer, size_t size) override;
    void addHandler(IKernelHandler* handler) override;
    void removeHandler(IKernelHandler* handler) override;
    void notifyHandlers(uint32_t value) override;
    double cpuUsage() override;
    uint32_t cpuFeatures() override;
    bool memoryUsage(uint64_t* resident, uint64_t* peak) override;
    int32_t processorCount() override;
    void memSet(void* dest, int byte, size_t count) override;
    void memCopy(void* dest, const void* src, size_t count) override;
    void memMove(void* dest, const void* src, size_t count) override;
    int32_t memCompare(const void* a, const void* b, size_t count) override;
    void sort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) override;
    void* binarySearch(const void* key, const void* base, size_t count, size_t size,
                       int (*compare)(const void*, const void*)) override;
    size_t length16(const uint16_t* units, size_t limit) override;
    size_t lengthN(const char* bytes, size_t limit) override;
    int32_t compareN(const char* a, const char* b, size_t n) override;
    int32_t compareNoCaseN(const char* a, const char* b, size_t n) override;
    char* copyString(char* dest, size_t size, const char* src) override;
    char* copyStringN(char* dest, size_t size, const char* src, size_t n) override;
    char* appendString(char* dest, size_t size, const char* src) override;
    const char* findString(const char* haystack, const char* needle) override;
    int32_t format(char* buffer, size_t size, const char* format, ...) override KERNEL_PRINTF(4, 5);
    int32_t formatN(char* buffer, size_t size, size_t max, const char* format, ...) override KERNEL_PRINTF(5, 6);
    int64_t parseLong(const char* text, char** end, int base) override;
    uint64_t parseULong(const char* text, char** end, int base) override;
    int64_t parseInt64(const char* text, char** end, int base) override;
    double parseDouble(const char* text, char** end) override;
    const char* findChar(const char* text, size_t limit, int byte) override;
    const char* findLastChar(const char* text, int byte) override;
    const char* codeSet() override;
    void userLanguage(UTF16String* language) override;
    void assertFailed(const char* file, int line) override;
    bool readConsoleLine(char* buffer, size_t size, const int64_t* timeout) override;
    void print(const char* format, ...) override KERNEL_PRINTF(2, 3);
    void setHostHook(IKernelHost* host) override { m_host = host; }
    IKernelHost* hostHook() override { return m_host; }
    TimerManager* timerManager() override;

private:
    struct HandlerNode {
        IKernelHandler* handler;
        HandlerNode* next;
        HandlerNode* previous;
    };
    void* openLibraryModule(const UTF16String& name, const UTF16String& path, ModuleRecord** record);

    Mutex* m_kernelLock = nullptr;
    Mutex* m_moduleLock = nullptr;
    HashTable<ModuleKey, ModuleRecord*>* m_modules = nullptr;
    HashTable<void*, ModuleRecord*>* m_loaded = nullptr;
    std::atomic<TimerManager*> m_timerManager{nullptr};
    Array<ModuleMapEntry*>* m_moduleMap = nullptr;
    int32_t m_argc = 0;
    char** m_argv = nullptr;
    bool m_finalising = false;
    int32_t m_sharedLastError = 0;
    uint32_t m_idCounter = 0;
    const StaticModule* m_staticModules = nullptr;
    HandlerNode* m_head = nullptr;
    HandlerNode* m_tail = nullptr;
    uint32_t m_handlerCount = 0;
    IKernelHost* m_host = nullptr;
};

// The tick-to-nanosecond ratio read at initialisation (1/1 for the monotonic clock here).
struct TickRatio {
    uint32_t numerator;
    uint32_t denominator;
};
TickRatio tickRatio();

template <typename T>
T* newWithMalloc() {
    return new (std::malloc(sizeof(T))) T();
}
template <typename T>
void deleteWithFree(T* object) {
    if (!object) return;
    object->~T();
    std::free(object);
}

}  // namespace mediasdk::kernel

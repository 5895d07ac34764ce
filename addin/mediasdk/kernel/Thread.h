#pragma once

#include <cstdint>

#include "mediasdk/kernel/Sync.h"

// Named detached threads with a join, a priority and a last error of their own. A thread is
// handled through a holder that points at its record; the record's fields are read and written
// under the one process-wide thread lock.
namespace mediasdk::kernel {

class Thread;
using ThreadEntry = void (*)(Thread* holder, void* argument);

constexpr uint32_t kDefaultStackSize = 0x100000;
constexpr uint8_t kDefaultPriority = 128;
constexpr int kThreadNameBytes = 24;

struct ThreadRecord {
    void* handle;  // the pthread_t while running, else null
    uint32_t requestedStackSize;
    uint32_t effectiveStackSize;
    ThreadEntry entry;
    void* argument;
    int32_t lastError;
    Event* done;
    char name[kThreadNameBytes];
    uint8_t priority;
};

class Thread {
public:
    static void create(Thread* holder);
    static void destroy(Thread* holder);
    // False with last error 6 when it runs already, 3 when the system refuses the thread.
    static bool start(Thread* holder, const char* name, ThreadEntry entry, void* argument);
    // False with last error 4 from the thread itself; else the wait for its end.
    static bool join(Thread* holder, int64_t timeout);
    // 0 is the highest, 255 the lowest; false with last error 5 when the system refuses.
    static bool setPriority(Thread* holder, uint8_t priority);
    static Thread* current();
    static ThreadEntry entry(Thread* holder);
    // From a successful start until the thread has ended, whether its entry ran or not.
    static bool running(Thread* holder);
    // The hook runs a thread's entry in its place (it calls the entry itself).
    static void setEntryHook(ThreadEntry hook);

    int32_t lastError() const;
    void setLastError(int32_t error);

    ThreadRecord* record() const { return m_record; }

    // Created and deleted by the kernel's initialisation and finalisation.
    static void createProcessState();
    static void deleteProcessState();

private:
    static void* threadMain(void* holder);
    ThreadRecord* m_record = nullptr;
};

}  // namespace mediasdk::kernel

#pragma once

#include <pthread.h>

#include <cstdint>

#include "vm/threads/WaitNotifyMonitor.h"

// The work of one VMThread.
class Runnable {
public:
    virtual void run() = 0;

protected:
    ~Runnable() = default;
};

// A named OS thread ("Thread-<n>", n counting every VMThread made in the process from 1) that
// runs one Runnable and can be joined. Its owner deletes it after join; the destructor waits
// until the thread has ended and nobody is inside join. The thread has ended once the OS thread
// is gone, its thread-exit destructors (the allocator's thread cache, say) run.
class VMThread {
public:
    static constexpr int32_t kNotStarted = 0;
    static constexpr int32_t kRunning = 1;
    static constexpr int32_t kFinished = 2;
    static constexpr size_t kStackSize = 0x200000;

    explicit VMThread(Runnable* runnable);
    virtual ~VMThread();
    VMThread(const VMThread&) = delete;
    VMThread& operator=(const VMThread&) = delete;

    // False when the thread cannot be made; it then stays not started.
    bool start();
    // Returns when the thread has ended; only for a started thread, never from the thread itself.
    void join();

    const char* name() const { return m_name; }
    int32_t state();
    // The number of threads inside join now.
    int32_t joinerCount();

private:
    static void* entry(void* self);
    // The body of the first joiner's wait, parked as the safepoints require.
    static void waitForOsThread(void* self);

    Runnable* m_runnable;
    char* m_name = nullptr;
    pthread_t m_handle{};
    int32_t m_state = kNotStarted;  // guarded by m_monitor
    WaitNotifyMonitor m_monitor;
    int32_t m_joiners = 0;  // guarded by m_monitor
    // The first joiner waits for the OS thread; the others wait until it has seen the end.
    bool m_osJoinTaken = false;  // guarded by m_monitor
    bool m_ended = false;        // guarded by m_monitor
};
